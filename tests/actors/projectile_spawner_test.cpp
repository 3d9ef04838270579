/*
 * These tests place spawners in a room, advance time with Tick and inspect the shots or the saved
 * record. The fixture registers one weapon and one modifier in global lists, and a spawner looks
 * both up by name when it is initialized. The weapon it then fires is its own copy, which the
 * modifier may alter.
 */
#include <gtest/gtest.h>

#include "ShotsFixture.h"
#include "game/ProjectileSpawner.h"
#include "platform/Stream.h"

namespace {

class SpawnerTest : public ShotsTest {
 protected:
  void SetUp() override {
    ShotsTest::SetUp();
    ResetWeapons();
    Room();
    // A slow shot that stays where it was fired: every shot stays countable.
    auto w = Gun();
    w->Settings_Name = "Nailer";
    w->Settings_Fire_Interval = 250;
    w->Settings_No_Offset = 0;
    w->Projectile_Speed_Min = w->Projectile_Speed_Max = 0;
    w->Projectile_Destroy_On_Collision = 0;
    w->Projectile_Damage_Min = w->Projectile_Damage_Max = 0;
    WeaponList().push_back(w);
    auto fast = NewObject<TWeapon>();
    fast->ParseText("[Settings]\nName=fast\n[Projectile]\nSpeed_Min=3\nSpeed_Max=3\n");
    WeaponModifierList().push_back(fast);
  }
  // The weapon lists outlive a test, so they are emptied here as well as in SetUp.
  void TearDown() override {
    ResetWeapons();
    ShotsTest::TearDown();
  }
  // The names must be set before InitializeWeapon, which resolves them into the weapon to fire.
  std::shared_ptr<TProjectileSpawner> Spawner(const std::string& weapon, const std::string& modifier = "") {
    auto s = NewObject<TProjectileSpawner>();
    s->X = 200, s->Y = 100;
    s->_weaponName = weapon;
    s->_weaponModifierName = modifier;
    s->_direction = 6;  // east
    s->InitializeWeapon();
    return s;
  }
};

TEST_F(SpawnerTest, FiresAtMostOnceAFireInterval) {
  auto s = Spawner("Nailer");
  s->_active = 1;
  Tick(1000);
  // An interval of 250 fits four times into 1000.
  EXPECT_EQ(Projectiles().size(), 4u);
  for (auto& p : Projectiles()) {
    EXPECT_EQ(p->_clientID, 255);
    EXPECT_EQ(p->_firer, s);
    EXPECT_FLOAT_EQ(p->Angle, 270);
    // Exactly at the image centre (no image here: the position), no offset back.
    EXPECT_FLOAT_EQ(p->X, 200);
  }
}

TEST_F(SpawnerTest, AnUnknownWeaponFiresNothingAndAnUnknownModifierThePlainWeapon) {
  auto none = Spawner("No Such Gun");
  none->_active = 1;
  Tick(10);
  EXPECT_TRUE(Projectiles().empty());
  auto plain = Spawner("Nailer", "no such ammo");
  plain->_active = 1;
  Tick(1);
  // The first spawner is still active, so a count of one also shows that it stays silent.
  ASSERT_EQ(Projectiles().size(), 1u);
  EXPECT_FLOAT_EQ(Projectiles()[0]->_velocity, 0);
}

TEST_F(SpawnerTest, ModifiersChangeOnlyTheirSpawnersCopy) {
  auto fast = Spawner("Nailer", "fast");
  auto plain = Spawner("Nailer");
  fast->_active = plain->_active = 1;
  // One tick is far below the interval of 250, so each spawner fires exactly once.
  Tick(1);
  auto shots = Projectiles();
  ASSERT_EQ(shots.size(), 2u);
  // Shots are expected in the order their spawners were created, so index 0 belongs to the
  // modified one.
  EXPECT_FLOAT_EQ(shots[0]->_weapon->Projectile_Speed_Min, 3);
  EXPECT_FLOAT_EQ(shots[1]->_weapon->Projectile_Speed_Min, 0);
  EXPECT_FLOAT_EQ(TWeapon::GetByName("Nailer")->Projectile_Speed_Min, 0);
  // Even without a modifier the spawner holds a copy, not the listed weapon itself.
  EXPECT_NE(shots[1]->_weapon, TWeapon::GetByName("Nailer"));
}

TEST_F(SpawnerTest, OnlyTheServerTogglesItAndTheRecordRoundTrips) {
  auto s = Spawner("Nailer", "fast");
  s->OnTriggered(nullptr);
  EXPECT_EQ(s->_active, 0);  // a client follows the snapshot
  _host.server = true;
  s->OnTriggered(nullptr);
  EXPECT_EQ(s->_active, 1);
  s->OnTriggered(nullptr);
  EXPECT_EQ(s->_active, 0);
  // Saved as 1 because a new spawner might already hold 0, which would hide a field that Load
  // skipped.
  s->_active = 1;
  auto bank = std::make_shared<TBankStream>();
  s->Save(*bank);
  bank->Seek(0);
  auto back = NewObject<TProjectileSpawner>();
  back->Load(*bank);
  EXPECT_EQ(back->_active, 1);
  EXPECT_EQ(back->_weaponName, "Nailer");
  EXPECT_EQ(back->_weaponModifierName, "fast");
  EXPECT_EQ(back->_direction, 6);
  // Nothing here calls InitializeWeapon on the loaded spawner, so Load itself must leave it with a
  // usable weapon, modifier speed of 3 included.
  ASSERT_TRUE(back->_activeWeapon);
  EXPECT_FLOAT_EQ(back->_activeWeapon->Projectile_Speed_Min, 3);
}

}  // namespace
