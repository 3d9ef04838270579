// Puts the zombie director into the game state's AI update and the zombie
// lists into the map teardown; tells the world what a zombie's health is.
#include "actors/Fodder.h"
#include "actors/Zombie.h"
#include "actors/ZombieSpawn.h"
#include "core/Services.h"
#include "ui/GameStateHost.h"
#include "world/WorldHost.h"
#include "actors/Wiring.h"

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
  WorldHost().ZombieHealth = [](const TEntity& e) -> std::optional<float> {
    if (const auto* z = dynamic_cast<const TZombie*>(&e)) return z->_health;
    return std::nullopt;
  };
}
