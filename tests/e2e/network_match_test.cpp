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
  }
  void TearDown() override {
    MatchPrograms::TearDown();
    if (up) Runs({script, "down", tag});
  }

  std::vector<std::string> On(const std::string& host) const { return {"ip", "netns", "exec", tag + "-" + host}; }

  std::string tag, script;
  bool up = false;
};

// Two players, each behind a NAT router of their own, log in at the master
// of a third host, join the dedicated server of a fourth and see each other
// move; the server sees each at the public address of their router.
TEST_F(CoopMatchAcrossNetwork, PlayersBehindTwoNATsJoinAServerElsewhereAndSeeEachOtherMove) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  const std::vector<std::string> lines = ServerLog();
  EXPECT_EQ(CountContaining(lines, std::string("connected from ") + kRouterA), 1);
  EXPECT_EQ(CountContaining(lines, std::string("connected from ") + kRouterB), 1);

  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*b.Window());
  a.x->Tap("d", 800);
  Sleep(800);
  EXPECT_GT(Changed(*before, *MapView(*b.Window())), 0.001) << "the other window did not see the move";
}

}  // namespace
