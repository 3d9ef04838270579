// Tells the world what a zombie's health is.
#include "game/Fodder.h"
#include "game/Zombie.h"
#include "game/ZombieSpawn.h"
#include "core/Services.h"
#include "world/WorldHost.h"
#include "game/Wiring.h"

void InstallZombieHooks() {
  WorldHost().ZombieHealth = [](const TEntity& e) -> std::optional<float> {
    if (const auto* z = dynamic_cast<const TZombie*>(&e)) return z->_health;
    return std::nullopt;
  };
}
