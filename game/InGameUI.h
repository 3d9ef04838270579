// TInGameUI: a full-screen panel that a usable object opens on its user's
// own client (the vending machines' panels). It grows out of a screen
// rectangle (the machine's picture), runs its own InternalUpdate and
// InternalDraw while open, and shrinks back when closed.
//
// At most one panel is active; the game state ticks it, the HUD draws it,
// the avatar ignores movement and firing while one is active, and damage to
// the local player closes it:
//
//   auto panel = NewObject<TSodaVendingMachineUI>();
//   panel->Open(x, y, w, h, machineImage);   // becomes TInGameUI::Active()
//   TInGameUI::UpdateActive();               // each tick (game state)
//   TInGameUI::RenderActive();               // each frame (HUD)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Image.h"
#include "core/Sound.h"
#include "platform/Object.h"

class TInGameUI : public TObject {
  RF_CLASS(TInGameUI, TObject)
 public:
  static constexpr int STATE_OPENING = 0;
  static constexpr int STATE_CLOSING = 1;
  static constexpr int STATE_OPENED = 2;
  static constexpr int STATE_CLOSED = 3;
  static constexpr float StateChangeInc = 0.06f;

  int32_t State = STATE_CLOSED;
  float StateChangeDelta = 0;
  float OpenStartX = 0, OpenStartY = 0, OpenStartW = 1, OpenStartH = 1;
  ImageRef OpenTexture;
  float X = 0, Y = 0, Width = 0, Height = 0;
  float ScaleX = 1, ScaleY = 1;
  float Alpha = 0;

  virtual int Render();
  virtual int InternalDraw() { return 0; }
  virtual int InternalUpdate() { return 0; }
  virtual int Update();
  virtual int Open(float x, float y, float w, float h, const ImageRef& texture);
  virtual int Close();

  // The panel that is open or animating; null when none.
  static std::shared_ptr<TInGameUI>& Active();
  static bool AnyActive() { return Active() != nullptr; }
  static void UpdateActive();
  static void RenderActive();
  // Damage to the local player: the active panel closes.
  static void CloseActive();
};
using InGameUIRef = std::shared_ptr<TInGameUI>;

// The panels' sounds go through here: to the speakers, or to a test's ear.
void PlayPanelSound(const SoundRef& sound, const char* what);
void SetPanelSoundSink(std::function<void(const std::string& what)> sink);
// Time scale of this tick (the engine's Delta).
float PanelDelta();
// An action is held (binding value above 0), for the panels' edge tests.
int PanelKeyDown(const char* action);
