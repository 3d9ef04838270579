// The client side of joining: TNetwork::ConnectToServer against a server
// played by the test (a bare listening socket answered from the wait hook),
// so that its answers can be anything, and the hole-punch fallback.
#include "NetFixture.h"
#include "core/Engine.h"

namespace {

class ClientConnect : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    GameEngine = std::make_shared<TGameEngine>();
    GameEngine->Config().Game_AutoConnect = "somewhere";
    server = ListenAnywhere(port);
    SetNetworkHooks(&fake);
  }
  // The fake server answers from inside the client's blocking waits; a
  // broker's hole punch is the test's.
  class TFakeServer : public TNetRecorder {
   public:
    explicit TFakeServer(ClientConnect& test) : _test(test) {}
    bool KeepWaiting() override {
      ClientConnect& t = _test;
      if (!t.peer) t.peer = ENet_SocketAccept(t.server, 0);
      if (t.peer && !t.answered && ENet_SocketReadAvailPackets(t.peer) > 0) {
        auto stream = TAuxSocketStream::CreateAux(t.peer, 0);
        t.hello = stream->RecievePacket();
        for (const PacketRef& p : t.before) p->Send(stream);
        if (t.answer) {
          t.answer->Send(stream);
          t.peer->Flush();
        }
        t.answered = true;
      }
      return !(t.giveUp && t.answered);
    }
    THolePunchResult HolePunch(const std::string& ip, int port, std::string& outIP, int& outPort) override {
      return Punch ? Punch(ip, port, outIP, outPort) : THolePunchResult::NoBroker;
    }
    // The broker as a test plays it; empty: no broker.
    std::function<THolePunchResult(const std::string&, int, std::string&, int&)> Punch;

   private:
    ClientConnect& _test;
  };
  void TearDown() override {
    NetTest::TearDown();
    GameEngine = nullptr;
  }

  int Join(int toPort) {
    TJoinInfo info;
    info.IP = "127.0.0.1";
    info.Port = toPort;
    info.Password = "pw";
    return TNetwork::ConnectToServer(info);
  }

  static PacketRef Admit(int id) {
    auto p = TPacket::Create(PACKET_CONNECT);
    p->Stream->WriteByte(CONNECT_OK);
    TNetworkClient record;
    record._id = id;
    record._gameProfile->Username = "Granted";
    record.Save(*p->Stream);
    p->Stream->WriteInt(100);    // tick rate
    p->Stream->WriteInt(30);     // updates per second
    p->Stream->WriteInt(4000);   // map start
    p->Stream->WriteInt(1000);   // server start
    return p;
  }

  ENetSocketRef server, peer;
  int port = 0;
  PacketRef answer, hello;
  std::vector<PacketRef> before;  // sent ahead of the answer
  bool answered = false;
  bool giveUp = false;  // once the hello is in: Escape held, the window closing
  TFakeServer fake{*this};
};

TEST_F(ClientConnect, AdmittedClientTakesTheServersRecordAndTiming) {
  answer = Admit(7);
  TGameINIFile& config = GameEngine->Config();
  const TField* tickRate = config.GetType().FindField("Game_TickRate");
  const TField* ups = config.GetType().FindField("System_UPS");
  ASSERT_TRUE(tickRate && ups);
  const std::vector<std::string> savedTickRate = config.PersistentValue(*tickRate), savedUps = config.PersistentValue(*ups);
  ASSERT_EQ(Join(port), CONNECT_OK);
  // The server's rates hold for the session; the saved settings keep their own.
  EXPECT_EQ(config.PersistentValue(*tickRate), savedTickRate);
  EXPECT_EQ(config.PersistentValue(*ups), savedUps);
  ASSERT_TRUE(hello);
  TStream& in = *hello->Stream;
  EXPECT_EQ(in.ReadByte(), 1);
  EXPECT_EQ(in.ReadInt(), 330);
  TNetworkClient sent;
  sent.Load(in);
  EXPECT_EQ(ReadPacketText(in, 4), "pw");
  EXPECT_EQ(in.ReadInt(), 0);  // no archive open here
  EXPECT_EQ(ReadPacketText(in, 1), "");  // no join token: no master server here
  EXPECT_TRUE(in.Eof());

  ASSERT_TRUE(TNetwork::LocalClient);
  EXPECT_EQ(TNetwork::LocalClient->_id, 7);
  EXPECT_EQ(TNetwork::LocalClient->_isSelf, 1);
  EXPECT_EQ(TNetwork::LocalClient->Name(), "Granted");
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);
  EXPECT_EQ(GameEngine->Config().Game_TickRate, 100);
  EXPECT_EQ(GameEngine->Config().System_UPS, 30);
  EXPECT_EQ(TNetwork::MapStartTime, 4000);
  EXPECT_EQ(TNetwork::ServerStartTime, 1000);
  EXPECT_EQ(TNetwork::IsServer, 0);
  EXPECT_NE(TNetwork::Socket, nullptr);
  EXPECT_EQ(GameEngine->Config().Game_AutoConnect, "somewhere");
}

TEST_F(ClientConnect, RefusalsAndBadAnswers) {
  struct Case {
    const char* what;
    std::function<PacketRef()> answer;
    int code;
    bool clearsAutoConnect;
  };
  const Case cases[] = {
      {"full", [] { auto p = TPacket::Create(PACKET_CONNECT); p->Stream->WriteByte(1); return p; }, CONNECT_FULL, true},
      {"banned", [] { auto p = TPacket::Create(PACKET_CONNECT); p->Stream->WriteByte(6); return p; }, CONNECT_BANNED,
       true},
      {"admitted, then the record ends early",
       [] {
         auto p = TPacket::Create(PACKET_CONNECT);
         p->Stream->WriteByte(0);
         p->Stream->WriteByte(3);
         return p;
       },
       CONNECT_NO_ANSWER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TNetwork::Close();
    peer = nullptr;
    answered = false;
    GameEngine->Config().Game_AutoConnect = "somewhere";
    answer = c.answer();
    EXPECT_EQ(Join(port), c.code);
    EXPECT_EQ(TNetwork::Socket, nullptr);
    EXPECT_EQ(TNetwork::Stream, nullptr);
    EXPECT_EQ(GameEngine->Config().Game_AutoConnect.empty(), c.clearsAutoConnect);
  }
}

// Over a lossy link the server's snapshots (a channel of their own) can
// arrive before an answer that had to be sent again.
TEST_F(ClientConnect, PacketsAheadOfTheAnswerWaitForTheGame) {
  auto early = TPacket::Create(PACKET_PONG);
  early->Stream->WriteInt(1234);
  before = {early};
  answer = Admit(3);
  ASSERT_EQ(Join(port), CONNECT_OK);
  ASSERT_TRUE(TNetwork::Stream);
  TNetwork::Stream->Update(1);
  PacketRef first = TNetwork::Stream->PopPacket();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ID, PACKET_PONG);
  EXPECT_EQ(first->Stream->ReadInt(), 1234);

  // Without an answer after them, the wait still ends when the player gives up.
  TNetwork::Close();
  peer = nullptr;
  answered = false;
  giveUp = true;
  answer = nullptr;
  EXPECT_EQ(Join(port), CONNECT_NO_ANSWER);
  EXPECT_EQ(TNetwork::Socket, nullptr);
}

TEST_F(ClientConnect, GivingUpEndsTheWaitForAnAnswer) {
  giveUp = true;
  EXPECT_EQ(Join(port), CONNECT_NO_ANSWER);
  EXPECT_TRUE(answered);  // the hello arrived; nobody answered it
  EXPECT_EQ(TNetwork::Socket, nullptr);
}

TEST_F(ClientConnect, HolePunchIsTheWayInWhenTheDirectAttemptFails) {
  answer = Admit(2);
  TNetwork::ConnectTimeout = 300;
  int closed = ENet_FreeUDPPort();
  std::string askedIP;
  int askedPort = 0;
  fake.Punch = [&](const std::string& ip, int p, std::string& outIP, int& outPort) {
    askedIP = ip;
    askedPort = p;
    outIP = "127.0.0.1";
    outPort = port;
    return THolePunchResult::Open;
  };
  EXPECT_EQ(Join(closed), CONNECT_OK);
  EXPECT_EQ(askedIP, "127.0.0.1");
  EXPECT_EQ(askedPort, closed);
  EXPECT_EQ(TNetwork::LocalClient->_id, 2);

  // A broker that cannot open a hole: one more direct try, then no game.
  TNetwork::Close();
  fake.Punch = [](const std::string&, int, std::string&, int&) { return THolePunchResult::Closed; };
  EXPECT_EQ(Join(closed), CONNECT_FAILED);
}

}  // namespace
