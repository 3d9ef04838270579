// The achievement list's two tabs, the pause menu's achievement share, and
// the credits read from the staged archive scrolling by the bound actions.
#include "MenuFixture.h"

#include "core/Input.h"
#include "core/Sound.h"
#include "net/Achievement.h"
#include "platform/Stream.h"
#include "frontend/AchievementsScreen.h"
#include "frontend/CreditsScreen.h"
#include "game/PauseMenu.h"

namespace {

class AchievementsTest : public MenuTest {
 protected:
  // The achievements go before the base fixture is torn down, so the next test starts with none
  // and its percentages come out of its own additions alone.
  void TearDown() override {
    ResetAchievements();
    MenuTest::TearDown();
  }
  // Callers drop the returned reference and never hand it to a screen; creating the object is
  // enough for the screens to find it.
  AchievementRef Add(const std::string& name, int completed) {
    auto a = NewObject<TAchievement>();
    a->Name = name;
    a->Completed = completed;
    return a;
  }
  // Expects a list of achievements only, as the result of the cast is dereferenced unchecked. The
  // order of the rows is kept.
  static std::vector<std::string> Names(const TListMenuElement& list) {
    std::vector<std::string> names;
    for (const ObjectRef& item : list.Items) names.push_back(ObjectCast<TAchievement>(item)->Name);
    return names;
  }
};

TEST_F(AchievementsTest, TabsSplitUnlockedFromLocked) {
  Add("First Blood", 1);
  Add("Undertaker", 0);
  Add("Regular", 1);
  Add("Pocket Money", 0);
  // Built after the additions, because the rows are checked before the screen is even shown.
  auto screen = std::make_shared<TAchievementsMenuScreen>();
  EXPECT_EQ(screen->_tabber->Tabs, (std::vector<std::string>{"Unlocked", "Locked"}));
  EXPECT_EQ(Names(*screen->_listbox), (std::vector<std::string>{"First Blood", "Regular"}));
  Show(screen);
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_tabber);
  // Moved off the first row on purpose: otherwise the 0 expected after the tab change would prove
  // nothing.
  screen->_listbox->SelectedIndex = 1;
  Key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(Names(*screen->_listbox), (std::vector<std::string>{"Undertaker", "Pocket Money"}));
  EXPECT_EQ(screen->_listbox->SelectedIndex, 0) << "the selection starts again";
  driver->Draws.clear();
  TMenuScreen::RenderActive();
  EXPECT_FALSE(driver->Draws.empty()) << "rows drawn by the achievements";
  // Two of the four added above are completed, which gives 50%.
  EXPECT_EQ(std::make_shared<TSubMenuScreen>()->_achievementsButton->Text, "Achievements (50%)");
}

TEST_F(AchievementsTest, ShareOfUnlockedAchievementsIsTruncated) {
  // 3 of 40 is 7.5%, so rounding would show 8 where truncation shows 7.
  for (int i = 0; i < 40; ++i) Add("A" + std::to_string(i), i < 3 ? 1 : 0);
  EXPECT_EQ(std::make_shared<TSubMenuScreen>()->_achievementsButton->Text, "Achievements (7%)");
}

class CreditsTest : public MenuTest {};

TEST_F(CreditsTest, LinesComeFromTheArchiveAndScrollByTheBoundActions) {
  std::string text = LoadText(TCreditsMenuScreen::CREDITS_FILE);
  auto screen = std::make_shared<TCreditsMenuScreen>();
  ASSERT_FALSE(screen->_creditsLines.empty());
  EXPECT_EQ(screen->_creditsLines[0], "Rotfall");
  for (const std::string& line : screen->_creditsLines) EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_GT(screen->TotalHeight(), 0);

  screen->Activate(0);
  EXPECT_EQ(BGMURL, TCreditsMenuScreen::CREDITS_MUSIC);
  Tick(10);
  EXPECT_FLOAT_EQ(screen->_creditsScroll, 0) << "no scrolling while fading in";
  Wait(TMenuScreen::TRANSITION_INTERVAL);
  // Taken after the fade, so the difference covers just the ten ticks that follow: 10 * 0.35 =
  // 3.5.
  const float start = screen->_creditsScroll;
  Tick(10);
  EXPECT_NEAR(screen->_creditsScroll - start, 3.5f, 1e-3);

  BindKey(KeyFromIdent("W"), "up");
  BindKey(KeyFromIdent("S"), "down");
  Tick();  // the first query of a newly bound key arms it
  float before = screen->_creditsScroll;
  Hold(SDL_SCANCODE_W, true);
  Tick(10);
  Hold(SDL_SCANCODE_W, false);
  // Holding "up" scrolls at four times the plain 0.35 a tick, 14 in all. The tolerance of 0.36
  // leaves room for about one tick at plain speed.
  EXPECT_NEAR(screen->_creditsScroll - before, 10 * 1.4f, 0.36f);
  Tick();
  before = screen->_creditsScroll;
  Hold(SDL_SCANCODE_S, true);
  Tick(8);
  Hold(SDL_SCANCODE_S, false);
  // Holding "down" slows the scroll to a quarter without reversing it: 8 * 0.0875 = 0.7, against
  // 2.8 at plain speed.
  EXPECT_NEAR(screen->_creditsScroll - before, 8 * 0.0875f, 0.36f);
  Tick();
  before = screen->_creditsScroll;
  Hold(SDL_SCANCODE_UP, true);  // the arrow is no fallback here
  Tick(10);
  Hold(SDL_SCANCODE_UP, false);
  // The plain 3.5 again; had the arrow counted as "up", this would be near 14.
  EXPECT_NEAR(screen->_creditsScroll - before, 3.5f, 0.36f);

  driver->Draws.clear();
  TMenuScreen::RenderActive();
  EXPECT_FALSE(driver->Draws.empty());
  screen->Deactivate();
  EXPECT_EQ(BGMURL, TCreditsMenuScreen::MENU_MUSIC);
}

TEST_F(CreditsTest, FireLeavesForTheStartMenu) {
  auto screen = std::make_shared<TCreditsMenuScreen>();
  Show(screen);
  BindKey(KeyFromIdent("F"), "fire");
  Tick();
  Hold(SDL_SCANCODE_F, true);
  Tick();
  Hold(SDL_SCANCODE_F, false);
  // The change of screen can only be checked when a start menu type is registered in this program;
  // the flush below is checked either way.
  if (TTypeId::ForName("TStartMenuScreen")) {
    EXPECT_NE(TMenuScreen::ActiveScreen, screen);
  }
  EXPECT_EQ(BindedKeyDown("fire"), 0) << "the keys were flushed";
}

}  // namespace
