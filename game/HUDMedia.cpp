// The HUD's shared media, apart from the HUD's drawing so that the media
// natives (the score font) reach them without linking the game's screens.
#include "core/Engine.h"
#include "game/HUD.h"

namespace {
// Fills one process-wide record of HUD pictures, sounds and fonts, and sets the drawing handles of
// those pictures that are placed by a middle point. LoadHUDMedia does the filling and HUDMedia
// hands out the record, so a caller that needs the media runs the loader first and then reads the
// fields. Before that, and on a server, the references are still null.
int ImageW(const ImageRef& i) { return ImageWidth(i.get()); }
int ImageH(const ImageRef& i) { return ImageHeight(i.get()); }
}  // namespace

// The record is built on the first call and returned by reference, so the loader's writes are seen
// by everyone who reads it. Asking for it loads nothing.
THUDMedia& HUDMedia() {
  static THUDMedia media;
  return media;
}

void LoadHUDMedia() {
  THUDMedia& m = HUDMedia();
  if (m.Loaded) return;
  // Set before the server test and the loads, so a server and a picture that failed to load are
  // not tried again. A set flag therefore does not prove that a given reference is non-null.
  m.Loaded = 1;
  // A server loads none.
  if (GameEngine && GameEngine->Config().Game_IsServer == 1) return;
  const std::string hud = "pak::Bin\\Graphics\\HUD\\";
  m.HealthBar = LoadAnimImage(hud + "health_bar.png", 4, 9, 1, 0, -1);
  m.InfiniteSymbol = LoadImage(hud + "infinite_symbol.png", -1);
  m.CompassPip = LoadImage(hud + "player_compass_pip.png", -1);
  // The float division keeps the half pixel: a picture 11 wide gets its handle at 5.5, not 5. A
  // failed load is skipped, as there is no image to set a handle on.
  if (m.CompassPip) SetImageHandle(m.CompassPip.get(), ImageW(m.CompassPip) / 2.0f, ImageH(m.CompassPip) / 2.0f);
  m.PlayerIcons = LoadAnimImage(hud + "player_icons.png", 25, 25, 1, 0, -1);
  m.PlayerIconsLarge = LoadAnimImage(hud + "player_icons_large.png", 48, 48, 1, 0, -1);
  m.HUDIcons = LoadAnimImage(hud + "hud_icons.png", 9, 9, 1, 0, -1);
  m.DeadText = LoadImage(hud + "dead_text.png", -1);
  m.EmptyWeaponIcon = LoadImage(hud + "Weapon Icons\\none.ini", -1);
  m.ScoreBox = LoadAnimImage(hud + "score_bg.png", 3, 3, 1, 1, -1);
  m.ScoreBoxFull = LoadAnimImage(hud + "score_bg_full.png", 3, 3, 1, 1, -1);
  const std::string box = hud + "Message Box\\";
  m.MessageBoxBackground = LoadImage(box + "Background.png", -1);
  // Only the height is halved, so the box is placed by the middle of its left edge, unlike the two
  // pips below, which are placed by their centres.
  if (m.MessageBoxBackground) SetImageHandle(m.MessageBoxBackground.get(), 0, ImageH(m.MessageBoxBackground) / 2.0f);
  m.MessageBoxNextPip = LoadImage(box + "Next_Pip.png", -1);
  if (m.MessageBoxNextPip)
    SetImageHandle(m.MessageBoxNextPip.get(), ImageW(m.MessageBoxNextPip) / 2.0f, ImageH(m.MessageBoxNextPip) / 2.0f);
  m.MessageBoxClosePip = LoadImage(box + "Close_Pip.png", -1);
  if (m.MessageBoxClosePip)
    SetImageHandle(m.MessageBoxClosePip.get(), ImageW(m.MessageBoxClosePip) / 2.0f, ImageH(m.MessageBoxClosePip) / 2.0f);
  m.MessageBoxIcons = LoadAnimImage(box + "Icons.png", 48, 48, 1, 0, -1);
  const std::string sfx = "pak::Bin\\Audio\\SFX\\HUD\\";
  m.MessageBoxOpen = LoadSound(sfx + "MessageBox\\open.wav");
  m.MessageBoxClose = LoadSound(sfx + "MessageBox\\close.wav");
  m.MessageBoxNext = LoadSound(sfx + "MessageBox\\next.wav");
  m.MessageBoxChar = LoadSound(sfx + "MessageBox\\char.wav");
  m.ScoreIncrease = LoadSound(sfx + "score_increase.wav");
  m.ScoreDecrease = LoadSound(sfx + "score_decrease.wav");
  m.Checkpoint = LoadSound(sfx + "checkpoint.wav");
  m.RankUp = LoadSound(sfx + "rankup.wav");
  m.Achievement = LoadSound(sfx + "achievement.wav");
  m.SubMenuEnter = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Sub\\Enter.wav");
  m.SubMenuExit = LoadSound("pak::Bin\\Audio\\SFX\\Menus\\Sub\\Exit.wav");
  m.ScoreFont = LoadFont("pak::bin\\fonts\\HUD\\score.ini");
  m.GeneralFont = LoadFont("pak::bin\\fonts\\HUD\\general.ini");
  const char* loading[4] = {"pak::Bin\\Graphics\\Menus\\Loading\\loading_1.png", "pak::Bin\\Graphics\\Menus\\Loading\\loading_2.png",
                            "pak::Bin\\Graphics\\Menus\\Loading\\loading_3.png", "pak::Bin\\Graphics\\Menus\\Loading\\loading_4.png"};
  // The order of the paths fixes each picture's index, and the bound of 4 must match both this
  // list and the array in THUDMedia.
  for (int n = 0; n < 4; ++n) m.Loading[size_t(n)] = LoadImage(loading[n], -1);
  m.PauseBackground = LoadImage("pak::Bin\\Graphics\\Menus\\Sub\\Background.png", -1);
  m.ChatBorder = LoadImage("pak::Bin\\Graphics\\HUD\\Chat\\chat_border.ini", -1);
  m.ChatScrollBar = LoadImage("pak::Bin\\Graphics\\HUD\\Chat\\scroll_bar.ini", -1);
  m.TickBox = LoadAnimImage("pak::Bin\\graphics\\menus\\main\\tickbox.png", 20, 20, 1, 0, -1);
}
