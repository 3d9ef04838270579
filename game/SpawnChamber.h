// The spawn chamber brings a dead player back for a price that falls the
// longer that player has been dead (and is the game state's checkpoint);
// the ammo crate refills the user's active weapon a limited number of times.
#pragma once

#include <cstdint>

#include "game/UsableObject.h"

class TDecal;
class TNetworkClient;

class TSpawnChamberSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TSpawnChamberSnapshot, TInteractiveEntitySnapshot)
};

class TSpawnChamber : public TInteractiveEntity {
  RF_CLASS(TSpawnChamber, TInteractiveEntity)
 public:
  static constexpr int MINIMUM_DEAD_TIME = 10000;
  static constexpr float DECREASE_IN_PRICE_PER_SECOND = 100.0f;
  // Shared by every chamber; loading a chamber sets them from its price.
  static int32_t BasePrice;
  static int32_t MinimumPrice;

  TSpawnChamber();
  void Constructed() override;

  std::shared_ptr<TNetworkClient> _lastDeadClient;
  std::shared_ptr<TDecal> _topDecal;

  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  int Update() override;
  int Render() override;
  int Load(TStream& stream) override;
  int Dispose() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  // Respawns the client in front of the chamber; spawner null at a checkpoint.
  int SpawnClient(const std::shared_ptr<TNetworkClient>& client, TNetworkClient* spawner);
  // The dead client that has waited longest (no player, not this process's
  // own entry); null when everybody lives.
  static std::shared_ptr<TNetworkClient> LongestDead();
  // The price at the moment (the dead client's time falls it).
  int CurrentPrice() const { return InteractPrice; }
};

class TAmmoCrateSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TAmmoCrateSnapshot, TInteractiveEntitySnapshot)
 public:
  int32_t _useCount = 0;
};

class TPlayer;

class TAmmoCrate : public TInteractiveEntity {
  RF_CLASS(TAmmoCrate, TInteractiveEntity)
 public:
  TAmmoCrate();
  int32_t _maxUseCount = 8;  // 0: no limit
  int32_t _useCount = 0;

  bool Empty() const { return _maxUseCount != 0 && _useCount >= _maxUseCount; }
  // floor(Max_Ammo x the player's ammo capacity) of the current weapon.
  static int CapacityFor(const TPlayer& player);
  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  int Update() override;
  int Render() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;

 private:
  void ApplyCollisionBox();
};
