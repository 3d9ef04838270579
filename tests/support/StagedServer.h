// The real program as a game server on one shipped map: a copy of the
// staged installation started with "-server 1 -map ...", our master server
// beside it for the join tokens, and what the server logged. StagedServerTest
// joins it over a real socket with the client side of the network service
// and walks the avatar by input packets as a player's client does.
//
//   fixtures::StagedServer server;
//   ASSERT_TRUE(server.Install("rfoutpost"));
//   server.Start("pak::Bin\\Maps\\outpost.map");   // ASSERT_NO_FATAL_FAILURE
//   server.Count(") exploded");
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../net/NetFixture.h"
#include "game/Player.h"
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

namespace fixtures {

class StagedServer {
 public:
  ~StagedServer() { Stop(); }

  // A temporary folder (prefix.XXXXXX) with a home and the installation copy.
  bool Install(const std::string& prefix) {
    namespace fs = std::filesystem;
    const std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    if (!fs::is_regular_file(staged + "/data/game.dat")) return false;
    std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return false;
    root = pattern;
    inst = root + "/inst";
    fs::create_directories(root + "/home");
    InstallStagedCopy(staged, inst);
    return true;
  }

  // The master server, `player` logged in on it (LocalGameProfile, whose
  // join token the server checks) and the server hosting `map` (empty: its
  // own default) with the extra arguments.
  void Start(const std::string& map, const std::vector<std::string>& extra = {}) {
    port = ENet_FreeUDPPort();
    ASSERT_NE(port, 0);
    std::vector<std::string> argv = {"env",       "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                                     inst + "/Rotfall", "-server", "1", "-port", std::to_string(port)};
    if (!map.empty()) argv.insert(argv.end(), {"-map", map});
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The program ends when it finds no master server.
    master = std::make_unique<MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    if (!player.empty()) {
      LocalGameProfile() = master->LogIn(player);
      ASSERT_TRUE(LocalGameProfile());
    }
    server = TProcess::Create(argv);
    ASSERT_TRUE(server);
    const std::string hosting = "Hosting server on port " + std::to_string(port) + "...";
    ASSERT_TRUE(WaitForOutputLine(server, hosting)) << "the server never said \"" << hosting << "\"";
  }

  // Ends both programs and removes the folder.
  void Stop() {
    if (server) server->Terminate();
    server.reset();
    LocalGameProfile().reset();
    master.reset();
    if (!root.empty()) std::filesystem::remove_all(root);
    root.clear();
  }

  std::vector<std::string> Log() const { return LogLinesIn(inst + "/logs"); }
  // The server's last lines, for a failure's message.
  std::string Tail(size_t n = 12) const {
    const auto log = Log();
    std::string out;
    for (size_t i = log.size() > n ? log.size() - n : 0; i < log.size(); ++i) out += "\n  " + log[i];
    return out;
  }
  int Count(const std::string& text) const {
    const auto log = Log();
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // Every line holding the text, for a failure's message.
  std::string Lines(const std::string& text) const {
    std::string out;
    for (const std::string& l : Log())
      if (l.find(text) != std::string::npos) out += "\n  " + l;
    return out;
  }
  // The first line holding the text; empty without one.
  std::string Find(const std::string& text) const {
    for (const std::string& l : Log())
      if (l.find(text) != std::string::npos) return l;
    return "";
  }

  std::string player = "Tester";  // logged in by Start; empty: nobody
  std::string root, inst;
  int port = 0;
  ProcessRef server;
  std::unique_ptr<MasterServerProcess> master;
};

}  // namespace fixtures

// Joins a staged server through the client side of the network service;
// the map it is told of is only noted, the avatar moves by input packets.
class StagedServerTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_TRUE(staged.Install(Prefix())) << "the \"game\" target has not staged " << ROTFALL_BINARY_DIR << "/game";
    RegisterPakScheme();
  }
  void TearDown() override {
    TNetwork::Close();
    staged.Stop();
    TGameInfo::ResetClient();
    ResetNetworkHooks();
    NetTest::TearDown();
    DisposeAllPakFiles();
  }
  // The temporary folder's name.
  virtual std::string Prefix() const = 0;

  // Starts the server on `map` and joins it; the map the server names is
  // checked and the spawn asked for.
  void StartAndJoin(const std::string& map) {
    ASSERT_NO_FATAL_FAILURE(staged.Start(map));
    net.TokenFromMaster = true;
    base = TPakFile::New();
    ASSERT_EQ(base->Load(staged.inst + "/data/game.dat"), 1);
    net.Loaded.clear();
    TJoinInfo info;
    info.Name = "staged";
    info.IP = "127.0.0.1";
    info.Port = staged.port;
    ASSERT_EQ(TNetwork::ConnectToServer(info), CONNECT_OK);
    ASSERT_TRUE(Pump([&] { return !net.Loaded.empty(); }, 10000, [] { TNetwork::Update(); }));
    EXPECT_EQ(ToLower(net.LastLoaded()), ToLower(map));
    TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(TNetwork::Stream);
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
            return staged.Count(line) >= count;
          }
          return false;
        },
        ms, [] { TNetwork::Update(); });
  }

  fixtures::StagedServer staged;
  PakRef base;
};
