// The drawing state of one effect: the entity's scale, rotation, alpha and
// colour while it draws, the neutral values afterwards.
#pragma once

#include "core/GraphicsSetup.h"
#include "platform/Graphics.h"
#include "world/Entity.h"

class TEffectDraw {
 public:
  TEffectDraw(TGraphics& g, const TEntity& e) : _g(g) {
    g.SetScale(e.ScaleX, e.ScaleY);
    g.SetRotation(e.Angle);
    ::SetAlpha(e.Alpha);
    g.SetColor(e.Red, e.Green, e.Blue);
  }
  ~TEffectDraw() {
    _g.SetScale(1, 1);
    _g.SetRotation(0);
    ::SetAlpha(1);
    _g.SetColor(255, 255, 255);
  }
  TEffectDraw(const TEffectDraw&) = delete;
  TEffectDraw& operator=(const TEffectDraw&) = delete;

 private:
  TGraphics& _g;
};
