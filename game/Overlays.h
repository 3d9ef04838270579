// Overlays of the in-game state drawn above the HUD on clients: the boss's
// health bar and flashing name, the voting panel, the cut-scene bars (which
// fade the HUD out) and the layer that shows the pause menu and the other
// in-game menu screens over the world.
//
//   FlashBossName(*game, "The Butcher");
//   ToggleSubMenu(*game, nullptr, 0);     // pause menu on or off
#pragma once

#include <memory>
#include <string>

#include "core/Services.h"

class TGameState;
class TMenuScreen;

constexpr int CUTSCENE_STATE_CLOSED = 0, CUTSCENE_STATE_OPENED = 1, CUTSCENE_STATE_CLOSING = 2,
              CUTSCENE_STATE_OPENING = 3;
constexpr float CUTSCENE_ALPHA_INCREMENT = 0.05f;
constexpr float BOSS_HUD_ALPHA_INC = 0.03f;
constexpr float BOSS_HEALTH_INCREASE_INTERVAL = 0.01f;
constexpr int BOSS_HUD_DAMAGE_DELAY = 500;  // ms
constexpr float VOTE_ALPHA_INC = 0.1f;

void FlashBossName(TGameState& game, const std::string& name);
void RenderBossHUD(TGameState& game);
void RenderVoting(TGameState& game);
void StartCutscene(TGameState& game);
void EndCutscene(TGameState& game);
void RenderCutscene(TGameState& game);
// Opens (screen, or a new pause menu when null) or closes the in-game menu layer.
void ToggleSubMenu(TGameState& game, const std::shared_ptr<TMenuScreen>& screen, int fromSubMenu);
// The same for a screen named by class (empty: the pause menu), its quick-match fields set.
int ToggleSubMenu(TGameState& game, const TSubMenuRequest& request, int fromSubMenu);
// The layer's backdrop alpha of the last frame (the chat window fades with it).
float SubMenuLayerAlpha();
void RenderMenuHUD(TGameState& game);
