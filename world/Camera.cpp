/*
 * Moves one shared camera each tick and draws its flash and fade each frame. Calls such as
 * MoveCamera, ShakeCamera and FadeCamera only store targets, times and strengths in the shared
 * state; UpdateCamera turns them into a position, a shake offset and a flash strength, and
 * RenderCamera paints from that. The fade is the exception: its strength is worked out from the
 * clock at drawing time, and a chained fade starts in RenderCamera, so it needs frames rather than
 * ticks.
 */
#include "world/Camera.h"

#include <algorithm>
#include <cmath>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "world/Entity.h"
#include "world/WorldHost.h"

namespace {
TCameraState& State() {
  static TCameraState state;
  return state;
}

float EngineDelta() { return GameEngine ? GameEngine->Delta : 1.0f; }

// Measured on the drawn frame when there is a picture, otherwise on the bounding box.
void TargetCentre(const TEntity& e, float& x, float& y) {
  const float w = e.Image ? float(e.FrameWidth()) : float(e.BoundingBoxWidth);
  const float h = e.Image ? float(e.FrameHeight()) : float(e.BoundingBoxHeight);
  x = e.X + w / 2.0f;
  y = e.Y + h / 2.0f;
}

void FillScreen() {
  if (auto g = CurrentGraphics()) g->DrawRect(0, 0, float(GraphicsWidth() + 1), float(GraphicsHeight() + 1));
}
}  // namespace

TCameraState& Camera() { return State(); }
void ResetCamera() { State() = TCameraState{}; }

void UpdateCamera() {
  TCameraState& c = State();
  const int sw = GraphicsWidth(), sh = GraphicsHeight();

  c.FollowSpeed = 0.75f;
  if (auto speed = WorldLocalPlayerSpeed()) c.FollowSpeed = 0.75f * *speed;

  if (c.Moving) {
    const float dx = c.MoveTargetX - c.X, dy = c.MoveTargetY - c.Y;
    // With speed 4 and 10 pixels to go, this tick steps 4; the remaining 6 are less than two
    // steps, so the next tick lands exactly on the target.
    const float d = std::sqrt(dx * dx + dy * dy);
    // A trip without speed, or one already there, ends at once rather than
    // stepping along a 0/0 direction for ever.
    if (c.MoveSpeed > 0 && d > 0 && d >= c.MoveSpeed * 2.0f) {
      c.X += dx / d * c.MoveSpeed;
      c.Y += dy / d * c.MoveSpeed;
    } else {
      c.Moving = 0;
      c.X = c.MoveTargetX;
      c.Y = c.MoveTargetY;
    }
  } else if (c.Target) {
    float tx, ty;
    TargetCentre(*c.Target, tx, ty);
    const float dx = tx - (c.X + sw / 2), dy = ty - (c.Y + sh / 2);
    const float d = std::sqrt(dx * dx + dy * dy);
    // The camera rests within two steps of the target, 1.5 pixels at the base speed, instead of
    // stepping back and forth across it.
    if (d > 0 && d >= c.FollowSpeed * 2.0f) {
      // On a screen 800 wide, a target 320 pixels away gives a horizontal catch-up of 1 + 320/320
      // = 2, doubling the step. Both axes use the full distance, not their own part.
      const float step = c.FollowSpeed * EngineDelta();
      // The further the target, the faster the camera catches up.
      const float catchX = sw > 0 ? 1.0f + d / (sw / 2.5f) : 1.0f;
      const float catchY = sh > 0 ? 1.0f + d / (sh / 2.5f) : 1.0f;
      c.X += dx / d * step * catchX;
      c.Y += dy / d * step * catchY;
    }
  }

  const int now = MilliSecs();
  int offsetX = 0, offsetY = 0;
  if (c.Shaking) {
    if (now > c.ShakeEndTime) {
      c.Shaking = 0;
    } else {
      // Halfway through a 500 ms shake of 10 pixels the range is 250/500 * 10 = 5, so each offset
      // is drawn between -5 and 5.
      const float a = float(c.ShakeEndTime - now) / float(c.ShakeDuration) * c.ShakeAmount;
      offsetX = Rand(int(-a), int(a));
      offsetY = Rand(int(-a), int(a));
    }
  }

  if (c.FlashActive) {
    if (now > c.FlashEndTime) {
      c.FlashActive = 0;
      c.FlashAlpha = 0;
    } else {
      c.FlashAlpha = c.FlashDuration > 0 ? float(c.FlashEndTime - now) / float(c.FlashDuration) : 0.0f;
    }
  }

  // Narrower than the screen: right edges meet; lower than the screen: top edges meet.
  c.X = std::min(c.BoundaryX + c.BoundaryWidth - sw, std::max(c.BoundaryX, c.X));
  c.Y = std::max(c.BoundaryY, std::min(c.BoundaryY + c.BoundaryHeight - sh, c.Y));

  // The shake is added after the boundary clamp and never stored in X and Y, so it cannot push the
  // camera off course, though the view may briefly pass the boundary.
  c.RenderX = c.X + offsetX;
  c.RenderY = c.Y + offsetY;
}

float CameraFadeAlpha(int now) {
  const TCameraState& c = State();
  // A fade without duration is over as soon as it starts.
  float t = 1.0f;
  if (c.FadeDuration > 0) t = std::min(1.0f, std::max(0.0f, float(now - c.FadeStartTime) / float(c.FadeDuration)));
  return Interpolate(c.FadeFrom, c.FadeTo, t);
}

void RenderCamera() {
  TCameraState& c = State();
  auto g = CurrentGraphics();
  // Uses the strength left by the last UpdateCamera, so the flash does not fade between ticks.
  // Alpha, colour and blend are put back for whatever draws next.
  if (c.FlashActive && g) {
    SetBlend(LIGHTBLEND);
    g->SetColor(c.FlashRed, c.FlashGreen, c.FlashBlue);
    SetAlpha(c.FlashAlpha);
    FillScreen();
    SetAlpha(1);
    g->SetColor(255, 255, 255);
    SetBlend(ALPHABLEND);
  }

  const int now = MilliSecs();
  const float alpha = CameraFadeAlpha(now);
  const bool finished = c.FadeDuration <= 0 || now - c.FadeStartTime >= c.FadeDuration;
  // Reads 1 from the render that starts the chained fade until the next render or FadeCamera call.
  c.FadeChained = 0;
  if (finished && c.NextFadeTo != -1) {
    // This frame still shows the finished fade; the chained one starts now.
    c.FadeFrom = c.NextFadeFrom;
    c.FadeTo = c.NextFadeTo;
    c.FadeDuration = c.NextFadeDuration;
    c.FadeStartTime = now;
    // Without this the same chained fade would start again each time it finished.
    c.NextFadeFrom = c.NextFadeTo = -1;
    c.NextFadeDuration = -1;
    c.FadeChained = 1;
  }

  if (alpha > 0 && g) {
    g->SetColor(0, 0, 0);
    SetAlpha(alpha);
    FillScreen();
    SetAlpha(1);
    g->SetColor(255, 255, 255);
  }
}

void PositionCamera(float x, float y) {
  TCameraState& c = State();
  c.X = c.RenderX = x;
  c.Y = c.RenderY = y;
}

float GetCameraX() { return State().X; }
float GetCameraY() { return State().Y; }
float GetCameraRenderX() { return State().RenderX; }
float GetCameraRenderY() { return State().RenderY; }

// A trip under way keeps priority over the new target, and a snapped position is first held to the
// boundary by the next UpdateCamera.
void SetCameraTarget(const EntityRef& entity, int snap) {
  TCameraState& c = State();
  c.Target = entity;
  if (snap != 1 || !entity) return;
  float tx, ty;
  TargetCentre(*entity, tx, ty);
  c.X = c.RenderX = tx - GraphicsWidth() / 2;
  c.Y = c.RenderY = ty - GraphicsHeight() / 2;
}

EntityRef GetCameraTarget() { return State().Target; }

void MoveCamera(float x, float y, float speed) {
  TCameraState& c = State();
  c.Moving = 1;
  c.MoveTargetX = x;
  c.MoveTargetY = y;
  c.MoveSpeed = speed;
}

void StopCameraMoving() { State().Moving = 0; }
int CameraMoving() { return State().Moving; }

void SetCameraBoundry(float x, float y, float width, float height) {
  TCameraState& c = State();
  c.BoundaryX = x;
  c.BoundaryY = y;
  c.BoundaryWidth = width;
  c.BoundaryHeight = height;
}

void GetCameraBoundry(float& x, float& y, float& width, float& height) {
  const TCameraState& c = State();
  x = c.BoundaryX;
  y = c.BoundaryY;
  width = c.BoundaryWidth;
  height = c.BoundaryHeight;
}

void ShakeCamera(float amount, int ms) {
  if (amount == 0 || ms == 0) return;
  TCameraState& c = State();
  c.Shaking = 1;
  c.ShakeAmount = amount;
  c.ShakeDuration = ms;
  c.ShakeEndTime = MilliSecs() + ms;
}

int CameraShaking() { return State().Shaking; }

void FlashCamera(int ms, int red, int green, int blue) {
  TCameraState& c = State();
  c.FlashActive = 1;
  c.FlashDuration = ms;
  c.FlashEndTime = MilliSecs() + ms;
  c.FlashRed = red;
  c.FlashGreen = green;
  c.FlashBlue = blue;
}

int CameraFlashing() { return State().FlashActive; }

void FadeCamera(float fromAlpha, float toAlpha, int ms, float nextFrom, float nextTo, int nextMs) {
  TCameraState& c = State();
  c.FadeFrom = fromAlpha;
  c.FadeTo = toAlpha;
  c.FadeDuration = ms;
  c.FadeStartTime = MilliSecs();
  c.NextFadeFrom = nextFrom;
  c.NextFadeTo = nextTo;
  c.NextFadeDuration = nextMs;
  c.FadeChained = 0;
}
