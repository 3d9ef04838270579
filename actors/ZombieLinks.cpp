#include "actors/ZombieLinks.h"

#include "actors/Coin.h"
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

void PlayActorSound(TEntity& entity, const SoundRef& sound) {
  if (sound) entity.PlaySound(sound, 128, 400);
}

namespace {

// Calls a method registered on the object's class; false when it has none.
bool InvokeByName(TObject& object, std::string_view method, std::vector<TValue> args) {
  const TMethod* m = object.GetType().FindMethod(method);
  if (!m || m->Arity() != args.size()) return false;
  m->Invoke(object, args);
  return true;
}

void LogMissingOnce(const std::string& what) {
  static std::vector<std::string> logged;
  for (const std::string& s : logged)
    if (s == what) return;
  logged.push_back(what);
  Log("Zombies: " + what + " is not part of this build.", 2);
}

}  // namespace

void DamageBarricade(const EntityRef& barricade, float damage) {
  if (!barricade) return;
  if (!InvokeByName(*barricade, "InvokeDamage", {TValue(double(damage))}))
    LogMissingOnce("the barricade's InvokeDamage");
}

void DamageDestroyable(const EntityRef& prop, float damage, const WeaponRef& weapon) {
  if (!prop) return;
  if (!InvokeByName(*prop, "InvokeDamage", {TValue(double(damage)), TValue(ObjectRef(weapon))}))
    LogMissingOnce("the destroyable's InvokeDamage");
}

void ZombieCoinSplash(float x, float y, float w, float h, int layer, int amount, float height) {
  CreateCoinSplash(x, y, w, h, layer, amount, height, 0);
}

EntityRef SpawnDropPickup(const std::string& className, float cx, float cy, int layer) {
  const TTypeId* type = TTypeId::ForName(className);
  if (!type || !type->CanCreate()) {
    LogMissingOnce("the pickup " + className);
    return nullptr;
  }
  auto pickup = std::dynamic_pointer_cast<TEntity>(type->Create());
  if (!pickup) return nullptr;
  pickup->LayerIndex = layer;
  if (const TField* f = pickup->GetType().FindField("_mounted")) f->Set(*pickup, TValue(int64_t(0)));
  pickup->X = cx - pickup->FrameWidth() / 2;
  pickup->Y = cy - pickup->FrameHeight() / 2;
  if (auto net = std::dynamic_pointer_cast<TNetworkEntity>(pickup)) net->CreateOnClients(-1);
  return pickup;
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
    if (const TField* f = zone->GetType().FindField(name)) f->Set(*zone, v);
  };
  set("_damage_per_second", double(damagePerSecond));
  set("_effect", int64_t(2));
  set("_range", double(range));
  set("_lifetime", int64_t(lifetime));
  zone->X = cx;
  zone->Y = cy;
  if (auto net = std::dynamic_pointer_cast<TNetworkEntity>(zone)) net->CreateOnClients(-1);
}

ObjectRef ClientByID(int id) {
  if (id == TNetworkEntity::NO_CLIENT_BYTE) return nullptr;
  return TNetworkClient::FindByID(id);
}

int WeaponOwnerByte(const WeaponRef& weapon) {
  if (!weapon || !weapon->Owner) return TNetworkEntity::NO_CLIENT_BYTE;
  return IntField(*weapon->Owner, "_id", TNetworkEntity::NO_CLIENT_BYTE) & 0xFF;
}

bool WeaponIsOurs(const WeaponRef& weapon) {
  if (!weapon) return false;
  if (ZombieIsServer()) return !weapon->Owner;
  if (!weapon->Owner) return false;
  return IntField(*weapon->Owner, "_id", -2) == NetLocalClientID();
}
