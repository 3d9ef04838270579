// Barricades. A human barricade is debris the players pay to remove; a
// zombie barricade is a row of boards that zombies slash down to 0 health
// and players rebuild a little at a time.
#pragma once

#include <cstdint>
#include <string>

#include "game/UsableObject.h"

class THumanBarricadeSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(THumanBarricadeSnapshot, TInteractiveEntitySnapshot)
};

class THumanBarricade : public TInteractiveEntity {
  RF_CLASS(THumanBarricade, TInteractiveEntity)
 public:
  THumanBarricade();
  std::string _imageLocation;  // as stored in the map record
  int Interact(const EntityRef& player) override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TZombieBarricadeSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TZombieBarricadeSnapshot, TInteractiveEntitySnapshot)
 public:
  float _health = 0;
};

class TZombieBarricade : public TInteractiveEntity {
  RF_CLASS(TZombieBarricade, TInteractiveEntity)
 public:
  static constexpr int WORLD_EVENT_ID_DAMAGE = 1;
  TZombieBarricade();
  float MAX_HEALTH = 100;
  float REBUILD_HEALTH = 10;
  float _health = 100;
  std::string _imageLocation;

  // Server (zombies): raises the damage event.
  int InvokeDamage(float damage);
  // Every machine: health down to at least 0.
  int Damage(float damage);
  int Interact(const EntityRef& player) override;
  int Update() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};
