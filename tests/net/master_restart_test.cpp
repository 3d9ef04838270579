// A dedicated server (the staged installation's program) whose master server
// (the real program, on a port of its own so that it can come back there)
// is killed and started again: the server connects again by itself, is
// listed again and confirms joins through it once more.
#include <chrono>
#include <thread>

#include "platform/TcpSocket.h"
#include "support/StagedServer.h"

namespace {

class MasterRestart : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfmrestart"; }

  void StartMaster() {
    staged.master = std::make_unique<fixtures::MasterServerProcess>(
        std::vector<std::string>{"--port", std::to_string(masterPort), "--db", staged.root + "/master.db"});
    ASSERT_EQ(staged.master->Port(), masterPort);
  }
  // Asked over a connection of its own, as a browsing player does.
  bool Listed() {
    const MasterConnectionRef saved = TGameInfo::Connection;
    TGameInfo::Connection.reset();
    bool found = false;
    // The list shows servers of the game version the asker registered with.
    if (TGameInfo::Connect("127.0.0.1", masterPort) && TGameInfo::RegisterClient() == 0)
      for (const GameInfoRef& g : TGameInfo::GetGames({})) found = found || g->Port == staged.port;
    TGameInfo::Disconnect();
    TGameInfo::Connection = saved;
    return found;
  }
  bool ListedWithin(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (Listed()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }
  int Join(const std::string& token = "") {
    net.TokenFromMaster = token.empty();
    net.Token = token;
    TJoinInfo info;
    info.Name = "staged";
    info.IP = "127.0.0.1";
    info.Port = staged.port;
    const int code = TNetwork::ConnectToServer(info);
    TNetwork::Close();
    return code;
  }

  int masterPort = 0;
};

TEST_F(MasterRestart, TheServerComesBackToItsMasterServerByItself) {
  {
    TcpSocketRef probe = TTcpSocket::Listen("127.0.0.1", 0);
    ASSERT_TRUE(probe);
    masterPort = probe->LocalPort();
  }
  ASSERT_NO_FATAL_FAILURE(StartMaster());
  staged.port = ENet_FreeUDPPort();
  ASSERT_NE(staged.port, 0);
  staged.server = TProcess::Create({"env", "-u", "XDG_DATA_HOME", "HOME=" + staged.root + "/home",
                                    "ROTFALL_HEADLESS=1", staged.inst + "/Rotfall", "-server", "1", "-port",
                                    std::to_string(staged.port), "-msthost", "127.0.0.1", "-mstport",
                                    std::to_string(masterPort)});
  ASSERT_TRUE(staged.server);
  ASSERT_TRUE(fixtures::WaitForOutputLine(staged.server, "Hosting server on port " + std::to_string(staged.port) + "..."));
  ASSERT_TRUE(ListedWithin(10000)) << staged.Tail();

  // The master server goes away; the server keeps running, unlisted.
  staged.master.reset();
  ASSERT_TRUE(Pump([&] { return staged.Count("Connection to master server went away") > 0; }, 10000)) << staged.Tail();
  EXPECT_EQ(staged.server->Status(), 1);

  // Back on the same port: listed again within the half minute players wait.
  const auto back = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(StartMaster());
  EXPECT_TRUE(ListedWithin(30000)) << staged.Tail();
  EXPECT_LT(std::chrono::steady_clock::now() - back, std::chrono::seconds(30));
  EXPECT_GE(staged.Count("Connection to master server is back."), 1) << staged.Tail();

  // It asks the master server about joins again: a player's token lets in
  // that account, one the master server never gave is not confirmed.
  LocalGameProfile() = staged.master->LogIn("Tester");
  ASSERT_TRUE(LocalGameProfile());
  EXPECT_EQ(Join(), CONNECT_OK) << staged.Tail();
  EXPECT_EQ(Join(std::string(64, 'a')), CONNECT_NOT_CONFIRMED) << staged.Tail();
  EXPECT_EQ(staged.server->Status(), 1);
}

}  // namespace
