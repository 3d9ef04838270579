/*
 * Runs one panel at a time through a shared reference: Open stores the panel there, UpdateActive
 * moves it from state to state, and RenderActive draws it at its current progress.
 * StateChangeDelta, between 0 and 1, is the progress that both the ticking and the drawing read.
 * Close only starts the shrinking; the reference is dropped by a later Update, once progress is
 * back at 0.
 */
#include "game/InGameUI.h"

#include <algorithm>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "platform/Graphics.h"
#include "game/HUD.h"

RF_REGISTER(TInGameUI) {
  t.Field("State", &TInGameUI::State);
  t.Field("StateChangeDelta", &TInGameUI::StateChangeDelta);
  t.Field("OpenStartX", &TInGameUI::OpenStartX);
  t.Field("OpenStartY", &TInGameUI::OpenStartY);
  t.Field("OpenStartW", &TInGameUI::OpenStartW);
  t.Field("OpenStartH", &TInGameUI::OpenStartH);
  t.Field("OpenTexture", &TInGameUI::OpenTexture);
  t.Field("X", &TInGameUI::X);
  t.Field("Y", &TInGameUI::Y);
  t.Field("Width", &TInGameUI::Width);
  t.Field("Height", &TInGameUI::Height);
  t.Field("ScaleX", &TInGameUI::ScaleX);
  t.Field("ScaleY", &TInGameUI::ScaleY);
  t.Field("Alpha", &TInGameUI::Alpha);
}

namespace {
std::function<void(const std::string&)> g_soundSink;

float Grow(float a, float b, float t) { return a + t * (b - a); }
}  // namespace

InGameUIRef& TInGameUI::Active() {
  static InGameUIRef active;
  return active;
}

void TInGameUI::UpdateActive() {
  // Update may clear or replace the reference: hold the panel meanwhile.
  if (InGameUIRef panel = Active()) panel->Update();
}

void TInGameUI::RenderActive() {
  if (InGameUIRef panel = Active()) panel->Render();
}

// A panel already closing is left alone, because Close sets progress back to 1 and would restart
// the shrinking at full size.
void TInGameUI::CloseActive() {
  if (InGameUIRef panel = Active(); panel && panel->State != STATE_CLOSING && panel->State != STATE_CLOSED)
    panel->Close();
}

int TInGameUI::Open(float x, float y, float w, float h, const ImageRef& texture) {
  State = STATE_OPENING;
  StateChangeDelta = 0;
  OpenStartX = x;
  OpenStartY = y;
  // A zero start size would make the scale infinite.
  OpenStartW = std::max(w, 1.0f);
  OpenStartH = std::max(h, 1.0f);
  OpenTexture = texture;
  // shared_from_this needs the panel to be owned by a shared_ptr already. A panel that was active
  // before is replaced without its Close being called.
  Active() = std::static_pointer_cast<TInGameUI>(shared_from_this());
  return 1;
}

int TInGameUI::Close() {
  State = STATE_CLOSING;
  StateChangeDelta = 1;
  return 1;
}

int TInGameUI::Update() {
  const float d = PanelDelta();
  switch (State) {
    case STATE_OPENING:
      // With a Delta of 1 a step is 0.06, so opening takes 17 ticks; the clamp turns the last 1.02
      // into 1.
      StateChangeDelta = std::min(StateChangeDelta + StateChangeInc * d, 1.0f);
      if (StateChangeDelta >= 1) State = STATE_OPENED;
      break;
    case STATE_CLOSING:
      StateChangeDelta = std::max(StateChangeDelta - StateChangeInc * d, 0.0f);
      if (StateChangeDelta <= 0) State = STATE_CLOSED;
      break;
    case STATE_OPENED:
      InternalUpdate();
      break;
    default:
      break;
  }
  // Only the panel that still holds the place clears it, so one opened in the meantime stays
  // active.
  if (State == STATE_CLOSED && Active().get() == this) Active().reset();
  return 0;
}

int TInGameUI::Render() {
  if (State == STATE_CLOSED) return 0;
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  const float d = StateChangeDelta;
  // At progress 0.5 a start width of 64 on an 800 wide HUD gives 432 and a scale of 6.75.
  X = Grow(OpenStartX, 0, d);
  Y = Grow(OpenStartY, 0, d);
  Width = Grow(OpenStartW, float(HUDGameWidth()), d);
  Height = Grow(OpenStartH, float(HUDGameHeight()), d);
  ScaleX = Width / OpenStartW;
  ScaleY = Height / OpenStartH;
  // The contents stay hidden for the first half and then fade in: progress 0.75 gives 0.5.
  Alpha = std::max(d - 0.5f, 0.0f) * 2;
  const float alpha = GetAlpha();
  if (OpenTexture) {
    g->SetColor(255, 255, 255);
    g->SetScale(ScaleX, ScaleY);
    SetAlpha(1);
    DrawImage(OpenTexture.get(), X, Y, 0);
    if (d > 0.5f) {
      SetAlpha(Alpha);
      InternalDraw();
    }
    g->SetScale(1, 1);
  }
  SetAlpha(alpha);
  g->SetColor(255, 255, 255);
  return 0;
}

void PlayPanelSound(const SoundRef& sound, const char* what) {
  if (g_soundSink) g_soundSink(what);
  else if (sound) PlaySound(sound);
}

// An empty function brings back the speakers.
void SetPanelSoundSink(std::function<void(const std::string& what)> sink) { g_soundSink = std::move(sink); }

float PanelDelta() { return GameEngine ? GameEngine->Delta : 1.0f; }

int PanelKeyDown(const char* action) { return BindedKeyDown(action) > 0 ? 1 : 0; }
