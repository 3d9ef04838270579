// The start-up loading screen with the animated title logo: waits a second,
// runs the engine's loading (or the updater when a newer version exists),
// then logs in with the remembered account or opens the login screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Menu.h"
#include "ui/MenuElements.h"

class TUpdater;

// One drifting copy of the title logo (a ghost); the class draws the logo.
class TStartMenuScreenTitle : public TObject {
  RF_CLASS(TStartMenuScreenTitle, TObject)
 public:
  float Interval = 1000;
  float Timer = 0;
  int32_t Active = 0;
  float X = 0, Y = 0;

  // Makes the 15 ghosts, once per process.
  static void Start();
  static void Render(float alpha);

  static inline std::vector<std::shared_ptr<TStartMenuScreenTitle>> Ghosts;
  static inline int32_t Started = 0;
  static inline int32_t LastLaunch = 0;
  // The logo's scale at a game-clock time: 0.5 to 0.555 and back over 4 s.
  static float LogoScale(int now);
  static void Reset();
};

class TLoadingMenuScreen : public TMenuScreen {
  RF_CLASS(TLoadingMenuScreen, TMenuScreen)
 public:
  TLoadingMenuScreen();
  int Render(float fade) override;
  int Update(float fade) override;
  virtual void FinishLoading();
  virtual void UpdateLoading(const std::string& text, int done, int total);
  virtual void BeginUpdate();
  virtual void BeginLoading();

  std::shared_ptr<TTextMenuElement> _updateLabel;
  std::shared_ptr<TProgressMenuElement> _updateProgBar;
  std::shared_ptr<TUpdater> _updater;
  int32_t _menuTimer = 0;
  int32_t _startedLoading = 0;
  int32_t _startTimer = 0;
  int32_t _fadeSwitchTimer = -1;

  static inline int32_t LoadingRequested = 0;
};
