// A map area that hurts every damageable entity inside it at a steady rate:
// the rectangle of its bounding box, or, with a range, a circle growing from
// nothing to that range by a quarter pixel a tick. Clients draw it as fire
// or acid particles; the zone itself is drawn only in the map editor.
//
// Map designers place permanent zones; a destroyed fire prop makes one on
// the server with a lifetime and replicates it:
//
//   auto fire = NewObject<TDamageZone>();
//   fire->X = x, fire->Y = y, fire->_range = 48, fire->_lifetime = 15000;
//   fire->CreateOnClients(-1);
#pragma once

#include <cstdint>

#include "game/Weapon.h"
#include "net/NetworkEntity.h"

class TDamageZone : public TNetworkEntity {
  RF_CLASS(TDamageZone, TNetworkEntity)
 public:
  static constexpr double PARTICLES_PER_SQUARE_PIXEL = 0.0004;
  static constexpr float RANGE_INCREMENT = 0.25f;
  // A huge zone still shows no more particles a tick than this.
  static constexpr int MAX_PARTICLES_PER_TICK = 200;

  TDamageZone();

  float _damage_per_second = 8.0f;
  int32_t _effect = 1;      // 0 the flamethrower's projectile, 1 fire, 2 acid
  float _range = -1.0f;     // circle radius; -1: the bounding-box rectangle
  int32_t _lifetime = -1;   // ms until the server removes it; -1 forever
  int32_t _lifetimeTimer = 0;
  int32_t _damageTimer = 0;
  int32_t _damageInterval = 500;
  float _realRange = 0;     // current radius of a circle
  WeaponRef _flamethrowerWeapon;  // credited with the damage

  int Update() override;
  int Render() override;
  // Image location (empty: the class image), damage per second, effect,
  // range, lifetime, then the entity record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;

  // 1 when e's bounding-box centre is within the current radius, or, for a
  // rectangle, its collision box overlaps the zone's.
  virtual int InZone(const TEntity& e) const;
  virtual int SpawnParticles();
};

class TDamageZoneSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TDamageZoneSnapshot, TNetworkEntitySnapshot)
};
