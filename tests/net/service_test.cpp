// The network game as the engine sees it: Services().Network.
#include "NetFixture.h"
#include "core/Engine.h"

namespace {

class NetService : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    GameEngine = std::make_shared<TGameEngine>();
    GameEngine->Config().Game_Port = 0;
    InstallSubsystemServices();
  }
  void TearDown() override {
    NetTest::TearDown();
    GameEngine = nullptr;
  }
};

// The in-game state as far as the engine asks.
class GameStates : public TStateService {
 public:
  bool IsGameState(const TState&) override { return true; }
};

TEST_F(NetService, InstalledAtStartUp) {
  EXPECT_NE(dynamic_cast<TNetworkGameService*>(Services().Network.get()), nullptr);
}

TEST_F(NetService, AServerProcessListensOnceFromItsFirstUpdate) {
  EXPECT_EQ(Services().Network->IsServer(), 0);
  GameEngine->Config().Game_IsServer = 1;
  EXPECT_EQ(Services().Network->IsServer(), 1);  // the setting, until a role is taken
  Services().Network->Update();
  ASSERT_NE(TNetwork::Socket, nullptr);
  EXPECT_EQ(TNetwork::IsServer, 1);
  ENetSocketRef first = TNetwork::Socket;
  Services().Network->Update();
  EXPECT_EQ(TNetwork::Socket, first);
  Services().Network->Close();
  EXPECT_EQ(TNetwork::Socket, nullptr);
  EXPECT_EQ(Services().Network->IsServer(), 1);  // Close keeps the role
}

TEST_F(NetService, AClientProcessDoesNotListen) {
  Services().Network->Update();
  EXPECT_EQ(TNetwork::Socket, nullptr);
  EXPECT_EQ(TNetwork::RoleChosen, 0);
}

TEST_F(NetService, TheServersTickIdlesOnlyInTheGameStateWithoutPlayers) {
  GameEngine->_state = std::make_shared<TIdleState>();
  EXPECT_EQ(Services().Network->GameRunning(), 1);
  Services().States = std::make_shared<GameStates>();
  EXPECT_EQ(Services().Network->GameRunning(), 0);
  TNetwork::BeginGame();
  EXPECT_EQ(Services().Network->GameRunning(), 1);
  TNetwork::FinishGame();
  EXPECT_EQ(Services().Network->GameRunning(), 0);
  EXPECT_EQ(TNetwork::CurrentMap, GameEngine->Config().Game_StartMap);
}

TEST_F(NetService, TheClientsAndTheStreamsCountTheirBytes) {
  GameEngine->Config().Game_IsServer = 1;
  Services().Network->Update();
  int port = TNetwork::GameInfo->Port;
  ENetSocketRef c = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(c, LOCALHOST, port, 0, 1, 5000), 1);
  auto s = TAuxSocketStream::CreateAux(c, 1);
  TPacket::Create(PACKET_PING)->Send(s);
  auto pong = [&] {
    s->Update(0);
    return s->PacketCount() > 0;
  };
  ASSERT_TRUE(Pump(pong, 5000, [] { Services().Network->Update(); }));
  EXPECT_EQ(s->PopPacket()->ID, PACKET_PONG);
  // A ping frame without payload out, a pong with its Int back; the
  // handshake's direct read of the ping is not counted.
  EXPECT_EQ(TNetwork::GetSendBytes(), 3 + 7);
  EXPECT_EQ(TNetwork::GetRecievedBytes(), 7);
}

}  // namespace
