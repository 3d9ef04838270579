// TTurret: an automatic gun on the floor. The server turns it through the
// eight directions looking for zombies (or, in player-against-player games,
// other players), locks on to one in range and sight and fires a named
// weapon at it with a sweeping spread. Every machine fires the weapon from
// the replicated state for the look and sound; the server applies the hits
// (its projectiles on clients only show them). A turret placed by a player
// with the "turret" weapon belongs to that player's client, uses ammunition
// and can be picked up again by its owner.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/UsableObject.h"
#include "game/Weapon.h"

class TTurretMetaData : public TObject {
  RF_CLASS(TTurretMetaData, TObject)
 public:
  int32_t Ammo = 0;
};

class TTurretSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TTurretSnapshot, TInteractiveEntitySnapshot)
 public:
  float X = 0, Y = 0;
  uint8_t _direction = 0;
  uint8_t _state = 0;
  int16_t _ammo = 0;
  int16_t _startAmmo = 0;
  uint8_t _placedByPlayer = 0;
  float _sweepMotionIndex = 0;
};

class TTurret : public TInteractiveEntity {
  RF_CLASS(TTurret, TInteractiveEntity)
 public:
  static constexpr int STATE_SCANNING = 0, STATE_FIRING = 1;
  static constexpr int SCANNING_TURN_INTERVAL = 350;
  static constexpr float START_AMMO_MULTIPLIER = 4.0f;
  int32_t SCANNING_TURN_LOSE_PLAYER_INTERVAL = 2000;
  int32_t SWEEP_MOTION_INTERVAL = 10;
  float SWEEP_MOTION_INCREMENT = 1.0f;
  static const std::array<std::array<int, 2>, 8> MuzzleOffsets;

  TTurret();

  int32_t _controller = 0;
  int32_t _serverControlled = 0;
  float _radius = 150.0f;
  float _spread = 45.0f;
  std::string _weaponName = "Uzi";
  std::string _weaponModifierName;
  int32_t _direction = 3;
  int32_t _stationary = 0;
  int32_t _targetPlayer = 0;

  WeaponRef _fireWeapon, _weapon, _weaponModifier, _activeWeapon;
  std::array<AnimationRef, 8> _turnAnimations{};
  int32_t _state = STATE_SCANNING, _lastState = STATE_SCANNING;
  int32_t _scanningTurnTimer = 0;
  EntityRef _trackingTarget;
  AudioChannelRef _firingChannel;
  int32_t _fireIntervalTimer = 0;
  float _sweepMotionIndex = 0;
  int32_t _sweepMotionDir = 0;
  int32_t _sweepMotionTimer = 0;
  int32_t _muzzleFlashDuration = 0;
  float _muzzleFlashScale = 1.0f;
  int32_t _muzzleFlashTimer = 0;
  int32_t _ammo = 0, _startAmmo = 0;
  int32_t _placedByPlayer = 0;
  float _angleToTarget = 0;
  float _innerRadius = 10.0f;

  virtual int Fire();
  virtual int CanFire();
  virtual int StartFiring();
  virtual int StopFiring();
  virtual int IsColliding(float x, float y);
  virtual int InitializeMeta(const std::shared_ptr<TTurretMetaData>& meta);
  virtual int LoadAnims();
  static void LoadResources();

  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Render() override;
  int RenderHUD() override;
  int Update() override;
  int Dispose() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Interact(const EntityRef& player) override;
  int CanInteract(const EntityRef& player) override;

  float MuzzleX() const;
  float MuzzleY() const;

 private:
  void UpdateTargeting();
  bool Qualifies(TEntity& e, float& distance, float& angle);
};

// Every turret of a client goes when that client's player does.
void DisposeTurretsOfClient(int clientID);
