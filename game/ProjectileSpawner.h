// A map object that fires a named weapon in a fixed direction at the
// weapon's fire interval while it is switched on. Triggers and switches
// toggle it through its event name (OnTriggered); the server decides and
// replicates _active, and every machine fires the weapon locally.
#pragma once

#include <cstdint>
#include <string>

#include "game/Weapon.h"
#include "net/NetworkEntity.h"
#include "platform/Audio.h"

class TProjectileSpawner : public TNetworkEntity {
  RF_CLASS(TProjectileSpawner, TNetworkEntity)
 public:
  TProjectileSpawner();

  int32_t _active = 0;
  int32_t _lastActive = 0;
  std::string _weaponName = "Pistol";
  std::string _weaponModifierName;
  int32_t _direction = 3;
  WeaponRef _weapon, _weaponModifier;
  WeaponRef _activeWeapon;  // our own copy, modifier merged; null when the name matches nothing
  AudioChannelRef _firingChannel;
  int32_t _fireIntervalTimer = 0;

  // Finds the definitions by name and makes the active weapon.
  virtual int InitializeWeapon();
  virtual int CanFire();
  virtual int Fire();
  virtual int StartFiring();
  virtual int StopFiring();

  int Update() override;
  int Render() override;
  int Dispose() override;
  // On the server: toggles firing.
  int OnTriggered(const EntityRef& source) override;
  // _active, the weapon name, the modifier name (one-byte lengths), the
  // direction, then the entity record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TProjectileSpawnerSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TProjectileSpawnerSnapshot, TNetworkEntitySnapshot)
 public:
  int32_t _active = 0;
};
