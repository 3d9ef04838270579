// TDestroyable: a prop (barrel, crate) that weapons damage and destroy, with
// an effect (explosion, fire, smoke), gibs and coins; a movable one is
// carried by a player and put down where it fits.
//
// Damage travels as world event 3 from the machine that owns the weapon
// (the server for zombies and owner-less weapons), so every hit counts once;
// only the server decides the destruction (event 4).
#pragma once

#include <cstdint>
#include <string>

#include "game/Weapon.h"
#include "net/NetworkEntity.h"

class TPlayer;

class TDestroyableSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TDestroyableSnapshot, TNetworkEntitySnapshot)
 public:
  float _health = 0;
};

class TDestroyable : public TNetworkEntity {
  RF_CLASS(TDestroyable, TNetworkEntity)
 public:
  static constexpr int WORLD_EVENT_ID_DAMAGE = 3;
  static constexpr int WORLD_EVENT_ID_DESTROY = 4;
  static constexpr int DAMAGE_ZONE_LIFETIME = 15000;
  static constexpr float MoveRadius = 32.0f;
  static constexpr int DAMAGE_DELAY = 250;

  TDestroyable();
  void Constructed() override;

  float _health = 10.0f;
  int32_t _damageType = 1;  // 0 none, 1 explode, 2 fire, 3 smoke
  int32_t _gibEffect = 1;   // 0 none, 1 metal, 2 wood
  float _range = 48.0f;
  float _damage = 10.0f;
  int32_t _moveable = 1;
  float _startHealth = 10.0f;
  int32_t _damageTimer = 0;
  WeaponRef _destroyWeapon;
  int32_t _destroyed = 0;
  int32_t max_coins = 30, min_coins = 10;
  int32_t _spawnedCoins = 0;
  int32_t _pickedUp = 0;
  int32_t _canBePlaced = 0;
  std::string _imageLocation;  // "" the class image

  int HitByProjectile(const EntityRef& projectile, float x, float y) override;
  int HitByExplosion(const EntityRef& projectile, float damage) override;
  int HitByAOE(const ObjectRef& weapon, float damage, float angle) override;
  int HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) override;
  int InvokeDamage(float damage, const WeaponRef& weapon);
  int Damage(float damage, const WeaponRef& weapon);
  int InvokeDestroy(const WeaponRef& weapon);
  int Destroy(const WeaponRef& weapon);
  void SpawnSmokePuff();
  void BeginMove(TPlayer& player);
  void EndMove(TPlayer& player);
  void ApplyEffectDamage();
  int Update() override;
  int Render() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
};
