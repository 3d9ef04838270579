/*
 * Applies timed effects to a player by writing to the player's _buff fields and health. Begin sets
 * the effect, Update returns 1 once the duration has passed, and Finish puts the neutral value
 * back. Several classes write the same field: three use _buffDamageModifier and two use
 * _buffUnlimitedAmmo. Among those the last Begin wins, and the first Finish ends the effect for
 * all of them.
 */
#include "game/Buff.h"

#include <algorithm>
#include <string_view>

#include "game/Player.h"
#include "game/Weapon.h"
#include "platform/Clock.h"
#include "world/Entity.h"

RF_REGISTER(TBuff) {
  t.Field("Duration", &TBuff::Duration);
  t.Field("ItemFrame", &TBuff::ItemFrame);
  // The timer holds a reading of the local clock, which has no meaning in stored data or on
  // another machine.
  t.Field("Timer", &TBuff::Timer).Meta("DoNotSerialize", "1");
}
RF_REGISTER(TRegenHealthBuff) { t.Field("RegenAmount", &TRegenHealthBuff::RegenAmount); }
RF_REGISTER(TReduceDamageBuff) { t.Field("Modifier", &TReduceDamageBuff::Modifier); }
RF_REGISTER(TUnlimitedAmmoBuff) {}
RF_REGISTER(TIncreaseMaxHealthBuff) { t.Field("Modifier", &TIncreaseMaxHealthBuff::Modifier); }
RF_REGISTER(TIncreaseStrengthBuff) { t.Field("Modifier", &TIncreaseStrengthBuff::Modifier); }
RF_REGISTER(TFullRegenBuff) { t.Field("_startHealth", &TFullRegenBuff::_startHealth); }
RF_REGISTER(TIncreaseSpeedBuff) { t.Field("Modifier", &TIncreaseSpeedBuff::Modifier); }
RF_REGISTER(TInfiniteHealthBuff) {}
RF_REGISTER(TAmmoModifierBuff) {}
RF_REGISTER(TExplodeAmmoBuff) {}
RF_REGISTER(TFireAmmoBuff) {}
RF_REGISTER(TFreezeAmmoBuff) {}

ImageRef& BuffIconStrip() {
  static ImageRef strip;
  return strip;
}

TBuff::TBuff() : Timer(MilliSecs()) {
  static bool loaded = false;
  if (!loaded) {
    // Set before the load, so a picture that fails to load is not tried again with every new buff.
    loaded = true;
    BuffIconStrip() = LoadAnimImage("pak::Bin\\Graphics\\HUD\\UI\\FoodVendingMachine\\items.png", 30, 30, 1, 0, -1);
  }
}

int TBuff::Initialize(TPlayer&) {
  // Restarts the clock, so time between construction and this call does not count against the
  // duration.
  Timer = MilliSecs();
  return 0;
}
int TBuff::Begin(TPlayer&) { return 0; }
int TBuff::Finish(TPlayer&) { return 0; }
// The end is strict: with a duration of 5000 the buff still runs at 5000 ms and ends at 5001.
int TBuff::Update(TPlayer&) { return MilliSecs() - Timer > Duration ? 1 : 0; }

int TRegenHealthBuff::Update(TPlayer& p) {
  // The amount is added per update and not per second, so the rate of healing follows the update
  // rate.
  p._health = std::min(p._health + RegenAmount, p._maxHealth);
  return TBuff::Update(p);
}

int TReduceDamageBuff::Begin(TPlayer& p) {
  p._buffDamageModifier = Modifier;
  return 0;
}
int TReduceDamageBuff::Finish(TPlayer& p) {
  p._buffDamageModifier = 1.0f;
  return 0;
}

int TUnlimitedAmmoBuff::Begin(TPlayer& p) {
  p._buffUnlimitedAmmo = 1;
  return 0;
}
int TUnlimitedAmmoBuff::Finish(TPlayer& p) {
  p._buffUnlimitedAmmo = 0;
  return 0;
}

int TIncreaseMaxHealthBuff::Begin(TPlayer& p) {
  p._buffMaxHealthModifier = Modifier;
  // With modifier 1.5 a maximum of 100 becomes 150 and health is filled to 150. Finish divides
  // back to 100 and cuts health of 130 down to 100.
  p._maxHealth = p._maxHealth * Modifier;
  p._health = p._maxHealth;
  return 0;
}
int TIncreaseMaxHealthBuff::Finish(TPlayer& p) {
  p._buffMaxHealthModifier = 1.0f;
  // A modifier of 0 (a damaged record) would make the maximum infinite.
  if (Modifier != 0.0f) p._maxHealth = p._maxHealth / Modifier;
  p._health = std::min(p._maxHealth, p._health);
  return 0;
}

int TIncreaseStrengthBuff::Begin(TPlayer& p) {
  p._buffStrengthModifier = Modifier;
  return 0;
}
int TIncreaseStrengthBuff::Finish(TPlayer& p) {
  p._buffStrengthModifier = 1.0f;
  return 0;
}

int TFullRegenBuff::Begin(TPlayer& p) {
  p._buffDamageModifier = 0.0f;
  // Remembered because Update computes health from this start, not from the current value.
  _startHealth = p._health;
  return 0;
}
int TFullRegenBuff::Update(TPlayer& p) {
  // A zero duration has nothing to spread the climb over: full at once.
  // Capped: the last update comes a little after the end and would overshoot
  // the maximum.
  const float fraction =
      Duration > 0 ? std::min(1.0f, static_cast<float>(MilliSecs() - Timer) / static_cast<float>(Duration)) : 1.0f;
  // Starting at 40 with a maximum of 100, half the duration gives 40 + 0.5 * 60 = 70. Any other
  // change to health during the buff is overwritten here.
  p._health = _startHealth + fraction * (p._maxHealth - _startHealth);
  return TBuff::Update(p);
}
int TFullRegenBuff::Finish(TPlayer& p) {
  p._buffDamageModifier = 1.0f;
  return 0;
}

int TIncreaseSpeedBuff::Begin(TPlayer& p) {
  p._buffSpeedModifier = Modifier;
  return 0;
}
int TIncreaseSpeedBuff::Finish(TPlayer& p) {
  p._buffSpeedModifier = 1.0f;
  return 0;
}

int TInfiniteHealthBuff::Begin(TPlayer& p) {
  p._buffDamageModifier = 0.0f;
  return 0;
}
int TInfiniteHealthBuff::Finish(TPlayer& p) {
  p._buffDamageModifier = 1.0f;
  return 0;
}

int TAmmoModifierBuff::Begin(TPlayer& p) {
  p._buffWeaponModifier = TWeapon::GetModifierByName(ModifierName());
  p._buffUnlimitedAmmo = 1;
  // The weapon is rebuilt after the modifier is set, so that the build can take it into account;
  // Finish keeps the same order to get the plain weapon back.
  p.BuildActiveWeapon();
  return 0;
}
int TAmmoModifierBuff::Finish(TPlayer& p) {
  p._buffWeaponModifier = nullptr;
  p._buffUnlimitedAmmo = 0;
  p.BuildActiveWeapon();
  return 0;
}
