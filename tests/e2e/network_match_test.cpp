// Matches played across machines: the shipped programs on hosts of a small
// internet that the test builds from network namespaces (tests/support/
// netlab.sh): a master host, a dedicated-server host, and two player hosts,
// each behind a NAT router of its own (one keeps source ports and lets in
// only those its player has sent to, one picks random ports), on links that
// lose 1 % of their packets and delay them 60 ms each way. The test uses
// only its own namespaces' addresses and removes them when it ends. It needs
// root (CI runs as root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MapWalk.h"
#include "support/MatchPrograms.h"

namespace fs = std::filesystem;

namespace {

using namespace fixtures;

constexpr const char* kMasterAddress = "198.18.1.2";
constexpr const char* kServerAddress = "198.18.2.2";
// The routers' outside addresses: what the others see of each player.
constexpr const char* kRouterA = "198.18.3.2";
constexpr const char* kRouterB = "198.18.4.2";
constexpr const char* kHub = "pak::Bin\\Maps\\hub.map";

bool Runs(const std::vector<std::string>& argv) {
  ProcessRef p = TProcess::Create(argv);
  if (!p) return false;
  while (p->Status()) Sleep(20);
  return p->ExitCode() == 0;
}

// What a program printed, once it ended (or after timeoutMs, when it is ended).
std::string Output(const std::vector<std::string>& argv, int timeoutMs) {
  ProcessRef p = TProcess::Create(argv);
  if (!p) return "";
  std::string out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((p->Status() || p->IOAvailable()) && Clock::now() < deadline) {
    if (p->IOAvailable()) out += p->ReadLine() + "\n";
    else Sleep(20);
  }
  if (p->Status()) p->Terminate();
  return out;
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
    master = std::make_unique<MasterServerProcess>(std::vector<std::string>{"--log", root + "/master.log"}, On("mst"),
                                                   kMasterAddress);
    ASSERT_NE(master->Port(), 0) << "the master server did not start on its host";
    serverHost = On("srv");
    serverAddress = kServerAddress;
    clientHost = [this](int i) { return On(i == 0 ? "pla" : "plb"); };
    // The NAT check's server answers from the master's host, from both its addresses.
    stun = TProcess::Create({"ip", "netns", "exec", tag + "-mst", "stund", "-h", kMasterAddress, "-a", "198.18.1.3",
                             "-p", "3478", "-o", "3479"});
    ASSERT_TRUE(stun) << "stund (stun-server) did not start";
    clientArgs = {"-stunhost", kMasterAddress, "-stunport", "3478"};
    serverArgs = clientArgs;
  }
  void TearDown() override {
    if (stun) stun->Terminate();
    if (otherServer) otherServer->Terminate();
    MatchPrograms::TearDown();
    if (up) Runs({script, "down", tag});
  }

  std::vector<std::string> On(const std::string& host) const { return {"ip", "netns", "exec", tag + "-" + host}; }

  std::vector<std::string> MasterLog() const {
    std::vector<std::string> lines;
    std::ifstream in(root + "/master.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // What the master logged of matchmaking and punches: what a failed quick
  // match went through.
  std::string Matchmaking() const {
    std::string out;
    for (const std::string& line : MasterLog())
      for (const char* about : {"lobby", "NAT result", "quick join", "Holepunching"})
        if (line.find(about) != std::string::npos) {
          out += line + "\n";
          break;
        }
    return out;
  }

  // Another dedicated server on the server's host, on a port of its own;
  // its installation folder.
  std::string StartOtherServer(int& otherPort) {
    const std::string inst = Install(staged, root + "/server2");
    fs::create_directories(root + "/server2-home");
    otherPort = FreeUdpPort();
    if (otherPort == port) ++otherPort;
    std::vector<std::string> argv = On("srv");
    for (const std::string& a :
         {std::string("env"), std::string("-u"), std::string("XDG_DATA_HOME"), "HOME=" + root + "/server2-home",
          std::string("ROTFALL_HEADLESS=1"), inst + "/Rotfall", std::string("-server"), std::string("1"),
          std::string("-map"), std::string(kDepot), std::string("-port"), std::to_string(otherPort)})
      argv.push_back(a);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    otherServer = TProcess::Create(argv, false);
    EXPECT_TRUE(otherServer);
    EXPECT_TRUE(WaitFor([&] { return CountContaining(LogLinesIn(inst + "/logs"), "Beginning main loop.") > 0; }, 30000))
        << "the second server never reached its main loop";
    return inst;
  }

  // A scripted player on player A's host: logs in at the master, takes a
  // join token for the server at tokenPort and shows it to the one at
  // joinPort (both on the server's host); what it printed.
  std::string Probe(const std::string& user, int tokenPort, int joinPort) {
    std::vector<std::string> argv = On("pla");
    for (const std::string& a : {std::string(ROTFALL_BINARY_DIR) + "/bin/rf_join_probe", std::string(kMasterAddress),
                                 std::to_string(master->Port()), user, std::string("probe5"),
                                 std::string(kServerAddress), std::to_string(tokenPort), std::string(kServerAddress),
                                 std::to_string(joinPort)})
      argv.push_back(a);
    return Output(argv, 60000);
  }

  std::string tag, script;
  bool up = false;
  ProcessRef stun, otherServer;
};

// Two players, each behind a NAT router of their own, log in at the master
// of a third host, join the dedicated hub server of a fourth and see each
// other move; the server sees each at the public address of their router.
// Each game's NAT check tells the routers apart: the one that keeps source
// ports and lets in only those its player has sent to is a restricted cone,
// the one that picks random ports for every destination is symmetric.
// Then both walk into the hall to the depot's quick-match corner and queue.
// The master has each tested as host in turn with measured pings: B, behind
// the symmetric NAT, cannot be reached, so A hosts the depot from its own
// game and B is sent to it: both end up in A's game.
TEST_F(CoopMatchAcrossNetwork, PlayersBehindTwoNATsMeetOnAServerElsewhereAndQuickMatchFromTheHub) {
  TCampaignMap hub;
  std::string error;
  ASSERT_TRUE(hub.Load(staged + "/data/game.dat", kHub, error)) << error;
  // Each move held as long as the longest it takes from any start: the
  // moves end against walls, in the same place from every start.
  std::vector<THold> walk;
  for (int id = 0; id < 4; ++id) {
    TPoint at;
    ASSERT_TRUE(hub.Start(id, at));
    const std::vector<THold> holds = hub.Anchored(at, kHubToTheDepotCorner);
    ASSERT_EQ(holds.size(), kHubToTheDepotCorner.size());
    if (walk.empty()) walk = holds;
    for (size_t i = 0; i < holds.size(); ++i) walk[i].ms = std::max(walk[i].ms, holds[i].ms);
  }
  hub.Unload();

  StartMatch(kHub);
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  const std::vector<std::string> lines = ServerLog();
  EXPECT_EQ(CountContaining(lines, std::string("connected from ") + kRouterA), 1);
  EXPECT_EQ(CountContaining(lines, std::string("connected from ") + kRouterB), 1);
  EXPECT_EQ(CountContaining(a.Log(), std::string("NAT type: Restricted Cone, seen from outside as ") + kRouterA), 1);
  EXPECT_EQ(CountContaining(b.Log(), std::string("NAT type: Symmetric, seen from outside as ") + kRouterB), 1);

  const char* names[2] = {"nico", "bruno"};
  auto queued = [&](size_t i) {
    return CountContaining(MasterLog(), std::string("Player '") + names[i] + "' joined lobby. Map:'depot'") == 1;
  };
  // A loaded machine's stalled updates walk the avatar less far than the
  // time held: after each leg's time, short taps of its keys until one
  // leaves the view still (the keys up around each look, so that the legs
  // stand; a step moves the view or, where the view stops at the map's
  // edge, the avatar's picture).
  auto walkLeg = [&](TClient& c, const THold& h) {
    auto hold = [&](int ms) {
      for (char k : h.keys) c.x->Key(std::string(1, k), true);
      Sleep(ms);
      for (char k : h.keys) c.x->Key(std::string(1, k), false);
    };
    hold(h.ms);
    for (int tap = 0; tap < 12; ++tap) {
      Sleep(200);
      PixmapRef before = MapView(*c.Window());
      hold(400);
      Sleep(200);
      if (Changed(*before, *MapView(*c.Window())) < 0.01) break;
    }
  };
  auto walkToTheCorner = [&](size_t i) {
    TClient& c = clients[i];
    c.x->FocusLargestWindow();
    for (size_t leg = 0; leg < walk.size(); ++leg) {
      walkLeg(c, walk[leg]);
      DebugShot(c, "leg" + std::to_string(leg));
    }
    // The last move with "interact" held opens the first trigger it
    // meets; the keys go up once the player is in the queue, before the
    // screen could take a held key's repeats. Standing in it, a press
    // opens it too.
    std::string keys = std::string("e") + kHubIntoTheDepotCorner;
    for (char k : keys) c.x->Key(std::string(1, k), true);
    WaitFor([&] { return queued(i); }, 8000);
    for (char k : keys) c.x->Key(std::string(1, k), false);
    if (!queued(i)) PressUntil(c, "e", [&] { return queued(i); }, 4);
    DebugShot(c, "queued");
  };
  // B stands while A sets out on the first leg (into the yard's corner,
  // clear of the tutorial's trigger): B's window sees A move. The view
  // fades in after the join; the hub's yard is still once it has.
  PixmapRef before = MapView(*b.Window());
  EXPECT_TRUE(WaitFor(
      [&] {
        Sleep(300);
        PixmapRef now = MapView(*b.Window());
        const bool still = Changed(*before, *now) < 0.001;
        before = now;
        return still;
      },
      15000))
      << "the other window's view never stood still";
  std::vector<std::thread> walkers;
  walkers.emplace_back(walkToTheCorner, size_t{0});
  EXPECT_TRUE(WaitFor([&] { return Changed(*before, *MapView(*b.Window())) > 0.001; }, 5000))
      << "the other window did not see the move";
  walkers.emplace_back(walkToTheCorner, size_t{1});
  for (std::thread& t : walkers) t.join();
  ASSERT_TRUE(WaitFor([&] { return CountContaining(MasterLog(), "joined lobby. Map:'depot'") == 2; }, 10000))
      << "both did not queue for the depot:\n" << Matchmaking();
  // Two of the corner's four: both vote to start early, "Down" from "Back
  // To HUB" to the vote, once the screen has faded in: a menu takes no keys
  // before, and a lost "Down" would take the player back to the hub.
  for (TClient& c : clients) {
    Settled(c);
    DebugShot(c, "quick-match");
    Press(c, "Down");
    Press(c, "space");
    DebugShot(c, "voted");
  }
  ASSERT_TRUE(WaitFor([&] { return CountContaining(MasterLog(), "Starting lobby NAT check") == 1; }, 10000))
      << "the votes did not start the checks:\n" << Matchmaking();
  EXPECT_TRUE(WaitFor(
      [&] { return CountContaining(MasterLog(), std::string("created a hosted game at ") + kRouterA + "!") == 1; },
      90000))
      << "the checks did not make A the host:\n" << Matchmaking();
  // Each check that got through reports the round trip it measured over the
  // delayed links; the host's own test server reports 50.
  int measured = 0;
  const std::string report = "replied with NAT result. Connectable:'1', Ping:";
  for (const std::string& line : MasterLog())
    if (const size_t at = line.find(report); at != std::string::npos) {
      const float ping = std::stof(line.substr(at + report.size()));
      if (ping != 50) {
        ++measured;
        EXPECT_GT(ping, 100) << line;  // a round trip over links that delay 60 ms each way
      }
    }
  EXPECT_EQ(measured, 1) << "one player reached the other's test server:\n" << Matchmaking();
  EXPECT_TRUE(WaitFor([&] { return CountContaining(b.Log(), "Successfully connected, id is") == 2; }, 90000))
      << "B did not join A's game";
  EXPECT_TRUE(WaitFor([&] { return CountContaining(a.Log(), std::string("connected from ") + kRouterB) == 1; }, 10000))
      << "A's game did not take B from its router's address";
}

// The server's advert reaches the master of another host, and both players
// behind their NATs find it in the server browser. A join token is for the
// server it was taken for: a second server on the same host, shown a token
// the first one took (as a server that reuses its players' tokens would),
// is told by the master that the account is not confirmed; the first
// server takes its own token.
TEST_F(CoopMatchAcrossNetwork, TheServerIsListedBehindBothNATsAndATokenTakenByOneServerIsRefusedByAnother) {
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

  int otherPort = 0;
  const std::string otherInst = StartOtherServer(otherPort);
  if (HasFailure()) return;
  const std::string stolen = Probe("tokenprobe", port, otherPort);
  EXPECT_NE(stolen.find("token 64"), std::string::npos) << stolen;
  EXPECT_NE(stolen.find("answer 8\n"), std::string::npos) << "not refused as unconfirmed:\n" << stolen;
  EXPECT_EQ(CountContaining(LogLinesIn(otherInst + "/logs"), "master server did not confirm its account"), 1);
  EXPECT_EQ(CountContaining(LogLinesIn(otherInst + "/logs"), "connected from"), 0);
  const std::string own = Probe("tokenprobe", port, port);
  EXPECT_NE(own.find("answer 0\n"), std::string::npos) << "the server it was taken for refused it:\n" << own;
  EXPECT_EQ(CountContaining(ServerLog(), std::string("connected from ") + kRouterA), 1);

  // A hosts a game of its own from the host screen: back from the browser,
  // "Private Game", and "Host" (past "Back") with the screen's first choices.
  // Meanwhile B types A's router's address into the browser's "Manual IP"
  // form (the port's first choice is the one A hosts on).
  std::thread typing([&] {
    for (const char* key : {"Up", "Up", "space"}) Press(b, key, 1500);
    for (const char* key : {"1", "9", "8", "period", "1", "8", "period", "3", "period", "2"}) Press(b, key, 200);
    for (const char* key : {"Up", "Up"}) Press(b, key, 1500);  // "Connect", past "Back"
  });
  for (const char* key : {"Up", "space", "Down", "space", "Up", "Up"}) Press(a, key, 1500);
  Press(a, "space", 0);
  typing.join();
  ASSERT_TRUE(WaitFor([&] { return CountContaining(a.Log(), "Server is now running...") == 1; }, 60000))
      << "the host screen started no server";
  // A's router lets in only what answers a datagram sent from that port: B's
  // game gets no answer and asks the master for a hole punch, which both
  // games send from their game ports.
  Press(b, "space", 0);
  EXPECT_TRUE(WaitFor([&] { return Joined(b); }, 90000)) << "B did not join A's game";
  EXPECT_EQ(CountContaining(b.Log(), "asking the master server for a hole punch"), 1);
  EXPECT_EQ(CountContaining(MasterLog(), std::string("Holepunching - ") + kRouterB), 1);
  EXPECT_EQ(CountContaining(a.Log(), std::string("connected from ") + kRouterB), 1) << "A's game did not take B";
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
