// Random road maps: grass, a winding main road between a start and an end
// cell, side roads and pavements, written as tile frames into layer 0.
//
// The editor's random-map command makes a randomiser, seeds it with the
// game clock and calls Generate, which leaves the map unchanged; the
// building steps below are the module's interface for a generator that
// fills Map (set Map, MapWidth, MapHeight and the animations first). Each
// step draws its numbers from the randomiser's own generator (Seed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Object.h"
#include "platform/Random.h"
#include "world/Map.h"

// A road way-point in cells.
class TMapPathNode : public TObject {
  RF_CLASS(TMapPathNode, TObject)
 public:
  int32_t X = 0, Y = 0;
  // truncate(distance(other, P) - distance(self, P)) with P the reference
  // point of GenerateMainPath: sorting ascending puts the farthest first.
  int Compare(const TMapPathNode& other) const;
  // The reference point of Compare (the start of the path being laid).
  static int ReferenceX, ReferenceY;
};
using MapPathNodeRef = std::shared_ptr<TMapPathNode>;

class TMapRandomiser : public TObject {
  RF_CLASS(TMapRandomiser, TObject)
 public:
  static constexpr int MAP_SIZE_MIN = 70;
  static constexpr int MAP_SIZE_MAX = 120;
  static constexpr int MAP_AREA_MIN = 300;
  static constexpr int MAP_AREA_MAX = 100000;
  static constexpr int START_POINT_PADDING = 9;
  static constexpr int PATH_SEGMENT_MIN_LEN = 5;
  static constexpr int PATH_SEGMENT_MAX_LEN = 7;
  static constexpr int PATH_SEGMENT_MAX_AXIS_IN_A_ROW = 3;
  static constexpr int PATH_DIRT_TYPE_CHANCE = 3;
  static constexpr int PATH_CLOSEST_DIVERT_DISTANCE = 10;
  static constexpr int PATH_WIDENESS = 6;
  static constexpr int PATH_SUB_POINT_MIN_DISTANCE = 24;
  static constexpr int MAIN_PATH_MIN_DIVERSIONS = 0;
  static constexpr int MAIN_PATH_MAX_DIVERSIONS = 0;

  int32_t Seed = 0;
  MapRef Map;
  int32_t MapWidth = 0, MapHeight = 0;  // tiles
  AnimationRef GrassAnimation, GrassSpikeAnimation;
  AnimationRef RoadTopAnimation, RoadBottomAnimation, RoadLeftAnimation, RoadRightAnimation;
  AnimationRef RoadCornerTopLeftAnimation, RoadCornerTopRightAnimation, RoadCornerBottomLeftAnimation,
      RoadCornerBottomRightAnimation;
  AnimationRef RoadInnerCornerTopLeftAnimation, RoadInnerCornerTopRightAnimation,
      RoadInnerCornerBottomLeftAnimation, RoadInnerCornerBottomRightAnimation;
  AnimationRef RoadMiddleAnimation, DirtMiddleAnimation;
  int32_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;  // cells

  // Leaves the map unchanged; returns 0.
  virtual int Generate(const MapRef& map);
  // Side roads toward the cells farthest from every road, at most rounds
  // times; stops early when every cell lies within 24 cells of a road.
  virtual int GenerateSubPaths(int rounds);
  // Road tiles within min + (max - min) x factor of cell (x, y).
  virtual std::vector<MapTileRef> FindClosestRoadsByFactor(int x, int y, float factor);
  // Distance from cell (x, y) to the nearest road tile; 999999.0 without roads.
  virtual float DistanceBetweenTilePositionAndPath(int x, int y);
  virtual int GenerateSidewalks();
  virtual int GenerateBackground();
  virtual int GenerateStartAndEnd();
  virtual int GenerateMainPath(int startX, int startY, int endX, int endY);
  virtual int PlacePath(int x1, int y1, int x2, int y2, int dirt);

  // The road tiles of layer 0 (road or dirt middle frame).
  std::vector<MapTileRef> RoadTiles() const;

 private:
  TRandom& Random();
  MapTileRef Cell(int x, int y) const;
  void Paint(int x, int y, const AnimationRef& anim);
  TRandom _random;
  int32_t _seeded = -1;  // the Seed _random was last seeded with
  bool _hasSeeded = false;
};
