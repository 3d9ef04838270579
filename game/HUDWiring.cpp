// Joins the HUD to the game state: its tick, frame and top layer, the
// loading screen, the in-game menu layer.
#include "core/Engine.h"
#include "core/Services.h"
#include "game/ChatWindow.h"
#include "game/GameState.h"
#include "game/GameStateHost.h"
#include "game/HUD.h"
#include "game/MessageBox.h"
#include "game/Overlays.h"
#include "core/GraphicsSetup.h"
#include "platform/Clock.h"
#include "game/Wiring.h"

namespace {

// Fills the game state's host hooks with HUD functions, so that ticks, frames, packets and loading
// reach the HUD through them. InstallHUDWiring has to run before those hooks are used. The two
// layer functions fade their drawing during a cutscene and put the global alpha back afterwards.
void RenderHUDLayer(TGameState& game) {
  const float before = GetGlobalAlpha();
  if (game._inCutscene == 1) SetGlobalAlpha(1 - game._cutsceneAlpha);
  RenderInternalHUD(game);
  SetGlobalAlpha(before);
}

void RenderTopLayer(TGameState& game) {
  if (!HUDDraws()) return;
  // Drawn before the fade is set, so the cutscene itself is not dimmed by it.
  RenderCutscene(game);
  const float before = GetGlobalAlpha();
  // The HUD fades against the cutscene: at a cutscene alpha of 0.25 this layer draws at 0.75.
  if (game._inCutscene == 1) SetGlobalAlpha(1 - game._cutsceneAlpha);
  RenderChatMessages(game, 5, float(HUDGameHeight() - 100), HUDGameWidth() / 1.5f, 55);
  RenderMenuHUD(game);
  SetGlobalAlpha(before);
}
}  // namespace

void InstallHUDWiring() {
  auto& host = GameStateHost();
  host.UpdateHUD = [](TGameState& game) { UpdateHUD(game); };
  host.RenderHUD = RenderHUDLayer;
  host.RenderOnTop = RenderTopLayer;
  host.RenderLoading = [](const std::string& text) { RenderLoading(text, 1, 0); };
  host.FinishRenderLoading = [] { FinishRenderLoading(); };
  // Restarts the watchdog's clock; a packet that arrives with no current state is not noted.
  host.PacketReceived = [] {
    if (TGameState* game = CurrentGameState()) HUDState(*game).LastPacketTime = MilliSecs();
  };
  host.PlayCheckpointSound = [] {
    LoadHUDMedia();
    PlayHUDSound(HUDMedia().Checkpoint);
  };
  host.ToggleSubMenu = [](TGameState& game, const TSubMenuRequest& request, int flag) {
    return ToggleSubMenu(game, request, flag);
  };
}
