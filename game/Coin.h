// Coins that killed zombies, destroyed props and opened chests scatter: each
// hops, flies to the first player within 48 pixels and is collected there
// (the server adds its value to the common score); uncollected coins blink
// out after about ten seconds. The server makes them; every machine
// simulates a coin's hop and flight itself.
//
//   CreateCoinSplash(x, y, w, h, layer, 90, -1, 0);   // 50 + 20 + 20
#pragma once

#include "net/NetworkEntity.h"

class TCoin : public TNetworkEntity {
  RF_CLASS(TCoin, TNetworkEntity)
 public:
  static constexpr int WORLD_EVENT_ID_PICKUP = 5;
  static constexpr int FADE_OUT_DELAY = 10000, FADE_OUT_DURATION = 2000;
  static constexpr float BOUNCE_ACCELERATION_INC = 0.08f, BOUNCE_ACCELERATION_MIN = 0.08f,
                         BOUNCE_ACCELERATION_END_MIN = 0.6f, BOUNCE_ACCELERATION_SOUND_MIN = 0.6f,
                         BOUNCE_ACCELERATION_START = 1.5f, BOUNCE_ACCELERATION_START_RND = 1.5f, PICKUP_RANGE = 8.0f,
                         CHASE_RANGE_MIN = 16.0f, CHASE_RANGE_MAX = 48.0f, HEIGHT_SPEED = 0.5f, CHASE_SPEED = 2.0f;

  TCoin();
  int32_t _useCollision = 1;
  int32_t Value = 0;
  float Height = 0;
  int32_t BounceDirection = 1, Bouncing = 0, BounceCount = 0;
  int32_t FadeOutTimer = 0, FadingOut = 0, _fadeOutRandom = 0;
  float previousX = 0, previousY = 0;
  int32_t _chasePlayer = -1;
  float BounceAcceleration = 0, BounceAccelerationStart = 0, MaxHeight = 0, _maxFactor = 0;
  int32_t _pickedUp = 0;

  virtual void InvokePickup();
  virtual void Pickup();
  virtual void UpdateAnimation();
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Render() override;
  int Update() override;
};

class TCoinSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TCoinSnapshot, TNetworkEntitySnapshot)
 public:
  uint8_t _chasePlayer = 0;
};

// Server: one coin of value at a random point of the box's bottom edge.
void SpawnCoin(float x, float y, float width, float height, int layer, int value, float startHeight);
// Server: the amount (down to a multiple of 10) as coins of 50, 20 and 10, largest first.
void CreateCoinSplash(float x, float y, float width, float height, int layer, int amount, float startHeight, int flag);
