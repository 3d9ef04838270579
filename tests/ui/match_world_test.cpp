// The match's map as the world sees it, the end-of-map fade of a client and
// a dedicated server that emptied and is joined again, all with the real
// wiring, the shipped hub map and (for the server) real sockets on 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <thread>

#include "MatchFixture.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "support/RawClient.h"
#include "world/Collision.h"

using namespace match_fixture;

namespace {

// Counts its updates: the map updates its entities.
class TTicker : public TEntity {
  RF_CLASS(TTicker, TEntity)
 public:
  int Update() override { return ++Ticks, 0; }
  int Ticks = 0;
};

}  // namespace

RF_REGISTER(TTicker) {}

namespace {

float Cell(int n) { return n * 16.0f; }

class MatchWorld : public MatchTest {
 protected:
  // The hub's outer wall is row 0 and column 0; its store room starts at (1, 2).
  void ExpectHubWalls(TGameState& state) {
    MapRef map = WorldMap();
    ASSERT_EQ(map, state._map) << "the world asks the match's map";
    EXPECT_FALSE(map->RectCollide(Cell(5) + 4, Cell(0) + 4, 8, 8, 0, 0, 0).empty()) << "the top wall";
    EXPECT_TRUE(map->RectCollide(Cell(5) + 4, Cell(3) + 4, 8, 8, 0, 0, 0).empty()) << "the store room floor";

    auto mover = NewObject<TEntity>();
    mover->X = Cell(5), mover->Y = Cell(2);
    mover->CollisionBoxWidth = mover->CollisionBoxHeight = 12;
    mover->Collision = 1;
    mover->IsSolid = 1;
    mover->MoveToWithCollision(Cell(5), Cell(1));
    EXPECT_FLOAT_EQ(mover->Y, Cell(2)) << "the wall stops a mover";
    mover->MoveToWithCollision(Cell(6), Cell(3));
    EXPECT_FLOAT_EQ(mover->X, Cell(6)) << "the floor does not";

    const std::vector<int> walls = {0};
    auto centre = [](int n) { return n * 16.0f + 8; };
    EXPECT_EQ(mover->InLineOfSight(centre(2), centre(5), centre(10), centre(9), walls, 0), 1) << "within the room";
    EXPECT_EQ(mover->InLineOfSight(centre(6), centre(4), centre(20), centre(4), walls, 0), 0) << "through a wall";
    mover->Dispose();
  }
};

TEST_F(MatchWorld, TheLoadedMapsWallsCollideOnAClient) {
  StartEngine(false);
  auto state = StartState();
  state->LoadMap(HUB);
  ASSERT_TRUE(state->_map->Tileset);
  ExpectHubWalls(*state);
  state->Deactivate();
  EXPECT_EQ(WorldMap(), nullptr) << "the menus have no map";
}

TEST_F(MatchWorld, TheLoadedMapsWallsCollideOnAServer) {
  StartEngine(true);
  auto state = StartState();
  ASSERT_NE(TNetwork::Socket, nullptr) << "the server's state listens";
  state->LoadMap(HUB);
  ExpectHubWalls(*state);
}

TEST_F(MatchWorld, TheWorldAsksTheMapOfTheStateThatLoadedLast) {
  StartEngine(false);
  auto first = StartState();
  first->LoadMap(HUB);
  auto second = StartState();  // the first is deactivated after the second was made
  EXPECT_EQ(WorldMap(), nullptr) << "the first's map went with it";
  second->LoadMap(HUB);
  EXPECT_EQ(WorldMap(), second->_map);
}

// A map exit on a client: the map stops, fades to black, stays black until
// the server's change arrives and updates again once the next map faded in.
TEST_F(MatchWorld, AClientsMapUpdatesAgainAfterAMapExit) {
  StartEngine(false);
  auto state = StartState();
  state->LoadMap(HUB);
  auto before = NewObject<TTicker>();
  state->Update();
  EXPECT_EQ(before->Ticks, 1);

  state->FinishMap();  // what a map exit trigger does on every machine
  state->Update();
  EXPECT_EQ(before->Ticks, 1) << "the finishing map stands still";
  EXPECT_EQ(state->_finishingMapFadeDir, 0);
  clock.Advance(TGameState::FINISH_MAP_FADE_INTERVAL + 1);
  state->Update();
  EXPECT_EQ(state->_finishingMapFadeDir, 1) << "black";
  clock.Advance(5000);
  state->Update();
  EXPECT_EQ(state->_finishingMapFadeDir, 1) << "black until the next map is in";
  EXPECT_EQ(state->_doNotUpdate, 1);

  // The server's map change reaches the state through the network's hook.
  ASSERT_TRUE(NetworkHooksInstalled());
  NetworkHooks().LoadMap(HUB);
  EXPECT_EQ(state->_finishingMapFadeDir, 2) << "fading the next map in";
  auto after = NewObject<TTicker>();
  state->Update();
  EXPECT_EQ(after->Ticks, 0);
  clock.Advance(TGameState::FINISH_MAP_FADE_INTERVAL + 1);
  state->Update();
  EXPECT_EQ(state->_finishingMapFadeOut, 0);
  EXPECT_EQ(state->_doNotUpdate, 0);
  state->Update();
  EXPECT_EQ(after->Ticks, 1) << "the new map updates";
  state->Update();
  EXPECT_EQ(after->Ticks, 2);
}

// Pings are counted, and so are their answers, which stay out of the list.
void Ping(TRawClient& c) {
  auto ping = TPacket::Create(PACKET_PING);
  ping->Stream->WriteInt(MilliSecs());
  ping->Send(c.stream);
  ++c.Pings;
}
void Drain(TRawClient& c) {
  CollectPackets(c);
  c.Pongs += int(std::erase_if(c.got, [](const PacketRef& p) { return p->ID == PACKET_PONG; }));
}

class ServerRejoin : public MatchTest {
 protected:
  // Services the sockets and runs the server's pass until done() or 10 s.
  bool Pump(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      ENet_UpdateSockets();
      Services().Network->Update();
      if (Services().Network->GameRunning() && engine->_state) engine->_state->Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  PacketRef Await(TRawClient& c, int id) {
    PacketRef found;
    Pump([&] {
      Drain(c);
      return (found = TakePacket(c, id)) != nullptr;
    });
    return found;
  }
  // A player joins by hand over a real socket.
  std::unique_ptr<TRawClient> Join(int port, const std::string& name = "Grim") {
    auto c = std::make_unique<TRawClient>();
    ConnectRawClient(*c, port, name);
    PacketRef answer = Await(*c, PACKET_CONNECT);
    EXPECT_TRUE(answer);
    if (answer) {
      EXPECT_EQ(answer->Stream->ReadByte(), CONNECT_OK);
    }
    live.push_back(c.get());
    return c;
  }
  void Leave(TRawClient& c) {
    ENet_CloseSocket(c.socket);
    std::erase(live, &c);
  }
  // Game time passing in one-second passes; the joined clients ping each
  // second, as the game's do, so the server keeps them.
  void Elapse(int ms) {
    for (int left = ms; left > 0; left -= 1000) {
      clock.Advance(std::min(left, 1000));
      for (TRawClient* c : live) Ping(*c);
      int passes = 0;
      Pump([&] { return ++passes >= 3; });
    }
  }
  // Until the server answered every ping the client sent: it has handled
  // all that came before them.
  bool Answered(TRawClient& c) {
    return Pump([&] {
      Drain(c);
      return c.Pongs == c.Pings;
    });
  }
  // The client loads the map it is told of (taking loadMs) and asks to
  // spawn, as the game does; true when the server spawned its avatar. A
  // ping after the request shows a refusal without waiting out a timeout.
  bool Spawns(TRawClient& c, int loadMs = 0) {
    PacketRef map = Await(c, PACKET_MAP_CHANGED);
    if (!map) return false;
    EXPECT_EQ(ReadPacketText(*map->Stream, 4), HUB);
    Elapse(loadMs);
    if (!Answered(c)) return false;
    std::erase_if(c.got, [](const PacketRef& p) { return p->ID == PACKET_PLAYER_SPAWN; });
    TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(c.stream);
    Ping(c);
    if (!Answered(c)) return false;
    return std::any_of(c.got.begin(), c.got.end(), [](const PacketRef& p) { return p->ID == PACKET_PLAYER_SPAWN; });
  }
  static NetworkClientRef Named(const std::string& name) {
    for (const NetworkClientRef& c : TNetworkClient::Clients())
      if (c->Name() == name) return c;
    return nullptr;
  }

  std::vector<TRawClient*> live;  // joined and not left
};

TEST_F(ServerRejoin, APlayerJoiningAServerThatEmptiedLongAgoSpawns) {
  StartEngine(true);
  WithoutMasterAccounts();
  auto state = StartState();
  ASSERT_NE(TNetwork::Socket, nullptr);
  const int port = TNetwork::GameInfo->Port;

  auto first = Join(port);
  ASSERT_TRUE(Spawns(*first)) << "the first player of a fresh server";
  ASSERT_EQ(TNetworkClient::Clients().size(), 1u);
  EXPECT_TRUE(TNetworkClient::Clients()[0]->_player);

  Leave(*first);
  ASSERT_TRUE(Pump([] { return TNetworkClient::Clients().empty(); }));
  EXPECT_EQ(TNetwork::GameRunning, 0);

  // Longer than the hub's spawn time slot (45 s) later.
  clock.Advance(60000);
  auto second = Join(port);
  ASSERT_TRUE(Spawns(*second)) << "the map starts over for the new game";
  ASSERT_EQ(TNetworkClient::Clients().size(), 1u);
  EXPECT_TRUE(TNetworkClient::Clients()[0]->_player);
  EXPECT_EQ(TNetwork::MapStartTime, MilliSecs());
}

// The map's spawn time slot (45 s on the hub) holds for the players who are
// there when it starts. A player who joins the map in progress gets the slot
// from the moment of the join, however late that is and however long the
// map takes to load on a slow machine; a player who already had an avatar
// on this map and comes back after the slot does not get a fresh one.
TEST_F(ServerRejoin, APlayerJoiningAMapInProgressSpawnsButAReturningOneWaits) {
  StartEngine(true);
  WithoutMasterAccounts();
  auto state = StartState();
  ASSERT_NE(TNetwork::Socket, nullptr);
  const int port = TNetwork::GameInfo->Port;

  auto grim = Join(port, "Grim");
  ASSERT_TRUE(Spawns(*grim)) << "the first player";

  struct Case {
    const char* name;
    int joinsAfter, loadsFor;  // ms
  } cases[] = {
      {"Hale", 40000, 10000},  // joins within the slot, loads past it
      {"Ives", 60000, 0},      // joins long after it
  };
  std::vector<std::unique_ptr<TRawClient>> late;
  for (const Case& c : cases) {
    Elapse(c.joinsAfter);
    late.push_back(Join(port, c.name));
    EXPECT_TRUE(Spawns(*late.back(), c.loadsFor)) << c.name << " never got an avatar";
    NetworkClientRef record = Named(c.name);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->_player) << c.name;
  }

  // Grim leaves, the avatar with him, and comes back.
  Leave(*grim);
  ASSERT_TRUE(Pump([] { return !Named("Grim"); }));
  auto back = Join(port, "Grim");
  EXPECT_FALSE(Spawns(*back)) << "a returning player got a fresh avatar after the slot";
  ASSERT_TRUE(Named("Grim"));
  EXPECT_FALSE(Named("Grim")->_player);

  // The next start of the map opens the slot for everyone again.
  state->RestartMap();
  for (auto* c : {back.get(), late[0].get(), late[1].get()}) EXPECT_TRUE(Spawns(*c));
  for (const char* name : {"Grim", "Hale", "Ives"}) EXPECT_TRUE(Named(name) && Named(name)->_player) << name;
}

}  // namespace
