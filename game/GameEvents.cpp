// The gameplay event hooks of the game state: statistics of the local
// player, script events for everyone.
#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "core/Utils.h"
#include "platform/Text.h"
#include "script/ScriptList.h"
#include "script/VirtualMachine.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "world/EntityList.h"

namespace {

// Script arguments in order. An absent object is passed as null: leaving it
// out made the call's count differ from the handler's, and the machine drops
// such a call (a spawn without a reviver never reached "OnPlayerSpawn").
using TArgs = TScriptArgs;

// A null client is not local, even when the host has no local client and both sides would compare
// equal.
bool IsLocalClient(const ObjectRef& client) {
  return client && GameStateHost().LocalClient() == client;
}

// Reads the field by name through reflection, so the hooks need not know the object's class. A
// null object or a type without the field gives null.
ObjectRef FieldObject(const ObjectRef& o, std::string_view field) {
  if (!o) return nullptr;
  const TField* f = o->GetType().FindField(field);
  return f ? f->GetObject(*o) : nullptr;
}

// A null weapon, or one without an owner, counts as not local, so its kills and damage go into no
// statistic.
bool OwnerIsLocal(const ObjectRef& weapon) { return IsLocalClient(FieldObject(weapon, "Owner")); }

// Statistics belong to the local player alone. For anyone else this does nothing, while the hook
// still raises its script event.
void Book(bool local, const std::string& stat, float amount = 1.0f) {
  if (local) GameStateHost().IncStat(stat, amount);
}

// A null player clears the holder. Pickups whose type lacks the field are left alone.
void SetHolder(const EntityRef& pickup, const EntityRef& player) {
  if (!pickup) return;
  if (const TField* f = pickup->GetType().FindField("_pickedUpByPlayer")) f->Set(*pickup, TValue(ObjectRef(player)));
}

}  // namespace

// The holder is set before the event, so a script handler already sees who carries the pickup. A
// null pickup is not stored, but the change flag and the event still follow.
void TGameState::InventoryAdd(const EntityRef& pickup, const EntityRef& player) {
  if (pickup) _inventory.push_back(pickup);
  _inventoryChanged = 1;
  SetHolder(pickup, player);
  InvokeScriptEvent("OnInventoryAdd", TArgs().Object(pickup).Values());
}

// Erases every entry equal to the pickup, so one call also undoes a double add. The holder is
// cleared before the handler runs.
void TGameState::InventoryRemove(const EntityRef& pickup) {
  std::erase(_inventory, pickup);
  _inventoryChanged = 1;
  SetHolder(pickup, nullptr);
  InvokeScriptEvent("OnInventoryRemove", TArgs().Object(pickup).Values());
}

// The sound and the count are for the local player's own spawn; the script hears of every spawn
// passed in, with a null reviver when nobody revived the player.
void TGameState::OnPlayerSpawned(const ObjectRef& client, const ObjectRef& reviver) {
  if (IsLocalClient(client)) {
    Book(true, "player::spawn_count");
    PlayCheckpointSound();
  }
  InvokeScriptEvent("OnPlayerSpawn", TArgs().Object(client).Object(reviver).Values());
}

void TGameState::OnPlayerShoot(const ObjectRef& client, const ObjectRef& weapon) {
  Book(IsLocalClient(client), "player::bullets_shot");
  InvokeScriptEvent("OnPlayerShoot", TArgs().Object(client).Object(weapon).Values());
}

void TGameState::OnPickupItem(const ObjectRef& client, const EntityRef& pickup) {
  Book(IsLocalClient(client), "player::item_pickup_count");
  InvokeScriptEvent("OnPlayerPickupItem", TArgs().Object(client).Object(pickup).Values());
}

void TGameState::OnPickupWeapon(const ObjectRef& client, const ObjectRef& weapon) {
  Book(IsLocalClient(client), "player::weapon_pickup_count");
  InvokeScriptEvent("OnPlayerPickupWeapon", TArgs().Object(client).Object(weapon).Values());
}

// The statistic grows by the amount, not by one: picking up 25 health adds 25. Armour and coins
// work the same way.
void TGameState::OnPlayerPickupHealth(const ObjectRef& client, float amount) {
  Book(IsLocalClient(client), "player::health_pickup_count", amount);
  InvokeScriptEvent("OnPlayerPickupHealth", TArgs().Object(client).Float(amount).Values());
}

// The statistic takes a float, but the script receives the coins as an integer.
void TGameState::OnPlayerPickupCoin(const ObjectRef& client, int amount) {
  Book(IsLocalClient(client), "player::coin_pickup_count", static_cast<float>(amount));
  InvokeScriptEvent("OnPlayerPickupCoin", TArgs().Object(client).Int(amount).Values());
}

void TGameState::OnPlayerPickupArmour(const ObjectRef& client, float amount) {
  Book(IsLocalClient(client), "player::armour_pickup_count", amount);
  InvokeScriptEvent("OnPlayerPickupArmour", TArgs().Object(client).Float(amount).Values());
}

void TGameState::OnPickupWeaponModifier(const ObjectRef& client, const ObjectRef& modifier) {
  Book(IsLocalClient(client), "player::weapon_modifier_pickup_count");
  InvokeScriptEvent("OnPlayerPickupWeaponModifier", TArgs().Object(client).Object(modifier).Values());
}

// The kill is credited through the weapon's Owner, as no client is passed in.
void TGameState::OnZombieKilled(const ObjectRef& weapon, const EntityRef& zombie, int kind) {
  Book(OwnerIsLocal(weapon), "zombie::kill_count");
  InvokeScriptEvent("OnZombieKilled", TArgs().Object(weapon).Object(zombie).Int(kind).Values());
}

// The zombie comes before the weapon here, the reverse of OnZombieKilled. Script handlers take
// arguments by position, so the order must stay.
void TGameState::OnRicochetZombieKill(const EntityRef& zombie, const ObjectRef& weapon, int kind) {
  Book(OwnerIsLocal(weapon), "zombie::ricochet_kill_count");
  InvokeScriptEvent("OnRicochetZombieKill", TArgs().Object(zombie).Object(weapon).Int(kind).Values());
}

// Raises the event alone; a spawn belongs to no player's statistics.
void TGameState::OnZombieSpawned(const EntityRef& zombie) {
  InvokeScriptEvent("OnZombieSpawned", TArgs().Object(zombie).Values());
}

void TGameState::OnDisposeOffscreenZombie(const EntityRef& zombie) {
  InvokeScriptEvent("OnDisposeOffscreenZombie", TArgs().Object(zombie).Values());
}

// Counts one explosion however many victims there are; the victims go to the script as the object
// received.
void TGameState::OnZombieExploded(const ObjectRef& weapon, const ObjectRef& victims) {
  Book(OwnerIsLocal(weapon), "zombie::explode_count");
  InvokeScriptEvent("OnZombieExploded", TArgs().Object(weapon).Object(victims).Values());
}

void TGameState::OnDestroyObject(const EntityRef& object, const ObjectRef& weapon) {
  Book(OwnerIsLocal(weapon), "destroyable:destroyed");
  InvokeScriptEvent("OnDestroyObject", TArgs().Object(object).Object(weapon).Values());
}

// Adds one per chain, whatever the number of targets.
void TGameState::OnProjectileDaisyChain(const ObjectRef& weapon, const ObjectRef& targets) {
  Book(OwnerIsLocal(weapon), "weapon::daisy_chain_count");
  InvokeScriptEvent("OnProjectileDaisyChain", TArgs().Object(weapon).Object(targets).Values());
}

// Damage is summed, and a headshot is counted when kind is 1 and the zombie's _decapitated is
// already 1, so the caller must set that flag first. A hit of 12.5 that meets both adds 12.5 to
// the damage and 1 to the headshots. The script gets the damage before the zombie.
void TGameState::OnZombieDamaged(const ObjectRef& weapon, const EntityRef& zombie, int kind, float damage) {
  if (OwnerIsLocal(weapon)) {
    Book(true, "zombie::damage_amount", damage);
    if (kind == 1 && zombie) {
      const TField* f = zombie->GetType().FindField("_decapitated");
      if (f && f->GetLong(*zombie) == 1) Book(true, "zombie::headshot_count");
    }
  }
  InvokeScriptEvent("OnZombieDamaged", TArgs().Object(weapon).Float(damage).Object(zombie).Int(kind).Values());
}

void TGameState::OnPlayerKilled(const ObjectRef& client, const ObjectRef& weapon, const EntityRef& zombie) {
  Book(IsLocalClient(client), "player::kill_count");
  InvokeScriptEvent("OnPlayerKilled", TArgs().Object(client).Object(weapon).Object(zombie).Values());
}

// Sums the damage, so hits of 5 and 7.5 add 12.5 in total.
void TGameState::OnPlayerDamaged(const ObjectRef& client, float damage, const ObjectRef& weapon, const EntityRef& zombie) {
  Book(IsLocalClient(client), "player::damage_amount", damage);
  InvokeScriptEvent("OnPlayerDamaged", TArgs().Object(client).Float(damage).Object(weapon).Object(zombie).Values());
}

void TGameState::OnPlayerMoved(const ObjectRef& client, float dx, float dy) {
  Book(IsLocalClient(client), "player::pixels_moved");
  InvokeScriptEvent("OnPlayerMoved", TArgs().Object(client).Float(dx).Float(dy).Values());
}

void TGameState::OnZombieIgnited(const ObjectRef& weapon, const EntityRef& zombie) {
  Book(OwnerIsLocal(weapon), "zombie::ignite_count");
  InvokeScriptEvent("OnZombieIgnited", TArgs().Object(weapon).Object(zombie).Values());
}

void TGameState::OnZombieFrozen(const ObjectRef& weapon, const EntityRef& zombie) {
  Book(OwnerIsLocal(weapon), "zombie::freeze_count");
  InvokeScriptEvent("OnZombieFrozen", TArgs().Object(weapon).Object(zombie).Values());
}

// Adds the number of targets, so a bullet through three zombies adds 3.
void TGameState::OnBulletPenetration(const ObjectRef& weapon, const EntityRef& projectile, const std::vector<EntityRef>& targets) {
  Book(OwnerIsLocal(weapon), "weapon::penetration_count", static_cast<float>(targets.size()));
  // Scripts cannot take the C++ vector, so the targets are copied into a script list, leaving out
  // null ones.
  auto list = std::make_shared<TScriptList>();
  for (const EntityRef& t : targets)
    if (t) list->Items.push_back(TRuntimeValue::CreateObject(t));
  InvokeScriptEvent("OnBulletPenetration", TArgs().Object(weapon).Object(projectile).Object(list).Values());
}

// A target is either one script event or a list of entity names parted by semicolons. An empty
// target does nothing.
void TGameState::TriggerEvent(std::string_view target, const EntityRef& source) {
  if (target.empty()) return;
  constexpr std::string_view SCRIPT = "script::";
  // The prefix matches in any letter case, but the rest is passed on as written:
  // "Script::OpenGate" raises "OpenGate".
  if (target.size() >= SCRIPT.size() && ToLower(target.substr(0, SCRIPT.size())) == SCRIPT) {
    // A handler raised by name takes its source only when there is one.
    TArgs args;
    if (source) args.Object(source);
    InvokeScriptEvent(target.substr(SCRIPT.size()), args.Values());
    return;
  }
  // Names need not be unique: "Gate;Lamp" triggers every entity called Gate, then every one called
  // Lamp. The Disposed test skips those that an earlier trigger has just removed.
  for (const std::string& part : SplitString(target, ";")) {
    // Triggered entities may dispose others or themselves: walk a copy.
    for (const EntityRef& e : EntityList.Items())
      if (!e->Disposed && EqualsNoCase(e->Name, part)) e->OnTriggered(source);
  }
}
