// What the world model asks of weapons and explosions: a weapon's owning
// client and that client's avatar (friendly fire), and the game state's
// reaction to zombies killed by one explosion.
#include <memory>

#include "game/Player.h"
#include "game/Projectile.h"
#include "game/Weapon.h"
#include "core/Services.h"
#include "net/NetworkClient.h"
#include "script/RuntimeValue.h"
#include "script/ScriptList.h"
#include "game/GameState.h"
#include "world/WorldHost.h"
#include "game/Wiring.h"

namespace {

void InstallShotsHooks() {
  auto& host = WorldHost();
  host.WeaponOwner = [](const ObjectRef& weapon, EntityRef& avatar) {
    auto w = ObjectCast<TWeapon>(weapon);
    if (!w || !w->Owner) return false;
    if (auto client = ObjectCast<TNetworkClient>(w->Owner)) avatar = client->_player;
    return true;
  };
  host.OnZombieExploded = [](const ObjectRef& weapon, const std::vector<EntityRef>& zombies) {
    TGameState* game = CurrentGameState();
    if (!game) return;
    auto list = std::make_shared<TScriptList>();
    for (const EntityRef& z : zombies)
      if (z) list->Items.push_back(TRuntimeValue::CreateObject(z));
    game->OnZombieExploded(weapon, list);
  };
}

}  // namespace

void InstallShotsWiring() { InstallShotsHooks(); }
