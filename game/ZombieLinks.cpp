/*
 * Passes the zombies' questions and actions on to the network, the map, the players and other
 * actors, and keeps no state of its own. Known types are reached by dynamic_cast, others by field
 * or class name through the type registry. A wrong type or an unknown name leads to no action,
 * null, false or the caller's fallback, so callers need not check first.
 */
#include "game/ZombieLinks.h"

#include "game/Barricade.h"
#include "game/Coin.h"
#include "game/DamageZone.h"
#include "game/Destroyable.h"
#include "game/Player.h"

#include <cmath>

#include "core/Log.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/NetworkEntity.h"
#include "game/GameState.h"
#include "world/Collision.h"
#include "world/WorldHost.h"

bool ZombieIsServer() { return NetIsServer(); }

TGameState* ZombieGame() { return CurrentGameState(); }

std::shared_ptr<TMap> ZombieMap() { return WorldMap(); }

// Builds a new list on each call, without null or disposed players, so callers can dereference the
// entries and dispose entities while looping.
std::vector<EntityRef> ZombiePlayers() {
  std::vector<EntityRef> out;
  for (const PlayerRef& p : PlayerList())
    if (p && !p->Disposed) out.push_back(p);
  return out;
}

bool IsPlayerAvatar(const TEntity& entity) { return dynamic_cast<const TPlayer*>(&entity) != nullptr; }

int IntField(const TObject& object, std::string_view name, int fallback) {
  const TField* f = object.GetType().FindField(name);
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
  const float dx = ImageCentreX(a) - ImageCentreX(b), dy = ImageCentreY(a) - ImageCentreY(b);
  return std::sqrt(dx * dx + dy * dy);
}

// A null sound is skipped, so a file that failed to load just stays silent.
void PlayActorSound(TEntity& entity, const SoundRef& sound) {
  if (sound) entity.PlaySound(sound, 128, 400);
}


void DamageBarricade(const EntityRef& barricade, float damage) {
  if (auto b = dynamic_cast<TZombieBarricade*>(barricade.get())) b->InvokeDamage(damage);
}

void DamageDestroyable(const EntityRef& prop, float damage, const WeaponRef& weapon) {
  if (auto p = dynamic_cast<TDestroyable*>(prop.get())) p->InvokeDamage(damage, weapon);
}

void ZombieCoinSplash(float x, float y, float w, float h, int layer, int amount, float height) {
  CreateCoinSplash(x, y, w, h, layer, amount, height, 0);
}

void SpawnAcidPool(float cx, float cy, int layer, float range, float damagePerSecond, int lifetime) {
  auto zone = NewObject<TDamageZone>();
  zone->LayerIndex = layer;
  zone->_damage_per_second = damagePerSecond;
  zone->_effect = 2;
  zone->_range = range;
  zone->_lifetime = lifetime;
  zone->X = cx;
  zone->Y = cy;
  // Comes last, so the zone's layer, range, lifetime and place are set before it is announced to
  // the clients.
  zone->CreateOnClients(-1);
}

ObjectRef ClientByID(int id) {
  if (id == TNetworkEntity::NO_CLIENT_BYTE) return nullptr;
  return TNetworkClient::FindByID(id);
}

int WeaponOwnerByte(const WeaponRef& weapon) {
  if (!weapon || !weapon->Owner) return TNetworkEntity::NO_CLIENT_BYTE;
  // Cut to one byte: an id of 300 would come out as 44.
  return IntField(*weapon->Owner, "_id", TNetworkEntity::NO_CLIENT_BYTE) & 0xFF;
}

bool WeaponIsOurs(const WeaponRef& weapon) {
  if (!weapon) return false;
  if (ZombieIsServer()) return weapon->ServerDecidesHits();
  // Has to come before the next line, which dereferences Owner unchecked and relies on ownerless
  // weapons having been turned away here.
  if (weapon->ServerDecidesHits()) return false;
  return IntField(*weapon->Owner, "_id", -2) == NetLocalClientID();
}
