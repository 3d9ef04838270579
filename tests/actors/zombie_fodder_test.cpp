// The fodder pool on a real indoor map: creation up to the cap, recycling,
// parking on death, the attack hysteresis.
#include <gtest/gtest.h>

#include "ZombieFixture.h"
#include "game/Fodder.h"
#include "world/AreaMarkers.h"

namespace {

class FodderTest : public ZombieTest {
 protected:
  // Three layers of open floor, all of it one active indoor area.
  MapRef Indoors(int w = 60, int h = 40) {
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    auto map = Use(MakeTextMap(rows));
    AddTextLayer(map, rows);
    AddTextLayer(map, rows);
    _area = NewObject<TInsideMapMarker>();
    _area->ZoneActive = 1;
    for (const auto& layer : map->Layers)
      for (int c = 0; c < layer->TileData.Width(); ++c)
        for (int r = 0; r < layer->TileData.Height(); ++r) {
          layer->TileData(c, r)->InsideArea = 1;
          layer->TileData(c, r)->InsideAreaMarker = _area;
        }
    map->InsideAreaEncapsulated = 1;
    return map;
  }
  std::shared_ptr<TInsideMapMarker> _area;
};

TEST_F(FodderTest, PoolFillsToTheCapThenRecyclesOnlyFarOrParkedOnes) {
  auto state = Match(Indoors());
  state->_maximumFodderZombies = 3;
  auto p = Player(480, 320);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TFodderZombie::SpawnFodderZombies(), 1);
  Dispatch();
  ASSERT_EQ(FodderZombieList().size(), 3u);
  EXPECT_EQ(TZombie::CountZombies(), 0) << "fodder zombies are not counted";
  for (const auto& f : FodderZombieList()) {
    EXPECT_EQ(f->_isSpawned, 1);
    EXPECT_EQ(f->_movedThisFrame, 1);
    float d = 0;
    TZombie::FindClosestPlayerToPosition(f->X, f->Y, d);
    EXPECT_LE(d, 260);
    EXPECT_EQ(TZombie::ZombieOnPlayerScreen(p, *f, f->X, f->Y, 0), 0) << "placed out of the player's sight";
  }
  // All near and spawned: nothing to recycle.
  EXPECT_EQ(TFodderZombie::SpawnFodderZombies(), 0);
  // One left far behind is moved near the player again, without being parked.
  auto far = FodderZombieList()[1];
  far->X = 2000;
  EXPECT_EQ(TFodderZombie::SpawnFodderZombies(), 1);
  Dispatch();
  EXPECT_LT(far->X, 1000);
  EXPECT_EQ(FodderZombieList().size(), 3u);
}

TEST_F(FodderTest, KillingParksItAndItComesBackWithFullHealth) {
  auto state = Match(Indoors());
  state->_maximumFodderZombies = 1;
  Player(480, 320);
  ASSERT_EQ(TFodderZombie::SpawnFodderZombies(), 1);
  Dispatch();
  auto f = FodderZombieList()[0];
  auto gun = Weapon(1);
  f->InvokeDamage(50, 0, gun, 0, -1, -1);
  Dispatch();
  EXPECT_EQ(state->Count("killed"), 1);
  EXPECT_EQ(f->_isSpawned, 0) << "parked, not destroyed";
  EXPECT_EQ(f->Visible, 0);
  EXPECT_FALSE(f->Disposed);
  EXPECT_EQ(FodderZombieList().size(), 1u);
  EXPECT_EQ(TFodderZombie::SpawnFodderZombies(), 0) << "not before the recycle delay";
  Advance(501);
  EXPECT_EQ(TFodderZombie::SpawnFodderZombies(), 1);
  Dispatch();
  EXPECT_EQ(f->_isSpawned, 1);
  EXPECT_EQ(f->_dead, 0);
  EXPECT_FLOAT_EQ(f->_health, f->_maxHealth);
  f->InvokeDamage(50, 0, gun, 0, -1, -1);
  Dispatch();
  EXPECT_EQ(state->Count("killed"), 2) << "the kill hook fires again on its next death";
  // While a map loads, disposing does nothing.
  Advance(501);
  TFodderZombie::SpawnFodderZombies();
  Dispatch();
  state->_loadingMap = 1;
  f->Dispose();
  Dispatch();
  EXPECT_EQ(f->_isSpawned, 1);
}

TEST_F(FodderTest, AttacksUnder65IdlesOver85KeepsItsStateBetween) {
  auto state = Match(Indoors());
  auto p = Player(480, 320);
  auto f = Zombie<TFodderZombie>(0, 0);
  f->_isSpawned = 1;
  // Places the centre of the collision box at a distance from the player's image centre.
  auto at = [&](float d) {
    f->X = 496 + d - (f->CollisionBoxX + f->CollisionBoxWidth / 2.0f);
    f->Y = 336 - (f->CollisionBoxY + f->CollisionBoxHeight / 2.0f);
  };
  struct Step {
    float distance;
    int attacking;
  } steps[] = {{70, 0}, {60, 1}, {70, 1}, {80, 1}, {90, 0}, {70, 0}};
  for (const Step& s : steps) {
    at(s.distance);
    f->UpdateAI();
    EXPECT_EQ(f->_attacking, s.attacking) << s.distance;
  }
  (void)state, (void)p;
}

}  // namespace
