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
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../net/NetFixture.h"
#include "game/Pickup.h"
#include "game/Player.h"
#include "core/Pak.h"
#include "net/GameInfo.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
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
    master = std::make_unique<MasterServerProcess>(masterExtra);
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
  std::vector<std::string> masterExtra;  // more switches for the master server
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
    ASSERT_NO_FATAL_FAILURE(LoadGround(map));
    ASSERT_TRUE(Pump([&] { return OwnAvatar() != nullptr; }, 15000, [] { TNetwork::Update(); })) << "no avatar";
  }

  // Packet 14 as the owner's client sends it: the avatar stands with its
  // collision box centred on (cx, cy) and holds interact when asked. The
  // server takes only places the avatar can walk to, so it walks there
  // first (WalkTo).
  void StandAt(float cx, float cy, bool interact) {
    if (std::hypot(cx - 26 - 5 - at.first, cy - 43 - 7 - at.second) > 0.5f) WalkTo(cx, cy);
    SendAt(cx - 26 - 5, cy - 43 - 7, interact);
  }
  void SendAt(float x, float y, bool interact) {
    auto p = TPacket::Create(PACKET_PLAYER_INPUT);
    p->Stream->WriteByte(interact ? TPlayer::INPUT_INTERACT : 0);
    p->Stream->WriteFloat(x);
    p->Stream->WriteFloat(y);
    p->Stream->WriteByte(3);
    p->Send(TNetwork::Stream);
  }
  // This client's avatar as the server created it here; null before.
  PlayerRef OwnAvatar() const {
    if (!TNetwork::LocalClient) return nullptr;
    for (const PlayerRef& p : LivePlayers())
      if (p->_clientID == TNetwork::LocalClient->_id) return p;
    return nullptr;
  }
  // The map's walls as the avatar meets them (its collision box, tiles of
  // the modes 0 to 5), from the same map file the server runs.
  void LoadGround(const std::string& map) {
    std::vector<const TEntity*> before;
    for (const EntityRef& e : EntityList.Items()) before.push_back(e.get());
    ground = CreateMap();
    ASSERT_EQ(ground->Load(map), 1) << map;
    for (const EntityRef& e : std::vector<EntityRef>(EntityList.Items())) {
      if (std::find(before.begin(), before.end(), e.get()) != before.end()) continue;
      // The way to a place goes round the pickups lying on it: they are
      // taken only where the test stands.
      // Here without pictures their boxes may be empty or small: a picture's
      // room round them as well.
      if (dynamic_cast<const TPickup*>(e.get())) {
        pickups.push_back({e->X + e->CollisionBoxX - 2, e->Y + e->CollisionBoxY - 2, e->CollisionBoxWidth + 4.0f,
                           e->CollisionBoxHeight + 4.0f});
        pickups.push_back({e->X - 8, e->Y - 8, 48, 80});
      }
      e->Dispose();
    }
  }
  static bool Overlap(const std::array<float, 4>& r, float x, float y, float w, float h) {
    return x < r[0] + r[2] && x + w > r[0] && y < r[1] + r[3] && y + h > r[1];
  }
  bool Walkable(float x, float y) const {
    if (!ground) return true;
    for (const auto* list : {&pickups, &livePickups})
      for (const auto& r : *list)
        if (Overlap(r, x + 26, y + 43, 10, 14) && !Overlap(r, goal.first + 26, goal.second + 43, 10, 14) &&
            !Overlap(r, from.first + 26, from.second + 43, 10, 14))
          return false;
    for (const ObjectRef& hit : ground->RectCollide(x + 26, y + 43, 10, 14, layer, 0, 1))
      if (auto* tile = dynamic_cast<const TMapTile*>(hit.get()); tile && tile->CollisionMode >= 0 && tile->CollisionMode <= 5)
        return false;
    return true;
  }
  // Walks the avatar (collision box centre) to (cx, cy) around the walls at
  // a little under walking speed, sending packet 14 as the game does.
  void WalkTo(float cx, float cy) {
    if (PlayerRef p = OwnAvatar(); p && !walked) {
      at = {p->X, p->Y};
      layer = p->LayerIndex;
    }
    walked = true;
    // Pickups the server made during play (a lock's reward) lie in the way too.
    livePickups.clear();
    for (const EntityRef& e : EntityList.Items())
      if (auto* pickup = dynamic_cast<const TPickup*>(e.get()); pickup && !e->Disposed && pickup->_isSpawned)
        livePickups.push_back({e->X - 8, e->Y - 8, 48, 80});
    const float gx = cx - 26 - 5, gy = cy - 43 - 7;
    goal = {gx, gy};
    from = at;  // what it stands on now it has touched already
    constexpr float STEP = 4.0f;
    const int w = ground ? GetMapWidth(*ground, 1) : 4096, h = ground ? GetMapHeight(*ground, 1) : 4096;
    // Cells of STEP pixels; a margin round the map for starts past its edge.
    constexpr int MARGIN = 16;
    const int cols = w / int(STEP) + 2 * MARGIN, rows = h / int(STEP) + 2 * MARGIN;
    auto key = [&](int x, int y) { return (y + MARGIN) * cols + (x + MARGIN); };
    auto inside = [&](int x, int y) { return x >= -MARGIN && y >= -MARGIN && x < cols - MARGIN && y < rows - MARGIN; };
    const int sx = int(std::lround(at.first / STEP)), sy = int(std::lround(at.second / STEP));
    const int ex = int(std::lround(gx / STEP)), ey = int(std::lround(gy / STEP));
    std::vector<int> cameFrom(size_t(cols * rows), -1);
    std::vector<std::pair<int, int>> queue{{sx, sy}};
    if (!inside(sx, sy) || !inside(ex, ey)) queue.clear();
    else cameFrom[size_t(key(sx, sy))] = key(sx, sy);
    bool found = false;
    for (size_t head = 0; head < queue.size() && !found; ++head) {
      auto [x, y] = queue[head];
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (!inside(nx, ny) || cameFrom[size_t(key(nx, ny))] >= 0) continue;
        if (!(nx == ex && ny == ey) && !Walkable(float(nx) * STEP, float(ny) * STEP)) continue;
        cameFrom[size_t(key(nx, ny))] = key(x, y);
        queue.push_back({nx, ny});
        if (nx == ex && ny == ey) found = true;
      }
    }
    std::vector<std::pair<float, float>> path{{gx, gy}};
    if (found)
      for (int k = cameFrom[size_t(key(ex, ey))]; k != key(sx, sy); k = cameFrom[size_t(k)])
        path.push_back({float(k % cols - MARGIN) * STEP, float(k / cols - MARGIN) * STEP});
    std::reverse(path.begin(), path.end());
    // 50 pixels a second, a packet every 25 ms.
    for (auto [px, py] : path) {
      while (std::hypot(px - at.first, py - at.second) > 0.01f) {
        const float d = std::hypot(px - at.first, py - at.second), step = std::min(d, 1.25f);
        at.first += (px - at.first) / d * step;
        at.second += (py - at.second) / d * step;
        SendAt(at.first, at.second, false);
        const int until = MilliSecs() + 25;
        Pump([&] { return MilliSecs() >= until; }, 1000, [] { TNetwork::Update(); });
      }
    }
  }
  // Keeps standing there until the server's log holds the line (count times).
  bool StandUntil(float cx, float cy, bool interact, const std::string& line, int count, int ms) {
    StandAt(cx, cy, interact);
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
  MapRef ground;                    // the map's walls, for walking
  std::vector<std::array<float, 4>> pickups, livePickups;  // boxes the walk goes round
  std::pair<float, float> at{0, 0};  // where this client has its avatar
  std::pair<float, float> goal{0, 0}, from{0, 0};
  int layer = 2;
  bool walked = false;
};
