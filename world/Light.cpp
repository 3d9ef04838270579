/*
 * Runs a light placed on the map: Update switches a flickering light on and off by the game clock,
 * and RenderLighting draws two ellipses in the light blend unless the light is in a dark phase.
 * The picture itself is drawn only in the editor. Save and Load put the light's own fields before
 * the base record and must keep the same order.
 */
#include "world/Light.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "world/KindImage.h"
#include "world/WorldHost.h"

RF_REGISTER(TLight) {
  t.Field("EditorEnabled", &TLight::EditorEnabled);
  t.Field("EditorName", &TLight::EditorName);
  t.Field("_outerRadius", &TLight::_outerRadius).Meta("name", "Outer Radius").Meta("mode", "int");
  t.Field("_innerRadius", &TLight::_innerRadius).Meta("name", "Inner Radius").Meta("mode", "int");
  t.Field("_brightness", &TLight::_brightness);
  t.Field("_falloff", &TLight::_falloff).Meta("name", "Falloff").Meta("mode", "float");
  t.Field("_flickering", &TLight::_flickering)
      .Meta("name", "Flickering?")
      .Meta("mode", "combo")
      .Meta("items", "False,True");
  t.Field("_flickerInterval", &TLight::_flickerInterval).Meta("name", "Flicker Interval?").Meta("mode", "int");
  t.Field("_flickerOn", &TLight::_flickerOn);
  t.Field("_flickerTimer", &TLight::_flickerTimer);
  t.Method("RenderLighting", &TLight::RenderLighting);
}

TLight::TLight() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Light\\Default.ini");
  Image = icon.Get();
  CollisionBoxWidth = ImageWidth(Image.get());
  CollisionBoxHeight = ImageHeight(Image.get());
  ZoneSeperator = 0;
  Anchored = 1;
  _flickerTimer = MilliSecs();
}

int TLight::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }

// A light that does not flicker is never dark, whatever _flickerOn holds.
int TLight::IsDark() const { return _flickering == 1.0f && _flickerOn == 0 ? 1 : 0; }

int TLight::Update() {
  const int now = MilliSecs();
  if (_flickering == 1.0f && now > _flickerTimer) {
    _flickerOn = _flickerOn ? 0 : 1;
    // _flickerTimer is the time of the next switch. With an interval of 800 a lit phase lasts up
    // to 800 ms and a dark one up to 100; a negative interval counts as 0.
    int phase = Rand(0, std::max(0, _flickerInterval));
    if (_flickerOn == 0) phase /= 8;
    _flickerTimer = now + phase;
  }
  return TEntity::Update();
}

int TLight::RenderLighting() {
  auto g = CurrentGraphics();
  if (!g || IsDark()) return 0;
  const int cx = static_cast<int>(X + CollisionBoxX + CollisionBoxWidth / 2);
  const int cy = static_cast<int>(Y + CollisionBoxY + CollisionBoxHeight / 2);
  ::SetBlend(LIGHTBLEND);
  ::SetAlpha(1.0f);
  // Rolled once per call, so both ellipses waver together around a fixed centre.
  const int jx = Rand(-JITTER, JITTER), jy = Rand(-JITTER, JITTER);
  auto ellipse = [&](float radius) {
    const float rx = radius + jx, ry = radius + jy;
    g->DrawOval(cx - rx, cy - ry, rx * 2, ry * 2);
  };
  g->SetColor(OUTER_GREY, OUTER_GREY, OUTER_GREY);
  ellipse(DRAW_OUTER_RADIUS);
  // The bright core comes second, on top of the grey outer ellipse.
  g->SetColor(255, 255, 255);
  ellipse(DRAW_INNER_RADIUS);
  ::SetBlend(ALPHABLEND);
  return 0;
}

int TLight::Save(TStream& s) {
  s.WriteFloat(_outerRadius);
  s.WriteFloat(_innerRadius);
  s.WriteFloat(_falloff);
  // Truncated as the editor's combo stores it; only the low 8 bits are kept.
  s.WriteByte(std::isfinite(_flickering) ? static_cast<int>(std::clamp(_flickering, -1e6f, 1e6f)) : 0);
  s.WriteInt(_flickerInterval);
  return TEntity::Save(s);
}

int TLight::Load(TStream& s) {
  _outerRadius = s.ReadFloat();
  _innerRadius = s.ReadFloat();
  _falloff = s.ReadFloat();
  _flickering = static_cast<float>(s.ReadByte());
  _flickerInterval = s.ReadInt();
  TEntity::Load(s);
  // Comes last, once the base record has supplied the position and boxes.
  GenerateLighting();
  return 0;
}
