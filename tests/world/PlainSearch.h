// The path search and the rectangle query written out step by step on the
// tiles' own fields, the way the game first described them: every tile reset
// per search, the open list scanned for its first lowest score, every object
// visited per query. The tests compare the game's fast versions with these;
// the benchmarks measure against them.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "world/Collision.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"

// Takes pixel positions and returns the tiles from start to finish, both included. An end off the
// grid, a start whose InsideArea is 0, no usable finish, no route or a spent budget all give an
// empty path.
inline std::vector<MapTileRef> PlainCalculatePath(TMap& map, float x1, float y1, float x2, float y2, int layerIndex,
                                                  const std::vector<int>& blockingKinds, int flag, float budgetMs) {
  const double t0 = std::trunc(HPMillisecs());
  MapLayerRef layer = map.LayerAt(layerIndex);
  if (!layer || !map.Tileset) return {};
  const float tw = float(map.Tileset->Width), th = float(map.Tileset->Height);
  const int width = layer->TileData.Width(), height = layer->TileData.Height();
  // Floor keeps positions left of or above the grid outside: -5 on 16-pixel tiles gives cell -1,
  // where a cast would give 0. The cells stay doubles until checked, so a huge or NaN position is
  // refused before it becomes an int.
  const double sxd = std::floor(double(x1) / tw), syd = std::floor(double(y1) / th);
  const double exd = std::floor(double(x2) / tw), eyd = std::floor(double(y2) / th);
  auto inside = [&](double c, double r) { return c >= 0 && r >= 0 && c < width && r < height; };
  if (!inside(sxd, syd) || !inside(exd, eyd)) return {};
  MapTileRef start = layer->TileAt(int(sxd), int(syd));
  if (start->InsideArea == 0) return {};
  int ex = int(exd), ey = int(eyd);

  // Marks left by an earlier search would spoil this one: a tile still flagged as closed would be
  // passed over as a neighbour.
  for (int c = 0; c < width; ++c) {
    for (int r = 0; r < height; ++r) {
      TMapTile& t = *layer->TileData(c, r);
      t.FScore = t.GScore = t.HScore = 0;
      t.Parent.reset();
      t.InOpenList = t.InClosedList = 0;
      t.Blocked = 0;
      t.Weight = 0;
    }
  }
  for (const EntityRef& e : EntityList.Items()) {
    if (e->PathBlocker == 1 && e->IsSolid == 1 && e->Collision == 0) {
      const float left = e->X + e->CollisionBoxX, top = e->Y + e->CollisionBoxY;
      // A generous range of cells, narrowed by the overlap test. With 16-pixel tiles on a wide
      // map, a box from x 40 to 50 visits columns 1 to 7 and blocks only 2 and 3.
      for (int j = int(std::max(0.0, std::ceil(left / tw) - 2.0));
           j < int(std::min(double(width - 1), std::ceil((left + e->CollisionBoxWidth) / tw) + 4.0)); ++j) {
        for (int k = int(std::max(0.0, std::ceil(top / th) - 2.0));
             k < int(std::min(double(height - 1), std::ceil((top + e->CollisionBoxHeight) / th) + 4.0)); ++k) {
          if (RectsOverlap(j * int(tw), k * int(th), int(tw), int(th), int(left), int(top), e->CollisionBoxWidth,
                           e->CollisionBoxHeight))
            layer->TileData(j, k)->Blocked = 1;
        }
      }
    }
    // Runs for blockers and non-blockers alike, and paths that share a tile add up. Each path tile
    // draws one random number, so repeatable weights need a seeded generator.
    for (const MapTileRef& tile : e->_currentPath) tile->Weight = uint16_t(int(tile->Weight + Rnd(80, 150)));
  }

  MapTileRef finish = layer->TileAt(ex, ey);
  if (finish->Blocked || finish->InsideArea == 0) {
    finish.reset();
    // The order of tries picks the substitute, which need not be the nearest: the rows for d = 1
    // go up to i = 3 before d = 2 starts, so (ex, ey + 3) comes before (ex - 2, ey).
    for (int d = 1; d <= 3 && !finish; ++d) {
      for (int i = 1; i <= 3 && !finish; ++i) {
        const int tries[8][2] = {{ex - d, ey},     {ex + d, ey},     {ex, ey + i},     {ex, ey - i},
                                 {ex - d, ey + i}, {ex + d, ey + i}, {ex - d, ey - i}, {ex + d, ey - i}};
        for (const auto& t : tries) {
          if (map.ValidFinishTile(layer, t[0], t[1])) {
            finish = layer->TileAt(t[0], t[1]);
            break;
          }
        }
      }
    }
    if (!finish) return {};
  }

  start->GScore = 0;
  start->HScore = float(map.CalcPathHeuristic(*start, *finish));
  start->FScore = start->HScore;
  start->InOpenList = 1;
  std::vector<MapTileRef> open{start};
  std::vector<MapTileRef> neighbours;
  bool found = false;
  while (!open.empty()) {
    if (HPMillisecs() - t0 > budgetMs) return {};
    MapTileRef current = map.FindPathLowestFScore(layer, open);
    if (current == finish) {
      found = true;
      break;
    }
    // Erasing keeps the order of the remaining tiles, which settles ties between equal scores;
    // swapping in the last tile could change the path.
    open.erase(std::find(open.begin(), open.end(), current));
    current->InOpenList = 0;
    current->InClosedList = 1;
    map.FindPathNeighborNodes(neighbours, current, layer, blockingKinds, flag);
    for (const MapTileRef& n : neighbours) {
      if (n->InClosedList) continue;
      // The cost is cut to a whole number at each step, so fractions never add up along the path.
      const int g = int(current->GScore + map.CalcGScore(*current, *n));
      bool take = false;
      if (!n->InOpenList) {
        open.push_back(n);
        n->InOpenList = 1;
        take = true;
      } else if (g < n->GScore) {
        // An equal cost keeps the earlier parent.
        take = true;
      }
      if (take) {
        n->Parent = current;
        n->GScore = float(g);
        n->HScore = float(map.CalcPathHeuristic(*n, *finish));
        n->FScore = n->GScore + n->HScore;
      }
    }
  }
  if (!found) return {};
  std::vector<MapTileRef> path;
  // Parents lead backwards, so each tile goes in at the front. If start and finish are the same
  // tile, the path is that one tile.
  for (MapTileRef t = finish; t; t = t->Parent.lock()) {
    path.insert(path.begin(), t);
    if (t == start) break;
  }
  return path;
}

// The map's rectangle query painted and tested as written: every object of
// the list visited through a held reference.
inline std::vector<ObjectRef> PlainRectCollide(TMap& map, float x, float y, float w, float h, int layerIndex) {
  ClearCollisionLayer();
  MapLayerRef layer = map.LayerAt(layerIndex);
  if (!layer || !map.Tileset) return {};
  const int tw = map.Tileset->Width, th = map.Tileset->Height;
  const int width = layer->TileData.Width(), height = layer->TileData.Height();
  // With 16-pixel tiles, x 20 and w 30, h 4, the pad is 2.875 and the columns run from 0 to 7 on a
  // map wide enough. The clamps keep a query off the grid on valid edge cells.
  const float pad = std::max(w / tw, h / th) + 1.0f;
  const int c0 = int(std::min(float(width - 1), std::max(0.0f, x / tw - pad)));
  const int r0 = int(std::min(float(height - 1), std::max(0.0f, y / th - pad)));
  const int c1 = int(std::min(float(width - 1), std::max(0.0f, c0 + w / tw + pad * 2.0f)));
  const int r1 = int(std::min(float(height - 1), std::max(0.0f, r0 + h / th + pad * 2.0f)));
  const int frames = ImageFrameCount(map.Tileset.get());
  for (int c = c0; c <= c1; ++c) {
    for (int r = r0; r <= r1; ++r) {
      MapTileRef tile = layer->TileData(c, r);
      if (tile->CollisionFrame >= 0 && tile->CollisionFrame < frames)
        CollideImage(map.Tileset, float(c * tw), float(r * th), tile->CollisionFrame, 1, 0, tile);
    }
  }
  EntityList.ForEach([&](const EntityRef& e) {
    // A coarse filter before painting: the window reaches one tile further left and up than the
    // painted cells.
    if (e->Collision != -1 && e->Enabled == 1 && e->Visible == 1 && e->LayerIndex == layerIndex &&
        RectsOverlap(int(e->X + e->CollisionBoxX), int(e->Y + e->CollisionBoxY), e->CollisionBoxWidth,
                     e->CollisionBoxHeight, tw * (c0 - 1), th * (r0 - 1), (c1 - c0 + 2) * tw, (r1 - r0 + 2) * th))
      e->PaintCollision(COLLISION_LAYER_MASK);
  });
  // Hits come back in the order painted, so tiles precede objects.
  return CollideRect(x, y, w, h, 0, 0, nullptr);
}
