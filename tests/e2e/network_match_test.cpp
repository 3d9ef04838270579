// Matches played across machines: the shipped programs on hosts of a small
// internet that the test builds from network namespaces (tests/support/
// netlab.sh): a master host, a dedicated-server host, and two player hosts,
// each behind a NAT router of its own (one keeps source ports, one picks
// random ones), on links that lose 1 % of their packets and delay them
// 60 ms each way. The test uses only its own namespaces' addresses and
// removes them when it ends. It needs root (CI runs as root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/MatchPrograms.h"

namespace fs = std::filesystem;

namespace {

using namespace fixtures;

constexpr const char* kMasterAddress = "198.18.1.2";
constexpr const char* kServerAddress = "198.18.2.2";
// The routers' outside addresses: what the others see of each player.
constexpr const char* kRouterA = "198.18.3.2";
constexpr const char* kRouterB = "198.18.4.2";

bool Runs(const std::vector<std::string>& argv) {
  ProcessRef p = TProcess::Create(argv);
  if (!p) return false;
  while (p->Status()) Sleep(20);
  return p->ExitCode() == 0;
}

class CoopMatchAcrossNetwork : public MatchPrograms {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "building a test network needs root";
    for (const char* tool : {"/usr/sbin/ip", "/usr/sbin/nft"})
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (tools/deps.sh installs it)";
    tag = "rfn" + std::to_string(getpid() % 100000);
    script = std::string(ROTFALL_SOURCE_DIR) + "/tests/support/netlab.sh";
    ASSERT_TRUE(Runs({script, "up", tag, std::string(ROTFALL_BINARY_DIR) + "/bin/rf_delay_link", "60", "1"}))
        << "the test network was not made";
    up = true;
    MatchPrograms::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    master = std::make_unique<MasterServerProcess>(std::vector<std::string>{}, On("mst"), kMasterAddress);
    ASSERT_NE(master->Port(), 0) << "the master server did not start on its host";
    serverHost = On("srv");
    serverAddress = kServerAddress;
    clientHost = [this](int i) { return On(i == 0 ? "pla" : "plb"); };
    // The NAT check's server answers from the master's host, from both its addresses.
    stun = TProcess::Create({"ip", "netns", "exec", tag + "-mst", "stund", "-h", kMasterAddress, "-a", "198.18.1.3",
                             "-p", "3478", "-o", "3479"});
    ASSERT_TRUE(stun) << "stund (stun-server) did not start";
    clientArgs = {"-stunhost", kMasterAddress, "-stunport", "3478"};
  }
  void TearDown() override {
    if (stun) stun->Terminate();
    MatchPrograms::TearDown();
    if (up) Runs({script, "down", tag});
  }

  std::vector<std::string> On(const std::string& host) const { return {"ip", "netns", "exec", tag + "-" + host}; }

  std::string tag, script;
  bool up = false;
  ProcessRef stun;
};

// Two players, each behind a NAT router of their own, log in at the master
// of a third host, join the dedicated server of a fourth and see each other
// move; the server sees each at the public address of their router. Each
// game's NAT check tells the routers apart: the one that keeps source ports
// and lets every datagram in is a full cone, the one that picks random ports
// for every destination is symmetric.
TEST_F(CoopMatchAcrossNetwork, PlayersBehindTwoNATsJoinAServerElsewhereAndSeeEachOtherMove) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  const std::vector<std::string> lines = ServerLog();
  EXPECT_EQ(CountContaining(lines, std::string("connected from ") + kRouterA), 1);
  EXPECT_EQ(CountContaining(lines, std::string("connected from ") + kRouterB), 1);
  EXPECT_EQ(CountContaining(a.Log(), std::string("NAT type: Full Cone, seen from outside as ") + kRouterA), 1);
  EXPECT_EQ(CountContaining(b.Log(), std::string("NAT type: Symmetric, seen from outside as ") + kRouterB), 1);

  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*b.Window());
  a.x->Tap("d", 800);
  Sleep(800);
  EXPECT_GT(Changed(*before, *MapView(*b.Window())), 0.001) << "the other window did not see the move";
}

// The server's advert reaches the master of another host, and both players
// behind their NATs find it in the server browser.
TEST_F(CoopMatchAcrossNetwork, TheServerIsListedInTheBrowsersBehindBothNATs) {
  StartServer();
  if (HasFatalFailure()) return;
  TClient& a = StartClient(false);
  TClient& b = StartClient(false);
  CreateProfile(a, "nico", "pilot7");
  CreateProfile(b, "bruno", "lupin9");
  for (TClient* c : {&a, &b}) {
    Press(*c, "space", 1000);  // "Start Game"
    Press(*c, "space", 0);     // the first choice: the server browser
    PixmapRef empty = c->Window();
    // A listed server adds a row under the column heads.
    EXPECT_TRUE(WaitFor(
        [&] {
          PixmapRef w = c->Window();
          return w && empty && Changed(*empty, *w) > 0.01;
        },
        10000))
        << c->x->Name();
  }
}

// The master's host restarts its master server (same port, same accounts):
// the dedicated server and the player who stays connect again by
// themselves within 30 s, and a player who left meanwhile logs in again and
// rejoins, which needs the master to confirm the join.
TEST_F(CoopMatchAcrossNetwork, AfterTheMasterRestartsTheServerIsJoinableAgainWithinThirtySeconds) {
  const std::string db = root + "/master.db";
  const std::vector<std::string> keep = {"--db", db, "--port", "57898"};
  master = std::make_unique<MasterServerProcess>(keep, On("mst"), kMasterAddress);
  ASSERT_EQ(master->Port(), 57898) << "the master server did not start on its host";
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& b = clients[1];
  EXPECT_EQ(EndGently(b.process), 0);

  master.reset();
  Sleep(2000);
  master = std::make_unique<MasterServerProcess>(keep, On("mst"), kMasterAddress);
  ASSERT_EQ(master->Port(), 57898) << "the master server did not start again";
  EXPECT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Connection to master server is back.") == 1; }, 30000))
      << "the server did not come back to its master";
  EXPECT_TRUE(WaitFor([&] { return CountContaining(clients[0].Log(), "Connection to master server is back.") == 1; },
                      30000))
      << "the player who stayed did not come back to the master";

  Restart(b, {"-autoconnect", serverAddress + ":" + std::to_string(port)});
  if (HasFatalFailure()) return;
  LogIn(b, "bruno", "lupin9");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), std::string("connected from ") + kRouterB) == 2; },
                      60000))
      << "the player could not join again";
}

}  // namespace
