// The quick-match screen: its status line, bars and vote button for the
// statuses the master server sends, and a whole round with a real master
// server process and a second player on a raw connection.
#include "MenuFixture.h"

#include <chrono>
#include <thread>

#include "tests/net/RawPeer.h"
#include "support/MasterServerProcess.h"
#include "net/GameInfo.h"
#include "net/MasterMessages.h"
#include "frontend/QuickMatchScreen.h"

namespace {

// These tests check how the quick-match page turns matchmaking status into text, bars and buttons.
// The first two feed TGameInfo's static state by hand and let a tick carry it to the page; the
// last gets it from a master server process, with a raw connection as second player. Because that
// state is static, it is reset before and after each test. Showing the page starts matchmaking, so
// its map and player limits are filled in beforehand.
class QuickMatchTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    TGameInfo::ResetClient();
  }
  // The page goes first, while the matchmaking state and connection it works with are still there.
  void TearDown() override {
    TMenuScreen::Reset();
    TGameInfo::ResetClient();
    ResetMasterHost();
    ResetMasterClientHost();
    MenuTest::TearDown();
  }
  static bool Listed(const TMenuScreen& s, const MenuElementRef& e) {
    return std::find(s.Elements.begin(), s.Elements.end(), e) != s.Elements.end();
  }
  // The values match the request the second player sends in the last test, so that both end up in
  // one lobby.
  std::shared_ptr<TQuickMatchMenuScreen> Screen() {
    auto s = std::make_shared<TQuickMatchMenuScreen>();
    s->Map = "hub";
    s->MinPlayers = 2;
    s->MaxPlayers = 4;
    return s;
  }
};

TEST_F(QuickMatchTest, StatusLineAndBarFollowTheStatus) {
  auto screen = Screen();
  Show(screen);
  EXPECT_EQ(screen->_textBox->Text, "[o]Waiting for players 0/0 ...[/o]") << "before any status";
  EXPECT_EQ(screen->_progressBox->Value, 0);
  // The bar is the whole percentage of current over maximum: 1 of 3 gives 33, and 5 of 4 would be
  // 125 but stops at 100, though the text still says 5/4. A maximum of 0 gives 0 instead of a
  // division by zero, and so does the unknown status 7.
  const struct {
    int status, current, max;
    const char* text;
    int bar;
  } cases[] = {
      {0, 3, 4, "Waiting for players 3/4 ...", 75},
      {0, 5, 4, "Waiting for players 5/4 ...", 100},
      {1, 1, 3, "Beginning connection check ...", 33},
      {2, 2, 4, "Looking for best connection ...", 50},
      {3, 2, 4, "Nobody can host, waiting for players 2/4 ...", 50},
      {7, 2, 4, "Waiting ...", 0},
      {0, 2, 0, "Waiting for players 2/0 ...", 0},
  };
  for (const auto& c : cases) {
    // The maximum comes before the current count; the last two arguments are the votes so far and
    // whether this player has voted.
    TGameInfo::OnMatchmakingStatus(c.status, 2, c.max, c.current, 0, 0);
    Tick();
    EXPECT_EQ(screen->_textBox->Text, std::string("[o]") + c.text + "[/o]");
    EXPECT_EQ(screen->_progressBox->Value, c.bar) << c.text;
    EXPECT_EQ(screen->_progressBox->Text, "[o]" + std::to_string(c.bar) + " %[/o]");
  }
}

TEST_F(QuickMatchTest, VotesShowOnlyWhileWaitingAndTheButtonComesBackLast) {
  auto screen = Screen();
  Show(screen);
  EXPECT_FALSE(Listed(*screen, screen->_progressBox2));
  ASSERT_TRUE(Listed(*screen, screen->_earlyStartButton));

  TGameInfo::OnMatchmakingStatus(0, 2, 4, 3, 1, 0);
  Tick();
  ASSERT_TRUE(Listed(*screen, screen->_progressBox2));
  // Votes are measured against the 3 players present, not the maximum of 4.
  EXPECT_EQ(screen->_progressBox2->Text, "[o]1/3 Votes To Start Early[/o]");
  EXPECT_NEAR(screen->_progressBox2->Value, 100.0f / 3, 1e-3) << "not truncated";

  TGameInfo::OnMatchmakingStatus(1, 2, 4, 3, 1, 0);
  Tick();
  EXPECT_FALSE(Listed(*screen, screen->_progressBox2)) << "only while waiting for players";

  // Focus is put on the vote button so that its removal has to hand the focus on to the back
  // button.
  Key(SDL_SCANCODE_DOWN);
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_earlyStartButton);
  TGameInfo::OnMatchmakingStatus(0, 2, 4, 3, 2, 1);
  Tick();
  EXPECT_FALSE(Listed(*screen, screen->_earlyStartButton));
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_backButton);

  TGameInfo::OnMatchmakingStatus(0, 2, 4, 3, 0, 0);
  Tick();
  ASSERT_TRUE(Listed(*screen, screen->_earlyStartButton));
  EXPECT_EQ(screen->Elements.back(), screen->_earlyStartButton) << "the end of the focus order";
}

TEST_F(QuickMatchTest, ARoundWithARealMasterServer) {
  fixtures::MasterServerProcess master;
  ASSERT_GT(master.Port(), 0);
  // This machine as the master server sees it.
  class TMachine final : public TNoMasterClientHost {
   public:
    std::string Fingerprint() override { return "fp-quick"; }
  } machine;
  SetMasterClientHost(&machine);
  ASSERT_EQ(TGameInfo::Connect("127.0.0.1", master.Port()), 1);
  TGameInfo::RegisterClient();

  fixtures::RawPeer other = fixtures::RawPeer::To(master.Port());
  TClientRegistrationMessage reg;
  // Sent by hand with its own fingerprint, so the server sees a player distinct from this machine.
  reg.GameVersion = 330;
  reg.Fingerprint = "fp-other";
  reg.RemoteIP = "10.0.0.9";
  other.Send(reg);
  TMatchmakingStartMessage start;
  start.Map = "hub";
  start.MinPlayers = 2;
  start.MaxPlayers = 4;
  other.Send(start);

  auto screen = Screen();
  Show(screen);  // starts matchmaking
  // Both the connection and the page need servicing while the server answers in real time, so the
  // limit of ten seconds uses the steady clock and not the fixture's. The condition is tested once
  // more at the end, so success on the last round counts.
  auto serviceUntil = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      TGameInfo::Connection->Poll(1);
      Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  ASSERT_TRUE(serviceUntil([] { return TGameInfo::MatchmakingCurrentPlayers == 2; }));
  Tick();
  EXPECT_EQ(screen->_textBox->Text, "[o]Waiting for players 2/4 ...[/o]");
  EXPECT_EQ(screen->_progressBox->Value, 50);

  Key(SDL_SCANCODE_DOWN);
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_earlyStartButton);
  Key(SDL_SCANCODE_SPACE);
  ASSERT_TRUE(serviceUntil([] { return TGameInfo::MatchmakingYouHaveVoted == 1; }));
  Tick();
  EXPECT_FALSE(Listed(*screen, screen->_earlyStartButton));
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_backButton);
  ASSERT_TRUE(Listed(*screen, screen->_progressBox2));
  EXPECT_EQ(screen->_progressBox2->Text, "[o]1/2 Votes To Start Early[/o]");

  // The menu layer hides the screen: matchmaking stops, the lobby shrinks.
  TMenuScreen::DeactivateActive(0);
  bool alone = false;
  // Older messages that still report two players may be queued ahead, so up to 20 are read until
  // one reports a single player. A wait that yields no message just uses up a round.
  for (int i = 0; i < 20 && !alone; ++i) {
    TGameInfo::Connection->Poll(1);
    auto status = other.NextOf<TMatchmakingStatusMessage>(500);
    alone = status && status->CurrentPlayers == 1;
  }
  EXPECT_TRUE(alone) << "the other player's lobby lost us";
}

}  // namespace
