// What the zombies and survivors ask of the rest of the game: the role,
// the running match, the player avatars and the other actors they touch
// (barricades, props, turrets, pickups, coins, acid pools). Everything is
// reached here, so each place that needs another actor is one function.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/Weapon.h"
#include "world/Entity.h"

class TGameState;
class TMap;

// This process decides the chase and deals damage (the network role).
bool ZombieIsServer();
// The running match, or null while a menu runs.
TGameState* ZombieGame();
// The map entities ask their questions of.
std::shared_ptr<TMap> ZombieMap();

// The player avatars in creation order.
std::vector<EntityRef> ZombiePlayers();
bool IsPlayerAvatar(const TEntity& entity);

// Fields of other actors, by name through the type registry; the fallback
// when the object has no such field.
int IntField(const TObject& object, std::string_view name, int fallback = 0);
float FloatField(const TObject& object, std::string_view name, float fallback = 0);
ObjectRef ObjectField(const TObject& object, std::string_view name);
// The object is of the named class or derived from it (false when no such
// class is in the build).
bool IsOfClass(const TObject& object, std::string_view className);

// Image centre.
inline float ImageCentreX(const TEntity& e) { return e.X + e.FrameWidth() / 2; }
inline float ImageCentreY(const TEntity& e) { return e.Y + e.FrameHeight() / 2; }
float CentreDistance(const TEntity& a, const TEntity& b);

// Plays a sound of the zombies at their usual range.
void PlayActorSound(TEntity& entity, const SoundRef& sound);

// A zombie barricade's or destroyable prop's InvokeDamage.
void DamageBarricade(const EntityRef& barricade, float damage);
void DamageDestroyable(const EntityRef& prop, float damage, const WeaponRef& weapon);
// The coins of a death, scattered over the rectangle on the server.
void ZombieCoinSplash(float x, float y, float w, float h, int layer, int amount, float height);
// An acid pool at the point, created on every client.
void SpawnAcidPool(float cx, float cy, int layer, float range, float damagePerSecond, int lifetime);
// The network client of an id, null for 254 or an unknown id.
ObjectRef ClientByID(int id);
// The _id of the weapon's owning client, 254 without one.
int WeaponOwnerByte(const WeaponRef& weapon);
// The weapon belongs to this machine: a client's own, or the server's
// ownerless ones on the server.
bool WeaponIsOurs(const WeaponRef& weapon);
