/*
 * Passes the engine's loading calls on to the game's weapon, modifier, item and avatar media
 * functions and keeps no state of its own. CreateGameDataService makes a new loader on every call.
 */
#include "game/GameData.h"

#include "game/Item.h"
#include "game/Player.h"
#include "game/Weapon.h"

void TGameDataLoader::LoadWeapon(const std::string& location) { LoadWeaponDefinition(location); }

void TGameDataLoader::LoadWeaponModifier(const std::string& location, const std::string& name) {
  LoadWeaponModifierDefinition(location, name);
}

void TGameDataLoader::LoadItem(const std::string& location) { LoadItemDefinition(location); }

void TGameDataLoader::GenerateSpawnWeightTable() { TItem::GenerateSpawnWeightTable(); }

void TGameDataLoader::LoadEntityResources() { LoadPlayerMedia(); }

void TGameDataLoader::AutoBuyItems() { TItem::AutoBuyItems(); }

std::shared_ptr<TGameDataService> CreateGameDataService() { return std::make_shared<TGameDataLoader>(); }
