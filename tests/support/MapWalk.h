// A play map as the whole-match tests read it from the staged archive: its
// objects' places, where each player starts, and walks over it turned into
// held keys for the time an avatar takes (support/MatchPrograms plays them).
#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Pak.h"
#include "game/Player.h"
#include "net/NetworkEntity.h"
#include "platform/Object.h"
#include "world/AreaMarkers.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/PathFinding.h"
#include "world/WorldHost.h"

namespace fixtures {

constexpr int kTile = 16;
// An avatar walks one pixel per update, 60 updates a second, along each
// axis its keys press.
constexpr double kPixelsPerSecond = 60.0;
// The avatar's feet (its collision box) from its position.
constexpr float kFeetX = 26 + 5, kFeetY = 43 + 7;

struct TPoint {
  float x = 0, y = 0;
};

// One hold of keys: "d", "ws", ...
struct THold {
  std::string keys;
  int ms = 0;
  TPoint end{};  // where an unhurt avatar stands after it
};

// The campaign map as the test reads it: its objects' places and the
// paths between them.
class TCampaignMap {
 public:
  bool Load(const std::string& archive, const std::string& location, std::string& error) {
    Unload();
    ResetWorldState();
    _pak = LoadPakFile(archive);
    if (!_pak) return error = "no archive " + archive, false;
    RegisterPakScheme();
    _map = NewObject<TMap>();
    if (_map->Load(location, &error) != 1) return false;
    CurrentMap = _map;
    // Doors are walked through once they are open; what else stops a
    // player (machines, chests, a barricade nobody bought, a turret, which
    // is not solid to shots but is to feet) the ways go round.
    _pushes.clear();
    EntityList.ForEach([&](const EntityRef& e) {
      if (auto* zone = dynamic_cast<const TMoveZone*>(e.get()); zone && (zone->_xVelocity || zone->_yVelocity))
        _pushes.push_back({int(zone->X + zone->CollisionBoxX), int(zone->Y + zone->CollisionBoxY),
                           zone->CollisionBoxWidth, zone->CollisionBoxHeight, zone->_xVelocity, zone->_yVelocity});
      if (e->GetType().Name() == "TDoor") e->IsSolid = 0;
      else if ((e->Collision == 0 || e->Collision == 1) && !e->IsA<TPlayer>() && !IsZombieEntity(e.get()) &&
               !IsSurvivorEntity(e.get()))
        e->PathBlocker = 1, e->Collision = 0;
    });
    return true;
  }
  ~TCampaignMap() { Unload(); }
  // The map read before, let go (a match goes on to the next).
  void Unload() {
    CurrentMap = nullptr;
    if (_map) _map->Dispose();
    _map = nullptr;
    ResetPathScratch();
    ResetWorldState();
    if (_pak) DisposePakFile(*_pak);
    _pak = nullptr;
    DisposeAllPakFiles();
  }

  // The id the server gives the named object: the map's networked objects
  // are numbered in the order the map lists them. -1 when there is none.
  int NetworkId(const std::string& name) const {
    int next = 0, id = -1;
    EntityList.ForEach([&](const EntityRef& e) {
      if (id >= 0 || !e->IsA<TNetworkEntity>()) return;
      if (e->Name == name) id = next;
      ++next;
    });
    return id;
  }

  // A barricade bought or a door opened in the match: the ways go through.
  void Open(const std::string& name) {
    if (EntityRef e = TEntity::EntityByName(name)) e->IsSolid = 0, e->PathBlocker = 0;
  }

  // The middle of the named object's collision box (its position when it
  // has none).
  bool Centre(const std::string& name, TPoint& at) const {
    EntityRef e = TEntity::EntityByName(name);
    if (!e) return false;
    at.x = e->X + e->CollisionBoxX + e->CollisionBoxWidth / 2.0f;
    at.y = e->Y + e->CollisionBoxY + e->CollisionBoxHeight / 2.0f;
    return true;
  }
  // Where a spawn chamber brings a player back (a checkpoint): its feet.
  bool ChamberSpawn(const std::string& name, TPoint& at) const {
    EntityRef e = TEntity::EntityByName(name);
    if (!e) return false;
    const int x = int(e->X + e->CollisionBoxX + e->CollisionBoxWidth / 2.0f - 30 - 8);
    const int y = int(e->Y + e->CollisionBoxY + e->CollisionBoxHeight - 36 - 3);
    at = {float(x) + kFeetX, float(y) + kFeetY};
    return true;
  }
  // Where the avatar that spawns at the start for that player stands.
  bool Start(int playerId, TPoint& at) {
    bool found = false;
    EntityList.ForEach([&](const EntityRef& e) {
      if (found || e->GetType().Name() != "TPlayerStart") return;
      const TField* id = e->GetType().FindField("_playerID");
      if (id && id->GetLong(*e) == playerId) {
        at = {float(int(e->X)) + kFeetX, float(int(e->Y)) + kFeetY};
        _layer = e->LayerIndex;
        found = true;
      }
    });
    return found;
  }

  // The path finder's way from one place to another as held keys; `from`
  // becomes where the avatar ends (as this map's collision moves it). Held
  // keys alone drift (a loaded machine's uneven updates, a hurt or laden
  // avatar walks slower), so the way is made of moves whose end does not
  // depend on the time they are held: first into the nearest corner of the
  // room, and through every narrow way (a gap one to three cells wide) along
  // the wall beside it, holding the diagonal on into the next room's corner;
  // only the last stretch to the goal is timed. Empty when there is no way.
  // trail, when given, gets every place on the way.
  // A place read from the view (`known`) is walked from without the corner
  // first.
  std::vector<THold> Walk(TPoint& from, const TPoint& to, std::vector<TPoint>* trail = nullptr, bool known = false) {
    _trail = trail;
    std::vector<THold> holds = Walking(from, to, known);
    _trail = nullptr;
    return holds;
  }
  // Whether one of the map's ways to another map (a map change trigger)
  // takes "interact" from an avatar at `at`, and a step more.
  bool ByAWayOut(const TPoint& at) const {
    bool by = false;
    EntityList.ForEach([&](const EntityRef& e) {
      if (by || e->GetType().Name() != "TMapChangeTrigger") return;
      const TField* reach = e->GetType().FindField("InteractRadius");
      const float cx = e->X + e->CollisionBoxX + e->CollisionBoxWidth / 2.0f;
      const float cy = e->Y + e->CollisionBoxY + e->CollisionBoxHeight / 2.0f;
      by = reach && std::hypot(at.x - cx, at.y - cy) <= float(reach->GetLong(*e)) + 4;
    });
    return by;
  }

 private:
  std::vector<THold> Walking(TPoint& from, const TPoint& to, bool known) {
    std::vector<THold> holds;
    TPoint at = from;
    if (!known) Anchor(at, holds);
    for (int passages = 0; passages < 16; ++passages) {
      std::vector<MapTileRef> path = _map->CalculatePath(at.x, at.y, to.x, to.y, _layer, {0}, 1, 1e9f);
      if (path.empty()) return {};
      // Stood in a gap (a doorway a walk ended in): out along the way first.
      // The slide into a gap below needs its walls beside the avatar, not
      // around it.
      if (NarrowCell(path[0]->X, path[0]->Y)) {
        size_t wide = 1;
        while (wide < path.size() && NarrowCell(path[wide]->X, path[wide]->Y)) ++wide;
        if (wide < path.size()) {
          for (size_t i = 1; i <= wide; ++i) MoveTo(at, Centre(*path[i]), holds);
          continue;
        }
      }
      // The first narrow cell of the way with a wide one after it (a goal
      // inside a gap is walked to), and the way's direction through it.
      size_t narrow = 0, out = 0;
      int dx = 0, dy = 0;
      for (size_t i = 1; i < path.size() && !narrow; ++i) {
        const bool acrossX = Narrow(path[i]->X, path[i]->Y, true, false);
        const bool acrossY = Narrow(path[i]->X, path[i]->Y, false, true);
        if (acrossX == acrossY) continue;
        bool beyond = false;
        for (size_t j = i + 1; j < path.size() && !beyond; ++j)
          if ((beyond = !NarrowCell(path[j]->X, path[j]->Y))) out = j;
        if (!beyond) break;
        narrow = i;
        dx = acrossY ? (path[i]->X > path[i - 1]->X ? 1 : -1) : 0;
        dy = acrossX ? (path[i]->Y > path[i - 1]->Y ? 1 : -1) : 0;
      }
      if (!narrow) {
        for (size_t i = 1; i < path.size(); ++i) MoveTo(at, Centre(*path[i]), holds);
        MoveTo(at, to, holds);
        // A goal in something solid (debris, a lock, a switch) stops the
        // avatar: the last move goes on against it, so that a slowed
        // avatar gets there too.
        if (!Free(to.x, to.y) && !holds.empty()) holds.back().ms += holds.back().ms / 2 + 500;
        from = at;
        return holds;
      }
      // Walk to the cell before the gap, then aside along the wall, and
      // hold the diagonal back into the gap: the wall stops the avatar, it
      // slides along it into the gap and through it.
      for (size_t i = 1; i < narrow; ++i) MoveTo(at, Centre(*path[i]), holds);
      const MapTileRef& before = path[narrow - 1];
      // Of the two sides along the wall, the one whose hold ends soonest:
      // a long one slides on through other gaps. A side is measured from
      // the gap's edge on it: in a gap wider than one cell the way may pass
      // its middle. A side the way passes at the edge is taken first.
      int side = 0, shortest = 0, shifted = 0;
      for (const bool edgeOnly : {true, false}) {
        for (int s : {1, -1}) {
          // The gap's cells beyond the way's on this side.
          int past = 0;
          while (past < kNarrowest &&
                 !BlockedCell(before->X + (dy ? s * (past + 1) : 0) + dx, before->Y + (dx ? s * (past + 1) : 0) + dy))
            ++past;
          if (edgeOnly != (past == 0)) continue;
          bool open = true;
          for (int k = past + 1; k <= past + 3 && open; ++k) {
            const int cx = before->X + (dy ? s * k : 0), cy = before->Y + (dx ? s * k : 0);
            open = !BlockedCell(cx, cy) && BlockedCell(cx + dx, cy + dy);
          }
          if (!open) continue;
          TPoint p = Centre(*before);
          (dy ? p.x : p.y) += float(s * (kAside + past * kTile));
          int n = 0;
          while (n < 2000 && Step(p, dx ? dx : -s, dy ? dy : -s)) ++n;
          if (!side || n < shortest) side = s, shortest = n, shifted = past;
        }
        if (side) break;
      }
      if (!side) return {};
      TPoint aside = Centre(*before);
      (dy ? aside.x : aside.y) += float(side * (kAside + shifted * kTile));
      MoveTo(at, aside, holds);
      const TPoint gap = Centre(*path[narrow]);
      const int hx = dx ? dx : -side, hy = dy ? dy : -side;
      // On into the next room's corner, unless the slide there meets
      // another way (a wide one takes the avatar in): then only past the
      // way's mark, the first wide cell beyond it, by a timed stretch.
      const TPoint mark = Centre(*path[out]);
      auto past = [&](const TPoint& p, float by) {
        return (dx && (p.x - mark.x) * float(dx) >= by) || (dy && (p.y - mark.y) * float(dy) >= by);
      };
      TPoint p = at;
      bool another = false;
      for (int n = 0; n < 2000 && !another && Step(p, hx, hy); ++n)
        another = past(p, 0) && NarrowCell(int(p.x) / kTile, int(p.y) / kTile);
      if (!another) {
        Hold(at, hx, hy, holds);
      } else {
        int n = 0;
        while (n < 2000 && !past(at, kPast) && Step(at, hx, hy)) ++n, Track(at);
        Add(holds, Keys(hx, hy), n, at);
      }
      // Through the gap, or something in it stops the avatar: no way.
      if ((dx && (at.x - gap.x) * float(dx) < kTile) || (dy && (at.y - gap.y) * float(dy) < kTile)) return {};
    }
    return {};
  }

 public:
  // Moves whose ends do not depend on the avatar's speed, for an unhurt
  // avatar: each key set of legs ("wd", "a", ...) held until the avatar
  // stands still against what stops it, and longer (see Hold). `from`
  // becomes where it ends.
  // trail, when given, gets every place on the way.
  std::vector<THold> Anchored(TPoint& from, const std::vector<std::string>& legs,
                              std::vector<TPoint>* trail = nullptr) {
    std::vector<THold> holds;
    _trail = trail;
    for (const std::string& keys : legs) {
      const auto [sx, sy] = Direction(keys);
      Hold(from, sx, sy, holds, kUnhurt);
    }
    _trail = nullptr;
    return holds;
  }

  // The map's size in pixels: the camera stays inside it.
  TPoint Extent() const { return {float(GetMapWidth(*_map, 1)), float(GetMapHeight(*_map, 1))}; }

  // Whether something stops the avatar's feet at `at` (a wall, a solid object).
  bool Blocked(const TPoint& at) const { return !Free(at.x, at.y); }

  // Whether the avatar standing at `at` is inside the named object's box
  // (where a trigger takes "interact").
  bool Inside(const std::string& name, const TPoint& at) const {
    EntityRef e = TEntity::EntityByName(name);
    if (!e) return false;
    const float l = e->X + e->CollisionBoxX, t = e->Y + e->CollisionBoxY;
    return at.x - kHalfW < l + e->CollisionBoxWidth && at.x + kHalfW > l && at.y - kHalfH < t + e->CollisionBoxHeight &&
           at.y + kHalfH > t;
  }
  // The first object of `names` the avatar walks into while keys are held
  // from `at` (`at` becomes where that is); empty when it stops first.
  // trail, when given, gets every place on the way.
  std::string FirstEntered(TPoint& at, const std::string& keys, const std::vector<std::string>& names,
                           std::vector<TPoint>* trail = nullptr) const {
    const auto [sx, sy] = Direction(keys);
    for (int n = 0; n < 2000; ++n) {
      if (trail) trail->push_back(at);
      for (const std::string& name : names)
        if (Inside(name, at)) return name;
      if (!Step(at, sx, sy)) break;
    }
    return "";
  }

 private:
  // How far aside of a narrow way the avatar starts its slide into it: the
  // drift a timed stretch may gather stays under it.
  static constexpr int kAside = 44;
  // The widest way walked as a narrow one (the open ways between the
  // rooftops' roofs and the laboratory's wards are three cells across).
  static constexpr int kNarrowest = 3;
  // How far past a way's mark a timed stretch out of it goes.
  static constexpr float kPast = 24;
  // How far from its estimate a walk's first move may find the avatar.
  static constexpr float kDrift = 48;
  // The avatar's collision box around its feet.
  static constexpr float kHalfW = 5, kHalfH = 7;
  // A quarter as long again: an unhurt avatar with the slowest weapon
  // walks at 80%.
  static constexpr int kUnhurt = 4;

  static TPoint Centre(const TMapTile& t) { return {float(t.X * kTile + kTile / 2), float(t.Y * kTile + kTile / 2)}; }

  bool BlockedCell(int cx, int cy) const {
    MapLayerRef layer = _map->LayerAt(_layer);
    MapTileRef t = layer ? layer->TileAt(cx, cy) : nullptr;
    return !t || (t->CollisionMode >= 0 && t->CollisionMode <= 5);
  }
  // A cell of a way at most kNarrowest cells wide across either axis.
  bool NarrowCell(int cx, int cy) const { return Narrow(cx, cy, true, false) || Narrow(cx, cy, false, true); }
  // A cell of a way at most kNarrowest cells wide across the walking
  // direction.
  bool Narrow(int cx, int cy, bool acrossX, bool acrossY) const {
    if (BlockedCell(cx, cy)) return false;
    int width = 1;
    for (int s : {1, -1})
      for (int k = 1; k <= kNarrowest; ++k) {
        if (BlockedCell(cx + (acrossX ? s * k : 0), cy + (acrossY ? s * k : 0))) break;
        ++width;
      }
    return width <= kNarrowest;
  }
  // Whether the avatar's feet fit at (x, y): the player's own test of what
  // stops it (walls and ledges; solid objects but players, zombies and
  // survivors).
  bool Free(float x, float y) const {
    for (const ObjectRef& hit : _map->RectCollide(x - kHalfW, y - kHalfH, 2 * kHalfW, 2 * kHalfH, _layer, 0, 0)) {
      if (!hit) continue;
      if (auto* tile = dynamic_cast<const TMapTile*>(hit.get())) {
        if (tile->CollisionMode >= 0 && tile->CollisionMode <= 5) return false;
        continue;
      }
      const auto* e = dynamic_cast<const TEntity*>(hit.get());
      if (!e || e->IsA<TPlayer>() || IsZombieEntity(e) || IsSurvivorEntity(e)) continue;
      if (e->Collision == 0 || e->Collision == 1) return false;
    }
    return true;
  }
  // One update of walking by (sx, sy): both axes, else either, as the
  // avatar slides along what stops it; then a move zone the avatar stands
  // in (a conveyor, a current) carries it on. False when the keys moved
  // nothing.
  bool Step(TPoint& p, int sx, int sy) const {
    bool moved = false;
    for (auto [mx, my] : {std::pair{sx, sy}, std::pair{sx, 0}, std::pair{0, sy}}) {
      if (!mx && !my) continue;
      if (Free(p.x + float(mx), p.y + float(my))) {
        p.x += float(mx), p.y += float(my);
        moved = true;
        break;
      }
    }
    Carry(p);
    return moved;
  }
  // The zones' push, as TMoveZone gives it: on the avatar's collision box,
  // walls or not.
  void Carry(TPoint& p) const {
    const int l = int(p.x - kHalfW), t = int(p.y - kHalfH), w = int(2 * kHalfW), h = int(2 * kHalfH);
    float vx = 0, vy = 0;
    for (const TPush& z : _pushes)
      if (l < z.x + z.w && l + w > z.x && t < z.y + z.h && t + h > z.y) vx += z.vx, vy += z.vy;
    p.x += vx, p.y += vy;
  }
  static std::pair<int, int> Direction(const std::string& keys) {
    int sx = 0, sy = 0;
    for (char k : keys) {
      if (k == 'w') sy = -1;
      if (k == 's') sy = 1;
      if (k == 'a') sx = -1;
      if (k == 'd') sx = 1;
    }
    return {sx, sy};
  }
  static std::string Keys(int sx, int sy) {
    std::string k;
    if (sy < 0) k += "w";
    if (sy > 0) k += "s";
    if (sx < 0) k += "a";
    if (sx > 0) k += "d";
    return k;
  }
  void Add(std::vector<THold>& holds, const std::string& keys, int updates, const TPoint& end) {
    const int ms = int(std::lround(updates * 1000.0 / kPixelsPerSecond));
    if (ms <= 0 || keys.empty()) return;
    if (!holds.empty() && holds.back().keys == keys) holds.back().ms += ms, holds.back().end = end;
    else holds.push_back({keys, ms, end});
  }
  // A timed stretch: the diagonal first, then straight.
  void MoveTo(TPoint& at, const TPoint& goal, std::vector<THold>& holds) {
    const float dx = goal.x - at.x, dy = goal.y - at.y;
    const int sx = dx > 0.5f ? 1 : dx < -0.5f ? -1 : 0, sy = dy > 0.5f ? 1 : dy < -0.5f ? -1 : 0;
    const int diag = sx && sy ? int(std::lround(std::min(std::fabs(dx), std::fabs(dy)))) : 0;
    int n = 0;
    while (n < diag && Step(at, sx, sy)) ++n, Track(at);
    Add(holds, Keys(sx, sy), n, at);
    // Straight on until within half a pixel (a move zone may have carried
    // the avatar past on the way).
    const float ex = goal.x - at.x, ey = goal.y - at.y;
    const int rx = ex > 0.5f ? 1 : ex < -0.5f ? -1 : 0, ry = ey > 0.5f ? 1 : ey < -0.5f ? -1 : 0;
    auto shortOf = [&] { return (goal.x - at.x) * float(rx) >= 0.5f || (goal.y - at.y) * float(ry) >= 0.5f; };
    n = 0;
    while (n < 2000 && shortOf() && Step(at, rx, ry)) ++n, Track(at);
    Add(holds, Keys(rx, ry), n, at);
  }
  // Held until the avatar stands still against what stops it, and 1/part
  // as long again (half: a badly hurt avatar walks at 70%): where it ends
  // does not depend on its speed.
  void Hold(TPoint& at, int sx, int sy, std::vector<THold>& holds, int part = 2) {
    int n = 0;
    while (n < 2000 && Step(at, sx, sy)) ++n, Track(at);
    Add(holds, Keys(sx, sy), n + n / part + 30, at);
  }
  // The free places the avatar may stand on when the estimate is `at`:
  // within `radius` of it and reached from it on foot (a grid of them).
  std::vector<TPoint> Around(const TPoint& at, float radius) const {
    constexpr int kGrid = 6;
    const int r = int(radius) / kGrid;
    std::vector<TPoint> out{at};
    if (r <= 0 || !Free(at.x, at.y)) return out;
    std::set<std::pair<int, int>> seen{{0, 0}};
    std::vector<std::pair<int, int>> open{{0, 0}};
    while (!open.empty()) {
      const auto [i, j] = open.back();
      open.pop_back();
      for (auto [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int ni = i + di, nj = j + dj;
        if (ni * ni + nj * nj > r * r || !seen.insert({ni, nj}).second) continue;
        const TPoint p{at.x + float(ni * kGrid), at.y + float(nj * kGrid)};
        // The place and the half step to it: no wall lies between.
        if (!Free(p.x, p.y) || !Free(at.x + float(i * kGrid + di * kGrid / 2), at.y + float(j * kGrid + dj * kGrid / 2)))
          continue;
        out.push_back(p);
        open.push_back({ni, nj});
      }
    }
    return out;
  }
  // Into a corner of the room that every place around the estimate leads to
  // (the dead push an avatar, a slowed one walks short): a diagonal, or a
  // straight move or two before it where something in the room would catch
  // some of them; of those, the shortest from the estimate. Each leg is held for the longest
  // any of them takes. Falls back to the corner nearest the estimate.
  void Anchor(TPoint& at, std::vector<THold>& holds) {
    const std::vector<TPoint> places = Around(at, kDrift);
    std::vector<std::vector<std::pair<int, int>>> ways;
    for (int sx : {1, -1})
      for (int sy : {1, -1}) {
        ways.push_back({{sx, sy}});
        ways.push_back({{sx, 0}, {sx, sy}});
        ways.push_back({{0, sy}, {sx, sy}});
        ways.push_back({{sx, 0}, {0, sy}, {sx, sy}});
        ways.push_back({{0, sy}, {sx, 0}, {sx, sy}});
      }
    // Shortest first, from the estimate: the first that brings every place
    // to one end is taken.
    auto length = [&](const std::vector<std::pair<int, int>>& way) {
      TPoint p = at;
      int total = 0;
      for (const auto& [sx, sy] : way)
        for (int n = 0; n < 2000 && Step(p, sx, sy); ++n) ++total;
      return total;
    };
    std::vector<std::pair<int, size_t>> order;
    for (size_t w = 0; w < ways.size(); ++w) order.push_back({length(ways[w]), w});
    std::sort(order.begin(), order.end());
    std::vector<int> bestLegs;
    const std::vector<std::pair<int, int>>* bestWay = nullptr;
    for (const auto& [ignored, w] : order) {
      const auto& way = ways[w];
      std::vector<int> legs(way.size(), 0);
      TPoint end{};
      bool first = true, together = true;
      for (const TPoint& start : places) {
        TPoint p = start;
        for (size_t k = 0; k < way.size(); ++k) {
          int n = 0;
          while (n < 2000 && Step(p, way[k].first, way[k].second)) ++n;
          legs[k] = std::max(legs[k], n);
        }
        if (first) end = p, first = false;
        else if (std::fabs(p.x - end.x) > 0.5f || std::fabs(p.y - end.y) > 0.5f) together = false;
        if (!together) break;
      }
      if (together) {
        bestLegs = legs, bestWay = &way;
        break;
      }
    }
    if (!bestWay) {
      int nearest = -1;
      int bx = 0, by = 0;
      for (int sx : {1, -1})
        for (int sy : {1, -1}) {
          TPoint p = at;
          int n = 0;
          while (n < 2000 && Step(p, sx, sy)) ++n;
          if (nearest < 0 || n < nearest) nearest = n, bx = sx, by = sy;
        }
      Hold(at, bx, by, holds);
      return;
    }
    for (size_t k = 0; k < bestWay->size(); ++k) {
      const auto [sx, sy] = (*bestWay)[k];
      for (int n = 0; n < 2000 && Step(at, sx, sy);) ++n, Track(at);
      Add(holds, Keys(sx, sy), bestLegs[k] + bestLegs[k] / 2 + 30, at);
    }
  }

  // A move zone's box and its push each update.
  struct TPush {
    int x, y, w, h;
    float vx, vy;
  };
  std::vector<TPush> _pushes;
  PakRef _pak;
  MapRef _map;
  int _layer = 0;  // where the avatars walk
  std::vector<TPoint>* _trail = nullptr;
  void Track(const TPoint& at) {
    if (_trail) _trail->push_back(at);
  }
};

// The hub's way from any of its starts to the depot's quick-match trigger
// by moves that each end against a wall, so that neither the avatar's speed
// nor the time a key press takes to land moves where it ends (the hall's
// side passages and its door are wide enough that a timed diagonal slides
// into the store rooms): up and right into the yard's north-east corner,
// west along the yard's north wall (clear of the tutorial's message), up and
// right through the door and across the hall into the east passage and the
// east store room's north-east corner, down, and west into its south-west
// corner.
inline const std::vector<std::string> kHubToTheDepotCorner = {"wd", "a", "wd", "s", "a"};
// Then up and left, held with "interact": the store room's west wall leads
// the avatar into the passage, its door post turns it west into the hall at
// the height of the depot's trigger, the first it meets, whose screen opens
// and stops it.
inline const char* const kHubIntoTheDepotCorner = "wa";

// A hub corner reached without a look at the screen: moves that each end
// against a wall, so that they end in the same place from any start (or
// from wherever in the corner before its screen stopped the avatar), then
// the move held with "interact" into its trigger, the first it meets
// (its screen opens and stops the avatar).
struct TCornerWalk {
  const char* trigger;
  std::vector<std::string> legs;
  const char* into;
};
// The west store room's corners, each from where the one before left the
// avatar (the first from the start, through the hall and its west passage).
inline const std::vector<TCornerWalk> kHubWestCorners = {
    {"achievements corner", {"w", "wa", "sa"}, "d"},
    {"loadout corner", {"wd"}, "sa"},
    {"statistics corner", {"d", "s"}, "wa"},
};
// The hall's depot quick match (by the east passage) and the east store
// room's corners, likewise.
inline const std::vector<TCornerWalk> kHubEastCorners = {
    {"quick match depot", {"sa", "wd", "sa"}, "wa"},
    {"host corner", {"sd", "a"}, "wd"},
    {"join corner", {"a", "w"}, "sd"},
};

}  // namespace fixtures
