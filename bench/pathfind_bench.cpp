// Path searches and collision queries of the world against the step-by-step
// versions (tests/world/PlainSearch.h): searches per second on a 120 x 120
// map with 50 entities walking their paths, and rectangle queries per second
// among 500 objects.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/Pixmap.h"
#include "tests/world/PlainSearch.h"
#include "world/Collision.h"
#include "world/MapFunctions.h"
#include "world/PathFinding.h"

namespace {

// Tiles are 16 pixels wide, so the map of 120 cells a side spans 1,920 pixels.
constexpr int TILE = 16;
constexpr int SIDE = 120;

// Makes two collision shapes: frame 0 is solid all over, frame 1 only in its left 8 pixels. Town
// picks between them at random for each blocked cell.
ImageRef Tileset() {
  TPixmap pixmap(TILE * 2, TILE);
  for (int y = 0; y < TILE; ++y)
    for (int x = 0; x < TILE; ++x) {
      pixmap.WritePixel(x, y, 0xFFFFFFFF);
      if (x < TILE / 2) pixmap.WritePixel(TILE + x, y, 0xFFFFFFFF);
    }
  auto image = NewObject<TImage>();
  image->_image = TPlatformImage::FromAnimPixmap(pixmap, TILE, TILE, 0, -1, 0);
  image->Width = image->Height = TILE;
  image->FrameCount = image->_image->FrameCount();
  return image;
}

// Rooms of 12 x 12 cells with a door in each wall, some rubble inside, every
// floor cell in a zone.
MapRef Town(std::mt19937& rng) {
  auto map = CreateMap();
  map->Tileset = Tileset();
  auto layer = CreateLayer();
  map->AddLayer(layer);
  layer->Resize(SIDE, SIDE);
  map->Width = map->Height = SIDE;
  for (int c = 0; c < SIDE; ++c) {
    for (int r = 0; r < SIDE; ++r) {
      TMapTile& t = *layer->TileAt(c, r);
      // Every twelfth row and column is wall except at offset 6: (12, 7) is wall and (12, 6) a
      // door. Six in a hundred of the remaining cells become rubble, which can also fill a door.
      const bool wall = (c % 12 == 0 && r % 12 != 6) || (r % 12 == 0 && c % 12 != 6) || rng() % 100 < 6;
      t.CollisionFrame = wall ? int(rng() % 2) : -1;
      t.CollisionMode = wall ? 0 : -1;
      t.InsideArea = wall ? 0 : 1;
    }
  }
  return map;
}

// A repeatable world for both versions under comparison. Everything random comes from one
// generator with a fixed seed, drawn in a fixed order, so adding or moving a draw changes the map,
// the walkers and the trips after it.
struct World {
  std::mt19937 rng{1214};
  MapRef map;
  std::vector<EntityRef> walkers;
  std::vector<std::array<float, 4>> trips;

  World(int entities, bool withPaths) {
    ResetWorldState();
    ResetPathScratch();
    map = Town(rng);
    CurrentMap = map;
    auto layer = map->Layers[0];
    while (int(walkers.size()) < entities) {
      const int c = 1 + int(rng() % (SIDE - 2)), r = 1 + int(rng() % (SIDE - 2));
      // Blocked cells have area 0 and are drawn again, so walkers start on floor. Two of them may
      // share a cell.
      if (layer->TileAt(c, r)->InsideArea == 0) continue;
      auto e = NewObject<TEntity>();
      // The offset of 3 centres the 10-pixel box in its 16-pixel tile; adding 5 below then gives
      // the box's centre as the start of the path.
      e->X = float(c * TILE + 3), e->Y = float(r * TILE + 3);
      e->CollisionBoxWidth = e->CollisionBoxHeight = 10;
      e->Collision = 1;
      e->IsSolid = 1;
      walkers.push_back(e);
    }
    // The end points are not checked against walls, so a search may find nothing; the "found"
    // counter shows the share that succeeded.
    for (int i = 0; i < 256; ++i)
      trips.push_back({float(rng() % (SIDE * TILE)), float(rng() % (SIDE * TILE)), float(rng() % (SIDE * TILE)),
                       float(rng() % (SIDE * TILE))});
    if (withPaths) {
      // Each walker is on its way somewhere: its route crowds later searches.
      for (auto& e : walkers) {
        const auto& t = trips[rng() % trips.size()];
        e->_currentPath = map->CalculatePath(e->X + 5, e->Y + 5, t[2], t[3], 0, {0}, 1, 1e9f);
      }
    }
  }
  // Shifts one walker by -1, 0 or 1 pixel. With 50 walkers, number 0 is moved at i = 0, 50 and 100
  // by -1, 1 and 0, so the shifts cancel out and nobody drifts away.
  void Step(size_t i) {
    EntityRef& e = walkers[i % walkers.size()];
    e->X += float(int(i % 3) - 1);
  }
};

// Both versions get the same steps and trips in the same order; only the search called differs,
// chosen at compile time.
template <bool Fast>
void BM_PathSearch(benchmark::State& state) {
  World world(50, true);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    world.Step(i);
    const auto& t = world.trips[i++ % world.trips.size()];
    std::vector<MapTileRef> path =
        Fast ? world.map->CalculatePath(t[0], t[1], t[2], t[3], 0, {0}, 1, 1e9f)
             : PlainCalculatePath(*world.map, t[0], t[1], t[2], t[3], 0, {0}, 1, 1e9f);
    found += !path.empty();
    benchmark::DoNotOptimize(path);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  // The maximum with 1 avoids dividing by zero if no pass was run.
  state.counters["found"] = double(found) / double(std::max<size_t>(1, i));
  ResetWorldState();
}
BENCHMARK(BM_PathSearch<true>)->Name("PathSearch/fast");
BENCHMARK(BM_PathSearch<false>)->Name("PathSearch/plain");

template <bool Fast>
void BM_RectCollide(benchmark::State& state) {
  World world(500, false);
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    TEntity& e = *world.walkers[i % world.walkers.size()];
    // The shift goes only into the query and the walker stays where it is, so the objects searched
    // are the same in each pass.
    const float dx = float(int(i % 3) - 1);
    ++i;
    // The question CanMoveTo asks of the map.
    std::vector<ObjectRef> found = Fast ? world.map->RectCollide(e.X + dx, e.Y, 10, 10, 0, 0, 0)
                                        : PlainRectCollide(*world.map, e.X + dx, e.Y, 10, 10, 0);
    hits += found.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["hits"] = double(hits) / double(std::max<size_t>(1, i));
  ResetWorldState();
}
BENCHMARK(BM_RectCollide<true>)->Name("RectCollide/fast");
BENCHMARK(BM_RectCollide<false>)->Name("RectCollide/plain");

}  // namespace
