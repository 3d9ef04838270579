// The real program as a server (the staged installation, "-server 1" on a
// free port) under clients made here through the client side of the network
// service: clients that leave and a client that falls silent for a while.
// The dedicated server goes on serving; a server that
// closes with its last player ("-closeonnoclients 1", as a hosted one runs)
// ends by itself in order. Neither leaves a crash report.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/GameProfile.h"
#include "support/StagedServer.h"

namespace fs = std::filesystem;

namespace {

class StagedServerLife : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rflife"; }
  void SetUp() override {
    staged.player = "Leaver";
    ASSERT_NO_FATAL_FAILURE(StagedServerTest::SetUp());
    // The same archive as the server's: the join compares the hashes.
    base = TPakFile::New();
    ASSERT_EQ(base->Load(staged.inst + "/data/game.dat"), 1);
  }
  void StartServer(const std::vector<std::string>& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(staged.Start("", extra));
    // The server asks the master server who a joining player is, by the
    // join token the player's master connection hands out.
    net.TokenFromMaster = true;
  }

  // Joins and waits for the server's map; true when the game began.
  bool JoinGame() {
    net.Loaded.clear();
    net.Errors.clear();
    TJoinInfo info;
    info.Name = "staged";
    info.IP = "127.0.0.1";
    info.Port = staged.port;
    if (TNetwork::ConnectToServer(info) != CONNECT_OK) {
      TNetwork::Close();
      return false;
    }
    return Pump([&] { return !net.Loaded.empty() || !net.Errors.empty(); }, 10000, [] { TNetwork::Update(); }) &&
           net.Errors.empty();
  }

  // Waits for the server to end, at most ms; its exit code or -1. This
  // side's sockets keep being serviced, as a game's loop does after it left.
  int WaitForEnd(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while ((staged.server->Status() || staged.server->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
      ENet_UpdateSockets();
      if (staged.server->IOAvailable()) staged.server->ReadLine();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return staged.server->ExitCode();
  }

  void ExpectNoCrash() {
    EXPECT_FALSE(fs::exists(staged.inst + "/crashes")) << "crash report written";
    EXPECT_FALSE(fs::exists(staged.inst + "/cfg/crash.dat"));
  }

};

TEST_F(StagedServerLife, DedicatedServerOutlivesALeaverAndATimedOutClient) {
  StartServer();
  // One joins and leaves.
  ASSERT_TRUE(JoinGame()) << net.LastError().Text;
  TNetwork::Close();
  Pump([] { return false; }, 500);
  EXPECT_TRUE(staged.server->Status()) << "the server ended when its last player left";

  // One joins and falls silent: nothing of this process answers (as if
  // frozen) for longer than a network blip, within the server's grace.
  ASSERT_TRUE(JoinGame()) << net.LastError().Text;
  std::this_thread::sleep_for(std::chrono::seconds(18));
  EXPECT_TRUE(staged.server->Status()) << "the server ended under a client that timed out";
  TNetwork::Close();

  // And it still takes players.
  ASSERT_TRUE(JoinGame()) << net.LastError().Text;
  TNetwork::Close();
  Pump([] { return false; }, 300);
  ASSERT_TRUE(staged.server->Status());

  ::kill(staged.server->Pid(), SIGTERM);
  EXPECT_EQ(WaitForEnd(30000), 0);
  ExpectNoCrash();
}

TEST_F(StagedServerLife, ServerClosingWithItsLastPlayerEndsInOrder) {
  StartServer({"-closeonnoclients", "1"});
  ASSERT_TRUE(JoinGame()) << net.LastError().Text;
  TNetwork::Close();
  EXPECT_EQ(WaitForEnd(30000), 0);
  EXPECT_GE(staged.Count("Server closing down, no players online."), 1);
  ExpectNoCrash();
}

// A server that crashes (SIGSEGV from outside) writes its report and keeps
// the lock file; its next start knows it crashed and hands the report to
// the real master server without an account, which stores it.
TEST_F(StagedServerLife, ACrashedServersReportGoesToTheMasterServerAtTheNextStart) {
  StartServer();
  ::kill(staged.server->Pid(), SIGSEGV);
  EXPECT_NE(WaitForEnd(20000), 0);
  std::vector<std::string> reports;
  if (fs::is_directory(staged.inst + "/crashes"))
    for (const auto& e : fs::directory_iterator(staged.inst + "/crashes")) reports.push_back(e.path().string());
  ASSERT_EQ(reports.size(), 1u) << "no crash report";
  EXPECT_TRUE(fs::exists(staged.inst + "/cfg/crash.dat")) << "the next start would not know of the crash";

  staged.player.clear();  // the server's own start: nobody logged in here
  const std::string masterLog = staged.root + "/master.log";
  staged.masterExtra = {"--log", masterLog};
  StartServer();
  auto stored = [&] {
    std::ifstream in(masterLog);
    for (std::string line; std::getline(in, line);)
      if (line.find("Stored a crash report of ") != std::string::npos && line.find("(no account)") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(Pump(stored, 20000)) << "the master server never stored the report";
  EXPECT_FALSE(fs::exists(reports[0])) << "the uploaded report stayed";
}

}  // namespace
