/*
 * Carries a switch from press to expiry. Interact raises the event and stamps _active and
 * _activeTimer, on the server also for the other switches with the same event name. Update then
 * measures the players, presses an instant switch by itself, times the active state out and turns
 * the result into sound, animation and prompt text. WithinTest is the one distance rule behind
 * both CanInteract and Update. _activeInstigator tells the pressed switch from those switched on
 * along with it.
 */
#include "game/Switch.h"

#include <cmath>

#include "net/NetHost.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "game/MapObjectRules.h"
#include "world/KindImage.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

// Both flags travel in a single bit, so they may hold nothing but 0 and 1.
RF_REGISTER(TSwitchSnapshot) {
  t.Field("_active", &TSwitchSnapshot::_active).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
  t.Field("_used", &TSwitchSnapshot::_used).Meta("DoNotInterpolate", "1").Meta("Bits", "1");
}

RF_REGISTER(TSwitch) {
  t.Field("_cause", &TSwitch::_cause).Meta("name", "Cause").Meta("mode", "combo").Meta("items", "Interact,Pressure");
  t.Field("_requireAllPlayers", &TSwitch::_requireAllPlayers)
      .Meta("name", "Require+All+Players")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_instant", &TSwitch::_instant).Meta("name", "Instant+Use").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_oneUseOnly", &TSwitch::_oneUseOnly).Meta("name", "One+Use+Only").Meta("mode", "combo").Meta("items", "False,True");
  t.Field("_active", &TSwitch::_active);
  t.Field("_oldActive", &TSwitch::_oldActive);
  t.Field("_activeTimer", &TSwitch::_activeTimer);
  t.Field("_activeInstigator", &TSwitch::_activeInstigator);
  t.Field("_used", &TSwitch::_used);
  t.Field("_oldState", &TSwitch::_oldState);
  t.Field("_openAnimation", &TSwitch::_openAnimation);
  t.Field("_closeAnimation", &TSwitch::_closeAnimation);
  t.Field("OriginalDescription", &TSwitch::OriginalDescription);
}

namespace {
TKindImage switchImage("pak::Bin\\Graphics\\Objects\\Switchs\\Default.ini");
TKindSound switchSound("pak::Bin\\Audio\\SFX\\Objects\\Switchs\\use.wav");
}  // namespace

TSwitch::TSwitch() {
  EditorEnabled = 1;
  EditorName = "Switch";
  Image = switchImage.Get();
  if (!NetIsServer()) InteractSound = switchSound.Get();
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  InteractDescription = "Activate";
  InteractPrice = 1000;
  InteractDelay = 30000;
  InteractRadius = 32;
  InteractInterval = 0;
  _playSounds = 0;
  ZoneSeperator = 0;
  // Without an image both animations stay null, which Update checks before it plays one.
  if (Image) {
    _openAnimation = Image->FindAnimation("open");
    _closeAnimation = Image->FindAnimation("close");
  }
}

int TSwitch::PlayersWithinRadius(int clientID, int anyFlag) const {
  const float cx = CentreX(*this), cy = CentreY(*this);
  bool some = false, all = true, anyWithin = false;
  for (const TNetPeer& peer : NetClients()) {
    if (clientID >= 0 && peer.ID != clientID) continue;
    // A client without a live player is left out entirely, so it cannot hold up the "everybody is
    // here" answer.
    if (!peer.Player || peer.Player->Disposed) continue;
    const TEntity& p = *peer.Player;
    const float px = p.X + p.CollisionBoxX + p.CollisionBoxWidth / 2.0f;
    const float py = p.Y + p.CollisionBoxY + p.CollisionBoxHeight / 2.0f;
    some = true;
    // The edge counts as inside: with the default radius of 32, a player exactly 32 pixels away is
    // within.
    if (std::hypot(px - cx, py - cy) <= static_cast<float>(InteractRadius)) anyWithin = true;
    else all = false;
  }
  if (anyFlag) return anyWithin ? 1 : 0;
  // With no players at all, "some" stays false and the answer is 0, although "all" is still true.
  return some && all ? 1 : 0;
}

bool TSwitch::WithinTest() const {
  if (_requireAllPlayers) return PlayersWithinRadius(-1, 0) != 0;
  // The id must be checked first, because a negative id would make PlayersWithinRadius walk every
  // client instead of the local one.
  if (!NetIsServer()) return NetLocalClientID() >= 0 && PlayersWithinRadius(NetLocalClientID(), 0) != 0;
  return PlayersWithinRadius(-1, 1) != 0;
}

int TSwitch::CanInteract(const EntityRef&) {
  if (!WithinTest()) return 0;
  if (_oneUseOnly && _used) return 0;
  return _active ? 0 : 1;
}

int TSwitch::Interact(const EntityRef& player) {
  if (_active) return 0;
  TGameState* state = CurrentGameState();
  if (state && !Event.empty()) state->TriggerEvent(Event, nullptr);
  const int now = MilliSecs();
  if (NetIsServer() && !Event.empty()) {
    // Nothing keeps this switch out of the loop, which may therefore write 0 to its own
    // _activeInstigator; the assignments after the loop have to follow it to put the 1 back.
    for (const EntityRef& e : EntityList.Items()) {
      auto other = std::dynamic_pointer_cast<TSwitch>(e);
      if (!other || other->Disposed || !EqualsNoCase(other->Event, Event)) continue;
      other->_active = 1;
      other->_activeInstigator = 0;
      other->_activeTimer = now;
      // With the same start time and the same delay, the linked switches run out together.
      other->InteractDelay = InteractDelay;
    }
  }
  _activeTimer = now;
  _activeInstigator = 1;
  _active = 1;
  // Set after TriggerEvent, so a reset of _used through OnTriggered during that call does not
  // outlast this press.
  _used = 1;
  return TInteractiveEntity::Interact(player);
}

int TSwitch::OnTriggered(const EntityRef&) {
  if (NetIsServer()) _used = 0;
  return 0;
}

int TSwitch::Update() {
  const int now = MilliSecs();
  const bool server = NetIsServer();
  const bool within = WithinTest();
  // Holds the first live player found inside the radius in client order, not the closest; it is
  // the avatar handed to InvokeInteract.
  EntityRef nearest;
  const float cx = CentreX(*this), cy = CentreY(*this);
  for (const TNetPeer& peer : NetClients()) {
    if (!peer.Player || peer.Player->Disposed) continue;
    if (std::hypot(CentreX(*peer.Player) - cx, CentreY(*peer.Player) - cy) < static_cast<float>(InteractRadius)) {
      nearest = peer.Player;
      break;
    }
  }
  if (server && within && _instant && !_active && nearest) {
    InvokeInteract(nearest);
    return 0;
  }
  // Stepping off a plate backdates the timer so that the expiry test below passes in this same
  // call: with a delay of 30000 the elapsed time becomes 60000.
  if (server && _cause == CAUSE_PRESSURE && !within && _active) _activeTimer = now - 2 * InteractDelay;
  const bool waiting = !server && !within && _requireAllPlayers;

  // A one-use switch never times out; once active it stays so.
  if (!_oneUseOnly && _active && now - _activeTimer >= InteractDelay) {
    // Clients also end their active state by the clock, but only the server raises the closing
    // event.
    if (server && _activeInstigator)
      if (TGameState* state = CurrentGameState(); state && !Event.empty()) state->TriggerEvent(Event, nullptr);
    _active = 0;
  }

  // A pressure plate is looked at in every call, since someone stepping on or off changes what it
  // shows while _active stays the same; _oldState limits the sound to real flips.
  if (_active != _oldActive || _cause == CAUSE_PRESSURE) {
    const int on = (_active || (_cause == CAUSE_PRESSURE && within)) ? 1 : 0;
    if (on != _oldState) {
      PlaySound(InteractSound, 128, 400);
      const AnimationRef& anim = on ? _openAnimation : _closeAnimation;
      if (anim) PlayAnimation(anim, 0);
      _oldState = on;
    }
  }
  _oldActive = _active;

  // Taken here rather than in the constructor so that text set in between is kept, and before the
  // lines below overwrite InteractDescription.
  if (!_descriptionCaptured) {
    _descriptionCaptured = true;
    OriginalDescription = InteractDescription;
  }
  if (_active) {
    InteractDescription = _instant ? "" : "Currently Active";
    InteractAppendPrice = 0;
  } else if (waiting) {
    InteractDescription = "Waiting For Other Players";
    InteractAppendPrice = 0;
  } else {
    InteractDescription = _instant ? "" : OriginalDescription;
    InteractAppendPrice = _instant ? 0 : 1;
    // While idle the timer is kept one full delay in the past, so the delay counts as already
    // elapsed.
    _interactDelayTimer = now - InteractDelay;
  }
  return TInteractiveEntity::Update();
}

int TSwitch::Render() {
  const int red = Red, green = Green, blue = Blue;
  // The switch is drawn untinted, and its own colour is put back afterwards.
  Red = Green = Blue = 255;
  TEntity::Render();
  Red = red;
  Green = green;
  Blue = blue;
  if (WorldIsEditor()) DrawEventLines();
  return 0;
}

int TSwitch::Save(TStream& stream) {
  stream.WriteByte(_cause);
  stream.WriteByte(_requireAllPlayers);
  stream.WriteByte(_instant);
  stream.WriteByte(_oneUseOnly);
  WriteMapText(stream, Image ? Image->URL : std::string());
  return TInteractiveEntity::Save(stream);
}

int TSwitch::Load(TStream& stream) {
  _cause = stream.ReadByte();
  _requireAllPlayers = stream.ReadByte();
  _instant = stream.ReadByte();
  _oneUseOnly = stream.ReadByte();
  const std::string image = ReadMapText(stream);
  const int result = TInteractiveEntity::Load(stream);
  // An empty, refused or unloadable location leaves the image already in place, together with its
  // animations.
  if (!image.empty() && SafeMediaLocation(image))
    if (ImageRef loaded = LoadINIImage(image)) {
      Image = loaded;
      _openAnimation = Image->FindAnimation("open");
      _closeAnimation = Image->FindAnimation("close");
    }
  // Set after the base Load, so nothing read there can replace it.
  DepthBias = -10000;
  return result;
}
