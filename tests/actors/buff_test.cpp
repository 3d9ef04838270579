#include <gtest/gtest.h>

#include <memory>

#include "game/Buff.h"
#include "game/Player.h"
#include "game/Weapon.h"
#include "core/Serialize.h"
#include "platform/Clock.h"
#include "platform/Stream.h"
#include "world/Entity.h"
#include "world/EntityList.h"

namespace {

class BuffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorldState();
    ResetWeapons();
    avatar = NewObject<TPlayer>();
  }
  void TearDown() override {
    avatar->Dispose();
    PlayerList().clear();
    ResetWeapons();
    ResetWorldState();
  }
  // Initialize and Begin, as the player's give step runs them.
  void Give(TBuff& buff) {
    buff.Initialize(*avatar);
    buff.Begin(*avatar);
  }
  TFakeClock clock{5000};
  PlayerRef avatar;
};

TEST_F(BuffTest, ExpiresAfterDuration) {
  TBuff buff;
  Give(buff);
  EXPECT_EQ(buff.Timer, 5000);
  clock.Set(6000);
  EXPECT_EQ(buff.Update(*avatar), 0);  // exactly Duration: still running
  clock.Set(6001);
  EXPECT_EQ(buff.Update(*avatar), 1);
}

TEST_F(BuffTest, MaxHealthRisesAndFallsBack) {
  TIncreaseMaxHealthBuff buff;
  Give(buff);
  EXPECT_FLOAT_EQ(avatar->_maxHealth, 150);
  EXPECT_FLOAT_EQ(avatar->_health, 150);
  EXPECT_FLOAT_EQ(avatar->_buffMaxHealthModifier, 1.5f);
  buff.Finish(*avatar);
  EXPECT_FLOAT_EQ(avatar->_maxHealth, 100);
  EXPECT_FLOAT_EQ(avatar->_health, 100);  // above the maximum: cut
  EXPECT_FLOAT_EQ(avatar->_buffMaxHealthModifier, 1.0f);
  // Health below the old maximum stays where it is.
  Give(buff);
  avatar->_health = 40;
  buff.Finish(*avatar);
  EXPECT_FLOAT_EQ(avatar->_health, 40);
}

// Full regeneration: invulnerable while health climbs linearly to the
// maximum; the last update, a little after the end, stops at the maximum.
TEST_F(BuffTest, FullRegenClimbsLinearly) {
  TFullRegenBuff buff;
  buff.Duration = 2000;
  avatar->_health = 20;
  Give(buff);
  EXPECT_FLOAT_EQ(avatar->_buffDamageModifier, 0);
  clock.Set(5500);
  EXPECT_EQ(buff.Update(*avatar), 0);
  EXPECT_FLOAT_EQ(avatar->_health, 40);
  clock.Set(7000);
  EXPECT_EQ(buff.Update(*avatar), 0);
  EXPECT_FLOAT_EQ(avatar->_health, 100);
  clock.Set(7020);
  EXPECT_EQ(buff.Update(*avatar), 1);
  EXPECT_FLOAT_EQ(avatar->_health, 100);
  buff.Finish(*avatar);
  EXPECT_FLOAT_EQ(avatar->_buffDamageModifier, 1);

  // A record with no duration ends full at once instead of dividing by 0.
  TFullRegenBuff instant;
  instant.Duration = 0;
  avatar->_health = 10;
  Give(instant);
  instant.Update(*avatar);
  EXPECT_FLOAT_EQ(avatar->_health, 100);
}

TEST_F(BuffTest, RegenCapsAtMaximum) {
  TRegenHealthBuff buff;
  buff.RegenAmount = 30;
  avatar->_health = 50;
  Give(buff);
  buff.Update(*avatar);
  EXPECT_FLOAT_EQ(avatar->_health, 80);
  buff.Update(*avatar);
  EXPECT_FLOAT_EQ(avatar->_health, 100);
}

// The plain modifier buffs set their field while held and put back the
// neutral value.
TEST_F(BuffTest, ModifiersReturnToNeutral) {
  struct Case {
    std::shared_ptr<TBuff> buff;
    float TPlayer::*field;
    float held;
  };
  const Case cases[] = {
      {std::make_shared<TReduceDamageBuff>(), &TPlayer::_buffDamageModifier, 0.5f},
      {std::make_shared<TInfiniteHealthBuff>(), &TPlayer::_buffDamageModifier, 0.0f},
      {std::make_shared<TIncreaseStrengthBuff>(), &TPlayer::_buffStrengthModifier, 1.5f},
      {std::make_shared<TIncreaseSpeedBuff>(), &TPlayer::_buffSpeedModifier, 1.5f},
  };
  for (const Case& c : cases) {
    Give(*c.buff);
    EXPECT_FLOAT_EQ((*avatar).*c.field, c.held) << c.buff->GetType().Name();
    c.buff->Finish(*avatar);
    EXPECT_FLOAT_EQ((*avatar).*c.field, 1.0f) << c.buff->GetType().Name();
  }
  TUnlimitedAmmoBuff ammo;
  Give(ammo);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 1);
  ammo.Finish(*avatar);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 0);
}

// Ammunition buffs: the modifier of that name replaces the slot's while
// held, and the player's active weapon is rebuilt at both ends; without
// such a modifier only the unlimited ammunition remains.
TEST_F(BuffTest, AmmoBuffsSetTheModifier) {
  auto explosive = std::make_shared<TWeapon>();
  explosive->ParseText("[Settings]\nFire_Interval=999\n");
  explosive->Settings_Name = "Explosive";
  explosive->Settings_Modifier_Name = "explosive";
  WeaponModifierList().push_back(explosive);
  auto rifle = std::make_shared<TWeapon>();
  rifle->Settings_Name = "Rifle";
  rifle->Settings_Fire_Interval = 100;
  rifle->Modifiers_Modifier = {"explosive"};
  avatar->_weaponSlots[0] = rifle;
  avatar->_activeWeaponSlot = 0;
  avatar->BuildActiveWeapon();
  ASSERT_TRUE(avatar->_activeWeapon);
  EXPECT_FLOAT_EQ(avatar->_activeWeapon->Settings_Fire_Interval, 100);
  TExplodeAmmoBuff buff;
  Give(buff);
  EXPECT_EQ(avatar->_buffWeaponModifier, explosive);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 1);
  EXPECT_FLOAT_EQ(avatar->_activeWeapon->Settings_Fire_Interval, 999);
  buff.Finish(*avatar);
  EXPECT_EQ(avatar->_buffWeaponModifier, nullptr);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 0);
  EXPECT_FLOAT_EQ(avatar->_activeWeapon->Settings_Fire_Interval, 100);

  TFreezeAmmoBuff freeze;  // no "freeze" modifier loaded
  Give(freeze);
  EXPECT_EQ(avatar->_buffWeaponModifier, nullptr);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 1);
}

// The buff world event carries the object: every field but the timer,
// which each machine starts itself.
TEST_F(BuffTest, TravelsWithoutItsTimer) {
  auto buff = NewObject<TIncreaseSpeedBuff>();
  buff->Duration = 45000;
  buff->ItemFrame = 6;
  buff->Modifier = 1.25f;
  buff->Timer = 1234;
  TBankStream stream;
  WriteObject(stream, buff);
  stream.Seek(0);
  clock.Set(9000);
  auto back = ObjectCast<TIncreaseSpeedBuff>(ReadObject(stream, TBuff::StaticType()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Duration, 45000);
  EXPECT_EQ(back->ItemFrame, 6);
  EXPECT_FLOAT_EQ(back->Modifier, 1.25f);
  EXPECT_EQ(back->Timer, 9000);
}

}  // namespace
