/*
 * Maps the loot table's fields to INI entries through "name" metadata of the form Section:Key, so
 * Money_Spawn_Min is Min under [Money], and builds the path of a type's table.
 */
#include "actors/LootChest.h"

RF_REGISTER(TLootINIFile) {
  t.Field("Money_Spawn_Min", &TLootINIFile::Money_Spawn_Min).Meta("name", "Money:Min");
  t.Field("Money_Spawn_Max", &TLootINIFile::Money_Spawn_Max).Meta("name", "Money:Max");
  t.Field("Items_Spawn_Chance", &TLootINIFile::Items_Spawn_Chance).Meta("name", "Items:Spawn_Chance");
  t.Field("Items_Price_Min", &TLootINIFile::Items_Price_Min).Meta("name", "Items:Price_Min");
  t.Field("Items_Price_Max", &TLootINIFile::Items_Price_Max).Meta("name", "Items:Price_Max");
}

std::string LootFileLocation(const std::string& lootType) { return "pak::Bin\\Config\\Loot\\" + lootType + ".ini"; }
