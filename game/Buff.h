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
// A buff changes the player's health and buff modifiers directly and has
// the player rebuild its active weapon when the ammunition kind changes;
// the player shows its icon (frame ItemFrame of BuffIconStrip) in the name
// bubble while it runs.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Image.h"
#include "platform/Object.h"

class TPlayer;

class TBuff : public TObject {
  RF_CLASS(TBuff, TObject)
 public:
  int32_t Duration = 1000;  // ms
  int32_t ItemFrame = 0;    // frame of the icon in BuffIconStrip
  int32_t Timer = 0;        // when it began on this machine; never sent

  TBuff();
  // Starts the timer.
  virtual int Initialize(TPlayer& player);
  virtual int Begin(TPlayer& player);
  virtual int Finish(TPlayer& player);
  // 1 once more than Duration ms have passed since Timer.
  virtual int Update(TPlayer& player);
};
using BuffRef = std::shared_ptr<TBuff>;

// The buff icons, frames of 30 x 30; loaded by the first buff made.
ImageRef& BuffIconStrip();

class TRegenHealthBuff : public TBuff {
  RF_CLASS(TRegenHealthBuff, TBuff)
 public:
  float RegenAmount = 0.05f;  // health per tick
  int Update(TPlayer& player) override;
};

class TReduceDamageBuff : public TBuff {
  RF_CLASS(TReduceDamageBuff, TBuff)
 public:
  float Modifier = 0.5f;
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

class TUnlimitedAmmoBuff : public TBuff {
  RF_CLASS(TUnlimitedAmmoBuff, TBuff)
 public:
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

class TIncreaseMaxHealthBuff : public TBuff {
  RF_CLASS(TIncreaseMaxHealthBuff, TBuff)
 public:
  float Modifier = 1.5f;
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

class TIncreaseStrengthBuff : public TBuff {
  RF_CLASS(TIncreaseStrengthBuff, TBuff)
 public:
  float Modifier = 1.5f;
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

// Invulnerable while health climbs from its value at the start to the
// maximum over Duration.
class TFullRegenBuff : public TBuff {
  RF_CLASS(TFullRegenBuff, TBuff)
 public:
  float _startHealth = 0;
  int Begin(TPlayer& player) override;
  int Update(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

class TIncreaseSpeedBuff : public TBuff {
  RF_CLASS(TIncreaseSpeedBuff, TBuff)
 public:
  float Modifier = 1.5f;
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

class TInfiniteHealthBuff : public TBuff {
  RF_CLASS(TInfiniteHealthBuff, TBuff)
 public:
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;
};

// Unlimited ammunition of a kind: the weapon modifier of that name replaces
// the slot's for weapons that list it.
class TAmmoModifierBuff : public TBuff {
  RF_CLASS(TAmmoModifierBuff, TBuff)
 public:
  int Begin(TPlayer& player) override;
  int Finish(TPlayer& player) override;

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
