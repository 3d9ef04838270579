// Puts the zombie director into the game state's AI update and the zombie
// lists into the map teardown.
#include "game/Fodder.h"
#include "game/Zombie.h"
#include "game/ZombieSpawn.h"
#include "core/Services.h"
#include "game/GameStateHost.h"
#include "game/Wiring.h"

void InstallZombieHooks() {
  auto& host = GameStateHost();
  host.SpawnFodderZombies = [] { TFodderZombie::SpawnFodderZombies(); };
  host.SpawnFromGround = [] { TZombie::SpawnFromGround(); };
  host.SpawnZoneZombies = [] { TZombieZone::SpawnZombies(); };
  // Other actors keep lists of their own: each teardown runs after the last.
  auto previous = host.ClearActorLists;
  host.ClearActorLists = [previous] {
    if (previous) previous();
    ResetZombieLists();
  };
}
