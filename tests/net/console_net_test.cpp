// The console over a real network game: a server run in this process
// (TNetwork on a free port, replication and the console's network view
// installed as the program installs them) joined by two hand-made clients
// over ENet on 127.0.0.1. "status", "objects", the cheats chat line and the
// statistics overlay's figures come from that game.
#include <fstream>

#include "support/LoopbackServer.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "net/Chat.h"
#include "net/ConsoleWiring.h"
#include "net/NetHost.h"
#include "net/PacketStream.h"
#include "net/ReplClasses.h"
#include "net/Vote.h"
#include "world/EntityList.h"

namespace {

class ConsoleNetTest : public LoopbackServerTest {
 protected:
  // Clears console state and the static traffic counters, so figures left by an earlier test
  // cannot satisfy this one. The crate gives the "objects" command a known entry to list.
  void BeforeListen() override {
    ResetConsoleHost();
    TConsole::Reset();
    TAuxSocketStream::ResetCounters();
    SetConsoleHost(&consoleHost);
    log = dir + "/test.log";
    InitializeLog(log);
    GameEngine->Config().Game_IsServer = 1;
    crate = NewObject<TReplCrate>();
  }
  // Clients go before the base class takes the server down. The console host is a member of this
  // fixture, so it has to be uninstalled before the fixture is destroyed.
  void TearDown() override {
    clients.clear();
    DeinitializeLog();
    LoopbackServerTest::TearDown();
    TConsole::Reset();
    ResetConsoleHost();
  }

  // The log's lines written by the commands since the last call.
  std::vector<std::string> NewLog() {
    // Rereads the whole file on each call and splits it at CRLF. A last line without its line end
    // is not counted, so a later call returns it once complete. With seen at 12 and 15 complete
    // lines in the file, the last three are returned.
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(text.substr(at, end - at));
    // The min keeps the start iterator in range should the log hold fewer lines than were seen
    // before.
    std::vector<std::string> fresh(lines.begin() + std::min(lines.size(), seen), lines.end());
    seen = lines.size();
    return fresh;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  TNetConsoleHost consoleHost;
  std::string log;
  size_t seen = 0;
  std::shared_ptr<TReplCrate> crate;
};

}  // namespace

TEST_F(ConsoleNetTest, StatusAndObjectsListTheRunningGame) {
  Join("Ann");
  Join("Ben");
  Run(200);
  // Discards what joining wrote, so the checks below see only the output of the two commands.
  NewLog();
  TConsole::ExecuteCommand("status; objects");
  std::vector<std::string> lines = NewLog();
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_FALSE(Has(lines, "not part of this build")) << all;
  EXPECT_TRUE(Has(lines, "- Players -")) << all;
  int listed = 0;
  for (const NetworkClientRef& c : TNetworkClient::Clients()) {
    // Connections not yet admitted are skipped; the count of two afterwards keeps the loop from
    // passing without having checked anyone.
    if (!c->_admitted) continue;
    ++listed;
    EXPECT_TRUE(Has(lines, "ID:" + std::to_string(c->_id) + " Username:" + c->Name() + " Ping:")) << all;
  }
  EXPECT_EQ(listed, 2);
  EXPECT_TRUE(Has(lines, "Username:Ann")) << all;
  EXPECT_TRUE(Has(lines, "Username:Ben")) << all;
  EXPECT_TRUE(Has(lines, "- Network Objects -")) << all;
  EXPECT_TRUE(Has(lines, "ID:" + std::to_string(crate->UniqueID) + " Owner:-1 Type:TReplCrate")) << all;
}

TEST_F(ConsoleNetTest, CheatsLineReachesEveryPlayer) {
  Client& a = Join("Ann");
  Client& b = Join("Ben");
  Run(200);
  // Drops packets received while joining, so that Await finds the chat line caused by the command.
  for (auto& c : clients) c->got.clear();
  struct Case {
    const char* value;
    // Enabling comes first and disabling last, which leaves the flag off for tests run later in
    // the same process.
    const char* line;
  } cases[] = {{"1", "Cheats have been enabled"}, {"0", "Cheats have been disabled"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    NewLog();
    TConsole::ExecuteCommand(std::string("flag cheats.enabled ") + k.value);
    EXPECT_FALSE(Has(NewLog(), "not part of this build"));
    for (Client* c : {&a, &b}) {
      PacketRef chat = Await(*c, PACKET_CHAT);
      ASSERT_TRUE(chat);
      // Rewinds so the reads start at the packet's first field.
      chat->Stream->Seek(0);
      EXPECT_EQ(chat->Stream->ReadInt(), -1) << "to everyone";
      EXPECT_EQ(chat->Stream->ReadInt(), -1) << "from the server";
      EXPECT_EQ(ReadPacketText(*chat->Stream, 4), k.line);
    }
  }
}

TEST_F(ConsoleNetTest, OverlayFiguresAreTheGamesTraffic) {
  Join("Ann");
  // Stopping before a full second had passed could leave SendRate at zero.
  Run(1200);  // the rates are measured once a second
  ASSERT_TRUE(ConsoleHostInstalled());
  TNetStatistics net = ConsoleHost().NetStatistics();
  EXPECT_GT(net.BytesSent, 0);
  EXPECT_GT(net.BytesReceived, 0);
  EXPECT_GT(net.PacketsSent, 0);
  EXPECT_GT(net.PacketsReceived, 0);
  EXPECT_GT(net.SendRate, 0);
  // No Run comes between taking the snapshot and these reads, so the byte totals must match
  // exactly. The server clock keeps moving between its two reads and gets a tolerance of 50.
  EXPECT_EQ(net.BytesSent, TNetwork::GetSendBytes());
  EXPECT_EQ(net.BytesReceived, TNetwork::GetRecievedBytes());
  EXPECT_NEAR(net.ServerClock, TNetwork::GetServerTime(), 50);
}
