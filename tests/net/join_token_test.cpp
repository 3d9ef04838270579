// Proven identity: a join carries the join token the master server gave the
// logged-in player, and the game server takes the player's name, groups and
// ban state from the master server's answer, never from the player's record.
// A server run in this process (TNetwork on a free port) with the program's
// own joins, a real master server process, hand-made joining clients.
#include <gtest/gtest.h>

#include <filesystem>

#include "NetFixture.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "net/GameInfo.h"
#include "net/MasterServer.h"
#include "net/NetworkClient.h"
#include "net/Wiring.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "tests/net/RawPeer.h"

namespace fs = std::filesystem;

namespace {

class JoinTokenTest : public NetTest {
 protected:
  // The network subsystem's own steps (profiles, accounts, tokens, punches,
  // waits) with no game above them; every profile passes its user groups.
  class TOwnSteps : public TNoNetworkHooks {
   public:
    void SaveProfileState(TNetworkClient& c, TStream& s) override { TNetworkHooks::SaveProfileState(c, s); }
    void LoadProfileState(TNetworkClient& c, TStream& s) override { TNetworkHooks::LoadProfileState(c, s); }
    void SetProfileRank(TNetworkClient& c, int rank) override { TNetworkHooks::SetProfileRank(c, rank); }
    bool FetchAccount(const std::string& token, std::function<void(GameProfileRef)> done) override {
      return TNetworkHooks::FetchAccount(token, std::move(done));
    }
    std::string JoinToken() override { return TNetworkHooks::JoinToken(); }
    THolePunchResult HolePunch(const std::string& ip, int port, std::string& outIP, int& outPort) override {
      return TNetworkHooks::HolePunch(ip, port, outIP, outPort);
    }
    bool KeepWaiting() override { return TNetworkHooks::KeepWaiting(); }
  };
  TOwnSteps ownSteps;

  void SetUp() override {
    NetTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "rftoken.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    master = std::make_unique<fixtures::MasterServerProcess>(std::vector<std::string>{"--db", dir + "/master.db"});
    ASSERT_GT(master->Port(), 0);
    GameEngine = std::make_shared<TGameEngine>();
    GameEngine->Config().Game_Port = 0;
    GameEngine->Config().Game_StartMap = "nowhere";
    // The program's own joins: the server confirms tokens over its master
    // connection, which is this process's client.
    InstallNetWiring();
    SetNetworkHooks(&ownSteps);
    ASSERT_EQ(TNetwork::Listen(), 1);
    port = TNetwork::GameInfo->Port;
    // Tess is a player on the master server, with a group there.
    ASSERT_TRUE(master->Account("tess"));
    ASSERT_TRUE(master->Account("other"));
    {
      TMasterStore store(dir + "/master.db");
      TMasterStore::TProfileRow row;
      ASSERT_TRUE(store.FindProfileByName("tess", row));
      tess = row.Id;
      store.SetGroups(tess, "tester");
    }
    ASSERT_TRUE(master->LogIn("tess"));
  }
  void TearDown() override {
    TGameInfo::ResetClient();
    ResetMasterHost();
    LocalGameProfile().reset();
    NetTest::TearDown();
    GameEngine = nullptr;
    master.reset();
    fs::remove_all(dir);
  }

  // Services the server and its master connection once.
  static void Serve() {
    TNetwork::Update();
    if (TGameInfo::Connection) TGameInfo::Connection->Poll(1);
  }

  struct Joiner {
    ENetSocketRef socket;
    PacketStreamRef stream;
  };
  // Sends a hello whose record claims an account and groups of its own,
  // carrying token; the server's answer code, and the record it admitted.
  int Join(const std::string& token, TNetworkClient* admitted = nullptr) {
    Joiner j;
    j.socket = ENet_CreateTCPSocket(0, 0);
    EXPECT_EQ(ENet_ConnectSocket(j.socket, LOCALHOST, port, 0, 1, 5000), 1);
    j.stream = TAuxSocketStream::CreateAux(j.socket, 1);
    auto p = TPacket::Create(PACKET_CONNECT);
    p->Stream->WriteByte(1);
    p->Stream->WriteInt(TNetwork::PROTOCOL_VERSION);
    TNetworkClient record;
    record._gameProfile->Username = "Admin";
    record._gameProfile->Profile_ID = 4242;
    record._gameProfile->User_Groups = {"developer"};
    record.Save(*p->Stream);
    WritePacketText(*p->Stream, "", 4);
    p->Stream->WriteInt(0);
    WritePacketText(*p->Stream, token, 1);
    p->Send(j.stream);
    PacketRef answer;
    Pump(
        [&] {
          j.stream->Update(0);
          while (PacketRef got = j.stream->PopPacket())
            if (got->ID == PACKET_CONNECT) answer = got;
          return answer != nullptr;
        },
        12000, Serve);
    joiners.push_back(j);
    if (!answer) return -1;
    int code = answer->Stream->ReadByte();
    if (code == CONNECT_OK && admitted) admitted->Load(*answer->Stream);
    return code;
  }

  std::string dir;
  int port = 0;
  int tess = 0;
  std::vector<Joiner> joiners;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(JoinTokenTest, TheServerTakesWhoJoinsFromTheMasterServer) {
  const std::string token = TGameInfo::RequestJoinToken();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(TGameInfo::RequestJoinToken(), token) << "every token is new";
  TNetworkClient admitted;
  ASSERT_EQ(Join(token, &admitted), CONNECT_OK);
  // The claimed account 4242 "Admin" in "developer" is the master's tess.
  EXPECT_EQ(admitted.Name(), "tess");
  EXPECT_EQ(admitted._gameProfileID, tess);
  EXPECT_EQ(admitted._gameProfile->User_Groups, (std::vector<std::string>{"tester"}));
  EXPECT_EQ(admitted.InUsergroup("developer"), 0);
  ASSERT_EQ(TNetworkClient::Clients().size(), 1u);
  EXPECT_EQ(TNetworkClient::Clients()[0]->Name(), "tess");

  // Refused: the same token again, a forged one, none.
  for (const std::string& bad : {token, std::string(64, 'a'), std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Join(bad), CONNECT_NOT_CONFIRMED) << "not a ban: the master server does not vouch for it";
  }
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);
}

TEST_F(JoinTokenTest, BannedAccountsAreRefused) {
  // Banned after the token was given: the confirmation says so.
  const std::string token = TGameInfo::RequestJoinToken();
  ASSERT_FALSE(token.empty());
  {
    TMasterStore store(dir + "/master.db");
    store.SetBanned(tess, 1);
  }
  EXPECT_EQ(Join(token), CONNECT_BANNED);
  // And a banned account gets no token at all.
  EXPECT_EQ(TGameInfo::RequestJoinToken(), "");
  EXPECT_TRUE(TNetworkClient::Clients().empty());
}

TEST_F(JoinTokenTest, TheServerLoopGoesOnWhileAJoinWaitsForTheMasterServer) {
  const std::string token = TGameInfo::RequestJoinToken();
  ENetSocketRef socket = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(socket, LOCALHOST, port, 0, 1, 5000), 1);
  auto stream = TAuxSocketStream::CreateAux(socket, 1);
  auto p = TPacket::Create(PACKET_CONNECT);
  p->Stream->WriteByte(1);
  p->Stream->WriteInt(TNetwork::PROTOCOL_VERSION);
  TNetworkClient().Save(*p->Stream);
  WritePacketText(*p->Stream, "", 4);
  p->Stream->WriteInt(0);
  WritePacketText(*p->Stream, token, 1);
  p->Send(stream);
  // The master connection is not serviced: the answer cannot arrive, and
  // every pass of the server returns at once with the join still waiting.
  ASSERT_TRUE(Pump([] { return !TNetwork::PendingSockets.empty() && TNetwork::PendingSockets[0]->_awaitingAccount; },
                   3000, [] { TNetwork::Update(); }));
  for (int i = 0; i < 50; ++i) {
    auto start = std::chrono::steady_clock::now();
    TNetwork::Update();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(TNetworkClient::Clients().empty());
  // Once the master's answer is read, the join goes through.
  ASSERT_TRUE(Pump([] { return !TNetworkClient::Clients().empty(); }, 10000, Serve));
  EXPECT_EQ(TNetworkClient::Clients()[0]->Name(), "tess");
}

TEST_F(JoinTokenTest, WithoutAMasterServerOnlyThisMachinePlaysAndHoldsNoGroups) {
  TGameInfo::Disconnect();
  TNetworkClient admitted;
  ASSERT_EQ(Join("", &admitted), CONNECT_OK);
  EXPECT_EQ(admitted.Name(), "Admin");
  EXPECT_TRUE(admitted._gameProfile->User_Groups.empty());
}

// A token counts for a minute only: the master server in this process, on a
// clock the test moves.
TEST(JoinTokenLifetime, AnExpiredTokenIsUnknown) {
  TFakeClock clock(1000);
  TMasterServerConfig cfg;
  cfg.Listen_Address = "127.0.0.1";
  cfg.Listen_Port = 0;
  cfg.Database = ":memory:";
  TMasterServer server;
  ASSERT_EQ(server.Start(cfg), 1);
  auto peer = fixtures::RawPeer::To(server.Port());
  // Serves until a reply of class T arrives (real time).
  auto await = [&](TMasterMessage& request, auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    peer.Send(request);
    for (int i = 0; i < 10000; ++i) {
      server.Update();
      if (auto m = peer.Next(1))
        if (auto reply = ObjectCast<T>(m)) return reply;
    }
    return std::shared_ptr<T>();
  };
  TRegisterProfileMessage reg;
  reg.Username = "tess";
  reg.Password = "pw";
  auto registered = await(reg, static_cast<TRegisterProfileReplyMessage*>(nullptr));
  ASSERT_TRUE(registered);
  ASSERT_EQ(registered->Result, 0);
  TJoinTokenMessage ask;
  auto fresh = await(ask, static_cast<TJoinTokenReplyMessage*>(nullptr));
  auto late = await(ask, static_cast<TJoinTokenReplyMessage*>(nullptr));
  ASSERT_TRUE(fresh && late);
  TConfirmJoinTokenMessage confirm;
  confirm.Token = fresh->Token;
  auto answer = await(confirm, static_cast<TGetProfileDataReplyMessage*>(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Exists, 1);
  EXPECT_EQ(answer->Username, "tess");
  // A minute on, the peer having kept its connection alive meanwhile.
  clock.Advance(TMasterSide::JOIN_TOKEN_LIFETIME / 2);
  TPongMessage alive;
  peer.Send(alive);
  ASSERT_TRUE(await(ask, static_cast<TJoinTokenReplyMessage*>(nullptr)));
  clock.Advance(TMasterSide::JOIN_TOKEN_LIFETIME / 2 + 1);
  confirm.Token = late->Token;
  answer = await(confirm, static_cast<TGetProfileDataReplyMessage*>(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Exists, 0);
  server.Stop();
}

}  // namespace
