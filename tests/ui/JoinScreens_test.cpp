// The server browser over a real master server's list, its password prompt
// and refusals, the manual join screen, and joining a real game server.
#include "MenusAFixture.h"

#include "net/IRC.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "support/MasterServerProcess.h"
#include "frontend/GameMenuScreen.h"
#include "game/GameState.h"
#include "frontend/JoinScreens.h"

namespace {

// A chat client that keeps what it would have sent.
class TRecordingIRC : public TIRCBot {
 public:
  // Both send routes append here in call order, so an empty list proves that neither was used.
  std::vector<std::string> sent;
  int Send(const std::string& text) override {
    sent.push_back(text);
    return 1;
  }
  // The prefix keeps the two routes apart in the shared list: "x" sent this way is stored as
  // "internal:x".
  int SendInternal(const std::string& text) override {
    sent.push_back("internal:" + text);
    return 1;
  }
};

// Joins run in this process while the recorder, set as the game state host, collects the loading
// texts in `loading`. An empty `loading` therefore means that no connection was tried. A test that
// needs a master server calls StartMaster itself.
class JoinTest : public MenusATest {
 protected:
  // The join carries the master server's token; nothing else of the game answers.
  class TTokenHooks : public TNoNetworkHooks {
   public:
    // The qualified call goes past the TNoNetworkHooks parent to the base implementation, so this
    // one hook behaves as in the program.
    std::string JoinToken(const std::string& ip, int port) override { return TNetworkHooks::JoinToken(ip, port); }
  };
  TTokenHooks tokenHooks;
  void SetUp() override {
    MenusATest::SetUp();
    ASSERT_EQ(ENet_Initialize(), 1);
    TNetwork::Reset();
    ResetNetworkHooks();
    // Keeps joins to a port where nobody answers short; the test with a real server raises it.
    TNetwork::ConnectTimeout = 200;
    SetGameStateHost(&recorder);
  }
  void TearDown() override {
    IRCClient().reset();
    TNetwork::Reset();
    // The hooks may still point at tokenHooks, a member of this fixture, so they are reset before
    // the fixture goes away.
    ResetNetworkHooks();
    LocalGameProfile().reset();
    master.reset();
    MenusATest::TearDown();
  }
  // The port must be known before connecting, and the client registers over that connection, so
  // the order is fixed.
  void StartMaster() {
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
    ASSERT_EQ(TGameInfo::Connect("127.0.0.1", master->Port()), 1);
    TGameInfo::RegisterClient();
  }
  std::vector<std::string> loading;
  int loadingFinished = 0;
  // Holds on to the two members above, which must stay declared before it so that they are built
  // first and destroyed last.
  menus_a::TLoadingRecorder recorder{loading, loadingFinished};
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(JoinTest, RowsShowNamePingAndUsersAsTheBrowserDrawsThem) {
  // A null shownName means the expected cell is the escaped name. The rows also cover the special
  // pings: -1 is drawn as "-" and -2 as an empty cell.
  const struct {
    const char* name;
    int dedicated, ping;
    const char *shownName, *shownPing;
  } rows[] = {
      {"Crypt", 0, 45, "Crypt", "45"},
      {"Crypt", 1, -1, "[o][c=0,200,255]Crypt[/c][/o]", "-"},
      {"[c=255,0,0]Red", 0, -2, nullptr, ""},
  };
  for (const auto& r : rows) {
    TGameInfo server;
    server.Name = r.name;
    server.MapName = "hub";
    server.Dedicated = r.dedicated;
    server.Ping = r.ping;
    server.PlayerCount = 2;
    server.MaxPlayerCount = 4;
    auto cells = TJoinMenuScreen::RowCells(server);
    // Stops the test before the indexing below could run past a shorter row.
    ASSERT_EQ(cells.size(), 5u);
    if (r.shownName) EXPECT_EQ(cells[1], r.shownName);
    else EXPECT_EQ(cells[1], EscapeBBCode(r.name)) << "a name never forms markup";
    EXPECT_EQ(cells[2], "hub");
    EXPECT_EQ(cells[3], "2 / 4");
    EXPECT_EQ(cells[4], r.shownPing);
  }
  const std::pair<int, const char*> refusals[] = {
      {1, "Server is currently full!"},
      {3, "The password given was invalid, server refused connection."},
      {4, "Your version of the game does not match the servers."},
      {6, "Your computer has been banned (either from this server or globally)."},
      {7, "The server cannot reach the master server just now, so it cannot confirm who you are.\n\nTry again in a "
          "minute."},
      {8, "The server could not confirm your account with the master server.\n\nLog in again and retry."},
      {9, "Your account is already playing on this server."},
  };
  for (auto [code, text] : refusals) EXPECT_EQ(TJoinMenuScreen::RefusalText(code), text);
  // 99 is not a known code, so equality with it shows that 2 gets the general text.
  EXPECT_EQ(TJoinMenuScreen::RefusalText(2), TJoinMenuScreen::RefusalText(99));
  // rfind from position 0 is a prefix test: the wording after the blank line is left open.
  EXPECT_EQ(TJoinMenuScreen::RefusalText(2).rfind("Unable to connect to server.\n\n", 0), 0u);
}

TEST_F(JoinTest, BrowserListsTheMasterServersGamesAndAsksForPasswords) {
  StartMaster();
  // Nothing listens on this port, so a join that is really attempted ends in the general refusal.
  const int deadPort = ENet_FreeUDPPort();
  TGameInfo::RegisterServer("Locked", "crypt", 0, 1, 4, deadPort, "pw", 0, 1);
  // Fire on an empty list does nothing (no master answer yet is fine either way).
  {
    // Without its client the browser has no list to show. The connection and the registration are
    // made again at the end of the block for the steps that follow.
    TGameInfo::ResetClient();
    auto empty = std::make_shared<TJoinMenuScreen>();
    Show(empty);
    EXPECT_TRUE(empty->_listBox->Items.empty());
    Act(empty->_listBox);
    EXPECT_FALSE(Box());
    EXPECT_TRUE(loading.empty());
    ASSERT_EQ(TGameInfo::Connect("127.0.0.1", master->Port()), 1);
    TGameInfo::RegisterClient();
    TGameInfo::RegisterServer("Locked", "crypt", 0, 1, 4, deadPort, "pw", 0, 1);
  }
  std::shared_ptr<TJoinMenuScreen> browser;
  // The list is examined right after construction, so each try builds a new browser. 50 tries with
  // 20 ms pauses give the master server about a second; if the list stays empty, the size check
  // below fails.
  for (int tries = 0; tries < 50; ++tries) {
    browser = std::make_shared<TJoinMenuScreen>();
    if (!browser->_listBox->Items.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Show(browser);
  ASSERT_EQ(browser->_listBox->Items.size(), 1u);
  auto row = ObjectCast<TServerListRow>(browser->_listBox->Items[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Cells[1], "[o][c=0,200,255]Locked[/c][/o]");
  EXPECT_EQ(row->Cells[2], "crypt");
  EXPECT_EQ(row->Server->PasswordProtected, 1);

  // A selection past the end (the list shrank) does nothing.
  browser->_listBox->SelectedIndex = 3;
  Act(browser->_listBox);
  EXPECT_FALSE(Box());

  // Cancel, and Ok with blanks only, do not connect.
  browser->_listBox->SelectedIndex = 0;
  // The first case pairs Cancel with a usable password, so it is the choice and not the text that
  // stops the join. The other two press Ok with nothing but blanks or nothing at all.
  const struct {
    int choice;
    const char* value;
  } dismissals[] = {{1, "pw"}, {0, "   "}, {0, ""}};
  for (const auto& d : dismissals) {
    Act(browser->_listBox);
    auto prompt = std::dynamic_pointer_cast<TMessageBoxInputDialog>(TMenuScreen::ActiveDialog);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->Text, "This server is password protected, please enter the password:");
    EXPECT_EQ(prompt->Title, "Password Required");
    prompt->Value = d.value;
    // Value and the visible box are kept equal, so the result does not depend on which of them the
    // dialog reads when it closes.
    if (prompt->InputBox) prompt->InputBox->Text = d.value;
    prompt->SelectedGadget = d.choice + 1;  // 0 is the text box, then the choices
    CloseBox(d.choice);
    EXPECT_TRUE(loading.empty()) << d.value << " " << (loading.empty() ? "" : loading[0]);
    // Both references must be gone after a dismissal, or the next prompt could act on a server
    // left from this one.
    EXPECT_FALSE(browser->_passwordDialog);
    EXPECT_FALSE(browser->_passwordServer);
  }
  // Ok with a password: the join is tried with it, and refused.
  Act(browser->_listBox);
  auto prompt = std::dynamic_pointer_cast<TMessageBoxInputDialog>(TMenuScreen::ActiveDialog);
  ASSERT_TRUE(prompt);
  // Blanks count only when deciding whether anything was entered: "   " was dismissed above, while
  // " pw " is accepted and keeps its outer spaces.
  prompt->Value = " pw ";
  if (prompt->InputBox) prompt->InputBox->Text = " pw ";
  prompt->SelectedGadget = 1;
  CloseBox(0);
  // The connecting text is recorded even though the join fails, and exactly one entry means a
  // single attempt.
  ASSERT_EQ(loading.size(), 1u);
  EXPECT_EQ(loading[0], "Connecting to " + row->Server->IP + ":" + std::to_string(row->Server->Port) + "...");
  EXPECT_EQ(row->Server->Password, " pw ") << "the password as typed";
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, TJoinMenuScreen::RefusalText(2));
  EXPECT_EQ(Box()->Title, "");
  CloseBox();
  EXPECT_EQ(TMenuScreen::ActiveScreen, browser) << "the browser stays";

  Act(browser->_backButton);
  EXPECT_TRUE(Active<TGameMenuScreen>());
}

TEST_F(JoinTest, ManualJoinConnectsFromTheNewBrowsersFirstUpdate) {
  auto manual = std::make_shared<TManualJoinMenuScreen>();
  Show(manual);
  EXPECT_EQ(manual->_portBox->Text, std::to_string(engine->Config().Game_Port));
  EXPECT_EQ(manual->_passwordBox->FillChar, "") << "shown in clear";
  manual->_ipBox->Text = "127.0.0.1";
  // Text that is not a number becomes port 0, which is checked below both on the server object and
  // in the connecting text.
  manual->_portBox->Text = "abc";
  manual->_passwordBox->Text = "pw";
  Act(manual->_connectButton);
  auto browser = Active<TJoinMenuScreen>();
  ASSERT_TRUE(browser);
  ASSERT_TRUE(browser->ManualJoinServer);
  EXPECT_EQ(browser->ManualJoinServer->Port, 0);
  EXPECT_EQ(browser->ManualJoinServer->Password, "pw");
  // The button only hands the server over to the new browser; no connection has been tried yet.
  EXPECT_TRUE(loading.empty());
  Wait(TMenuScreen::TRANSITION_INTERVAL);
  ASSERT_EQ(loading.size(), 1u);
  EXPECT_EQ(loading[0], "Connecting to 127.0.0.1:0...");
  // The pending server is cleared once used. Otherwise later updates would join again, and
  // `loading` would hold more than one entry after this many ticks.
  EXPECT_FALSE(browser->ManualJoinServer);
  EXPECT_TRUE(Box());
}

TEST_F(JoinTest, JoiningARealServerStartsTheGameAndOnlyFarJoinsAreAnnounced) {
  // A real game server of the staged installation.
  const std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
  std::filesystem::copy(staged, root + "/inst", std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(root + "/home");
  StartMaster();
  const int port = ENet_FreeUDPPort();
  // The server runs from the copied installation with its home under the test's directory.
  // XDG_DATA_HOME is removed because, where set, it takes precedence over HOME for user data.
  std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                                   root + "/inst/Rotfall", "-server", "1", "-port", std::to_string(port),
                                   "-password", "Secret"};
  for (const std::string& a : master->GameArgs()) argv.push_back(a);
  ProcessRef server = TProcess::Create(argv);
  ASSERT_TRUE(server);
  bool hosting = false;
  // Waits for the hosting line for at most 30 seconds. The loop also ends when the process has
  // exited and its output is used up, so a server that fails early does not cost the whole wait.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !hosting && std::chrono::steady_clock::now() < end && (server->Status() || server->IOAvailable());) {
    if (server->IOAvailable()) hosting = server->ReadLine().find("Hosting server") != std::string::npos;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(hosting);
  // A logged-in player: the server learns who joins from the master server.
  LocalGameProfile() = master->LogIn("Joiner");
  ASSERT_TRUE(LocalGameProfile());
  SetNetworkHooks(&tokenHooks);
  auto irc = std::make_shared<TRecordingIRC>();
  IRCClient() = irc;
  TNetwork::ConnectTimeout = 20000;  // the server asks the master server about the account first

  auto row = NewObject<TGameInfo>();
  row->IP = "localhost";
  row->Port = port;
  row->Password = "wrong";
  // The wrong password goes first on the same row object: the refusal must leave no game state
  // behind and must not spoil the second try.
  EXPECT_EQ(TJoinMenuScreen::ConnectToServer(row), 0);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, "The password given was invalid, server refused connection.");
  EXPECT_FALSE(CurrentGameState());
  CloseBox();

  row->Password = "Secret";
  // Read after the refused join, so the check below counts the successful one alone.
  const int runs = engine->Config().Game_RunCount;
  EXPECT_EQ(TJoinMenuScreen::ConnectToServer(row), 1) << (Box() ? Box()->Text : std::string("no message"));
  EXPECT_TRUE(CurrentGameState());
  EXPECT_EQ(engine->Config().Game_RunCount, runs + 1);
  EXPECT_GE(engine->saves, 1);
  EXPECT_TRUE(irc->sent.empty()) << "a join on this machine is not announced";
  // The server is a separate process, so it is ended here, while its master server is still up;
  // TearDown drops that one later.
  server->Terminate();
}

}  // namespace
