// The real program as a game server (the staged installation in build/game,
// started with "-server 1" on a free port) joined by clients made here
// through the client side of the network service.
#include <chrono>
#include <thread>

#include "core/Serialize.h"
#include "support/StagedServer.h"

namespace {

class StagedJoin : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfjoin"; }

  // Starts the server on its own map and waits for its "Hosting server" line.
  void StartServer(const std::vector<std::string>& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(staged.Start("", extra));
    // The server asks the master server who a joining player is, by the
    // join token the player's master connection hands out.
    net.TokenFromMaster = true;
  }

  int Join(const std::string& password = "") {
    TJoinInfo info;
    info.Name = "staged";
    info.IP = "127.0.0.1";
    info.Port = staged.port;
    info.Password = password;
    int code = TNetwork::ConnectToServer(info);
    if (code != CONNECT_OK) TNetwork::Close();
    return code;
  }
};

TEST_F(StagedJoin, RefusalsThenAJoinThatLoadsTheServersMap) {
  StartServer({"-password", "Secret"});
  // Data files: a base archive at the server's location with another hash.
  PakRef fake = TPakFile::New();
  fake->SourceURL = "data\\game.dat";
  fake->Hash = "00000000000000000000000000000000";
  EXPECT_EQ(Join("Secret"), CONNECT_DATA_DIFFERS);
  fake->Dispose();

  EXPECT_EQ(Join("Secrets"), CONNECT_WRONG_PASSWORD);
  EXPECT_EQ(Join(""), CONNECT_WRONG_PASSWORD);

  // A join whose token the master server never gave is turned away, whatever
  // account its record claims.
  GameProfileRef tester = LocalGameProfile();
  LocalGameProfile() = std::make_shared<TGameProfile>(*tester);
  LocalGameProfile()->Profile_ID = 987654;
  net.TokenFromMaster = false;
  net.Token = std::string(64, 'a');
  EXPECT_EQ(Join("Secret"), CONNECT_NOT_CONFIRMED);
  net.TokenFromMaster = true;
  LocalGameProfile() = tester;

  // The same archive as the server's, so its map is here with its hash.
  PakRef base = TPakFile::New();
  ASSERT_EQ(base->Load(staged.inst + "/data/game.dat"), 1);
  ASSERT_EQ(Join("SECRET"), CONNECT_OK);
  ASSERT_TRUE(TNetwork::LocalClient);
  EXPECT_EQ(TNetwork::LocalClient->_id, 0);
  EXPECT_EQ(TNetwork::LocalClient->Name(), "Tester");
  EXPECT_EQ(TNetwork::IsServer, 0);

  ASSERT_TRUE(Pump([&] { return !net.Loaded.empty() || !net.Errors.empty(); }, 10000, [] { TNetwork::Update(); }));
  EXPECT_EQ(net.LastError().Code, -1) << net.LastError().Text;
  EXPECT_EQ(net.LastLoaded(), "pak::Bin\\maps\\hub.map");
  EXPECT_EQ(TNetwork::LoadedMap, "pak::Bin\\maps\\hub.map");
  // The first pong sets the clock offset and the ping.
  ASSERT_TRUE(Pump([] { return !TNetwork::PingSamples.empty(); }, 5000, [] { TNetwork::Update(); }));
  EXPECT_GE(TNetwork::Ping, 0.0f);

  // The server goes away: the client's game ends with "connection lost".
  staged.server->Terminate();
  staged.server = nullptr;
  ASSERT_TRUE(Pump([&] { return !net.Errors.empty(); }, 10000, [] { TNetwork::Update(); }));
  EXPECT_EQ(net.LastError().Code, 1);
  EXPECT_EQ(TNetwork::Socket, nullptr);

  std::vector<std::string> log = staged.Log();
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("Client 0 connection was ignored, pak file hashs did not match."));
  EXPECT_TRUE(has("Client 0 connection was ignored as master server did not confirm its account."));
  EXPECT_TRUE(has("Begining new game ..."));
  for (const std::string& line : log) EXPECT_EQ(line.find("Secrets"), std::string::npos) << line;
}

TEST_F(StagedJoin, OtherProtocolVersionIsRefused) {
  StartServer();
  ENetSocketRef socket = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(socket, LOCALHOST, staged.port, 0, 1, 5000), 1);
  auto stream = TAuxSocketStream::CreateAux(socket, 1);
  auto hello = TPacket::Create(PACKET_CONNECT);
  hello->Stream->WriteByte(1);
  hello->Stream->WriteInt(329);
  hello->Send(stream);
  PacketRef answer;
  ASSERT_TRUE(Pump([&] {
    stream->Update(0);
    answer = stream->PopPacket();
    return answer != nullptr;
  }));
  EXPECT_EQ(answer->ID, PACKET_CONNECT);
  EXPECT_EQ(answer->Stream->ReadByte(), CONNECT_WRONG_VERSION);
  // And it lets the peer go.
  EXPECT_TRUE(Pump([&] { return !ENet_SocketConnected(socket); }));
}

TEST_F(StagedJoin, NothingListeningIsNoConnection) {
  staged.port = ENet_FreeUDPPort();
  TNetwork::ConnectTimeout = 300;
  EXPECT_EQ(Join(), CONNECT_FAILED);
  EXPECT_EQ(TNetwork::Socket, nullptr);
}

// The dedicated server advertises itself: a client's browser lists it with
// the address and port it listens on.
TEST_F(StagedJoin, TheServerIsListedInTheBrowser) {
  StartServer({"-password", "Secret"});
  ASSERT_EQ(TGameInfo::Connect("127.0.0.1", staged.master->Port()), 1);
  TGameInfo::RegisterClient();
  std::vector<GameInfoRef> rows;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (rows.empty() && std::chrono::steady_clock::now() < deadline) {
    rows = TGameInfo::GetGames({});
    if (rows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->IP, "127.0.0.1");
  EXPECT_EQ(rows[0]->Port, staged.port);
  EXPECT_EQ(rows[0]->PasswordProtected, 1);
  EXPECT_EQ(rows[0]->Dedicated, 1);
  TGameInfo::ResetClient();
}

}  // namespace
