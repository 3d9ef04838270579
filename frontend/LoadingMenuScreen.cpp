/*
 * Draws the animated title logo and carries the program from start-up to the first menu.
 * BeginLoading only raises a flag; Update then starts the engine's loading once the screen has
 * been up for a second, UpdateLoading shows its progress, and FinishLoading picks the next screen.
 * BeginUpdate takes the other path: it creates an updater, which Update then runs and reports on
 * instead. The logo's ghosts and the loading flag are static, so they outlast a single screen.
 */
#include "frontend/LoadingMenuScreen.h"

#include <cmath>

#include "core/Engine.h"
#include "core/Version.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "frontend/MainMenuState.h"
#include "frontend/MenuHost.h"
#include "net/Update.h"

RF_REGISTER(TStartMenuScreenTitle) {
  t.Field("Interval", &TStartMenuScreenTitle::Interval);
  t.Field("Active", &TStartMenuScreenTitle::Active);
}

RF_REGISTER(TLoadingMenuScreen) {
  t.Field("_startedLoading", &TLoadingMenuScreen::_startedLoading);
}

namespace {

// Cuts the fraction off instead of rounding, so 0.999 shows "99 %" and 100 appears only when the
// work is done.
std::string Percent(float fraction) { return std::to_string(static_cast<int>(fraction * 100.0f)) + " %"; }

}  // namespace

// ---- title logo ----

void TStartMenuScreenTitle::Start() {
  if (Started) return;
  Started = 1;
  // New ghosts are inactive, and Render launches them one after another. A ghost lives 2000 ms and
  // launches are at least 150 ms apart, so about 14 are in flight at once and 15 always leave one
  // free.
  for (int i = 0; i < 15; ++i) {
    auto ghost = std::make_shared<TStartMenuScreenTitle>();
    ghost->Timer = static_cast<float>(MilliSecs());
    Ghosts.push_back(ghost);
  }
}

void TStartMenuScreenTitle::Reset() {
  Ghosts.clear();
  Started = 0;
  LastLaunch = 0;
}

// A triangle wave: every second stretch of 2000 ms runs backwards, so the scale never jumps. At
// 500 ms p is 0.25, turned to 0.75, giving about 0.541; at 2500 ms it stays 0.25, giving about
// 0.514.
float TStartMenuScreenTitle::LogoScale(int now) {
  float p = static_cast<float>(now % 2000) / 2000.0f;
  if ((now / 2000) % 2 == 0) p = 1.0f - p;
  return 0.5f + 0.055f * p;
}

// Ghosts are drawn first and the logo over them. Without graphics or a logo the drawing is
// skipped, but ghosts still age and launch.
void TStartMenuScreenTitle::Render(float alpha) {
  auto g = CurrentGraphics();
  TImage* logo = TMainMenuState::TitleImage.get();
  const int now = MilliSecs();
  const float w = static_cast<float>(MenuGameWidth());
  if (g && logo) {
    g->SetScale(0.5f, 0.5f);
    MidHandleImage(logo);
  }
  for (const auto& ghost : Ghosts) {
    const float elapsed = static_cast<float>(now) - ghost->Timer;
    if (elapsed >= ghost->Interval || ghost->Active == 0) {
      ghost->Active = 0;
      continue;
    }
    // One value drives both fading and drifting. Halfway through its life, at full alpha, a ghost
    // has d = 0.5 and stands at half its offset, 10 pixels out for an X of 20.
    const float d = (1.0f - elapsed / ghost->Interval) * alpha;
    if (!g || !logo) continue;
    g->SetAlpha(d);
    g->SetBlend(LIGHTBLEND);
    DrawImage(logo, w / 2 + ghost->X * (1 - d), 70 + ghost->Y * (1 - d));
    g->SetBlend(ALPHABLEND);
  }
  if (now - LastLaunch > 149) {
    for (const auto& ghost : Ghosts) {
      if (ghost->Active) continue;
      ghost->Interval = 2000;
      ghost->Timer = static_cast<float>(now);
      ghost->X = static_cast<float>(Rnd(-20.0, 20.0));
      ghost->Y = static_cast<float>(Rnd(-20.0, 20.0));
      ghost->Active = 1;
      // Pins one axis to its limit, so each ghost travels at least 20 pixels and none stays hidden
      // behind the logo.
      switch (static_cast<int>(Rnd(0.0, 4.0))) {
        case 0: ghost->X = -20; break;
        case 1: ghost->X = 20; break;
        case 2: ghost->Y = -20; break;
        default: ghost->Y = 20; break;
      }
      LastLaunch = now;
      break;
    }
  }
  if (g && logo) {
    const float s = LogoScale(now);
    g->SetAlpha(alpha);
    g->SetScale(s, s);
    DrawImage(logo, w / 2, 70);
  }
  if (g) {
    // Scale, alpha and the image's handle outlast this call, so they are put back for whatever is
    // drawn next. The title image belongs to TMainMenuState and is only borrowed here.
    g->SetScale(1, 1);
    g->SetAlpha(1);
    g->SetRotation(0);
    g->SetColor(255, 255, 255);
  }
  if (logo) SetImageHandle(logo, 0, 0);
}

// ---- loading screen ----

TLoadingMenuScreen::TLoadingMenuScreen() {
  _menuTimer = _startTimer = MilliSecs();
  const float w = static_cast<float>(MenuGameWidth()), h = static_cast<float>(MenuGameHeight());
  const std::string version = "Version " + std::to_string(VERSION);
  TBitmapFont* font = MenuFont();
  const float textWidth = font ? static_cast<float>(TextWidth(version, font, 1)) : 0;
  const float textHeight = font ? static_cast<float>(TextHeight(version, font, 1)) : 0;
  const float y0 = h - textHeight - 8;
  auto line = TTextMenuElement::Create(version, w / 2 - textWidth / 2, y0, this, 180, 180, 180);
  line->UseFade = 1;
  // The status line ends a pixel above the bar, whatever the menu font's height.
  _updateLabel = TTextMenuElement::CreateAbove("[o]Downloading Update File ...[/o]", w / 2 - 100, y0 - 50, this, 180,
                                               180, 180);
  _updateProgBar = TProgressMenuElement::Create(w / 2 - 100, y0 - 50, 200, 16, this);
  TStartMenuScreenTitle::Start();
}

int TLoadingMenuScreen::Render(float fade) {
  if (auto g = CurrentGraphics()) {
    g->SetAlpha(fade);
    g->SetColor(255, 255, 255);
  }
  TStartMenuScreenTitle::Render(fade);
  return TMenuScreen::Render(fade);
}

int TLoadingMenuScreen::Update(float fade) {
  if (LoadingRequested == 1 && !_updater) {
    if (MilliSecs() - _startTimer > 1000 && _startedLoading == 0) {
      // Set before the call, so an update that happens during loading cannot start it a second
      // time.
      _startedLoading = 1;
      if (GameEngine) GameEngine->DoLoading();
    }
    return 0;
  }
  // An updater takes precedence over requested loading, and the ordinary menu update rests while
  // either is at work.
  if (_updater) {
    _updater->MainLoop();
    _updateLabel->Text = _updater->CurrentStatus;
    const float progress = _updater->CurrentProgress;
    _updateProgBar->Value = progress * 100;
    _updateProgBar->Text = Percent(progress);
    return 0;
  }
  return TMenuScreen::Update(fade);
}

void TLoadingMenuScreen::BeginLoading() {
  LoadingRequested = 1;
  _updateProgBar->Text = "Starting Load...";
}

void TLoadingMenuScreen::BeginUpdate() {
  _updater = std::make_shared<TUpdater>();
  _updater->Run(0);
}

// An empty text keeps the last status line. A total of 0 counts as no progress, which avoids the
// division; 3 of 8 sets the bar to 37.5 and its text to "37 %".
void TLoadingMenuScreen::UpdateLoading(const std::string& text, int done, int total) {
  if (!text.empty()) _updateLabel->Text = text;
  const float fraction = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
  _updateProgBar->Value = fraction * 100;
  _updateProgBar->Text = Percent(fraction);
}

void TLoadingMenuScreen::FinishLoading() {
  LoadingRequested = 0;
  _fadeSwitchTimer = MilliSecs();
  _updateLabel->Text = "Starting Game ...";
  _updateProgBar->Text = "100%";
  _updateProgBar->Value = 100;
  if (GameEngine) {
    TGameINIFile& cfg = GameEngine->Config();
    auto& host = MenuHost();
    // Both parts must be present for an automatic log-in; otherwise the login screen opens and the
    // configuration is left alone.
    if (!cfg.Saved_Username.empty() && !cfg.Saved_Password.empty()) {
      const std::string user = host.DecodeSavedLogin(cfg.Saved_Username);
      const std::string password = host.DecodeSavedLogin(cfg.Saved_Password);
      int profileId = -1;
      const int result = host.LoginProfile(user, password, profileId);
      // A log-in whose account cannot be taken over leads to the account
      // menu; the remembered log-in stays for the next start.
      if (result == 0 && GameEngine->SetProfileID(profileId)) {
        ActivateMenuScreen("TStartMenuScreen");
        return;
      }
      if (result == 0) {
        ActivateMenuScreen("TLoginMenuScreen");
        return;
      }
      // Reached when the log-in itself failed. The remembered data is erased and saved, so the
      // next start goes straight to the login screen.
      cfg.Saved_Username.clear();
      cfg.Saved_Password.clear();
      GameEngine->SaveConfig();
    }
  }
  ActivateMenuScreen("TLoginMenuScreen");
}
