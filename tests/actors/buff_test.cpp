#include <gtest/gtest.h>

#include <memory>

#include "actors/Buff.h"
#include "actors/Weapon.h"
#include "core/Serialize.h"
#include "platform/Clock.h"
#include "platform/Stream.h"
#include "world/Entity.h"
#include "world/EntityList.h"

// An avatar with the fields and the method buffs work on, as the player
// class registers them.
class TBuffTestAvatar : public TEntity {
  RF_CLASS(TBuffTestAvatar, TEntity)
 public:
  float _health = 100, _maxHealth = 100;
  float _buffDamageModifier = 1, _buffMaxHealthModifier = 1, _buffStrengthModifier = 1, _buffSpeedModifier = 1;
  int32_t _buffUnlimitedAmmo = 0;
  std::shared_ptr<TWeapon> _buffWeaponModifier;
  int32_t Builds = 0;
  int BuildActiveWeapon() {
    ++Builds;
    return 0;
  }
};
RF_REGISTER(TBuffTestAvatar) {
  t.Field("_health", &TBuffTestAvatar::_health);
  t.Field("_maxHealth", &TBuffTestAvatar::_maxHealth);
  t.Field("_buffDamageModifier", &TBuffTestAvatar::_buffDamageModifier);
  t.Field("_buffMaxHealthModifier", &TBuffTestAvatar::_buffMaxHealthModifier);
  t.Field("_buffStrengthModifier", &TBuffTestAvatar::_buffStrengthModifier);
  t.Field("_buffSpeedModifier", &TBuffTestAvatar::_buffSpeedModifier);
  t.Field("_buffUnlimitedAmmo", &TBuffTestAvatar::_buffUnlimitedAmmo);
  t.Field("_buffWeaponModifier", &TBuffTestAvatar::_buffWeaponModifier);
  t.Method("BuildActiveWeapon", &TBuffTestAvatar::BuildActiveWeapon);
}

namespace {

class BuffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorldState();
    ResetWeapons();
    avatar = NewObject<TBuffTestAvatar>();
  }
  void TearDown() override {
    ResetWeapons();
    ResetWorldState();
  }
  // Initialize and Begin, as the player's give step runs them.
  void Give(TBuff& buff) {
    buff.Initialize(*avatar);
    buff.Begin(*avatar);
  }
  TFakeClock clock{5000};
  std::shared_ptr<TBuffTestAvatar> avatar;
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
// maximum; the last update may pass the maximum slightly.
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
  EXPECT_FLOAT_EQ(avatar->_health, 100.8f);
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
    float TBuffTestAvatar::*field;
    float held;
  };
  const Case cases[] = {
      {std::make_shared<TReduceDamageBuff>(), &TBuffTestAvatar::_buffDamageModifier, 0.5f},
      {std::make_shared<TInfiniteHealthBuff>(), &TBuffTestAvatar::_buffDamageModifier, 0.0f},
      {std::make_shared<TIncreaseStrengthBuff>(), &TBuffTestAvatar::_buffStrengthModifier, 1.5f},
      {std::make_shared<TIncreaseSpeedBuff>(), &TBuffTestAvatar::_buffSpeedModifier, 1.5f},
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
// held, and the weapon is rebuilt at both ends; without such a modifier
// only the unlimited ammunition remains.
TEST_F(BuffTest, AmmoBuffsSetTheModifier) {
  auto explosive = std::make_shared<TWeapon>();
  explosive->Settings_Name = "Explosive";
  WeaponModifierList().push_back(explosive);
  TExplodeAmmoBuff buff;
  Give(buff);
  EXPECT_EQ(avatar->_buffWeaponModifier, explosive);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 1);
  EXPECT_EQ(avatar->Builds, 1);
  buff.Finish(*avatar);
  EXPECT_EQ(avatar->_buffWeaponModifier, nullptr);
  EXPECT_EQ(avatar->_buffUnlimitedAmmo, 0);
  EXPECT_EQ(avatar->Builds, 2);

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
