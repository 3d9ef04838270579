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

#include "game/UsableObject.h"

class TItem;

class TChestSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TChestSnapshot, TInteractiveEntitySnapshot)
 public:
  int32_t _unlocked = 0;
};

// TChest: opened once per map; spills the loot table's coins in front of it
// (server) and may give the opener a new item for the profile (the opener's
// own machine). A key chest needs and spends a chest key its opener holds.
class TChest : public TInteractiveEntity {
  RF_CLASS(TChest, TInteractiveEntity)
 public:
  static constexpr int COINS_PER_SPAWN = 300;
  static constexpr int OPEN_GIVE_DELAY = 500;
  static constexpr int SPAWN_COIN_INTERVAL = 150;

  TChest();

  std::string _lootType = "Standard";
  int32_t _requireKey = 0;
  int32_t _coinsToGive = 2000;
  int32_t _giveItem = 0;
  std::shared_ptr<TItem> _itemToGive;
  int32_t _unlocked = 0;
  int32_t _oldUnlocked = 0;
  int32_t _unlockGiveTimer = 0;
  EntityRef _unlocker;
  int32_t _spawnCoinTimer = 0;
  AnimationRef _openAnimation;
  LootRef _loot;

  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  int Update() override;
  int Render() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;

  // The chest key of the shared inventory that this player holds, null for none.
  EntityRef ChestKeyOf(const TEntity& player) const;
};
