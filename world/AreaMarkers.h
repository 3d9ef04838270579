// Map objects that shape the world without being seen in play.
//
// TMoveZone drifts the movable objects standing in its box each update tick
// (a conveyor, a current); placed map furniture (entities with Anchored = 1)
// stays put. TInsideMapMarker seeds one walkable zone of the map for the
// zone flood fill and holds that zone's colour and activation;
// TOutsideMapMarker is a point that must stay outside every zone, so the
// zone computation can tell whether the map is closed. Both markers are
// hidden and disabled outside the map editor.
#pragma once

#include <cstdint>
#include <string>

#include "world/Entity.h"

class TMoveZone : public TEntity {
  RF_CLASS(TMoveZone, TEntity)
 public:
  TMoveZone();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Move Zone";
  float _xVelocity = 0.0f;   // pixels per update tick
  float _yVelocity = -0.5f;  // negative is up the screen

  int Render() override;
  int Update() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  // 1 when the zone pushes e: not itself, not furniture, not a zombie, not
  // someone else's avatar on a client.
  int Pushes(const TEntity& e) const;
};

class TInsideMapMarker : public TEntity {
  RF_CLASS(TInsideMapMarker, TEntity)
 public:
  TInsideMapMarker();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Inside Map Marker";
  // The zone's colour in the editor's zone view; set by the zone computation.
  int32_t AreaColorRed = 0, AreaColorGreen = 0, AreaColorBlue = 0;
  int32_t ZoneActive = 0;  // 1 once a player entered the zone; not stored
};

class TOutsideMapMarker : public TEntity {
  RF_CLASS(TOutsideMapMarker, TEntity)
 public:
  TOutsideMapMarker();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Outside Map Marker";
};
