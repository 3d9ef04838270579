// The engine's game data service as the game program uses it: the network
// layer's loads (ranks, achievements, chat, GeoIP, profile) and the game's
// own definitions (weapons, modifiers, items, the avatars' media).
#pragma once

#include <memory>
#include <string>

#include "net/GameData.h"

class TGameDataLoader : public TNetGameDataService {
 public:
  void LoadWeapon(const std::string& location) override;
  void LoadWeaponModifier(const std::string& location, const std::string& name) override;
  void LoadItem(const std::string& location) override;
  void GenerateSpawnWeightTable() override;
  // The avatars' shared pictures and sounds: an avatar made and disposed at
  // once would load the same media and nothing else.
  void LoadEntityResources() override;
  // TItem::AutoBuyItems for the logged-in account.
  void AutoBuyItems() override;
};

// What the composition root installs as Services().Data.
std::shared_ptr<TGameDataService> CreateGameDataService();
