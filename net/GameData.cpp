/*
 * Makes the network layer's game data service, a new object per call.
 */
#include "net/GameData.h"

#include <memory>
#include "net/Wiring.h"

std::shared_ptr<TGameDataService> CreateGameDataService() { return std::make_shared<TNetGameDataService>(); }
