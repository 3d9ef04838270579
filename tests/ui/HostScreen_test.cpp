// The host screen and the local server process: the real program of the
// staged installation started as the child, joined over the local host; and
// children that end early, never report, or report in capitals.
#include "MenusAFixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/AppArgs.h"
#include "net/GameInfo.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/Process.h"
#include "support/MasterServerProcess.h"
#include "frontend/GameMenuScreen.h"
#include "game/GameState.h"
#include "frontend/HostScreen.h"
#include "frontend/JoinScreens.h"
#include "frontend/Wiring.h"

namespace fs = std::filesystem;

namespace {

class HostScreenTest : public MenusATest {
 protected:
  void SetUp() override {
    MenusATest::SetUp();
    ASSERT_EQ(ENet_Initialize(), 1);
    TNetwork::Reset();
    ResetNetworkHooks();
    SetGameStateHost(&recorder);
    engine->Config().Game_RunCount = 1;
  }
  void TearDown() override {
    StopServerProcess();
    LocalServerHost() = {};
    TNetwork::Reset();
    ResetNetworkHooks();
    LocalGameProfile().reset();
    master.reset();
    MenusATest::TearDown();
  }
  // The join carries the master server's token; nothing else of the game answers.
  class TTokenHooks : public TNoNetworkHooks {
   public:
    std::string JoinToken(const std::string& ip, int port) override { return TNetworkHooks::JoinToken(ip, port); }
  };
  TTokenHooks tokenHooks;
  // The staged installation in the program folder, its server pointed at a
  // master server of its own and a free port.
  void Stage() {
    const std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat"));
    fs::copy(staged, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(root + "/home");
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
    // The hosted server asks the master server who joins, by the join
    // token this logged-in player's connection hands out.
    LocalGameProfile() = master->LogIn("Host");
    ASSERT_TRUE(LocalGameProfile());
    SetNetworkHooks(&tokenHooks);
    port = ENet_FreeUDPPort();
    ASSERT_NE(port, 0);
    LocalServerHost().StartProcess = [this] {
      std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                                       root + "/Rotfall", "-port", std::to_string(port)};
      for (const std::string& a : master->GameArgs()) argv.push_back(a);
      return TProcess::Create(argv);
    };
  }
  // A child that is not the game: argv as given.
  void Child(std::vector<std::string> argv) {
    LocalServerHost().StartProcess = [argv] { return TProcess::Create(argv); };
  }
  std::vector<std::string> loading;
  int loadingFinished = 0;
  menus_a::TLoadingRecorder recorder{loading, loadingFinished};
  int port = 0;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(HostScreenTest, HostStartsTheProgramAsServerAndJoinsIt) {
  Stage();
  auto host = std::make_shared<THostMenuScreen>();
  Show(host);
  EXPECT_EQ(host->_nameBox->Text, "RF Server");
  EXPECT_EQ(host->_portBox->Text, std::to_string(engine->Config().Game_Port));
  ASSERT_FALSE(host->_mapBox->Choices.empty());
  EXPECT_EQ(ToLower(host->_mapBox->Choices[size_t(host->_mapBox->SelectedIndex)]), "hub") << "the hub is preselected";
  host->_portBox->Text = std::to_string(port);
  host->_nameBox->Text = "Dora's";
  host->_ffCheckbox->Checked = 1;
  Act(host->_hostButton);

  const TGameINIFile& cfg = engine->Config();
  EXPECT_EQ(ToLower(cfg.Game_StartMap), "hub");
  EXPECT_EQ(cfg.Game_Port, port);
  EXPECT_EQ(cfg.Game_ServerName, "Dora's");
  EXPECT_EQ(cfg.Game_DoNotAdvertise, 1) << "Advertise unticked";
  EXPECT_EQ(cfg.Game_FriendlyFire, 1);
  EXPECT_EQ(cfg.Game_CloseOnNoClients, 1);
  EXPECT_EQ(cfg.Game_ServerLobby, 0);
  EXPECT_EQ(cfg.Game_RunCount, 3) << "once for starting the server, once for joining it";
  ASSERT_TRUE(ServerProcess);
  EXPECT_EQ(ServerProcess->Status(), 1);
  EXPECT_TRUE(ServerProcess->Detached()) << "only the host screen and the exit hook end it";
  EXPECT_FALSE(fs::exists(root + "/cfg/args.cfg")) << "the child took its switch and deleted the file";
  ASSERT_GE(loading.size(), 3u);
  EXPECT_EQ(loading[0], "Starting 127.0.0.1:" + std::to_string(port) + "...");
  EXPECT_EQ(loading[1], "Connecting to server ...");
  EXPECT_EQ(loading[2], "Connecting to localhost:" + std::to_string(port) + "...");
  EXPECT_TRUE(CurrentGameState()) << "joined: the game state runs";
  EXPECT_FALSE(Box());

  // Hosting again ends the first child before the next one starts.
  ProcessRef first = ServerProcess;
  TNetwork::Close();
  TNetwork::ConnectTimeout = 300;
  Child({"sh", "-c", "echo 'Now HOSTING SERVER, really'; sleep 30"});
  auto again = std::make_shared<THostMenuScreen>();
  again->_portBox->Text = std::to_string(port);
  again->Activate(1);
  Act(again->_hostButton);
  EXPECT_EQ(first->Status(), 0);
  ASSERT_TRUE(ServerProcess);
  EXPECT_NE(ServerProcess, first);
  EXPECT_EQ(ServerProcess->Status(), 1) << "the line in capitals was taken as the report";
  // Nobody listens there now: the refusal box, and from within a game the main menu returns.
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text.rfind("Unable to connect to server.", 0), 0u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TMainMenuState>(engine->_state));
  EXPECT_EQ(loadingFinished, 1);
}

// The host's own master server is on a port of its own (not the default):
// the child started with no switch of its own takes the parent's from
// "cfg/args.cfg", registers there and is listed.
TEST_F(HostScreenTest, TheChildReachesTheMasterServerItsParentRunsWith) {
  Stage();
  LocalServerHost().StartProcess = [this] {
    return TProcess::Create({"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                             root + "/Rotfall", "-port", std::to_string(port)});
  };
  const std::vector<std::string> saved = AppArgs();
  std::vector<std::string> args = {root + "/Rotfall"};
  for (const std::string& a : master->GameArgs()) args.push_back(a);
  SetAppArgs(args);
  auto host = std::make_shared<THostMenuScreen>();
  Show(host);
  host->_portBox->Text = std::to_string(port);
  host->_advertiseCheckbox->Checked = 1;
  Act(host->_hostButton);
  SetAppArgs(saved);
  ASSERT_TRUE(ServerProcess);
  EXPECT_EQ(ServerProcess->Status(), 1);
  EXPECT_FALSE(Box());
  // Listed by the master server it was pointed at (heartbeats keep coming),
  // to a game of the same version.
  TGameInfo::RegisterClient();
  bool listed = false;
  for (int i = 0; i < 100 && !listed; ++i) {
    for (const GameInfoRef& g : TGameInfo::GetGames({})) listed = listed || g->Port == port;
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(listed) << "the hosted server never registered with the master server on port " << master->Port();
}

TEST_F(HostScreenTest, TakenPortFailsWithTheServersReasonAndJoinsNothing) {
  Stage();
  fs::remove_all(root + "/crashes");
  // Another server holds the port.
  ENetSocketRef other = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_BindSocket(other, port), 1);
  ASSERT_EQ(ENet_SocketListen(other, 0, 0), 1);
  auto host = std::make_shared<THostMenuScreen>();
  Show(host);
  host->_portBox->Text = std::to_string(port);
  Act(host->_hostButton);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, "Unable to start the local server.\n\nUnable to open listening port.");
  EXPECT_EQ(loading.size(), 1u) << "no connection attempt";
  EXPECT_FALSE(CurrentGameState());
  EXPECT_FALSE(ServerProcess);
  // The child ended by its fatal log line: no crash report, but the lock
  // file stays, so the next start knows that run did not end normally.
  EXPECT_FALSE(fs::exists(root + "/crashes"));
  EXPECT_TRUE(fs::exists(root + "/cfg/crash.dat"));
}

TEST_F(HostScreenTest, ChildThatEndsOrNeverReports) {
  TNetwork::ConnectTimeout = 200;
  engine->Config().Game_Port = ENet_FreeUDPPort();
  engine->Config().Game_CloseOnNoClients = 1;
  // Ends before reporting: the wait ends at once and nothing is joined
  // (another program may answer on that port). Its fatal line is the reason shown.
  struct Early { std::vector<std::string> argv; std::string text; };
  const Early early[] = {
      {{"true"}, "Unable to start the local server.\n\nThe server ended before it could host."},
      {{"sh", "-c", "echo 'notice: [FATAL]Unable to open listening port.'; echo; echo 'Port is possibly already in use?'; exit 1"},
       "Unable to start the local server.\n\nUnable to open listening port."},
  };
  for (const Early& e : early) {
    SCOPED_TRACE(e.argv.back());
    Child(e.argv);
    loading.clear();
    THostMenuScreen::StartLocalServer();
    ASSERT_TRUE(Box());
    EXPECT_EQ(Box()->Text, e.text);
    EXPECT_EQ(loading.size(), 1u) << "no connection attempt";
    EXPECT_EQ(Get("cfg/args.cfg"), "-server 1");
    EXPECT_FALSE(CurrentGameState());
    EXPECT_FALSE(ServerProcess);
    CloseBox();
  }

  // Never reports: after 120 s of the game clock the timeout box; no join, the child left running.
  Child({"sleep", "30"});
  int waits = 0;
  LocalServerHost().Wait = [&] {
    ++waits;
    clock->Advance(1000);
  };
  loading.clear();
  THostMenuScreen::StartLocalServer();
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, "Timeout occured while trying to create local server.");
  EXPECT_EQ(Box()->Choices, std::vector<std::string>{"Ok"});
  EXPECT_GE(waits, 120);
  EXPECT_LE(waits, 122);
  EXPECT_EQ(loading.size(), 1u) << "no connection attempt";
  ASSERT_TRUE(ServerProcess);
  ProcessRef child = ServerProcess;
  EXPECT_EQ(child->Status(), 1);
  // The exit hook ends it.
  CloseServerProcess();
  EXPECT_EQ(child->Status(), 0);
  EXPECT_FALSE(ServerProcess);
  CloseBox();

  // Without "Game:CloseOnNoClients" this copy ends and leaves the child as a dedicated server.
  engine->Config().Game_CloseOnNoClients = 0;
  Child({"sh", "-c", "echo hosting server; sleep 30"});
  LocalServerHost().Wait = nullptr;
  loading.clear();
  THostMenuScreen::StartLocalServer();
  EXPECT_EQ(engine->_close, 1);
  EXPECT_FALSE(Box());
  EXPECT_EQ(loading.size(), 1u) << "no connection attempt";
  ASSERT_TRUE(ServerProcess);
  EXPECT_EQ(ServerProcess->Status(), 1);
}

// The child reads what it hosts from the settings file: a port and map the
// host's own command line gave (a client started to host one map) are in the
// text the save writes; a switch that is no server setting stays one-off.
TEST_F(HostScreenTest, TheServerSettingsASwitchGaveReachTheSettingsFile) {
  Child({"true"});
  TGameINIFile& cfg = engine->Config();
  const float volume = cfg.Audio_SFXVolume;
  cfg.ApplyCommandLine({"Rotfall", "-port", "41007", "-map", "pak::Bin\\Maps\\vault.map", "-servername", "Cellar",
                        "-sfxv", "0.25"});
  THostMenuScreen::StartLocalServer();
  CloseBox();
  TGameINIFile saved;
  saved.ParseText(cfg.SaveText());
  EXPECT_EQ(saved.Game_Port, 41007);
  EXPECT_EQ(saved.Game_StartMap, "pak::Bin\\Maps\\vault.map");
  EXPECT_EQ(saved.Game_ServerName, "Cellar");
  EXPECT_EQ(saved.Audio_SFXVolume, volume);
}

TEST_F(HostScreenTest, AdvertiseAndBackOutsideAGame) {
  Child({"true"});
  TNetwork::ConnectTimeout = 100;
  auto host = std::make_shared<THostMenuScreen>();
  Show(host);
  host->_advertiseCheckbox->Checked = 1;
  host->_portBox->Text = "abc";
  Act(host->_hostButton);
  EXPECT_EQ(engine->Config().Game_DoNotAdvertise, 0);
  EXPECT_EQ(engine->Config().Game_Port, 0) << "text that is not a number";
  CloseBox();
  auto back = std::make_shared<THostMenuScreen>();
  Show(back);
  Act(back->_backButton);
  EXPECT_TRUE(Active<TGameMenuScreen>());
}

// A hosted server that has ended (its last player left) is collected by the
// client's next tick, not left a zombie process until the client quits.
TEST_F(HostScreenTest, AFinishedServerIsCollectedByTheNextTick) {
  ServerProcess = TProcess::Create({"sh", "-c", "echo hosting server; echo bye"});
  ASSERT_TRUE(ServerProcess);
  ServerProcess->Detach();
  const std::string proc = "/proc/" + std::to_string(ServerProcess->Pid());
  auto content = CreateGameContentService();
  for (int i = 0; i < 200 && ServerProcess; ++i) {
    content->UpdateClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(ServerProcess);
  EXPECT_FALSE(fs::exists(proc)) << "the ended server is still a process";
}

}  // namespace
