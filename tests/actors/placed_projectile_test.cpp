#include <gtest/gtest.h>

#include "ShotsFixture.h"
#include "game/PlacedProjectile.h"

namespace {

class MineTest : public ShotsTest {
 protected:
  void SetUp() override {
    ShotsTest::SetUp();
    // A room 10 cells square: the north wall ends at y 16, the south wall starts at y 144.
    std::vector<std::string> rows(10, std::string(10, '.'));
    for (int i = 0; i < 10; ++i) rows[0][size_t(i)] = rows[9][size_t(i)] = rows[size_t(i)][0] = rows[size_t(i)][9] = '#';
    Room(rows);
  }
  static WeaponRef Mines(float radius) {
    auto w = NewObject<TWeapon>();
    w->Settings_Bullet_mode = "Placeable";
    w->Projectile_Image = MakeImage(8, 8);
    w->Placeable_Place_Radius = radius;
    w->Explosion_Radius_Max = 100;
    w->BuildDirectionTables();
    return w;
  }
};

TEST_F(MineTest, TheWallMustBeWithinThePlaceRadius) {
  // Facing north from y 24: the probe 4 pixels above the mine reaches the wall 5 pixels ahead.
  EXPECT_EQ(CanPlace(Mines(8), 80, 24, 0, 180, 0, 0), 1);
  EXPECT_EQ(CanPlace(Mines(5), 80, 24, 0, 180, 0, 0), 1);
  EXPECT_EQ(CanPlace(Mines(4), 80, 24, 0, 180, 0, 0), 0);
  EXPECT_EQ(CanPlace(Mines(0), 80, 20, 0, 180, 0, 0), 1);  // one pixel is always probed
  // A client's shot with no wall in reach is refused and leaves nothing behind.
  EXPECT_EQ(SpawnProjectile(Mines(4), 80, 24, 0, 180, 0, nullptr, 0, -1, -1, -1, -1, 1, nullptr), 0);
  for (const EntityRef& e : EntityList.Items()) EXPECT_FALSE(e->IsA<TPlaceableProjectile>());
}

TEST_F(MineTest, TheBeamRunsToTheOppositeWallAndAZombieFreeBlastHurtsWithinTheRadius) {
  auto mine = NewObject<TPlaceableProjectile>();
  mine->_weapon = Mines(8);
  mine->Image = mine->_weapon->Projectile_Image;
  mine->Direction = 0;  // on the north wall, the beam runs south
  mine->X = 80, mine->Y = 12;
  Tick(40);
  EXPECT_EQ(mine->_calculatingBeam, 0);
  float x1, y1, x2, y2;
  mine->GetBeamPosition(x1, y1, x2, y2, -1, -1);
  EXPECT_FLOAT_EQ(x1, 84);
  EXPECT_FLOAT_EQ(y2, 143);  // the last free pixel before the south wall
  auto nearby = Target(100, 40), far = Target(100, 130);
  class TTargetsArePlayers : public TFakeWorldHost {
   public:
    bool IsPlayer(const TEntity& e) override { return e.IsA<TShotTarget>(); }
  } host;
  SetWorldHost(&host);
  mine->_damage = 50;
  mine->OnTripped();
  EXPECT_TRUE(mine->Disposed);
  ASSERT_EQ(nearby->Count("explosion"), 1);
  EXPECT_FLOAT_EQ(nearby->Hits[0].Damage, 50);  // full strength, no fall-off
  EXPECT_EQ(far->Count("explosion"), 0);
}

}  // namespace
