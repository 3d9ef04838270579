// What the world model asks of weapons and explosions: a weapon's owning
// client and that client's avatar (friendly fire), and the game state's
// reaction to zombies killed by one explosion.
#include <memory>

#include "actors/Player.h"
#include "actors/Projectile.h"
#include "actors/Weapon.h"
#include "core/Services.h"
#include "net/NetworkClient.h"
#include "script/RuntimeValue.h"
#include "script/ScriptList.h"
#include "ui/GameState.h"
#include "world/WorldHost.h"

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

// The avatar's shots: its weapon copy and itself are held by reference
// counts, so the firing module gets them as such.
void InstallPlayerShots() {
  auto& hooks = PlayerHooks();
  hooks.SpawnProjectile = [](TWeapon& weapon, float x, float y, int layer, float angle, int direction,
                             TPlayer& shooter, int clientID, float damageModifier, const ObjectRef& meta) {
    auto w = std::static_pointer_cast<TWeapon>(weapon.weak_from_this().lock());
    auto firer = std::static_pointer_cast<TEntity>(shooter.weak_from_this().lock());
    if (!w) return 0;
    return SpawnProjectile(w, x, y, layer, angle, direction, firer, clientID, -1, -1, -1, -1, damageModifier, meta);
  };
  hooks.CanPlace = [](TWeapon& weapon, float x, float y, int direction, float angle, int layer, int clientID) {
    auto w = std::static_pointer_cast<TWeapon>(weapon.weak_from_this().lock());
    return w ? CanPlace(w, x, y, direction, angle, layer, clientID) : 1;
  };
  hooks.DrawPreview = [](TWeapon& weapon, float x, float y, int direction, float angle, int layer, int clientID) {
    auto w = std::static_pointer_cast<TWeapon>(weapon.weak_from_this().lock());
    return w ? DrawPreview(w, x, y, direction, angle, layer, clientID) : 1;
  };
}

namespace {

const TServiceInstaller install([](TEngineServices&) {
  InstallShotsHooks();
  InstallPlayerShots();
});

}  // namespace
