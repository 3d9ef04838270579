/*
 * Turns weapon definition files into live TWeapon objects and keeps them in two process-wide
 * lists, one for weapons and one for modifiers. The reflection table comes first, because loading,
 * copying, merging and the per-direction offset tables all work through registered fields. A
 * definition is loaded, has its image handles and derived data prepared, has its ids checked, and
 * only then enters its list, where the lookups by name or id find it. Lookups hand out the shared
 * list entry itself, so code wanting a separate weapon takes a Copy and can then Merge a modifier
 * into that.
 */
#include "game/Weapon.h"

#include <algorithm>
#include <exception>

#include "core/Log.h"
#include "net/GameData.h"
#include "net/Profile.h"
#include "platform/Graphics.h"
#include "platform/Text.h"

// Each registration pairs two strings with different uses. The first is the name FindField looks
// up, which BuildDirectionTables relies on; the "name" metadata is the key in Group:Key form, and
// its presence is also what makes Copy carry the field over. Changing either string therefore
// changes behaviour even though the member itself stays the same.
RF_REGISTER(TWeapon) {
  // The slot constants are published without their CONST_ prefix and without a group before a
  // colon. They carry the isconst mark, which sets them apart from the ordinary settings that
  // follow.
  t.Field("CONST_WEAPON_SLOT_PISTOL", &TWeapon::CONST_WEAPON_SLOT_PISTOL).Meta("isconst", "1").Meta("name", "WEAPON_SLOT_PISTOL");
  t.Field("CONST_WEAPON_SLOT_MELEE", &TWeapon::CONST_WEAPON_SLOT_MELEE).Meta("isconst", "1").Meta("name", "WEAPON_SLOT_MELEE");
  t.Field("CONST_WEAPON_SLOT_SHOTGUN", &TWeapon::CONST_WEAPON_SLOT_SHOTGUN).Meta("isconst", "1").Meta("name", "WEAPON_SLOT_SHOTGUN");
  t.Field("CONST_WEAPON_SLOT_AUTOMATIC", &TWeapon::CONST_WEAPON_SLOT_AUTOMATIC).Meta("isconst", "1").Meta("name", "WEAPON_SLOT_AUTOMATIC");
  t.Field("CONST_WEAPON_SLOT_SPECIAL", &TWeapon::CONST_WEAPON_SLOT_SPECIAL).Meta("isconst", "1").Meta("name", "WEAPON_SLOT_SPECIAL");
  t.Field("CONST_WEAPON_SLOT_GRENADE", &TWeapon::CONST_WEAPON_SLOT_GRENADE).Meta("isconst", "1").Meta("name", "WEAPON_SLOT_GRENADE");
  t.Field("Projectile_Fire_Image", &TWeapon::Projectile_Fire_Image).Meta("name", "Projectile:Fire_Image");
  t.Field("Projectile_Image", &TWeapon::Projectile_Image).Meta("name", "Projectile:Image");
  // The key splits the last word, Normal_Image, while the member is spelt NormalImage, so a key
  // cannot be worked out mechanically from the member name.
  t.Field("Projectile_NormalImage", &TWeapon::Projectile_NormalImage).Meta("name", "Projectile:Normal_Image");
  t.Field("Projectile_Speed_Min", &TWeapon::Projectile_Speed_Min).Meta("name", "Projectile:Speed_Min");
  t.Field("Projectile_Speed_Max", &TWeapon::Projectile_Speed_Max).Meta("name", "Projectile:Speed_Max");
  t.Field("Projectile_Speed_Dropoff_Min", &TWeapon::Projectile_Speed_Dropoff_Min).Meta("name", "Projectile:Speed_Dropoff_Min");
  t.Field("Projectile_Speed_Dropoff_Max", &TWeapon::Projectile_Speed_Dropoff_Max).Meta("name", "Projectile:Speed_Dropoff_Max");
  t.Field("Projectile_Spread", &TWeapon::Projectile_Spread).Meta("name", "Projectile:Spread");
  t.Field("Projectile_Spread_Increment", &TWeapon::Projectile_Spread_Increment).Meta("name", "Projectile:Spread_Increment");
  t.Field("Projectile_Damage_Min", &TWeapon::Projectile_Damage_Min).Meta("name", "Projectile:Damage_Min");
  t.Field("Projectile_Damage_Max", &TWeapon::Projectile_Damage_Max).Meta("name", "Projectile:Damage_Max");
  t.Field("Projectile_Scale_Min", &TWeapon::Projectile_Scale_Min).Meta("name", "Projectile:Scale_Min");
  t.Field("Projectile_Scale_Max", &TWeapon::Projectile_Scale_Max).Meta("name", "Projectile:Scale_Max");
  t.Field("Projectile_Initial_Scale", &TWeapon::Projectile_Initial_Scale).Meta("name", "Projectile:Initial_Scale");
  t.Field("Projectile_Scale_Increment", &TWeapon::Projectile_Scale_Increment).Meta("name", "Projectile:Scale_Increment");
  t.Field("Projectile_Scale_Dropoff", &TWeapon::Projectile_Scale_Dropoff).Meta("name", "Projectile:Scale_Dropoff");
  t.Field("Projectile_Spawn_Min", &TWeapon::Projectile_Spawn_Min).Meta("name", "Projectile:Spawn_Min");
  t.Field("Projectile_Spawn_Max", &TWeapon::Projectile_Spawn_Max).Meta("name", "Projectile:Spawn_Max");
  t.Field("Projectile_Blend_Mode", &TWeapon::Projectile_Blend_Mode).Meta("name", "Projectile:Blend_Mode");
  t.Field("Projectile_Rotate_To_Angle", &TWeapon::Projectile_Rotate_To_Angle).Meta("name", "Projectile:Rotate_To_Angle");
  t.Field("Projectile_Randomise_Angle", &TWeapon::Projectile_Randomise_Angle).Meta("name", "Projectile:Randomise_Angle");
  t.Field("Projectile_Angle_Offset", &TWeapon::Projectile_Angle_Offset).Meta("name", "Projectile:Angle_Offset");
  t.Field("Projectile_Specific_Angle", &TWeapon::Projectile_Specific_Angle).Meta("name", "Projectile:Specific_Angle");
  // For both handle fields -1 is a marker that makes Load use the middle of the image on that
  // axis. Zero is a real position, the left or top edge, and is not treated as unset.
  t.Field("Projectile_Handle_X", &TWeapon::Projectile_Handle_X).Meta("name", "Projectile:Handle_X");
  t.Field("Projectile_Handle_Y", &TWeapon::Projectile_Handle_Y).Meta("name", "Projectile:Handle_Y");
  t.Field("Projectile_Layer_Offset", &TWeapon::Projectile_Layer_Offset).Meta("name", "Projectile:Layer_Offset");
  t.Field("Projectile_Destroy_On_Collision", &TWeapon::Projectile_Destroy_On_Collision).Meta("name", "Projectile:Destroy_On_Collision");
  t.Field("Projectile_Stop_On_Collision", &TWeapon::Projectile_Stop_On_Collision).Meta("name", "Projectile:Stop_On_Collision");
  t.Field("Projectile_Destroy_On_Anim_End", &TWeapon::Projectile_Destroy_On_Anim_End).Meta("name", "Projectile:Destroy_On_Anim_End");
  t.Field("Projectile_Penetration", &TWeapon::Projectile_Penetration).Meta("name", "Projectile:Penetration");
  t.Field("Projectile_Bounce_On_Collision", &TWeapon::Projectile_Bounce_On_Collision).Meta("name", "Projectile:Bounce_On_Collision");
  t.Field("Projectile_Use_Shadow", &TWeapon::Projectile_Use_Shadow).Meta("name", "Projectile:Use_Shadow");
  t.Field("Projectile_Use_Bouncing", &TWeapon::Projectile_Use_Bouncing).Meta("name", "Projectile:Use_Bouncing");
  t.Field("Projectile_Start_Height", &TWeapon::Projectile_Start_Height).Meta("name", "Projectile:Start_Height");
  t.Field("Projectile_Fuse_Delay_Min", &TWeapon::Projectile_Fuse_Delay_Min).Meta("name", "Projectile:Fuse_Delay_Min");
  t.Field("Projectile_Fuse_Delay_Max", &TWeapon::Projectile_Fuse_Delay_Max).Meta("name", "Projectile:Fuse_Delay_Max");
  t.Field("Projectile_Ignore_Finish_Anim", &TWeapon::Projectile_Ignore_Finish_Anim).Meta("name", "Projectile:Ignore_Finish_Anim");
  t.Field("Projectile_Smoke_Trail", &TWeapon::Projectile_Smoke_Trail).Meta("name", "Projectile:Smoke_Trail");
  t.Field("Projectile_Anim_By_Direction", &TWeapon::Projectile_Anim_By_Direction).Meta("name", "Projectile:Anim_By_Direction");
  t.Field("Projectile_Gib_On_Penetration", &TWeapon::Projectile_Gib_On_Penetration).Meta("name", "Projectile:Gib_On_Penetration");
  t.Field("Projectile_Only_Explode_On_Destroy", &TWeapon::Projectile_Only_Explode_On_Destroy).Meta("name", "Projectile:Only_Explode_On_Destroy");
  t.Field("Projectile_Push_Victim_Back", &TWeapon::Projectile_Push_Victim_Back).Meta("name", "Projectile:Push_Victim_Back");
  t.Field("Projectile_Push_Victim_Back_Speed", &TWeapon::Projectile_Push_Victim_Back_Speed).Meta("name", "Projectile:Push_Victim_Back_Speed");
  t.Field("Projectile_Push_Victim_Back_Damage_Interval", &TWeapon::Projectile_Push_Victim_Back_Damage_Interval).Meta("name", "Projectile:Push_Victim_Back_Damage_Interval");
  t.Field("Projectile_Push_Victim_Back_Max_Duration", &TWeapon::Projectile_Push_Victim_Back_Max_Duration).Meta("name", "Projectile:Push_Victim_Back_Max_Duration");
  t.Field("Projectile_Frame_Offset_Min", &TWeapon::Projectile_Frame_Offset_Min).Meta("name", "Projectile:Frame_Offset_Min");
  t.Field("Projectile_Frame_Offset_Max", &TWeapon::Projectile_Frame_Offset_Max).Meta("name", "Projectile:Frame_Offset_Max");
  t.Field("Projectile_Max_Ricochet", &TWeapon::Projectile_Max_Ricochet).Meta("name", "Projectile:Max_Ricochet");
  t.Field("Projectile_Ricochet_Chance", &TWeapon::Projectile_Ricochet_Chance).Meta("name", "Projectile:Ricochet_Chance");
  t.Field("Explosion_Image_Large", &TWeapon::Explosion_Image_Large).Meta("name", "Explosion:Image_Large");
  t.Field("Explosion_Image_Small", &TWeapon::Explosion_Image_Small).Meta("name", "Explosion:Image_Small");
  t.Field("Explosion_Small_Spawn_Min", &TWeapon::Explosion_Small_Spawn_Min).Meta("name", "Explosion:Small_Spawn_Min");
  t.Field("Explosion_Small_Spawn_Max", &TWeapon::Explosion_Small_Spawn_Max).Meta("name", "Explosion:Small_Spawn_Max");
  t.Field("Explosion_Radius_Min", &TWeapon::Explosion_Radius_Min).Meta("name", "Explosion:Radius_Min");
  t.Field("Explosion_Radius_Max", &TWeapon::Explosion_Radius_Max).Meta("name", "Explosion:Radius_Max");
  t.Field("Explosion_Small_Delay_Min", &TWeapon::Explosion_Small_Delay_Min).Meta("name", "Explosion:Small_Delay_Min");
  t.Field("Explosion_Small_Delay_Max", &TWeapon::Explosion_Small_Delay_Max).Meta("name", "Explosion:Small_Delay_Max");
  t.Field("Explosion_Shockwave_Scale", &TWeapon::Explosion_Shockwave_Scale).Meta("name", "Explosion:Shockwave_Scale");
  t.Field("Explosion_Clearance_Radius", &TWeapon::Explosion_Clearance_Radius).Meta("name", "Explosion:Clearance_Radius");
  t.Field("Bullet_Casing_Image", &TWeapon::Bullet_Casing_Image).Meta("name", "Bullet_Casing:Image");
  t.Field("Bullet_Casing_Spawn_Offset_X", &TWeapon::Bullet_Casing_Spawn_Offset_X).Meta("name", "Bullet_Casing:Spawn_Offset_X");
  t.Field("Bullet_Casing_Spawn_Offset_Y", &TWeapon::Bullet_Casing_Spawn_Offset_Y).Meta("name", "Bullet_Casing:Spawn_Offset_Y");
  t.Field("Bullet_Casing_Spawn_Min", &TWeapon::Bullet_Casing_Spawn_Min).Meta("name", "Bullet_Casing:Spawn_Min");
  t.Field("Bullet_Casing_Spawn_Max", &TWeapon::Bullet_Casing_Spawn_Max).Meta("name", "Bullet_Casing:Spawn_Max");
  t.Field("Bullet_Casing_Speed_Min", &TWeapon::Bullet_Casing_Speed_Min).Meta("name", "Bullet_Casing:Speed_Min");
  t.Field("Bullet_Casing_Speed_Max", &TWeapon::Bullet_Casing_Speed_Max).Meta("name", "Bullet_Casing:Speed_Max");
  t.Field("Bullet_Casing_Spread", &TWeapon::Bullet_Casing_Spread).Meta("name", "Bullet_Casing:Spread");
  t.Field("Muzzle_Flash_Image", &TWeapon::Muzzle_Flash_Image).Meta("name", "Muzzle_Flash:Image");
  t.Field("Muzzle_Flash_Scale_Min", &TWeapon::Muzzle_Flash_Scale_Min).Meta("name", "Muzzle_Flash:Scale_Min");
  t.Field("Muzzle_Flash_Scale_Max", &TWeapon::Muzzle_Flash_Scale_Max).Meta("name", "Muzzle_Flash:Scale_Max");
  t.Field("Muzzle_Flash_Duration_Min", &TWeapon::Muzzle_Flash_Duration_Min).Meta("name", "Muzzle_Flash:Duration_Min");
  t.Field("Muzzle_Flash_Duration_Max", &TWeapon::Muzzle_Flash_Duration_Max).Meta("name", "Muzzle_Flash:Duration_Max");
  t.Field("Muzzle_Smoke_Image", &TWeapon::Muzzle_Smoke_Image).Meta("name", "Muzzle_Smoke:Image");
  t.Field("Muzzle_Smoke_Scale_Start_Min", &TWeapon::Muzzle_Smoke_Scale_Start_Min).Meta("name", "Muzzle_Smoke:Scale_Start_Min");
  t.Field("Muzzle_Smoke_Scale_Start_Max", &TWeapon::Muzzle_Smoke_Scale_Start_Max).Meta("name", "Muzzle_Smoke:Scale_Start_Max");
  t.Field("Muzzle_Smoke_Scale_End_Min", &TWeapon::Muzzle_Smoke_Scale_End_Min).Meta("name", "Muzzle_Smoke:Scale_End_Min");
  t.Field("Muzzle_Smoke_Scale_End_Max", &TWeapon::Muzzle_Smoke_Scale_End_Max).Meta("name", "Muzzle_Smoke:Scale_End_Max");
  t.Field("Muzzle_Smoke_Rotation_Start_Min", &TWeapon::Muzzle_Smoke_Rotation_Start_Min).Meta("name", "Muzzle_Smoke:Rotation_Start_Min");
  t.Field("Muzzle_Smoke_Rotation_Start_Max", &TWeapon::Muzzle_Smoke_Rotation_Start_Max).Meta("name", "Muzzle_Smoke:Rotation_Start_Max");
  t.Field("Muzzle_Smoke_Rotation_End_Min", &TWeapon::Muzzle_Smoke_Rotation_End_Min).Meta("name", "Muzzle_Smoke:Rotation_End_Min");
  t.Field("Muzzle_Smoke_Rotation_End_Max", &TWeapon::Muzzle_Smoke_Rotation_End_Max).Meta("name", "Muzzle_Smoke:Rotation_End_Max");
  t.Field("Muzzle_Smoke_X_Start_Min", &TWeapon::Muzzle_Smoke_X_Start_Min).Meta("name", "Muzzle_Smoke:X_Start_Min");
  t.Field("Muzzle_Smoke_X_Start_Max", &TWeapon::Muzzle_Smoke_X_Start_Max).Meta("name", "Muzzle_Smoke:X_Start_Max");
  t.Field("Muzzle_Smoke_X_End_Min", &TWeapon::Muzzle_Smoke_X_End_Min).Meta("name", "Muzzle_Smoke:X_End_Min");
  t.Field("Muzzle_Smoke_X_End_Max", &TWeapon::Muzzle_Smoke_X_End_Max).Meta("name", "Muzzle_Smoke:X_End_Max");
  t.Field("Muzzle_Smoke_Y_Start_Min", &TWeapon::Muzzle_Smoke_Y_Start_Min).Meta("name", "Muzzle_Smoke:Y_Start_Min");
  t.Field("Muzzle_Smoke_Y_Start_Max", &TWeapon::Muzzle_Smoke_Y_Start_Max).Meta("name", "Muzzle_Smoke:Y_Start_Max");
  t.Field("Muzzle_Smoke_Y_End_Min", &TWeapon::Muzzle_Smoke_Y_End_Min).Meta("name", "Muzzle_Smoke:Y_End_Min");
  t.Field("Muzzle_Smoke_Y_End_Max", &TWeapon::Muzzle_Smoke_Y_End_Max).Meta("name", "Muzzle_Smoke:Y_End_Max");
  t.Field("Muzzle_Smoke_Duration_Min", &TWeapon::Muzzle_Smoke_Duration_Min).Meta("name", "Muzzle_Smoke:Duration_Min");
  t.Field("Muzzle_Smoke_Duration_Max", &TWeapon::Muzzle_Smoke_Duration_Max).Meta("name", "Muzzle_Smoke:Duration_Max");
  t.Field("Muzzle_Smoke_Spawn_Min", &TWeapon::Muzzle_Smoke_Spawn_Min).Meta("name", "Muzzle_Smoke:Spawn_Min");
  t.Field("Muzzle_Smoke_Spawn_Max", &TWeapon::Muzzle_Smoke_Spawn_Max).Meta("name", "Muzzle_Smoke:Spawn_Max");
  t.Field("Muzzle_Smoke_R_Start_Min", &TWeapon::Muzzle_Smoke_R_Start_Min).Meta("name", "Muzzle_Smoke:R_Start_Min");
  t.Field("Muzzle_Smoke_R_Start_Max", &TWeapon::Muzzle_Smoke_R_Start_Max).Meta("name", "Muzzle_Smoke:R_Start_Max");
  t.Field("Muzzle_Smoke_R_End_Min", &TWeapon::Muzzle_Smoke_R_End_Min).Meta("name", "Muzzle_Smoke:R_End_Min");
  t.Field("Muzzle_Smoke_R_End_Max", &TWeapon::Muzzle_Smoke_R_End_Max).Meta("name", "Muzzle_Smoke:R_End_Max");
  t.Field("Muzzle_Smoke_G_Start_Min", &TWeapon::Muzzle_Smoke_G_Start_Min).Meta("name", "Muzzle_Smoke:G_Start_Min");
  t.Field("Muzzle_Smoke_G_Start_Max", &TWeapon::Muzzle_Smoke_G_Start_Max).Meta("name", "Muzzle_Smoke:G_Start_Max");
  t.Field("Muzzle_Smoke_G_End_Min", &TWeapon::Muzzle_Smoke_G_End_Min).Meta("name", "Muzzle_Smoke:G_End_Min");
  t.Field("Muzzle_Smoke_G_End_Max", &TWeapon::Muzzle_Smoke_G_End_Max).Meta("name", "Muzzle_Smoke:G_End_Max");
  t.Field("Muzzle_Smoke_B_Start_Min", &TWeapon::Muzzle_Smoke_B_Start_Min).Meta("name", "Muzzle_Smoke:B_Start_Min");
  t.Field("Muzzle_Smoke_B_Start_Max", &TWeapon::Muzzle_Smoke_B_Start_Max).Meta("name", "Muzzle_Smoke:B_Start_Max");
  t.Field("Muzzle_Smoke_B_End_Min", &TWeapon::Muzzle_Smoke_B_End_Min).Meta("name", "Muzzle_Smoke:B_End_Min");
  t.Field("Muzzle_Smoke_B_End_Max", &TWeapon::Muzzle_Smoke_B_End_Max).Meta("name", "Muzzle_Smoke:B_End_Max");
  t.Field("Muzzle_Smoke_A_Start_Min", &TWeapon::Muzzle_Smoke_A_Start_Min).Meta("name", "Muzzle_Smoke:A_Start_Min");
  t.Field("Muzzle_Smoke_A_Start_Max", &TWeapon::Muzzle_Smoke_A_Start_Max).Meta("name", "Muzzle_Smoke:A_Start_Max");
  t.Field("Muzzle_Smoke_A_End_Min", &TWeapon::Muzzle_Smoke_A_End_Min).Meta("name", "Muzzle_Smoke:A_End_Min");
  t.Field("Muzzle_Smoke_A_End_Max", &TWeapon::Muzzle_Smoke_A_End_Max).Meta("name", "Muzzle_Smoke:A_End_Max");
  t.Field("Smoke_Trail_Image", &TWeapon::Smoke_Trail_Image).Meta("name", "Smoke_Trail:Image");
  t.Field("Smoke_Trail_Scale_Start_Min", &TWeapon::Smoke_Trail_Scale_Start_Min).Meta("name", "Smoke_Trail:Scale_Start_Min");
  t.Field("Smoke_Trail_Scale_Start_Max", &TWeapon::Smoke_Trail_Scale_Start_Max).Meta("name", "Smoke_Trail:Scale_Start_Max");
  t.Field("Smoke_Trail_Scale_End_Min", &TWeapon::Smoke_Trail_Scale_End_Min).Meta("name", "Smoke_Trail:Scale_End_Min");
  t.Field("Smoke_Trail_Scale_End_Max", &TWeapon::Smoke_Trail_Scale_End_Max).Meta("name", "Smoke_Trail:Scale_End_Max");
  t.Field("Smoke_Trail_Rotation_Start_Min", &TWeapon::Smoke_Trail_Rotation_Start_Min).Meta("name", "Smoke_Trail:Rotation_Start_Min");
  t.Field("Smoke_Trail_Rotation_Start_Max", &TWeapon::Smoke_Trail_Rotation_Start_Max).Meta("name", "Smoke_Trail:Rotation_Start_Max");
  t.Field("Smoke_Trail_Rotation_End_Min", &TWeapon::Smoke_Trail_Rotation_End_Min).Meta("name", "Smoke_Trail:Rotation_End_Min");
  t.Field("Smoke_Trail_Rotation_End_Max", &TWeapon::Smoke_Trail_Rotation_End_Max).Meta("name", "Smoke_Trail:Rotation_End_Max");
  t.Field("Smoke_Trail_X_Start_Min", &TWeapon::Smoke_Trail_X_Start_Min).Meta("name", "Smoke_Trail:X_Start_Min");
  t.Field("Smoke_Trail_X_Start_Max", &TWeapon::Smoke_Trail_X_Start_Max).Meta("name", "Smoke_Trail:X_Start_Max");
  t.Field("Smoke_Trail_X_End_Min", &TWeapon::Smoke_Trail_X_End_Min).Meta("name", "Smoke_Trail:X_End_Min");
  t.Field("Smoke_Trail_X_End_Max", &TWeapon::Smoke_Trail_X_End_Max).Meta("name", "Smoke_Trail:X_End_Max");
  t.Field("Smoke_Trail_Y_Start_Min", &TWeapon::Smoke_Trail_Y_Start_Min).Meta("name", "Smoke_Trail:Y_Start_Min");
  t.Field("Smoke_Trail_Y_Start_Max", &TWeapon::Smoke_Trail_Y_Start_Max).Meta("name", "Smoke_Trail:Y_Start_Max");
  t.Field("Smoke_Trail_Y_End_Min", &TWeapon::Smoke_Trail_Y_End_Min).Meta("name", "Smoke_Trail:Y_End_Min");
  t.Field("Smoke_Trail_Y_End_Max", &TWeapon::Smoke_Trail_Y_End_Max).Meta("name", "Smoke_Trail:Y_End_Max");
  t.Field("Smoke_Trail_Duration_Min", &TWeapon::Smoke_Trail_Duration_Min).Meta("name", "Smoke_Trail:Duration_Min");
  t.Field("Smoke_Trail_Duration_Max", &TWeapon::Smoke_Trail_Duration_Max).Meta("name", "Smoke_Trail:Duration_Max");
  t.Field("Smoke_Trail_Spawn_Min", &TWeapon::Smoke_Trail_Spawn_Min).Meta("name", "Smoke_Trail:Spawn_Min");
  t.Field("Smoke_Trail_Spawn_Max", &TWeapon::Smoke_Trail_Spawn_Max).Meta("name", "Smoke_Trail:Spawn_Max");
  t.Field("Smoke_Trail_R_Start_Min", &TWeapon::Smoke_Trail_R_Start_Min).Meta("name", "Smoke_Trail:R_Start_Min");
  t.Field("Smoke_Trail_R_Start_Max", &TWeapon::Smoke_Trail_R_Start_Max).Meta("name", "Smoke_Trail:R_Start_Max");
  t.Field("Smoke_Trail_R_End_Min", &TWeapon::Smoke_Trail_R_End_Min).Meta("name", "Smoke_Trail:R_End_Min");
  t.Field("Smoke_Trail_R_End_Max", &TWeapon::Smoke_Trail_R_End_Max).Meta("name", "Smoke_Trail:R_End_Max");
  t.Field("Smoke_Trail_G_Start_Min", &TWeapon::Smoke_Trail_G_Start_Min).Meta("name", "Smoke_Trail:G_Start_Min");
  t.Field("Smoke_Trail_G_Start_Max", &TWeapon::Smoke_Trail_G_Start_Max).Meta("name", "Smoke_Trail:G_Start_Max");
  t.Field("Smoke_Trail_G_End_Min", &TWeapon::Smoke_Trail_G_End_Min).Meta("name", "Smoke_Trail:G_End_Min");
  t.Field("Smoke_Trail_G_End_Max", &TWeapon::Smoke_Trail_G_End_Max).Meta("name", "Smoke_Trail:G_End_Max");
  t.Field("Smoke_Trail_B_Start_Min", &TWeapon::Smoke_Trail_B_Start_Min).Meta("name", "Smoke_Trail:B_Start_Min");
  t.Field("Smoke_Trail_B_Start_Max", &TWeapon::Smoke_Trail_B_Start_Max).Meta("name", "Smoke_Trail:B_Start_Max");
  t.Field("Smoke_Trail_B_End_Min", &TWeapon::Smoke_Trail_B_End_Min).Meta("name", "Smoke_Trail:B_End_Min");
  t.Field("Smoke_Trail_B_End_Max", &TWeapon::Smoke_Trail_B_End_Max).Meta("name", "Smoke_Trail:B_End_Max");
  t.Field("Smoke_Trail_A_Start_Min", &TWeapon::Smoke_Trail_A_Start_Min).Meta("name", "Smoke_Trail:A_Start_Min");
  t.Field("Smoke_Trail_A_Start_Max", &TWeapon::Smoke_Trail_A_Start_Max).Meta("name", "Smoke_Trail:A_Start_Max");
  t.Field("Smoke_Trail_A_End_Min", &TWeapon::Smoke_Trail_A_End_Min).Meta("name", "Smoke_Trail:A_End_Min");
  t.Field("Smoke_Trail_A_End_Max", &TWeapon::Smoke_Trail_A_End_Max).Meta("name", "Smoke_Trail:A_End_Max");
  t.Field("Sounds_Fire", &TWeapon::Sounds_Fire).Meta("name", "Sounds:Fire");
  t.Field("Sounds_No_Hit", &TWeapon::Sounds_No_Hit).Meta("name", "Sounds:No_Hit");
  t.Field("Sounds_Fire_Start", &TWeapon::Sounds_Fire_Start).Meta("name", "Sounds:Fire_Start");
  // The key here is Sounds:Fire_Loop although the member is Sounds_Loop. This field and
  // Sounds_Projectile_Loop are the two sounds that carry an extra flags entry in their metadata.
  t.Field("Sounds_Loop", &TWeapon::Sounds_Loop).Meta("name", "Sounds:Fire_Loop").Meta("flags", "1");
  t.Field("Sounds_Casing_Bounce", &TWeapon::Sounds_Casing_Bounce).Meta("name", "Sounds:Casing_Bounce");
  t.Field("Sounds_Explode", &TWeapon::Sounds_Explode).Meta("name", "Sounds:Explode");
  t.Field("Sounds_Error", &TWeapon::Sounds_Error).Meta("name", "Sounds:Error");
  t.Field("Sounds_Freeze", &TWeapon::Sounds_Freeze).Meta("name", "Sounds:Freeze");
  t.Field("Sounds_Unfreeze", &TWeapon::Sounds_Unfreeze).Meta("name", "Sounds:Unfreeze");
  t.Field("Sounds_Projectile_Loop", &TWeapon::Sounds_Projectile_Loop).Meta("name", "Sounds:Projectile_Loop").Meta("flags", "1");
  t.Field("Sounds_Projectile_Push_Back", &TWeapon::Sounds_Projectile_Push_Back).Meta("name", "Sounds:Projectile_Push_Back");
  t.Field("Sounds_Reload", &TWeapon::Sounds_Reload).Meta("name", "Sounds:Reload");
  t.Field("Animations_Avatar_Walk", &TWeapon::Animations_Avatar_Walk).Meta("name", "Animations:Avatar_Walk");
  t.Field("Animations_Avatar_Fire", &TWeapon::Animations_Avatar_Fire).Meta("name", "Animations:Avatar_Fire");
  // Weapons and modifiers share this field as their lookup name. For a modifier,
  // LoadWeaponModifierDefinition replaces the loaded value with the name its caller supplies.
  t.Field("Settings_Name", &TWeapon::Settings_Name).Meta("name", "Settings:Name");
  t.Field("Settings_Modifier_Name", &TWeapon::Settings_Modifier_Name).Meta("name", "Settings:Modifier_Name");
  t.Field("Settings_Slot", &TWeapon::Settings_Slot).Meta("name", "Settings:Slot");
  t.Field("Settings_No_Offset", &TWeapon::Settings_No_Offset).Meta("name", "Settings:No_Offset");
  t.Field("Settings_Alt_Fire_Mode", &TWeapon::Settings_Alt_Fire_Mode).Meta("name", "Settings:Alt_Fire_Mode");
  t.Field("Settings_Fire_Mode", &TWeapon::Settings_Fire_Mode).Meta("name", "Settings:Fire_Mode");
  t.Field("Settings_Fire_Interval", &TWeapon::Settings_Fire_Interval).Meta("name", "Settings:Fire_Interval");
  t.Field("Settings_Shake_Intensity", &TWeapon::Settings_Shake_Intensity).Meta("name", "Settings:Shake_Intensity");
  t.Field("Settings_Shake_Duration", &TWeapon::Settings_Shake_Duration).Meta("name", "Settings:Shake_Duration");
  t.Field("Settings_Flash_Duration", &TWeapon::Settings_Flash_Duration).Meta("name", "Settings:Flash_Duration");
  t.Field("Settings_Flash_Red", &TWeapon::Settings_Flash_Red).Meta("name", "Settings:Flash_Red");
  t.Field("Settings_Flash_Green", &TWeapon::Settings_Flash_Green).Meta("name", "Settings:Flash_Green");
  t.Field("Settings_Flash_Blue", &TWeapon::Settings_Flash_Blue).Meta("name", "Settings:Flash_Blue");
  t.Field("Settings_Max_Ammo", &TWeapon::Settings_Max_Ammo).Meta("name", "Settings:Max_Ammo");
  t.Field("Settings_Initial_Ammo", &TWeapon::Settings_Initial_Ammo).Meta("name", "Settings:Initial_Ammo");
  t.Field("Settings_Initial_Ammo_Factor", &TWeapon::Settings_Initial_Ammo_Factor).Meta("name", "Settings:Initial_Ammo_Factor");
  t.Field("Settings_Unlimited_Ammo", &TWeapon::Settings_Unlimited_Ammo).Meta("name", "Settings:Unlimited_Ammo");
  t.Field("Settings_Bullet_mode", &TWeapon::Settings_Bullet_mode).Meta("name", "Settings:Bullet_mode");
  t.Field("Settings_Speed_Scale", &TWeapon::Settings_Speed_Scale).Meta("name", "Settings:Speed_Scale");
  t.Field("Settings_Ammo_Icon", &TWeapon::Settings_Ammo_Icon).Meta("name", "Settings:Ammo_Icon");
  t.Field("Settings_Hud_Icon", &TWeapon::Settings_Hud_Icon).Meta("name", "Settings:Hud_Icon");
  // Although this field has a key, a value read from a definition does not last: Load replaces it
  // with a silhouette made from Settings_Hud_Icon, or with null when there is no such icon.
  t.Field("Settings_Hud_Icon_Outline", &TWeapon::Settings_Hud_Icon_Outline).Meta("name", "Settings:Hud_Icon_Outline");
  t.Field("Settings_Decapitate_Chance", &TWeapon::Settings_Decapitate_Chance).Meta("name", "Settings:Decapitate_Chance");
  t.Field("Settings_Damage_Type", &TWeapon::Settings_Damage_Type).Meta("name", "Settings:Damage_Type");
  t.Field("Settings_Ignite_Chance", &TWeapon::Settings_Ignite_Chance).Meta("name", "Settings:Ignite_Chance");
  t.Field("Settings_Screen_Lightness", &TWeapon::Settings_Screen_Lightness).Meta("name", "Settings:Screen_Lightness");
  t.Field("Settings_Recoil", &TWeapon::Settings_Recoil).Meta("name", "Settings:Recoil");
  t.Field("Settings_Do_Not_Use_Ammo_Modifier", &TWeapon::Settings_Do_Not_Use_Ammo_Modifier).Meta("name", "Settings:Do_Not_Use_Ammo_Modifier");
  t.Field("Settings_Freeze_Duration", &TWeapon::Settings_Freeze_Duration).Meta("name", "Settings:Freeze_Duration");
  t.Field("Settings_Reload_Interval", &TWeapon::Settings_Reload_Interval).Meta("name", "Settings:Reload_Interval");
  t.Field("Settings_Reload_Duration", &TWeapon::Settings_Reload_Duration).Meta("name", "Settings:Reload_Duration");
  // These sixteen muzzle offsets are also read back by their first string, built from a prefix and
  // a direction suffix. A renamed entry would still compile, but its direction would quietly
  // become 0 in the lookup arrays.
  t.Field("Settings_Muzzle_Offset_X_NW", &TWeapon::Settings_Muzzle_Offset_X_NW).Meta("name", "Settings:Muzzle_Offset_X_NW");
  t.Field("Settings_Muzzle_Offset_Y_NW", &TWeapon::Settings_Muzzle_Offset_Y_NW).Meta("name", "Settings:Muzzle_Offset_Y_NW");
  t.Field("Settings_Muzzle_Offset_X_N", &TWeapon::Settings_Muzzle_Offset_X_N).Meta("name", "Settings:Muzzle_Offset_X_N");
  t.Field("Settings_Muzzle_Offset_Y_N", &TWeapon::Settings_Muzzle_Offset_Y_N).Meta("name", "Settings:Muzzle_Offset_Y_N");
  t.Field("Settings_Muzzle_Offset_X_NE", &TWeapon::Settings_Muzzle_Offset_X_NE).Meta("name", "Settings:Muzzle_Offset_X_NE");
  t.Field("Settings_Muzzle_Offset_Y_NE", &TWeapon::Settings_Muzzle_Offset_Y_NE).Meta("name", "Settings:Muzzle_Offset_Y_NE");
  t.Field("Settings_Muzzle_Offset_X_E", &TWeapon::Settings_Muzzle_Offset_X_E).Meta("name", "Settings:Muzzle_Offset_X_E");
  t.Field("Settings_Muzzle_Offset_Y_E", &TWeapon::Settings_Muzzle_Offset_Y_E).Meta("name", "Settings:Muzzle_Offset_Y_E");
  t.Field("Settings_Muzzle_Offset_X_SE", &TWeapon::Settings_Muzzle_Offset_X_SE).Meta("name", "Settings:Muzzle_Offset_X_SE");
  t.Field("Settings_Muzzle_Offset_Y_SE", &TWeapon::Settings_Muzzle_Offset_Y_SE).Meta("name", "Settings:Muzzle_Offset_Y_SE");
  t.Field("Settings_Muzzle_Offset_X_S", &TWeapon::Settings_Muzzle_Offset_X_S).Meta("name", "Settings:Muzzle_Offset_X_S");
  t.Field("Settings_Muzzle_Offset_Y_S", &TWeapon::Settings_Muzzle_Offset_Y_S).Meta("name", "Settings:Muzzle_Offset_Y_S");
  t.Field("Settings_Muzzle_Offset_X_SW", &TWeapon::Settings_Muzzle_Offset_X_SW).Meta("name", "Settings:Muzzle_Offset_X_SW");
  t.Field("Settings_Muzzle_Offset_Y_SW", &TWeapon::Settings_Muzzle_Offset_Y_SW).Meta("name", "Settings:Muzzle_Offset_Y_SW");
  t.Field("Settings_Muzzle_Offset_X_W", &TWeapon::Settings_Muzzle_Offset_X_W).Meta("name", "Settings:Muzzle_Offset_X_W");
  t.Field("Settings_Muzzle_Offset_Y_W", &TWeapon::Settings_Muzzle_Offset_Y_W).Meta("name", "Settings:Muzzle_Offset_Y_W");
  t.Field("Settings_Use_Aoe", &TWeapon::Settings_Use_Aoe).Meta("name", "Settings:Use_Aoe");
  t.Field("Settings_Aoe_Width", &TWeapon::Settings_Aoe_Width).Meta("name", "Settings:Aoe_Width");
  t.Field("Settings_Aoe_Height", &TWeapon::Settings_Aoe_Height).Meta("name", "Settings:Aoe_Height");
  t.Field("Settings_Aoe_Damage", &TWeapon::Settings_Aoe_Damage).Meta("name", "Settings:Aoe_Damage");
  // Both id fields sit under the Settings group although their members have no Settings_ prefix.
  // GetByID compares the first and GetModifierByID the second, and the loaders accept only -1 to
  // 254 for the ids they check.
  t.Field("UniqueID", &TWeapon::UniqueID).Meta("name", "Settings:Unique_ID");
  t.Field("UniqueModifierID", &TWeapon::UniqueModifierID).Meta("name", "Settings:Modifier_Unique_ID");
  // This holds names of modifiers, not the modifier objects. WeaponListsModifier searches it,
  // ignoring letter case.
  t.Field("Modifiers_Modifier", &TWeapon::Modifiers_Modifier).Meta("name", "Modifiers:Modifier");
  t.Field("Placeable_Place_On_Wall", &TWeapon::Placeable_Place_On_Wall).Meta("name", "Placeable:Place_On_Wall");
  t.Field("Placeable_Use_Laser_Trip_Wire", &TWeapon::Placeable_Use_Laser_Trip_Wire).Meta("name", "Placeable:Place_On_Wall");
  t.Field("Placeable_Place_Radius", &TWeapon::Placeable_Place_Radius).Meta("name", "Placeable:Place_Radius");
  t.Field("Placeable_Laser_Trip_Wire_Event", &TWeapon::Placeable_Laser_Trip_Wire_Event).Meta("name", "Placeable:Laser_Trip_Wire_Event");
  t.Field("Placeable_Laser_Trip_Wire_Spacing", &TWeapon::Placeable_Laser_Trip_Wire_Spacing).Meta("name", "Placeable:Laser_Trip_Wire_Spacing");
  // As with the muzzle offsets, the sixteen placement offsets are looked up by first string in
  // BuildDirectionTables, so the suffixes must stay in step with DIRECTION_SUFFIX.
  t.Field("Placeable_Place_Offset_X_NW", &TWeapon::Placeable_Place_Offset_X_NW).Meta("name", "Placeable:Place_Offset_X_NW");
  t.Field("Placeable_Place_Offset_Y_NW", &TWeapon::Placeable_Place_Offset_Y_NW).Meta("name", "Placeable:Place_Offset_Y_NW");
  t.Field("Placeable_Place_Offset_X_N", &TWeapon::Placeable_Place_Offset_X_N).Meta("name", "Placeable:Place_Offset_X_N");
  t.Field("Placeable_Place_Offset_Y_N", &TWeapon::Placeable_Place_Offset_Y_N).Meta("name", "Placeable:Place_Offset_Y_N");
  t.Field("Placeable_Place_Offset_X_NE", &TWeapon::Placeable_Place_Offset_X_NE).Meta("name", "Placeable:Place_Offset_X_NE");
  t.Field("Placeable_Place_Offset_Y_NE", &TWeapon::Placeable_Place_Offset_Y_NE).Meta("name", "Placeable:Place_Offset_Y_NE");
  t.Field("Placeable_Place_Offset_X_E", &TWeapon::Placeable_Place_Offset_X_E).Meta("name", "Placeable:Place_Offset_X_E");
  t.Field("Placeable_Place_Offset_Y_E", &TWeapon::Placeable_Place_Offset_Y_E).Meta("name", "Placeable:Place_Offset_Y_E");
  t.Field("Placeable_Place_Offset_X_SE", &TWeapon::Placeable_Place_Offset_X_SE).Meta("name", "Placeable:Place_Offset_X_SE");
  t.Field("Placeable_Place_Offset_Y_SE", &TWeapon::Placeable_Place_Offset_Y_SE).Meta("name", "Placeable:Place_Offset_Y_SE");
  t.Field("Placeable_Place_Offset_X_S", &TWeapon::Placeable_Place_Offset_X_S).Meta("name", "Placeable:Place_Offset_X_S");
  t.Field("Placeable_Place_Offset_Y_S", &TWeapon::Placeable_Place_Offset_Y_S).Meta("name", "Placeable:Place_Offset_Y_S");
  t.Field("Placeable_Place_Offset_X_SW", &TWeapon::Placeable_Place_Offset_X_SW).Meta("name", "Placeable:Place_Offset_X_SW");
  t.Field("Placeable_Place_Offset_Y_SW", &TWeapon::Placeable_Place_Offset_Y_SW).Meta("name", "Placeable:Place_Offset_Y_SW");
  t.Field("Placeable_Place_Offset_X_W", &TWeapon::Placeable_Place_Offset_X_W).Meta("name", "Placeable:Place_Offset_X_W");
  t.Field("Placeable_Place_Offset_Y_W", &TWeapon::Placeable_Place_Offset_Y_W).Meta("name", "Placeable:Place_Offset_Y_W");
  // The last three fields have no "name" metadata, so Copy's loop passes over them. Copy then sets
  // Owner by hand, while Proxy and _aoeHitEnemy keep the values a newly built TWeapon gives them,
  // so a copy does not take over that state.
  t.Field("Owner", &TWeapon::Owner);
  t.Field("Proxy", &TWeapon::Proxy);
  t.Field("_aoeHitEnemy", &TWeapon::_aoeHitEnemy);
}

// The list is a function-local static, built on the first call, so it exists even if another
// static initialiser asks for it early. Callers get a reference to the one list, and changes made
// through it are seen by every later lookup.
std::vector<WeaponRef>& WeaponList() {
  static std::vector<WeaponRef> list;
  return list;
}

// Modifiers are TWeapon objects too, but live in their own list so that GetByName and GetByID do
// not return a modifier as if it were a weapon.
std::vector<WeaponRef>& WeaponModifierList() {
  static std::vector<WeaponRef> list;
  return list;
}

namespace {

// Writes the same handle to both platform images an image may hold, skipping a missing one, and
// then to its sub-images. The sub-images receive the parent's coordinates unchanged; nothing is
// recalculated from their own size.
void SetHandle(TImage& image, float x, float y) {
  for (TPlatformImage* p : {image._image.get(), image._sourceImage.get()})
    if (p) p->HandleX = x, p->HandleY = y;
  // An image may list itself among its sub-images. The pointer comparison stops that entry from
  // sending the recursion round for ever, and null entries are skipped.
  for (const ImageRef& sub : image._subImages)
    if (sub && sub.get() != &image) SetHandle(*sub, x, y);
}

// Puts the handle at the centre using integer halves, so a 65 by 32 image gets the handle 32, 16.
// A null image is ignored, which lets Load call this for optional images without testing them
// first.
void MidHandle(const ImageRef& image) {
  if (image) SetHandle(*image, static_cast<float>(image->Width / 2), static_cast<float>(image->Height / 2));
}

// Copies one keyed field's value (lists as lists, objects shared).
void CopyField(const TField& f, const TObject& from, TObject& to) {
  // Assigning through the two list pointers copies the strings, so source and target each keep
  // their own list and can be changed separately. The const_cast is needed because GetList takes a
  // non-const object; the source is only read here.
  if (f.Type() == FieldType::StringList) *f.GetList(to) = *f.GetList(const_cast<TObject&>(from));
  else f.Set(to, f.Get(from));
}

// The position in this array is the direction index used by the four offset arrays: N is 0, NE 1,
// NW 2, S 3, SE 4, SW 5, E 6 and W 7. This is not compass order, so reordering it would move every
// offset to a different index.
const char* const DIRECTION_SUFFIX[8] = {"N", "NE", "NW", "S", "SE", "SW", "E", "W"};

// Reads a registered number by its field name and narrows it to float. An unknown name gives 0
// with no error, so a spelling mistake shows up only as a missing offset.
float FieldFloat(const TObject& o, const std::string& name) {
  const TField* f = o.GetType().FindField(name);
  return f ? static_cast<float>(f->GetDouble(o)) : 0.0f;
}

}  // namespace

// Builds a white silhouette of the icon: each pixel with any alpha becomes opaque white, and the
// rest become fully transparent. The result is a new image with its own pixels, and the icon is
// left as it was. Returns null when there is nothing to read, which callers must allow for.
ImageRef MakeOutlineImage(const TImage& icon) {
  // The current platform image is preferred and the source image is the fallback. With neither
  // present, source is null and the next line avoids calling Lock on it.
  TPlatformImage* source = icon._image ? icon._image.get() : icon._sourceImage.get();
  TPixmap* pixels = source ? source->Lock(0) : nullptr;
  // A zero or negative size is refused before the pixmap is created, because the width and height
  // are used directly as its dimensions and as the loop limits.
  if (!pixels || icon.Width <= 0 || icon.Height <= 0) return nullptr;
  TPixmap outline(icon.Width, icon.Height);
  // Shifting right by 24 leaves the top byte, the alpha. A faint pixel 0x01203040 gives 1 and
  // becomes 0xFFFFFFFF, while 0x00FFFFFF gives 0 and becomes 0, whatever its colour. Soft edges in
  // the icon therefore turn into hard, fully opaque ones.
  for (int y = 0; y < icon.Height; ++y)
    for (int x = 0; x < icon.Width; ++x)
      outline.WritePixel(x, y, (pixels->ReadPixel(x, y) >> 24) > 0 ? 0xFFFFFFFFu : 0u);
  auto image = std::make_shared<TImage>();
  // MASKEDIMAGE is cleared because transparency is already written into the alpha of each pixel.
  // The other flags are kept, and the same value is stored in Flags below so that the wrapper and
  // the platform image agree.
  image->_sourceImage = TPlatformImage::FromPixmap(outline, icon.Flags & ~MASKEDIMAGE);
  image->Width = icon.Width;
  image->Height = icon.Height;
  image->Flags = icon.Flags & ~MASKEDIMAGE;
  // The suffix keeps the generated image's URL different from the icon's, so the two can be told
  // apart wherever the URL is read.
  image->URL = icon.URL + " (outline)";
  image->RecalculateFrames();
  // Load centres the icon in the same way, and both images have the same size, so icon and
  // silhouette line up when drawn at one position.
  MidHandle(image);
  return image;
}

// Gathers the separately named offset fields into arrays indexed by direction, so that code using
// them can take a number instead of building a field name. Load and Copy call it last among their
// field work, when the named fields already hold their values. The named fields are the source and
// the arrays are derived from them.
void TWeapon::BuildDirectionTables() {
  for (int d = 0; d < 8; ++d) {
    const std::string s = DIRECTION_SUFFIX[d];
    // The suffix completes the registered name: for d = 1 this reads Settings_Muzzle_Offset_X_NE
    // and stores it at index 1, and for d = 7 it reads the W field. The three lines below do the
    // same for the other arrays.
    Settings_Muzzle_Offset_X[static_cast<size_t>(d)] = FieldFloat(*this, "Settings_Muzzle_Offset_X_" + s);
    Settings_Muzzle_Offset_Y[static_cast<size_t>(d)] = FieldFloat(*this, "Settings_Muzzle_Offset_Y_" + s);
    Placeable_Place_Offset_X[static_cast<size_t>(d)] = FieldFloat(*this, "Placeable_Place_Offset_X_" + s);
    Placeable_Place_Offset_Y[static_cast<size_t>(d)] = FieldFloat(*this, "Placeable_Place_Offset_Y_" + s);
  }
}

// Reads the fields through TINIFile::Load and then prepares what depends on them: image handles,
// the icon silhouette and the direction arrays. The base call has to come first, since before it
// the images and handle settings are not yet those of the definition. An exception from it skips
// the preparation and reaches the loader functions, which catch it.
int TWeapon::Load(std::string_view location) {
  TINIFile::Load(location);
  // Unlike the other images, the muzzle flash is held at the middle of its top edge, x at half the
  // width and y at 0, so it extends from that edge and rotates around it.
  if (Muzzle_Flash_Image) SetHandle(*Muzzle_Flash_Image, static_cast<float>(Muzzle_Flash_Image->Width / 2), 0);
  // All three projectile images follow the same handle settings, but a centred handle is worked
  // out from each image's own size. If two of these fields refer to one image object, the later
  // pass simply sets it again.
  for (const ImageRef& image : {Projectile_Image, Projectile_NormalImage, Projectile_Fire_Image}) {
    if (!image) continue;
    // Each axis is decided separately. With Projectile_Handle_X at -1, Projectile_Handle_Y at 0
    // and an image 33 wide, the handle is 16, 0: centred across and at the top edge.
    const int hx = Projectile_Handle_X == -1 ? image->Width / 2 : Projectile_Handle_X;
    const int hy = Projectile_Handle_Y == -1 ? image->Height / 2 : Projectile_Handle_Y;
    SetHandle(*image, static_cast<float>(hx), static_cast<float>(hy));
  }
  MidHandle(Bullet_Casing_Image);
  MidHandle(Explosion_Image_Large);
  MidHandle(Explosion_Image_Small);
  if (Settings_Hud_Icon) {
    MidHandle(Settings_Hud_Icon);
    // The silhouette is made anew on each load and may be null if the icon's pixels cannot be
    // read, so having a HUD icon does not guarantee having an outline.
    Settings_Hud_Icon_Outline = MakeOutlineImage(*Settings_Hud_Icon);
  } else {
    // Clearing the field keeps an outline from being present without the icon it belongs to.
    Settings_Hud_Icon_Outline = nullptr;
  }
  MidHandle(Muzzle_Smoke_Image);
  MidHandle(Smoke_Trail_Image);
  // The arrays are not registered fields, so TINIFile::Load cannot fill them; they have to be
  // derived here once the named offsets are in.
  BuildDirectionTables();
  // The result is 1 whenever the method returns at all. A failure is signalled by an exception and
  // not by another value.
  return 1;
}

// Makes a second weapon from the keyed fields of this one. Numbers and lists become independent,
// but images, sounds and other objects are shared, so altering an image through the copy, its
// handle for example, alters it for the original as well. The copy is not put into WeaponList, so
// the lookups do not find it.
WeaponRef TWeapon::Copy() const {
  auto copy = std::make_shared<TWeapon>();
  for (const TField* f : GetType().Fields())
    if (!f->MetaData("name").empty()) CopyField(*f, *this, *copy);
  // The loop copies only registered fields, and the direction arrays are not among them. Without
  // this call the copy would lack its muzzle and placement offsets in array form.
  copy->BuildDirectionTables();
  copy->Owner = Owner;
  // Merge decides what to apply from DefinedFields, so the copy needs the same set to act as the
  // same modifier if it is later merged into another weapon.
  copy->DefinedFields = DefinedFields;
  return copy;
}

// Lays a modifier over this weapon in place. Only fields in the modifier's DefinedFields are
// copied, so those it does not define keep this weapon's values. Values replace and do not add up:
// merging a modifier with a maximum ammo of 50 into a weapon with 30 gives 50, not 80. To leave a
// shared list entry unchanged, merge into a Copy of it.
int TWeapon::Merge(const TWeapon& modifier) {
  // The owner is put aside and restored after the loop, so this weapon still belongs to the same
  // object even if Owner is among the modifier's defined fields.
  const ObjectRef owner = Owner;
  // Being in the set is what counts, not the value, so a field defined as 0 still overwrites. The
  // type tests limit copying to fields declared by TINIFile or a type derived from it, and only
  // where this object is of that type too, so CopyField does not write a member the target lacks.
  for (const TField* f : modifier.DefinedFields)
    if (f && f->Owner().IsType(TINIFile::StaticType()) && IsA(f->Owner())) CopyField(*f, modifier, *this);
  Owner = owner;
  return 0;
}

// Takes this weapon out of both lists, comparing by address, so another weapon with the same name
// or id stays. A weapon in neither list is left alone. The lists may hold the last references, in
// which case erasing destroys this object; a caller that goes on using the weapon must hold its
// own WeaponRef.
int TWeapon::Dispose() {
  for (auto* list : {&WeaponList(), &WeaponModifierList()})
    std::erase_if(*list, [this](const WeaponRef& w) { return w.get() == this; });
  return 0;
}

// Searches in load order and ignores letter case, so the first of two equal names wins. The result
// is the shared list entry, and null means no match.
WeaponRef TWeapon::GetByName(std::string_view name) {
  for (const WeaponRef& w : WeaponList())
    if (EqualsNoCase(w->Settings_Name, name)) return w;
  return nullptr;
}

// Nothing in loading rejects a repeated id, so with duplicates the weapon loaded first is
// returned. An id of -1 passes the loader's check, so a search for -1 can match a weapon that has
// no id.
WeaponRef TWeapon::GetByID(int id) {
  for (const WeaponRef& w : WeaponList())
    if (w->UniqueID == id) return w;
  return nullptr;
}

// Compares Settings_Name, which for entries added by LoadWeaponModifierDefinition is the name
// given by its caller and not whatever the definition contained.
WeaponRef TWeapon::GetModifierByName(std::string_view name) {
  for (const WeaponRef& w : WeaponModifierList())
    if (EqualsNoCase(w->Settings_Name, name)) return w;
  return nullptr;
}

// Uses UniqueModifierID and not UniqueID; the two numberings are separate, so the same number may
// mean a weapon in one list and a modifier in the other.
WeaponRef TWeapon::GetModifierByID(int id) {
  for (const WeaponRef& w : WeaponModifierList())
    if (w->UniqueModifierID == id) return w;
  return nullptr;
}

namespace {
// Weapon and modifier ids travel as one byte, 255 meaning none: a definition
// whose id does not fit would be taken for another weapon on every peer.
bool IdFitsByte(int32_t id, const std::string& what, const std::string& location) {
  // Cut to an unsigned byte, -1 becomes 255, the value for none, so 255 itself cannot be a real
  // id. An id of 256 would become 0 and be mistaken for the weapon numbered 0, while 254 still
  // arrives unchanged.
  if (id >= -1 && id <= 254) return true;
  Log("Unable to load " + what + " definition '" + location + "': its id " + std::to_string(id) +
          " lies outside 0 to 254.",
      1);
  return false;
}
}  // namespace

// Loads one weapon and adds it to WeaponList, returning null after logging the reason if loading
// or the id check fails. The list is touched only at the end, so a rejected definition leaves no
// half-loaded entry behind.
WeaponRef LoadWeaponDefinition(const std::string& location) {
  auto weapon = std::make_shared<TWeapon>();
  // Only exceptions derived from std::exception are turned into a log line and a null result;
  // anything else passes on to the caller.
  try {
    weapon->Load(location);
  } catch (const std::exception& e) {
    // One unreadable definition leaves that weapon out, not the game.
    Log("Unable to load weapon definition '" + location + "': " + e.what(), 1);
    return nullptr;
  }
  // A weapon carries both ids, so both have to fit. The second check runs only if the first
  // passes, which means at most one message per definition.
  if (!IdFitsByte(weapon->UniqueID, "weapon", location) || !IdFitsByte(weapon->UniqueModifierID, "weapon", location))
    return nullptr;
  // There is no test for a weapon already present. Loading the same location twice adds a second
  // entry, and the lookups go on returning the first until it is removed.
  WeaponList().push_back(weapon);
  return weapon;
}

// Follows the same steps as LoadWeaponDefinition but files the result under the name passed in,
// and in the modifier list. A null result means the definition was logged and left out, with the
// list unchanged.
WeaponRef LoadWeaponModifierDefinition(const std::string& location, const std::string& name) {
  auto modifier = std::make_shared<TWeapon>();
  try {
    modifier->Load(location);
  } catch (const std::exception& e) {
    Log("Unable to load weapon-modifier definition '" + location + "': " + e.what(), 1);
    return nullptr;
  }
  // Only the modifier id is checked, because that is the one GetModifierByID searches by.
  if (!IdFitsByte(modifier->UniqueModifierID, "weapon-modifier", location)) return nullptr;
  // This must follow Load, which could otherwise overwrite the name with one from the definition.
  // It is a plain assignment and does not add the field to DefinedFields, so on its own it does
  // not make Merge rename a weapon.
  modifier->Settings_Name = name;
  WeaponModifierList().push_back(modifier);
  return modifier;
}

// Empties both lists, after which every lookup returns null until definitions are loaded again.
// Weapons still referenced elsewhere stay alive through their shared pointers; they just can no
// longer be found here.
void ResetWeapons() {
  WeaponList().clear();
  WeaponModifierList().clear();
}

// Tells whether the weapon's own definition names this modifier, ignoring letter case. It compares
// names only, so true does not mean that the modifier was loaded, and GetModifierByName may still
// return null. A weapon with an empty list gives false.
bool WeaponListsModifier(const TWeapon& weapon, std::string_view name) {
  return std::any_of(weapon.Modifiers_Modifier.begin(), weapon.Modifiers_Modifier.end(),
                     [&](const std::string& m) { return EqualsNoCase(m, name); });
}
