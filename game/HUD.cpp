/*
 * Keeps and draws the on-screen display: score, compass, client panels, death messages, notices
 * and the loading screen. Per tick, UpdateHUD counts the score, moves the spectator camera and
 * runs the connection watchdog; per frame, RenderInternalHUD calls the drawing parts in painting
 * order, later ones on top. Both work on the fields of the TGameState and on one THUDState record
 * that starts afresh when the game state changes. Colour, alpha, viewport and resolution are
 * global drawing settings, so a part that changes them has to leave them fit for the part that
 * follows. The loading screen has its own record and its own blocking fade loop, outside the tick
 * and frame calls.
 */
#include "game/HUD.h"

#include <algorithm>
#include <cmath>

#include "game/InGameUI.h"
#include "game/Item.h"
#include "game/SpawnChamber.h"
#include "game/Survivor.h"
#include "game/Player.h"
#include "game/Zombie.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/Achievement.h"
#include "net/Chat.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/PacketStream.h"
#include "net/Profile.h"
#include "net/Ranks.h"
#include "platform/Clock.h"
#include "script/VirtualMachine.h"
#include "game/GameState.h"
#include "ui/MenuDraw.h"
#include "world/EntityList.h"
#include "world/Camera.h"
#include "world/EffectsHost.h"

const std::array<std::array<int, 3>, 5> PlayerColours = {
    {{214, 65, 33}, {51, 153, 236}, {132, 223, 64}, {255, 225, 53}, {200, 200, 200}}};

// A negative index gives the grey fifth entry, which the armour and survivor bars ask for with -1.
// Other indices wrap over the first four colours, so index 6 gives entry 2.
const std::array<int, 3>& PlayerColour(int index) {
  if (index < 0) return PlayerColours[4];
  return PlayerColours[index % 4];
}

namespace {

// The media live in game/HUDMedia.cpp, which the media natives share.
THUDMedia& g_media = HUDMedia();
std::function<void(const SoundRef&)> g_soundSink;

// One record per game state: a new state (or a gone one) starts afresh.
struct TStateRecord {
  // Owner is compared by address and not followed, since the state may be gone. The address alone
  // is not enough: a new state can be allocated where the old one was, which is what Weak is there
  // to tell apart.
  const TGameState* Owner = nullptr;
  std::weak_ptr<const TObject> Weak;
  // Tells whether a shared pointer held the state when the record was made. For a state without
  // one, Weak is expired from the start, and this flag keeps that case apart from a state that has
  // died.
  bool Owned = false;
  THUDState State;
};
TStateRecord g_record;

struct TLoadingScreen {
  bool Showing = false;
  std::string Text;
  ImageRef Picture;
} g_loading;

int Now() { return MilliSecs(); }

TGraphics* G() { return CurrentGraphics().get(); }

void Colour(int r, int g, int b) {
  if (auto* gr = G()) gr->SetColor(r, g, b);
}

void Rect(float x, float y, float w, float h) {
  if (auto* gr = G()) gr->DrawRect(x, y, w, h);
}

FontRef ConsoleFont() { return EffectsConsoleFont(); }

void Text(const std::string& text, float x, float y, const FontRef& font) { DrawText(text, x, y, font.get(), 1); }

int TextW(const std::string& text, const FontRef& font) { return TextWidth(text, font.get(), 1); }
int TextH(const std::string& text, const FontRef& font) { return TextHeight(text, font.get(), 1); }

// A line centred on the virtual screen's width.
void CentredText(const std::string& text, int y) {
  FontRef font = ConsoleFont();
  Text(text, float(HUDGameWidth() / 2 - TextW(text, font) / 2), float(y), font);
}

bool IsServerProcess() { return GameEngine && GameEngine->Config().Game_IsServer == 1; }

TNetworkClient* Client(const ObjectRef& o) { return dynamic_cast<TNetworkClient*>(o.get()); }

int ImageW(const ImageRef& i) { return ImageWidth(i.get()); }
int ImageH(const ImageRef& i) { return ImageHeight(i.get()); }

void CentreOf(const TEntity& e, float& x, float& y) {
  x = e.X + ImageWidth(e.Image.get()) / 2.0f;
  y = e.Y + ImageHeight(e.Image.get()) / 2.0f;
}

// The price of the checkpoint chamber, read by field name (the chamber's class is the actors').
int ChamberPrice(const TEntity& chamber) {
  auto* c = dynamic_cast<const TSpawnChamber*>(&chamber);
  return c ? c->InteractPrice : 0;
}

}  // namespace

THUDPlayerView HUDPlayerView(const TPlayer& p) {
  THUDPlayerView view;
  view.Health = p._health;
  view.MaxHealth = p._maxHealth;
  view.Armour = p._armour;
  view.MaxArmour = p._maxArmour;
  for (size_t i = 0; i < view.SlotIcons.size() && i < p._weaponSlots.size(); ++i) {
    view.SlotFilled[i] = p._weaponSlots[i] != nullptr;
    if (p._weaponSlots[i]) view.SlotIcons[i] = p._weaponSlots[i]->Settings_Hud_Icon;
  }
  // Without a filled active slot the view goes back with health, armour and slot icons, while
  // ActiveSlot and the ammunition fields keep their defaults. DrawClientInfo shows ammunition only
  // for an ActiveSlot of zero or more.
  const int slot = p._activeWeaponSlot;
  if (slot < 0 || size_t(slot) >= p._weaponSlots.size() || !p._weaponSlots[size_t(slot)]) return view;
  const TWeapon& weapon = *p._weaponSlots[size_t(slot)];
  view.ActiveSlot = slot;
  // The slot was checked against _weaponSlots alone, yet it also indexes the ammunition, reload
  // and modifier slots. Those must therefore be at least as long as _weaponSlots.
  view.Ammo = p._weaponAmmoSlots[size_t(slot)];
  view.ClipSize = int(weapon.Settings_Reload_Interval);
  view.ShotsSinceReload = p._weaponReloadCounter[size_t(slot)];
  view.Unlimited = weapon.Settings_Unlimited_Ammo == 1 || p._buffUnlimitedAmmo == 1;
  view.Reloading = p._reloading == 1;
  const WeaponRef& modifier = p._weaponModifiersSlots[size_t(slot)];
  // A modifier in the slot replaces the weapon's ammunition icon, but only if it has an icon
  // itself.
  view.AmmoIcon = modifier && modifier->Settings_Ammo_Icon ? modifier->Settings_Ammo_Icon : weapon.Settings_Ammo_Icon;
  return view;
}

THUDBossView HUDBoss() {
  // The first living boss in list order wins; further bosses get no bar until that one is dead or
  // disposed.
  for (const ZombieRef& z : ZombieList())
    if (z && z->IsBoss == 1 && z->_dead == 0 && !z->Disposed) return {true, z->_health, z->_maxHealth};
  return {};
}

std::vector<THUDSurvivorView> FollowingSurvivors() {
  std::vector<THUDSurvivorView> rows;
  for (const SurvivorRef& s : SurvivorList())
    if (s && s->_followingPlayer == 1 && !s->Disposed) rows.push_back({s->_health, s->_maxHealth});
  return rows;
}
void RenderInGamePanel() { TInGameUI::RenderActive(); }

ImageRef HUDItemPicture(const ObjectRef& item) {
  auto i = ObjectCast<TItem>(item);
  return i ? i->Settings_Overlay_Image : nullptr;
}

void DrawHUDItemIcon(const ObjectRef& item, float x, float y, float w, float h) {
  auto i = ObjectCast<TItem>(item);
  if (!i) return;
  auto* local = Client(HUDLocalClient());
  // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
  // again: an id of -1 gives 3, and 6 gives 2.
  const int tint = local ? ((local->_id % 4) + 4) % 4 : 0;
  i->RenderIcon(int(x), int(y), int(w), int(h), tint, nullptr);
}

void SetHUDSoundSink(std::function<void(const SoundRef&)> sink) { g_soundSink = std::move(sink); }

void PlayHUDSound(const SoundRef& sound) {
  // A sink takes the place of playback altogether and is handed null sounds too, so it has to cope
  // with them. The null check below covers real playback only.
  if (g_soundSink) {
    g_soundSink(sound);
    return;
  }
  if (sound) PlaySound(sound);
}

void PlayCheckpointSound() {
  LoadHUDMedia();
  PlayHUDSound(HUDMedia().Checkpoint);
}

THUDState& HUDState(TGameState& game) {
  // weak_from_this gives an expired pointer for a state that no shared pointer owns, instead of
  // throwing, so such a state can have a HUD record as well.
  std::weak_ptr<const TObject> weak = game.weak_from_this();
  const bool owned = !weak.expired();
  bool same = g_record.Owner == &game && g_record.Owned == owned;
  // For an owned state the address must match and the remembered object must still live. An
  // expired Weak at the same address means that another state now sits there, and its HUD must not
  // inherit the old values.
  if (same && owned) same = !g_record.Weak.expired() && g_record.Weak.lock().get() == &game;
  if (!same) {
    g_record = TStateRecord{};
    g_record.Owner = &game;
    g_record.Weak = weak;
    g_record.Owned = owned;
    // Silence is counted from the birth of the record, so a new game gets the full PEER_TIMEOUT
    // before UpdateHUD can end it.
    g_record.State.LastPacketTime = Now();
  }
  return g_record.State;
}

bool HUDDraws() { return !IsServerProcess() && G() != nullptr; }

ObjectRef HUDLocalClient() { return TNetwork::LocalClient; }

int HUDGameWidth() { return GameEngine ? GameEngine->Config().Graphics_GameWidth : GraphicsConfig().GameWidth; }
int HUDGameHeight() { return GameEngine ? GameEngine->Config().Graphics_GameHeight : GraphicsConfig().GameHeight; }

void HUDWindowResolution() {
  if (auto* g = G()) EmulateResolution(g->Width(), g->Height(), 1);
}

void HUDGameResolution() { EmulateResolution(HUDGameWidth(), HUDGameHeight(), 0); }

std::string ScoreText(int score) {
  // The text is exactly nine digits wide, so the score box keeps its digit count: 1234 gives
  // 000001234. A negative score reads as zeros, and a longer number keeps its last nine digits.
  std::string s = std::to_string(std::max(0, score));
  if (s.size() > 9) s = s.substr(s.size() - 9);
  return std::string(9 - s.size(), '0') + s;
}

// ---- Score, experience and notices ----

void AddScore(TGameState& game, int amount) {
  // The server process books the amount at once and stops at zero. Elsewhere the amount waits in
  // _scoreToAdd, and UpdateHUD moves it into _score a little per tick.
  if (IsServerProcess()) {
    game._score = std::max(0, game._score + amount);
    return;
  }
  game._scoreToAdd += amount;
  // A debt larger than the score is cancelled together with what is pending. With a score of 50
  // and -80 pending the sum is -30, so both become 0 and later gains do not first have to pay off
  // the remainder.
  if (game._score + game._scoreToAdd < 0) {
    game._score = 0;
    game._scoreToAdd = 0;
  }
}

// Compares with _score alone, so points that are still being counted up cannot be spent yet.
int HasEnoughScore(const TGameState& game, int amount) { return amount <= game._score ? 1 : 0; }

void AddXP(TGameState& game, int amount) {
  auto* local = Client(HUDLocalClient());
  // Experience needs a local client that has a player at this moment, so a spectator earns none.
  // Negative amounts are refused, while zero goes through to the profile.
  if (!local || !local->_player || amount < 0) return;
  ProfileRef profile = LocalProfile();
  if (!profile) return;
  if (profile->AddXP(amount) == 1) RankUp(game);
}

void RankUp(TGameState& game) {
  // RenderRankUp measures its whole animation from this time. The perk text is cleared first, so a
  // rank without statistics does not show the text of the previous one.
  game._rankUpTimer = Now();
  game._rankUpPerkText.clear();
  if (ProfileRef profile = LocalProfile())
    if (RankStatisticRef stats = profile->GetRankStatistics(profile->CurrentRank(), 1, 1))
      game._rankUpPerkText = stats->GetDescription();
  PlayHUDSound(g_media.RankUp);
  if (ProfileRef profile = LocalProfile()) TNetwork::ChangeRank(profile->CurrentRank());
}

void AchievementUnlocked(TGameState& game, const ObjectRef& achievement) {
  auto* a = dynamic_cast<TAchievement*>(achievement.get());
  if (!a) return;
  // The new achievement replaces a notice that is still on screen and slides in from the start.
  // Its bonus goes through AddXP and may raise the rank, so the rank notice can appear at the same
  // time.
  game._achievement = achievement;
  game._achievementOffset = 0;
  game._achievementAlpha = 1;
  PlayHUDSound(g_media.Achievement);
  AddXP(game, a->XPBonus);
  TNetwork::AchievementUnlocked(a->Name);
}

void AchievementStatus(TGameState& game, const ObjectRef& achievement) {
  if (!achievement) return;
  // The achievement already on show gets its full alpha back but keeps its offset, so repeated
  // progress reports hold the notice in place instead of making it slide in again.
  if (game._achievement == achievement) {
    game._achievementAlpha = 1;
    return;
  }
  game._achievement = achievement;
  game._achievementOffset = 0;
  game._achievementAlpha = 1;
}

void RenderRankUp(TGameState& game) {
  // The boxes open over the first 250 ms, stay until 1500 ms and fade out by 2000 ms; at t = 1750
  // the alpha is 0.5. From 2000 ms on, the function returns before drawing, so it can be called
  // every frame without a separate flag.
  const int t = Now() - game._rankUpTimer;
  const float opening = std::min(1.0f, t / 250.0f);
  float alpha = t > 1500 ? 1.0f - (t - 1500) / 500.0f : 1.0f;
  if (alpha <= 0 || !HUDDraws()) return;
  FontRef font = ConsoleFont();
  ProfileRef profile = LocalProfile();
  const std::string lines[2] = {"[o]Rank " + std::to_string(profile ? profile->CurrentRank() : 0) + "[/o]",
                                "[o]" + game._rankUpPerkText + "[/o]"};
  const int lineH = std::max(1, TextH(" ", font));
  const int W = HUDGameWidth(), H = HUDGameHeight();
  const float top = H / 2.0f - 2.5f * lineH - lineH;  // the pair centred 2.5 lines above the middle
  TGraphics* g = G();
  for (int i = 0; i < 2; ++i) {
    const int tw = TextW(lines[i], font) + 8, th = lineH + 4;
    const float cx = W / 2.0f, cy = top + i * (th + 2) + th / 2.0f;
    const float w = std::ceil(tw * opening), h = std::ceil(th * opening);
    SetAlpha(alpha);
    Colour(0, 0, 0);
    g->SetLineWidth(3);
    DrawHollowRect(int(cx - w / 2), int(cy - h / 2), int(w), int(h));
    g->SetLineWidth(1);
    Colour(255, 216, 0);
    Rect(cx - w / 2, cy - h / 2, w, h);
    // The viewport clips the text to the box, so the letters come into view as the box widens from
    // its centre. It must be put back to the full screen before the next line, or that line's box
    // would be cut off.
    SetViewport(int(cx - w / 2), int(cy - h / 2), int(w), int(h));
    Colour(255, 255, 255);
    Text(lines[i], cx - (tw - 8) / 2.0f, cy - lineH / 2.0f, font);
    SetViewport(0, 0, W, H);
  }
  SetAlpha(1);
}

void RenderAchievement(TGameState& game) {
  auto* a = dynamic_cast<TAchievement*>(game._achievement.get());
  if (!a) return;
  // The offset is both slide and timer. It grows by 1.5 a call: the 51 pixel panel is fully up
  // after 34 calls, then rests until the offset reaches 153 after 102 calls. The fade then takes
  // about 50 more calls at 0.02 each. It counts calls and not time, and goes on even when nothing
  // can be drawn.
  if (game._achievementOffset < 153) {
    game._achievementOffset += 1.5f;
  } else {
    game._achievementAlpha -= 0.02f;
    if (game._achievementAlpha <= 0) {
      game._achievement.reset();
      return;
    }
  }
  if (!HUDDraws()) return;
  HUDWindowResolution();
  TGraphics* g = G();
  const int x = g->Width() / 2 - 150;
  const int y = g->Height() - int(std::min(game._achievementOffset, 51.0f));
  SetAlpha(game._achievementAlpha);
  a->Render(x, y, 300, 51, 1);
  SetAlpha(1);
  HUDGameResolution();
}

// ---- Each tick ----

void UpdateHUD(TGameState& game) {
  THUDState& st = HUDState(game);
  // Score count-up.
  if (game._scoreToAdd != 0) {
    // More than 1000 outstanding points move by 100 a tick, fewer by 10, and the last step is cut
    // to what is left, so 25 arrives as 10, 10 and 5. Losses count down the same way, with the
    // sign put back afterwards.
    const int step = std::abs(game._scoreToAdd) > 1000 ? 100 : 10;
    const int move = std::min(step, std::abs(game._scoreToAdd));
    const int signedMove = game._scoreToAdd > 0 ? move : -move;
    game._score += signedMove;
    game._scoreToAdd -= signedMove;
    if (game._score < 0) game._score = 0;
  }
  // Spectator camera: "fire" moves the view to the next client's player.
  auto* local = Client(HUDLocalClient());
  const bool fire = BindedKeyHit("fire") != 0;
  if (local && !local->_player && fire) {
    const auto& clients = TNetworkClient::Clients();
    EntityRef target = GetCameraTarget();
    EntityRef next;
    bool found = false, passed = false;
    // Takes the first client with a player after the one being watched. The test of passed comes
    // before the comparison with the target, so the watched client does not choose itself.
    for (const NetworkClientRef& c : clients) {
      if (passed && c->_player) {
        next = c->_player;
        found = true;
        break;
      }
      if (target && c->_player == target) passed = true;
    }
    // Also does the wrap-around: with players A, B and C and the view on C, no one follows, so the
    // search starts over and finds A. The same happens when the camera has no target, or its
    // target belongs to no client.
    if (!found || !target) {
      // The first client that has a player to look at.
      next = nullptr;
      for (const NetworkClientRef& c : clients)
        if (c->_player) {
          next = c->_player;
          break;
        }
    }
    if (next) SetCameraTarget(next, 0);
  }
  TChatMessage::UpdateOnScreen();
  // Any byte received counts as a sign of life for the watchdog.
  if (TAuxSocketStream::RecievedBytes != st.LastRecievedBytes) {
    st.LastRecievedBytes = TAuxSocketStream::RecievedBytes;
    st.LastPacketTime = Now();
  }
  // A silent server ends the game; the network layer switches to the menu
  // at its next pass, after this state's tick.
  if (TNetwork::LocalClient && !TNetwork::IsServer && !st.ConnectionLost &&
      Now() - st.LastPacketTime > TENetSocket::PEER_TIMEOUT) {
    // The flag stays set in this state's record, so the end of the game is asked for once and not
    // on each tick until the menu takes over.
    st.ConnectionLost = true;
    Log("Returning to menu due to recieving no packets recently (connection problem?)...", 3);
    TNetwork::EndGameLater(TNetworkError{1, "", "", "", ""});
  }
}

// ---- Each frame ----

void DrawProgressBar(int x, int y, int width, int height, float fraction, int colourIndex) {
  (void)height;
  if (!HUDDraws()) return;
  TImage* bar = g_media.HealthBar.get();
  const int capW = bar ? ImageWidth(bar) : 4, barH = bar ? ImageHeight(bar) : 9;
  int r, gg, b;
  // Colour and alpha are remembered because the caller may be drawing tinted or half faded. The
  // dim part of the bar is half of the caller's alpha, not a fixed 0.5.
  G()->GetColor(r, gg, b);
  const float alpha = GetAlpha();
  if (bar) {
    // Frames 0 and 2 are the end caps at their own width, and frame 1 is stretched between them,
    // so one picture serves bars of different lengths.
    DrawImage(bar, float(x), float(y), 0);
    DrawImage(bar, float(x + width - capW), float(y), 2);
    DrawImageRect(bar, float(x + capW), float(y), float(width - 2 * capW), float(barH), 1);
  }
  const auto& c = PlayerColour(colourIndex);
  // The fill leaves 4 pixels free at either end. A black strip and a half-transparent one in the
  // player's colour mark the full length, and the bright part covers the clamped fraction: a bar
  // 34 wide has 26 inside, of which half health fills 13.
  const float inner = float(std::max(0, width - 8));
  Colour(0, 0, 0);
  Rect(float(x + 4), float(y + 3), inner, 3);
  Colour(c[0], c[1], c[2]);
  SetAlpha(alpha * 0.5f);
  Rect(float(x + 4), float(y + 3), inner, 3);
  SetAlpha(alpha);
  Rect(float(x + 4), float(y + 3), inner * std::clamp(fraction, 0.0f, 1.0f), 3);
  Colour(r, gg, b);
}

int ScoreHUDBottom(const TGameState& game) {
  // Repeats the layout arithmetic of RenderScoreHUD without drawing, so the offsets in both must
  // be changed together. An objective under the score in the plain style, for example, ends at sth
  // + 1 + th - 2, which is its box's top plus its height there.
  const std::string score = ScoreText(game._score);
  const int sth = TextH(score, g_media.ScoreFont);
  const bool shown = game._showScoreHud == 1;
  int bottom = shown ? sth : 0;
  std::string line;
  const bool tinted = !game._objectiveHudText.empty();
  if (tinted) line = game._objectiveHudText;
  else if (game._currentObjective) line = game._currentObjective->Description;
  else return bottom;
  const int th = TextH(line, g_media.GeneralFont);
  if (!shown) return std::max(bottom, th);
  return std::max(bottom, tinted ? sth - 1 + th - 5 : sth + 1 + th - 2);
}

int ScoreHUDRight(const TGameState& game) {
  const int W = HUDGameWidth();
  int right = 0;
  if (game._showScoreHud == 1) {
    const int stw = TextW(ScoreText(game._score), g_media.ScoreFont);
    // The right edge of a centred box, with 5 pixels of margin on either side of the text. At a
    // width of 640 and a text of 100 the box starts at 265 and ends at 375. The wider of the score
    // box and the objective box decides.
    right = W / 2 - (stw + 10) / 2 + stw + 10;
  }
  std::string line = game._objectiveHudText;
  if (line.empty() && game._currentObjective) line = game._currentObjective->Description;
  if (line.empty()) return right;
  const int tw = TextW(line, g_media.GeneralFont);
  return std::max(right, W / 2 - (tw + 10) / 2 + tw + 10);
}

void RenderScoreHUD(TGameState& game) {
  if (!HUDDraws()) return;
  const int W = HUDGameWidth();
  SetAlpha(1);
  Colour(255, 255, 255);
  const std::string score = ScoreText(game._score);
  FontRef scoreFont = g_media.ScoreFont;
  const int stw = TextW(score, scoreFont), sth = TextH(score, scoreFont);
  const bool shown = game._showScoreHud == 1;
  if (shown) {
    const int bx = W / 2 - (stw + 10) / 2;
    DrawBorderImage(g_media.ScoreBox.get(), bx, -3, stw + 10, sth + 3);
    // The digits' ink starts below the cell's top; at -3 its first row was off the screen.
    Text(score, float(bx + 4), -2, scoreFont);
  }
  FontRef font = g_media.GeneralFont;
  std::string line;
  bool tinted = false;
  if (!game._objectiveHudText.empty()) {
    line = game._objectiveHudText;
    tinted = true;
  } else if (game._currentObjective) {
    line = game._currentObjective->Description;
  } else {
    return;
  }
  const int tw = TextW(line, font), th = TextH(line, font);
  const int bx = W / 2 - (tw + 10) / 2;
  int by, bh, ty;
  TImage* frame;
  // With the score hidden, the objective line moves up to the top edge and uses the score's own
  // frame. Otherwise it sits directly under the score box, and a script's text gets a different
  // frame and height from an objective's description.
  if (!shown) {
    frame = g_media.ScoreBox.get();
    by = 0;
    bh = th;
    ty = -2;
  } else if (tinted) {
    frame = g_media.ScoreBox.get();
    by = sth - 1;
    bh = th - 5;
    ty = sth - 6;
  } else {
    frame = g_media.ScoreBoxFull.get();
    by = sth + 1;
    bh = th - 2;
    ty = sth - 2;
  }
  SetAlpha(1);
  DrawBorderImage(frame, bx, by, tw + 10, bh);
  if (tinted) {
    // At _objectiveHudAlpha 1 the text is pure red, at 0 it is white, and at 0.5 green and blue
    // are 127. Under the score box its opacity is that value plus 0.5, capped at 1, so the text
    // does not vanish as the value falls to 0.
    const int g = int(255 - 255 * game._objectiveHudAlpha);
    Colour(255, g, g);
    SetAlpha(shown ? std::min(1.0f, game._objectiveHudAlpha + 0.5f) : 1.0f);
  }
  Text(line, float(bx + 5), float(ty), font);
  Colour(255, 255, 255);
  SetAlpha(1);
}

void DrawCompass(TGameState& game) {
  if (!HUDDraws()) return;
  EntityRef viewer = GetCameraTarget();
  if (!viewer) return;
  std::vector<EntityRef> candidates;
  // An entity can qualify several ways, such as a zombie that is also an objective's target. The
  // search keeps it to one pip, and the viewer gets none.
  auto add = [&](const EntityRef& e) {
    if (e && e != viewer && std::find(candidates.begin(), candidates.end(), e) == candidates.end())
      candidates.push_back(e);
  };
  add(game._localCompassTarget);
  if (game._drawZombieCompassPips == 1)
    for (const ZombieRef& z : ZombieList())
      if (z && z->_dead == 0) add(z);
  if (game._drawPlayerCompassPips == 1)
    for (const PlayerRef& p : LivePlayers()) add(p);
  if (game._currentObjective)
    for (const EntityRef& t : game._currentObjective->Targets) add(t);
  float vx, vy;
  CentreOf(*viewer, vx, vy);
  const int W = HUDGameWidth(), H = HUDGameHeight();
  TGraphics* g = G();
  for (const EntityRef& e : candidates) {
    if (e->Disposed) continue;
    float ex, ey;
    CentreOf(*e, ex, ey);
    // Targets closer than 100 get no pip; the pips themselves sit on a circle with a radius of 95
    // around the middle of the screen.
    if (DistanceBetweenPoints(vx, vy, ex, ey) < 100) continue;
    // Compass angle, clockwise from north: the pip sits on the circle in the candidate's direction.
    const float angle = AngleBetweenPoints(vx, vy, ex, ey);
    const float rad = angle * 3.14159265f / 180.0f;
    // Screen y grows downwards, hence the minus before the cosine: angle 0 puts the pip 95 above
    // the middle, and 90 puts it 95 to the right.
    const float px = W / 2.0f + std::sin(rad) * 95, py = H / 2.0f - std::cos(rad) * 95;
    std::array<int, 3> c{255, 255, 255};
    int client = -1;
    if (const auto* player = dynamic_cast<const TPlayer*>(e.get()); player && !player->Disposed) {
      client = player->_clientID;
      c = PlayerColour(client);
    }
    const bool flash = e->_objectiveFlash != 0;
    g->SetRotation(angle);
    if (flash) {
      g->SetScale(1.5f, 1.5f);
      // A flashing objective doubles its colour up to the limit of 255, so the second player's
      // (51, 153, 236) becomes (102, 255, 255). It is also drawn half as large again and fully
      // opaque.
      Colour(std::min(255, c[0] * 2), std::min(255, c[1] * 2), std::min(255, c[2] * 2));
      SetAlpha(1);
    } else {
      g->SetScale(1, 1);
      Colour(c[0], c[1], c[2]);
      SetAlpha(0.75f);
    }
    DrawImage(g_media.CompassPip.get(), px, py, 0);
  }
  g->SetRotation(0);
  g->SetScale(1, 1);
  Colour(255, 255, 255);
  SetAlpha(1);
}

void DrawClientInfo(TGameState& game, int x, int width, const ObjectRef& clientRef) {
  auto* client = Client(clientRef);
  if (!client || !HUDDraws()) return;
  const int H = HUDGameHeight(), W = HUDGameWidth();
  const bool local = client->_isSelf == 1;
  const bool hasPlayer = client->_player != nullptr;
  if (hasPlayer) Colour(255, 255, 255);
  else Colour(64, 64, 64);
  // Widths of the four client icons by frame, from which the start of the bars and the room left
  // for them follow. The local client with id 1 in a width of 105 starts at x + 33 and has 72
  // left.
  static constexpr int SMALL_WIDTHS[5] = {18, 22, 18, 18, 13}, LARGE_WIDTHS[5] = {25, 31, 23, 23, 48};
  const int frame = ((client->_id % 4) + 4) % 4;
  ImageRef icon = local ? g_media.PlayerIconsLarge : g_media.PlayerIcons;
  const int iconH = icon ? ImageH(icon) : (local ? 48 : 25);
  DrawImage(icon.get(), float(x), float(H - iconH - 3), frame);
  const int px = x + (local ? LARGE_WIDTHS[frame] : SMALL_WIDTHS[frame]) + 2;
  const int rest = width - (px - x);

  THUDPlayerView view;
  // A client without a player keeps these values. The view is filled even then because the layout
  // below, and the script event, need the bar positions.
  view.Health = 0;
  view.MaxHealth = 100;
  if (const auto* player = dynamic_cast<const TPlayer*>(client->_player.get())) view = HUDPlayerView(*player);
  const int barH = g_media.HealthBar ? ImageH(g_media.HealthBar) : 9;
  const int barY = H - 22;
  // Armour takes the lower row and pushes health up by one bar height. With H = 480 and bars 9
  // high, health is at 458 without armour and at 449 with it.
  const int healthY = view.Armour > 0 ? barY - barH : barY;
  // Raised before the check for a player, so scripts can draw in the panel of a dead client too.
  // What they draw lies beneath the bars and icons that follow.
  game.InvokeScriptEvent("OnRenderClientHUD",
                         TScriptArgs().Object(clientRef).Int(x).Int(px).Int(healthY).Int(rest).Int(barY + barH).Values());
  if (!hasPlayer) {
    if (TImage* dead = g_media.DeadText.get()) {
      // The picture is shrunk to the room left but not enlarged, and its bottom edge lines up with
      // that of the lower bar. The inner max prevents a division by zero for a picture without
      // width.
      const float scale = std::min(1.0f, float(rest) / std::max(1, ImageWidth(dead)));
      DrawImageRect(dead, float(px), float(barY + barH - ImageHeight(dead) * scale), ImageWidth(dead) * scale,
                    ImageHeight(dead) * scale, 0);
    }
    Colour(255, 255, 255);
    return;
  }
  if (game._showRemotePlayerStatsHUD == 1 || local) {
    DrawImage(g_media.HUDIcons.get(), float(px), float(healthY), 0);
    DrawProgressBar(px + 10, healthY, rest - 10, barH, view.MaxHealth > 0 ? view.Health / view.MaxHealth : 0, client->_id);
    if (view.Armour > 0) {
      DrawImage(g_media.HUDIcons.get(), float(px), float(barY), 1);
      DrawProgressBar(px + 10, barY, rest - 10, barH, view.MaxArmour > 0 ? view.Armour / view.MaxArmour : 0, -1);
    }
  }
  if (!local) return;
  // Weapon slots above the bars, the active one outlined in yellow.
  const int slotY = healthY - 11;
  for (int i = 0; i < 6; ++i) {
    const float sx = float(px + 4 + i * 11);
    TImage* slotIcon = view.SlotFilled[size_t(i)] ? view.SlotIcons[size_t(i)].get() : g_media.EmptyWeaponIcon.get();
    if (i == view.ActiveSlot && slotIcon) {
      Colour(255, 255, 53);
      DrawOutlineImage(slotIcon, sx, float(slotY));
      Colour(255, 255, 255);
    }
    DrawImage(slotIcon, sx, float(slotY), 0);
  }
  // Ammunition of the active slot.
  if (view.ActiveSlot >= 0) {
    // Ammo includes the rounds in the clip. With 100 rounds, a clip of 30 and 10 shots since the
    // reload, this shows 20/80. With 5 rounds left it shows 5/0, since the clip cannot hold more
    // than there is.
    const int inClip = std::min(view.Ammo, view.ClipSize - view.ShotsSinceReload);
    const int reserve = std::max(0, view.Ammo + view.ShotsSinceReload - view.ClipSize);
    std::string text;
    if (view.Reloading) text = "[o]...[/o]";
    else if (view.Unlimited) text = std::to_string(inClip) + "/";
    else text = std::to_string(inClip) + "/" + std::to_string(reserve);
    FontRef font = GameEngine ? GameEngine->_hudFont : nullptr;
    if (!font) font = ConsoleFont();
    int tw = TextW(text, font);
    const int infW = view.Unlimited && !view.Reloading ? ImageW(g_media.InfiniteSymbol) : 0;
    // Laid out from the right edge: the infinity symbol if there is one, the text before it, then
    // the ammunition icon to the left of the text. During a reload infW is 0, so the dots move to
    // the edge.
    const int tx = W - 4 - tw - infW;
    const int ty = healthY - 20;
    Text(text, float(tx), float(ty), font);
    if (infW) DrawImage(g_media.InfiniteSymbol.get(), float(tx + tw), float(ty), 0);
    if (view.AmmoIcon) DrawImage(view.AmmoIcon.get(), float(tx - ImageW(view.AmmoIcon) - 2), float(ty), 0);
  }
  // Survivors following a player.
  int rowY = H - 44;
  // Rows stack upwards, 12 pixels apart. They are reached only for the local client while it has a
  // player, so they appear once and not in each client's panel.
  for (const THUDSurvivorView& s : FollowingSurvivors()) {
    DrawImage(g_media.PlayerIcons.get(), float(x + width - 48), float(rowY - 16), 4);
    DrawProgressBar(x + width - 34, rowY, 34, 9, s.MaxHealth > 0 ? s.Health / s.MaxHealth : 0, -1);
    rowY -= 12;
  }
}

void RenderPlayersHUD(TGameState& game) {
  if (!HUDDraws()) return;
  int x = 2;
  NetworkClientRef local;
  for (const NetworkClientRef& c : TNetworkClient::Clients()) {
    // The local client is set aside and drawn in a wider panel at the right edge, wherever it
    // stands in the list. The others fill up from the left without a gap for it, at x = 2, 74, 146
    // and so on.
    if (c->_isSelf == 1) {
      local = c;
      continue;
    }
    DrawClientInfo(game, x, 65, c);
    x += 65 + 2 + 5;
  }
  if (local) DrawClientInfo(game, HUDGameWidth() - 105 - 2, 105, local);
}

void RenderParallax(TGameState& game) {
  if (!HUDDraws() || !game._backgroundImage) return;
  float ox, oy;
  // The offset is worked out here from the camera position, so the camera origin is set to zero
  // while the tiles are drawn. It must be restored afterwards for whatever is drawn next.
  GetCameraOrigin(ox, oy);
  SetCameraOrigin(0, 0);
  const float fx = game._map->BackgroundParallaxX, fy = game._map->BackgroundParallaxY;
  // A factor of 0.5 with the camera at 200 shifts the background 100 to the left, so it moves at
  // half speed. A factor of 0 pins it to the screen.
  const float x = game._backgroundX - (fx != 0 ? GetCameraRenderX() * fx : 0);
  const float y = game._backgroundY - (fy != 0 ? GetCameraRenderY() * fy : 0);
  TileImage(game._backgroundImage.get(), x, y, 0);
  SetCameraOrigin(ox, oy);
}

namespace {

void Dim() {
  SetAlpha(0.2f);
  Colour(0, 0, 0);
  Rect(0, 0, float(HUDGameWidth()), float(HUDGameHeight()));
  SetAlpha(1);
  Colour(255, 255, 255);
}

}  // namespace

void RenderDeathScreen(TGameState& game, int alive) {
  if (game._manualDeathScreen == 1) return;
  const int now = Now();
  auto* local = Client(HUDLocalClient());
  const bool localHasPlayer = local && local->_player;
  // Below a tutorial's box when one shows: it is drawn over the HUD. The
  // box is measured in the console font, loaded with the HUD's.
  ConsoleFont();
  int top = 60;
  if (TGraphics* g = G(); g && GameEngine && g->Height() > 0)
    if (const int bottom = GameEngine->TutorialBoxBottom(); bottom > 0)
      top = std::max(top, int(std::ceil(float(bottom) * HUDGameHeight() / g->Height())) + 3);
  auto lines = [top](const std::string& a, const std::string& b) {
    Dim();
    CentredText("[o]" + a + "[/o]", top);
    CentredText("[o]" + b + "[/o]", top + 15);
  };
  // Before the first map, and for two seconds after it loads, a client without a player sees the
  // dimmed screen and no message. Without this check the code below would report the team as dead
  // while players are still joining.
  if ((game._mapLoadCOunter <= 1 && now - game._mapLoadTimer < 2000) || game._mapLoadCOunter == 0) {
    if (!localHasPlayer) Dim();
    return;
  }
  if (TNetwork::GetServerTime() - TNetwork::ServerStartTime < game._map->IntroDelay && alive == 0) {
    lines("Waiting For Players", "Starting soon ...");
    return;
  }
  // Comes before the check for a dead team, because an affordable checkpoint means a respawn and
  // not a restart. The price is compared with _score, so points still being counted up do not help
  // yet.
  if (alive == 0 && game._checkpointSpawnChamber && ChamberPrice(*game._checkpointSpawnChamber) <= game._score) {
    lines("You Are Dead", "Respawning at checkpoint ...");
    return;
  }
  if (alive == 0) {
    // A timer of 0 means that no restart is set. The remaining milliseconds are cut to whole
    // seconds, so 4500 shows as 4 and the last second shows as 0.
    const bool armed = game._newMapLoadTimer != 0 && game._newMapLoadTimer - now > 0;
    if (!armed) lines("Your Team Is Dead", "Waiting for server ...");
    else lines("Your Team Is Dead", "Restarting in " + std::to_string((game._newMapLoadTimer - now) / 1000) + " seconds");
    return;
  }
  // Here someone else is still alive, so there is a player to watch; the key is the one UpdateHUD
  // uses to move the spectator camera.
  if (!localHasPlayer) lines("You Are Dead", "Fire to change view");
}

namespace {

// The connection warning of the watchdog (UpdateHUD ends the game).
void Watchdog(TGameState& game) {
  if (!TNetwork::LocalClient || TNetwork::IsServer) return;
  THUDState& st = HUDState(game);
  const int quiet = Now() - st.LastPacketTime;
  // The warning starts after ten silent seconds and counts from there, so 12500 ms without a
  // packet reads 2s. The drawing below uses the graphics without a check and relies on
  // RenderInternalHUD having made it.
  if (quiet > 10000) {
    HUDWindowResolution();
    FontRef font = ConsoleFont();
    const std::string text = "[s]Connection error " + std::to_string((quiet - 10000) / 1000) + "s[/s]";
    const int tw = TextW(text, font), th = TextH(text, font);
    const int tx = G()->Width() - 10 - tw, ty = 10;
    SetAlpha(0.5f);
    Colour(0, 0, 0);
    Rect(float(tx - 5), float(ty - 5), float(tw + 10), float(th + 10));
    SetAlpha(1);
    Colour(255, 0, 0);
    Text(text, float(tx), float(ty), font);
    Colour(255, 255, 255);
    HUDGameResolution();
  }
}

}  // namespace

// Parts drawn by the overlays, the message box and the end-of-map fade.
void RenderBossHUD(TGameState& game);
void RenderVoting(TGameState& game);
void RenderMessageBox(TGameState& game);

void RenderInternalHUD(TGameState& game) {
  if (!HUDDraws()) return;
  LoadHUDMedia();
  int alive = 0;
  // Counts the clients that have a player; RenderDeathScreen takes zero to mean that the whole
  // team is dead.
  for (const NetworkClientRef& c : TNetworkClient::Clients()) alive += c->_player ? 1 : 0;
  LayOutNameTags();
  for (const EntityRef& e : RenderEntityList.Items())
    if (e && !e->Disposed) e->RenderHUD();
  const int now = Now();
  if (game._checkpointSpawnChamber && now - game._checkpointTimer < 2000) {
    const int t = now - game._checkpointTimer;
    // Fades in over the first second and out over the next: at t = 500 and at t = 1500 the alpha
    // is 0.5.
    SetAlpha(t < 1000 ? t / 1000.0f : 1.0f - (t - 1000) / 1000.0f);
    Colour(255, 255, 255);
    CentredText("[o]Checkpoint[/o]", 30);
    SetAlpha(1);
  }
  RenderDeathScreen(game, alive);
  if (game._drawPlayerHUD == 1) RenderPlayersHUD(game);
  RenderScoreHUD(game);
  RenderBossHUD(game);
  game.InvokeScriptEvent("OnRenderHUD");
  DrawCompass(game);
  // A vending panel covers the screen: nothing of the HUD over it but the
  // connection warning and a message box.
  RenderInGamePanel();
  Watchdog(game);
  // A box opened in a cut-scene is what the scene says: it stays in sight
  // (and it holds the player) while the rest of the HUD fades out.
  const float before = GetAlpha(), global = GetGlobalAlpha();
  SetAlpha(1);
  SetGlobalAlpha(1);
  RenderMessageBox(game);
  SetGlobalAlpha(global);
  SetAlpha(before);
  RenderVoting(game);
  game.RenderMapFadeOutHUD();
  RenderRankUp(game);
  RenderAchievement(game);
}

// ---- Loading screen ----

bool LoadingScreenShowing() { return g_loading.Showing; }

void RenderLoadingScreen(float alpha) {
  TGraphics* g = G();
  if (!g || IsServerProcess()) return;
  const int W = HUDGameWidth(), H = HUDGameHeight();
  SetAlpha(alpha);
  Colour(255, 255, 255);
  if (g_loading.Picture) DrawImageRect(g_loading.Picture.get(), 0, 0, float(W), float(H), 0);
  Colour(0, 0, 0);
  SetAlpha(alpha);
  Rect(0, 0, float(W), 4);
  // Below the solid strip, one-pixel rows lose a thirtieth of the opacity each, so row 15 is at
  // half strength. The bottom edge below mirrors this, starting one step weaker.
  for (int i = 0; i < 30; ++i) {
    SetAlpha(alpha * (1.0f - i / 30.0f));
    Rect(0, float(4 + i), float(W), 1);
  }
  SetAlpha(alpha);
  Rect(0, float(H - 5), float(W), 5);
  for (int i = 0; i < 29; ++i) {
    SetAlpha(alpha * (1.0f - (i + 1) / 30.0f));
    Rect(0, float(H - 6 - i), float(W), 1);
  }
  // The text is placed in window pixels, its lower edge 15 above the bottom of the window. The
  // virtual resolution is put back before returning.
  HUDWindowResolution();
  FontRef font = ConsoleFont();
  SetAlpha(alpha);
  Colour(255, 255, 255);
  const int tw = TextW(g_loading.Text, font), th = TextH(g_loading.Text, font);
  Text(g_loading.Text, float(g->Width() / 2 - tw / 2), float(g->Height() - 15 - th), font);
  SetAlpha(1);
  HUDGameResolution();
  if (GameEngine && GameEngine->_state) GameEngine->_state->DontRenderOverlays = 1;
}

namespace {

void PresentLoading() {
  TGraphics* g = G();
  if (!g) return;
  g->Flip(1);
  // FadeLoading blocks for up to a second, so the window's events are polled here to keep it
  // responding in the meantime.
  if (GameEngine) GameEngine->PollWindow();
}

void FadeLoading(bool in) {
  TGraphics* g = G();
  if (!g) return;
  const int start = Now();
  int stalled = 0;
  for (;;) {
    const int elapsed = Now() - start;
    if (elapsed >= 1000) break;
    // A fake clock (tests) does not move by itself: give up rather than spin.
    if (elapsed == 0 && ++stalled > 200) break;
    g->SetClsColor(0, 0, 0);
    g->Cls();
    RenderLoadingScreen(in ? elapsed / 1000.0f : 1.0f - elapsed / 1000.0f);
    PresentLoading();
    // Without a window there is no one to watch the fade, so one frame is enough.
    if (!g->Window()) break;
  }
}

}  // namespace

void StartRenderLoading() {
  if (IsServerProcess() || !G()) return;
  LoadHUDMedia();
  // Must be picked before the fade, which already draws it. It then stays the same until the next
  // start, while the text may change from step to step.
  g_loading.Picture = g_media.Loading[size_t(std::rand() % 4)];
  FadeLoading(true);
  g_loading.Showing = true;
}

void FinishRenderLoading() {
  // Without a loading screen showing there is nothing to fade, so a second call in a row does
  // nothing.
  if (!g_loading.Showing) return;
  FadeLoading(false);
  g_loading.Showing = false;
}

void RenderLoading(const std::string& text, int present, int keepTarget) {
  (void)keepTarget;
  TGraphics* g = G();
  if (IsServerProcess() || !g) return;
  // Set before the start below, so the fade-in already shows the new text and not the last one of
  // an earlier load.
  g_loading.Text = text;
  if (!g_loading.Showing) StartRenderLoading();
  g->SetClsColor(0, 0, 0);
  g->Cls();
  RenderLoadingScreen(1);
  // With another value the frame is drawn but not flipped, which leaves presenting it to the
  // caller.
  if (present == 1) PresentLoading();
}

void ResetHUD() {
  // g_media is a reference to the record that HUDMedia() returns, so this empties the media for
  // its other users as well. The next LoadHUDMedia call comes with the next frame, checkpoint
  // sound or loading screen.
  g_media = THUDMedia{};
  g_record = TStateRecord{};
  g_loading = TLoadingScreen{};
  g_soundSink = nullptr;
}
