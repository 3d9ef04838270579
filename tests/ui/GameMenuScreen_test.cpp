// The game menu's side panel and routes, and the chat-room screen over a
// recording chat client.
#include "MenusAFixture.h"

#include "net/IRC.h"
#include "net/NAT.h"
#include "net/Profile.h"
#include "frontend/GameMenuScreen.h"
#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"

namespace {

// Keeps each line passed to Send in order and reports 1, so a test can compare exactly what the
// chat screen sent.
class TRecordingIRC : public TIRCBot {
 public:
  std::vector<std::string> sent;
  int Send(const std::string& text) override {
    sent.push_back(text);
    return 1;
  }
};

class GameMenuTest : public MenusATest {
 protected:
  // The chat client, NAT result and profile sit behind accessors that outlive a test, so they are
  // emptied here lest the next test's menu shows this one's figures.
  void TearDown() override {
    IRCClient().reset();
    EngineNATResult().reset();
    LocalProfile().reset();
    MenusATest::TearDown();
  }
  // Replaces the whole result. In the tests below 1 reads as an open NAT and -2 as a closed one.
  static void Nat(int type) {
    EngineNATResult() = std::make_shared<TNATResult>();
    EngineNATResult()->NatType = type;
  }
};

TEST_F(GameMenuTest, AchievementsCaptionTruncatesAndCopesWithNone) {
  const struct {
    int unlocked, total;
    const char* caption;
  } cases[] = {{3, 40, "Achievements (7%)"}, {40, 40, "Achievements (100%)"}, {0, 0, "Achievements (0%)"},
               {1, 3, "Achievements (33%)"}};
  // 3 of 40 is 7.5% and 1 of 3 is 33.3%, both cut down to the whole number. A total of 0 must give
  // 0% and not divide by it.
  for (const auto& c : cases) EXPECT_EQ(TGameMenuScreen::AchievementsCaption(c.unlocked, c.total), c.caption);
}

TEST_F(GameMenuTest, DescriptionFollowsTheFocusWithLiveFigures) {
  Nat(1);
  LocalProfile() = std::make_shared<TProfile>();
  // The shop shows what is left, 12345 - 45 = 12300, with a thousands separator.
  LocalProfile()->PickedUpCoins = 12345;
  LocalProfile()->SpentCoins = 45;
  auto irc = std::make_shared<TRecordingIRC>();
  irc->Users = {"~op", "bob", "+voice"};
  IRCClient() = irc;
  auto menu = std::make_shared<TGameMenuScreen>();
  Show(menu);
  EXPECT_EQ(menu->_descriptionTextBox->Text, "Browse for and join games already in progress.") << "first button focused";
  Focused(menu->_hostButton);
  EXPECT_EQ(menu->_descriptionTextBox->Text,
            "Host a new game for your friends and public players to join.\n\nYour NAT is: [c=0,255,0]OPEN[/c]\n\nYour "
            "computers ports are open, games you host should be joinable by other players.");
  Focused(menu->_ircButton);
  EXPECT_NE(menu->_descriptionTextBox->Text.find("Active Users: [c=0,255,0]3[/c]"), std::string::npos);
  Focused(menu->_shopButton);
  EXPECT_NE(menu->_descriptionTextBox->Text.find("[c=0,255,0]12,300[/c] coins to spend!"), std::string::npos);
  Focused(menu->_backButton);
  EXPECT_EQ(menu->_descriptionTextBox->Text, "Go back to title screen.");

  // The same menu stays open while its sources are taken away, so focusing a button again must
  // read them afresh. A missing chat client or profile counts as 0.
  IRCClient().reset();
  LocalProfile().reset();
  Nat(-2);
  Focused(menu->_ircButton);
  EXPECT_NE(menu->_descriptionTextBox->Text.find("[c=0,255,0]0[/c]"), std::string::npos) << "no chat client";
  Focused(menu->_hostButton);
  EXPECT_NE(menu->_descriptionTextBox->Text.find("[c=255,0,0]CLOSED[/c]"), std::string::npos);
  Focused(menu->_statsButton);
  EXPECT_NE(menu->_descriptionTextBox->Text.find("[c=0,255,0]0[/c] points"), std::string::npos);
}

TEST_F(GameMenuTest, PrivateGameWarnsBehindAClosedNat) {
  Nat(-2);
  auto menu = std::make_shared<TGameMenuScreen>();
  Show(menu);
  Act(menu->_hostButton);
  auto warning = Box();
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning, menu->_hostGameDialog);
  EXPECT_EQ(warning->Choices, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(warning->SelectedIndex, 1) << "\"No\" preselected";
  EXPECT_EQ(warning->Text.rfind("Your NAT type is currently [c=255,0,0]Closed[/c].", 0), 0u);
  // Closing without naming a choice keeps the menu active and must also drop its reference to the
  // dialog. The second round passes 0, the index of "Yes", and goes on to the host screen.
  CloseBox();
  EXPECT_EQ(TMenuScreen::ActiveScreen, menu);
  EXPECT_FALSE(menu->_hostGameDialog);
  Act(menu->_hostButton);
  CloseBox(0);
  EXPECT_TRUE(Active<THostMenuScreen>());

  // An open NAT goes straight on; the other routes.
  Nat(1);
  const struct {
    int which;
    const TTypeId& type;
  } routes[] = {{0, THostMenuScreen::StaticType()}, {1, TJoinMenuScreen::StaticType()},
                {2, TIRCMenuScreen::StaticType()}, {3, TStartMenuScreen::StaticType()}};
  // Each route needs a fresh menu, since the previous button has already led to another screen.
  // The number in the table indexes the buttons array, so the two orders belong together.
  for (const auto& r : routes) {
    auto m = std::make_shared<TGameMenuScreen>();
    Show(m);
    const MenuElementRef buttons[] = {m->_hostButton, m->_joinButton, m->_ircButton, m->_backButton};
    Act(buttons[r.which]);
    ASSERT_TRUE(TMenuScreen::ActiveScreen);
    // Types are compared by address: the screen's own type object has to be the very one
    // StaticType returns.
    EXPECT_EQ(&TMenuScreen::ActiveScreen->GetType(), &r.type);
  }
}

TEST_F(GameMenuTest, ChatRoomSendsClearsListsUsersAndStoresThePipeSetting) {
  auto room = std::make_shared<TIRCMenuScreen>();
  Show(room);
  EXPECT_EQ(room->_pipeCheckBox->Checked, 1);
  EXPECT_EQ(room->_sayTextBox->ShiftFocusOnEnter, 0);
  EXPECT_EQ(room->_chatTextBox->CanFocus, 0);
  // Without a chat client Enter only clears the line, and nothing is drawn.
  room->_sayTextBox->Text = "hello";
  // Raises the event for Enter in the say box directly; the queue is then processed before the
  // text is checked.
  EmitMenuEvent(EVENT_MENUTEXTENTER, room->_sayTextBox);
  ProcessMenuEvents();
  EXPECT_EQ(room->_sayTextBox->Text, "");
  Tick();
  EXPECT_EQ(room->_userTextBox->Text, "");

  auto irc = std::make_shared<TRecordingIRC>();
  // One name for each rank prefix, one without, and one that looks like colour markup. The last
  // must come out escaped, or it would be read as a tag when the list is drawn.
  irc->Users = {"~owner", "&admin", "@op", "%half", "+voice", "plain", "[c=1,2,3]x"};
  IRCClient() = irc;
  room->_sayTextBox->Text = "hi all";
  EmitMenuEvent(EVENT_MENUTEXTENTER, room->_sayTextBox);
  ProcessMenuEvents();
  EXPECT_EQ(irc->sent, std::vector<std::string>{"hi all"});
  EXPECT_EQ(room->_sayTextBox->Text, "");
  // The user list is filled in by the tick, so it is compared only after one has run with the new
  // client in place.
  Tick();
  EXPECT_EQ(room->_userTextBox->Text,
            "[c=255,0,0]~owner[/c]\n[c=0,0,255]&admin[/c]\n[c=0,255,0]@op[/c]\n[c=252,214,103]%half[/c]\n"
            "[c=288,52,66]+voice[/c]\nplain\n" +
                EscapeBBCode("[c=1,2,3]x") + "\n");

  // The chat canvas draws the newest lines; each message is taken once.
  irc->AddMessage("first", "bob", "#Rotfall", 2, 0, 0);
  irc->AddMessage("second", "ann", "#Rotfall", 2, 0, 0);
  TIRCMenuScreen::RenderChatBox(*room->_chatTextBox, 1, 10, 25, 197, 161);
  EXPECT_NE(TIRCMenuScreen::ChatCache.find("second"), std::string::npos);
  // Older lines come first. If "first" were absent, find would return npos, the largest value, and
  // this would fail as well.
  EXPECT_LT(TIRCMenuScreen::ChatCache.find("first"), TIRCMenuScreen::ChatCache.find("second"));
  // The flag marks a message as already taken into the cache, which keeps a later draw from adding
  // it again.
  for (const auto& m : irc->Messages) EXPECT_EQ(m->Prerendered, 1);

  // Leaving writes the pipe option to the settings file at once.
  room->_pipeCheckBox->Checked = 0;
  Act(room->_backButton);
  EXPECT_TRUE(Active<TGameMenuScreen>());
  EXPECT_EQ(engine->Config().IRC_Pipe, 0);
  // Exactly one save: sending and drawing before this wrote nothing, and leaving writes once.
  EXPECT_EQ(engine->saves, 1);
}

}  // namespace
