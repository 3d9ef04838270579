/*
 * Runs the map randomiser's steps one at a time on a 40 by 30 map with a single layer and reads
 * the outcome back from the tile frames. The fixture gives each kind of ground its own frame
 * numbers, so a frame alone tells which step wrote a cell. Steps build on each other: sidewalks
 * need a path placed before them, and sub-paths are asked for after the main path.
 */
#include <gtest/gtest.h>

#include "WorldFixture.h"
#include "core/Utils.h"
#include "world/MapFunctions.h"
#include "world/MapRandomiser.h"

namespace {

class RandomiserTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    map = CreateMap();
    auto layer = CreateLayer();
    // The layer has the same size as MapWidth by MapHeight below, so each cell the generator may
    // pick exists in it.
    layer->Resize(40, 30);
    map->AddLayer(layer);
    gen = NewObject<TMapRandomiser>();
    gen->Map = map;
    gen->MapWidth = 40;
    gen->MapHeight = 30;
    gen->Seed = 99;
    gen->GrassAnimation = TAnimation::Create("grass", 1, 1, 0, 0);
    gen->GrassSpikeAnimation = TAnimation::Create("spike", 2, 4, 0, 0);
    gen->RoadMiddleAnimation = TAnimation::Create("road", 10, 10, 0, 0);
    gen->DirtMiddleAnimation = TAnimation::Create("dirt", 11, 11, 0, 0);
    gen->RoadTopAnimation = TAnimation::Create("top", 12, 12, 0, 0);
    gen->RoadBottomAnimation = TAnimation::Create("bottom", 13, 13, 0, 0);
    gen->RoadLeftAnimation = TAnimation::Create("left", 14, 14, 0, 0);
    gen->RoadRightAnimation = TAnimation::Create("right", 15, 15, 0, 0);
  }
  int Frame(int x, int y) { return map->Layers[0]->TileAt(x, y)->Frame; }
  MapRef map;
  std::shared_ptr<TMapRandomiser> gen;
};

TEST_F(RandomiserTest, GenerateLeavesTheMapAsItWas) {
  // No animation of the fixture uses frame 7, so finding it again shows the cell was not
  // repainted; an untouched cell reads -1.
  map->Layers[0]->TileAt(3, 3)->Frame = 7;
  map->Name = "Town";
  EXPECT_EQ(gen->Generate(map), 0);
  EXPECT_EQ(Frame(3, 3), 7);
  EXPECT_EQ(Frame(0, 0), -1);
  EXPECT_EQ(map->Name, "Town");
  EXPECT_EQ(map->Layers.size(), 1u);
}

TEST_F(RandomiserTest, BackgroundIsGrassWithSomeSpikes) {
  gen->GenerateBackground();
  int grass = 0, spikes = 0;
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 30; ++y) {
      const int f = Frame(x, y);
      if (f == 1) ++grass;
      else if (f >= 2 && f <= 4) ++spikes;
      else ADD_FAILURE() << f;
    }
  }
  // With 1200 cells in all, this allows at most 199 spikes: 1001 grass is more than 995, while
  // 1000 is not more than 1000.
  EXPECT_GT(grass, spikes * 5);
  EXPECT_GT(spikes, 0);
}

TEST_F(RandomiserTest, PlacePathConnectsBothEndsAndEdgesFollow) {
  gen->PlacePath(5, 5, 30, 20, 0);
  EXPECT_EQ(Frame(5, 5), 10);
  EXPECT_EQ(Frame(30, 20), 10);
  EXPECT_NEAR(gen->DistanceBetweenTilePositionAndPath(30, 20), 0.0f, 1e-6);
  EXPECT_FALSE(gen->RoadTiles().empty());
  gen->GenerateSidewalks();
  int edges = 0;
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 30; ++y) edges += Frame(x, y) >= 12 && Frame(x, y) <= 15;
  }
  EXPECT_GT(edges, 0);
  auto closest = gen->FindClosestRoadsByFactor(5, 5, 0.0f);
  ASSERT_FALSE(closest.empty());
  EXPECT_NEAR(DistanceBetweenPoints(5, 5, closest[0]->X, closest[0]->Y), 0.0f, 1e-6);
}

TEST_F(RandomiserTest, StartAndEndNeedRoomAndSubPathsEnd) {
  gen->MapWidth = gen->MapHeight = 15;  // no cell inside the 9-cell border
  EXPECT_EQ(gen->GenerateStartAndEnd(), 0);
  gen->MapWidth = 40;
  gen->MapHeight = 30;
  // The value returned while there is no path yet, so this check has to come before
  // GenerateMainPath.
  EXPECT_EQ(gen->DistanceBetweenTilePositionAndPath(1, 1), 999999.0f);
  gen->GenerateMainPath(9, 9, 30, 20);
  EXPECT_EQ(Frame(9, 9) == 10 || Frame(9, 9) == 11, true);
  EXPECT_EQ(gen->GenerateSubPaths(50), 0);
}

}  // namespace
