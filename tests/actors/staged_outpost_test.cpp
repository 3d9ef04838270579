// The real program as a game server on the outpost map (a copy of the
// staged installation started with "-server 1 -map ..."), joined over a real
// socket by a client made here through the client side of the network
// service. The client walks its avatar by input packets as a player's
// client does; what the server decided is read from its log: the exploder
// that comes for the player charges and bursts, a survivor asked to follow
// walks with the player into the camp and counts, and once the pit is open
// its trailer comes out leaving acid behind.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "../net/NetFixture.h"
#include "actors/Player.h"
#include "core/Pak.h"
#include "net/GameInfo.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/LogLines.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"

namespace fs = std::filesystem;

namespace {

class StagedOutpost : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    std::string pattern = (fs::temp_directory_path() / "rfoutpost.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    inst = root + "/inst";
    fs::create_directories(root + "/home");
    fixtures::InstallStagedCopy(staged, inst);
    RegisterPakScheme();
  }
  void TearDown() override {
    TNetwork::Close();
    if (server) server->Terminate();
    LocalGameProfile().reset();
    master.reset();
    ResetNetworkHooks();
    NetTest::TearDown();
    DisposeAllPakFiles();
    fs::remove_all(root);
  }

  void StartServer() {
    port = ENet_FreeUDPPort();
    ASSERT_NE(port, 0);
    std::vector<std::string> argv = {"env",       "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                                     inst + "/Rotfall", "-server", "1", "-port", std::to_string(port), "-map",
                                     "pak::Bin\\Maps\\outpost.map"};
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    LocalGameProfile() = master->LogIn("Tester");
    ASSERT_TRUE(LocalGameProfile());
    NetworkHooks().JoinToken = [] { return TGameInfo::RequestJoinToken(); };
    server = TProcess::Create(argv);
    ASSERT_TRUE(server);
    const std::string hosting = "Hosting server on port " + std::to_string(port) + "...";
    ASSERT_TRUE(fixtures::WaitForOutputLine(server, hosting)) << "the server never said \"" << hosting << "\"";
  }

  std::vector<std::string> ServerLog() { return fixtures::LogLinesIn(inst + "/logs"); }
  std::string Tail(size_t n = 12) {
    const auto log = ServerLog();
    std::string out;
    for (size_t i = log.size() > n ? log.size() - n : 0; i < log.size(); ++i) out += "\n  " + log[i];
    return out;
  }
  int Count(const std::string& text) {
    const auto log = ServerLog();
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // Every line holding the text, for a failure's message.
  std::string Lines(const std::string& text) {
    std::string out;
    for (const std::string& l : ServerLog())
      if (l.find(text) != std::string::npos) out += "\n  " + l;
    return out;
  }
  std::string Find(const std::string& text) {
    for (const std::string& l : ServerLog())
      if (l.find(text) != std::string::npos) return l;
    return "";
  }

  // Packet 14 as the owner's client sends it: the avatar stands with its
  // collision box centred on (cx, cy) and holds interact when asked.
  void StandAt(float cx, float cy, bool interact) {
    auto p = TPacket::Create(PACKET_PLAYER_INPUT);
    p->Stream->WriteByte(interact ? TPlayer::INPUT_INTERACT : 0);
    p->Stream->WriteFloat(cx - 26 - 5);
    p->Stream->WriteFloat(cy - 43 - 7);
    p->Stream->WriteByte(3);
    p->Send(TNetwork::Stream);
  }
  bool StandUntil(float cx, float cy, bool interact, const std::string& line, int count, int ms) {
    int last = 0;
    return Pump(
        [&] {
          const int now = MilliSecs();
          if (now - last > 100) {
            last = now;
            StandAt(cx, cy, interact);
            return Count(line) >= count;
          }
          return false;
        },
        ms, [] { TNetwork::Update(); });
  }
  // Walks from x0 to x1 along y at `speed` pixels a tenth of a second.
  void WalkEast(float x0, float x1, float y, float speed) {
    float x = x0;
    int last = 0;
    Pump(
        [&] {
          const int now = MilliSecs();
          if (now - last > 100) {
            last = now;
            x = std::min(x1, x + speed);
            StandAt(x, y, false);
          }
          return x >= x1;
        },
        60000, [] { TNetwork::Update(); });
  }

  std::string root, inst;
  int port = 0;
  ProcessRef server;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(StagedOutpost, AnExploderBurstsASurvivorWalksIntoTheCampAndTheTrailerLeavesAcidOverARealSocket) {
  StartServer();
  PakRef base = TPakFile::New();
  ASSERT_EQ(base->Load(inst + "/data/game.dat"), 1);
  std::string loaded;
  NetworkHooks().LoadMap = [&](const std::string& location) { loaded = location; };
  TJoinInfo info;
  info.Name = "staged";
  info.IP = "127.0.0.1";
  info.Port = port;
  ASSERT_EQ(TNetwork::ConnectToServer(info), CONNECT_OK);
  ASSERT_TRUE(Pump([&] { return !loaded.empty(); }, 10000, [] { TNetwork::Update(); }));
  EXPECT_EQ(ToLower(loaded), "pak::bin\\maps\\outpost.map");
  TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(TNetwork::Stream);

  // The exploder in the hall comes for the player, charges and bursts.
  ASSERT_TRUE(StandUntil(150, 124, false, ") exploded", 1, 60000)) << "no exploder burst" << Tail();
  EXPECT_EQ(Count("Damaged Survivor"), 0);

  // Beside the west survivor (its feet at 304,124), holding interact for its three seconds.
  ASSERT_TRUE(StandUntil(282, 124, true, "interacted with object", 1, 15000)) << "the survivor never agreed" << Tail();
  // Walking slowly east the survivor keeps up, and the camp takes it in.
  WalkEast(282, 520, 124, 3);
  ASSERT_TRUE(StandUntil(520, 124, false, "reached safety", 1, 20000))
      << "the survivor was not rescued" << Lines("Survivor") << Tail();
  std::smatch m;
  const std::string safe = Find("reached safety");
  ASSERT_TRUE(std::regex_search(safe, m, std::regex("score (\\d+)"))) << safe;
  EXPECT_GE(std::stoi(m[1]), 5000) << safe;
  EXPECT_EQ(Count("reached safety"), 1);
  EXPECT_EQ(Count("lost its player"), 0);

  // The switch opens the pit; the trailer comes out for the player, leaving its acid.
  ASSERT_TRUE(StandUntil(264, 208, true, "interacted with object", 2, 15000)) << "the pit stayed shut" << Tail();
  ASSERT_TRUE(StandUntil(304, 180, false, "left acid of range 16", 1, 30000)) << "no acid" << Tail();
}

}  // namespace
