// TLight: a point light of night maps.
//
// The light-map pass (TMap::GenerateLighting) clears to the ambient colour
// and calls RenderLighting of every entity; a light adds two soft grey and
// white ellipses there, jittered by a few pixels every frame so the glow
// shimmers. A flickering light goes dark now and then: lit phases last up
// to _flickerInterval ms, dark ones up to an eighth of it.
//
// The glow is always drawn with the fixed radii below. The designer's
// stored radii are kept as edited (and saved again as edited); the map's
// nearest-light query measures from the collision box's centre.
#pragma once

#include <cstdint>
#include <string>

#include "world/Entity.h"

class TLight : public TEntity {
  RF_CLASS(TLight, TEntity)
 public:
  // What the glow is drawn with, whatever the map stores.
  static constexpr float DRAW_OUTER_RADIUS = 84.0f;
  static constexpr float DRAW_INNER_RADIUS = 64.0f;
  static constexpr int JITTER = 4;  // pixels, either way
  static constexpr int OUTER_GREY = 70;

  TLight();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Light";
  float _outerRadius = 64.0f;  // as edited and stored; not used by the drawing
  float _innerRadius = 84.0f;
  float _brightness = 8.0f;  // not stored
  float _falloff = 0.2f;     // stored; not used by the drawing
  float _flickering = 0.0f;  // 1.0: the light flickers
  int32_t _flickerInterval = 1000;  // ms, upper bound of a lit phase
  int32_t _flickerOn = 1;           // 1 lit, 0 dark
  int32_t _flickerTimer = 0;        // game clock of the next phase change

  int Render() override;
  int Update() override;
  int GenerateLighting() override { return 0; }
  int RenderLighting() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  // 1 while a flickering light is in a dark phase.
  int IsDark() const;
};
