// What a client does with the server's packets: the client list, map
// changes that end the game, kicks, flags, and short payloads.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "NetFixture.h"
#include "platform/Path.h"
#include "core/Engine.h"
#include "core/Pak.h"
#include "core/Serialize.h"
#include "net/NetworkEntity.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/PlayerStart.h"

namespace {

// Feeds hand-built packets to TNetwork::ProcessPacket and checks what changes in the client list,
// the map, the socket and the game's hooks. Each payload is written to the packet's stream, which
// is then wound back to the start, because the handler reads from the current position. The
// fixture's recorder stands in for the game and notes errors and map loads; some tests install
// hooks of their own to see the calls that matter to them. An open TNetwork::Socket marks a
// running game, and a null one afterwards shows that the client left it. The last fixture turns to
// the server's side and places players at their starts.
class ClientDispatch : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    RegisterPakScheme();
  }
  // Archives opened by a test stay mounted for the whole process, so they are disposed of here;
  // otherwise the next test could still find arena.map.
  void TearDown() override {
    NetTest::TearDown();
    DisposeAllPakFiles();
    GameEngine = nullptr;
  }

  // Packs one client's record as the server sends it. Despite its name, withCount puts the
  // client's id in front, which the state packet needs to find whom to update. The client is a
  // plain local and not made with Create, so it does not enter the client list.
  static PacketRef Record(int id, const std::string& name, int packetID, bool withCount = false) {
    auto p = TPacket::Create(packetID);
    if (withCount) p->Stream->WriteInt(id);
    TNetworkClient c;
    c._id = id;
    c._gameProfile->Username = name;
    c._score = 70000;  // wraps in the record's 16 bits
    c.Save(*p->Stream);
    p->Stream->Seek(0);
    return p;
  }

  // The order and the last argument of each WritePacketText call have to match what the handler
  // reads; a change on one side shifts every field after it. The three texts at the end come back
  // as the download details of an error.
  static PacketRef MapChanged(const std::string& name, const std::string& md5) {
    auto p = TPacket::Create(PACKET_MAP_CHANGED);
    WritePacketText(*p->Stream, name, 4);
    p->Stream->WriteInt(12);
    WritePacketText(*p->Stream, md5, 1);
    WritePacketText(*p->Stream, "http://mods/x.rfmod", 2);
    WritePacketText(*p->Stream, "3", 2);
    WritePacketText(*p->Stream, "X Mod", 2);
    p->Stream->Seek(0);
    return p;
  }

  // Both are references into the recorder, so clearing them in a test clears what it has noted.
  std::vector<TNetworkError>& errors = net.Errors;
  std::vector<std::string>& loaded = net.Loaded;
};

TEST_F(ClientDispatch, ClientListFollowsTheServer) {
  auto list = TPacket::Create(PACKET_CLIENT_LIST);
  // The number of records comes first and the records follow without any separator.
  list->Stream->WriteInt(2);
  // Ids 0 and 2 leave a gap that Bob fills as 1, so finding him shows that clients are looked up
  // by id and not by place in the list.
  for (auto [id, name] : {std::pair{0, "Ann"}, std::pair{2, "Cid"}}) {
    TNetworkClient c;
    c._id = id;
    c._gameProfile->Username = name;
    c.Save(*list->Stream);
  }
  list->Stream->Seek(0);
  TNetwork::ProcessPacket(*list);
  TNetwork::ProcessPacket(*Record(1, "Bob", PACKET_CLIENT_CONNECTED));
  ASSERT_EQ(TNetworkClient::Clients().size(), 3u);
  EXPECT_EQ(TNetworkClient::FindByID(1)->Name(), "Bob");
  // The score keeps its low 16 bits: 70000 becomes 4464.
  EXPECT_EQ(TNetworkClient::FindByID(1)->_score, 70000 - 65536);

  auto ping = TPacket::Create(PACKET_CLIENT_PING);
  ping->Stream->WriteInt(2);
  ping->Stream->WriteInt(85);
  ping->Stream->Seek(0);
  TNetwork::ProcessPacket(*ping);
  EXPECT_FLOAT_EQ(TNetworkClient::FindByID(2)->_ping, 85);

  // Client 2 is already known, so the record updates it in place and Cid becomes Cyd without a
  // fourth client.
  TNetwork::ProcessPacket(*Record(2, "Cyd", PACKET_CLIENT_STATE, true));
  EXPECT_EQ(TNetworkClient::FindByID(2)->Name(), "Cyd");

  auto gone = TPacket::Create(PACKET_CLIENT_DISCONNECTED);
  gone->Stream->WriteInt(0);
  gone->Stream->Seek(0);
  TNetwork::ProcessPacket(*gone);
  EXPECT_EQ(TNetworkClient::FindByID(0), nullptr);
  EXPECT_EQ(TNetworkClient::Clients().size(), 2u);
}

TEST_F(ClientDispatch, ShortPayloadsThrowAndChangeNothing) {
  TNetwork::ProcessPacket(*Record(1, "Bob", PACKET_CLIENT_CONNECTED));
  auto list = TPacket::Create(PACKET_CLIENT_LIST);
  list->Stream->WriteInt(2);
  TNetworkClient c;
  c._id = 4;
  c.Save(*list->Stream);  // one record of two
  list->Stream->Seek(0);
  EXPECT_THROW(TNetwork::ProcessPacket(*list), TStreamReadException);
  // Only Bob is left. The first record was complete, but client 4 must not stay behind when the
  // second one is missing.
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);

  for (int id : {PACKET_CLIENT_PING, PACKET_CHAT, PACKET_MAP_CHANGED, PACKET_SET_FLAG, PACKET_KICK,
                 PACKET_DYNAMIC_PATHS, PACKET_PLAYER_SPAWN, PACKET_RANK_CHANGE}) {
    auto p = TPacket::Create(id);
    // One byte is too short for even the first field or length these packets need, so each handler
    // has to throw before it acts.
    p->Stream->WriteByte(1);
    p->Stream->Seek(0);
    EXPECT_THROW(TNetwork::ProcessPacket(*p), TStreamReadException) << id;
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(loaded.empty());
  // Ids nobody handles on a client are ignored.
  for (int id : {0, 8, 12, 50, 99, 127}) EXPECT_NO_THROW(TNetwork::ProcessPacket(*TPacket::Create(id))) << id;
}

TEST_F(ClientDispatch, MapChangesEndTheGameWhenTheMapIsMissingOrDiffers) {
  PakRef mod = TPakFile::New();
  // Five bytes are enough for a map here, since the recorder only notes the location it is asked
  // to load and does not parse the file.
  mod->AddFile("Bin\\Maps\\arena.map", std::make_shared<TBank>(std::vector<uint8_t>{'R', 'F', 'M', 'A', 'P'}));
  // Taken from the archive through the pak scheme, so it is the hash the client will work out for
  // the same file.
  std::string hash = FileMD5("pak::Bin\\Maps\\arena.map");
  ASSERT_EQ(hash.size(), 32u);

  struct Case {
    const char* what;
    std::string name, md5;
    int code;  // -1: loaded
  };
  // Hash texts are compared without regard to case, so the capitals must pass as the same map.
  std::string upper = hash;
  for (char& ch : upper) ch = char(toupper(ch));
  const Case cases[] = {
      {"missing", "lost", hash, 3},
      {"other hash", "arena", "0123456789abcdef0123456789abcdef", 4},
      {"no hash", "arena", "", 4},
      {"same hash", "arena", hash, -1},
      {"hash in capitals", "arena", upper, -1},
      {"a full location is used as it is", "pak::Bin\\Maps\\arena.map", hash, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    loaded.clear();
    // Each case needs its own socket, since the failing ones close it.
    TNetwork::Socket = ENet_CreateTCPSocket(0, 0);  // a game to end
    TNetwork::ProcessPacket(*MapChanged(c.name, c.md5));
    if (c.code == -1) {
      ASSERT_EQ(loaded.size(), 1u);
      // A bare name is completed to a location in the archives: "arena" becomes
      // pak::Bin\Maps\arena.map. A name that begins with the scheme is left alone.
      EXPECT_EQ(loaded[0], c.name.find("pak::") == 0 ? c.name : "pak::Bin\\Maps\\" + c.name + ".map");
      EXPECT_TRUE(errors.empty());
      // LoadedMap keeps the name as the server sent it, not the completed location.
      EXPECT_EQ(TNetwork::LoadedMap, c.name);
      EXPECT_NE(TNetwork::Socket, nullptr);
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].Code, c.code);
      EXPECT_EQ(errors[0].Text, c.name);
      EXPECT_EQ(errors[0].DownloadLocation, "http://mods/x.rfmod");
      EXPECT_EQ(errors[0].DownloadVersion, "3");
      EXPECT_EQ(errors[0].DownloadName, "X Mod");
      EXPECT_TRUE(loaded.empty());
      EXPECT_EQ(TNetwork::Socket, nullptr);
    }
    // A case that loads its map leaves the socket open, so it is closed here before the next one.
    TNetwork::Close();
  }
}

// A map that is there and matches but cannot be read ends the game with a
// message naming it on a client; a server stops instead of running the
// match on an empty world, and does not try the map again meanwhile.
TEST_F(ClientDispatch, AMapThatCannotBeReadEndsTheClientsGameAndStopsTheServer) {
  PakRef mod = TPakFile::New();
  mod->AddFile("Bin\\Maps\\arena.map", std::make_shared<TBank>(std::vector<uint8_t>{'R', 'F', 'M', 'A', 'P'}));
  const std::string location = "pak::Bin\\Maps\\arena.map";
  // Makes the recorder's load fail for this location. The file exists and its hash matches, so the
  // earlier checks pass and the failure comes from the load itself.
  net.Unreadable.insert(location);

  TNetwork::Socket = ENet_CreateTCPSocket(0, 0);
  TNetwork::ProcessPacket(*MapChanged("arena", FileMD5(location)));
  EXPECT_EQ(loaded, std::vector<std::string>{location});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Code, 5);
  EXPECT_EQ(errors[0].Text, "arena");
  EXPECT_EQ(TNetwork::Socket, nullptr) << "the client left the server";
  // LoadedMap is not set to a map that failed to load.
  EXPECT_NE(TNetwork::LoadedMap, "arena");

  loaded.clear();
  errors.clear();
  // Takes quit requests until none is pending, so that the one found below must come from the
  // failed map change.
  while (AppTerminate()) {
  }
  TNetwork::IsServer = 1;
  TNetwork::BeginGame();
  TNetwork::CurrentMap = "arena";
  // The hash is empty, which a client answers with code 4; the server goes on to the load all the
  // same, as the noted location shows.
  TNetwork::ChangeMap("arena", "", "", "", "", nullptr);
  EXPECT_EQ(loaded, std::vector<std::string>{location});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(TNetwork::GameRunning, 0) << "no match runs without its map";
  EXPECT_EQ(AppTerminate(), 1) << "the server stops";
  EXPECT_EQ(TNetwork::CurrentMap, TNetwork::LoadedMap) << "the next update would load it again";
  // IsServer is static, and the other tests here expect to run as a client.
  TNetwork::IsServer = 0;
}

TEST_F(ClientDispatch, AServersMapNameNamesNoFileOnDisk) {
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "rfmapname.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  std::string saved = ProgramFolder() == CurrentDir() ? std::string() : ProgramFolder();
  SetProgramFolder(pattern);
  // A file whose name holds the scheme: as a location it would be read from disk.
  std::filesystem::create_directories(pattern + "/cfg");
  std::ofstream(pattern + "/cfg/pak::x") << "secret";
  // Shows that the file can be reached by this name and has a hash. The packet carries that same
  // hash, so a mismatch cannot be what turns the map down.
  std::string hash = FileMD5("cfg\\pak::x");
  ASSERT_EQ(hash.size(), 32u);
  TNetwork::Socket = ENet_CreateTCPSocket(0, 0);
  // The scheme counts only at the start of a name. Here it stands after "cfg\", so the name is
  // looked up inside the archives and reported missing with code 3.
  TNetwork::ProcessPacket(*MapChanged("cfg\\pak::x", hash));
  // The folder is put back before the assertion below, which leaves the test at once if it fails.
  SetProgramFolder(saved);
  std::filesystem::remove_all(pattern);
  EXPECT_TRUE(loaded.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Code, 3);
}

// A kick ends the game the same way as a bad map does, with the server's text as the error and
// code 0.
TEST_F(ClientDispatch, KickEndsTheGameWithTheReason) {
  TNetwork::Socket = ENet_CreateTCPSocket(0, 0);
  auto kick = TPacket::Create(PACKET_KICK);
  WritePacketText(*kick->Stream, "Voted off", 4);
  kick->Stream->Seek(0);
  TNetwork::ProcessPacket(*kick);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Code, 0);
  EXPECT_EQ(errors[0].Text, "Voted off");
  EXPECT_EQ(TNetwork::Socket, nullptr);
}

TEST_F(ClientDispatch, FlagsAndStateAndPaths) {
  // Flags are kept in the engine, so one has to exist before the packet arrives.
  GameEngine = std::make_shared<TGameEngine>();
  auto flag = TPacket::Create(PACKET_SET_FLAG);
  WritePacketText(*flag->Stream, "Doors", 4);
  WritePacketText(*flag->Stream, "open", 4);
  flag->Stream->Seek(0);
  TNetwork::ProcessPacket(*flag);
  // Set as "Doors" and found as "doors": flag names ignore case.
  EXPECT_EQ(GameEngine->GetFlag("doors"), "open");

  // The game state's block and the dynamic paths as the game takes them.
  struct TGame : TNetRecorder {
    int state = 0;
    std::vector<std::string> paths;
    // The stream is handed over at the start of the game's own block, so the first integer read is
    // the 99 written below.
    void LoadGameState(TStream& s) override { state = s.ReadInt(); }
    void SetDynamicPaths(const std::vector<std::string>& p) override { paths = p; }
  } game;
  SetNetworkHooks(&game);
  auto sync = TPacket::Create(PACKET_SYNC_STATE);
  sync->Stream->WriteInt(99);
  sync->Stream->Seek(0);
  EXPECT_EQ(TNetwork::StateReceived, 0);
  TNetwork::ProcessPacket(*sync);
  EXPECT_EQ(game.state, 99);
  // Stays 0 until the state packet has been handled.
  EXPECT_EQ(TNetwork::StateReceived, 1);

  auto list = TPacket::Create(PACKET_DYNAMIC_PATHS);
  list->Stream->WriteInt(2);
  WritePacketText(*list->Stream, "north", 1);
  WritePacketText(*list->Stream, "south", 1);
  list->Stream->Seek(0);
  TNetwork::ProcessPacket(*list);
  EXPECT_EQ(game.paths, (std::vector<std::string>{"north", "south"}));
}

}  // namespace

namespace {

TEST_F(ClientDispatch, SpawnAnnouncementMakesTheLocalPlayer) {
  TNetworkClient::Create()->_id = 0;
  NetworkClientRef me = TNetworkClient::Create();
  me->_id = 1;
  TNetwork::LocalClient = me;
  // The avatar is the world's network entity 31.
  EntityRef avatar = NewObject<TNetworkEntity>();
  // The packet names the avatar by this id and not by its owner; the owner comes from the
  // PlayerClientID hook.
  avatar->UniqueID = 31;
  struct TGame : TNetRecorder {
    EntityRef avatar, followed;
    std::vector<std::pair<int, int>> spawned;  // owner, spawner (-1 none)
    int PlayerClientID(const EntityRef& e) override { return e == avatar ? 1 : -1; }
    void LocalPlayerSpawned(const EntityRef& e) override { followed = e; }
    void OnPlayerSpawned(TNetworkClient& c, TNetworkClient* by) override { spawned.emplace_back(c._id, by ? by->_id : -1); }
  } game;
  game.avatar = avatar;
  SetNetworkHooks(&game);
  EntityRef& followed = game.followed;
  std::vector<std::pair<int, int>>& spawned = game.spawned;
  // Avatar 31 is announced twice, once spawned by client 0 and once by nobody. The spawner is a
  // single byte, and NO_CLIENT_ID reaches the hook as a null pointer, noted as -1.
  for (int spawner : {0, NO_CLIENT_ID}) {
    auto p = TPacket::Create(PACKET_PLAYER_SPAWN);
    p->Stream->WriteInt(31);
    p->Stream->WriteByte(spawner);
    p->Stream->Seek(0);
    TNetwork::ProcessPacket(*p);
  }
  auto unknown = TPacket::Create(PACKET_PLAYER_SPAWN);
  // No entity has id 99, so the packet is passed over without a throw, and the list of spawns
  // below still has two entries.
  unknown->Stream->WriteInt(99);
  unknown->Stream->WriteByte(0);
  unknown->Stream->Seek(0);
  TNetwork::ProcessPacket(*unknown);
  EXPECT_EQ(TNetwork::LocalPlayer, avatar);
  EXPECT_EQ(me->_player, avatar);
  EXPECT_EQ(followed, avatar);
  EXPECT_EQ(spawned, (std::vector<std::pair<int, int>>{{1, 0}, {1, -1}}));
}

class ServerSpawn : public NetTest {
 protected:
  void TearDown() override {
    NetTest::TearDown();
    // Starts and players are kept in the world's shared lists, so they are cleared or the next
    // test would find them.
    ResetWorldState();
  }
};

TEST_F(ServerSpawn, PlayersStartAtTheirSlotsStart) {
  struct Start {
    int slot, mapStart;
    float x, y;
  };
  // Slot 1 has two starts, and the one at 20,20 is no map start, so it must be skipped although it
  // comes first.
  for (Start s : {Start{0, 1, 10, 10}, Start{1, 0, 20, 20}, Start{1, 1, 30.7f, 40.2f}, Start{2, 1, 50, 50}}) {
    auto start = NewObject<TPlayerStart>();
    start->_playerID = s.slot;
    start->_mapStart = s.mapStart;
    start->X = s.x;
    start->Y = s.y;
    start->_direction = 6;
  }
  // The avatars made, as client id, x, y and direction.
  struct TGame : TNetRecorder {
    std::vector<std::tuple<int, float, float, int>> made;
    // Returns a bare entity, enough for the client to count as spawned, and notes the position it
    // was given.
    EntityRef CreatePlayer(TNetworkClient& c, float x, float y, int, int direction) override {
      made.emplace_back(c._id, x, y, direction);
      auto e = std::make_shared<TEntity>();
      e->UniqueID = 500 + c._id;
      return e;
    }
  } game;
  SetNetworkHooks(&game);
  std::vector<std::tuple<int, float, float, int>>& made = game.made;
  struct Case {
    int id;
    float x, y;
  };
  // Slot is id modulo 4, among map starts only; no match: the last one.
  for (Case c : {Case{5, 30, 40}, Case{0, 10, 10}, Case{3, 50, 50}}) {
    SCOPED_TRACE(c.id);
    made.clear();
    NetworkClientRef client = TNetworkClient::Create();
    client->_id = c.id;
    EXPECT_EQ(client->SpawnAtStart(), 1);
    ASSERT_EQ(made.size(), 1u);
    // Client 5 has slot 1 and its start lies at 30.7,40.2, but the avatar is made at whole
    // numbers: 30,40. Client 3 finds no start for slot 3 and lands on the last one, 50,50.
    EXPECT_EQ(std::get<1>(made[0]), c.x);
    EXPECT_EQ(std::get<2>(made[0]), c.y);
    EXPECT_EQ(std::get<3>(made[0]), 6);
    EXPECT_EQ(client->_hasSpawned, 1);
    // A living player is not replaced.
    EXPECT_EQ(client->SpawnPlayer(0, 0, 0, 0, nullptr), 0);
    // Despawning clears _hasSpawned, the state in which the spawn just above was refused.
    client->DespawnPlayer();
    EXPECT_EQ(client->_hasSpawned, 0);
  }
}

}  // namespace
