// Loot chests and their loot tables.
//
// What a chest holds is a small INI file, "pak::Bin\Config\Loot\" + the
// chest's loot type + ".ini":
//
//   [Money]  Min=1000  Max=5000        coins spilled when it opens
//   [Items]  Spawn_Chance=4            one in four openings find an item
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/INIFile.h"

class TLootINIFile : public TINIFile {
  RF_CLASS(TLootINIFile, TINIFile)
 public:
  int32_t Money_Spawn_Min = 1000;
  int32_t Money_Spawn_Max = 5000;
  int32_t Items_Spawn_Chance = 0;  // one in this many openings gives an item; 0 never
  int32_t Items_Price_Min = 0;
  int32_t Items_Price_Max = 99999;
};
using LootRef = std::shared_ptr<TLootINIFile>;

// The loot file of a loot type.
std::string LootFileLocation(const std::string& lootType);
