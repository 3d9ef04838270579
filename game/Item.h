// Item definitions: hats, accessories and other wearables of the shop.
//
// Every item is one TItem read from an INI file of the base pak
// ("pak::Bin\Config\Items\*.ini") at loading; ItemList() holds them in load
// order and the random-item table that loot chests draw from is built once
// after the last one:
//
//   LoadItemDefinition("pak::Bin\\Config\\Items\\Bandana.ini");
//   TItem::GenerateSpawnWeightTable();
//   if (ItemRef found = TItem::ChooseSpawnItem()) found->Bought = 1;
//
// A player wears up to three of them (TEquippedItem, net/Profile.h, which
// the profile file stores); the avatar draws each over its body with the
// tints the player chose (DrawPlayerOverlay), and the menus draw icons and
// shop rows (RenderIcon, RenderListItem, RenderCategory).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "core/INIFile.h"

class TEquippedItem;
class TItem;
using ItemRef = std::shared_ptr<TItem>;

class TItem : public TINIFile {
  RF_CLASS(TItem, TINIFile)
 public:
  // Names a file may write wherever a number goes ("Slot=ITEM_SLOT_GREEN").
  int32_t CONST_ITEM_SLOT_RED = 0;
  int32_t CONST_ITEM_SLOT_GREEN = 1;
  int32_t CONST_ITEM_SLOT_BLUE = 2;
  int32_t CONST_ITEM_SLOT_ALL = 3;
  int32_t CONST_ITEM_ACTION_REPLACE = 0;
  int32_t CONST_ITEM_ACTION_TIN = 1;

  static constexpr int ITEM_SLOT_RED = 0, ITEM_SLOT_GREEN = 1, ITEM_SLOT_BLUE = 2, ITEM_SLOT_ALL = 3;
  static constexpr int ITEM_ACTION_REPLACE = 0, ITEM_ACTION_TINT = 1;

  int32_t UniqueID = -1;
  std::string Settings_Name;
  std::string Settings_Category;
  std::string Settings_Description;  // "\n" (backslash, n) breaks the line
  int32_t Settings_Slot = 0;
  int32_t Settings_Action = 0;
  int32_t Settings_Tintable = 0;
  int32_t Settings_AutoBought = 0;
  int32_t Settings_Cost = 1;
  std::string Settings_Usergroup;
  int32_t Settings_Spawn_Weight = -1;  // negative: derived from the cost
  float Settings_Tint_Red = 0, Settings_Tint_Green = 0, Settings_Tint_Blue = 0;
  float Settings_Tint_Red_2 = 0, Settings_Tint_Green_2 = 0, Settings_Tint_Blue_2 = 0;
  float Settings_Tint_Red_3 = 0, Settings_Tint_Green_3 = 0, Settings_Tint_Blue_3 = 0;
  float Settings_Tint_Red_4 = 0, Settings_Tint_Green_4 = 0, Settings_Tint_Blue_4 = 0;
  ImageRef Settings_Overlay_Image;
  int32_t Settings_Item_Center_X = 0;
  int32_t Settings_Item_Center_Y = 0;
  int32_t Settings_Use_Direction = 1;
  int32_t Settings_Render_Overlay = 1;
  int32_t Settings_Default_Item_Player_Index = -1;
  std::string Status_Starting_Weapon;
  std::string Status_Starting_Weapon_Modifier;
  float Status_Starting_Armour = -1.0f;  // -1: not set
  float Status_XP = 1.0f;
  float Status_Damage = 1.0f;
  float Status_Ammo_Capacity = 1.0f;
  float Status_Health = 1.0f;
  float Status_Speed = 1.0f;
  float Status_Rate_Of_Fire = 1.0f;
  float Status_Price = 1.0f;
  float Status_Reload_Speed = 1.0f;

  // Per facing (0 N, 1 NE, 2 NW, 3 S, 4 SE, 5 SW, 6 E, 7 W) with
  // Settings_Use_Direction 1, else the single pair below.
  std::array<AnimationRef, 8> Background_Animations_By_Direction{};
  std::array<AnimationRef, 8> Overlay_Animations_By_Direction{};
  AnimationRef Background_Animation;
  AnimationRef Overlay_Animation;
  int32_t Bought = 0;  // the local player owns it
  int32_t _lastMouseState = 0;

  // The colour of each loadout slot (red, green, blue, all).
  static constexpr std::array<std::array<int, 3>, 4> SLOT_COLOURS{{{255, 64, 64}, {64, 255, 64}, {64, 64, 255}, {255, 255, 255}}};

  TItem();

  // The INI load, then LoadAnims. A file that cannot be read raises
  // TStreamReadException.
  int Load(std::string_view location) override;

  // The random-item table: every definition entered as often as its spawn
  // weight (derived from the cost when negative, 0 when auto-bought).
  static void GenerateSpawnWeightTable();
  // Highest spawn weight an item keeps (entries of the table per item).
  static constexpr int32_t MAX_SPAWN_WEIGHT = 1000;
  // A random entry of the table the local player does not own; null when
  // the table is empty or everything in it is owned.
  static ItemRef ChooseSpawnItem();
  // Tint 1 to 4 for index 0 to 3 as whole numbers; every index gives tint 1
  // when tint 2 is black; other indices give white.
  void GetTintForIndex(int index, int& r, int& g, int& b) const;
  // The first definition that is slot's default for that player index.
  static ItemRef GetDefaultItem(int slot, int playerIndex);
  // A new definition with every keyed field of this one (images shared),
  // not in the list.
  ItemRef Copy() const;
  // Finds the overlay image's animations.
  void LoadAnims();
  static ItemRef GetByName(std::string_view name);
  static ItemRef GetByID(int id);

  // The worn item over an avatar at (x, y) facing that way: the plain
  // frame in white, then the tint frame in (r, g, b).
  void DrawPlayerOverlay(float x, float y, int facing, int r, int g, int b);
  // The item's icon centred in the box; the tint of equipped when given.
  void RenderIcon(int x, int y, int w, int h, int tintIndex, const TEquippedItem* equipped);
  // One shop or loadout row.
  void RenderListItem(int x, int y, int w, int h, int selected, int tintIndex, const TEquippedItem* equipped,
                      int hidePrice);
  // A category row; 1 when the mouse is over it.
  static int RenderCategory(std::string_view text, int x, int y, int w, int h, int selected, int expanded);
  // Leaves the item list.
  void Dispose();
  // Marks as owned every auto-bought definition for everyone or for one of
  // the user groups (compared without regard to case). The first form
  // takes the logged-in account's groups.
  static void AutoBuyItems();
  static void AutoBuyItems(const std::vector<std::string>& userGroups);
};

// Every item definition, in load order, and the random-item table.
std::vector<ItemRef>& ItemList();
std::vector<ItemRef>& ItemSpawnTable();
// The loading step: a new definition read from location and appended; null
// (logged) when the file cannot be read.
ItemRef LoadItemDefinition(const std::string& location);
// Empties both lists (tests).
void ResetItems();
