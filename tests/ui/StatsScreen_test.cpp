// The stats screen over a real profile with the shipped rank table: points
// spent one press at a time, the focus order of the raisable rows, the
// multipliers, and the respec paid in coins.
#include "MenuFixture.h"

#include "net/Profile.h"
#include "net/Ranks.h"
#include "ui/MenuDialogs.h"
#include "frontend/StatsScreen.h"

namespace {

// Each test starts with a new TProfile at rank 99, installed as the local profile over a freshly
// loaded rank table. Tests set the stat counters on the profile before they build the screen,
// because its labels and focus order are checked right after construction.
class StatsTest : public MenuTest {
 protected:
  ProfileRef profile;
  int cloudSaves = 0;
  // A client's profile off the engine's settings; its cloud saves counted.
  class TClientProfileHost final : public TNoProfileHost {
   public:
    explicit TClientProfileHost(StatsTest& test) : _test(test) {}
    bool IsServer() override { return false; }
    TGameINIFile* Settings() override { return nullptr; }
    // The comma operator counts the save and then returns 1, so the caller gets the same result
    // however many saves came before.
    int SaveCloudFile(const std::string&, const TBank&, int) override { return ++_test.cloudSaves, 1; }

   private:
    StatsTest& _test;
  };
  TClientProfileHost host{*this};
  // The host goes in before the profile is made, and the rank table is loaded before any test asks
  // for StatPoints or GetRankStats, which depend on it.
  void SetUp() override {
    MenuTest::SetUp();
    ResetRankStatistics();
    TRankStatistic::LoadStats("pak::Bin\\Config\\Ranks.ini");
    ASSERT_FALSE(RankStatisticList().empty());
    SetProfileHost(&host);
    profile = NewObject<TProfile>();
    profile->AutoSaveLocation = root + "/main.rfp";
    profile->Rank = 99;
    LocalProfile() = profile;
  }
  // The host is a member of the fixture, so the global pointer to it has to be reset before the
  // fixture is destroyed.
  void TearDown() override {
    LocalProfile().reset();
    ResetProfileHost();
    ResetRankStatistics();
    MenuTest::TearDown();
  }
  // Gives null both when no dialog is open and when the open one is of another type, so callers
  // assert the result before they use it.
  std::shared_ptr<TMessageBoxMenuDialog> Dialog() const {
    return std::dynamic_pointer_cast<TMessageBoxMenuDialog>(TMenuScreen::ActiveDialog);
  }
};

TEST_F(StatsTest, APressSpendsOnePointAndLeavingSavesOnce) {
  // The count is read from the profile rather than written down, so the later checks are relative
  // to it and survive a change to the rank table.
  const int points = profile->StatPoints();
  ASSERT_GT(points, 2);
  auto screen = std::make_shared<TStatsMenuScreen>();
  EXPECT_EQ(screen->_pointsLabel->Text, "Points Available: " + std::to_string(points));
  EXPECT_EQ(screen->_respecButton->Text, "Respec  $0");
  EXPECT_EQ(FocusOrder(*screen),
            (std::vector<MenuElementRef>{screen->_healthButton, screen->_speedButton, screen->_damageButton,
                                         screen->_ammoCapButton, screen->_rofButton, screen->_reloadButton,
                                         screen->_backButton}))
      << "no respec before a point is spent";
  Show(screen);
  Press(screen->_speedButton);
  EXPECT_EQ(profile->StatSpeed, 1);
  EXPECT_EQ(profile->UsedStatPoints(), 1);
  // One point at 0.05 a point gives 1 + 1 * 0.05 = 1.05, and the respec price rises by 500 for
  // each point used.
  EXPECT_EQ(screen->_speedText->Text, "x 1.05");
  EXPECT_EQ(screen->_speedProgBar->Value, 1);
  EXPECT_EQ(screen->_pointsLabel->Text, "Points Available: " + std::to_string(points - 1));
  EXPECT_EQ(screen->_respecButton->Text, "Respec  $500");
  EXPECT_EQ(FocusOrder(*screen).end()[-2], screen->_respecButton) << "respec before Back";
  EXPECT_EQ(screen->_requireAutoSave, 1);
  EXPECT_EQ(cloudSaves, 0) << "saved when the screen goes, not per press";
  // The press only raised _requireAutoSave; leaving the screen turns that into a single cloud
  // save.
  screen->Deactivate();
  EXPECT_EQ(cloudSaves, 1);
}

TEST_F(StatsTest, WithoutPointsOnlyRespecAndBackTakeTheFocus) {
  profile->Rank = 1;
  // Spending exactly the credits of rank 1 leaves no points. The amount must be above zero, or the
  // respec would cost nothing and drop out of the focus order too.
  profile->SpentCredits = profile->GetRankStats()->Credits;
  ASSERT_GT(profile->SpentCredits, 0);
  ASSERT_EQ(profile->StatPoints(), 0);
  auto screen = std::make_shared<TStatsMenuScreen>();
  EXPECT_EQ(FocusOrder(*screen), (std::vector<MenuElementRef>{screen->_respecButton, screen->_backButton}));
  Show(screen);
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_respecButton);
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_backButton);
  // Down from the last element wraps round to the first.
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_respecButton);
}

TEST_F(StatsTest, AFullCounterHasNoPlusButtonAndMultipliersStopAtTheirLimits) {
  // A full counter and a capped multiplier are separate things: health and rate of fire at 100
  // lose their buttons, while speed at 15 already shows its limit of 1.75 and can still be raised.
  profile->StatHealth = 100;
  profile->StatSpeed = 15;
  profile->StatRateOfFire = 100;
  profile->StatReloadSpeed = 40;
  auto screen = std::make_shared<TStatsMenuScreen>();
  auto order = FocusOrder(*screen);
  EXPECT_EQ(std::find(order.begin(), order.end(), screen->_healthButton), order.end());
  EXPECT_EQ(std::find(order.begin(), order.end(), screen->_rofButton), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), screen->_speedButton), order.end());
  EXPECT_EQ(screen->_healthText->Text, "x 2.00");
  EXPECT_EQ(screen->_speedText->Text, "x 1.75");
  EXPECT_EQ(screen->_rofText->Text, "x 0.50");
  EXPECT_EQ(screen->_reloadText->Text, "x 0.80");
  EXPECT_EQ(screen->_damageText->Text, "x 1.00");
  // 20 points would give 1 + 20 * 0.05 = 2.00 and are held at 1.75, while 14 give 1.70, below the
  // limit. With a negative step the limit is a floor: 1 - 10 * 0.005 = 0.95 stays above 0.5.
  EXPECT_NEAR(TStatsMenuScreen::Multiplier(20, 0.05f, 1.75f, 0), 1.75, 1e-6);
  EXPECT_NEAR(TStatsMenuScreen::Multiplier(14, 0.05f, 1.75f, 0), 1.70, 1e-6);
  EXPECT_NEAR(TStatsMenuScreen::Multiplier(10, -0.005f, 0.5f, 1), 0.95, 1e-6);
}

TEST_F(StatsTest, RespecNeedsTheCoinsAndGivesEveryPointBack) {
  // The counters are set directly, so SpentCredits has to be given their sum by hand: 5 + 7 = 12
  // points, at 500 each 6,000 coins, 1,000 more than the profile holds.
  profile->StatHealth = 5;
  profile->StatDamage = 7;
  profile->SpentCredits = 12;
  profile->PickedUpCoins = 5000;
  auto screen = std::make_shared<TStatsMenuScreen>();
  EXPECT_EQ(screen->_respecButton->Text, "Respec  $6,000");
  EXPECT_EQ(TStatsMenuScreen::RespecPrice, 6000);
  Show(screen);

  Press(screen->_respecButton);
  auto poor = Dialog();
  ASSERT_TRUE(poor);
  EXPECT_EQ(poor->Text, "You currently only have $5,000, respecing costs $6,000.");
  EXPECT_FALSE(screen->_respecDialog);
  Wait(500);
  Key(SDL_SCANCODE_SPACE);
  Wait(500);

  // The coins change while the screen is up, so the second press must read the present balance and
  // not one kept from construction.
  profile->PickedUpCoins = 7000;
  Press(screen->_respecButton);
  ASSERT_TRUE(screen->_respecDialog);
  EXPECT_EQ(screen->_respecDialog->Choices, (std::vector<std::string>{"Buy", "Leave"}));
  EXPECT_EQ(screen->_respecDialog->SelectedIndex, 1) << "Leave preselected";
  Wait(500);
  Key(SDL_SCANCODE_SPACE);  // Leave
  Wait(500);
  EXPECT_EQ(profile->SpentCredits, 12);
  EXPECT_EQ(profile->Coins(), 7000);
  EXPECT_EQ(cloudSaves, 0);

  Press(screen->_respecButton);
  ASSERT_TRUE(screen->_respecDialog);
  Wait(500);
  // The choice starts at index 1, Leave, so one step left reaches Buy at index 0.
  Key(SDL_SCANCODE_LEFT);  // Buy
  Key(SDL_SCANCODE_SPACE);
  Wait(500);
  EXPECT_EQ(profile->SpentCredits, 0);
  EXPECT_EQ(profile->StatHealth, 0);
  EXPECT_EQ(profile->StatDamage, 0);
  // 7,000 less the price of 6,000. Unlike a raised stat, the respec is saved at once, without the
  // screen being left.
  EXPECT_EQ(profile->Coins(), 1000);
  EXPECT_EQ(cloudSaves, 1);
  EXPECT_EQ(screen->_respecButton->Text, "Respec  $0");
  // With no points used the respec button leaves the focus order, so the focus it held has to move
  // to Back.
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_backButton);
  auto order = FocusOrder(*screen);
  EXPECT_EQ(std::find(order.begin(), order.end(), screen->_respecButton), order.end());
}

}  // namespace
