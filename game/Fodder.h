// TFodderZombie: the weak zombies that stand about near the players and
// attack only who comes close. They are pooled: dying or falling far
// behind parks one, and the server brings parked ones back to life on a
// fresh tile near a player instead of making new ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/Zombie.h"

class TFodderZombieSnapshot : public TZombieSnapshot {
  RF_CLASS(TFodderZombieSnapshot, TZombieSnapshot)
 public:
  uint8_t _movedThisFrame = 0, _attacking = 0, _isSpawned = 0;
};

class TFodderZombie;
using FodderZombieRef = std::shared_ptr<TFodderZombie>;

class TFodderZombie : public TZombie {
  RF_CLASS(TFodderZombie, TZombie)
 public:
  static constexpr int WORLD_EVENT_ID_DESPAWN = 20;
  static constexpr int WORLD_EVENT_ID_RESPAWN = 21;
  static constexpr float MAX_DISTANCE_FROM_PLAYER = 245;
  static constexpr float DISPOSE_DISTANCE_FROM_PLAYER = 305;
  static constexpr int MIN_TURN_AROUND_INTERVAL = 5000;
  static constexpr int MAX_TURN_AROUND_INTERVAL = 7000;
  static constexpr float DISTANCE_FROM_EACH_OTHER = 32.0f;
  static constexpr float ATTACK_DISTANCE_FROM_PLAYER = 65.0f;
  static constexpr float IDLE_DISTANCE_FROM_PLAYER = 85.0f;
  static constexpr float LURCH_SPEED = 0.3f;
  static constexpr float LURCH_SPEED_RANDOM = 0.15f;
  static constexpr float LURCH_SPEED_MAX = 0.8f;
  static constexpr int DELAY_BEFORE_RECYCLE = 500;
  static constexpr int LURCH_RADIUS = 10;
  static constexpr int MIN_LURCH_INTERVAL = 8000;
  static constexpr int MAX_LURCH_INTERVAL = 10000;

  void Constructed() override;

  int32_t _isSpawned = 0;
  int32_t _despawnTimer = 0;
  int32_t _turnAroundTimer = 0;
  int32_t _lurchTimer = 0;
  int32_t _movedThisFrame = 0;
  int32_t _attacking = 0;
  int32_t _localDespawned = 0;

  // Leaves the pool and the world for good.
  virtual int RealDispose();
  virtual int InvokeDespawn();
  virtual int Despawn();
  virtual int InvokeRespawn();
  virtual int Respawn();
  // One step of the pool (server): a new zombie up to the cap, else one recycled.
  static int SpawnFodderZombies();
  static int CalculateFodderZombiePosition(const ZombieRef& zombie, float& x, float& y);

  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  // Record: byte _isSpawned, _dead, _decapitated, _ignited, then the zombie's.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int UpdateAI() override;
  int Update() override;
  int SnapshotSent() override;
  // Parks the zombie instead of destroying it.
  int Dispose() override;

 protected:
  void ApplyDifficulty() override;
};

// Every fodder zombie made and not really disposed, parked ones included.
std::vector<FodderZombieRef>& FodderZombieList();

// Keeps fodder zombies off its area.
class TNoFodderZombieZone : public TEntity {
  RF_CLASS(TNoFodderZombieZone, TEntity)
 public:
  TNoFodderZombieZone();
  int32_t EditorEnabled = 1;
  std::string EditorName = "No Fodder Zombie Zone";
  int Update() override { return 0; }
  int Render() override;
};
