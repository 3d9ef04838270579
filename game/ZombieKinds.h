// The special zombies: the exploder (charges near its target and bursts),
// the trailer (leaves acid pools as it walks and a large one where it
// dies) and the first boss (big, slow, tough; drops from the ceiling and
// bursts into coins). Everything not here is the plain zombie's.
//
//   auto boss = NewObject<TBossType1Zombie>();   // joins ZombieList(), IsBoss = 1
//   boss->X = 300, boss->Y = 300, boss->LayerIndex = 2;
//   boss->CreateOnClients(-1);
#pragma once

#include <array>
#include <cstdint>

#include "game/Zombie.h"

class TExploderZombieSnapshot : public TZombieSnapshot {
  RF_CLASS(TExploderZombieSnapshot, TZombieSnapshot)
 public:
  int32_t _explodeCounter = 0;
};

class TExploderZombie : public TZombie {
  RF_CLASS(TExploderZombie, TZombie)
 public:
  static constexpr float EXPLODE_DAMAGE = 50.0f;
  static constexpr float EXPLODE_RADIUS = 70.0f;
  // The blast's own radius (ApplyExplosionDamage reaches twice this).
  static constexpr float EXPLOSION_DAMAGE_RADIUS = 50.0f;
  static constexpr int EXPLODE_MAX_COUNTER = 180;
  static constexpr float MAX_FLASH_INTERVAL = 800.0f;
  static constexpr int WORLD_EVENT_ID_EXPLODE = 20;

  TExploderZombie();
  void Constructed() override;

  std::array<AnimationRef, 8> _chargeAnimations;
  int32_t _explodeCounter = 0;
  int32_t _explodeFlashTimer = 0;

  // Server: raises the explosion on every machine.
  virtual int InvokeExplode();
  // Clients: the blast (each hurts its own player) and its show; server:
  // the coins once; every machine: gone.
  virtual int Explode();

  int Kill(int angle, const WeaponRef& weapon, int headshot) override;
  int UpdateAI() override;
  int LoadAnimations() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;

 protected:
  void ApplyDifficulty() override;
};

class TTrailerZombieSnapshot : public TZombieSnapshot {
  RF_CLASS(TTrailerZombieSnapshot, TZombieSnapshot)
};

class TTrailerZombie : public TZombie {
  RF_CLASS(TTrailerZombie, TZombie)
 public:
  static constexpr float SMALL_DROP_RANGE = 16.0f;
  static constexpr float LARGE_DROP_RANGE = 32.0f;
  static constexpr float DROP_DAMAGE_PER_SECOND = 1.0f;
  static constexpr int DROP_LIFETIME = 5000;
  static constexpr float DROP_INTERVAL = 64.0f;

  TTrailerZombie();
  void Constructed() override;

  float _dropIntervalCounter = 0;
  float _lastX = 0, _lastY = 0;
  // The trail is measured from where the zombie first stood, not from the map origin.
  int32_t _trailStarted = 0;

  // Server: an acid pool at the bounding box's centre, on every client.
  virtual int DropAcid(int large);

  // The large pool, then the plain zombie's death (gibs, coins, gone).
  int Kill(int angle, const WeaponRef& weapon, int headshot) override;
  int UpdateAI() override;

 protected:
  void ApplyDifficulty() override;
};

class TBossType1ZombieSnapshot : public TZombieSnapshot {
  RF_CLASS(TBossType1ZombieSnapshot, TZombieSnapshot)
 public:
  int32_t _insideExplodeRadius = 0;
};

class TBossType1Zombie : public TZombie {
  RF_CLASS(TBossType1Zombie, TZombie)
 public:
  TBossType1Zombie();
  void Constructed() override;
  int Kill(int angle, const WeaponRef& weapon, int headshot) override;

 protected:
  void ApplyDifficulty() override;
};
