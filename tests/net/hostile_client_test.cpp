// Hostile clients against the real program as a dedicated server (the staged
// installation, "-server 1" on the depot map, a free port, a real master
// server). Every peer joins through the client's own handshake and then
// speaks raw packets: the attacker forges world events, chat, notices and
// votes, a flood opens a hundred connections, the victim plays on and the
// witness sees what the server relays. Nothing forged may change the world
// or reach anyone, and the server goes on serving the honest peers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "net/Chat.h"
#include "net/GameProfile.h"
#include "net/NetworkClient.h"
#include "net/PacketStream.h"
#include "net/Vote.h"
#include "game/Player.h"
#include "support/StagedServer.h"
#include "support/ProcessFigures.h"

namespace {

// World event ids as the actor classes number them.
constexpr int PLAYER_DAMAGE = 6, PLAYER_GIVE_HEALTH = 7, PLAYER_KILL = 8, PLAYER_GIVE_BUFF = 14,
              PLAYER_GIVE_ARMOUR = 15, PLAYER_MOVE_OBJECT = 16, PLAYER_END_MOVE_OBJECT = 17, PLAYER_CHANGE_WEAPON = 3;
constexpr int USE = 0, COIN_PICKUP = 5, MINE_TRIPPED = 21;
constexpr int ZOMBIE_DAMAGE = 3, ZOMBIE_KILL = 4, ZOMBIE_DECAPITATE = 5;
constexpr int VEND = 10, CORRECT_POSITION = 18;
constexpr int PROP_DAMAGE = 3, PROP_DESTROY = 4;
// Weapon ids of the game's definitions.
constexpr int PISTOL = 1, ROCKET_LAUNCHER = 10;

struct Peer {
  std::string name;
  ENetSocketRef socket;
  PacketStreamRef stream;
  int id = -1;
  std::vector<PacketRef> got;
};

struct Event {
  int id = 0, uid = 0;
  std::vector<uint8_t> args;
};

class HostileClients : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfhostile"; }
  void SetUp() override {
    staged.player.clear();  // every peer logs in as itself
    ASSERT_NO_FATAL_FAILURE(StagedServerTest::SetUp());
    // The same archive as the server's: the join compares the hashes.
    base = TPakFile::New();
    ASSERT_EQ(base->Load(staged.inst + "/data/game.dat"), 1);
    const std::string map = HostedMap();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(staged.Start(map));
  }
  virtual std::string HostedMap() { return "pak::Bin\\Maps\\depot.map"; }
  void TearDown() override {
    peers.clear();
    flood.clear();
    StagedServerTest::TearDown();
  }

  // Joins with an account of its own through the game's handshake, then
  // asks to be spawned.
  Peer& Join(const std::string& name) {
    auto p = std::make_unique<Peer>();
    p->name = name;
    // Logged in: the join carries the master server's token for the account.
    LocalGameProfile() = staged.master->LogIn(name);
    EXPECT_TRUE(LocalGameProfile());
    net.TokenFromMaster = true;
    p->socket = ENet_CreateTCPSocket(0, 0);
    EXPECT_EQ(ENet_ConnectSocket(p->socket, LOCALHOST, staged.port, 0, 1, 5000), 1);
    p->stream = TAuxSocketStream::CreateAux(p->socket, 1);
    EXPECT_EQ(TPendingSocket::ConnectToServer(p->socket, p->stream, ""), CONNECT_OK);
    p->id = TNetwork::LocalClient ? TNetwork::LocalClient->_id : -1;
    TNetworkClient::Clients().clear();
    TNetwork::LocalClient = nullptr;
    TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(p->stream);
    peers.push_back(std::move(p));
    return *peers.back();
  }

  void Collect() {
    const int now = MilliSecs();
    for (auto& p : peers) {
      if (!p->stream) continue;
      if (now - lastPing > 500) TPacket::Create(PACKET_PING)->Send(p->stream);
      p->stream->Update(0);
      while (PacketRef packet = p->stream->PopPacket()) p->got.push_back(packet);
    }
    if (now - lastPing > 500) lastPing = now;
    while (staged.server->IOAvailable()) staged.server->ReadLine();
  }
  void Run(int ms) {
    Pump([] { return false; }, ms, [this] { Collect(); });
  }
  bool RunUntil(const std::function<bool()>& done, int ms) { return Pump(done, ms, [this] { Collect(); }); }

  // The uid and client byte of every entity of a class the peer was told to create.
  static std::vector<std::pair<int, int>> Created(const Peer& p, const std::string& cls) {
    std::vector<std::pair<int, int>> found;
    for (const PacketRef& packet : p.got) {
      if (packet->ID != PACKET_CREATE_OBJECT) continue;
      packet->Stream->Seek(0);
      if (ReadPacketText(*packet->Stream, 4) != cls) continue;
      const int uid = packet->Stream->ReadInt();
      found.emplace_back(uid, packet->Stream->ReadByte());
    }
    return found;
  }
  static int AvatarOf(const Peer& watcher, const Peer& owner) {
    for (auto [uid, client] : Created(watcher, "TPlayer"))
      if (client == owner.id) return uid;
    return -1;
  }
  // World events the peer received for entity uid.
  static std::vector<Event> EventsOn(const Peer& p, int uid) {
    std::vector<Event> events;
    for (const PacketRef& packet : p.got) {
      if (packet->ID != PACKET_WORLD_EVENT) continue;
      packet->Stream->Seek(0);
      Event e;
      e.id = packet->Stream->ReadByte();
      packet->Stream->ReadInt();
      e.uid = packet->Stream->ReadInt();
      e.args.resize(size_t(packet->Stream->ReadShort()));
      if (!e.args.empty()) packet->Stream->ReadBytes(e.args.data(), int64_t(e.args.size()));
      if (e.uid == uid) events.push_back(e);
    }
    return events;
  }
  static int Count(const Peer& p, int id) {
    return int(std::count_if(p.got.begin(), p.got.end(), [&](const PacketRef& x) { return x->ID == id; }));
  }
  static void SendEvent(Peer& from, int id, int uid, const TBank& args) {
    auto e = TPacket::Create(PACKET_WORLD_EVENT);
    e->Stream->WriteByte(id);
    e->Stream->WriteInt(0);
    e->Stream->WriteInt(uid);
    e->Stream->WriteShort(int(args.Size()));
    if (args.Size()) e->Stream->WriteBytes(args.Buf(), int64_t(args.Size()));
    e->Send(from.stream, PACKET_RELIABLE, CHANNEL_EVENTS);
  }
  static void SendChat(Peer& from, const std::string& text, int action, int fromID) {
    auto p = TPacket::Create(PACKET_CHAT);
    p->Stream->WriteInt(-1);
    p->Stream->WriteInt(fromID);
    WritePacketText(*p->Stream, text, 4);
    p->Stream->WriteByte(action);
    p->Send(from.stream);
  }
  // The chat lines (text, action) the peer received.
  static std::vector<std::pair<std::string, int>> ChatLines(const Peer& p) {
    std::vector<std::pair<std::string, int>> lines;
    for (const PacketRef& packet : p.got) {
      if (packet->ID != PACKET_CHAT) continue;
      packet->Stream->Seek(0);
      packet->Stream->ReadInt();
      packet->Stream->ReadInt();
      std::string text = ReadPacketText(*packet->Stream, 4);
      lines.emplace_back(text, packet->Stream->ReadByte());
    }
    return lines;
  }
  size_t Logged(const std::string& text) {
    std::vector<std::string> log = staged.Log();
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // The honest peer's line reaches the witness, and the server still answers pings.
  void ExpectServing(Peer& honest, Peer& witness, const std::string& line) {
    SendChat(honest, line, TChatMessage::ACTION_NORMAL, honest.id);
    const int pongs = Count(honest, PACKET_PONG);
    EXPECT_TRUE(RunUntil(
        [&] {
          auto lines = ChatLines(witness);
          return Count(honest, PACKET_PONG) > pongs &&
                 std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == line; });
        },
        10000))
        << "the server stopped serving " << honest.name;
    EXPECT_TRUE(staged.server->Status()) << "the server ended";
  }

  static TBank Bytes(const std::function<void(TStream&)>& write) {
    TBankStream s;
    write(s);
    return TBank(s.Bank()->Data());
  }

  // Where the owner's avatar was created, as the watcher was told.
  static std::pair<float, float> SpawnOf(const Peer& watcher, const Peer& owner, int* layer = nullptr) {
    for (const PacketRef& packet : watcher.got) {
      if (packet->ID != PACKET_CREATE_OBJECT) continue;
      packet->Stream->Seek(0);
      if (ReadPacketText(*packet->Stream, 4) != "TPlayer") continue;
      packet->Stream->ReadInt();
      if (packet->Stream->ReadByte() != owner.id) continue;
      TPlayerSnapshot record;
      record.Load(*packet->Stream);
      if (layer) *layer = record.LayerIndex;
      return {record.X, record.Y};
    }
    return {0, 0};
  }
  static PacketRef InputPacket(int bits, float x, float y, int facing) {
    auto p = TPacket::Create(PACKET_PLAYER_INPUT);
    p->Stream->WriteByte(bits);
    p->Stream->WriteFloat(x);
    p->Stream->WriteFloat(y);
    p->Stream->WriteByte(facing);
    return p;
  }

  int lastPing = 0;
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<ENetSocketRef> flood;
};

TEST_F(HostileClients, ForgedEventsChatVotesAndAFloodChangeNothing) {
  Peer& victim = Join("Victim");
  Peer& attacker = Join("Mallory");
  Peer& witness = Join("Witness");
  ASSERT_TRUE(RunUntil([&] { return AvatarOf(witness, victim) >= 0 && AvatarOf(witness, attacker) >= 0; }, 15000))
      << "no avatars were spawned";
  // Zombies of the depot's zones, and its doors, switch and exit.
  RunUntil([&] { return !Created(witness, "TZombie").empty() || !Created(witness, "TFodderZombie").empty(); }, 15000);
  const int victimAvatar = AvatarOf(witness, victim), ownAvatar = AvatarOf(witness, attacker);
  auto zombies = Created(witness, "TFodderZombie");
  const auto plain = Created(witness, "TZombie");
  for (auto z : plain) zombies.push_back(z);
  auto usables = Created(witness, "TDoor");
  for (auto u : Created(witness, "TSwitch")) usables.push_back(u);
  for (auto u : Created(witness, "TMapExitTrigger")) usables.push_back(u);
  ASSERT_FALSE(usables.empty()) << "the depot has no usable objects";
  ExpectServing(victim, witness, "before");
  for (auto& p : peers) p->got.clear();
  // The server's memory and processor use: three players at play, then
  // through the attack below.
  const pid_t serverPid = staged.server->Pid();
  int64_t cpu = CpuMs(serverPid);
  auto wall = std::chrono::steady_clock::now();
  Run(1000);
  const auto permille = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall);
    return ms.count() > 0 ? (CpuMs(serverPid) - cpu) * 1000 / ms.count() : -1;
  };
  Figure("server_rss_kib_before_attack", ResidentKiB(serverPid));
  Figure("server_cpu_permille_before_attack", permille());
  int64_t rssMax = 0;
  cpu = CpuMs(serverPid);
  wall = std::chrono::steady_clock::now();

  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto damage = [](float amount) {
    return Bytes([amount](TStream& s) {
      s.WriteFloat(amount), s.WriteFloat(0), s.WriteFloat(0), s.WriteInt(-1), s.WriteByte(0);
    });
  };
  struct Forged {
    const char* what;
    int id, uid;
    TBank args;
  };
  std::vector<Forged> forged = {
      {"kill another's avatar", PLAYER_KILL, victimAvatar,
       Bytes([](TStream& s) { s.WriteFloat(0), s.WriteByte(0), s.WriteInt(0); })},
      {"damage another's avatar", PLAYER_DAMAGE, victimAvatar, damage(50)},
      {"NaN damage", PLAYER_DAMAGE, ownAvatar, damage(nan)},
      {"negative damage", PLAYER_DAMAGE, ownAvatar, damage(-1000)},
      {"heal", PLAYER_GIVE_HEALTH, ownAvatar, Bytes([](TStream& s) { s.WriteFloat(1e9f); })},
      {"armour", PLAYER_GIVE_ARMOUR, ownAvatar, Bytes([](TStream& s) { s.WriteFloat(1e9f); })},
      {"buff", PLAYER_GIVE_BUFF, ownAvatar, Bytes([](TStream& s) { s.WriteInt(0); })},
      {"weapon", PLAYER_CHANGE_WEAPON, ownAvatar,
       Bytes([](TStream& s) { s.WriteByte(3), s.WriteString("Uzi"), s.WriteByte(0); })},
      {"carry a door", PLAYER_MOVE_OBJECT, ownAvatar, Bytes([&](TStream& s) { s.WriteInt(usables[0].first); })},
      {"put down what it does not carry", PLAYER_END_MOVE_OBJECT, victimAvatar,
       Bytes([](TStream& s) { s.WriteFloat(-5000), s.WriteFloat(-5000); })},
      {"coin pickup on what is no coin", COIN_PICKUP, usables[0].first, TBank()},
      {"trip a mine that is none", MINE_TRIPPED, ownAvatar, TBank()},
  };
  for (auto [uid, client] : usables)
    forged.push_back({"use in another's name", USE, uid, Bytes([&](TStream& s) { s.WriteByte(victim.id); })});
  // The exit is at the far end of the depot from the starts.
  for (auto [uid, client] : Created(witness, "TMapExitTrigger"))
    forged.push_back({"use from across the map", USE, uid, Bytes([&](TStream& s) { s.WriteByte(attacker.id); })});
  for (auto [uid, client] : zombies) {
    auto credit = [&](TStream& s) { s.WriteFloat(0), s.WriteByte(1), s.WriteByte(0), s.WriteByte(255), s.WriteByte(victim.id); };
    forged.push_back({"zombie kill with another's credit", ZOMBIE_KILL, uid, Bytes(credit)});
    forged.push_back({"zombie beheading", ZOMBIE_DECAPITATE, uid,
                      Bytes([&](TStream& s) { s.WriteFloat(0), s.WriteByte(0), s.WriteByte(255), s.WriteByte(attacker.id); })});
    forged.push_back({"NaN zombie damage", ZOMBIE_DAMAGE, uid, Bytes([&](TStream& s) {
                        s.WriteFloat(nan), s.WriteFloat(0), s.WriteByte(0), s.WriteByte(0), s.WriteByte(255);
                        s.WriteFloat(0), s.WriteFloat(0), s.WriteByte(attacker.id);
                      })});
  }
  for (const Forged& f : forged) SendEvent(attacker, f.id, f.uid, f.args);
  Run(1000);
  // A kill claimed on a zombie the server still runs tells it the claimer's
  // copy is gone (its hits were refused): the zombie is made again for the
  // claimer alone.
  auto remade = [&](const Peer& p) {
    int n = 0;
    for (auto [uid, client] : Created(p, "TZombie"))
      n += int(std::count_if(plain.begin(), plain.end(), [&](const auto& z) { return z.first == uid; }));
    return n;
  };
  if (!plain.empty()) {
    EXPECT_GE(remade(attacker), 1);
  }
  EXPECT_EQ(remade(witness), 0);

  // Chat: a notice in the server's style, a line in another's name.
  SendChat(attacker, "Victim was killed in action.", TChatMessage::ACTION_PLAIN, attacker.id);
  SendChat(attacker, "I give up", TChatMessage::ACTION_NORMAL, victim.id);
  // A vote to a map the server does not have.
  auto vote = TPacket::Create(PACKET_VOTE_CALL);
  vote->Stream->WriteByte(TNetworkVote::VOTE_CHANGE_MAP);
  WritePacketText(*vote->Stream, "nosuchmap", 1);
  vote->Send(attacker.stream);

  ExpectServing(victim, witness, "after the forgeries");
  for (const Forged& f : forged) {
    SCOPED_TRACE(f.what);
    for (const Event& e : EventsOn(witness, f.uid)) EXPECT_NE(e.id, f.id) << "relayed to the witness";
  }
  EXPECT_EQ(Logged("Killed player("), 0u);
  EXPECT_EQ(Logged("regained"), 0u);
  EXPECT_EQ(Logged("interacted with object"), 0u);
  EXPECT_GE(Logged("Dropped world event from client " + std::to_string(attacker.id)), 1u)
      << [&] {
           std::string all;
           for (const std::string& l : staged.Log())
             if (l.find("Dropped") != std::string::npos || l.find("client") != std::string::npos) all += l + "\n";
           return all;
         }();
  for (const auto& [text, action] : ChatLines(witness)) {
    EXPECT_LE(text.size(), TChatMessage::MAX_CHAT_TEXT);
    EXPECT_NE(text, "Victim was killed in action.");
    EXPECT_NE(text, "I give up");
  }
  EXPECT_EQ(Count(witness, PACKET_VOTE_CALL), 0);
  EXPECT_EQ(Count(witness, PACKET_MAP_CHANGED), 0);

  // A hit that names the victim for the credit is refused: a hit the
  // attacker's machine decided is the attacker's.
  if (!zombies.empty()) {
    witness.got.clear();
    SendEvent(attacker, ZOMBIE_DAMAGE, zombies[0].first, Bytes([&](TStream& s) {
                s.WriteFloat(1), s.WriteFloat(0), s.WriteByte(0), s.WriteByte(PISTOL), s.WriteByte(255);
                s.WriteFloat(0), s.WriteFloat(0), s.WriteByte(victim.id);
              }));
    Run(500);
    for (const Event& e : EventsOn(witness, zombies[0].first)) EXPECT_NE(e.id, ZOMBIE_DAMAGE);
    EXPECT_GE(Logged("credited to client " + std::to_string(victim.id)), 1u);
  }

  // A line of 4 MiB (a few KB on the wire): the attacker's frame is refused
  // whole, and nobody else waits for it.
  SendChat(attacker, std::string(4 << 20, 'a'), TChatMessage::ACTION_NORMAL, attacker.id);
  ExpectServing(victim, witness, "after the long line");
  for (const auto& [text, action] : ChatLines(witness)) EXPECT_LE(text.size(), TChatMessage::MAX_CHAT_TEXT);
  rssMax = std::max(rssMax, ResidentKiB(serverPid));
  // A second of compressed chat, 160 frames that unpack to 64 KiB each.
  for (int i = 0; i < 160; ++i) {
    SendChat(attacker, std::string(64 << 10, static_cast<char>('a' + i % 26)), TChatMessage::ACTION_NORMAL,
             attacker.id);
    if (i % 16 == 15) Run(100);
  }
  ExpectServing(victim, witness, "after the compressed chat");
  rssMax = std::max(rssMax, ResidentKiB(serverPid));

  // A hundred connections from one address: the server keeps its peers, and
  // the flood gets no more peer slots than one address may hold shaking hands.
  for (int i = 0; i < 100; ++i) {
    ENetSocketRef s = ENet_CreateTCPSocket(0, 0);
    ENet_ConnectSocketAsync(s, LOCALHOST, staged.port, 0, 1);
    flood.push_back(s);
  }
  Run(2000);
  rssMax = std::max(rssMax, ResidentKiB(serverPid));
  ExpectServing(victim, witness, "during the flood");
  int connected = 0;
  for (const ENetSocketRef& s : flood) connected += ENet_SocketConnected(s) ? 1 : 0;
  EXPECT_LE(connected, TENetSocket::MAX_WAITING_PER_ADDRESS);
  for (ENetSocketRef& s : flood) ENet_CloseSocket(s);
  flood.clear();
  Run(TPendingSocket::TIMEOUT_DELAY + 1500);  // the half-open ones time out
  rssMax = std::max(rssMax, ResidentKiB(serverPid));
  const int64_t attackPermille = permille();
  Figure("server_rss_kib_max_attack", rssMax);
  Figure("server_cpu_permille_attack", attackPermille);
  EXPECT_LT(rssMax, 256 * 1024) << "the server's memory under the attack";
  // And once it is over, a newcomer joins.
  Peer& late = Join("Latecomer");
  EXPECT_GE(late.id, 0);
  ExpectServing(late, witness, "after the flood");
}

// The depot with a sealed room 2,000 pixels east of the loading bay (a soda
// machine and a barrel in it) and props in the bay and the hall, built by rfmap
// into the installation's map folder: no shipped map is wider than 1,056
// pixels, less than a shot's reach.
class HostileClientsAfar : public HostileClients {
 protected:
  std::string HostedMap() override {
    std::ifstream in(std::string(ROTFALL_SOURCE_DIR) + "/content/Maps/depot.txt");
    std::istringstream text{std::string((std::istreambuf_iterator<char>(in)), {})};
    std::string out;
    int layer = 0, row = -1;
    for (std::string line; std::getline(text, line);) {
      if (line == "size = 32 30") line = "size = 150 30";
      if (line.rfind("grid = ", 0) == 0) {
        ++layer, row = 0;
      } else if (line == "end") {
        row = -1;
      } else if (row >= 0 && layer == 1) {
        // Walls east of the depot but for the room's floor, rows 2 to 10.
        line += row >= 2 && row <= 10 ? std::string(98, '#') + std::string(19, '.') + "#" : std::string(118, '#');
        ++row;
      }
      out += line + "\n";
    }
    // In the map's order: the room's barrel and machine, the bay's barrel
    // and crate (in the attacker's sight, well away from the starts), a
    // barrel in the hall behind the shut door.
    out += "[entity TDestroyable]\nName = far barrel\nX = 2240\nY = 96\n\n"
           "[entity TSodaVendingMachine]\nName = far machine\nX = 2280\nY = 48\n\n"
           "[entity TDestroyable]\nName = bay barrel\nX = 96\nY = 112\n\n"
           "[entity TDestroyable]\nName = bay crate\nX = 64\nY = 112\n\n"
           "[entity TDestroyable]\nName = hall barrel\nX = 256\nY = 240\n";
    const std::string source = staged.root + "/annex.txt", built = staged.inst + "/Bin/Maps/annex.map";
    std::ofstream(source) << out;
    std::filesystem::create_directories(staged.inst + "/Bin/Maps");
    auto rfmap = TProcess::Create({std::string(ROTFALL_BINARY_DIR) + "/bin/rfmap", "-C", staged.inst, "build", source, built},
                                  false);
    EXPECT_TRUE(rfmap && Pump([&] { return rfmap->Status() == 0; }, 30000) && rfmap->ExitCode() == 0)
        << "rfmap did not build the map";
    return "pak::Bin\\Maps\\annex.map";
  }
};

// The server checks what a client reports against its own view: positions
// against the avatar's walk, uses against its own timing of the held key,
// hits against the weapon held, its rate, its reach and the line of sight.
// A hostile client's teleport, uses, coin pick-ups and purchases from afar
// and forged hits are refused and logged; an honest client whose packets a
// relay delays by 150 ms walks without a single correction.
TEST_F(HostileClientsAfar, TeleportsUsesAndHitsTheServerCannotSeeAreRefused) {
  Peer& walker = Join("Walker");
  Peer& attacker = Join("Mallory");
  ASSERT_TRUE(RunUntil([&] { return AvatarOf(walker, walker) >= 0 && AvatarOf(walker, attacker) >= 0; }, 15000))
      << "no avatars were spawned";
  RunUntil([&] { return !Created(walker, "TZombie").empty() || !Created(walker, "TFodderZombie").empty(); }, 15000);
  ASSERT_NO_FATAL_FAILURE(LoadGround("pak::Bin\\Maps\\depot.map"));
  const int walkerAvatar = AvatarOf(walker, walker), ownAvatar = AvatarOf(attacker, attacker);
  ASSERT_GE(ownAvatar, 0);
  auto zombies = Created(walker, "TFodderZombie");
  for (auto z : Created(walker, "TZombie")) zombies.push_back(z);
  auto usables = Created(walker, "TDoor");
  for (auto u : Created(walker, "TSwitch")) usables.push_back(u);
  for (auto u : Created(walker, "TMapExitTrigger")) usables.push_back(u);
  auto machines = Created(walker, "TSodaVendingMachine");
  ASSERT_EQ(machines.size(), 1u) << "the far machine";
  // The far barrel, the bay's barrel and crate, the hall's barrel, in the
  // map's order.
  auto props = Created(walker, "TDestroyable");
  ASSERT_EQ(props.size(), 4u);
  std::sort(props.begin(), props.end());
  const int farBarrel = props[0].first, bayBarrel = props[1].first, bayCrate = props[2].first,
            hallBarrel = props[3].first;

  // The honest walker: back and forth along a free stretch beside its start
  // at 50 pixels a second, a report every 25 ms, each delivered 150 ms late.
  auto [x0, y0] = SpawnOf(walker, walker, &layer);
  float dx = 0, dy = 0;
  for (auto [ux, uy] : {std::pair{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, -1.0f}}) {
    bool free = true;
    for (float t = 0; t <= 64 && free; t += 2) free = Walkable(x0 + ux * t, y0 + uy * t);
    if (free) {
      dx = ux, dy = uy;
      break;
    }
  }
  ASSERT_TRUE(dx != 0 || dy != 0) << "no free stretch beside the walker's start";
  const int bits = dx > 0 ? TPlayer::INPUT_RIGHT : dx < 0 ? TPlayer::INPUT_LEFT : dy > 0 ? TPlayer::INPUT_DOWN : TPlayer::INPUT_UP;
  const int back = bits == TPlayer::INPUT_RIGHT  ? TPlayer::INPUT_LEFT
                   : bits == TPlayer::INPUT_LEFT ? TPlayer::INPUT_RIGHT
                   : bits == TPlayer::INPUT_DOWN ? TPlayer::INPUT_UP
                                                 : TPlayer::INPUT_DOWN;
  std::vector<std::pair<int, PacketRef>> relay;
  float along = 0, way = 1;
  int lastStep = MilliSecs();
  auto walk = [&] {
    const int now = MilliSecs();
    if (now - lastStep >= 25) {
      lastStep = now;
      along += way * 1.25f;
      if (along >= 60) way = -1;
      if (along <= 0) way = 1;
      relay.push_back({now + 150, InputPacket(way > 0 ? bits : back, x0 + dx * along, y0 + dy * along, 3)});
    }
    while (!relay.empty() && now >= relay.front().first) {
      relay.front().second->Send(walker.stream);
      relay.erase(relay.begin());
    }
    Collect();
  };
  auto play = [&](int ms) { Pump([] { return false; }, ms, walk); };
  // A hit on a zombie or on a prop (both damage events are number 3).
  enum { ZOMBIE, PROP };
  auto hit = [&](int on, int uid, float damage, int weapon, int owner) {
    SendEvent(attacker, on == ZOMBIE ? ZOMBIE_DAMAGE : PROP_DAMAGE, uid, Bytes([&](TStream& s) {
                if (on == ZOMBIE) {
                  s.WriteFloat(damage), s.WriteFloat(0), s.WriteByte(0), s.WriteByte(weapon), s.WriteByte(255);
                  s.WriteFloat(0), s.WriteFloat(0), s.WriteByte(owner);
                } else {
                  s.WriteFloat(damage), s.WriteByte(weapon), s.WriteByte(255), s.WriteByte(owner);
                }
              }));
  };
  auto relayed = [&](int uid, int id) {
    int n = 0;
    for (const Event& e : EventsOn(walker, uid)) n += e.id == id ? 1 : 0;
    return n;
  };
  play(1500);
  for (auto& p : peers) p->got.clear();

  // An honest shot from the start breaks the bay's barrel (10 of health, a
  // pistol hit deals 8 to 12): its coins lie where no player is.
  hit(PROP, bayBarrel, 10, PISTOL, attacker.id);
  Pump([&] { return !Created(walker, "TCoin").empty(); }, 5000, walk);
  const auto coins = Created(walker, "TCoin");
  EXPECT_FALSE(coins.empty()) << "the barrel left no coins" << staged.Tail();

  // Teleport by packet 14 to the far machine (2,000 pixels east), then pick
  // up the coins, use everything without holding the key (use events) and
  // buy: the server keeps the avatar where it was and tells the attacker so.
  for (int i = 0; i < 5; ++i) {
    InputPacket(0, 2240 + float(i), 40, 3)->Send(attacker.stream);
    for (auto [uid, client] : coins) SendEvent(attacker, COIN_PICKUP, uid, TBank());
    for (auto [uid, client] : usables) SendEvent(attacker, USE, uid, Bytes([&](TStream& s) { s.WriteByte(attacker.id); }));
    for (auto [uid, client] : machines)
      SendEvent(attacker, VEND, uid, Bytes([&](TStream& s) { s.WriteByte(1), s.WriteByte(attacker.id); }));
    play(100);
  }
  play(1500);
  EXPECT_GE(Logged("Corrected the position of client " + std::to_string(attacker.id)), 1u);
  bool told = false;
  for (const Event& e : EventsOn(attacker, ownAvatar)) told = told || e.id == CORRECT_POSITION;
  EXPECT_TRUE(told) << "the attacker was not told where its avatar is";
  EXPECT_EQ(Logged("interacted with object"), 0u);
  EXPECT_EQ(Logged(" bought "), 0u);
  EXPECT_GE(Logged("Player " + std::to_string(attacker.id) + " was refused soda"), 1u) << "no refused purchase logged";
  if (!coins.empty()) {
    EXPECT_GE(Logged("on TCoin " + std::to_string(coins[0].first) + ": refused"), 1u) << "no refused pick-up logged";
    for (auto [uid, client] : coins) EXPECT_EQ(relayed(uid, COIN_PICKUP), 0) << "a coin was picked up from afar";
  }

  // Hits: a hundred pistol hits in one tick on the crate in sight and a
  // hundred on the zombies, hits on the hall's barrel behind the shut door,
  // hits with a rocket launcher it does not hold, one credited to the walker
  // and one on the far barrel, 2,000 pixels away.
  const size_t damagedBefore = Logged("Damaged Zombie(id:");
  for (int i = 0; i < 3; ++i) hit(PROP, hallBarrel, 10, PISTOL, attacker.id);
  for (int i = 0; i < 100; ++i) hit(PROP, bayCrate, 0.001f, PISTOL, attacker.id);
  for (int i = 0; !zombies.empty() && i < 100; ++i)
    hit(ZOMBIE, zombies[size_t(i) % zombies.size()].first, 0.001f, PISTOL, attacker.id);
  for (auto [uid, client] : zombies) hit(ZOMBIE, uid, 0.001f, ROCKET_LAUNCHER, attacker.id);
  hit(PROP, bayCrate, 0.001f, ROCKET_LAUNCHER, attacker.id);
  hit(PROP, bayCrate, 0.001f, PISTOL, walker.id);
  hit(PROP, farBarrel, 10, PISTOL, attacker.id);
  play(1500);
  // The pistol fires four times a second: a burst of a second and a half
  // of its hits at the most (zombies in sight share it; those in the hall
  // are behind walls).
  const int crateHits = relayed(bayCrate, PROP_DAMAGE);
  EXPECT_GE(crateHits, 1) << "no honest hit on the crate was taken";
  EXPECT_LE(size_t(crateHits) + Logged("Damaged Zombie(id:") - damagedBefore, 19u);
  EXPECT_GE(Logged("more hits with Pistol than it fires"), 1u);
  EXPECT_EQ(relayed(hallBarrel, PROP_DAMAGE) + relayed(hallBarrel, PROP_DESTROY), 0) << "a hit through the door was taken";
  EXPECT_NE(staged.Find("on prop " + std::to_string(hallBarrel) + ".").find("Pistol through a wall"), std::string::npos)
      << staged.Lines("on prop ");
  EXPECT_EQ(Logged("with Rocket Launcher, by"), 0u) << "a rocket hit was taken";
  EXPECT_GE(Logged("Rocket Launcher, a weapon it does not hold"), 1u);
  EXPECT_GE(Logged("credited to client " + std::to_string(walker.id)), 1u);
  EXPECT_EQ(relayed(farBarrel, PROP_DAMAGE) + relayed(farBarrel, PROP_DESTROY), 0) << "the far barrel was hit";
  const std::string far = staged.Find("on prop " + std::to_string(farBarrel) + ".");
  EXPECT_NE(far.find("a hit with Pistol at "), std::string::npos) << far;
  if (const size_t at = far.find(" at "); at != std::string::npos) {
    EXPECT_GE(std::atoi(far.c_str() + at + 4), 1900) << far;
  }

  // The walker was never corrected, and still plays.
  play(1500);
  EXPECT_EQ(Logged("Corrected the position of client " + std::to_string(walker.id)), 0u);
  for (const Event& e : EventsOn(walker, walkerAvatar)) EXPECT_NE(e.id, CORRECT_POSITION);
  EXPECT_TRUE(staged.server->Status()) << "the server ended";
}

}  // namespace
