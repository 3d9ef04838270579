/*
 * Gives the zombie code small functions for reaching players, props, clients and weapon owners.
 * Fields and classes looked up by name go through the type registry, and a missing one yields a
 * fallback or false instead of an error. Damage calls cast to the concrete class and do nothing
 * when the entity is of another kind.
 */
#include "actors/ZombieLinks.h"

#include "actors/Barricade.h"
#include "actors/Coin.h"
#include "actors/Destroyable.h"
#include "actors/Player.h"

#include <cmath>

#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/NetworkEntity.h"
#include "ui/GameState.h"
#include "world/Collision.h"
#include "world/WorldHost.h"

bool ZombieIsServer() { return NetIsServer(); }

TGameState* ZombieGame() { return CurrentGameState(); }

std::shared_ptr<TMap> ZombieMap() { return WorldMap(); }

// Returns a fresh list, so a caller can walk it while the player list itself changes.
std::vector<EntityRef> ZombiePlayers() {
  std::vector<EntityRef> out;
  for (const PlayerRef& p : PlayerList())
    if (p && !p->Disposed) out.push_back(p);
  return out;
}

bool IsPlayerAvatar(const TEntity& entity) { return dynamic_cast<const TPlayer*>(&entity) != nullptr; }

int IntField(const TObject& object, std::string_view name, int fallback) {
  const TField* f = object.GetType().FindField(name);
  // The fallback covers only a missing field; the type of a field that exists is not checked here.
  return f ? static_cast<int>(f->GetLong(object)) : fallback;
}

float FloatField(const TObject& object, std::string_view name, float fallback) {
  const TField* f = object.GetType().FindField(name);
  return f ? static_cast<float>(f->GetDouble(object)) : fallback;
}

ObjectRef ObjectField(const TObject& object, std::string_view name) {
  const TField* f = object.GetType().FindField(name);
  return f ? f->GetObject(object) : nullptr;
}

bool IsOfClass(const TObject& object, std::string_view className) {
  const TTypeId* type = TTypeId::ForName(className);
  return type && object.IsA(*type);
}

float CentreDistance(const TEntity& a, const TEntity& b) {
  // Measured between image centres, not between the X and Y positions: offsets of 3 and 4 give 5.
  const float dx = ImageCentreX(a) - ImageCentreX(b), dy = ImageCentreY(a) - ImageCentreY(b);
  return std::sqrt(dx * dx + dy * dy);
}

void PlayActorSound(TEntity& entity, const SoundRef& sound) {
  if (sound) entity.PlaySound(sound, 128, 400);
}

namespace {

void LogMissingOnce(const std::string& what) {
  // Kept for the whole run, so an effect requested again and again adds one log line per distinct
  // text.
  static std::vector<std::string> logged;
  for (const std::string& s : logged)
    if (s == what) return;
  logged.push_back(what);
  Log("Zombies: " + what + " is not part of this build.", 2);
}

}  // namespace

void DamageBarricade(const EntityRef& barricade, float damage) {
  // The cast gives null for an empty reference as well as for another class, so both are ignored.
  if (auto b = dynamic_cast<TZombieBarricade*>(barricade.get())) b->InvokeDamage(damage);
}

void DamageDestroyable(const EntityRef& prop, float damage, const WeaponRef& weapon) {
  if (auto p = dynamic_cast<TDestroyable*>(prop.get())) p->InvokeDamage(damage, weapon);
}

void ZombieCoinSplash(float x, float y, float w, float h, int layer, int amount, float height) {
  CreateCoinSplash(x, y, w, h, layer, amount, height, 0);
}

void SpawnAcidPool(float cx, float cy, int layer, float range, float damagePerSecond, int lifetime) {
  const TTypeId* type = TTypeId::ForName("TDamageZone");
  if (!type || !type->CanCreate()) {
    LogMissingOnce("the damage zone");
    return;
  }
  auto zone = std::dynamic_pointer_cast<TEntity>(type->Create());
  if (!zone) return;
  zone->LayerIndex = layer;
  auto set = [&](std::string_view name, TValue v) {
    // A name the zone does not have is skipped silently, so a renamed field there would leave its
    // default in force.
    if (const TField* f = zone->GetType().FindField(name)) f->Set(*zone, v);
  };
  set("_damage_per_second", double(damagePerSecond));
  set("_effect", int64_t(2));
  set("_range", double(range));
  set("_lifetime", int64_t(lifetime));
  zone->X = cx;
  zone->Y = cy;
  // Comes last, after the layer, fields and position are set, so clients are not told of a
  // half-prepared zone.
  if (auto net = std::dynamic_pointer_cast<TNetworkEntity>(zone)) net->CreateOnClients(-1);
}

ObjectRef ClientByID(int id) {
  if (id == TNetworkEntity::NO_CLIENT_BYTE) return nullptr;
  return TNetworkClient::FindByID(id);
}

int WeaponOwnerByte(const WeaponRef& weapon) {
  if (!weapon || !weapon->Owner) return TNetworkEntity::NO_CLIENT_BYTE;
  // Reduces the id to one byte, 0 to 255: an id of -1 becomes 255 and 300 would become 44.
  return IntField(*weapon->Owner, "_id", TNetworkEntity::NO_CLIENT_BYTE) & 0xFF;
}

bool WeaponIsOurs(const WeaponRef& weapon) {
  if (!weapon) return false;
  // The server owns the weapons that have no owner; a client owns those whose owner carries its
  // own id.
  if (ZombieIsServer()) return !weapon->Owner;
  if (!weapon->Owner) return false;
  // An owner without "_id" reads as -2, which matches nothing as long as no local client id is -2.
  return IntField(*weapon->Owner, "_id", -2) == NetLocalClientID();
}
