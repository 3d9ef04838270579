/*
 * Spends a key pickup from the shared inventory to open a lock, then shows the result. CanInteract
 * offers the lock while KeyCount finds a key, Interact takes the key on the server and sets
 * _unlocked, and Update turns a change of _unlocked into an animation. Because Update compares the
 * flag with _oldUnlocked, it reacts the same way whether Interact or something else changed it.
 */
#include "game/Lock.h"

#include "game/Pickup.h"
#include "net/NetHost.h"
#include "game/GameState.h"
#include "world/KindImage.h"

RF_REGISTER(TLockSnapshot) { t.Field("_unlocked", &TLockSnapshot::_unlocked).Meta("DoNotInterpolate", "1").Meta("Bits", "1"); }

RF_REGISTER(TLock) {
  t.Field("_unlocked", &TLock::_unlocked);
  t.Field("_oldUnlocked", &TLock::_oldUnlocked);
  t.Field("_openAnimation", &TLock::_openAnimation);
  t.Field("_closeAnimation", &TLock::_closeAnimation);
}

namespace {
TKindImage lockImage("pak::Bin\\Graphics\\Objects\\Locks\\Default.ini");
TKindSound lockSound("pak::Bin\\Audio\\SFX\\Objects\\Locks\\use.wav");
}  // namespace

TLock::TLock() {
  EditorEnabled = 1;
  EditorName = "Lock";
  Image = lockImage.Get();
  if (!NetIsServer()) InteractSound = lockSound.Get();
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  InteractAppendPrice = 0;
  InteractDescription = "Open Lock";
  InteractPrice = 0;
  InteractDelay = 0;
  InteractRadius = 32;
  InteractInterval = 5000;
  IntervalPrefix = "Unlocking";
  if (Image) {
    _openAnimation = Image->FindAnimation("open");
    _closeAnimation = Image->FindAnimation("close");
  }
}

int TLock::KeyCount() {
  TGameState* state = CurrentGameState();
  if (!state) return 0;
  int keys = 0;
  for (const EntityRef& item : state->_inventory)
    if (dynamic_cast<const TKeyPickup*>(item.get())) ++keys;
  return keys;
}

int TLock::CanInteract(const EntityRef&) { return !_unlocked && KeyCount() > 0 ? 1 : 0; }

// Only the server looks for the key and removes it, and it returns 0 before changing anything when
// none is left. Elsewhere _unlocked is set at once. The flag is set before the script is invoked,
// so OnLockUnlocked sees an open lock.
int TLock::Interact(const EntityRef& player) {
  if (_unlocked) return 0;
  TGameState* state = CurrentGameState();
  if (NetIsServer()) {
    // The key is looked for again: two locks used in one tick both saw it.
    EntityRef key;
    if (state)
      for (const EntityRef& item : state->_inventory)
        if (dynamic_cast<const TKeyPickup*>(item.get())) {
          key = item;
          break;
        }
    if (!key) return 0;
    // Removed after the loop has ended, so the inventory is not changed while it is being walked.
    state->InventoryRemove(key);
  }
  _unlocked = 1;
  if (state && state->_mapScriptThread) {
    state->_mapScriptThread->PassParameterObject(shared_from_this());
    state->_mapScriptThread->Invoke("OnLockUnlocked", 0);
  }
  return TInteractiveEntity::Interact(player);
}

int TLock::Update() {
  const int keys = KeyCount();
  if (_unlocked != _oldUnlocked) {
    const AnimationRef& anim = _unlocked ? _openAnimation : _closeAnimation;
    if (anim) PlayAnimation(anim, 0);
    _oldUnlocked = _unlocked;
  }
  if (_unlocked) InteractDescription = "Unlocked";
  else InteractDescription = keys == 0 ? "Key Required" : "Unlock - (1 Key)";
  return TInteractiveEntity::Update();
}

int TLock::Render() {
  const int red = Red, green = Green, blue = Blue;
  // The picture is drawn at full white, whatever tint the entity carries; the tint is put back
  // afterwards.
  Red = Green = Blue = 255;
  TEntity::Render();
  Red = red;
  Green = green;
  Blue = blue;
  return 0;
}
