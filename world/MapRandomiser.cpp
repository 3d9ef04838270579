/*
 * Paints random terrain onto layer 0 of Map: grass, a start and an end point, roads, side roads
 * and road borders. The steps pass their results on through the tiles' Frame numbers, and a cell
 * counts as road when its frame equals the start frame of the road or dirt animation. Order
 * therefore matters: the background overwrites every cell and goes first, side roads need an
 * existing road, and borders go last because they are fitted around finished roads. All random
 * choices come from one generator seeded from Seed, so the order of calls also shapes the map.
 */
#include "world/MapRandomiser.h"

#include <algorithm>
#include <cmath>

#include "core/Utils.h"

// One reference point is shared by all nodes. GenerateMainPath sets it just before sorting, so two
// sorts with different starts must not overlap.
int TMapPathNode::ReferenceX = 0;
int TMapPathNode::ReferenceY = 0;

RF_REGISTER(TMapPathNode) {
  t.Field("X", &TMapPathNode::X);
  t.Field("Y", &TMapPathNode::Y);
}

// The generator and its seed bookkeeping are not registered, as Random() rebuilds them from Seed.
RF_REGISTER(TMapRandomiser) {
  t.Field("Seed", &TMapRandomiser::Seed);
  t.Field("Map", &TMapRandomiser::Map);
  t.Field("MapWidth", &TMapRandomiser::MapWidth);
  t.Field("MapHeight", &TMapRandomiser::MapHeight);
  t.Field("GrassAnimation", &TMapRandomiser::GrassAnimation);
  t.Field("GrassSpikeAnimation", &TMapRandomiser::GrassSpikeAnimation);
  t.Field("RoadTopAnimation", &TMapRandomiser::RoadTopAnimation);
  t.Field("RoadBottomAnimation", &TMapRandomiser::RoadBottomAnimation);
  t.Field("RoadLeftAnimation", &TMapRandomiser::RoadLeftAnimation);
  t.Field("RoadRightAnimation", &TMapRandomiser::RoadRightAnimation);
  t.Field("RoadCornerTopLeftAnimation", &TMapRandomiser::RoadCornerTopLeftAnimation);
  t.Field("RoadCornerTopRightAnimation", &TMapRandomiser::RoadCornerTopRightAnimation);
  t.Field("RoadCornerBottomLeftAnimation", &TMapRandomiser::RoadCornerBottomLeftAnimation);
  t.Field("RoadCornerBottomRightAnimation", &TMapRandomiser::RoadCornerBottomRightAnimation);
  t.Field("RoadInnerCornerTopLeftAnimation", &TMapRandomiser::RoadInnerCornerTopLeftAnimation);
  t.Field("RoadInnerCornerTopRightAnimation", &TMapRandomiser::RoadInnerCornerTopRightAnimation);
  t.Field("RoadInnerCornerBottomLeftAnimation", &TMapRandomiser::RoadInnerCornerBottomLeftAnimation);
  t.Field("RoadInnerCornerBottomRightAnimation", &TMapRandomiser::RoadInnerCornerBottomRightAnimation);
  t.Field("RoadMiddleAnimation", &TMapRandomiser::RoadMiddleAnimation);
  t.Field("DirtMiddleAnimation", &TMapRandomiser::DirtMiddleAnimation);
  t.Field("StartX", &TMapRandomiser::StartX);
  t.Field("StartY", &TMapRandomiser::StartY);
  t.Field("EndX", &TMapRandomiser::EndX);
  t.Field("EndY", &TMapRandomiser::EndY);
  t.Method("Generate", &TMapRandomiser::Generate);
}

int TMapPathNode::Compare(const TMapPathNode& other) const {
  const float mine = DistanceBetweenPoints(static_cast<float>(X), static_cast<float>(Y),
                                           static_cast<float>(ReferenceX), static_cast<float>(ReferenceY));
  const float theirs = DistanceBetweenPoints(static_cast<float>(other.X), static_cast<float>(other.Y),
                                             static_cast<float>(ReferenceX), static_cast<float>(ReferenceY));
  // Positive when this node is nearer to the reference point, negative when it is farther:
  // distances 10 and 4 give 4 - 10 = -6. Gaps below one cell are cut to 0 and count as equal.
  return static_cast<int>(theirs - mine);
}

TRandom& TMapRandomiser::Random() {
  // Reseeds only on first use or after Seed has changed. Assigning the same Seed again does not
  // restart the sequence; later steps carry on where the earlier ones stopped.
  if (!_hasSeeded || _seeded != Seed) {
    _random.Seed(Seed);
    _seeded = Seed;
    _hasSeeded = true;
  }
  return _random;
}

// Returns null when the map or its first layer is missing, so callers have to test the result.
MapTileRef TMapRandomiser::Cell(int x, int y) const {
  if (!Map) return nullptr;
  MapLayerRef layer = Map->LayerAt(0);
  return layer ? layer->TileAt(x, y) : nullptr;
}

void TMapRandomiser::Paint(int x, int y, const AnimationRef& anim) {
  MapTileRef tile = Cell(x, y);
  // Without a tile or an animation the cell silently keeps its old frame, so an unset animation
  // just leaves its part of the terrain unpainted.
  if (tile && anim) tile->Frame = anim->StartFrame;
}

int TMapRandomiser::Generate(const MapRef& map) { return 0; }

// Scans the whole layer on every call, so the result includes roads painted a moment ago. Grass
// and border frames must differ from the two road frames, or those cells would be taken for road.
// The column by column order also decides which tile a random index picks for a given seed.
std::vector<MapTileRef> TMapRandomiser::RoadTiles() const {
  std::vector<MapTileRef> roads;
  MapLayerRef layer = Map ? Map->LayerAt(0) : nullptr;
  if (!layer) return roads;
  for (int x = 0; x < layer->Width; ++x) {
    for (int y = 0; y < layer->Height; ++y) {
      MapTileRef t = layer->TileAt(x, y);
      if (!t) continue;
      if ((RoadMiddleAnimation && t->Frame == RoadMiddleAnimation->StartFrame) ||
          (DirtMiddleAnimation && t->Frame == DirtMiddleAnimation->StartFrame))
        roads.push_back(t);
    }
  }
  return roads;
}

std::vector<MapTileRef> TMapRandomiser::FindClosestRoadsByFactor(int x, int y, float factor) {
  std::vector<MapTileRef> roads = RoadTiles();
  std::vector<float> d(roads.size());
  float lo = 0, hi = 0;
  for (size_t i = 0; i < roads.size(); ++i) {
    // Tile X and Y are compared with cell coordinates, so they must be in cells, not pixels.
    d[i] = DistanceBetweenPoints(static_cast<float>(x), static_cast<float>(y), roads[i]->X, roads[i]->Y);
    // The first distance seeds both bounds; otherwise the initial 0 would stay the minimum.
    lo = i == 0 ? d[i] : std::min(lo, d[i]);
    hi = i == 0 ? d[i] : std::max(hi, d[i]);
  }
  // A factor of 0 keeps only the nearest tiles and 1 keeps them all. With distances from 10 to 50
  // and a factor of 0.25 the limit is 10 + 40 * 0.25 = 20.
  const float limit = lo + (hi - lo) * factor;
  std::vector<MapTileRef> out;
  for (size_t i = 0; i < roads.size(); ++i) {
    if (d[i] <= limit) out.push_back(roads[i]);
  }
  return out;
}

float TMapRandomiser::DistanceBetweenTilePositionAndPath(int x, int y) {
  // This large value is returned unchanged when there is no road, which makes every cell look far
  // away.
  float best = 999999.0f;
  for (const MapTileRef& t : RoadTiles()) {
    best = std::min(best, DistanceBetweenPoints(static_cast<float>(x), static_cast<float>(y), t->X, t->Y));
  }
  return best;
}

// Each round picks a random cell far from every road and joins it to one of the nearer road tiles.
// The roads are read again each round, so a branch can grow from an earlier branch.
int TMapRandomiser::GenerateSubPaths(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    std::vector<MapTileRef> roads = RoadTiles();
    // Without this test a map with no roads would treat all its cells as far.
    if (roads.empty()) return 0;
    std::vector<std::pair<int, int>> far;
    for (int x = 0; x < MapWidth; ++x) {
      for (int y = 0; y < MapHeight; ++y) {
        if (DistanceBetweenTilePositionAndPath(x, y) > PATH_SUB_POINT_MIN_DISTANCE) far.emplace_back(x, y);
      }
    }
    // No cell is beyond the minimum distance any more, so further rounds would have nothing to
    // reach.
    if (far.empty()) return 0;
    const auto [fx, fy] = far[Random().Rand(0, static_cast<int>(far.size()) - 1)];
    std::vector<MapTileRef> closest = FindClosestRoadsByFactor(fx, fy, 0.25f);
    if (closest.empty()) return 0;
    const MapTileRef& from = closest[Random().Rand(0, static_cast<int>(closest.size()) - 1)];
    GenerateMainPath(from->X, from->Y, fx, fy);
  }
  return 0;
}

int TMapRandomiser::GenerateSidewalks() {
  MapLayerRef layer = Map ? Map->LayerAt(0) : nullptr;
  // The road animation is required even if all the paths are dirt, because isRoad reads its start
  // frame.
  if (!layer || !RoadMiddleAnimation) return 0;
  auto isRoad = [&](int x, int y) {
    MapTileRef t = layer->TileAt(x, y);
    return t && ((t->Frame == RoadMiddleAnimation->StartFrame) ||
                 (DirtMiddleAnimation && t->Frame == DirtMiddleAnimation->StartFrame));
  };
  // Only the four straight edges count; corner frames do not, so the last pass leaves outer
  // corners alone.
  auto isEdge = [&](int x, int y) {
    MapTileRef t = layer->TileAt(x, y);
    if (!t) return false;
    for (const AnimationRef* a : {&RoadTopAnimation, &RoadBottomAnimation, &RoadLeftAnimation, &RoadRightAnimation}) {
      if (*a && t->Frame == (*a)->StartFrame) return true;
    }
    return false;
  };
  const int w = layer->Width, h = layer->Height;
  // Pass 1: the straight edges next to each road cell.
  for (int x = 1; x < w - 1; ++x) {
    for (int y = 1; y < h - 1; ++y) {
      if (!isRoad(x, y)) continue;
      // Only cells that are not road get painted, so isRoad answers stay the same during the scan.
      // A cell beside two roads keeps the edge painted last, and the final pass turns it into an
      // inner corner if the roads meet at an angle.
      if (!isRoad(x, y - 1)) Paint(x, y - 1, RoadTopAnimation);
      if (!isRoad(x, y + 1)) Paint(x, y + 1, RoadBottomAnimation);
      if (!isRoad(x - 1, y)) Paint(x - 1, y, RoadLeftAnimation);
      if (!isRoad(x + 1, y)) Paint(x + 1, y, RoadRightAnimation);
    }
  }
  // Passes 2 to 5: outer corners, where a road lies only diagonally.
  struct Corner {
    int dx, dy;
    const AnimationRef* anim;
  };
  // The offsets point from the corner cell toward the road: for a lone road cell at (5,5), cell
  // (4,4) sees it at (1,1) and becomes the top left corner. If several entries fit one cell, the
  // last one stays.
  const Corner corners[4] = {{1, 1, &RoadCornerTopLeftAnimation},
                             {-1, 1, &RoadCornerTopRightAnimation},
                             {1, -1, &RoadCornerBottomLeftAnimation},
                             {-1, -1, &RoadCornerBottomRightAnimation}};
  for (const Corner& c : corners) {
    for (int x = 1; x < w - 1; ++x) {
      for (int y = 1; y < h - 1; ++y) {
        if (isRoad(x, y) || isEdge(x, y)) continue;
        if (isRoad(x + c.dx, y + c.dy) && !isRoad(x + c.dx, y) && !isRoad(x, y + c.dy)) Paint(x, y, *c.anim);
      }
    }
  }
  // Pass 6: inner corners, where an edge touches road on two sides.
  for (int x = 1; x < w - 1; ++x) {
    for (int y = 1; y < h - 1; ++y) {
      if (!isEdge(x, y)) continue;
      const bool down = isRoad(x, y + 1), up = isRoad(x, y - 1), right = isRoad(x + 1, y), left = isRoad(x - 1, y);
      // The first match wins, so road below, right and left gives the top left piece. Road on two
      // opposite sides only matches nothing and keeps its straight edge.
      if (down && right) Paint(x, y, RoadInnerCornerTopLeftAnimation);
      else if (down && left) Paint(x, y, RoadInnerCornerTopRightAnimation);
      else if (up && right) Paint(x, y, RoadInnerCornerBottomLeftAnimation);
      else if (up && left) Paint(x, y, RoadInnerCornerBottomRightAnimation);
    }
  }
  return 0;
}

int TMapRandomiser::GenerateBackground() {
  MapLayerRef layer = Map ? Map->LayerAt(0) : nullptr;
  if (!layer) return 0;
  for (int x = 0; x < layer->Width; ++x) {
    for (int y = 0; y < layer->Height; ++y) {
      // With both bounds included, only a roll of 10, one in eleven, gives a spike tile, which
      // then takes any frame of that animation. The roll comes before the null test, so every cell
      // uses it up either way.
      if (Random().Rand(0, 10) < 10 || !GrassSpikeAnimation) {
        Paint(x, y, GrassAnimation);
      } else if (MapTileRef t = layer->TileAt(x, y)) {
        t->Frame = Random().Rand(GrassSpikeAnimation->StartFrame, GrassSpikeAnimation->EndFrame);
      }
    }
  }
  return 0;
}

int TMapRandomiser::GenerateStartAndEnd() {
  const int lo = START_POINT_PADDING;
  const int hiX = MapWidth - 1 - START_POINT_PADDING, hiY = MapHeight - 1 - START_POINT_PADDING;
  if (hiX < lo || hiY < lo) return 0;  // no room inside the border
  // The two points must lie at least half of width plus height apart: 40 cells on a 50 by 30 map.
  const float needed = (MapWidth + MapHeight) / 2.0f;
  // A map too small for the distance gives up rather than searching forever.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    // Separate initialisers fix the order of the draws, which keeps the result repeatable for a
    // seed; as arguments of one call their order would be open.
    const int sx = Random().Rand(lo, hiX), sy = Random().Rand(lo, hiY);
    const int ex = Random().Rand(lo, hiX), ey = Random().Rand(lo, hiY);
    if (DistanceBetweenPoints(sx, sy, ex, ey) < needed) continue;
    StartX = sx;
    StartY = sy;
    EndX = ex;
    EndY = ey;
    // A path laid later through either cell paints over these frames.
    if (MapTileRef t = Cell(sx, sy)) t->Frame = 20;
    if (MapTileRef t = Cell(ex, ey)) t->Frame = 30;
    return 1;
  }
  return 0;
}

// Joins start and end through random diversion points, sorted by distance from the start and
// linked pair by pair with PlacePath. GenerateSubPaths uses it for branches as well, so those can
// wander too.
int TMapRandomiser::GenerateMainPath(int startX, int startY, int endX, int endY) {
  std::vector<MapPathNodeRef> points;
  auto add = [&](int x, int y) {
    auto n = NewObject<TMapPathNode>();
    n->X = x;
    n->Y = y;
    points.push_back(n);
  };
  add(endX, endY);
  add(startX, startY);
  const int diversions = Random().Rand(MAIN_PATH_MIN_DIVERSIONS, MAIN_PATH_MAX_DIVERSIONS);
  for (int d = 0; d < diversions; ++d) {
    // When no try fits, this diversion is dropped and the path simply has one bend fewer.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      // The map must be larger than twice the padding, or the range is reversed.
      // GenerateStartAndEnd returns 1 only when there is such room.
      const int x = Random().Rand(START_POINT_PADDING, MapWidth - 1 - START_POINT_PADDING);
      const int y = Random().Rand(START_POINT_PADDING, MapHeight - 1 - START_POINT_PADDING);
      const bool apart = std::all_of(points.begin(), points.end(), [&](const MapPathNodeRef& p) {
        // Both axes must differ by more than the limit, so a point in the same column as an
        // existing one is refused however far apart their rows are.
        return std::abs(p->X - x) > PATH_CLOSEST_DIVERT_DISTANCE && std::abs(p->Y - y) > PATH_CLOSEST_DIVERT_DISTANCE;
      });
      const float offLine = DistanceToLineSegment(x, y, startX, startY, endX, endY);
      if (apart && offLine <= 32.0f) {
        add(x, y);
        break;
      }
    }
  }
  TMapPathNode::ReferenceX = startX;
  TMapPathNode::ReferenceY = startY;
  // The farthest point comes first: distances 30, 0 and 12 are ordered 30, 12, 0, so the path is
  // laid toward the start.
  std::stable_sort(points.begin(), points.end(),
                   [](const MapPathNodeRef& a, const MapPathNodeRef& b) { return a->Compare(*b) < 0; });
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    // Dirt is rolled anew for each segment, so one path can mix both surfaces.
    PlacePath(points[i]->X, points[i]->Y, points[i + 1]->X, points[i + 1]->Y,
              Random().Rand(0, PATH_DIRT_TYPE_CHANCE) == 0 ? 1 : 0);
  }
  return 0;
}

int TMapRandomiser::PlacePath(int x1, int y1, int x2, int y2, int dirt) {
  const AnimationRef& anim = dirt ? DirtMiddleAnimation : RoadMiddleAnimation;
  // Integer division makes the road width odd: a wideness of 3 gives half 1 and three cells, and 4
  // gives half 2 and five cells. Dirt is one cell wide.
  const int half = dirt ? 0 : PATH_WIDENESS / 2;
  auto strip = [&](int x, int y, bool alongX) {
    // The strip lies across the direction of travel, spreading over y while moving along x.
    for (int o = -half; o <= half; ++o) Paint(alongX ? x : x + o, alongX ? y + o : y, anim);
  };
  int x = x1, y = y1;
  int lastAxis = -1, inARow = 0;
  // Painted before the walk, so the first cell is covered even when both points coincide.
  strip(x, y, true);
  // Each run moves at least one cell closer, so the walk ends.
  while (x != x2 || y != y2) {
    int axis;
    // Axis 0 is x and 1 is y. A coordinate that has arrived forces the other axis, as a run along
    // the finished one would not move.
    if (x == x2) axis = 1;
    else if (y == y2) axis = 0;
    else axis = Random().Rand(0, 1);
    // Counts runs, not cells: with a limit of 2, three runs on one axis are allowed and the fourth
    // must turn, unless only one axis has distance left.
    if (axis == lastAxis && inARow > PATH_SEGMENT_MAX_AXIS_IN_A_ROW && x != x2 && y != y2) axis = 1 - axis;
    inARow = axis == lastAxis ? inARow + 1 : 1;
    lastAxis = axis;
    // The minimum length must be at least 1 for the walk to advance on every run.
    int run = Random().Rand(PATH_SEGMENT_MIN_LEN, PATH_SEGMENT_MAX_LEN);
    // Stops at the target coordinate even if the run has length left, so the path does not
    // overshoot.
    for (; run > 0 && (axis == 0 ? x != x2 : y != y2); --run) {
      if (axis == 0) x += x2 > x ? 1 : -1;
      else y += y2 > y ? 1 : -1;
      strip(x, y, axis == 0);
    }
  }
  return 0;
}
