// The camera: where the world is seen from, and the full-screen flash and
// fade drawn over it.
//
// One process-wide camera. Its position is the world pixel at the view's
// top-left corner; it follows a target entity (faster the further away the
// target is, scaled by the engine's Delta), or travels to a point at a fixed
// speed, stays inside a boundary rectangle, and is offset by a random shake
// that decays to nothing. The render position (position plus this tick's
// shake) is what the world draws relative to; WorldCameraX/WorldRenderX of
// world/WorldHost.h answer with these values unless the installed host overrides them.
//
//   SetCameraBoundry(0, 0, mapPixelWidth, mapPixelHeight);
//   SetCameraTarget(player, 1);          // centred at once
//   UpdateCamera();                      // each update tick, clients only
//   RenderCamera();                      // each frame, over the HUD
//
// Times are game-clock milliseconds (MilliSecs). The server never updates
// or draws the camera.
#pragma once

#include <cstdint>
#include <memory>

class TEntity;
using EntityRef = std::shared_ptr<TEntity>;

struct TCameraState {
  float X = 0, Y = 0;              // view position without shake
  float RenderX = 0, RenderY = 0;  // position plus this tick's shake
  EntityRef Target;                // followed entity, or null
  float FollowSpeed = 0.75f;       // pixels per tick before catch-up; recomputed each tick
  int32_t Moving = 0;              // a MoveCamera trip is under way
  float MoveSpeed = 0;             // pixels per tick of the trip
  float MoveTargetX = 0, MoveTargetY = 0;
  float BoundaryX = 0, BoundaryY = 0, BoundaryWidth = 0, BoundaryHeight = 0;
  int32_t Shaking = 0;
  float ShakeAmount = 0;      // pixels at the start of the shake
  int32_t ShakeEndTime = 0;   // ms
  int32_t ShakeDuration = 0;  // ms
  int32_t FlashActive = 0;
  int32_t FlashDuration = 0;  // ms
  int32_t FlashEndTime = 0;   // ms
  int32_t FlashRed = 0, FlashGreen = 0, FlashBlue = 0;
  float FlashAlpha = 0;  // 1 at the start of the flash, falling to 0
  float FadeFrom = 0, FadeTo = 0;  // black overlay alpha
  int32_t FadeDuration = 1;        // ms
  int32_t FadeStartTime = 0;       // ms
  float NextFadeFrom = 0, NextFadeTo = 0;  // chained fade; NextFadeTo -1: none
  int32_t NextFadeDuration = 1;
  int32_t FadeChained = 0;  // 1 during the frame in which the chained fade started
  int32_t DistanceBasedSpeed = 0;  // kept for scripts; the camera does not read it
};

// The camera's values (scripts, tests and the night lighting read them).
TCameraState& Camera();
// Puts the camera back to its start values (tests; the game never resets it).
void ResetCamera();

// One update tick: follow or travel, shake, flash, boundary, render position.
void UpdateCamera();
// Draws the flash and the fade over the whole virtual screen and moves a
// finished fade on to its chained one. Nothing without graphics.
void RenderCamera();
// Camera and render position at (x, y) at once.
void PositionCamera(float x, float y);
float GetCameraX();
float GetCameraY();
float GetCameraRenderX();
float GetCameraRenderY();
// Follows entity (null stops following); with snap 1 and an entity the view
// is centred on it at once.
void SetCameraTarget(const EntityRef& entity, int snap);
EntityRef GetCameraTarget();
// Travels to (x, y) at speed pixels per tick; following waits until it arrives.
void MoveCamera(float x, float y, float speed);
void StopCameraMoving();
int CameraMoving();
void SetCameraBoundry(float x, float y, float width, float height);
void GetCameraBoundry(float& x, float& y, float& width, float& height);
// A shake of amount pixels decaying over ms; nothing when either is 0.
void ShakeCamera(float amount, int ms);
int CameraShaking();
// An additive flash of the colour, fading out over ms.
void FlashCamera(int ms, int red, int green, int blue);
int CameraFlashing();
// A black fade from fromAlpha to toAlpha over ms starting now, then the
// chained one (nextTo -1 for none). A fade of 0 ms shows its end value at once.
void FadeCamera(float fromAlpha, float toAlpha, int ms, float nextFrom, float nextTo, int nextMs);
// The alpha of the black overlay at the given game-clock time, from the
// current fade alone.
float CameraFadeAlpha(int now);
