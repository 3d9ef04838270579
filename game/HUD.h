// The in-game HUD: what a client draws over the world while a TGameState is
// current (checkpoint notice, death and waiting screens, connection
// watchdog, score and objective boxes, compass, player panels, parallax
// background), the score count-up and progression notices (score,
// experience, rank-up, achievements), and the blocking loading screen.
//
// The game state reaches it through GameStateHost (UpdateHUD each tick,
// RenderHUD each frame, RenderLoading); actors and natives call the score
// functions on the current state:
//
//   if (TGameState* game = CurrentGameState()) {
//     if (HasEnoughScore(*game, price)) AddScore(*game, -price);
//   }
//
// A server draws nothing; every drawing function returns at once there or
// without graphics. What the HUD shows of avatars, zombies, coins and items
// it reads from the actors' classes directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Image.h"
#include "core/Sound.h"
#include "world/Entity.h"

class TGameState;
class TPlayer;

// Colours of clients by id mod 4; the fifth (index -1 or 4) for no client.
extern const std::array<std::array<int, 3>, 5> PlayerColours;
const std::array<int, 3>& PlayerColour(int index);

// Shared HUD media, loaded once per process (a server loads none).
struct THUDMedia {
  int32_t Loaded = 0;
  ImageRef HealthBar, InfiniteSymbol, CompassPip, PlayerIcons, PlayerIconsLarge, HUDIcons, DeadText, EmptyWeaponIcon,
      ScoreBox, ScoreBoxFull;
  ImageRef MessageBoxBackground, MessageBoxNextPip, MessageBoxClosePip, MessageBoxIcons;
  SoundRef MessageBoxOpen, MessageBoxClose, MessageBoxNext, MessageBoxChar;
  SoundRef ScoreIncrease, ScoreDecrease, Checkpoint, RankUp, Achievement;
  SoundRef SubMenuEnter, SubMenuExit;
  FontRef ScoreFont, GeneralFont;
  std::array<ImageRef, 4> Loading;
  ImageRef PauseBackground, ChatBorder, ChatScrollBar, TickBox;
};
THUDMedia& HUDMedia();
// Loads the media once; later calls do nothing (ResetHUD forgets them).
void LoadHUDMedia();
// Plays a HUD sound (nothing for null); tests hear them through the sink.
void PlayHUDSound(const SoundRef& sound);
void SetHUDSoundSink(std::function<void(const SoundRef&)> sink);
// The local player's spawn and a new checkpoint: loads the media first.
void PlayCheckpointSound();

// What a player panel shows of one avatar.
struct THUDPlayerView {
  float Health = 0, MaxHealth = 100, Armour = 0, MaxArmour = 100;
  // Weapon slots 0 to 5: the slot's HUD icon, null for an empty slot.
  std::array<ImageRef, 6> SlotIcons;
  std::array<bool, 6> SlotFilled{};
  int ActiveSlot = -1;
  int Ammo = 0, ClipSize = 0, ShotsSinceReload = 0;  // clip size: the weapon's "Reload Interval"
  bool Unlimited = false, Reloading = false;
  ImageRef AmmoIcon;  // the modifier's, else the weapon's
};
struct THUDSurvivorView {
  float Health = 0, MaxHealth = 100;
};
struct THUDBossView {
  bool Exists = false;  // a living boss is on the map
  float Health = 0, MaxHealth = 1;
};

// What the HUD reads of the actors, straight from their classes.
// The panel values of an avatar (the client's _player).
THUDPlayerView HUDPlayerView(const TPlayer& player);
// The first living boss of the zombie list.
THUDBossView HUDBoss();
// Every survivor following a player, in list order.
std::vector<THUDSurvivorView> FollowingSurvivors();
// The active in-game panel (TInGameUI), over the players' HUD.
void RenderInGamePanel();
// The picture of a message box's item (a TItem) and its icon drawn into a rectangle.
ImageRef HUDItemPicture(const ObjectRef& item);
void DrawHUDItemIcon(const ObjectRef& item, float x, float y, float w, float h);

// What the HUD keeps per game state beside the state's own fields. A new
// state starts with a new record.
struct THUDState {
  // Message box.
  float MessageBoxProgress = 0;
  std::string MessageBoxText;
  std::vector<std::string> MessageBoxLines;
  int32_t MessageBoxCharIndex = 0, MessageBoxCharTimer = 0, MessageBoxIcon = -1, MessageBoxLineIndex = 0;
  float MessageBoxLineOffset = 0;
  ObjectRef MessageBoxItem;
  float MessageBoxNextPipScale = 1.0f;
  int32_t MessageBoxScaleDir = 0;  // 0 shrinking, 1 growing
  int32_t MessageBoxAutoCloseTimer = 0;
  // Connection watchdog: game clock of the last packet seen, the byte count then.
  int32_t LastPacketTime = 0;
  int64_t LastRecievedBytes = -1;
  bool ConnectionLost = false;  // the end of the game is asked for
  // Boss bar's damage-trail timer.
  int32_t BossDamageTimer = 0;
  // Chat window.
  float ChatLayerAlpha = 0;  // the pause-menu layer's alpha of the last frame
  std::string ChatBlock;     // the visible history lines, cached
  float ChatBlockY = 0;
  float ChatBlockAreaTop = 0;  // the history area's top the block was made for
  float ChatHistoryHeight = 0;
};
THUDState& HUDState(TGameState& game);

// ---- Each tick and each frame (clients) ----
void UpdateHUD(TGameState& game);
void RenderInternalHUD(TGameState& game);
void RenderScoreHUD(TGameState& game);
// The dim and the two centred lines of the death and waiting screens (alive:
// the clients that have a player); below a tutorial's box when one shows.
void RenderDeathScreen(TGameState& game, int alive);
// The lowest y the score and objective boxes reach (0 with neither shown).
int ScoreHUDBottom(const TGameState& game);
// The right edge of the wider of the two boxes (0 with neither shown).
int ScoreHUDRight(const TGameState& game);
void DrawCompass(TGameState& game);
void RenderPlayersHUD(TGameState& game);
// One client's panel; client is a TNetworkClient.
void DrawClientInfo(TGameState& game, int x, int width, const ObjectRef& client);
// The bar picture's caps and body with a strip filled by fraction in the
// client colour colourIndex (-1: no client). The height is not used.
void DrawProgressBar(int x, int y, int width, int height, float fraction, int colourIndex);
void RenderParallax(TGameState& game);
// The score text: the last nine digits, "0"-padded.
std::string ScoreText(int score);

// ---- Score, experience and notices ----
// Server: the score changes at once (never below 0). Client: the change is
// counted up on the HUD; a total below 0 clears both.
void AddScore(TGameState& game, int amount);
int HasEnoughScore(const TGameState& game, int amount);
// Hands experience to the local profile while the local client has a player.
void AddXP(TGameState& game, int amount);
void RankUp(TGameState& game);
// Achievement notices (achievement is a TAchievement).
void AchievementUnlocked(TGameState& game, const ObjectRef& achievement);
void AchievementStatus(TGameState& game, const ObjectRef& achievement);
void RenderRankUp(TGameState& game);
void RenderAchievement(TGameState& game);

// ---- Loading screen (process-wide; nothing on a server) ----
void RenderLoading(const std::string& text, int present = 1, int keepTarget = 0);
void StartRenderLoading();
void FinishRenderLoading();
void RenderLoadingScreen(float alpha);
bool LoadingScreenShowing();

// ---- Helpers the HUD's parts share ----
// True on a client that draws (not "Game:IsServer", graphics open).
bool HUDDraws();
// The local TNetworkClient, or null.
ObjectRef HUDLocalClient();
// The HUD's virtual screen and the window's size.
int HUDGameWidth();
int HUDGameHeight();
// Switches drawing to window pixels and back to the game's virtual size.
void HUDWindowResolution();
void HUDGameResolution();

// Forgets the media, the loading screen and every state record (tests).
void ResetHUD();
