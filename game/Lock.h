// TLock: opened by holding "interact" for five seconds while the players'
// shared inventory holds a key; opening spends one key and tells the map
// script ("OnLockUnlocked" with the lock), which opens whatever the map
// designer tied to it. It never locks again during the map.
#pragma once

#include <cstdint>

#include "game/UsableObject.h"

class TLockSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TLockSnapshot, TInteractiveEntitySnapshot)
 public:
  int32_t _unlocked = 0;
};

class TLock : public TInteractiveEntity {
  RF_CLASS(TLock, TInteractiveEntity)
 public:
  TLock();

  int32_t _unlocked = 0;
  int32_t _oldUnlocked = 0;
  AnimationRef _openAnimation, _closeAnimation;

  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  int Update() override;
  int Render() override;

  // Key pickups (of any derived kind) in the shared inventory.
  static int KeyCount();
};
