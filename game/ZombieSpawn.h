// The map objects that release zombies: spawn zones, single spawn points
// and the markers that steer ground spawning. The population functions
// themselves are TZombie's class-wide ones (game/Zombie.h).
#pragma once

#include <cstdint>
#include <string>

#include "world/Entity.h"

class TZombieZone : public TEntity {
  RF_CLASS(TZombieZone, TEntity)
 public:
  static constexpr float INTERVAL_RAND_MAX = 1000.0f;
  static constexpr float SAME_ZONE_RANGE_MULTIPLIER = 1.0f;

  TZombieZone();

  int32_t EditorEnabled = 1;
  std::string EditorName = "Zombie Zone";
  int32_t _minimumDistance = 0;
  int32_t _maximumDistance = 512;
  int32_t _spawnInterval = 5000;
  int32_t _spawnChance = 50;
  int32_t _spawnTimer = 0;

  // One spawn attempt (server).
  virtual int Spawn();
  // Distances (positions, truncated) to the nearest and farthest player.
  virtual int DistanceFromPlayer(int& min, int& max, int& anyPlayer, int& sameZone);
  // One spawn pass over every zone (server).
  static int SpawnZombies();

  int Update() override { return 0; }
  int Render() override;
  // Record: four int32 (minimum, maximum, interval, chance), then the entity's.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TSingleZombieSpawnPoint : public TEntity {
  RF_CLASS(TSingleZombieSpawnPoint, TEntity)
 public:
  TSingleZombieSpawnPoint();

  int32_t EditorEnabled = 1;
  std::string EditorName = "Zombie Objects\\Single Zombie Spawn Point";
  float MinSpawnRadius = 320;
  float MaxSpawnRadius = 370;

  // Releases one zombie when the nearest player is inside the ring, then goes.
  int Update() override;
  int Render() override;
};

class TGroundZombieSpawnPoint : public TEntity {
  RF_CLASS(TGroundZombieSpawnPoint, TEntity)
 public:
  TGroundZombieSpawnPoint();

  int32_t EditorEnabled = 1;
  std::string EditorName = "Zombie Objects\\Ground Zombie Spawn Point";

  int Update() override { return 0; }
  int Render() override;
};
