/*
 * Runs the client outside play: an intro slide show, then the menu state that hosts the menu
 * screens. The slide state moves its fade and index in Update and draws them in Render; past the
 * last slide it makes a TMainMenuState and activates it. The menu state draws a background, the
 * active TMenuScreen, then a black fade-in. Pictures and FirstActivationDone are static, so each
 * later menu state shares them and skips the loading screen. Two small adapters let the pause menu
 * and the network code open a main menu.
 */
#include "frontend/MainMenuState.h"

#include <algorithm>

#include "game/Player.h"
#include "game/HUD.h"
#include "core/Engine.h"
#include "core/Version.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Shader.h"
#include "core/Sound.h"
#include "game/Player.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "frontend/LoadingMenuScreen.h"
#include "ui/Menu.h"
#include "ui/MenuDialogs.h"
#include "frontend/HostScreen.h"
#include "net/GameInfo.h"
#include "net/Profile.h"
#include "net/Update.h"

RF_REGISTER(TMainMenuState) {
  t.Field("AutoMap", &TMainMenuState::AutoMap);
  t.Field("CorruptDownloadLocation", &TMainMenuState::CorruptDownloadLocation);
  t.Field("CorruptDownloadVersion", &TMainMenuState::CorruptDownloadVersion);
  t.Field("CorruptDownloadName", &TMainMenuState::CorruptDownloadName);
}

RF_REGISTER(TPreviewEntryState) {
  t.Field("_currentIndex", &TPreviewEntryState::_currentIndex);
  t.Field("_alpha", &TPreviewEntryState::_alpha);
}

namespace {

int GameWidth() { return MenuGameWidth(); }
int GameHeight() { return MenuGameHeight(); }

}  // namespace

// ---- main menu ----

TMainMenuState::TMainMenuState() { LoadMedia(); }

void TMainMenuState::LoadMedia() {
  // The flag is set before the loading, so a picture that fails to load stays null and is not
  // tried again until Reset.
  if (MediaLoaded) return;
  MediaLoaded = 1;
  TitleImage = LoadImage("pak::Bin\\Graphics\\Menus\\Main\\Title.png", -1);
  BackgroundImage = LoadImage("pak::Bin\\Graphics\\Menus\\Main\\bg_1.png", -1);
  TMenuScreen::LoadMedia();
}

namespace {

// The pause menu's view of the main menu.
class TMainMenuFrontEnd final : public TFrontEnd {
 public:
  ImageRef TitleImage() override {
    if (!TMainMenuState::TitleImage) TMainMenuState::LoadMedia();
    return TMainMenuState::TitleImage;
  }
  void ShowMainMenu() override { std::make_shared<TMainMenuState>()->Activate(); }
};

// A client's ended game: a new main menu showing why.
class TMainMenuNetworkMenus final : public TNetworkMenus {
 public:
  // The download fields are filled first because ShowError reads them. Activate puts up a menu
  // screen of its own, so the error has to follow it.
  void ShowError(const TNetworkError& e) override {
    auto menu = std::make_shared<TMainMenuState>();
    menu->CorruptDownloadLocation = e.DownloadLocation;
    menu->CorruptDownloadVersion = e.DownloadVersion;
    menu->CorruptDownloadName = e.DownloadName;
    menu->Activate();
    menu->ShowError(e.Code, e.Text);
  }
};

}  // namespace

TFrontEnd& MainMenuFrontEnd() {
  static TMainMenuFrontEnd frontEnd;
  return frontEnd;
}

TNetworkMenus& MainMenuNetworkMenus() {
  static TMainMenuNetworkMenus menus;
  return menus;
}

// Clearing MediaLoaded makes the next constructed state load again, and clearing
// FirstActivationDone brings the loading screen back.
void TMainMenuState::Reset() {
  MediaLoaded = 0;
  TitleImage.reset();
  BackgroundImage.reset();
  FirstActivationDone = 0;
}

int TMainMenuState::Activate() {
  TState::Activate();
  EmulateResolution(MenuWindowWidth(), MenuWindowHeight(), 0);
  FlushKeys();
  AutoSaveLocalProfile();
  // Render draws in game size without setting it, so this must be the resolution left in force.
  EmulateResolution(GameWidth(), GameHeight(), 0);
  LoadPlayerMedia();  // loads once
  StopBGM();
  PlayBGM(MENU_MUSIC);
  ClearShaderEntityList();
  ClearShaderCache(0);
  // Stays null on later activations, which rules out both the update check and the loading run
  // below.
  std::shared_ptr<TLoadingMenuScreen> loading;
  if (FirstActivationDone == 1) {
    ActivateMenuScreen("TGameMenuScreen");
  } else {
    loading = std::make_shared<TLoadingMenuScreen>();
    loading->Activate(0);
  }
  // Taken after the media loading, so that a slow load does not use up the fade-in.
  _startTimer = MilliSecs();
  if (loading && UpdateDue()) loading->BeginUpdate();
  if (FirstActivationDone == 0) {
    if (loading) loading->BeginLoading();
    FirstActivationDone = 1;
  }
  TGameInfo::UploadStats();
  return 0;
}

int TMainMenuState::Update() {
  TMenuScreen::UpdateActive();
  return 0;
}

int TMainMenuState::Render() {
  RenderBackground();
  RenderScreen();
  auto g = CurrentGraphics();
  if (!g) return 0;
  // Falls from 1 to 0 over START_FADE_IN_TIME: 250 ms after the start it is 0.75, and from 1000 ms
  // on nothing is drawn.
  const float alpha = 1.0f - static_cast<float>(MilliSecs() - _startTimer) / START_FADE_IN_TIME;
  if (alpha > 0) {
    g->SetColor(0, 0, 0);
    g->SetAlpha(alpha);
    g->DrawRect(0, 0, static_cast<float>(GameWidth()), static_cast<float>(GameHeight()));
    g->SetColor(255, 255, 255);
    g->SetAlpha(1);
  }
  return 0;
}

void TMainMenuState::RenderBackground() {
  auto g = CurrentGraphics();
  if (!g) return;
  const float w = static_cast<float>(GameWidth()), h = static_cast<float>(GameHeight());
  g->SetClsColor(70, 70, 70);
  g->Cls();
  g->SetAlpha(1);
  g->SetColor(255, 255, 255);
  if (BackgroundImage) DrawImageRect(BackgroundImage.get(), 0, 0, w, h);
  LoadHUDMedia();
  if (const ImageRef& backdrop = HUDMedia().PauseBackground) DrawImageRect(backdrop.get(), 0, 0, w, h);
  g->SetColor(0, 0, 0);
  g->SetAlpha(1);
  g->DrawRect(0, 0, w, 4);
  // Thirty one-pixel rows continue the 4-pixel bar downwards, from opaque at y = 4 to 1/30 at y =
  // 33.
  for (int i = 0; i < 30; ++i) {
    g->SetAlpha(1.0f - i / 30.0f);
    g->DrawRect(0, 4.0f + i, w, 1);
  }
  g->SetAlpha(1);
  g->DrawRect(0, h - 5, w, 5);
  // The same upwards from the bottom bar, with 29 rows from h - 6 to h - 34.
  for (int i = 0; i < 29; ++i) {
    g->SetAlpha(1.0f - i / 30.0f);
    g->DrawRect(0, h - 6 - i, w, 1);
  }
  g->SetColor(255, 255, 255);
  g->SetAlpha(1);
}

void TMainMenuState::RenderScreen() { TMenuScreen::RenderActive(); }

std::string TMainMenuState::ErrorMessage(int code, const std::string& text, const std::string& modName,
                                         const std::string& modVersion) {
  // Codes 3 and 5 take text as the map's name, code 4 ignores it, and an unlisted code shows it
  // unchanged.
  switch (code) {
    case 1: return "Lost connection to server.";
    case 2: return "Could not connect to server.";
    case 3: return "Unable to find map '" + text + "', disconnected.";
    case 4: return "File miss-match between client and server inside mod '" + modName + " - " + modVersion + "'.";
    case 5: return "Unable to load map '" + text + "', it is damaged; disconnected.";
    default: return text;
  }
}

void TMainMenuState::ShowError(int code, const std::string& text) {
  if ((code == 3 || code == 4) && !CorruptDownloadLocation.empty()) {
    // The prompt belongs to the start menu screen: bring one up to ask.
    if (ActivateMenuScreen("TStartMenuScreen")) {
      // The prompt is found by name through reflection, so the screen's type is not needed here.
      // If the screen or the method is not there, control falls through to the message box.
      if (auto screen = TMenuScreen::ActiveScreen) {
        if (const TTypeId* type = &screen->GetType(); type->FindMethod("DownloadModPrompt")) {
          // Arguments go by position: name, location, version, which is not the order in which the
          // fields are declared.
          const TValue args[] = {TValue(CorruptDownloadName), TValue(CorruptDownloadLocation),
                                 TValue(CorruptDownloadVersion)};
          type->FindMethod("DownloadModPrompt")->Invoke(*screen, args);
          return;
        }
      }
    }
  }
  TMessageBoxMenuDialog::Create(ErrorMessage(code, text, CorruptDownloadName, CorruptDownloadVersion), "Error", {}, 0);
}

void TMainMenuState::BeginCredits() { ActivateMenuScreen("TCreditsMenuScreen"); }

int CloseServerProcess() {
  StopServerProcess();
  return 0;
}

// ---- intro slides ----

TPreviewEntryState::TPreviewEntryState() {
  _StartTime = MilliSecs();
  // Slides are numbered from 0 without gaps: with 0, 1 and 3 present, only 0 and 1 are shown. The
  // list is static and read once per process, even if it comes out empty.
  if (!SlidesLoaded) {
    SlidesLoaded = 1;
    for (int i = 0;; ++i) {
      const std::string location = "pak::Bin\\Graphics\\Menus\\Intro\\" + std::to_string(i) + ".png";
      if (!FileExists(location)) break;
      ImageRef slide = LoadImage(location, -1);
      if (!slide) break;
      Slides.push_back(slide);
    }
  }
  FlushKeys();
}

int TPreviewEntryState::Activate() {
  // Restarts the clock, so that time between construction and activation does not shorten the
  // first slide.
  _StartTime = MilliSecs();
  return TState::Activate();
}

int TPreviewEntryState::Update() {
  if (_fadingIn == 1) {
    _alpha = std::min(1.0f, _alpha + ALPHA_INCREMENT);
    // DURATION counts from the slide's start and includes the fade-in of about 20 updates. A key
    // held down passes each slide in two updates, since alpha rises to 0.05 and drops straight
    // back to 0.
    if (MilliSecs() - _StartTime > DURATION || KeyDown(32) || KeyDown(27)) _fadingIn = 0;
  } else {
    _alpha = std::max(0.0f, _alpha - ALPHA_INCREMENT);
    if (_alpha <= 0) {
      _fadingIn = 1;
      ++_currentIndex;
      _StartTime = MilliSecs();
      // Without slides the index goes from 0 to 1 and the menu follows after one blank round.
      if (_currentIndex >= static_cast<int>(Slides.size())) {
        auto menu = std::make_shared<TMainMenuState>();
        menu->AutoMap = _autoMap;
        menu->Activate();
      }
    }
  }
  return 0;
}

int TPreviewEntryState::Render() {
  auto g = CurrentGraphics();
  if (!g) return 0;
  EmulateResolution(MenuWindowWidth(), MenuWindowHeight(), 0);
  g->SetClsColor(0, 0, 0);
  g->Cls();
  g->SetColor(255, 255, 255);
  g->SetAlpha(_alpha);
  // Update can leave the index one past the last slide, in which case only the black screen is
  // drawn.
  if (_currentIndex >= 0 && _currentIndex < static_cast<int>(Slides.size())) {
    TImage* slide = Slides[static_cast<size_t>(_currentIndex)].get();
    // Fits the width only: a 640x480 slide in a 1280x720 window gets s = 2 and a height of 960, so
    // y is -120 and 120 pixels are cut at top and bottom. The max keeps a zero width from
    // dividing.
    const float s = static_cast<float>(MenuWindowWidth()) / static_cast<float>(std::max(1, slide->Width));
    // Centred by its scaled size: an image draws from its own handle, not
    // the graphics' one.
    g->SetScale(s, s);
    DrawImage(slide, (MenuWindowWidth() - slide->Width * s) / 2.0f, (MenuWindowHeight() - slide->Height * s) / 2.0f);
    g->SetScale(1, 1);
  }
  g->SetAlpha(1);
  EmulateResolution(GameWidth(), GameHeight(), 0);
  return 0;
}
