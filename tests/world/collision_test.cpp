#include <gtest/gtest.h>

#include <random>

#include "CollisionFixture.h"
#include "PlainSearch.h"

namespace {

// --- the collision layer ---

TEST_F(CollisionTest, LayerFindsOnlySolidPixelsInWriteOrder) {
  auto tileset = MakeTileset();
  auto a = NewObject<TMapTile>(), b = NewObject<TMapTile>(), c = NewObject<TMapTile>();
  CollideImage(tileset, 0, 0, 1, 1, 0, a);    // solid x 0..7
  CollideRect(4, 4, 4, 4, 1, 0, b);           // x 4..7
  CollideImage(tileset, 32, 0, 0, 1, 0, c);   // x 32..47
  struct Case {
    float x, y, w, h;
    std::vector<ObjectRef> hits;
  } cases[] = {
      {0, 0, 1, 1, {a}},
      {5, 5, 1, 1, {a, b}},
      {8, 0, 8, 16, {}},        // the empty half of the frame
      {7.9f, 0, 1, 1, {a}},     // truncated to 7
      {16, 0, 16, 16, {}},      // between the shapes
      {31, 15, 2, 2, {c}},
      {0, 0, 48, 16, {a, b, c}},
      {0, 0, 0, 16, {}},        // no area
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " " << k.w << "x" << k.h);
    EXPECT_EQ(CollideRect(k.x, k.y, k.w, k.h, 0, 0, nullptr), k.hits);
  }
  // Frames test against frames pixel by pixel.
  EXPECT_EQ(CollideImage(tileset, 8, 0, 1, 0, 0, nullptr).size(), 0u);   // its solid half over a's empty half
  EXPECT_EQ(CollideImage(tileset, 4, 0, 1, 0, 0, nullptr).size(), 2u);
  ClearCollisionLayer();
  EXPECT_TRUE(CollideRect(0, 0, 48, 16, 0, 0, nullptr).empty());
}

TEST_F(CollisionTest, FramesFollowTheDrawingScaleAndRotation) {
  auto tileset = MakeTileset();
  auto id = NewObject<TMapTile>();
  auto g = CreateNullGraphics();
  SetGraphics(g);
  // Scaled twice: the solid half covers x 0..15 of a 32-pixel frame.
  g->SetTransform(0, 2, 2);
  CollideImage(tileset, 0, 0, 1, 1, 0, id);
  g->SetTransform(0, 1, 1);
  EXPECT_EQ(CollideRect(12, 30, 2, 1, 0, 0, nullptr).size(), 1u);
  EXPECT_TRUE(CollideRect(17, 0, 10, 32, 0, 0, nullptr).empty());
  ClearCollisionLayer();
  // Turned half round about its corner at (32, 16): the solid half now lies
  // left of and above the corner, at x 24..31, y 0..15.
  g->SetTransform(180, 1, 1);
  CollideImage(tileset, 32, 16, 1, 1, 0, id);
  g->SetTransform(0, 1, 1);
  EXPECT_EQ(CollideRect(24, 0, 8, 16, 0, 0, nullptr).size(), 1u);
  EXPECT_TRUE(CollideRect(16, 0, 8, 16, 0, 0, nullptr).empty());
  EXPECT_TRUE(CollideRect(32, 16, 16, 16, 0, 0, nullptr).empty());
  SetGraphics(nullptr);
}

// The null drawing driver answers as no context at all: masks come from the
// pictures in memory.
TEST_F(CollisionTest, NullDriverAnswersLikeNoDriver) {
  auto map = Use(MakeTextMap({"....", ".h#.", "...."}));
  auto probe = MakeBox(0, 0, 4, 4);
  std::vector<std::vector<int>> without, with;
  for (int x = 0; x < 64; x += 3) without.push_back(probe->CollisionTypes(float(x), 20, 4, 4));
  auto g = CreateNullGraphics();
  SetGraphics(g);
  for (int x = 0; x < 64; x += 3) with.push_back(probe->CollisionTypes(float(x), 20, 4, 4));
  SetGraphics(nullptr);
  EXPECT_EQ(without, with);
  EXPECT_EQ(without[6], std::vector<int>{0});  // x 18: the half wall's solid half
  EXPECT_TRUE(without[9].empty());             // x 27: its empty half
}

// --- map queries and entity services ---

TEST_F(CollisionTest, RectCollideReturnsTilesThenObjects) {
  auto map = Use(MakeTextMap({"....", ".#k.", "...."}));
  auto crate = MakeBox(40, 18, 10, 10, 5);
  auto ghost = MakeBox(40, 18, 10, 10, -1);          // no collision kind: never painted
  auto hidden = MakeBox(40, 18, 10, 10, 6);
  hidden->Visible = 0;
  auto other = MakeBox(40, 18, 10, 10, 7);
  other->LayerIndex = 1;
  auto hits = map->RectCollide(20, 20, 30, 4, 0, 0, 0);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], map->Layers[0]->TileAt(1, 1));
  EXPECT_EQ(hits[1], map->Layers[0]->TileAt(2, 1));
  EXPECT_EQ(hits[2], crate);
  EXPECT_EQ(map->RectCollide(20, 20, 30, 4, 0, 1, 0), std::vector<ObjectRef>{crate});
  EXPECT_EQ(map->RectCollide(20, 20, 30, 4, 0, 0, 1).size(), 2u);
  // A missing layer has nothing on it.
  EXPECT_TRUE(map->RectCollide(20, 20, 30, 4, 3, 0, 0).empty());

  auto walker = MakeBox(0, 0, 4, 4);
  EXPECT_EQ(walker->CollisionTypes(20, 20, 30, 4), (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(walker->CheckForCollision(20, 20, 30, 4, {}), 1);
  EXPECT_EQ(walker->CheckForCollision(20, 20, 30, 4, {2}), 1);
  EXPECT_EQ(walker->CheckForCollision(20, 20, 30, 4, {9}), 0);
  EXPECT_EQ(walker->CheckForCollision(0, 0, 4, 4, {}), 0);
  // An object does not collide with itself.
  EXPECT_EQ(crate->CollisionTypes(40, 18, 10, 10), std::vector<int>{2});
}

TEST_F(CollisionTest, MoveToWithCollisionSlidesAlongWalls) {
  // Column 3 is a wall from row 0 to 3; row 4 is a wall from column 0 to 2.
  Use(MakeTextMap({"...#..", "...#..", "...#..", "...#..", "###...", "......"}));
  struct Case {
    const char* name;
    float fromX, fromY, toX, toY;
    int collision;
    int moved;
    float endX, endY;
  } cases[] = {
      {"free", 8, 8, 12, 10, 1, 1, 12, 10},
      {"wall along x, free along y", 36, 20, 40, 24, 1, 1, 36, 24},
      {"wall along y, free along x", 8, 52, 12, 56, 1, 1, 12, 52},
      {"blocked on both axes", 36, 52, 40, 56, 1, 0, 36, 52},
      {"kind 0 moves through anything", 36, 52, 40, 56, 0, 1, 40, 56},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto e = MakeBox(k.fromX, k.fromY, 10, 10, k.collision);
    EXPECT_EQ(e->MoveToWithCollision(k.toX, k.toY), k.moved);
    EXPECT_FLOAT_EQ(e->X, k.endX);
    EXPECT_FLOAT_EQ(e->Y, k.endY);
    e->Dispose();
  }
  // A solid object is a wall too; the mover never hits itself.
  auto post = MakeBox(70, 70, 10, 10);
  auto mover = MakeBox(58, 70, 10, 10);
  EXPECT_EQ(mover->CanMoveTo(60, 70), 1);
  EXPECT_EQ(mover->CanMoveTo(61, 70), 0);
  post->IsSolid = 0;
  EXPECT_EQ(mover->CanMoveTo(61, 70), 1);
}

TEST_F(CollisionTest, LineCollideWalksTheCellsOfTheLine) {
  auto map = Use(MakeTextMap({"kkkkkkkkkk", "kkkkkkkkkk"}));
  auto cells = [&](float x1, float y1, float x2, float y2) {
    std::vector<std::pair<int, int>> out;
    for (const ObjectRef& o : map->LineCollide(x1, y1, x2, y2, 0)) {
      auto t = std::dynamic_pointer_cast<TMapTile>(o);
      out.emplace_back(t->X, t->Y);
    }
    return out;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(cells(0, 0, 100, 0), (V{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  EXPECT_EQ(cells(100, 0, 0, 0), (V{{6, 0}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(cells(0, 0, 48, 16), (V{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(cells(0, 0, 0, 20), (V{{0, 0}, {0, 1}}));
  EXPECT_EQ(cells(-40, 8, 20, 8), (V{{0, 0}, {1, 0}}));  // cells outside the grid add nothing
  EXPECT_TRUE(cells(0, 0, std::nanf(""), 0).empty());
  // Far off the grid the walk ends as soon as it cannot come back.
  EXPECT_EQ(cells(150, 0, 1e9f, 0), (V{{9, 0}}));
  // And from far off it skips ahead to the grid.
  EXPECT_EQ(cells(-1e30f, 8, 20, 8), (V{{0, 0}, {1, 0}}));
}

// Lines from far off the grid, which the walk skips ahead on, visit the
// cells a walk of every step visits.
TEST_F(CollisionTest, FarLinesVisitTheCellsOfAFullWalk) {
  auto map = Use(MakeTextMap(std::vector<std::string>(9, "kkkkkkkkkkk")));
  auto fullWalk = [](float x1, float y1, float x2, float y2) {
    int ax = int(std::floor(x1 / TILE)), ay = int(std::floor(y1 / TILE));
    int bx = int(std::floor(x2 / TILE)), by = int(std::floor(y2 / TILE));
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    if (steep) std::swap(ax, ay), std::swap(bx, by);
    const int dx = std::abs(bx - ax), dy = std::abs(by - ay);
    const int sx = ax >= bx ? -1 : 1, sy = ay >= by ? -1 : 1;
    std::vector<std::pair<int, int>> cells;
    auto add = [&](int x, int y) {
      const int c = steep ? y : x, r = steep ? x : y;
      if (c >= 0 && r >= 0 && c < 11 && r < 9) cells.emplace_back(c, r);
    };
    int error = 0, y = ay;
    add(ax, ay);
    for (int x = ax; x != bx;) {
      x += sx;
      error += dy;
      if (2 * error > dx) {
        y += sy;
        error -= dx;
      }
      add(x, y);
    }
    return cells;
  };
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    const float far = i < 150 ? 3000.0f : 200000.0f;
    std::uniform_real_distribution<float> anywhere(-far, far), inside(0, 170);
    const float x1 = anywhere(rng), y1 = anywhere(rng);
    const float x2 = i % 2 ? inside(rng) : anywhere(rng), y2 = i % 2 ? inside(rng) : anywhere(rng);
    std::vector<std::pair<int, int>> got;
    for (const ObjectRef& o : map->LineCollide(x1, y1, x2, y2, 0)) {
      auto t = std::dynamic_pointer_cast<TMapTile>(o);
      got.emplace_back(t->X, t->Y);
    }
    ASSERT_EQ(got, fullWalk(x1, y1, x2, y2)) << x1 << "," << y1 << " -> " << x2 << "," << y2;
  }
}

TEST_F(CollisionTest, InLineOfSightTable) {
  Use(MakeTextMap({"..........", "....k.....", "..........", "....#.....", ".........."}));
  auto blocker = MakeBox(100, 60, 8, 8, 4, 1, 1);
  auto nonBlocker = MakeBox(100, 40, 8, 8, 4, 1, 0);
  auto looker = MakeBox(0, 0, 8, 8);
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    std::vector<int> kinds;
    int clear;
  } cases[] = {
      {"open floor", 8, 8, 150, 8, {}, 1},
      {"kind-2 tile, any kind blocks", 8, 24, 150, 24, {}, 0},
      {"kind-2 tile, only kind 0 blocks", 8, 24, 150, 24, {0}, 1},
      {"wall", 8, 56, 150, 56, {0}, 0},
      {"path-blocking object", 8, 64, 150, 64, {}, 0},
      {"path-blocking object of another kind", 8, 64, 150, 64, {0}, 1},
      {"object that blocks no paths", 8, 44, 150, 44, {}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(looker->InLineOfSight(k.x1, k.y1, k.x2, k.y2, k.kinds, 0), k.clear);
  }
  // An object never blocks its own sight.
  EXPECT_EQ(blocker->InLineOfSight(8, 64, 150, 64, {}, 0), 1);

  // Corner lines between boxes: a wall between them blocks, open floor not.
  auto a = MakeBox(8, 40, 8, 8);
  auto b = MakeBox(120, 40, 8, 8);
  EXPECT_EQ(TEntity::InLineOfSightEntities(*a, *b, {0}, 0), 1);
  b->Y = 52;  // the lower corners now pass the wall at row 3
  EXPECT_EQ(TEntity::InLineOfSightEntities(*a, *b, {0}, 0), 0);
  EXPECT_EQ(TEntity::InLineOfSightEntityRect(*a, 120, 8, 8, 8, {0}, 0), 1);
}

// The sight test answers what the hits of the line query say, on maps with
// several layers and objects placed at random.
TEST_F(CollisionTest, InLineOfSightAgreesWithTheLineQuery) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    ResetWorldState();
    auto map = Use(CreateMap());
    map->Tileset = MakeTileset();
    for (int l = 0; l < 2; ++l) {
      std::vector<std::string> rows(12, std::string(14, '.'));
      for (auto& row : rows)
        for (char& c : row) c = "...#k.o"[rng() % 7];
      AddTextLayer(map, rows);
    }
    std::vector<EntityRef> things;
    for (int i = 0; i < 12; ++i)
      things.push_back(MakeBox(float(rng() % 220), float(rng() % 190), 4 + int(rng() % 20), 4 + int(rng() % 20),
                               int(rng() % 3), int(rng() % 2), int(rng() % 2)));
    for (int q = 0; q < 40; ++q) {
      const float x1 = float(rng() % 260) - 20, y1 = float(rng() % 230) - 20;
      const float x2 = float(rng() % 260) - 20, y2 = float(rng() % 230) - 20;
      const std::vector<int> kinds = rng() % 2 ? std::vector<int>{} : std::vector<int>{0};
      TEntity& self = *things[rng() % things.size()];
      int expected = 1;
      for (const ObjectRef& hit : map->LineCollide(x1, y1, x2, y2, self.LayerIndex)) {
        if (hit.get() == &self) continue;
        const int kind = CollisionKindOf(*hit);
        if (kinds.empty() || kind == 0) expected = 0;
      }
      EXPECT_EQ(self.InLineOfSight(x1, y1, x2, y2, kinds, 0), expected) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
  }
}

// The rectangle query finds what the step-by-step query finds, in the same
// order, among objects of every kind of state.
TEST_F(CollisionTest, RectCollideMatchesThePlainQuery) {
  std::mt19937 rng(99);
  for (int round = 0; round < 30; ++round) {
    ResetWorldState();
    std::vector<std::string> rows(10, std::string(12, '.'));
    for (auto& row : rows)
      for (char& c : row) c = "....#hko"[rng() % 8];
    auto map = Use(MakeTextMap(rows));
    AddTextLayer(map, {"#....", "....."});  // a second, smaller layer
    for (int i = 0; i < 40; ++i) {
      auto e = MakeBox(float(rng() % 220) - 10, float(rng() % 180) - 10, int(rng() % 24), int(rng() % 24),
                       int(rng() % 4) - 1, int(rng() % 2));
      e->Enabled = rng() % 5 ? 1 : 0;
      e->Visible = rng() % 5 ? 1 : 0;
      e->LayerIndex = int(rng() % 2);
      e->CollisionBoxX = int(rng() % 7) - 3;
    }
    for (int q = 0; q < 30; ++q) {
      const float x = float(rng() % 240) - 20, y = float(rng() % 200) - 20;
      const float w = float(rng() % 40), h = float(rng() % 40);
      const int layer = int(rng() % 3);
      EXPECT_EQ(map->RectCollide(x, y, w, h, layer, 0, 0), PlainRectCollide(*map, x, y, w, h, layer))
          << x << "," << y << " " << w << "x" << h << " layer " << layer;
    }
  }
}

// A map whose size fields claim more than a layer holds.
TEST_F(CollisionTest, LayersSmallerThanTheMapAreNotReadPastTheirEdge) {
  auto map = Use(MakeTextMap({"....", ".##.", "...."}));
  map->Width = 40;
  map->Height = 40;
  auto e = MakeBox(0, 0, 8, 8);
  EXPECT_EQ(e->CollisionTypes(300, 300, 40, 40), std::vector<int>{});
  EXPECT_EQ(e->CollisionTypes(20, 20, 8, 8), std::vector<int>{0});
  EXPECT_EQ(e->InLineOfSight(0, 24, 600, 24, {0}, 0), 0);
}

}  // namespace
