// Move zones drift the movable objects in their box, and nothing else.
#include <gtest/gtest.h>

#include <functional>

#include "world/AreaMarkers.h"
#include "world/Light.h"
#include "world/PlayerStart.h"
#include "WorldFixture.h"

namespace {

// Runs a zone of 100 by 100 pixels at the origin over small boxes and checks which of them it
// shifts on Update. SetUp builds the zone and installs the fake host; each test then places its
// entities and ticks the zone. The host tells players and the zombie apart by comparing addresses
// with the fixture's members, so a test has to fill the ones it relies on before updating, and a
// member left null matches nothing.
class MoveZoneTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    zone = NewObject<TMoveZone>();
    zone->CollisionBoxWidth = zone->CollisionBoxHeight = 100;
    SetWorldHost(&host);
  }
  // The two players and the zombie of the test.
  class TZoneHost : public TFakeWorldHost {
   public:
    explicit TZoneHost(MoveZoneTest& test) : test(test) {}
    bool IsPlayer(const TEntity& e) override { return &e == test.local.get() || &e == test.remote.get(); }
    std::optional<float> ZombieHealth(const TEntity& e) override {
      return &e == test.zombie.get() ? std::optional<float>(50) : std::nullopt;
    }
    MoveZoneTest& test;
  };
  // A box from 40 to 50 on both axes lies wholly within the zone's 0 to 100.
  EntityRef Inside(EntityRef e) {
    e->X = e->Y = 40;
    e->CollisionBoxWidth = e->CollisionBoxHeight = 10;
    return e;
  }

  std::shared_ptr<TMoveZone> zone;
  EntityRef local, remote, zombie;
  TZoneHost host{*this};
};

TEST_F(MoveZoneTest, DriftsOnlyMovableActors) {
  local = Inside(NewObject<TEntity>());
  remote = Inside(NewObject<TEntity>());
  zombie = Inside(NewObject<TEntity>());
  EntityRef pickup = Inside(NewObject<TEntity>());
  EntityRef outside = NewObject<TEntity>();
  outside->X = 500;
  outside->CollisionBoxWidth = outside->CollisionBoxHeight = 10;
  // Placed map furniture standing in the zone.
  EntityRef start = Inside(NewObject<TPlayerStart>());
  EntityRef light = Inside(NewObject<TLight>());
  EntityRef marker = Inside(NewObject<TMarker>());
  EntityRef otherZone = Inside(NewObject<TMoveZone>());

  struct Case {
    const char* machine;
    int client;  // -1 on the server
    bool remoteMoves;
  };
  for (const Case& c : {Case{"client", 0, false}, Case{"server", -1, true}}) {
    SCOPED_TRACE(c.machine);
    host.localClientID = c.client;
    host.avatar = c.client >= 0 ? local : nullptr;
    // The first case has already moved some of these, so they go back to 40; 60 ticks of -0.5 then
    // give 40 - 30 = 10.
    for (auto& e : {local, remote, zombie, pickup, start, light, marker, otherZone}) e->X = e->Y = 40;
    // (0, -0.5) moves 30 pixels up per second at 60 ticks.
    for (int tick = 0; tick < 60; ++tick) zone->Update();
    EXPECT_FLOAT_EQ(local->Y, 10);
    EXPECT_FLOAT_EQ(pickup->Y, 10);
    EXPECT_FLOAT_EQ(pickup->X, 40);
    EXPECT_FLOAT_EQ(remote->Y, c.remoteMoves ? 10 : 40);
    EXPECT_FLOAT_EQ(zombie->Y, 40);
    EXPECT_FLOAT_EQ(outside->Y, 0);
    for (auto& e : {start, light, marker, otherZone}) EXPECT_FLOAT_EQ(e->Y, 40) << e->GetType().Name();
    EXPECT_FLOAT_EQ(zone->Y, 0);
  }
}

TEST_F(MoveZoneTest, StillZoneChangesNothingAndPushLeavesTheBox) {
  EntityRef crate = Inside(NewObject<TEntity>());
  zone->_yVelocity = 0;
  zone->Update();
  EXPECT_FLOAT_EQ(crate->X, 40);
  EXPECT_FLOAT_EQ(crate->Y, 40);
  // Pushed right until it no longer overlaps: its left edge at 100.
  zone->_xVelocity = 7;
  // Steps of 7 from 40 reach 96 after eight ticks, still overlapping, and 103 after the ninth; the
  // other eleven ticks add nothing.
  for (int tick = 0; tick < 20; ++tick) zone->Update();
  EXPECT_FLOAT_EQ(crate->X, 103);
}

}  // namespace
