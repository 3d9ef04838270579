// Timed buffs: one timed effect on one player.
//
// The food vending machine sells them; a player holds at most one, and a
// new one ends the old. The buff reaches every machine as the player's buff
// world event carrying the whole object (WriteObject / ReadObject: every
// field but Timer), and every machine runs it on its own copy of the
// player, timed by its own clock from the moment it arrived:
//
//   auto buff = NewObject<TIncreaseMaxHealthBuff>();
//   buff->Duration = 30000;
//   player->InvokeGiveBuff(buff);       // Finish old, Initialize, Begin
//   if (buff->Update(*player)) ...     // 1 once Duration has passed
//
// A buff changes the player through the player's registered fields
// ("_health", "_maxHealth", "_buffDamageModifier", "_buffUnlimitedAmmo",
// "_buffMaxHealthModifier", "_buffStrengthModifier", "_buffSpeedModifier",
// "_buffWeaponModifier") and its "BuildActiveWeapon" method, so it needs no
// more of the avatar class than the type registry shows; a field the entity
// does not have is left alone.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Image.h"
#include "platform/Object.h"

class TEntity;

class TBuff : public TObject {
  RF_CLASS(TBuff, TObject)
 public:
  int32_t Duration = 1000;  // ms
  int32_t ItemFrame = 0;    // frame of the icon in BuffIconStrip
  int32_t Timer = 0;        // when it began on this machine; never sent

  TBuff();
  // Starts the timer.
  virtual int Initialize(TEntity& player);
  virtual int Begin(TEntity& player);
  virtual int Finish(TEntity& player);
  // 1 once more than Duration ms have passed since Timer.
  virtual int Update(TEntity& player);
};
using BuffRef = std::shared_ptr<TBuff>;

// The buff icons, frames of 30 x 30; loaded by the first buff made.
ImageRef& BuffIconStrip();

class TRegenHealthBuff : public TBuff {
  RF_CLASS(TRegenHealthBuff, TBuff)
 public:
  float RegenAmount = 0.05f;  // health per tick
  int Update(TEntity& player) override;
};

class TReduceDamageBuff : public TBuff {
  RF_CLASS(TReduceDamageBuff, TBuff)
 public:
  float Modifier = 0.5f;
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;
};

class TUnlimitedAmmoBuff : public TBuff {
  RF_CLASS(TUnlimitedAmmoBuff, TBuff)
 public:
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;
};

class TIncreaseMaxHealthBuff : public TBuff {
  RF_CLASS(TIncreaseMaxHealthBuff, TBuff)
 public:
  float Modifier = 1.5f;
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;
};

class TIncreaseStrengthBuff : public TBuff {
  RF_CLASS(TIncreaseStrengthBuff, TBuff)
 public:
  float Modifier = 1.5f;
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;
};

// Invulnerable while health climbs from its value at the start to the
// maximum over Duration.
class TFullRegenBuff : public TBuff {
  RF_CLASS(TFullRegenBuff, TBuff)
 public:
  float _startHealth = 0;
  int Begin(TEntity& player) override;
  int Update(TEntity& player) override;
  int Finish(TEntity& player) override;
};

class TIncreaseSpeedBuff : public TBuff {
  RF_CLASS(TIncreaseSpeedBuff, TBuff)
 public:
  float Modifier = 1.5f;
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;
};

class TInfiniteHealthBuff : public TBuff {
  RF_CLASS(TInfiniteHealthBuff, TBuff)
 public:
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;
};

// Unlimited ammunition of a kind: the weapon modifier of that name replaces
// the slot's for weapons that list it.
class TAmmoModifierBuff : public TBuff {
  RF_CLASS(TAmmoModifierBuff, TBuff)
 public:
  int Begin(TEntity& player) override;
  int Finish(TEntity& player) override;

 protected:
  virtual const char* ModifierName() const { return ""; }
};

class TExplodeAmmoBuff : public TAmmoModifierBuff {
  RF_CLASS(TExplodeAmmoBuff, TAmmoModifierBuff)
 protected:
  const char* ModifierName() const override { return "explosive"; }
};

class TFireAmmoBuff : public TAmmoModifierBuff {
  RF_CLASS(TFireAmmoBuff, TAmmoModifierBuff)
 protected:
  const char* ModifierName() const override { return "incendiary"; }
};

class TFreezeAmmoBuff : public TAmmoModifierBuff {
  RF_CLASS(TFreezeAmmoBuff, TAmmoModifierBuff)
 protected:
  const char* ModifierName() const override { return "freeze"; }
};
