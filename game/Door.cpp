/*
 * Opens a door for players and zombies that come near and keeps it shut while locked. Update steps
 * through closed, opening, open and closing, led by SomeoneNear, _locked and the end of
 * _openAnimation, and derives solidity, prompt and frame from that. Interact changes the lock by
 * toggle, price or keycard, or sets explosives whose fuse Update watches before it calls Explode;
 * OnTriggered lets the map switch the door. Load must have settled the image before SetUpAnimation
 * copies the animation from it.
 */
#include "game/Door.h"

#include <cmath>

#include "game/Pickup.h"
#include "core/Image.h"
#include "net/NetHost.h"
#include "platform/Clock.h"
#include "game/GameState.h"
#include "game/MapObjectRules.h"
#include "world/Camera.h"
#include "world/Decal.h"
#include "world/KindImage.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TDoorSnapshot) {
  // Both are yes or no values: one bit holds them as long as they stay 0 or 1, and a blend of two
  // snapshots would mean nothing.
  t.Field("_locked", &TDoorSnapshot::_locked).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
  t.Field("_alwaysOpen", &TDoorSnapshot::_alwaysOpen).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
}

RF_REGISTER(TDoor) {
  t.Field("_openDistance", &TDoor::_openDistance).Meta("name", "Open+Distance").Meta("mode", "float");
  t.Field("_locked", &TDoor::_locked).Meta("name", "Locked").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_alwaysOpen", &TDoor::_alwaysOpen).Meta("name", "Always+Open").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_toggleable", &TDoor::_toggleable).Meta("name", "Toggleable").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_explodeToOpen", &TDoor::_explodeToOpen)
      .Meta("name", "Explode+To+Open")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_openSoundPath", &TDoor::_openSoundPath).Meta("name", "Open+Sound").Meta("mode", "string");
  t.Field("_openSound", &TDoor::_openSound);
  // The position in this list is the stored number and also the index ColourName uses in
  // KeycardColours, so the two orders must agree.
  t.Field("_keyCodeColour", &TDoor::_keyCodeColour)
      .Meta("name", "Keycard+Colour")
      .Meta("mode", "combo")
      .Meta("items", "Red,Blue,Green,Yellow,None");
  t.Field("KeycardColours", &TDoor::KeycardColours);
  t.Field("_openAnimation", &TDoor::_openAnimation);
  t.Field("_state", &TDoor::_state);
  t.Field("_explosivesSet", &TDoor::_explosivesSet);
  t.Field("_explosivesTimer", &TDoor::_explosivesTimer);
  t.Method("SetExplosives", &TDoor::SetExplosives);
  t.Method("Explode", &TDoor::Explode);
}

namespace {
TKindImage doorImage("pak::Bin\\Graphics\\Objects\\Doors\\door_1.ini");
TKindImage explosiveImage("pak::Bin\\Graphics\\Objects\\Doors\\explosive.ini");
TKindImage explosionImage("pak::Bin\\Graphics\\Objects\\Doors\\explosion_large.ini");

struct TDoorSounds {
  SoundRef Countdown, Explode, Place;
  bool Loaded = false;
  void Load() {
    if (Loaded) return;
    // Set before loading, so a sound that fails to load isn't tried again at each use.
    Loaded = true;
    Countdown = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Doors\\countdown.wav", 0);
    Explode = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Doors\\explode.wav", 0);
    Place = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Doors\\place.wav", 0);
  }
} doorSounds;
}  // namespace

TDoor::TDoor() {
  EditorEnabled = 1;
  EditorName = "Door";
  Image = doorImage.Get();
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  InteractDescription = "Hold Interact Key To Open";
  InteractPrice = 0;
  InteractDelay = 750;
  InteractRadius = 64;
}

// A number outside the colour list, negative ones included, reads as "None" instead of indexing
// past the end.
std::string TDoor::ColourName() const {
  if (_keyCodeColour < 0 || _keyCodeColour >= static_cast<int>(KeycardColours.size())) return "None";
  return KeycardColours[_keyCodeColour];
}

// The inventory holds the cards of all players, so the colour alone isn't enough: the card must
// have been picked up by this very player. Null means no such card, or no game running.
EntityRef TDoor::MatchingKeycard(const TEntity& player) const {
  TGameState* state = CurrentGameState();
  if (!state) return nullptr;
  for (const EntityRef& item : state->_inventory) {
    auto card = dynamic_cast<const TKeycardPickup*>(item.get());
    if (card && card->_colour == _keyCodeColour && card->_pickedUpByPlayer.get() == &player) return item;
  }
  return nullptr;
}

// The first kind that applies wins: toggle, explosives, price, keycard. A toggleable door with a
// keycard colour therefore opens without a card. Update picks the prompt in the same order, so
// change both together.
int TDoor::CanInteract(const EntityRef& player) {
  if (!player) return 0;
  if (_toggleable) return 1;
  if (_explodeToOpen) return _locked && !_explosivesSet;
  if (_keyCodeColour == KEYCARD_NONE) return _locked && InteractPrice > 0;
  return _locked && MatchingKeycard(*player) != nullptr;
}

int TDoor::Interact(const EntityRef& player) {
  if (!player || !CanInteract(player)) return 0;
  if (_toggleable) {
    // Only the server flips the lock; clients get _locked with the snapshot. A client flipping it
    // as well could undo a value that had already arrived.
    if (NetIsServer()) _locked = _locked ? 0 : 1;
    return TInteractiveEntity::Interact(player);
  }
  if (_explodeToOpen) {
    SetExplosives();
  } else {
    EntityRef keycard = _keyCodeColour != KEYCARD_NONE ? MatchingKeycard(*player) : nullptr;
    _locked = 0;
    // A keycard door stays open for good, and the server uses up the card. A paid door is merely
    // unlocked and goes on opening and closing as people come and go.
    if (_keyCodeColour != KEYCARD_NONE) _alwaysOpen = 1;
    if (NetIsServer() && keycard)
      if (TGameState* state = CurrentGameState()) state->InventoryRemove(keycard);
  }
  return TInteractiveEntity::Interact(player);
}

// Lights the fuse and no more: the door stays locked until Explode. CanInteract refuses while
// _explosivesSet is on, so a second charge can't restart the timer.
int TDoor::SetExplosives() {
  _explosivesSet = 1;
  _explosivesTimer = MilliSecs();
  if (!NetIsServer()) {
    doorSounds.Load();
    PlaySound(doorSounds.Countdown, 128, 400);
    PlaySound(doorSounds.Place, 128, 400);
  }
  return 1;
}

// Changes flags and leaves _state alone. Update calls this after its state switch, so a closed
// door begins to open on the next tick.
int TDoor::Explode() {
  _locked = 0;
  _explosivesSet = 0;
  _alwaysOpen = 1;
  if (!NetIsServer()) {
    doorSounds.Load();
    if (const ImageRef& boom = explosionImage.Get()) {
      auto decal = NewObject<TDecal>();
      decal->Image = boom;
      decal->X = X + FrameWidth() / 2.0f;
      decal->Y = Y + FrameHeight();
      decal->LayerIndex = LayerIndex + 1;
      decal->CenterImage = 0;
      decal->_defaultAnimation = boom->FindAnimation("explode");
      decal->_destroyOnAnimationEnd = 1;
      decal->_playSound = doorSounds.Explode;
    }
    WorldHost().ShakeCamera(5.0f, 500);
  }
  return 1;
}

int TDoor::OnTriggered(const EntityRef&) {
  if (!NetIsServer()) return 0;
  _locked = _locked ? 0 : 1;
  // The opposite of the lock, so a door unlocked by a trigger stays open with nobody near, and the
  // next trigger locks it and lets it shut.
  _alwaysOpen = _locked ? 0 : 1;
  _state = _locked ? STATE_CLOSING : STATE_OPENING;
  return 1;
}

bool TDoor::SomeoneNear() const {
  if (_alwaysOpen) return true;
  const float cx = CentreX(*this), cy = CentreY(*this);
  const auto near = [&](const TEntity& e) {
    // The distance is cut to a whole number first, so 64.9 still counts as near for an open
    // distance of 64.
    return static_cast<int>(std::hypot(CentreX(e) - cx, CentreY(e) - cy)) <= _openDistance;
  };
  for (const EntityRef& p : UsablePlayers())
    if (p && !p->Disposed && near(*p)) return true;
  bool zombie = false;
  // The walk can't be stopped early, so the flag at least spares the remaining entities the tests
  // once a zombie is found.
  EntityList.ForEachRaw([&](TEntity& e) {
    if (!zombie && !e.Disposed && IsClass(e, "TZombie") && near(e)) zombie = true;
  });
  return zombie;
}

void TDoor::SetUpAnimation() {
  _openAnimation = nullptr;
  if (Image)
    if (AnimationRef open = Image->FindAnimation("open")) _openAnimation = open->Clone();
  if (_openAnimation) {
    _openAnimation->Restart();
    // Starts at the end and finished, since Update shows a closed door's frames mirrored: the last
    // frame appears as the first, the shut door.
    _openAnimation->Frame = _openAnimation->EndFrame;
    _openAnimation->_animationFrame = _openAnimation->EndFrame;
    _openAnimation->Finished = 1;
  }
}

// A door without an "open" animation counts as finished at once; otherwise it would stay in the
// opening state for ever.
bool TDoor::AnimationFinished() const { return !_openAnimation || _openAnimation->Finished; }

int TDoor::Update() {
  const bool near = SomeoneNear();
  const auto restart = [&] {
    if (_openAnimation) _openAnimation->Restart();
    // Catches a sound that has a path but wasn't loaded yet. The server never loads it.
    if (!_openSound && !_openSoundPath.empty() && !NetIsServer()) _openSound = LoadSound(_openSoundPath, 0);
    PlaySound(_openSound, 128, 400);
  };
  switch (_state) {
    case STATE_CLOSED:
      if (near && !_locked) {
        restart();
        _state = STATE_OPENING;
      }
      break;
    case STATE_OPENING:
      if (AnimationFinished()) _state = STATE_OPEN;
      break;
    case STATE_OPEN:
      // Locking shuts an open door even while someone stands next to it.
      if (!near || _locked) {
        restart();
        _state = STATE_CLOSING;
      }
      break;
    case STATE_CLOSING:
      if (AnimationFinished()) _state = STATE_CLOSED;
      break;
  }
  // The way is free as soon as the door starts to open and blocked again once it has fully closed.
  // A locked door blocks at once, whatever its state.
  IsSolid = (_state == STATE_CLOSED || _locked) ? 1 : 0;

  if (_toggleable) {
    Interactable = 1;
    InteractDescription = _locked ? "Open Door" : "Close Door";
    InteractAppendPrice = 0;
  } else if (_explodeToOpen) {
    Interactable = _locked && !_explosivesSet ? 1 : 0;
    InteractDescription = Interactable ? "Place Explosives" : "";
    InteractAppendPrice = 0;
  } else if (_keyCodeColour == KEYCARD_NONE) {
    Interactable = _locked && InteractPrice > 0 ? 1 : 0;
    InteractDescription = Interactable ? "Hold To Open" : "";
    InteractAppendPrice = 1;
  } else {
    InteractPrice = 0;
    // Offered to players without the card too: CanInteract refuses them, and the text below tells
    // them which colour they need.
    Interactable = _locked ? 1 : 0;
    InteractDescription = _locked ? "Unlock Door?" : "";
    InteractUnableText = _locked ? "I need the " + ColourName() + " keycard!" : "";
  }

  if (_explosivesSet && MilliSecs() - _explosivesTimer > EXPLOSIVE_FUSE_DELAY) Explode();

  TInteractiveEntity::Update();
  if (_openAnimation) {
    _openAnimation->Update();
    const int f = _openAnimation->Frame;
    // Closing plays the same animation backwards by mirroring the frame. With frames 0 to 5, a
    // closing door at f = 0 shows 5 and at f = 5 shows 0, where it rests when closed.
    Frame = (_state == STATE_OPENING || _state == STATE_OPEN) ? f
                                                              : _openAnimation->StartFrame + _openAnimation->EndFrame - f;
  }
  return 0;
}

int TDoor::Render() {
  if (!Image) return 0;
  // The door is drawn in plain white light: its own colour is put aside for the base class's
  // drawing and restored, so the stored values don't change.
  const int red = Red, green = Green, blue = Blue;
  Red = Green = Blue = 255;
  TEntity::Render();
  Red = red;
  Green = green;
  Blue = blue;
  if (_explosivesSet)
    if (const ImageRef& bomb = explosiveImage.Get())
      DrawImage(bomb.get(), X + FrameWidth() / 2.0f - bomb->Width / 2.0f, Y + FrameHeight() - bomb->Height / 2.0f, 0);
  return 0;
}

// Load reads the same order and widths, and the base record comes last in both.
int TDoor::Save(TStream& stream) {
  stream.WriteByte(_locked);
  stream.WriteByte(_toggleable);
  stream.WriteByte(_alwaysOpen);
  stream.WriteByte(_explodeToOpen);
  stream.WriteFloat(_openDistance);
  WriteMapText(stream, Image ? Image->URL : std::string());
  WriteMapText(stream, _openSoundPath);
  stream.WriteByte(_keyCodeColour);
  return TInteractiveEntity::Save(stream);
}

int TDoor::Load(TStream& stream) {
  _locked = stream.ReadByte();
  _toggleable = stream.ReadByte();
  _alwaysOpen = stream.ReadByte();
  _explodeToOpen = stream.ReadByte();
  _openDistance = stream.ReadFloat();
  const std::string image = ReadMapText(stream);
  _openSoundPath = ReadMapText(stream);
  _keyCodeColour = stream.ReadByte();
  const int result = TInteractiveEntity::Load(stream);
  // Done after the base class has loaded, so the door's own image has the last word. An empty,
  // refused or unloadable location keeps the current one.
  if (!image.empty() && SafeMediaLocation(image))
    if (ImageRef loaded = LoadINIImage(image)) Image = loaded;
  // An emptied path also stops Update from trying to load the sound later.
  if (!SafeMediaLocation(_openSoundPath)) _openSoundPath.clear();
  // The editor skips this, so there the door keeps its saved collision box, even an empty one.
  if (!WorldIsEditor()) {
    SetUpAnimation();
    if (!_openSoundPath.empty() && !NetIsServer()) _openSound = LoadSound(_openSoundPath, 0);
    _state = STATE_CLOSED;
    IsSolid = 1;
    // A box without a size is derived from the frame. A wide door of 64 by 32 gets a strip 16 high
    // along its lower edge, from y 16 to 32; one that is 32 by 64 blocks with its whole frame.
    if (CollisionBoxWidth == 0 || CollisionBoxHeight == 0) {
      const int w = FrameWidth(), h = FrameHeight();
      CollisionBoxX = 0;
      if (w > h) {
        CollisionBoxY = h - 16;
        CollisionBoxHeight = 16;
      } else {
        CollisionBoxY = 0;
        CollisionBoxHeight = h;
      }
      CollisionBoxWidth = w;
      Collision = 0;
    }
  }
  return result;
}
