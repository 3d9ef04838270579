// The intro slides, the main-menu state and the start-up loading screen on a
// fake clock with the staged archive's menu media.
#include "MenuFixture.h"

#include "core/Engine.h"
#include "core/Input.h"
#include "frontend/LoadingMenuScreen.h"
#include "frontend/MainMenuState.h"
#include "ui/MenuDialogs.h"
#include "frontend/MenuHost.h"

namespace {

// Checks the start of the game against a fake clock: error texts, the loading screen, the
// remembered log-in, the title logo and the intro slides. A recording engine replaces the global
// one, so a load, a configuration save or a profile change shows up as a number the tests can
// read. The screens keep much of their state in static members, so the fixture resets these before
// and after each test. Tests move time on by hand and then call Update or Render themselves.
class TRecordingEngine : public TGameEngine {
 public:
  // A profile of -1 means SetProfileID was never called, which the log-in test relies on after a
  // refusal.
  int loads = 0, saves = 0, profile = -1;
  int DoLoading() override { return ++loads; }
  int SaveConfig() override { return ++saves; }
  int SetProfileID(int id) override {
    profile = id;
    return 1;
  }
};

class MainMenuTest : public MenuTest {
 protected:
  std::shared_ptr<TRecordingEngine> engine;
  // The base fixture goes first, then the new engine is made global before the static screen state
  // is cleared.
  void SetUp() override {
    MenuTest::SetUp();
    engine = std::make_shared<TRecordingEngine>();
    GameEngine = engine;
    TMainMenuState::Reset();
    TStartMenuScreenTitle::Reset();
    TLoadingMenuScreen::LoadingRequested = 0;
    TPreviewEntryState::Slides.clear();
    TPreviewEntryState::SlidesLoaded = 0;
  }
  // The menu host is reset first because a test may have installed one that lived on its own
  // stack. The engine's state is released while GameEngine is still set, and the base fixture goes
  // last, mirroring SetUp.
  void TearDown() override {
    ResetMenuHost();
    TMainMenuState::Reset();
    TStartMenuScreenTitle::Reset();
    TPreviewEntryState::Slides.clear();
    TPreviewEntryState::SlidesLoaded = 0;
    if (engine) engine->_state.reset();
    GameEngine = nullptr;
    engine.reset();
    MenuTest::TearDown();
  }
};

TEST_F(MainMenuTest, ErrorMessagesByCode) {
  // Codes 3 and 5 put the text into the message as a map name, code 4 ignores it and joins the two
  // mod arguments as 'Sewers - 2', and codes 0 and 7 hand the text back unchanged.
  const struct {
    int code;
    const char* text;
    const char* message;
  } cases[] = {
      {1, "x", "Lost connection to server."},
      {2, "x", "Could not connect to server."},
      {3, "crypt", "Unable to find map 'crypt', disconnected."},
      {4, "ignored", "File miss-match between client and server inside mod 'Sewers - 2'."},
      {5, "sewers", "Unable to load map 'sewers', it is damaged; disconnected."},
      {0, "Kicked for spamming.", "Kicked for spamming."},
      {7, "As given", "As given"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMainMenuState::ErrorMessage(c.code, c.text, "Sewers", "2"), c.message) << c.code;

  auto menu = std::make_shared<TMainMenuState>();
  menu->ShowError(3, "crypt");  // no download location: a message box
  auto box = std::dynamic_pointer_cast<TMessageBoxMenuDialog>(TMenuScreen::ActiveDialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Text, "Unable to find map 'crypt', disconnected.");
  EXPECT_EQ(box->Title, "Error");
  EXPECT_EQ(box->Choices, std::vector<std::string>{"Ok"});
}

TEST_F(MainMenuTest, FirstActivationLoadsBehindTheLoadingScreenOnce) {
  auto menu = std::make_shared<TMainMenuState>();
  menu->Activate();
  auto loading = std::dynamic_pointer_cast<TLoadingMenuScreen>(TMenuScreen::ActiveScreen);
  ASSERT_TRUE(loading);
  EXPECT_EQ(TLoadingMenuScreen::LoadingRequested, 1);
  EXPECT_EQ(loading->_updateProgBar->Text, "Starting Load...");
  // Exactly 1000 ms is still too early; the load starts on the first update at 1001 ms, and the
  // extra update after that must not start another.
  clock->Advance(1000);
  loading->Update(1);
  EXPECT_EQ(engine->loads, 0) << "not before a full second";
  clock->Advance(1);
  loading->Update(1);
  loading->Update(1);
  EXPECT_EQ(engine->loads, 1) << "once";

  // 3 of 8 is 37.5 percent: the bar keeps the fraction while its label cuts it to 37.
  loading->UpdateLoading("Weapons ...", 3, 8);
  EXPECT_FLOAT_EQ(loading->_updateProgBar->Value, 37.5f);
  EXPECT_EQ(loading->_updateProgBar->Text, "37 %");
  loading->UpdateLoading("", 4, 8);
  EXPECT_EQ(loading->_updateLabel->Text, "Weapons ...") << "an empty text keeps the status line";
  EXPECT_FLOAT_EQ(loading->_updateProgBar->Value, 50.0f);

  // A later activation goes to the game menu, never to loading again.
  auto again = std::make_shared<TMainMenuState>();
  again->Activate();
  EXPECT_EQ(TLoadingMenuScreen::LoadingRequested, 1) << "not requested a second time";
}

TEST_F(MainMenuTest, RememberedLogInIsTriedOnlyWithBothValuesAndForgottenWhenRefused) {
  int attempts = 0;
  // LoginProfile's answer: 2 plays a refusal here and 0 a success. The fake host holds references
  // to both locals, so changing answer later changes what it returns.
  int answer = 2;
  struct TFakeLogIn : TRealMenuHost {
    int& attempts;
    int& answer;
    TFakeLogIn(int& a, int& r) : attempts(a), answer(r) {}
    std::string DecodeSavedLogin(const std::string& s) override { return "plain:" + s; }
    int LoginProfile(const std::string& user, const std::string& password, int& id) override {
      ++attempts;
      EXPECT_EQ(user, "plain:U");
      EXPECT_EQ(password, "plain:P");
      id = 77;
      return answer;
    }
  } logIn(attempts, answer);
  SetMenuHost(&logIn);
  auto screen = std::make_shared<TLoadingMenuScreen>();
  engine->Config().Saved_Username = "U";
  screen->FinishLoading();
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(engine->Config().Saved_Username, "U") << "a username alone stays";
  EXPECT_EQ(screen->_updateLabel->Text, "Starting Game ...");
  EXPECT_EQ(screen->_updateProgBar->Text, "100%");

  // With both values set the log-in is tried and refused. Both values are wiped and the
  // configuration is saved once, and the id 77 that the host filled in must not reach the engine.
  engine->Config().Saved_Password = "P";
  screen->FinishLoading();
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(engine->Config().Saved_Username, "");
  EXPECT_EQ(engine->Config().Saved_Password, "");
  EXPECT_EQ(engine->saves, 1);
  EXPECT_EQ(engine->profile, -1);

  // The refusal emptied both values, so they are set again before the successful try, which keeps
  // them.
  engine->Config().Saved_Username = "U";
  engine->Config().Saved_Password = "P";
  answer = 0;
  screen->FinishLoading();
  EXPECT_EQ(engine->profile, 77);
  EXPECT_EQ(engine->Config().Saved_Username, "U");
}

TEST_F(MainMenuTest, TitleLogoPulsesAndGhostsLaunchApart) {
  // One pulse lasts 4000 ms: largest at 0, smallest at 2000 and halfway at 1000 and 3000, where
  // (0.555 + 0.5) / 2 = 0.5275.
  const std::pair<int, float> scales[] = {{0, 0.555f}, {4000, 0.555f}, {2000, 0.5f}, {6000, 0.5f}, {1000, 0.5275f}, {3000, 0.5275f}};
  for (auto [now, scale] : scales) EXPECT_NEAR(TStartMenuScreenTitle::LogoScale(now), scale, 1e-5) << now;

  TStartMenuScreenTitle::Start();
  // A second Start must not add another set of ghosts to the 15.
  TStartMenuScreenTitle::Start();
  ASSERT_EQ(TStartMenuScreenTitle::Ghosts.size(), 15u);
  int mostActive = 0;
  // 200 frames of 50 ms cover ten seconds. The peak has to stay below 15, so the ghosts are never
  // all active in one sampled frame, yet reach at least 9.
  for (int i = 0; i < 200; ++i) {
    clock->Advance(50);
    TStartMenuScreenTitle::Render(1);
    int active = 0;
    for (const auto& g : TStartMenuScreenTitle::Ghosts) active += g->Active;
    mostActive = std::max(mostActive, active);
  }
  EXPECT_LE(mostActive, 14);
  EXPECT_GE(mostActive, 9);
}

TEST_F(MainMenuTest, IntroFadesEachSlideAndHandsOverToTheMainMenu) {
  auto intro = std::make_shared<TPreviewEntryState>();
  intro->_autoMap = "crypt";
  intro->Activate();
  // Counted after Activate, since SetUp emptied the list.
  const size_t slides = TPreviewEntryState::Slides.size();
  int ticks = 0;
  // The tick limit ends the loop if the intro never hands over, so the cast below fails instead of
  // the test hanging.
  while (GameEngine->_state == intro && ticks < 10000) {
    clock->Advance(16);
    intro->Update();
    ++ticks;
  }
  auto menu = std::dynamic_pointer_cast<TMainMenuState>(GameEngine->_state);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->AutoMap, "crypt");
  // Per slide: 1.5 s shown (about 94 ticks) and 20 ticks of fading out.
  EXPECT_GE(ticks, static_cast<int>(std::max<size_t>(slides, 1)) * 110);

  // Holding space skips the hold: one tick in, and out from where it got.
  TPreviewEntryState::Slides.assign(2, nullptr);
  auto skip = std::make_shared<TPreviewEntryState>();
  skip->Activate();
  // The clock stands still from here on, so only the held key can move the slides along. Two
  // slides at two ticks each give the four expected.
  PressKeyCode(32);
  PollInput();
  int skipTicks = 0;
  while (GameEngine->_state == skip && skipTicks < 1000) {
    skip->Update();
    ++skipTicks;
  }
  ReleaseKeyCode(32);
  EXPECT_EQ(skipTicks, 2 * 2);
}

}  // namespace
