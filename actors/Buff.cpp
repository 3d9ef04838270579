/*
 * Each buff changes the player through registry fields: Begin writes its value, and Finish writes
 * a fixed neutral one (1.0, 0 or an empty reference) rather than what stood there before. Two
 * effects that share a field, such as "_buffDamageModifier", therefore cannot overlap, as the
 * first Finish would cancel both. Maximum health differs: it is multiplied and later divided back.
 * Update only reports expiry by returning 1; calling Finish is left to the caller. Kinds with work
 * per tick do it first and then hand over to TBuff::Update for the timing.
 */
#include "actors/Buff.h"

#include <algorithm>
#include <string_view>

#include "actors/Weapon.h"
#include "platform/Clock.h"
#include "world/Entity.h"

RF_REGISTER(TBuff) {
  t.Field("Duration", &TBuff::Duration);
  t.Field("ItemFrame", &TBuff::ItemFrame);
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

namespace {

// The player's fields by their registered names.
float GetF(const TEntity& p, std::string_view name) {
  // A missing field reads as 0, so on an entity without "_maxHealth" the caps below would hold
  // "_health" at 0 or less.
  const TField* f = p.GetType().FindField(name);
  return f ? static_cast<float>(f->GetDouble(p)) : 0.0f;
}

void SetV(TEntity& p, std::string_view name, const TValue& value) {
  if (const TField* f = p.GetType().FindField(name)) f->Set(p, value);
}
void SetF(TEntity& p, std::string_view name, float v) { SetV(p, name, TValue(static_cast<double>(v))); }
void SetI(TEntity& p, std::string_view name, int v) { SetV(p, name, TValue(static_cast<int64_t>(v))); }

void BuildActiveWeapon(TEntity& p) {
  if (const TMethod* m = p.GetType().FindMethod("BuildActiveWeapon")) m->Invoke(p, {});
}

}  // namespace

TBuff::TBuff() : Timer(MilliSecs()) {
  static bool loaded = false;
  if (!loaded) {
    // Set before the load, so the strip is requested once per run even if that load yields
    // nothing.
    loaded = true;
    BuffIconStrip() = LoadAnimImage("pak::Bin\\Graphics\\HUD\\UI\\FoodVendingMachine\\items.png", 30, 30, 0, 0, -1);
  }
}

int TBuff::Initialize(TEntity&) {
  Timer = MilliSecs();
  return 0;
}
int TBuff::Begin(TEntity&) { return 0; }
int TBuff::Finish(TEntity&) { return 0; }
// The comparison is strict: with Duration 1000 a buff aged exactly 1000 ms still runs, and the
// first call at 1001 or later ends it.
int TBuff::Update(TEntity&) { return MilliSecs() - Timer > Duration ? 1 : 0; }

int TRegenHealthBuff::Update(TEntity& p) {
  // The amount is added per call and not scaled by elapsed time, so the healing rate follows the
  // tick rate: 0.05 at 60 calls a second gives 3 health a second.
  SetF(p, "_health", std::min(GetF(p, "_health") + RegenAmount, GetF(p, "_maxHealth")));
  return TBuff::Update(p);
}

int TReduceDamageBuff::Begin(TEntity& p) {
  SetF(p, "_buffDamageModifier", Modifier);
  return 0;
}
int TReduceDamageBuff::Finish(TEntity& p) {
  SetF(p, "_buffDamageModifier", 1.0f);
  return 0;
}

int TUnlimitedAmmoBuff::Begin(TEntity& p) {
  SetI(p, "_buffUnlimitedAmmo", 1);
  return 0;
}
int TUnlimitedAmmoBuff::Finish(TEntity& p) {
  SetI(p, "_buffUnlimitedAmmo", 0);
  return 0;
}

int TIncreaseMaxHealthBuff::Begin(TEntity& p) {
  SetF(p, "_buffMaxHealthModifier", Modifier);
  SetF(p, "_maxHealth", GetF(p, "_maxHealth") * Modifier);
  // Reads the maximum just raised, so this must follow the line above: 100 with a modifier of 1.5
  // becomes 150, and health is filled to 150.
  SetF(p, "_health", GetF(p, "_maxHealth"));
  return 0;
}
int TIncreaseMaxHealthBuff::Finish(TEntity& p) {
  SetF(p, "_buffMaxHealthModifier", 1.0f);
  // A modifier of 0 (a damaged record) would make the maximum infinite.
  if (Modifier != 0.0f) SetF(p, "_maxHealth", GetF(p, "_maxHealth") / Modifier);
  // Clamps after the division: with the maximum back from 150 to 100, health of 120 drops to 100
  // while 80 stays 80.
  SetF(p, "_health", std::min(GetF(p, "_maxHealth"), GetF(p, "_health")));
  return 0;
}

int TIncreaseStrengthBuff::Begin(TEntity& p) {
  SetF(p, "_buffStrengthModifier", Modifier);
  return 0;
}
int TIncreaseStrengthBuff::Finish(TEntity& p) {
  SetF(p, "_buffStrengthModifier", 1.0f);
  return 0;
}

int TFullRegenBuff::Begin(TEntity& p) {
  SetF(p, "_buffDamageModifier", 0.0f);
  _startHealth = GetF(p, "_health");
  return 0;
}
int TFullRegenBuff::Update(TEntity& p) {
  // A zero duration has nothing to spread the climb over: full at once.
  const float fraction = Duration > 0 ? static_cast<float>(MilliSecs() - Timer) / static_cast<float>(Duration) : 1.0f;
  // Computed from the starting value each time, not accumulated, so other changes to health during
  // the buff are overwritten. From 40 towards 100 over 30000 ms, the call at 15000 ms sets 40 +
  // 0.5 * 60 = 70.
  SetF(p, "_health", _startHealth + fraction * (GetF(p, "_maxHealth") - _startHealth));
  return TBuff::Update(p);
}
int TFullRegenBuff::Finish(TEntity& p) {
  SetF(p, "_buffDamageModifier", 1.0f);
  return 0;
}

int TIncreaseSpeedBuff::Begin(TEntity& p) {
  SetF(p, "_buffSpeedModifier", Modifier);
  return 0;
}
int TIncreaseSpeedBuff::Finish(TEntity& p) {
  SetF(p, "_buffSpeedModifier", 1.0f);
  return 0;
}

int TInfiniteHealthBuff::Begin(TEntity& p) {
  SetF(p, "_buffDamageModifier", 0.0f);
  return 0;
}
int TInfiniteHealthBuff::Finish(TEntity& p) {
  SetF(p, "_buffDamageModifier", 1.0f);
  return 0;
}

int TAmmoModifierBuff::Begin(TEntity& p) {
  SetV(p, "_buffWeaponModifier", TValue(ObjectRef(TWeapon::GetModifierByName(ModifierName()))));
  SetI(p, "_buffUnlimitedAmmo", 1);
  // Rebuilt last, once the modifier is in place; Finish does the same after clearing it, so the
  // weapon does not keep the old kind.
  BuildActiveWeapon(p);
  return 0;
}
int TAmmoModifierBuff::Finish(TEntity& p) {
  SetV(p, "_buffWeaponModifier", TValue(ObjectRef()));
  SetI(p, "_buffUnlimitedAmmo", 0);
  BuildActiveWeapon(p);
  return 0;
}
