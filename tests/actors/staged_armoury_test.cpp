// The real program as a game server on the armoury map (the staged
// installation started with "-server 1 -map ..."), joined over a real socket
// by a client made here through the client side of the network service. The
// client walks its avatar by input packets as a player's client does; what
// the server decided is read from its log.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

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

class StagedArmoury : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    std::string pattern = (fs::temp_directory_path() / "rfarmoury.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    inst = root + "/inst";
    fs::create_directories(root + "/home");
    fs::copy(staged, inst, fs::copy_options::recursive);
    fs::remove_all(inst + "/logs");
    fs::create_directories(inst + "/logs");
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
                                     "pak::Bin\\Maps\\armoury.map"};
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    // The server asks the master server who a joining player is, by the
    // join token the player's master connection hands out.
    LocalGameProfile() = master->LogIn("Tester");
    ASSERT_TRUE(LocalGameProfile());
    NetworkHooks().JoinToken = [] { return TGameInfo::RequestJoinToken(); };
    server = TProcess::Create(argv);
    ASSERT_TRUE(server);
    const std::string hosting = "Hosting server on port " + std::to_string(port) + "...";
    ASSERT_TRUE(fixtures::WaitForOutputLine(server, hosting)) << "the server never said \"" << hosting << "\"";
  }

  std::vector<std::string> ServerLog() { return fixtures::LogLinesIn(inst + "/logs"); }
  // The server's last lines, for a failure's message.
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
  // Keeps standing there until the server's log holds the line (count times).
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

  std::string root, inst;
  int port = 0;
  ProcessRef server;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(StagedArmoury, KeysKeycardsChestWeaponsCrateDebrisPlateAndTurretOverARealSocket) {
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
  EXPECT_EQ(ToLower(loaded), "pak::bin\\maps\\armoury.map");

  // Asks to be spawned (after the map's intro delay) and walks onto the key.
  TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(TNetwork::Stream);
  ASSERT_TRUE(StandUntil(56, 104, false, "of Type TKeyPickup.", 1, 40000)) << "the key was never taken";
  // Standing on the spot takes nothing more.
  StandUntil(56, 104, false, "of Type TKeyPickup.", 2, 1500);
  EXPECT_EQ(Count("of Type TKeyPickup."), 1);

  // The lock wants the key held for five seconds.
  ASSERT_TRUE(StandUntil(232, 176, true, "interacted with object", 1, 15000)) << "the lock never opened";
  // The chest opens at once and spills its coins.
  ASSERT_TRUE(StandUntil(64, 178, true, "interacted with object", 2, 10000)) << "the chest never opened";
  EXPECT_EQ(Count("Despawned pickup"), 1);

  // A keycard opens the red door.
  ASSERT_TRUE(StandUntil(120, 104, false, "of Type TKeycardPickup.", 1, 5000)) << "the keycard was never taken";
  ASSERT_TRUE(StandUntil(288, 168, true, "interacted with object", 3, 5000)) << "the red door never opened";

  // A shotgun, its explosive rounds, and the crate tops them up.
  ASSERT_TRUE(StandUntil(344, 54, false, "changed picked up weapon Shotgun.", 1, 5000)) << "no shotgun" << Tail();
  EXPECT_EQ(Count("of Type TShotgunPickup."), 1);
  EXPECT_EQ(Count("of Type TDoubleBarrelShotgunPickup."), 0);
  ASSERT_TRUE(StandUntil(206, 104, false, "picked up weapon modifier Explosive.", 1, 5000)) << "no explosive rounds" << Tail();
  ASSERT_TRUE(StandUntil(444, 183, true, "used ammo create", 1, 5000)) << "the crate gave nothing" << Tail();

  // Paid debris goes, and the pressure plate fires once per step onto it.
  ASSERT_TRUE(StandUntil(176, 176, true, "purchased barricade", 1, 5000)) << "the debris stayed" << Tail();
  ASSERT_TRUE(StandUntil(496, 256, false, " fired.", 1, 5000)) << "the plate never fired";
  StandUntil(496, 256, false, " fired.", 2, 1000);
  EXPECT_EQ(Count(" fired."), 1);
  StandUntil(400, 400, false, "no such line", 1, 1000);  // steps off
  ASSERT_TRUE(StandUntil(496, 256, false, " fired.", 2, 5000)) << "the plate did not fire again after leaving it";

  // The map's turret shoots the zombies that come for the player from the east yard.
  ASSERT_TRUE(StandUntil(300, 300, false, "with Uzi", 1, 90000)) << "the turret never hit a zombie" << Tail();
}

}  // namespace
