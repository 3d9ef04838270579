// TSwitch: raises its event when a player activates it (holding "interact",
// or standing on it as a pressure plate), stays active for InteractDelay ms
// and raises the event again when it switches off. Every switch that shares
// the event name switches on together; only the one used raises the event.
#pragma once

#include <cstdint>
#include <string>

#include "game/UsableObject.h"

class TSwitchSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TSwitchSnapshot, TInteractiveEntitySnapshot)
 public:
  int32_t _active = 0;
  int32_t _used = 0;
};

class TSwitch : public TInteractiveEntity {
  RF_CLASS(TSwitch, TInteractiveEntity)
 public:
  static constexpr int CAUSE_INTERACT = 0;
  static constexpr int CAUSE_PRESSURE = 1;

  TSwitch();

  int32_t _cause = CAUSE_INTERACT;
  int32_t _requireAllPlayers = 0;
  int32_t _instant = 0;
  int32_t _oneUseOnly = 0;
  int32_t _active = 0;
  int32_t _oldActive = 0;
  int32_t _activeTimer = 0;
  int32_t _activeInstigator = 0;
  int32_t _used = 0;
  int32_t _oldState = 0;
  AnimationRef _openAnimation, _closeAnimation;
  std::string OriginalDescription;

  // clientID -1 walks every client with a player. anyFlag 0: some player
  // exists and every one is within InteractRadius; 1: some player is within.
  int PlayersWithinRadius(int clientID, int anyFlag) const;
  // The test Update and CanInteract use.
  bool WithinTest() const;
  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  int OnTriggered(const EntityRef& source) override;
  int Update() override;
  int Render() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;

 private:
  bool _descriptionCaptured = false;
};
