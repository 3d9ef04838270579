// Top-level states and game flags.
//
// The engine runs exactly one TState at a time (intro, main menu or the
// in-game state); there is no stack. A state becomes current through its
// Activate, which deactivates the one before:
//
//   auto menu = std::make_shared<TMainMenuState>();
//   menu->Activate();   // GameEngine->_state is now menu
//
// Game flags are named texts that map logic sets and tests; they live in
// the engine (TGameEngine::Flags) and are compared without regard to case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Object.h"

class TState : public TObject {
  RF_CLASS(TState, TObject)
 public:
  TState() = default;

  // 1 suppresses the camera overlays and the console for the next frame;
  // the engine takes and clears it while drawing.
  int32_t DontRenderOverlays = 0;

  // Once per update tick.
  virtual int Update() { return 0; }
  // World pass of a frame (into the world target or the back buffer).
  virtual int Render() { return 0; }
  // Normal-map pass, only while render targets and shaders are on.
  virtual int RenderNormalMap() { return 0; }
  // After post-processing, before the tutorial overlay.
  virtual int RenderHUD() { return 0; }
  // After the camera overlays, before the console.
  virtual int RenderOnTop() { return 0; }
  // Every pass of the main loop, whether or not a tick or frame ran.
  virtual int Cycle() { return 0; }
  // Deactivates the engine's current state (even when it is this one),
  // makes this one current and cancels a showing tutorial. Overrides call
  // this base. Needs GameEngine. Returns 0.
  virtual int Activate();
  // Drops the post-process shader entities and the shader cache. Called by
  // the next state's Activate and by the engine's Cleanup. Returns 0.
  virtual int Deactivate();
};
using StateRef = std::shared_ptr<TState>;

class TGameFlag : public TObject {
  RF_CLASS(TGameFlag, TObject)
 public:
  std::string Name;   // as first set
  std::string Value;
};
using GameFlagRef = std::shared_ptr<TGameFlag>;
