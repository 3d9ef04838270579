/*
 * Checks what a TDamageZone hurts, how often, how long it lives, how many particles it spawns and
 * what its map record keeps. Zone() makes the zone, Target() adds things that log their hits, and
 * after Tick() the tests read those logs or the zone's own fields. SetUp() puts the camera at the
 * origin, so world and screen coordinates agree.
 */
#include <gtest/gtest.h>

#include "ShotsFixture.h"
#include "game/DamageZone.h"
#include "platform/Stream.h"
#include "world/Decal.h"

namespace {

class DamageZoneTest : public ShotsTest {
 protected:
  void SetUp() override {
    ShotsTest::SetUp();
    Room();
    _host.cameraX = _host.cameraY = 0.0f;
    _host.screenWidth = 640;
    _host.screenHeight = 480;
  }
  // A negative range, the default, leaves the zone a rectangle of w by h; zero or more makes it a
  // circle around X, Y. Both boxes get the same size, so no test depends on which one the zone
  // reads.
  std::shared_ptr<TDamageZone> Zone(float x, float y, int w, int h, float range = -1) {
    auto z = NewObject<TDamageZone>();
    z->X = x, z->Y = y;
    z->BoundingBoxWidth = z->CollisionBoxWidth = w;
    z->BoundingBoxHeight = z->CollisionBoxHeight = h;
    z->_range = range;
    z->_effect = 1;
    return z;
  }
  static int Decals() {
    int n = 0;
    for (const EntityRef& e : EntityList.Items()) n += e->IsA<TDecal>();
    return n;
  }
};

TEST_F(DamageZoneTest, ARectangleHurtsWhatOverlapsItEveryHalfSecond) {
  auto zone = Zone(100, 100, 64, 64);
  // The zone covers 100 to 164 on both axes, so 150 lies inside and 170 starts past the right
  // edge. The other two overlap it as well: only their cleared flags can spare them.
  auto inside = Target(150, 150), outside = Target(170, 100), off = Target(120, 120), hidden = Target(130, 130);
  off->Enabled = 0;
  hidden->Visible = 0;
  Tick(500);
  EXPECT_EQ(inside->Count("explosion"), 0);
  Tick(1);
  ASSERT_EQ(inside->Count("explosion"), 1);
  EXPECT_FLOAT_EQ(inside->Hits[0].Damage, 4.0f);
  Tick(501);
  EXPECT_EQ(inside->Count("explosion"), 2);
  EXPECT_EQ(outside->Count("explosion"), 0);
  EXPECT_EQ(off->Count("explosion"), 0);
  EXPECT_EQ(hidden->Count("explosion"), 0);
}

TEST_F(DamageZoneTest, ACircleGrowsAQuarterPixelATickToItsRange) {
  auto zone = Zone(200, 200, 16, 16, 48);
  auto t = Target(192 + 40, 192);  // centre 40 pixels east of the zone's position
  Tick(1);
  EXPECT_FLOAT_EQ(zone->_realRange, 0.25f);
  Tick(159);
  EXPECT_EQ(t->Count("explosion"), 0);  // the passes so far found a radius below 40
  // 160 ticks gave 40 pixels; 32 more at 0.25 add 8 and reach the range of 48.
  Tick(32);
  EXPECT_FLOAT_EQ(zone->_realRange, 48.0f);
  Tick(10);
  EXPECT_FLOAT_EQ(zone->_realRange, 48.0f);
  Tick(400);
  EXPECT_GE(t->Count("explosion"), 1);
}

TEST_F(DamageZoneTest, ARangeOfNothingHurtsOnlyWhatIsCentredOnIt) {
  auto zone = Zone(200, 200, 16, 16, 0);
  // A target's centre is 8 pixels from its corner: 192 puts it exactly on 200, 193 one pixel off.
  auto on = Target(192, 192), beside = Target(193, 192);
  Tick(501);
  EXPECT_EQ(on->Count("explosion"), 1);
  EXPECT_EQ(beside->Count("explosion"), 0);
}

TEST_F(DamageZoneTest, TheServerEndsAZoneAtItsLifetime) {
  _host.server = true;
  auto forever = Zone(0, 0, 8, 8), brief = Zone(0, 0, 8, 8), timed = Zone(0, 0, 8, 8);
  brief->_lifetime = 0;
  timed->_lifetime = 100;
  Tick(1);
  // A lifetime of 0 ends the zone at its first tick; the default outlasts all 5101 ticks here.
  EXPECT_TRUE(brief->Disposed);
  EXPECT_FALSE(timed->Disposed);
  Tick(100);
  EXPECT_TRUE(timed->Disposed);
  Tick(5000);
  EXPECT_FALSE(forever->Disposed);
}

TEST_F(DamageZoneTest, ParticlesPerTickFollowTheArea) {
  auto flamer = NewObject<TWeapon>();
  flamer->Projectile_Image = MakeImage(8, 8);
  struct Case {
    int size, particles;
  } cases[] = {{64, 1}, {200, 16}};
  for (const Case& c : cases) {
    auto zone = Zone(50, 50, c.size, c.size);
    zone->_effect = 0;
    zone->_flamethrowerWeapon = flamer;
    EXPECT_EQ(zone->SpawnParticles(), c.particles);
    EXPECT_EQ(Decals(), c.particles);
    // Decals() counts the whole entity list, so this case's decals must go before the next case
    // expects exactly 16.
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TDecal>()) e->Dispose();
    zone->X = 5000;  // off screen: none
    EXPECT_EQ(zone->SpawnParticles(), 0);
    zone->Dispose();
  }
}

TEST_F(DamageZoneTest, TheMapRecordRoundTripsAndHidesTheZoneInTheGame) {
  auto zone = Zone(10, 20, 30, 40, 12.5f);
  zone->_damage_per_second = 3;
  zone->_effect = 2;
  zone->_lifetime = 15000;
  auto bank = std::make_shared<TBankStream>();
  zone->Save(*bank);
  bank->Seek(0);
  auto back = NewObject<TDamageZone>();
  back->Load(*bank);
  EXPECT_FLOAT_EQ(back->_damage_per_second, 3);
  EXPECT_EQ(back->_effect, 2);
  EXPECT_FLOAT_EQ(back->_range, 12.5f);
  EXPECT_EQ(back->_lifetime, 15000);
  EXPECT_FLOAT_EQ(back->X, 10);
  EXPECT_EQ(back->BoundingBoxHeight, 40);
  EXPECT_EQ(back->Visible, 0);
  EXPECT_EQ(back->Collision, -1);
}

}  // namespace
