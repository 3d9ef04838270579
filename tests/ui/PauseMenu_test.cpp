// The pause menu and the vote screens on the menu fixture, with network
// clients in the client list and votes started through the real vote code.
#include "MenuFixture.h"

#include "core/Services.h"
#include "net/GameProfile.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "net/Vote.h"
#include "platform/Text.h"
#include "frontend/MainMenuState.h"
#include "game/PauseMenu.h"
#include "world/Entity.h"

// An avatar with the two health fields the player list reads.
class TPauseTestAvatar : public TEntity {
  RF_CLASS(TPauseTestAvatar, TEntity)
 public:
  float _health = 100, _maxHealth = 100;
};
// The menu code cannot know this test class, so it has to find the health values by these
// registered names. They must stay spelled as the player list expects them.
RF_REGISTER(TPauseTestAvatar) {
  t.Field("_health", &TPauseTestAvatar::_health);
  t.Field("_maxHealth", &TPauseTestAvatar::_maxHealth);
}

namespace {

// The in-game menu layer as the game state offers it: records each toggle.
class TLayer : public TStateService {
 public:
  std::vector<std::pair<std::string, int>> toggles;
  // Nothing is opened or closed here. The request is noted with its flag and 1 is returned, so a
  // test can read back what a button asked for.
  int ToggleSubMenu(const TSubMenuRequest& screen, int flag) override {
    toggles.emplace_back(screen.Screen, flag);
    return 1;
  }
};

class PauseMenuTest : public MenuTest {
 protected:
  std::shared_ptr<TLayer> layer = std::make_shared<TLayer>();
  // Votes and clients live in static state shared by the tests, so both are cleared before the
  // recording layer is put in place.
  void SetUp() override {
    MenuTest::SetUp();
    TNetwork::Reset();
    TNetworkVote::Reset();
    Services().States = layer;
  }
  // Clients left behind would change the next test's count, and with it whether the vote menu
  // offers a kick.
  void TearDown() override {
    TNetworkVote::Reset();
    TNetwork::Reset();
    TNetworkClient::Clients().clear();
    TMainMenuState::Reset();
    MenuTest::TearDown();
  }
  // Create enters the client in the shared list, which is why most tests can ignore the returned
  // reference and still have the client counted.
  NetworkClientRef AddClient(int id, const std::string& name) {
    NetworkClientRef c = TNetworkClient::Create();
    c->_id = id;
    c->_gameProfile = std::make_shared<TGameProfile>();
    c->_gameProfile->Username = name;
    return c;
  }
  // A button taken off the page still exists as a member, so only a search of the page's elements
  // tells whether it is offered.
  bool Listed(const TMenuScreen& s, const MenuElementRef& e) const {
    return std::find(s.Elements.begin(), s.Elements.end(), e) != s.Elements.end();
  }
};

TEST_F(PauseMenuTest, CallVoteIsOfferedOnlyWhileNoVoteRuns) {
  AddClient(0, "Ann");
  auto idle = std::make_shared<TSubMenuScreen>();
  EXPECT_TRUE(Listed(*idle, idle->_voteButton));
  EXPECT_EQ(idle->_achievementsButton->Text, "Achievements (0%)");

  // The page decides on the vote button while it is being built, so the vote has to run before the
  // second page is made.
  TNetworkVote::CallVote(TNetworkVote::VOTE_RESTART_MAP, "", -1);
  auto voting = std::make_shared<TSubMenuScreen>();
  EXPECT_FALSE(Listed(*voting, voting->_voteButton));
  EXPECT_EQ(FocusOrder(*voting),
            (std::vector<MenuElementRef>{voting->_joinButton, voting->_hostButton, voting->_ircButton,
                                         voting->_achievementsButton, voting->_backToGameButton,
                                         voting->_exitToMenuButton}));
  Show(voting);
  // With the vote button gone, two steps from the join button pass the host button and land on the
  // third entry of the order above.
  Key(SDL_SCANCODE_DOWN);
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(TMenuScreen::FocusedElement, voting->_ircButton);
}

TEST_F(PauseMenuTest, BackToGameClosesTheMenuLayer) {
  auto pause = std::make_shared<TSubMenuScreen>();
  Show(pause);
  Press(pause->_backToGameButton);
  ASSERT_EQ(layer->toggles.size(), 1u);
  // An empty screen name with flag 1 is the request that closes the layer.
  EXPECT_EQ(layer->toggles[0], (std::pair<std::string, int>{"", 1}));
}

TEST_F(PauseMenuTest, PlayerListCellsShowRankHealthAndPingColours) {
  auto c = AddClient(2, "Bea[c=1,2,3]");
  auto profile = std::make_shared<TProfile>();
  profile->Rank = 3;
  c->_profile = profile;
  auto avatar = std::make_shared<TPauseTestAvatar>();
  avatar->_health = 40;
  avatar->_maxHealth = 80;
  c->_player = avatar;
  const struct {
    float ping;
    const char* cell;
  } pings[] = {{40, "[c=0,255,0]40[/c]"},
               {100, "[c=0,255,0]100[/c]"},
               {150.7f, "[c=255,255,0]150[/c]"},
               {200, "[c=255,255,0]200[/c]"},
               {201, "[c=255,0,0]201[/c]"}};
  // The upper limits are inclusive: 100 is still green and 200 still yellow, while 201 is red. The
  // fraction is cut off, not rounded, so 150.7 reads 150.
  for (const auto& p : pings) {
    c->_pingAverage = p.ping;
    std::vector<std::string> cells = TSubMenuScreen::PlayerCells(c);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[1], "03");
    EXPECT_EQ(cells[2].find("[c="), std::string::npos) << "a typed name never forms markup: " << cells[2];
    // Health is shown relative to the maximum: 40 of 80 gives 50%, not 40%.
    EXPECT_EQ(cells[3], "50%");
    EXPECT_EQ(cells[4], p.cell);
  }
  // A client without an avatar is listed as dead. Rank 42 shows beside it that padding applies to
  // single digits only, as with "03" above.
  c->_player.reset();
  profile->Rank = 42;
  EXPECT_EQ(TSubMenuScreen::PlayerCells(c)[3], "[c=255,0,0][o]DEAD[/o][/c]");
  EXPECT_EQ(TSubMenuScreen::PlayerCells(c)[1], "42");
}

TEST_F(PauseMenuTest, PlayerListIsDrawnPerClientOverItsPlaceholderRow) {
  AddClient(0, "Ann");
  AddClient(1, "Bob");
  auto pause = std::make_shared<TSubMenuScreen>();
  // Two clients but one item: the rows for clients are drawn and not kept as list items.
  ASSERT_EQ(pause->_playerList->Items.size(), 1u);
  EXPECT_EQ(pause->_playerList->CanFocus, 0);
  Show(pause);
  // Discards what showing the page drew, so the check covers this one render.
  driver->Draws.clear();
  TMenuScreen::RenderActive();
  EXPECT_FALSE(driver->Draws.empty());
}

TEST_F(PauseMenuTest, VoteMenuOffersKickOnlyWithMoreThanOneClient) {
  AddClient(0, "Ann");
  auto single = std::make_shared<TVoteMenuScreen>();
  EXPECT_FALSE(single->_kickButton);
  EXPECT_FLOAT_EQ(single->_changeMapButton->Y, 240 / 2 - 30);
  // The centre line is 120, so restart sits at 110 here and at 130 once the kick button has taken
  // the place at 90 and pushed the others down by 20.
  EXPECT_FLOAT_EQ(single->_restartButton->Y, 240 / 2 - 10);
  AddClient(1, "Bob");
  auto two = std::make_shared<TVoteMenuScreen>();
  ASSERT_TRUE(two->_kickButton);
  EXPECT_FLOAT_EQ(two->_kickButton->Y, 240 / 2 - 30);
  EXPECT_FLOAT_EQ(two->_restartButton->Y, 240 / 2 + 10);
}

TEST_F(PauseMenuTest, RestartVoteStartsTheVoteAndClosesTheMenus) {
  AddClient(0, "Ann");
  auto menu = std::make_shared<TVoteMenuScreen>();
  Show(menu);
  Press(menu->_restartButton);
  EXPECT_EQ(TNetworkVote::VoteActive, 1);
  EXPECT_EQ(TNetworkVote::VoteKind, TNetworkVote::VOTE_RESTART_MAP);
  EXPECT_EQ(TNetworkVote::VoteArgument, "");
  // Calling a vote also counts as the caller's own vote.
  EXPECT_EQ(TNetworkVote::LocalHasVoted, 1);
  ASSERT_EQ(layer->toggles.size(), 1u);
  EXPECT_EQ(layer->toggles[0].second, 1);
}

TEST_F(PauseMenuTest, KickVoteNamesTheChosenClientById) {
  AddClient(0, "Ann");
  AddClient(5, "Bob");
  auto kick = std::make_shared<TKickVoteMenuScreen>();
  ASSERT_EQ(kick->_textbox->Choices.size(), 2u);
  EXPECT_EQ(kick->_textbox->Choices[0], "[c=255,0,0]Ann[/c]");
  EXPECT_EQ(kick->_textbox->Choices[1], "[c=48,255,255]Bob[/c]");
  Show(kick);
  Key(SDL_SCANCODE_RIGHT);  // Bob
  Press(kick->_submitButton);
  EXPECT_EQ(TNetworkVote::VoteKind, TNetworkVote::VOTE_KICK_PLAYER);
  // Bob is choice 1 but has id 5, so passing the list position instead of the id would fail here.
  EXPECT_EQ(TNetworkVote::VoteArgument, "5");
  ASSERT_EQ(layer->toggles.size(), 1u);
}

TEST_F(PauseMenuTest, ChangeMapVoteNeverOffersTheHub) {
  std::vector<std::string> maps = TChangeMapVoteMenuScreen::VoteMaps();
  EXPECT_FALSE(maps.empty());
  // Lowered first, so a differently spelled "Hub" is caught too.
  for (const std::string& m : maps) EXPECT_NE(ToLower(m), "hub");
  EXPECT_NE(std::find(maps.begin(), maps.end(), "rain"), maps.end());
  auto change = std::make_shared<TChangeMapVoteMenuScreen>();
  EXPECT_EQ(change->_textbox->Choices, maps);
  Show(change);
  Press(change->_submitButton);
  EXPECT_EQ(TNetworkVote::VoteKind, TNetworkVote::VOTE_CHANGE_MAP);
  // Submitting without touching the box votes for the first map offered.
  EXPECT_EQ(TNetworkVote::VoteArgument, maps[0]);
  EXPECT_TRUE(TNetworkVote::IsBareMapName(TNetworkVote::VoteArgument));
}

TEST_F(PauseMenuTest, VoteScreensGoBackToANewPauseMenu) {
  auto change = std::make_shared<TChangeMapVoteMenuScreen>();
  Show(change);
  Press(change->_backButton);
  EXPECT_TRUE(std::dynamic_pointer_cast<TSubMenuScreen>(TMenuScreen::ActiveScreen));
  // Going back neither starts a vote nor asks the layer to close; the player stays in the menus.
  EXPECT_EQ(TNetworkVote::VoteActive, 0);
  EXPECT_TRUE(layer->toggles.empty());
}

}  // namespace
