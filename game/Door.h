// TDoor: a door that slides open when a player or a zombie comes near,
// unless it is locked. A locked door is opened one of four ways: toggled by
// each use, blown open by explosives on a fuse, unlocked with a keycard of
// its colour that the user picked up, or bought open for its price.
// Triggers and switches toggle any door through OnTriggered.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/UsableObject.h"

class TDoorSnapshot : public TInteractiveEntitySnapshot {
  RF_CLASS(TDoorSnapshot, TInteractiveEntitySnapshot)
 public:
  int32_t _locked = 0;
  int32_t _alwaysOpen = 0;
};

class TDoor : public TInteractiveEntity {
  RF_CLASS(TDoor, TInteractiveEntity)
 public:
  static constexpr int STATE_CLOSED = 0;
  static constexpr int STATE_OPEN = 1;
  static constexpr int STATE_OPENING = 2;
  static constexpr int STATE_CLOSING = 3;
  static constexpr int EXPLOSIVE_FUSE_DELAY = 4000;
  static constexpr int KEYCARD_NONE = 4;

  TDoor();

  float _openDistance = 50.0f;
  int32_t _locked = 0;
  int32_t _alwaysOpen = 0;
  int32_t _toggleable = 0;
  int32_t _explodeToOpen = 0;
  std::string _openSoundPath = "pak::Bin\\Audio\\SFX\\Objects\\Doors\\open.wav";
  SoundRef _openSound;
  int32_t _keyCodeColour = KEYCARD_NONE;
  std::vector<std::string> KeycardColours{"Red", "Blue", "Green", "Yellow", "None"};
  AnimationRef _openAnimation;
  int32_t _state = STATE_CLOSED;
  int32_t _explosivesSet = 0;
  int32_t _explosivesTimer = 0;

  int CanInteract(const EntityRef& player) override;
  int Interact(const EntityRef& player) override;
  virtual int SetExplosives();
  virtual int Explode();
  int OnTriggered(const EntityRef& source) override;
  int Update() override;
  int Render() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;

  // The first keycard of the shared inventory that the player picked up
  // and that has this door's colour; null when none.
  EntityRef MatchingKeycard(const TEntity& player) const;
  // A player, or else a zombie, stands within _openDistance (or _alwaysOpen).
  bool SomeoneNear() const;
  // Name of the keycard colour ("None" beyond the table).
  std::string ColourName() const;

 private:
  // The image's "open" animation copied and parked on its last frame.
  void SetUpAnimation();
  bool AnimationFinished() const;
};
