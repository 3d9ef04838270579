// Weapon and weapon-modifier definitions.
//
// Every weapon and every ammunition modifier is one TWeapon read from an INI
// file of the base pak ("pak::Bin\Config\Weapons\*.ini" and
// "pak::Bin\Config\Weapon Modifiers\*.ini"). Definitions are shared and
// never changed; whoever fires takes a private copy:
//
//   auto gun = TWeapon::GetByName("Shotgun")->Copy();
//   if (auto ammo = TWeapon::GetModifierByName("explosive")) gun->Merge(*ammo);
//
// A modifier file holds only the keys it changes; Merge overwrites exactly
// those (the record's DefinedFields). A modifier's lookup name is its file
// name, whatever its [Settings] section says.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "core/INIFile.h"
#include "core/Sound.h"

class TWeapon;
using WeaponRef = std::shared_ptr<TWeapon>;

class TWeapon : public TINIFile {
  RF_CLASS(TWeapon, TINIFile)
 public:
  // Slot names a file may write wherever a number goes ("Slot=WEAPON_SLOT_SHOTGUN").
  int32_t CONST_WEAPON_SLOT_PISTOL = 0;
  int32_t CONST_WEAPON_SLOT_MELEE = 1;
  int32_t CONST_WEAPON_SLOT_SHOTGUN = 2;
  int32_t CONST_WEAPON_SLOT_AUTOMATIC = 3;
  int32_t CONST_WEAPON_SLOT_SPECIAL = 4;
  int32_t CONST_WEAPON_SLOT_GRENADE = 5;

  ImageRef Projectile_Fire_Image;
  ImageRef Projectile_Image;
  ImageRef Projectile_NormalImage;
  float Projectile_Speed_Min = 0.0f;
  float Projectile_Speed_Max = 0.0f;
  float Projectile_Speed_Dropoff_Min = 1.0f;
  float Projectile_Speed_Dropoff_Max = 1.0f;
  float Projectile_Spread = 0.0f;
  float Projectile_Spread_Increment = 0.0f;
  float Projectile_Damage_Min = 0.0f;
  float Projectile_Damage_Max = 0.0f;
  float Projectile_Scale_Min = 1.0f;
  float Projectile_Scale_Max = 1.0f;
  float Projectile_Initial_Scale = 1.0f;
  float Projectile_Scale_Increment = 1.0f;
  float Projectile_Scale_Dropoff = 1.0f;
  int32_t Projectile_Spawn_Min = 0;
  int32_t Projectile_Spawn_Max = 0;
  int32_t Projectile_Blend_Mode = 3;
  int32_t Projectile_Rotate_To_Angle = 1;
  int32_t Projectile_Randomise_Angle = 0;
  float Projectile_Angle_Offset = 0.0f;
  float Projectile_Specific_Angle = -1.0f;
  int32_t Projectile_Handle_X = -1;
  int32_t Projectile_Handle_Y = 0;
  int32_t Projectile_Layer_Offset = 0;
  int32_t Projectile_Destroy_On_Collision = 1;
  int32_t Projectile_Stop_On_Collision = 0;
  int32_t Projectile_Destroy_On_Anim_End = 0;
  int32_t Projectile_Penetration = 0;
  int32_t Projectile_Bounce_On_Collision = 0;
  int32_t Projectile_Use_Shadow = 0;
  int32_t Projectile_Use_Bouncing = 0;
  int32_t Projectile_Start_Height = 0;
  int32_t Projectile_Fuse_Delay_Min = 0;
  int32_t Projectile_Fuse_Delay_Max = 0;
  int32_t Projectile_Ignore_Finish_Anim = 0;
  int32_t Projectile_Smoke_Trail = 0;
  int32_t Projectile_Anim_By_Direction = 0;
  int32_t Projectile_Gib_On_Penetration = 0;
  int32_t Projectile_Only_Explode_On_Destroy = 0;
  int32_t Projectile_Push_Victim_Back = 0;
  float Projectile_Push_Victim_Back_Speed = 0.1f;
  int32_t Projectile_Push_Victim_Back_Damage_Interval = 100;
  int32_t Projectile_Push_Victim_Back_Max_Duration = 100;
  int32_t Projectile_Frame_Offset_Min = 0;
  int32_t Projectile_Frame_Offset_Max = 0;
  int32_t Projectile_Max_Ricochet = 0;
  int32_t Projectile_Ricochet_Chance = 0;
  ImageRef Explosion_Image_Large;
  ImageRef Explosion_Image_Small;
  int32_t Explosion_Small_Spawn_Min = 0;
  int32_t Explosion_Small_Spawn_Max = 0;
  float Explosion_Radius_Min = 0.0f;
  float Explosion_Radius_Max = 0.0f;
  float Explosion_Small_Delay_Min = 0.0f;
  float Explosion_Small_Delay_Max = 0.0f;
  float Explosion_Shockwave_Scale = 1.0f;
  float Explosion_Clearance_Radius = 0.0f;
  ImageRef Bullet_Casing_Image;
  float Bullet_Casing_Spawn_Offset_X = 0.0f;
  float Bullet_Casing_Spawn_Offset_Y = 0.0f;
  int32_t Bullet_Casing_Spawn_Min = 0;
  int32_t Bullet_Casing_Spawn_Max = 0;
  float Bullet_Casing_Speed_Min = 0.0f;
  float Bullet_Casing_Speed_Max = 0.0f;
  float Bullet_Casing_Spread = 0.0f;
  ImageRef Muzzle_Flash_Image;
  float Muzzle_Flash_Scale_Min = 0.0f;
  float Muzzle_Flash_Scale_Max = 0.0f;
  float Muzzle_Flash_Duration_Min = 0.0f;
  float Muzzle_Flash_Duration_Max = 0.0f;
  ImageRef Muzzle_Smoke_Image;
  float Muzzle_Smoke_Scale_Start_Min = 0.0f;
  float Muzzle_Smoke_Scale_Start_Max = 0.0f;
  float Muzzle_Smoke_Scale_End_Min = 0.0f;
  float Muzzle_Smoke_Scale_End_Max = 0.0f;
  float Muzzle_Smoke_Rotation_Start_Min = 0.0f;
  float Muzzle_Smoke_Rotation_Start_Max = 0.0f;
  float Muzzle_Smoke_Rotation_End_Min = 0.0f;
  float Muzzle_Smoke_Rotation_End_Max = 0.0f;
  float Muzzle_Smoke_X_Start_Min = 0.0f;
  float Muzzle_Smoke_X_Start_Max = 0.0f;
  float Muzzle_Smoke_X_End_Min = 0.0f;
  float Muzzle_Smoke_X_End_Max = 0.0f;
  float Muzzle_Smoke_Y_Start_Min = 0.0f;
  float Muzzle_Smoke_Y_Start_Max = 0.0f;
  float Muzzle_Smoke_Y_End_Min = 0.0f;
  float Muzzle_Smoke_Y_End_Max = 0.0f;
  float Muzzle_Smoke_Duration_Min = 0.0f;
  float Muzzle_Smoke_Duration_Max = 0.0f;
  float Muzzle_Smoke_Spawn_Min = 0.0f;
  float Muzzle_Smoke_Spawn_Max = 0.0f;
  float Muzzle_Smoke_R_Start_Min = 0.0f;
  float Muzzle_Smoke_R_Start_Max = 0.0f;
  float Muzzle_Smoke_R_End_Min = 0.0f;
  float Muzzle_Smoke_R_End_Max = 0.0f;
  float Muzzle_Smoke_G_Start_Min = 0.0f;
  float Muzzle_Smoke_G_Start_Max = 0.0f;
  float Muzzle_Smoke_G_End_Min = 0.0f;
  float Muzzle_Smoke_G_End_Max = 0.0f;
  float Muzzle_Smoke_B_Start_Min = 0.0f;
  float Muzzle_Smoke_B_Start_Max = 0.0f;
  float Muzzle_Smoke_B_End_Min = 0.0f;
  float Muzzle_Smoke_B_End_Max = 0.0f;
  float Muzzle_Smoke_A_Start_Min = 0.0f;
  float Muzzle_Smoke_A_Start_Max = 0.0f;
  float Muzzle_Smoke_A_End_Min = 0.0f;
  float Muzzle_Smoke_A_End_Max = 0.0f;
  ImageRef Smoke_Trail_Image;
  float Smoke_Trail_Scale_Start_Min = 0.0f;
  float Smoke_Trail_Scale_Start_Max = 0.0f;
  float Smoke_Trail_Scale_End_Min = 0.0f;
  float Smoke_Trail_Scale_End_Max = 0.0f;
  float Smoke_Trail_Rotation_Start_Min = 0.0f;
  float Smoke_Trail_Rotation_Start_Max = 0.0f;
  float Smoke_Trail_Rotation_End_Min = 0.0f;
  float Smoke_Trail_Rotation_End_Max = 0.0f;
  float Smoke_Trail_X_Start_Min = 0.0f;
  float Smoke_Trail_X_Start_Max = 0.0f;
  float Smoke_Trail_X_End_Min = 0.0f;
  float Smoke_Trail_X_End_Max = 0.0f;
  float Smoke_Trail_Y_Start_Min = 0.0f;
  float Smoke_Trail_Y_Start_Max = 0.0f;
  float Smoke_Trail_Y_End_Min = 0.0f;
  float Smoke_Trail_Y_End_Max = 0.0f;
  float Smoke_Trail_Duration_Min = 0.0f;
  float Smoke_Trail_Duration_Max = 0.0f;
  float Smoke_Trail_Spawn_Min = 0.0f;
  float Smoke_Trail_Spawn_Max = 0.0f;
  float Smoke_Trail_R_Start_Min = 0.0f;
  float Smoke_Trail_R_Start_Max = 0.0f;
  float Smoke_Trail_R_End_Min = 0.0f;
  float Smoke_Trail_R_End_Max = 0.0f;
  float Smoke_Trail_G_Start_Min = 0.0f;
  float Smoke_Trail_G_Start_Max = 0.0f;
  float Smoke_Trail_G_End_Min = 0.0f;
  float Smoke_Trail_G_End_Max = 0.0f;
  float Smoke_Trail_B_Start_Min = 0.0f;
  float Smoke_Trail_B_Start_Max = 0.0f;
  float Smoke_Trail_B_End_Min = 0.0f;
  float Smoke_Trail_B_End_Max = 0.0f;
  float Smoke_Trail_A_Start_Min = 0.0f;
  float Smoke_Trail_A_Start_Max = 0.0f;
  float Smoke_Trail_A_End_Min = 0.0f;
  float Smoke_Trail_A_End_Max = 0.0f;
  SoundRef Sounds_Fire;
  SoundRef Sounds_No_Hit;
  SoundRef Sounds_Fire_Start;
  SoundRef Sounds_Loop;
  SoundRef Sounds_Casing_Bounce;
  SoundRef Sounds_Explode;
  SoundRef Sounds_Error;
  SoundRef Sounds_Freeze;
  SoundRef Sounds_Unfreeze;
  SoundRef Sounds_Projectile_Loop;
  SoundRef Sounds_Projectile_Push_Back;
  SoundRef Sounds_Reload;
  std::string Animations_Avatar_Walk;
  std::string Animations_Avatar_Fire;
  std::string Settings_Name;
  std::string Settings_Modifier_Name;
  int32_t Settings_Slot = 0;
  int32_t Settings_No_Offset = 0;
  std::string Settings_Alt_Fire_Mode;
  std::string Settings_Fire_Mode;
  float Settings_Fire_Interval = 0.0f;
  float Settings_Shake_Intensity = 0.0f;
  float Settings_Shake_Duration = 0.0f;
  float Settings_Flash_Duration = 0.0f;
  float Settings_Flash_Red = 0.0f;
  float Settings_Flash_Green = 0.0f;
  float Settings_Flash_Blue = 0.0f;
  int32_t Settings_Max_Ammo = 0;
  int32_t Settings_Initial_Ammo = 0;
  float Settings_Initial_Ammo_Factor = 1.0f;
  int32_t Settings_Unlimited_Ammo = 0;
  std::string Settings_Bullet_mode;
  float Settings_Speed_Scale = 0.0f;
  ImageRef Settings_Ammo_Icon;
  ImageRef Settings_Hud_Icon;
  ImageRef Settings_Hud_Icon_Outline;
  int32_t Settings_Decapitate_Chance = 0;
  std::string Settings_Damage_Type = "Bullet";
  int32_t Settings_Ignite_Chance = 0;
  float Settings_Screen_Lightness = 1.0f;
  float Settings_Recoil = 0.0f;
  int32_t Settings_Do_Not_Use_Ammo_Modifier = 0;
  int32_t Settings_Freeze_Duration = 1000;
  int32_t Settings_Reload_Interval = 0;
  int32_t Settings_Reload_Duration = 0;
  float Settings_Muzzle_Offset_X_NW = 0.0f;
  float Settings_Muzzle_Offset_Y_NW = 0.0f;
  float Settings_Muzzle_Offset_X_N = 0.0f;
  float Settings_Muzzle_Offset_Y_N = 0.0f;
  float Settings_Muzzle_Offset_X_NE = 0.0f;
  float Settings_Muzzle_Offset_Y_NE = 0.0f;
  float Settings_Muzzle_Offset_X_E = 0.0f;
  float Settings_Muzzle_Offset_Y_E = 0.0f;
  float Settings_Muzzle_Offset_X_SE = 0.0f;
  float Settings_Muzzle_Offset_Y_SE = 0.0f;
  float Settings_Muzzle_Offset_X_S = 0.0f;
  float Settings_Muzzle_Offset_Y_S = 0.0f;
  float Settings_Muzzle_Offset_X_SW = 0.0f;
  float Settings_Muzzle_Offset_Y_SW = 0.0f;
  float Settings_Muzzle_Offset_X_W = 0.0f;
  float Settings_Muzzle_Offset_Y_W = 0.0f;
  int32_t Settings_Use_Aoe = 0;
  int32_t Settings_Aoe_Width = 0;
  int32_t Settings_Aoe_Height = 0;
  float Settings_Aoe_Damage = 0.0f;
  int32_t UniqueID = -1;
  int32_t UniqueModifierID = -1;
  std::vector<std::string> Modifiers_Modifier;
  int32_t Placeable_Place_On_Wall = 1;
  int32_t Placeable_Use_Laser_Trip_Wire = 1;  // shares the key above, so the file never sets it
  float Placeable_Place_Radius = 8.0f;
  std::string Placeable_Laser_Trip_Wire_Event = "Explode";
  int32_t Placeable_Laser_Trip_Wire_Spacing = 16;
  float Placeable_Place_Offset_X_NW = 0.0f;
  float Placeable_Place_Offset_Y_NW = 0.0f;
  float Placeable_Place_Offset_X_N = 0.0f;
  float Placeable_Place_Offset_Y_N = 0.0f;
  float Placeable_Place_Offset_X_NE = 0.0f;
  float Placeable_Place_Offset_Y_NE = 0.0f;
  float Placeable_Place_Offset_X_E = 0.0f;
  float Placeable_Place_Offset_Y_E = 0.0f;
  float Placeable_Place_Offset_X_SE = 0.0f;
  float Placeable_Place_Offset_Y_SE = 0.0f;
  float Placeable_Place_Offset_X_S = 0.0f;
  float Placeable_Place_Offset_Y_S = 0.0f;
  float Placeable_Place_Offset_X_SW = 0.0f;
  float Placeable_Place_Offset_Y_SW = 0.0f;
  float Placeable_Place_Offset_X_W = 0.0f;
  float Placeable_Place_Offset_Y_W = 0.0f;

  // Per facing (0 N, 1 NE, 2 NW, 3 S, 4 SE, 5 SW, 6 E, 7 W), from the
  // per-direction keys when the file is read or the weapon copied.
  std::array<float, 8> Settings_Muzzle_Offset_X{}, Settings_Muzzle_Offset_Y{};
  std::array<float, 8> Placeable_Place_Offset_X{}, Placeable_Place_Offset_Y{};

  ObjectRef Owner;  // the client whose machine decides this copy's hits; null: the server
  ObjectRef Proxy;  // the entity that fires on someone's behalf (a turret)
  // The server decides the hits of a copy nobody owns and of one fired by a
  // proxy (its own turrets), through the projectiles it flies itself.
  bool ServerDecidesHits() const { return !Owner || Proxy; }
  int32_t _aoeHitEnemy = 0;

  // Reads the file, then sets the image handles, makes the HUD outline and
  // fills the direction tables. A file that cannot be read raises
  // TStreamReadException. Returns 1.
  int Load(std::string_view location) override;
  // A new definition with every keyed field of this one (images, sounds
  // and the modifier list shared), the same Owner and DefinedFields.
  virtual WeaponRef Copy() const;
  // Overwrites this weapon's fields with the ones the modifier's file
  // defined; Owner stays. Returns 0.
  virtual int Merge(const TWeapon& modifier);
  // Leaves both lists. Returns 0.
  virtual int Dispose();
  // Fills the direction tables from the per-direction keys.
  void BuildDirectionTables();

  static WeaponRef GetByName(std::string_view name);
  static WeaponRef GetByID(int id);
  static WeaponRef GetModifierByName(std::string_view name);
  static WeaponRef GetModifierByID(int id);
};

// Every weapon and every modifier definition, in load order.
std::vector<WeaponRef>& WeaponList();
std::vector<WeaponRef>& WeaponModifierList();
// The loading steps: a new definition read from location and appended; a
// modifier takes name (its file name) as Settings_Name. Null (logged) when
// the file cannot be read.
WeaponRef LoadWeaponDefinition(const std::string& location);
WeaponRef LoadWeaponModifierDefinition(const std::string& location, const std::string& name);
// The weapon's "Modifiers:Modifier" list names the modifier, compared
// without regard to case (the one rule of pickups and players).
bool WeaponListsModifier(const TWeapon& weapon, std::string_view name);
// Empties both lists (tests).
void ResetWeapons();
// The silhouette of an icon: opaque white where the icon's alpha is above
// 0, transparent elsewhere, handle at the centre. Null without an icon.
ImageRef MakeOutlineImage(const TImage& icon);
