// The client's states outside play: the intro slides (the first state of
// every client) and the main-menu state in which every out-of-game screen
// runs. Ending a game, losing a connection or a refused join makes a fresh
// TMainMenuState, activates it and may call ShowError.
#pragma once

#include <string>
#include <vector>

#include "core/Image.h"
#include "core/State.h"
#include "game/FrontEnd.h"
#include "net/NetworkHooks.h"

class TMainMenuState : public TState {
  RF_CLASS(TMainMenuState, TState)
 public:
  static constexpr int START_FADE_IN_TIME = 1000;
  static constexpr const char* MENU_MUSIC = "pak::Bin\\Audio\\BGM\\bommirific.it";

  TMainMenuState();
  int Activate() override;
  int Update() override;
  int Render() override;
  // The message for a code (1 lost, 2 could not connect, 3 map missing, 4
  // mod files differ, other: text); codes 3 and 4 with a download location
  // offer the mod download instead.
  virtual void ShowError(int code, const std::string& text);
  virtual void BeginCredits();
  virtual void RenderBackground();
  virtual void RenderScreen();
  // Title and background pictures and the menu framework's media, once.
  static void LoadMedia();
  static std::string ErrorMessage(int code, const std::string& text, const std::string& modName,
                                  const std::string& modVersion);

  int32_t _startTimer = 0;
  std::string AutoMap;
  std::string CorruptDownloadLocation, CorruptDownloadVersion, CorruptDownloadName;

  static inline int32_t MediaLoaded = 0;
  static inline ImageRef TitleImage, BackgroundImage;
  static inline int32_t FirstActivationDone = 0;
  // Everything back to the start of a process (tests).
  static void Reset();
};

class TPreviewEntryState : public TState {
  RF_CLASS(TPreviewEntryState, TState)
 public:
  static constexpr int DURATION = 1500;
  static constexpr float ALPHA_INCREMENT = 0.05f;

  TPreviewEntryState();
  int Activate() override;
  int Update() override;
  int Render() override;

  std::string _autoMap;
  int32_t _currentIndex = 0;
  float _alpha = 0;
  int32_t _fadingIn = 1;
  int32_t _StartTime = 0;

  static inline std::vector<ImageRef> Slides;
  static inline int32_t SlidesLoaded = 0;
};

// Exit hook: ends the host screen's local server process when it runs.
int CloseServerProcess();

// The front end the in-game panels reach (the title picture, the way back to
// the main menu); the composition root installs it with SetFrontEnd.
TFrontEnd& MainMenuFrontEnd();

// Where a client's ended game goes (the network's TNetworkMenus): a new main
// menu showing why; the composition root installs it with SetNetworkMenus.
TNetworkMenus& MainMenuNetworkMenus();
