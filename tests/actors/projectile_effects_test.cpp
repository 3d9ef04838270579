/*
 * Each test builds a weapon in code, calls one of the effect spawners directly, and then reads the
 * resulting decals out of the shared entity list. Random ranges are pinned by giving Min and Max
 * the same value, so positions and counts can be checked exactly. Where a test spawns twice, it
 * disposes of the first batch so that the second can be checked alone.
 */
#include <gtest/gtest.h>

#include "ShotsFixture.h"
#include "game/WeaponEffects.h"
#include "world/Gib.h"

namespace {

// Returns a separate vector of owning pointers, so a loop over it can dispose of entities without
// disturbing its own iteration.
template <class T>
std::vector<std::shared_ptr<T>> All() {
  std::vector<std::shared_ptr<T>> out;
  for (const EntityRef& e : EntityList.Items())
    if (e->IsA<T>()) out.push_back(std::static_pointer_cast<T>(e));
  return out;
}

// The offsets must be set before BuildDirectionTables. Callers shooting from 100, 100 in direction
// 0 get a muzzle at 105, 93.
WeaponRef Smoky() {
  auto w = NewObject<TWeapon>();
  w->Muzzle_Smoke_Image = MakeImage(4, 4);
  w->Muzzle_Smoke_Spawn_Min = w->Muzzle_Smoke_Spawn_Max = 3;
  w->Muzzle_Smoke_Duration_Min = w->Muzzle_Smoke_Duration_Max = 1000;
  w->Muzzle_Smoke_Y_Start_Min = w->Muzzle_Smoke_Y_Start_Max = 2;
  w->Muzzle_Smoke_Y_End_Min = w->Muzzle_Smoke_Y_End_Max = 10;
  w->Settings_Muzzle_Offset_X_N = 5;
  w->Settings_Muzzle_Offset_Y_N = -7;
  w->BuildDirectionTables();
  return w;
}

TEST_F(ShotsTest, AWeaponWithoutSmokeKeysMakesNoSmoke) {
  auto w = NewObject<TWeapon>();
  w->Muzzle_Smoke_Image = MakeImage(4, 4);
  SpawnSmokePuff(*w, 10, 10, 0, 0, -1, -1, -1);
  EXPECT_TRUE(All<TParticleDecal>().empty());
}

TEST_F(ShotsTest, MuzzleSmokeStartsAtTheMuzzleOrTheGivenStartOneLayerUp) {
  auto w = Smoky();
  SpawnSmokePuff(*w, 100, 100, 2, 0, -1, -1, -1);
  auto puffs = All<TParticleDecal>();
  ASSERT_EQ(puffs.size(), 3u);
  for (auto& p : puffs) {
    EXPECT_FLOAT_EQ(p->StartX, 105);
    // Y keys are subtracted, so smoke rises: 100 - 7 gives 93, then the puff runs from 91 up to
    // 83.
    EXPECT_FLOAT_EQ(p->StartY, 93 - 2);
    EXPECT_FLOAT_EQ(p->EndY, 93 - 10);
    EXPECT_EQ(p->LayerIndex, 3);
    EXPECT_EQ(p->_useCollision, 0);
    p->Dispose();
  }
  // startX given, startY -1: x from the start, y from the shooter plus the offset.
  SpawnSmokePuff(*w, 100, 100, 2, 0, 40, -1, -1);
  for (auto& p : All<TParticleDecal>()) {
    EXPECT_FLOAT_EQ(p->StartX, 40);
    EXPECT_FLOAT_EQ(p->StartY, 91);
  }
}

TEST_F(ShotsTest, ScatterMovesStartAndEndAlike) {
  auto w = Smoky();
  w->Muzzle_Smoke_Spawn_Min = w->Muzzle_Smoke_Spawn_Max = 20;
  SpawnSmokePuff(*w, 100, 100, 0, 0, -1, -1, 6);
  for (auto& p : All<TParticleDecal>()) {
    // One scatter shifts both ends, so it cancels out here and leaves 10 - 2 = 8.
    EXPECT_NEAR(p->StartY - p->EndY, 8, 1.01);  // truncation may take one pixel
    EXPECT_NEAR(p->StartX, 105, 6.01);
  }
}

TEST_F(ShotsTest, ATrailDriftsByTheDifferenceOfItsPairsOnTheSameLayer) {
  auto w = NewObject<TWeapon>();
  w->Smoke_Trail_Image = MakeImage(4, 4);
  w->Smoke_Trail_Spawn_Min = w->Smoke_Trail_Spawn_Max = 2;
  w->Smoke_Trail_Duration_Min = w->Smoke_Trail_Duration_Max = 1000;
  w->Smoke_Trail_X_Start_Min = w->Smoke_Trail_X_Start_Max = 1.5f;
  w->Smoke_Trail_X_End_Min = w->Smoke_Trail_X_End_Max = -4.5f;
  SpawnSmokeTrail(*w, 50, 60, 1);
  auto trail = All<TParticleDecal>();
  ASSERT_EQ(trail.size(), 2u);
  for (auto& p : trail) {
    EXPECT_FLOAT_EQ(p->StartX, 48.5f);  // not truncated
    // Both keys are subtracted from x: 50 - 1.5 = 48.5 and 50 + 4.5 = 54.5, a drift of 6.
    EXPECT_FLOAT_EQ(p->EndX - p->StartX, 6);
    EXPECT_EQ(p->LayerIndex, 1);
  }
}

TEST_F(ShotsTest, AllCasingsOfOneShotLeaveAtOneAngleAndNoneOnTheServer) {
  auto w = NewObject<TWeapon>();
  w->Bullet_Casing_Image = MakeImage(2, 2);
  w->Bullet_Casing_Spawn_Min = w->Bullet_Casing_Spawn_Max = 4;
  w->Bullet_Casing_Spread = 90;
  w->BuildDirectionTables();
  SpawnCasing(*w, 10, 10, 0, 45, 0, 20);
  auto casings = All<TCasingDecal>();
  ASSERT_EQ(casings.size(), 4u);
  for (auto& c : casings) EXPECT_FLOAT_EQ(c->Angle, casings[0]->Angle);
  EXPECT_GE(casings[0]->Angle, 0.0f);
  // The bounds are 45 plus or minus half the spread of 90.
  EXPECT_LE(casings[0]->Angle, 90.0f);
  for (auto& c : casings) c->Dispose();
  _host.server = true;
  SpawnCasing(*w, 10, 10, 0, 45, 0, 20);
  EXPECT_TRUE(All<TCasingDecal>().empty());
}

}  // namespace
