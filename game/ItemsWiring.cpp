// Item definitions reach the engine's loading and the profile.
#include "game/Item.h"
#include "core/Services.h"
#include "net/GameData.h"

void TNetGameDataService::LoadItem(const std::string& location) { LoadItemDefinition(location); }

void TNetGameDataService::GenerateSpawnWeightTable() { TItem::GenerateSpawnWeightTable(); }

void TNetGameDataService::AutoBuyItems() { TItem::AutoBuyItems(); }
