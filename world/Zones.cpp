#include "world/Zones.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "core/Log.h"
#include "core/Utils.h"
#include "world/AreaMarkers.h"
#include "world/EntityList.h"
#include "world/Map.h"

namespace {

int Trunc(float v) { return v == v ? int(std::clamp(v, -2147483520.0f, 2147483520.0f)) : 0; }

// The objects whose collision box overlaps each cell, in EntityList order:
// the fill asks this of every tile it reaches, and nothing moves meanwhile.
class TCellObjects {
 public:
  TCellObjects(const TMap& map) {
    if (!map.Tileset || map.Tileset->Width <= 0 || map.Tileset->Height <= 0) return;
    _tw = map.Tileset->Width, _th = map.Tileset->Height;
    for (const MapLayerRef& layer : map.Layers) {
      if (!layer) continue;
      _w = std::max(_w, layer->TileData.Width());
      _h = std::max(_h, layer->TileData.Height());
    }
    _held = EntityList.Items();
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // cell, entity
    for (size_t i = 0; i < _held.size(); ++i) {
      const TEntity& e = *_held[i];
      const int ex = Trunc(e.X + e.CollisionBoxX), ey = Trunc(e.Y + e.CollisionBoxY);
      const int64_t left = std::min<int64_t>(ex, int64_t(ex) + e.CollisionBoxWidth);
      const int64_t right = std::max<int64_t>(ex, int64_t(ex) + e.CollisionBoxWidth);
      const int64_t top = std::min<int64_t>(ey, int64_t(ey) + e.CollisionBoxHeight);
      const int64_t bottom = std::max<int64_t>(ey, int64_t(ey) + e.CollisionBoxHeight);
      const int64_t c0 = std::max<int64_t>(0, left / _tw - 1), c1 = std::min<int64_t>(_w - 1, right / _tw + 1);
      const int64_t r0 = std::max<int64_t>(0, top / _th - 1), r1 = std::min<int64_t>(_h - 1, bottom / _th + 1);
      for (int64_t c = c0; c <= c1; ++c)
        for (int64_t r = r0; r <= r1; ++r)
          if (Overlaps(e, int(c), int(r))) pairs.emplace_back(uint32_t(c * _h + r), uint32_t(i));
    }
    // Counting sort by cell keeps each cell's objects in list order.
    _start.assign(size_t(_w) * _h + 1, 0);
    for (const auto& p : pairs) ++_start[p.first + 1];
    for (size_t i = 1; i < _start.size(); ++i) _start[i] += _start[i - 1];
    _items.resize(pairs.size());
    std::vector<uint32_t> next(_start.begin(), _start.end() - 1);
    for (const auto& p : pairs) _items[next[p.first]++] = _held[p.second].get();
  }

  // Calls f(TEntity&) for the objects on the cell in order until f returns false.
  template <class F>
  void ForEachOn(int c, int r, F&& f) const {
    if (c >= 0 && r >= 0 && c < _w && r < _h) {
      const size_t cell = size_t(c) * _h + r;
      for (uint32_t i = _start[cell]; i < _start[cell + 1]; ++i)
        if (!f(*_items[i])) return;
      return;
    }
    // A tile of no layer of this map: ask every object.
    for (const EntityRef& e : _held)
      if (Overlaps(*e, c, r) && !f(*e)) return;
  }

 private:
  bool Overlaps(const TEntity& e, int c, int r) const {
    return _tw > 0 && RectsOverlap(c * _tw, r * _th, _tw, _th, Trunc(e.X + e.CollisionBoxX),
                                   Trunc(e.Y + e.CollisionBoxY), e.CollisionBoxWidth, e.CollisionBoxHeight);
  }
  int _tw = 0, _th = 0, _w = 0, _h = 0;
  std::vector<EntityRef> _held;
  std::vector<uint32_t> _start;
  std::vector<TEntity*> _items;
};

// The index of the fill under way; CalculateInsideArea builds one for both
// of its fills, a fill called alone builds its own.
const TCellObjects* activeIndex = nullptr;

struct TIndexScope {
  explicit TIndexScope(const TMap& map) {
    if (activeIndex) return;
    own = std::make_unique<TCellObjects>(map);
    activeIndex = own.get();
  }
  ~TIndexScope() {
    if (own) activeIndex = nullptr;
  }
  std::unique_ptr<TCellObjects> own;
};

void SetColourField(TObject& marker, const char* name, int value) {
  if (const TField* f = marker.GetType().FindField(name)) f->Set(marker, TValue(int64_t(value)));
}

// The tile under a marker on the layer of its LayerIndex; null when that
// layer is missing or empty.
MapTileRef MarkerTile(const TMap& map, const TEntity& marker) {
  MapLayerRef layer = map.LayerAt(marker.LayerIndex);
  if (!layer || !map.Tileset || map.Tileset->Width <= 0 || map.Tileset->Height <= 0) return nullptr;
  const int width = layer->TileData.Width(), height = layer->TileData.Height();
  if (width <= 0 || height <= 0) return nullptr;
  // Clamped to the layer's own grid, whatever size the map claims.
  const int c = Trunc(std::max(0.0f, std::min(float(width - 1), marker.X / map.Tileset->Width)));
  const int r = Trunc(std::max(0.0f, std::min(float(height - 1), marker.Y / map.Tileset->Height)));
  return layer->TileAt(c, r);
}

}  // namespace

void ZoneColour(int n, int& red, int& green, int& blue) {
  red = (64 * n) % 128 + 128;
  green = (16 * n) % 128 + 128;
  blue = (32 * n) % 128 + 128;
}

int TMap::ResetInsideArea(int layerIndex) {
  if (MapLayerRef layer = LayerAt(layerIndex)) {
    for (int c = 0; c < layer->TileData.Width(); ++c) {
      for (int r = 0; r < layer->TileData.Height(); ++r) {
        if (TMapTile* tile = layer->TileData(c, r).get()) {
          tile->InsideArea = 0;
          tile->InsideAreaTested = 0;
        }
      }
    }
  }
  InsideAreaEncapsulated = 1;
  return 0;
}

int TMap::CalculateInsideArea(const MapTileRef& tile, const std::shared_ptr<TInsideMapMarker>& marker) {
  TIndexScope scope(*this);
  CalculateInsideAreaFloodFill(tile, marker, 1);
  CalculateInsideAreaFloodFill(tile, marker, 0);
  return 0;
}

// Iterative: a zone may span every tile of a large layer.
int TMap::CalculateInsideAreaFloodFill(const MapTileRef& start, const std::shared_ptr<TInsideMapMarker>& marker,
                                       int first) {
  if (!start) return 0;
  TIndexScope scope(*this);
  std::vector<std::pair<TMapTile*, bool>> stack{{start.get(), first != 0}};
  while (!stack.empty()) {
    // Plain names, not a structured binding: the lambdas below capture the
    // tile, which clang before 16 does not allow for a binding.
    TMapTile* tile = stack.back().first;
    const bool isFirst = stack.back().second;
    stack.pop_back();
    if (tile->InsideAreaTested == 1) {
      if (tile->InsideAreaMarker && tile->InsideAreaMarker != marker)
        Log("Multiple zones appear to be touching, to many zone markers?", 3);
      continue;
    }
    tile->InsideAreaTested = 1;
    const bool wall = tile->CollisionMode == 0 && tile->CollisionFrame >= 0;
    if (!wall) tile->InsideArea = 1;
    bool stopped = false;
    if (!isFirst) {
      activeIndex->ForEachOn(tile->X, tile->Y, [&](TEntity& e) {
        if (e.ZoneSeperator == 1) {
          stopped = true;
          return false;
        }
        if (e.BlockZombieSpawns == 1) {
          tile->StaticEntityOnTop = 1;
          e.Zone = marker;
        } else if (e.BlockFodderSpawns == 1) {
          tile->NoFodder = 1;
          e.Zone = marker;
        }
        return true;
      });
    }
    if (wall || stopped) continue;
    if (!isFirst) tile->InsideAreaMarker = marker;
    // Pushed in reverse so that left is visited first, then right, up, down.
    static constexpr int order[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& d : order)
      if (MapTileRef next = tile->Neighbour(d[0], d[1])) stack.emplace_back(next.get(), false);
  }
  return 0;
}

int TMap::CalculateAreas() {
  Log("Checking area encapsulation...", 3);
  for (size_t i = 0; i < Layers.size(); ++i)
    if (Layers[i]) ResetInsideArea(int(i));
  OnMapLoading();

  Log(" - Segmenting zones...", 3);
  const std::vector<EntityRef> entities = EntityList.Items();
  int n = 1;
  for (const EntityRef& e : entities) {
    auto marker = std::dynamic_pointer_cast<TInsideMapMarker>(e);
    if (!marker) continue;
    int red, green, blue;
    ZoneColour(n, red, green, blue);
    SetColourField(*e, "AreaColorRed", red);
    SetColourField(*e, "AreaColorGreen", green);
    SetColourField(*e, "AreaColorBlue", blue);
    ++n;
    // A marker on a missing layer has nothing to fill.
    if (MapTileRef tile = MarkerTile(*this, *e)) CalculateInsideArea(tile, marker);
  }
  OnMapLoading();

  Log(" - Checking encapsulation...", 3);
  for (const EntityRef& e : entities) {
    if (!dynamic_cast<const TOutsideMapMarker*>(e.get())) continue;
    MapTileRef tile = MarkerTile(*this, *e);
    if (tile && tile->InsideArea == 1) {
      Log("Layer " + std::to_string(e->LayerIndex) +
              " is not fully encapsulated, pathing may be slow and fodder zombies will not be generated!",
          3);
      InsideAreaEncapsulated = 0;
    }
  }
  OnMapLoading();
  if (InsideAreaEncapsulated == 1) Log("Everything is encapsulated, should be good to go!", 3);
  return 0;
}
