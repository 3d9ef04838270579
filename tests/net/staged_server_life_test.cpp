// The real program as a server (the staged installation, "-server 1" on a
// free port) under clients made here through the client side of the network
// service: clients that leave and a client that falls silent until the
// server times it out. The dedicated server goes on serving; a server that
// closes with its last player ("-closeonnoclients 1", as a hosted one runs)
// ends by itself in order. Neither leaves a crash report.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "NetFixture.h"
#include "core/Pak.h"
#include "net/GameProfile.h"
#include "platform/Process.h"
#include "support/LogLines.h"
#include "net/GameInfo.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"

namespace fs = std::filesystem;

namespace {

class StagedServerLife : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    std::string pattern = (fs::temp_directory_path() / "rflife.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    inst = root + "/inst";
    fs::create_directories(root + "/home");
    fixtures::InstallStagedCopy(staged, inst);
    RegisterPakScheme();
    // The same archive as the server's: the join compares the hashes.
    base = TPakFile::New();
    ASSERT_EQ(base->Load(inst + "/data/game.dat"), 1);
    NetworkHooks().LoadMap = [this](const std::string& location) { loaded = location; };
    NetworkHooks().ShowError = [this](const TNetworkError& e) { error = e; };
  }
  void TearDown() override {
    if (server) server->Terminate();
    LocalGameProfile().reset();
    TGameInfo::ResetClient();
    master.reset();
    NetTest::TearDown();
    DisposeAllPakFiles();
    fs::remove_all(root);
  }

  void StartServer(std::vector<std::string> extra = {}) {
    port = ENet_FreeUDPPort();
    ASSERT_NE(port, 0);
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                                     inst + "/Rotfall", "-server", "1", "-port", std::to_string(port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    // The server asks the master server who a joining player is, by the
    // join token the player's master connection hands out.
    LocalGameProfile() = master->LogIn("Leaver");
    ASSERT_TRUE(LocalGameProfile());
    NetworkHooks().JoinToken = [] { return TGameInfo::RequestJoinToken(); };
    server = TProcess::Create(argv);
    ASSERT_TRUE(server);
    const std::string hosting = "Hosting server on port " + std::to_string(port) + "...";
    ASSERT_TRUE(fixtures::WaitForOutputLine(server, hosting)) << "the server never said \"" << hosting << "\"";
  }

  // Joins and waits for the server's map; true when the game began.
  bool JoinGame() {
    loaded.clear();
    error = TNetworkError{-1};
    TJoinInfo info;
    info.Name = "staged";
    info.IP = "127.0.0.1";
    info.Port = port;
    if (TNetwork::ConnectToServer(info) != CONNECT_OK) {
      TNetwork::Close();
      return false;
    }
    return Pump([&] { return !loaded.empty() || error.Code != -1; }, 10000, [] { TNetwork::Update(); }) &&
           error.Code == -1;
  }

  // Server log lines that contain text.
  size_t Logged(const std::string& text) {
    std::vector<std::string> log = fixtures::LogLinesIn(inst + "/logs");
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // Waits for the server to end, at most ms; its exit code or -1.
  int WaitForEnd(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while ((server->Status() || server->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
      if (server->IOAvailable()) server->ReadLine();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server->ExitCode();
  }

  void ExpectNoCrash() {
    EXPECT_FALSE(fs::exists(inst + "/crashes")) << "crash report written";
    EXPECT_FALSE(fs::exists(inst + "/cfg/crash.dat"));
  }

  std::string root, inst, loaded;
  TNetworkError error{-1};
  int port = 0;
  PakRef base;
  ProcessRef server;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(StagedServerLife, DedicatedServerOutlivesALeaverAndATimedOutClient) {
  StartServer();
  // One joins and leaves.
  ASSERT_TRUE(JoinGame()) << error.Text;
  TNetwork::Close();
  Pump([] { return false; }, 500);
  EXPECT_TRUE(server->Status()) << "the server ended when its last player left";

  // One joins and falls silent: nothing of this process answers (as if
  // frozen) until the server's timeout has dropped it.
  ASSERT_TRUE(JoinGame()) << error.Text;
  std::this_thread::sleep_for(std::chrono::seconds(18));
  EXPECT_TRUE(server->Status()) << "the server ended under a client that timed out";
  TNetwork::Close();

  // And it still takes players.
  ASSERT_TRUE(JoinGame()) << error.Text;
  TNetwork::Close();
  Pump([] { return false; }, 300);
  ASSERT_TRUE(server->Status());

  ::kill(server->Pid(), SIGTERM);
  EXPECT_EQ(WaitForEnd(30000), 0);
  ExpectNoCrash();
}

TEST_F(StagedServerLife, ServerClosingWithItsLastPlayerEndsInOrder) {
  StartServer({"-closeonnoclients", "1"});
  ASSERT_TRUE(JoinGame()) << error.Text;
  TNetwork::Close();
  EXPECT_EQ(WaitForEnd(30000), 0);
  EXPECT_GE(Logged("Server closing down, no players online."), 1u);
  ExpectNoCrash();
}

}  // namespace
