/*
 * Draws the layers that lie over the game: the boss name and health bar, the vote panel, the
 * cutscene bars and the backdrop of the sub-menu. Other code sets a state in the game state, such
 * as a name or a cutscene phase, and the render functions both advance and draw it. Fades
 * therefore move one step per render call, while the boss name's phases follow the clock. Where a
 * state must go on without a picture, it is advanced before the HUDDraws test. Drawing ends with
 * alpha back at 1, as later drawing relies on it.
 */
#include "game/Overlays.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "net/NetworkClient.h"
#include "net/Vote.h"
#include "platform/Clock.h"
#include "game/GameState.h"
#include "game/HUD.h"
#include "ui/Menu.h"
#include "game/PauseMenu.h"
#include "world/EffectsHost.h"

namespace {

// Written by RenderMenuHUD and read through SubMenuLayerAlpha, so a reader gets the value of the
// last menu render.
float g_layerAlpha = 0;

TGraphics* G() { return CurrentGraphics().get(); }

void Colour(int r, int g, int b) {
  if (auto* gr = G()) gr->SetColor(r, g, b);
}

void Rect(float x, float y, float w, float h) {
  if (auto* gr = G()) gr->DrawRect(x, y, w, h);
}

// The folder goes first, so that a dot in its name cannot cut the map's: "v1.2/arena" gives
// "arena". Only the last extension is dropped: "a.b.map" gives "a.b".
std::string BareMapName(std::string map) {
  const size_t slash = map.find_last_of("\\/");
  if (slash != std::string::npos) map = map.substr(slash + 1);
  const size_t dot = map.find_last_of('.');
  if (dot != std::string::npos) map = map.substr(0, dot);
  return map;
}

}  // namespace

// A call during a running flash replaces the name and starts its timeline again.
void FlashBossName(TGameState& game, const std::string& name) {
  game._flashingBossName = name;
  game._flashingBossTimer = MilliSecs();
}

void RenderBossHUD(TGameState& game) {
  if (!HUDDraws()) return;
  THUDState& st = HUDState(game);
  const THUDMedia& m = HUDMedia();
  const int now = MilliSecs();
  const int W = HUDGameWidth(), H = HUDGameHeight();
  if (!game._flashingBossName.empty()) {
    // Fades in for one second, holds for two, fades out in half a second, then clears the name,
    // which ends the flash. At 250 ms alpha is 0.25 and the name slides by 0.75; at 3250 ms alpha
    // is 0.5 and it slides by 2. The slide is added per frame, not per millisecond.
    const int t = now - game._flashingBossTimer;
    if (t < 1000) {
      game._flashingBossAlpha = t / 1000.0f;
      game._flashingBossNameOffset += std::max(0.1f, 1.0f - t / 1000.0f);
    } else if (t < 3000) {
      game._flashingBossNameOffset += 0.1f;
    } else if (t < 3500) {
      game._flashingBossAlpha = 1.0f - (t - 3000) / 500.0f;
      game._flashingBossNameOffset += 2;
    } else {
      game._flashingBossName.clear();
    }
    if (!game._flashingBossName.empty()) {
      // The name shows at full strength even while the HUD is faded. The old value is put back
      // because the health bar below does follow it.
      const float global = GetGlobalAlpha();
      SetGlobalAlpha(1);
      SetAlpha(game._flashingBossAlpha);
      Colour(255, 255, 255);
      DrawText("[o]" + game._flashingBossName + "[/o]", W * 0.5f + game._flashingBossNameOffset, H * 0.75f,
               m.GeneralFont.get(), 1);
      SetAlpha(1);
      SetGlobalAlpha(global);
    }
  }
  const THUDBossView boss = HUDBoss();
  if (!boss.Exists && game._bossHUDAlpha < 1) return;
  if (GetGlobalAlpha() <= 0) return;
  // Grows past 1 while the boss exists and is capped only when drawn. Once the boss is gone the
  // bar disappears at once, without a fade.
  if (boss.Exists) game._bossHUDAlpha += BOSS_HUD_ALPHA_INC;
  else {
    game._bossHUDAlpha = 0;
    return;
  }
  // A boss without a maximum counts as empty, which avoids a division by zero.
  const float fraction = boss.MaxHealth > 0 ? std::clamp(boss.Health / boss.MaxHealth, 0.0f, 1.0f) : 0.0f;
  // The health bar creeps towards the true fraction without overshooting it. Each step restarts
  // the timer, so the damage bar waits until the health bar has come to rest.
  if (game._bossHUDHealth > fraction) {
    game._bossHUDHealth = std::max(fraction, game._bossHUDHealth - BOSS_HEALTH_INCREASE_INTERVAL);
    st.BossDamageTimer = now;
  } else if (game._bossHUDHealth < fraction) {
    game._bossHUDHealth = std::min(fraction, game._bossHUDHealth + BOSS_HEALTH_INCREASE_INTERVAL);
    st.BossDamageTimer = now;
  }
  if (now - st.BossDamageTimer > BOSS_HUD_DAMAGE_DELAY) {
    // The damage bar shrinks by 0.01 a frame: after a drop from 1 to 0.6 it needs about 40 frames.
    // After healing it jumps up to the health bar instead.
    if (game._bossHUDDamage > fraction) game._bossHUDDamage = std::max(fraction, game._bossHUDDamage - 0.01f);
    else if (game._bossHUDDamage < fraction) game._bossHUDDamage = game._bossHUDHealth;
  }
  const std::string label = "[o]BOSS[/o] ";
  const int tw = TextWidth(label, m.GeneralFont.get(), 1), th = TextHeight(label, m.GeneralFont.get(), 1);
  const int boxW = tw + 2 + 100, boxH = th - 4 + 2;
  // Below the objective box when that hangs lower than the bar's place.
  const int boxY = std::max(20, ScoreHUDBottom(game) + 3), down = boxY - 20;
  const int boxX = W / 2 - boxW / 2;
  SetAlpha(std::min(1.0f, game._bossHUDAlpha));
  Colour(255, 255, 255);
  DrawBorderImage(m.ScoreBoxFull.get(), boxX, boxY, boxW, boxH);
  Colour(255, 0, 0);
  DrawText(label, float(boxX + 3), float(18 + down), m.GeneralFont.get(), 1);
  const int barX = boxX + tw + 3, barY = 24 + down, barW = boxW - tw - 8, barH = boxH - 8;
  Colour(255, 255, 255);
  // Painted from back to front: white for the full width, blue for the damage bar, red for health.
  // The blue that stays visible is the health lost lately.
  Rect(float(barX), float(barY), float(barW - 1), float(barH));
  Colour(33, 65, 214);
  Rect(float(barX), float(barY), (barW - 1) * game._bossHUDDamage, float(barH));
  Colour(214, 65, 33);
  Rect(float(barX), float(barY), (barW - 1) * game._bossHUDHealth, float(barH));
  Colour(86, 86, 86);
  DrawHollowRect(barX, barY, barW, barH);
  Colour(255, 255, 255);
  SetAlpha(1);
}

void RenderVoting(TGameState& game) {
  const bool running = TNetworkVote::VoteActive == 1;
  if (!running && game._voteAlpha <= 0) return;
  // Votes are read before the HUDDraws test, so they count even when the panel is not drawn. If
  // both keys are hit in one frame, yes wins.
  if (running && !TNetworkVote::LocalHasVoted) {
    if (BindedKeyHit("voteyes")) TNetworkVote::VoteYes(-1);
    else if (BindedKeyHit("voteno")) TNetworkVote::VoteNo(-1);
  }
  // The panel fades in up to 0.8. After the vote it fades out, still with the title built from the
  // vote's fields.
  if (running) game._voteAlpha = std::min(0.8f, game._voteAlpha + VOTE_ALPHA_INC);
  else game._voteAlpha = std::max(0.0f, game._voteAlpha - VOTE_ALPHA_INC);
  if (!HUDDraws()) return;
  const THUDMedia& m = HUDMedia();
  FontRef font = EffectsConsoleFont();
  std::string title;
  switch (TNetworkVote::VoteKind) {
    case TNetworkVote::VOTE_KICK_PLAYER: {
      std::string name = "<unknown>";
      int id = -1;
      // stoi throws on text that is no number or does not fit; the id then stays -1.
      try {
        id = std::stoi(TNetworkVote::VoteArgument);
      } catch (...) {
      }
      if (NetworkClientRef c = TNetworkClient::FindByID(id); c && c->_gameProfile)
        name = EscapeBBCode(c->_gameProfile->Username);
      title = "[c=0,200,255]Kick Player[/c]: " + name;
      break;
    }
    case TNetworkVote::VOTE_CHANGE_MAP:
      title = "[c=0,200,255]Change Map[/c]: " + EscapeBBCode(BareMapName(TNetworkVote::VoteArgument));
      break;
    default:
      title = "[c=0,200,255]Restart Current Map[/c]";
      break;
  }
  auto keyName = [](const char* action) { return IdentFromKey(KeyFromAction(action)); };
  const std::string text = WordWrap(title, 165, font.get()) + "\n\nPress " + keyName("voteyes") + " to vote yes\nPress " +
                           keyName("voteno") + " to vote no";
  // From here on the units are window pixels, until HUDGameResolution at the end switches back for
  // the rest of the HUD.
  HUDWindowResolution();
  TGraphics* g = G();
  // Below the score and objective boxes when a long objective reaches the panel's column.
  const int panelW = 195, x = g->Width() - 10 - panelW;
  // The score box is measured in game coordinates and has to be scaled. With a 1920 window and a
  // 640 game width sx is 3: a right edge at 580 becomes 1740, beyond x - 4 = 1711, so the panel
  // moves below the box.
  const float sx = float(g->Width()) / float(std::max(1, HUDGameWidth()));
  const float sy = float(g->Height()) / float(std::max(1, HUDGameHeight()));
  const int y = ScoreHUDRight(game) * sx > float(x - 4) ? std::max(10, int(std::ceil(ScoreHUDBottom(game) * sy)) + 6) : 10;
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty lines are kept, so the blank line between title and keys takes up its height.
  for (;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const int lineH = font ? font->TextHeight(" ", 1) : 13;
  const int clients = int(TNetworkClient::Clients().size());
  const int pipH = m.TickBox ? ImageHeight(m.TickBox.get()) : 20;
  const int panelH = int(lines.size()) * lineH + 10 + (clients > 0 ? pipH + 4 : 0);
  SetAlpha(game._voteAlpha);
  Colour(255, 255, 255);
  DrawBorderImage(m.ScoreBoxFull.get(), x, y, panelW, panelH);
  SetAlpha(std::min(1.0f, game._voteAlpha * 1.2f));
  int ty = y + 5;
  for (const std::string& line : lines) {
    DrawText("[s]" + line + "[/s]", float(x + 5), float(ty), font.get(), 1);
    ty += lineH;
  }
  int px = x + 5;
  const int yes = TNetworkVote::VoteYesCount, no = TNetworkVote::VoteNoCount;
  for (int i = 0; i < clients; ++i) {
    // One box per client, yes votes first, then no, then those still open: 5 clients with 2 yes
    // and 1 no give frames 2, 2, 1, 0, 0.
    const int frame = i < yes ? 2 : (i < yes + no ? 1 : 0);
    DrawImage(m.TickBox.get(), float(px), float(ty + 2), frame);
    px += (m.TickBox ? ImageWidth(m.TickBox.get()) : 20) + 2;
  }
  SetAlpha(1);
  HUDGameResolution();
}

void StartCutscene(TGameState& game) {
  game._inCutscene = 1;
  game._cutsceneAlpha = 0;
  game._cutsceneState = CUTSCENE_STATE_OPENING;
}

// Only starts the fade; _inCutscene stays 1 until the bars are gone.
void EndCutscene(TGameState& game) {
  game._cutsceneAlpha = 1;
  game._cutsceneState = CUTSCENE_STATE_CLOSING;
}

void RenderCutscene(TGameState& game) {
  switch (game._cutsceneState) {
    case CUTSCENE_STATE_CLOSED:
      // The flag falls on the render after the one that reached CLOSED. Without further
      // RenderCutscene calls the game would stay in the cutscene.
      game._inCutscene = 0;
      return;
    case CUTSCENE_STATE_CLOSING:
      game._cutsceneAlpha -= CUTSCENE_ALPHA_INCREMENT;
      if (game._cutsceneAlpha <= 0) {
        game._cutsceneAlpha = 0;
        game._cutsceneState = CUTSCENE_STATE_CLOSED;
      }
      break;
    case CUTSCENE_STATE_OPENING:
      game._cutsceneAlpha += CUTSCENE_ALPHA_INCREMENT;
      if (game._cutsceneAlpha >= 1) {
        game._cutsceneAlpha = 1;
        game._cutsceneState = CUTSCENE_STATE_OPENED;
      }
      break;
    default:
      game._cutsceneAlpha = 1;
      break;
  }
  if (!HUDDraws()) return;
  const int W = HUDGameWidth(), H = HUDGameHeight();
  SetAlpha(game._cutsceneAlpha);
  Colour(0, 0, 0);
  Rect(0, 0, float(W), 25);
  Rect(0, float(H - 25), float(W), 25);
  Colour(255, 255, 255);
  SetAlpha(1);
}

void ToggleSubMenu(TGameState& game, const std::shared_ptr<TMenuScreen>& screen, int fromSubMenu) {
  // The flag decides the direction, so a screen passed in while the sub-menu is showing is
  // ignored. On opening, a null screen means the default TSubMenuScreen.
  game._showingSubMenu = game._showingSubMenu ? 0 : 1;
  game._menuFromSubMenu = fromSubMenu;
  LoadHUDMedia();
  if (game._showingSubMenu) {
    if (screen) screen->Activate(0);
    else std::make_shared<TSubMenuScreen>()->Activate(0);
    PlayHUDSound(HUDMedia().SubMenuEnter);
  } else {
    TMenuScreen::DeactivateActive(0);
    PlayHUDSound(HUDMedia().SubMenuExit);
  }
}

int ToggleSubMenu(TGameState& game, const TSubMenuRequest& request, int fromSubMenu) {
  std::shared_ptr<TMenuScreen> screen;
  // The screen is looked up only on opening; closing needs none. An empty name leaves it null and
  // leads to the default screen.
  if (!request.Screen.empty() && !game._showingSubMenu) {
    const TTypeId* type = TTypeId::ForName(request.Screen);
    // The type is tested before an object is made, so a name of some other class creates nothing.
    screen = type && type->IsType(TMenuScreen::StaticType()) ? std::dynamic_pointer_cast<TMenuScreen>(type->Create())
                                                              : nullptr;
    // Returns before the toggle, so a failed request leaves the sub-menu as it was.
    if (!screen) {
      Log(request.Screen + " is not part of this build.", 2);
      return 0;
    }
    // The quick-match screen's fields, where the screen has them.
    if (const TField* f = screen->GetType().FindField("Map")) f->SetText(*screen, request.Map);
    if (const TField* f = screen->GetType().FindField("MinPlayers")) f->SetText(*screen, std::to_string(request.MinPlayers));
    if (const TField* f = screen->GetType().FindField("MaxPlayers")) f->SetText(*screen, std::to_string(request.MaxPlayers));
  }
  ToggleSubMenu(game, screen, fromSubMenu);
  return 1;
}

float SubMenuLayerAlpha() { return g_layerAlpha; }

void RenderMenuHUD(TGameState& game) {
  (void)game;
  float a = 0;
  // Changing from one screen to another keeps the backdrop full. At a Transition of 0.25 it is
  // 0.25 when opening and 0.75 when closing.
  if (TMenuScreen::ActiveScreen && TMenuScreen::PreviousScreen) a = 1;
  else if (TMenuScreen::ActiveScreen) a = TMenuScreen::Transition;
  else if (TMenuScreen::PreviousScreen) a = 1 - TMenuScreen::Transition;
  // Stored before the HUDDraws test so that SubMenuLayerAlpha stays current when nothing is drawn.
  g_layerAlpha = a;
  if (!HUDDraws()) return;
  const int W = HUDGameWidth(), H = HUDGameHeight();
  if (a > 0) {
    SetAlpha(a);
    Colour(255, 255, 255);
    DrawImageRect(HUDMedia().PauseBackground.get(), 0, 0, float(W), float(H), 0);
    Colour(0, 0, 0);
    Rect(0, 0, float(W), 24);
    Rect(0, float(H - 24), float(W), 24);
    Colour(255, 255, 255);
  }
  SetAlpha(1);
  TMenuScreen::RenderActive();
  HUDGameResolution();
}
