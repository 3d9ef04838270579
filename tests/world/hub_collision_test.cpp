// The hub as players meet it: loaded from the staged base archive with its
// real tileset, so the collision frames the content draws are what blocks.
#include <gtest/gtest.h>

#include <string>

#include "CollisionFixture.h"
#include "core/Pak.h"

namespace {

class HubCollision : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
    _pak = LoadPakFile(archive);
    ASSERT_NE(_pak, nullptr) << "the content step has not staged " << archive;
    RegisterPakScheme();
    _map = NewObject<TMap>();
    std::string error;
    ASSERT_EQ(_map->Load("pak::Bin\\maps\\hub.map", &error), 1) << error;
    ASSERT_NE(_map->Tileset, nullptr);
    CurrentMap = _map;
  }
  void TearDown() override {
    CurrentMap = nullptr;
    if (_map) _map->Dispose();
    if (_pak) DisposePakFile(*_pak);
    DisposeAllPakFiles();
    CollisionTest::TearDown();
  }
  static float Cell(int n) { return n * 16.0f; }
  PakRef _pak;
  MapRef _map;
};

TEST_F(HubCollision, WallsStopAndSlideAMover) {
  // Row 0 and column 0 are the outer wall; the store room starts at (1, 2).
  struct Case {
    const char* name;
    float fromX, fromY, toX, toY;
    int moved;
    float endX, endY;
  } cases[] = {
      {"across the store room floor", Cell(2), Cell(5), Cell(3), Cell(6), 1, Cell(3), Cell(6)},
      {"into the top wall slides along it", Cell(5), Cell(2), Cell(6), Cell(1), 1, Cell(6), Cell(2)},
      {"into the left wall slides along it", Cell(1), Cell(6), Cell(0), Cell(7), 1, Cell(1), Cell(7)},
      {"into the corner stays", Cell(1), Cell(2), Cell(0), Cell(1), 0, Cell(1), Cell(2)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto e = MakeBox(k.fromX, k.fromY, 12, 12);
    EXPECT_EQ(e->MoveToWithCollision(k.toX, k.toY), k.moved);
    EXPECT_FLOAT_EQ(e->X, k.endX);
    EXPECT_FLOAT_EQ(e->Y, k.endY);
    e->Dispose();
  }
}

TEST_F(HubCollision, LineOfSightThroughRoomsAndDoors) {
  auto viewer = MakeBox(0, 0, 1, 1, -1, 0);
  const std::vector<int> walls = {0};
  auto centre = [](int n) { return n * 16.0f + 8; };
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    int clear;
  } cases[] = {
      {"within the store room", 2, 5, 10, 9, 1},
      {"through the wall to the hall", 6, 4, 20, 4, 0},
      {"through the west doorway to the hall", 6, 7, 20, 7, 1},
      {"from the hall through the south doors to the yard", 19, 10, 19, 20, 1},
      {"from the store room to the yard", 6, 7, 6, 20, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(viewer->InLineOfSight(centre(k.x1), centre(k.y1), centre(k.x2), centre(k.y2), walls, 0), k.clear);
  }
}

}  // namespace

namespace {

TEST_F(HubCollision, ZonesAndPathsAcrossTheBunker) {
  // The inside marker fills every room; the outer wall closes it off.
  EXPECT_EQ(_map->InsideAreaEncapsulated, 1);
  const MapLayerRef ground = _map->LayerAt(0);
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->TileAt(3, 6)->InsideArea, 1);
  EXPECT_EQ(ground->TileAt(20, 24)->InsideArea, 1);
  EXPECT_EQ(ground->TileAt(0, 0)->InsideArea, 0);

  // From the west store room to the yard: out of its doorway, through the
  // hall and its south doors; never through a wall cell.
  auto centre = [](int n) { return n * 16.0f + 8; };
  const auto path = _map->CalculatePath(centre(3), centre(6), centre(20), centre(24), 0, {0}, 1, 1e9f);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front()->X, 3);
  EXPECT_EQ(path.back()->X, 20);
  EXPECT_EQ(path.back()->Y, 24);
  bool throughWestDoor = false;
  for (const MapTileRef& tile : path) {
    EXPECT_NE(tile->CollisionMode, 0) << tile->X << "," << tile->Y;
    throughWestDoor |= tile->X == 12 && tile->Y == 7;
  }
  EXPECT_TRUE(throughWestDoor);
}

}  // namespace
