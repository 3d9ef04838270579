// The engine's loading step "Loading entity resources ...": the avatars'
// shared pictures and sounds. An avatar made and disposed at once would load
// the same media and nothing else, so the step asks for them directly.
#include "game/Player.h"
#include "net/GameData.h"

void TNetGameDataService::LoadEntityResources() { LoadPlayerMedia(); }
