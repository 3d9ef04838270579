/*
 * Finds routes over a layer's tile grid with an A* search and moves entities along them.
 * CalculatePath keeps its working state in a scratch table per layer instead of in the tiles, and
 * returns a list of tiles. SetPath stores that list on an entity, and NextPathNode turns one tile
 * at a time into a move target. UpdatePath does the stepping: it asks for a new route when the
 * target has strayed from the old one's end, and takes the next tile when a move ends.
 */
#include "world/PathFinding.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>

#include "core/Engine.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "world/Collision.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/WorldHost.h"

namespace {

// Casting NaN or an out-of-range double to int is undefined, so NaN becomes 0 and the rest is
// clamped first.
int Trunc(double v) { return v == v ? int(std::clamp(v, -2147483648.0, 2147483647.0)) : 0; }

bool Contains(const std::vector<int>& kinds, int kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

bool BlockingTile(const TMapTile* tile, const std::vector<int>& kinds) {
  // A collision mode counts just when the tile has a collision frame; without one the tile is free
  // whatever its mode.
  return tile && tile->CollisionFrame >= 0 && Contains(kinds, tile->CollisionMode);
}

// One cell's search state; valid only while stamp is the current search's.
struct TCell {
  // Begin raises the table's stamp before use, so a fresh cell's 0 does not match a running
  // search.
  uint32_t stamp = 0;
  // Cost from the start, estimated cost to the finish, and their sum.
  int32_t g = 0, h = 0, f = 0;
  // Index of the cell this one was reached from; -1 marks the start and ends the walk back.
  int32_t parent = -1;
  uint32_t seq = 0;  // when the cell joined the open list
  // Extra cost from routes other entities are following through this cell.
  uint16_t weight = 0;
  uint8_t state = 0;  // 0 none, 1 open, 2 closed
  uint8_t blocked = 0;
  uint8_t tile = 0;  // the tile as the search sees it, read once: 0 not yet, 1 free, 2 blocking, 3 none
};

struct TScratch {
  // Tells whether the layer this table was made for is still the one at that address.
  std::weak_ptr<TObject> layer;
  int width = 0, height = 0;
  uint32_t stamp = 0;
  std::vector<TCell> cells;

  // Starts a search; the table is rebuilt only when the grid changed size or
  // the stamps wrap.
  void Begin(int w, int h) {
    if (w != width || h != height || cells.size() != size_t(w) * h || stamp == UINT32_MAX) {
      width = w, height = h;
      cells.assign(size_t(w) * h, TCell{});
      stamp = 0;
    }
    // Raising the stamp makes the previous search's cells stale at once, with no need to clear the
    // table.
    ++stamp;
  }
  // Gives the cell for writing, wiping what an earlier search left in it on first use.
  TCell& Touch(int index) {
    TCell& c = cells[size_t(index)];
    if (c.stamp != stamp) {
      c = TCell{};
      c.stamp = stamp;
    }
    return c;
  }
  // Looks without claiming the cell; null means this search has not touched it, so the defaults
  // hold.
  const TCell* Peek(int index) const {
    const TCell& c = cells[size_t(index)];
    return c.stamp == stamp ? &c : nullptr;
  }
};

std::unordered_map<const TMapLayer*, TScratch>& Scratches() {
  static std::unordered_map<const TMapLayer*, TScratch> tables;
  return tables;
}

TScratch& ScratchFor(TMapLayer& layer) {
  auto& tables = Scratches();
  // Tables of dead layers are swept out once more than 64 have gathered, not on each search.
  if (tables.size() > 64) {
    for (auto it = tables.begin(); it != tables.end();) it = it->second.layer.expired() ? tables.erase(it) : ++it;
  }
  TScratch& s = tables[&layer];
  auto owner = layer.weak_from_this().lock();
  // A new layer can be allocated at the address of a deleted one; comparing owners stops it from
  // inheriting that layer's table.
  if (s.layer.lock() != owner) {
    s = TScratch{};
    s.layer = owner;
  }
  return s;
}

// Adds the search's time to the engine's path time on every return.
struct TPathTimer {
  double t0;
  // Runs on whichever return ends the search, early exits included.
  ~TPathTimer() {
    if (GameEngine) GameEngine->_pathTime += float(HPMillisecs() - t0);
  }
};

}  // namespace

// Must not be called during a search, because CalculatePath holds a reference into these tables.
void ResetPathScratch() { Scratches().clear(); }

// A diagonal step costs 14 and a straight one 10, about the ratio of the square root of 2 to 1 in
// whole numbers.
int TMap::CalcGScore(const TMapTile& a, const TMapTile& b) { return a.X != b.X && a.Y != b.Y ? 14 : 10; }

int TMap::CalcPathHeuristic(const TMapTile& a, const TMapTile& b) {
  const int dx = std::abs(int(a.X) - int(b.X)), dy = std::abs(int(a.Y) - int(b.Y));
  // As many diagonal steps as possible, then straight ones: 3 columns and 1 row apart give 14 + 20
  // = 34, plus both tiles' weights.
  return a.Weight + b.Weight + 14 * std::min(dx, dy) + 10 * (std::max(dx, dy) - std::min(dx, dy));
}

int TMap::ValidFinishTile(const MapLayerRef& layer, int column, int row) {
  MapTileRef tile = layer ? layer->TileAt(column, row) : nullptr;
  return tile && tile->Blocked == 0 && tile->InsideArea == 1 ? 1 : 0;
}

MapTileRef TMap::FindPathLowestFScore(const MapLayerRef&, const std::vector<MapTileRef>& openList) {
  int lowest = 999999999;
  MapTileRef best;
  for (const MapTileRef& tile : openList) {
    // The strict comparison keeps the first of several equal scores; an empty list gives null.
    if (tile->FScore < lowest) {
      lowest = Trunc(tile->FScore);
      best = tile;
    }
  }
  return best;
}

int TMap::FindPathNeighborNodes(std::vector<MapTileRef>& out, const MapTileRef& tile, const MapLayerRef&,
                                const std::vector<int>& blockingKinds, int) {
  out.clear();
  static constexpr int order[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (const auto& d : order) {
    MapTileRef n = tile->Neighbour(d[0], d[1]);
    if (!n || n->Blocked || BlockingTile(n.get(), blockingKinds)) continue;
    // A diagonal step needs both cells beside it free of blocking tiles, or the route would cut
    // across a wall's corner. A missing tile there does not prevent it.
    if (d[0] != 0 && d[1] != 0) {
      MapTileRef a = tile->Neighbour(d[0], 0), b = tile->Neighbour(0, d[1]);
      if (BlockingTile(a.get(), blockingKinds) || BlockingTile(b.get(), blockingKinds)) continue;
    }
    out.push_back(std::move(n));
  }
  return int(out.size());
}

// Returns an empty list when an end lies off the grid, the start is outside a zone, no finish can
// be used, no route exists or the time budget runs out.
std::vector<MapTileRef> TMap::CalculatePath(float x1, float y1, float x2, float y2, int layerIndex,
                                            const std::vector<int>& blockingKinds, int flag, float budgetMs) {
  // Rounded down to a whole millisecond, so up to one millisecond more than was really spent
  // counts against the budget and the engine's path time.
  const TPathTimer timer{std::trunc(HPMillisecs())};
  const double t0 = timer.t0;
  MapLayerRef layerRef = LayerAt(layerIndex);
  if (!layerRef || !Tileset || Tileset->Width <= 0 || Tileset->Height <= 0) return {};
  TMapLayer& layer = *layerRef;
  const TTileGrid& grid = layer.TileData;
  const int width = grid.Width(), height = grid.Height();
  const float tw = float(Tileset->Width), th = float(Tileset->Height);
  // Floor sends -5 with a cell size of 32 to -1, where a plain cast would give cell 0. The result
  // stays a double so that huge values and NaN fail the inside test before being cast.
  auto cellOf = [](float v, float size) { return std::floor(double(v) / size); };
  const double sxd = cellOf(x1, tw), syd = cellOf(y1, th), exd = cellOf(x2, tw), eyd = cellOf(y2, th);
  auto inside = [&](double c, double r) { return c >= 0 && r >= 0 && c < width && r < height; };
  if (!inside(sxd, syd) || !inside(exd, eyd)) return {};
  const int sx = int(sxd), sy = int(syd);
  int ex = int(exd), ey = int(eyd);
  const TMapTile* startTile = grid(sx, sy).get();
  if (!startTile || startTile->InsideArea == 0) return {};

  TScratch& s = ScratchFor(layer);
  s.Begin(width, height);
  // Cells are numbered column by column: with a height of 50, column 3 and row 7 give 157.
  // Dividing by height recovers the column, and the remainder is the row.
  auto index = [&](int c, int r) { return c * height + r; };

  // Objects that block cells, and the crowding of routes being followed.
  EntityList.ForEachRaw([&](TEntity& e) {
    if (e.PathBlocker == 1 && e.IsSolid == 1 && e.Collision == 0) {
      const float left = e.X + e.CollisionBoxX, top = e.Y + e.CollisionBoxY;
      // A generous range of cells around the box, clamped to the grid; the overlap test then
      // decides. A box from 100 to 140 on 32 pixel tiles checks columns 2 to 8 and marks 3 and 4,
      // given a wide enough map.
      const int j0 = Trunc(std::max(0.0, std::ceil(left / tw) - 2.0));
      const int j1 = Trunc(std::min(double(width - 1), std::ceil((left + e.CollisionBoxWidth) / tw) + 4.0));
      const int k0 = Trunc(std::max(0.0, std::ceil(top / th) - 2.0));
      const int k1 = Trunc(std::min(double(height - 1), std::ceil((top + e.CollisionBoxHeight) / th) + 4.0));
      const int bx = Trunc(left), by = Trunc(top);
      for (int j = j0; j < j1; ++j)
        for (int k = k0; k < k1; ++k)
          if (RectsOverlap(j * int(tw), k * int(th), int(tw), int(th), bx, by, e.CollisionBoxWidth, e.CollisionBoxHeight))
            s.Touch(index(j, k)).blocked = 1;
    }
    const std::vector<MapTileRef>& route = e._currentPath;
    for (size_t i = 0; i < route.size(); ++i) {
      // Route tiles lie scattered in memory: ask for them a few ahead.
      if (i + 8 < route.size() && route[i + 8]) __builtin_prefetch(&route[i + 8]->X);
      const MapTileRef& tile = route[i];
      // Between 8 and 15 straight steps' worth of cost per route through a tile, which steers
      // entities apart. It is drawn before the tile is checked, so skipped tiles use up a random
      // number too.
      const double extra = Rnd(80, 150);
      // Tiles of other layers are reset before they are searched.
      if (!tile || !grid.Contains(tile->X, tile->Y) || grid(tile->X, tile->Y) != tile) continue;
      TCell& c = s.Touch(index(tile->X, tile->Y));
      c.weight = uint16_t(Trunc(c.weight + extra));
    }
  });
  auto blocked = [&](int c, int r) {
    const TCell* cell = s.Peek(index(c, r));
    return cell && cell->blocked;
  };
  auto weight = [&](int i) {
    const TCell* cell = s.Peek(i);
    return cell ? int(cell->weight) : 0;
  };

  // A blocked finish or one outside every zone moves to a free cell nearby.
  auto validFinish = [&](int c, int r) {
    if (!grid.Contains(c, r) || blocked(c, r)) return false;
    const TMapTile* t = grid(c, r).get();
    return t && t->InsideArea == 1;
  };
  const TMapTile* finishTile = grid(ex, ey).get();
  if (blocked(ex, ey) || !finishTile || finishTile->InsideArea == 0) {
    bool found = false;
    // Tries offsets of up to 3 cells, sideways by d and up or down by i, and takes the first that
    // passes. For a finish at (10, 10) the first tries are (9, 10), (11, 10), (10, 11) and (10,
    // 9).
    for (int d = 1; d <= 3 && !found; ++d) {
      for (int i = 1; i <= 3 && !found; ++i) {
        const int tries[8][2] = {{ex - d, ey},     {ex + d, ey},     {ex, ey + i},     {ex, ey - i},
                                 {ex - d, ey + i}, {ex + d, ey + i}, {ex - d, ey - i}, {ex + d, ey - i}};
        for (const auto& t : tries) {
          if (validFinish(t[0], t[1])) {
            ex = t[0], ey = t[1];
            found = true;
            break;
          }
        }
      }
    }
    if (!found) return {};
  }
  const int finish = index(ex, ey);
  const int finishWeight = weight(finish);
  auto heuristic = [&](int c, int r, int i) {
    const int dx = std::abs(c - ex), dy = std::abs(r - ey);
    // Crowding enters the estimate and not g, so a busy cell is put off rather than closed: a
    // weight of 100 ranks it like ten more straight steps. The estimate can therefore exceed the
    // real cost, and the route need not be the shortest.
    return weight(i) + finishWeight + 14 * std::min(dx, dy) + 10 * (std::max(dx, dy) - std::min(dx, dy));
  };

  // Ordered by score, then by when the cell joined the open list: the first
  // lowest score of the list in its order.
  struct TEntry {
    int32_t f;
    uint32_t seq;
    int32_t cell;
    bool operator>(const TEntry& o) const { return f != o.f ? f > o.f : seq > o.seq; }
  };
  // std::greater turns the queue round, so the lowest score is on top.
  std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
  uint32_t nextSeq = 0;
  // Counts open cells, not queue entries, since an improved cell leaves its older entry in the
  // queue.
  size_t openCount = 0;
  {
    // The start is opened without testing whether it is blocked, so an entity standing in a
    // blocked cell can still walk out.
    const int i = index(sx, sy);
    TCell& c = s.Touch(i);
    c.g = 0;
    c.h = heuristic(sx, sy, i);
    c.f = c.h;
    c.state = 1;
    c.seq = nextSeq++;
    open.push({c.f, c.seq, i});
    ++openCount;
  }

  // Tiles are read once per search: they lie scattered in memory.
  auto tileAt = [&](int c, int r) {
    TCell& cell = s.Touch(index(c, r));
    if (cell.tile == 0) {
      const TMapTile* t = grid(c, r).get();
      // Looked up once and remembered; 0 has to stay reserved for a tile not read yet.
      cell.tile = !t ? 3 : BlockingTile(t, blockingKinds) ? 2 : 1;
    }
    return cell.tile;
  };
  auto blockingAt = [&](int c, int r) { return grid.Contains(c, r) && tileAt(c, r) == 2; };
  static constexpr int order[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  bool found = false;
  while (openCount > 0) {
    // Running out of time discards the partial search, and the caller sees the same empty list as
    // for no route.
    if (HPMillisecs() - t0 > budgetMs) return {};
    TEntry top = open.top();
    open.pop();
    TCell& cur = s.cells[size_t(top.cell)];
    // Improving a cell pushes a second entry with a lower score. The older one is recognised here
    // by its different score or by the cell being closed already.
    if (cur.state != 1 || cur.f != top.f) continue;  // superseded entry
    // Tested when the finish is taken out, not when it is first reached, so a cheaper way found in
    // between can still replace its parent.
    if (top.cell == finish) {
      found = true;
      break;
    }
    cur.state = 2;
    --openCount;
    const int cx = top.cell / height, cy = top.cell % height;
    const int curG = cur.g;
    // Ask for the unseen neighbour tiles all at once; reading them one by
    // one waits on memory eight times.
    for (const auto& d : order) {
      const int nx = cx + d[0], ny = cy + d[1];
      if (grid.Contains(nx, ny) && s.cells[size_t(index(nx, ny))].stamp != s.stamp)
        if (const TMapTile* t = grid(nx, ny).get()) __builtin_prefetch(&t->CollisionFrame);
    }
    for (const auto& d : order) {
      const int nx = cx + d[0], ny = cy + d[1];
      if (!grid.Contains(nx, ny)) continue;
      const int ni = index(nx, ny);
      TCell& n = s.Touch(ni);
      // A closed cell is passed over whether or not it could be entered.
      if (n.state == 2 || tileAt(nx, ny) != 1 || n.blocked) continue;
      const bool diagonal = d[0] != 0 && d[1] != 0;
      // The corner rule counts blocking tiles alone; a side cell that is missing or blocked by an
      // object does not forbid the diagonal.
      if (diagonal && (blockingAt(cx + d[0], cy) || blockingAt(cx, cy + d[1]))) continue;
      const int g = curG + (diagonal ? 14 : 10);
      // An equal cost keeps the earlier parent.
      if (n.state == 1 && g >= n.g) continue;
      if (n.state == 0) {
        n.state = 1;
        // Set once: a later improvement keeps the old number, so ties still go by when the cell
        // was first opened.
        n.seq = nextSeq++;
        n.h = heuristic(nx, ny, ni);  // fixed for the whole search
        ++openCount;
      }
      n.parent = top.cell;
      n.g = g;
      n.f = n.g + n.h;
      open.push({n.f, n.seq, ni});
    }
  }
  if (!found) return {};

  std::vector<MapTileRef> path;
  // Walks the parents back from finish to start, hence the reversal below. The start tile is
  // included, and equal start and finish give that one tile.
  for (int i = finish; i >= 0; i = s.cells[size_t(i)].parent) path.push_back(grid(i / height, i % height));
  std::reverse(path.begin(), path.end());
  (void)flag;
  return SimplifyPath(path, 4);
}

// --- entity path following ---

namespace {
// Without an engine a step counts as one full unit of time.
float Delta() { return GameEngine ? GameEngine->Delta : 1.0f; }

void BoxCentre(const TEntity& e, float& x, float& y) {
  x = e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2.0f;
  y = e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2.0f;
}
}  // namespace

// Forgets the route and its target but leaves a move already under way running.
int TEntity::ClearPath() {
  _currentPath.clear();
  _pathTarget.reset();
  return 0;
}

int TEntity::PathExists() { return _currentPath.empty() ? 0 : 1; }

int TEntity::SetPath(const std::vector<MapTileRef>& path, float speed, const EntityRef& target, int retryFlag) {
  if (path.empty()) return 0;
  // The first tile is the one the route starts from, so it is skipped. A route of one tile leaves
  // the list empty and requests no move.
  _currentPath.assign(path.begin() + 1, path.end());
  // NextPathNode counts up before reading, so -1 makes it begin with tile 0.
  _currentPathIndex = -1;
  _currentPathSpeed = speed;
  _pathTarget = target;
  _disposeOnNoPath = retryFlag;
  NextPathNode();
  return 0;
}

int TEntity::NextPathNode() {
  if (_currentPath.empty()) return 0;
  ++_currentPathIndex;
  if (_currentPathIndex >= int(_currentPath.size())) {
    // The target is dropped with the path, so this asks for nothing; the
    // owner's own logic requests the next path.
    ClearPath();
    RegeneratePath(_pathTarget.lock(), _currentPathSpeed, _disposeOnNoPath);
    return 0;
  }
  MapRef map = WorldMap();
  const MapTileRef& tile = _currentPath[size_t(_currentPathIndex)];
  if (!map || !map->Tileset || !tile) return 0;
  const int tw = map->Tileset->Width, th = map->Tileset->Height;
  // The move target is the entity's position, so the box's offset and half its size are taken off
  // to put its centre on the tile's centre. Tile 5 at 32 pixels with a box at 4 and 24 wide gives
  // 160 + 16 - 16 = 160.
  const int tx = Trunc(double(tile->X) * tw + tw / 2 - (CollisionBoxX + CollisionBoxWidth / 2));
  const int ty = Trunc(double(tile->Y) * th + th / 2 - (CollisionBoxY + CollisionBoxHeight / 2));
  RequestMoveTo(float(tx), float(ty), _currentPathSpeed);
  return 1;
}

int TEntity::RegeneratePath(const EntityRef& target, float speed, int retryFlag) {
  if (!WorldIsServer() || !target) return 0;
  // Still waiting after a failed search, so no new one is started.
  if (MilliSecs() < _pathRegenFailedTimer) return 0;
  MapRef map = WorldMap();
  if (!map) return 0;
  float fx, fy, tx, ty;
  BoxCentre(*this, fx, fy);
  BoxCentre(*target, tx, ty);
  // Searches from box centre to box centre with collision mode 0 as the blocking kind and a budget
  // of 5 ms.
  std::vector<MapTileRef> path =
      map->CalculatePath(float(Trunc(fx)), float(Trunc(fy)), float(Trunc(tx)), float(Trunc(ty)), LayerIndex, {0}, 1, 5.0f);
  if (!path.empty()) {
    SetPath(path, speed, target, retryFlag);
    return 1;
  }
  // A failure leaves the old route in place. With retryFlag 1 it also starts a random wait, so
  // entities that failed together do not all search again at the same moment.
  if (retryFlag == 1) _pathRegenFailedTimer = MilliSecs() + Rand(MIN_PATH_DELAY_TIME, MAX_PATH_DELAY_TIME);
  return 0;
}

int TEntity::RequestMoveTo(float x, float y, float speed) {
  _targetPositionX = x;
  _targetPositionY = y;
  _lastMoveRequest = MilliSecs();
  _moveVelocity = speed;
  // At the target already there is no direction to compute, so the vector keeps its old value.
  if (x != X || y != Y) VectorToPoint(X, Y, x, y, _moveVectorX, _moveVectorY);
  return 0;
}

// Stops the movement but keeps the route; UpdatePath takes the next tile only after a move with a
// velocity above 0 ends.
int TEntity::CancelMoveTo() {
  _moveVelocity = 0;
  return 0;
}

int TEntity::UpdatePath() {
  if (!WorldIsServer() || DoNotUpdatePaths == 1) return 0;
  // Hold on to ourselves: moving may run code that disposes this entity.
  auto self = weak_from_this().lock();
  if (!_currentPath.empty()) {
    EntityRef target = _pathTarget.lock();
    MapRef map = WorldMap();
    if (target && map && map->Tileset) {
      const MapTileRef last = _currentPath.back();
      const float tw = float(map->Tileset->Width), th = float(map->Tileset->Height);
      const float lx = last->X * tw, ly = last->Y * th;
      float cx, cy;
      BoxCentre(*target, cx, cy);
      // Both must hold for a new search: the target is out of sight of the route's last tile and
      // at least the minimum distance away from it. Otherwise the old route still leads close
      // enough.
      if (!InLineOfSightEntityRect(*target, lx, ly, tw, th, {0}, 1) &&
          DistanceBetweenPoints(cx, cy, lx + tw / 2, ly + th / 2) >= MIN_DISTANCE_BETWEEN_PATH_REGENS)
        RegeneratePath(target, _currentPathSpeed, _disposeOnNoPath);
    }
  }
  if (_moveVelocity > 0) {
    const float stepX = Delta() * _moveVelocity * _moveVectorX, stepY = Delta() * _moveVelocity * _moveVectorY;
    const float ahead = DistanceBetweenPoints(_targetPositionX, _targetPositionY, X, Y);
    const float beyond = DistanceBetweenPoints(_targetPositionX + stepX, _targetPositionY + stepY, X, Y);
    // Compares the distance to the target with that to a point one step past it; once the latter
    // is smaller, the target has been passed. With the target at 10 and a step of 3, position 9
    // gives 1 and 4 and moves to 12, where 2 and 1 end the move. A step that MoveToWithCollision
    // refuses ends it the same way.
    if (ahead <= beyond && MoveToWithCollision(X + stepX, Y + stepY)) return 0;
    _moveVectorX = _moveVectorY = 0;
    // Cleared before NextPathNode, which may set a new vector and velocity for the next tile.
    _moveVelocity = 0;
    if (!_currentPath.empty()) NextPathNode();
  }
  return 0;
}
