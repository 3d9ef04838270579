#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "CollisionFixture.h"
#include "core/Engine.h"
#include "PlainSearch.h"

namespace {

// Every tile that is not a wall belongs to a zone.
void MarkInside(const TMap& map) {
  for (const MapLayerRef& layer : map.Layers)
    for (int c = 0; c < layer->TileData.Width(); ++c)
      for (int r = 0; r < layer->TileData.Height(); ++r) {
        TMapTile& t = *layer->TileData(c, r);
        t.InsideArea = t.CollisionMode == 0 && t.CollisionFrame >= 0 ? 0 : 1;
      }
}

float Centre(int cell) { return float(cell * TILE + TILE / 2); }

using Cells = std::vector<std::pair<int, int>>;
Cells CellsOf(const std::vector<MapTileRef>& path) {
  Cells out;
  for (const MapTileRef& t : path) out.emplace_back(t->X, t->Y);
  return out;
}

class PathSearchTest : public CollisionTest {};

TEST_F(PathSearchTest, StepCostsAndCorners) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int fromX, fromY, toX, toY;
    std::vector<int> kinds;
    Cells path;
    int cost;
  } cases[] = {
      {"straight step", {"....", "....", "...."}, 1, 1, 2, 1, {0}, {{1, 1}, {2, 1}}, 10},
      {"diagonal step", {"....", "....", "...."}, 1, 1, 2, 2, {0}, {{1, 1}, {2, 2}}, 14},
      {"no cutting past a blocking tile", {"....", "..k.", "...."}, 1, 1, 2, 2, {2}, {{1, 1}, {1, 2}, {2, 2}}, 20},
      {"a tile of another kind is no corner", {"....", "..k.", "...."}, 1, 1, 2, 2, {0}, {{1, 1}, {2, 2}}, 14},
      {"start and finish on one cell", {"...."}, 2, 0, 2, 0, {0}, {{2, 0}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetWorldState();
    auto map = Use(MakeTextMap(k.rows));
    MarkInside(*map);
    auto fast = map->CalculatePath(Centre(k.fromX), Centre(k.fromY), Centre(k.toX), Centre(k.toY), 0, k.kinds, 1, 1e9f);
    EXPECT_EQ(CellsOf(fast), k.path);
    auto plain = PlainCalculatePath(*map, Centre(k.fromX), Centre(k.fromY), Centre(k.toX), Centre(k.toY), 0, k.kinds, 1, 1e9f);
    EXPECT_EQ(plain, fast);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(int(plain.back()->GScore), k.cost);
  }
  auto map = MakeTextMap({"."});
  const TMapTile& a = *map->Layers[0]->TileAt(0, 0);
  TMapTile b;
  b.X = 3, b.Y = 1, b.Weight = 7;
  EXPECT_EQ(map->CalcPathHeuristic(a, b), 7 + 14 * 1 + 10 * 2);
}

TEST_F(PathSearchTest, SearchesThatFindNothing) {
  auto map = Use(MakeTextMap({"......#...", "......#...", "......#...", "......#..."}));
  MarkInside(*map);
  map->Layers[0]->TileAt(0, 3)->InsideArea = 0;
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
  } cases[] = {
      {"start outside the grid", -1, 8, 40, 8},
      {"finish outside the grid", 8, 8, 8, 200},
      {"start outside every zone", Centre(0), Centre(3), Centre(2), Centre(2)},
      {"finish beyond a closed wall", Centre(1), Centre(1), Centre(8), Centre(1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(map->CalculatePath(k.x1, k.y1, k.x2, k.y2, 0, {0}, 1, 1e9f).empty());
    EXPECT_TRUE(map->CalculatePath(k.x1, k.y1, k.x2, k.y2, 5, {0}, 1, 1e9f).empty());
  }
}

TEST_F(PathSearchTest, BlockedFinishMovesToANearbyFreeCell) {
  // The finish (4, 4) sits in a block of walls three columns wide and seven
  // rows high; the first free cell of the search order is two to its left.
  auto map = Use(MakeTextMap({
      ".........",
      "...###...",
      "...###...",
      "...###...",
      "...###...",
      "...###...",
      "...###...",
      "...###...",
      ".........",
  }));
  MarkInside(*map);
  auto path = map->CalculatePath(Centre(0), Centre(4), Centre(4), Centre(4), 0, {0}, 1, 1e9f);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(CellsOf({path.back()}), (Cells{{2, 4}}));
  // Nothing free within three cells: no path.
  auto closed = Use(MakeTextMap({"#########", "#########", "#########", "#########", "#########", "#########",
                                 "#########", "........."}));
  MarkInside(*closed);
  EXPECT_TRUE(closed->CalculatePath(Centre(0), Centre(7), Centre(4), Centre(2), 0, {0}, 1, 1e9f).empty());
}

TEST_F(PathSearchTest, SolidPathBlockersCloseCells) {
  auto map = Use(MakeTextMap({"..........", "..........", "..........", "..........", ".........."}));
  MarkInside(*map);
  // The map's size fields claim more than the layer holds; an object at the
  // layer's far corner must not make the search read past the grid.
  map->Width = map->Height = 100;
  MakeBox(9 * TILE + 4, 4 * TILE + 4, 40, 40, 0, 1, 1);
  auto open = map->CalculatePath(Centre(0), Centre(2), Centre(8), Centre(2), 0, {0}, 1, 1e9f);
  EXPECT_EQ(open.size(), 9u);
  // A static solid column over cells (4, 0) .. (4, 3).
  auto pillar = MakeBox(4 * TILE + 2, 0, 12, 4 * TILE - 2, 0, 1, 1);
  auto around = map->CalculatePath(Centre(0), Centre(2), Centre(8), Centre(2), 0, {0}, 1, 1e9f);
  ASSERT_FALSE(around.empty());
  for (const MapTileRef& t : around) EXPECT_FALSE(t->X == 4 && t->Y < 4) << t->X << "," << t->Y;
  EXPECT_EQ(around, PlainCalculatePath(*map, Centre(0), Centre(2), Centre(8), Centre(2), 0, {0}, 1, 1e9f));
  // Not solid, or of another kind, it blocks nothing.
  pillar->Collision = 1;
  EXPECT_EQ(map->CalculatePath(Centre(0), Centre(2), Centre(8), Centre(2), 0, {0}, 1, 1e9f).size(), 9u);
}

// A clock whose readings are given one by one; the last one stays.
class ScriptedClock final : public IClockSource {
 public:
  explicit ScriptedClock(std::deque<double> readings) : _readings(std::move(readings)) {
    _previous = SetClockSource(this);
    HPMillisecs();  // the high-resolution clock's origin: the first reading
  }
  ~ScriptedClock() override { SetClockSource(_previous); }
  double NowMillis() override {
    const double v = _readings.front();
    if (_readings.size() > 1) _readings.pop_front();
    return v;
  }
  void Sleep(double) override {}

 private:
  std::deque<double> _readings;
  IClockSource* _previous;
};

TEST_F(PathSearchTest, TimeBudgetOnTheHighResolutionClock) {
  auto map = Use(MakeTextMap(std::vector<std::string>(20, std::string(20, '.'))));
  MarkInside(*map);
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  struct Case {
    const char* name;
    std::deque<double> readings;  // origin, then the search's readings
    bool found;
    float spent;  // added to the engine's path time
  } cases[] = {
      {"time stands still", {0, 0}, true, 0},
      // Starts at 10.9, counted from 10: 15.5 is 5.5 ms in.
      {"start time truncated", {0, 10.9, 15.5}, false, 5.5f},
      {"within budget", {0, 10.9, 14.9}, true, 4.9f},
      {"runs out after a few steps", {0, 0, 1, 2, 3, 4, 5, 6}, false, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedClock clock(k.readings);
    engine->_pathTime = 0;
    auto path = map->CalculatePath(Centre(0), Centre(0), Centre(19), Centre(19), 0, {0}, 1, 5.0f);
    EXPECT_EQ(!path.empty(), k.found);
    EXPECT_NEAR(engine->_pathTime, k.spent, 1e-4);
  }
  // Searches that end before they start count too.
  ScriptedClock clock({0, 3.5, 4.25});
  engine->_pathTime = 0;
  EXPECT_TRUE(map->CalculatePath(-50, 0, 8, 8, 0, {0}, 1, 5.0f).empty());
  EXPECT_NEAR(engine->_pathTime, 1.25f, 1e-4);
  GameEngine = nullptr;
}

// The fast search finds exactly what the step-by-step search finds, on
// generated maps with walls, blocking objects, crowded routes and several
// searches in a row on each map.
TEST_F(PathSearchTest, FastSearchMatchesThePlainSearch) {
  std::mt19937 rng(20261214);
  int found = 0, total = 0;
  for (int round = 0; round < 300; ++round) {
    ResetWorldState();
    const int w = 4 + int(rng() % 30), h = 4 + int(rng() % 30);
    const int density = int(rng() % 40);
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    for (auto& row : rows)
      for (char& c : row) {
        const int roll = int(rng() % 100);
        c = roll < density ? '#' : roll < density + 8 ? 'k' : roll < density + 12 ? 'h' : '.';
      }
    auto map = Use(MakeTextMap(rows));
    MarkInside(*map);
    // Some floor left outside any zone.
    for (int i = 0; i < w * h / 20; ++i) map->Layers[0]->TileAt(int(rng() % w), int(rng() % h))->InsideArea = 0;
    std::vector<EntityRef> walkers;
    for (int i = 0; i < int(rng() % 12); ++i) {
      auto e = MakeBox(float(rng() % (w * TILE)), float(rng() % (h * TILE)), 4 + int(rng() % 30), 4 + int(rng() % 30),
                       int(rng() % 2), int(rng() % 3 > 0), int(rng() % 3 > 0));
      if (rng() % 2) {
        for (int n = int(rng() % 10); n > 0; --n) e->_currentPath.push_back(map->Layers[0]->TileAt(int(rng() % w), int(rng() % h)));
      }
      walkers.push_back(e);
    }
    const std::vector<int> kindSets[] = {{0}, {0, 2}, {}, {2}};
    for (int search = 0; search < 4; ++search) {
      const float x1 = float(rng() % (w * TILE + 20)) - 10, y1 = float(rng() % (h * TILE + 20)) - 10;
      const float x2 = float(rng() % (w * TILE + 20)) - 10, y2 = float(rng() % (h * TILE + 20)) - 10;
      const std::vector<int>& kinds = kindSets[rng() % 4];
      const int seed = int(rng());
      SeedRnd(seed);
      auto fast = map->CalculatePath(x1, y1, x2, y2, 0, kinds, 1, 1e9f);
      const double nextFast = Rnd();
      SeedRnd(seed);
      auto plain = PlainCalculatePath(*map, x1, y1, x2, y2, 0, kinds, 1, 1e9f);
      const double nextPlain = Rnd();
      ASSERT_EQ(CellsOf(fast), CellsOf(plain)) << "round " << round << " search " << search;
      ASSERT_EQ(fast, plain);
      ASSERT_EQ(nextFast, nextPlain);  // the same crowding draws
      found += !fast.empty();
      ++total;
      // Objects move between searches.
      for (auto& e : walkers) e->X += float(int(rng() % 9) - 4);
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(found, total / 10);
  EXPECT_LT(found, total);
}

// --- following a path ---

class FollowTest : public PathSearchTest {
 protected:
  void SetUp() override {
    PathSearchTest::SetUp();
    map = Use(MakeTextMap({"........", "........", "........", "......#."}));
    MarkInside(*map);
  }
  void Server(bool on) {
    _host.server = on;
  }
  MapRef map;
};

TEST_F(FollowTest, PathsAreFollowedOnlyOnTheServer) {
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "server" : "client");
    ResetWorldState();
    map = Use(map);
    Server(server);
    auto walker = MakeBox(Centre(1) - 4, Centre(1) - 4, 8, 8);
    auto target = MakeBox(Centre(5) - 4, Centre(1) - 4, 8, 8, -1);  // not in the way
    EXPECT_EQ(walker->RegeneratePath(target, 2.0f, 1), server ? 1 : 0);
    EXPECT_EQ(walker->PathExists(), server ? 1 : 0);
    const float startX = walker->X;
    for (int i = 0; i < 80; ++i) walker->Update();
    if (server) {
      EXPECT_GT(walker->X, startX + 30);
      EXPECT_EQ(walker->PathExists(), 0);  // walked to its end
    } else {
      EXPECT_EQ(walker->X, startX);
      // Set by hand, a path is still not walked by a client.
      walker->SetPath(map->CalculatePath(Centre(1), Centre(1), Centre(5), Centre(1), 0, {0}, 1, 1e9f), 2.0f, target, 1);
      walker->UpdatePath();
      EXPECT_EQ(walker->X, startX);
    }
  }
}

TEST_F(FollowTest, SetPathHeadsForTheFirstTileCentre) {
  Server(true);
  auto walker = MakeBox(Centre(1) - 4, Centre(1) - 4, 8, 8);
  walker->CollisionBoxX = 2;
  auto target = MakeBox(0, 0, 1, 1);
  walker->SetPath(map->CalculatePath(Centre(1), Centre(1), Centre(3), Centre(1), 0, {0}, 1, 1e9f), 1.5f, target, 0);
  ASSERT_EQ(walker->_currentPath.size(), 2u);  // the start tile is dropped
  EXPECT_EQ(walker->_currentPathIndex, 0);
  // Tile (2, 1): its centre (40, 24) minus the box centre offset (2 + 4, 0 + 4).
  EXPECT_FLOAT_EQ(walker->_targetPositionX, 34);
  EXPECT_FLOAT_EQ(walker->_targetPositionY, 20);
  EXPECT_FLOAT_EQ(walker->_moveVelocity, 1.5f);
  walker->CancelMoveTo();
  EXPECT_FLOAT_EQ(walker->_moveVelocity, 0);
  walker->ClearPath();
  EXPECT_EQ(walker->PathExists(), 0);
  EXPECT_EQ(walker->_pathTarget.lock(), nullptr);
}

TEST_F(FollowTest, FailedRequestsBackOffOneToFiveSeconds) {
  Server(true);
  auto walker = MakeBox(Centre(0) - 4, Centre(0) - 4, 8, 8);
  auto target = MakeBox(Centre(7) - 4, Centre(2) - 4, 8, 8);
  TMapTile& start = *map->Layers[0]->TileAt(0, 0);
  start.InsideArea = 0;  // outside every zone: no search can succeed
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int now = MilliSecs();
    walker->_pathRegenFailedTimer = 0;
    EXPECT_EQ(walker->RegeneratePath(target, 1.0f, 1), 0);
    EXPECT_GE(walker->_pathRegenFailedTimer, now + 1000);
    EXPECT_LE(walker->_pathRegenFailedTimer, now + 5000);
  }
  // While backing off nothing is searched, even when a path exists again.
  start.InsideArea = 1;
  const int until = walker->_pathRegenFailedTimer;
  EXPECT_EQ(walker->RegeneratePath(target, 1.0f, 1), 0);
  EXPECT_EQ(walker->_pathRegenFailedTimer, until);
  _clock.Set(until);
  EXPECT_EQ(walker->RegeneratePath(target, 1.0f, 1), 1);
  // Without the retry flag a failure leaves the timer alone.
  start.InsideArea = 0;
  walker->_pathRegenFailedTimer = 0;
  EXPECT_EQ(walker->RegeneratePath(target, 1.0f, 0), 0);
  EXPECT_EQ(walker->_pathRegenFailedTimer, 0);
}

}  // namespace
