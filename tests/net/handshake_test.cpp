// The join handshake against a server run in this process (TNetwork on a
// free port), joined by hand-made clients over real sockets: every refusal
// code, malformed first packets, drops and the client list.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "NetFixture.h"
#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "support/LogLines.h"

namespace {

// Runs the static TNetwork server inside the test process. The tests act as clients and call
// TNetwork::Update, mostly through Await and Pump, to move the server on. Hooks stand in for the
// master server and the game, and the server's log goes to a temporary folder where Logged can
// look for lines.
class ServerTest : public NetTest {
 protected:
  // The master server's answer about a joining account, the profile's
  // verdict and the game-state block, as a test sets them.
  class TServerHooks : public TNetRecorder {
   public:
    // Returning false means that done will not be called. Otherwise done runs before this returns,
    // so a test has no later answer to wait for.
    bool FetchAccount(const std::string&, std::function<void(GameProfileRef)> done) override {
      if (!MasterAnswers) return false;
      done(Account);
      return true;
    }
    // The default 1 passes the profile; 0 makes the server refuse the join with
    // CONNECT_DATA_DIFFERS.
    int ValidateProfile(TNetworkClient&, const std::vector<std::string>&) override { return ProfileValid; }
    // Writes a single recognisable word, which the client should find at the start of its
    // PACKET_SYNC_STATE.
    void SaveGameState(TStream& s) override {
      if (StateWord) s.WriteInt(*StateWord);
    }

    bool MasterAnswers = false;  // false: no master connection
    GameProfileRef Account;      // the master's answer; null: it refuses the token
    int ProfileValid = 1;
    std::optional<int> StateWord;  // none: no game-state block
  };

  // The order matters: the hooks, the log and the engine's configuration must be in place before
  // Listen, which takes its port from that configuration.
  void SetUp() override {
    NetTest::SetUp();
    SetNetworkHooks(&hooks);
    std::string pattern = (std::filesystem::temp_directory_path() / "rfnet.XXXXXX").string();
    // mkdtemp overwrites the X characters in the string it is given, so the folder's name can be
    // taken from pattern only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::create_directories(dir + "/logs");
    InitializeLog(dir + "/logs/net.Log");
    GameEngine = std::make_shared<TGameEngine>();
    GameEngine->Config().Game_Port = 0;  // any free port
    GameEngine->Config().Game_StartMap = "nowhere";
    ASSERT_EQ(TNetwork::Listen(), 1);
    // With port 0 configured, the number actually bound is known only after Listen; Connect uses
    // this copy.
    port = TNetwork::GameInfo->Port;
  }
  // The base class shuts down while the engine and the log still exist, and the log is closed
  // before its folder is deleted.
  void TearDown() override {
    NetTest::TearDown();
    DisposeAllPakFiles();
    GameEngine = nullptr;
    DeinitializeLog();
    std::filesystem::remove_all(dir);
  }

  struct Client {
    ENetSocketRef socket;
    PacketStreamRef stream;
    // Packets popped from the stream that no Await has taken yet, oldest first.
    std::vector<PacketRef> got;
  };

  std::unique_ptr<Client> Connect() {
    auto c = std::make_unique<Client>();
    c->socket = ENet_CreateTCPSocket(0, 0);
    // A failed connect is recorded but does not stop the helper: the fatal ASSERT macros return
    // without a value and cannot be used in a function that returns one.
    EXPECT_EQ(ENet_ConnectSocket(c->socket, LOCALHOST, port, 0, 1, 5000), 1);
    c->stream = TAuxSocketStream::CreateAux(c->socket, 1);
    return c;
  }

  // Writes the first packet of a join in the order the server reads it: a byte 1, the protocol
  // version, the client record, the password, then the number of paks and a location and hash for
  // each. The defaults describe a client without paks.
  static PacketRef Hello(int version, const std::string& password,
                         const std::vector<std::pair<std::string, std::string>>& paks = {}, const std::string& name = "Grim") {
    auto p = TPacket::Create(PACKET_CONNECT);
    p->Stream->WriteByte(1);
    p->Stream->WriteInt(version);
    TNetworkClient record;
    record._gameProfile->Username = name;
    // Joiners share this id whatever their name, and the accounts that the tests let the master
    // server return carry the same 77.
    record._gameProfile->Profile_ID = 77;
    record.Save(*p->Stream);
    WritePacketText(*p->Stream, password, 4);
    p->Stream->WriteInt(int(paks.size()));
    for (const auto& [location, hash] : paks) {
      WritePacketText(*p->Stream, location, 1);
      WritePacketText(*p->Stream, hash, 1);
    }
    return p;
  }

  // Runs the server until the client holds a packet with this id and takes
  // the oldest such off its list; null when none came.
  PacketRef Await(Client& c, int id, int ms = 3000) {
    // Packets with other ids stay in c.got in order of arrival, so a later Await can still find
    // them. Tests pass the id -1, which no packet they expect has, to run the server for the full
    // time and gather what arrives.
    PacketRef found;
    Pump(
        [&] {
          c.stream->Update(0);
          while (PacketRef p = c.stream->PopPacket()) c.got.push_back(p);
          for (auto it = c.got.begin(); it != c.got.end(); ++it)
            if ((*it)->ID == id) {
              found = *it;
              // The erase makes the iterator invalid, so the search must return at once and not go
              // on with the loop.
              c.got.erase(it);
              return true;
            }
          return false;
        },
        ms, [] { TNetwork::Update(); });
    return found;
  }

  // Returns the result code, which is the first byte of the answer, or -1 when no answer came. The
  // rest of the answer is dropped, so tests that need the record behind the code call Await
  // themselves.
  int Join(Client& c, PacketRef hello) {
    hello->Send(c.stream);
    PacketRef answer = Await(c, PACKET_CONNECT);
    if (!answer) return -1;
    answer->Stream->Seek(0);
    return answer->Stream->ReadByte();
  }

  // Reads the log again on each call and compares whole lines, so a message must match to the
  // letter.
  bool Logged(const std::string& line) {
    for (const std::string& l : fixtures::LogLinesIn(dir + "/logs"))
      if (l == line) return true;
    return false;
  }

  std::string dir;
  int port = 0;
  TServerHooks hooks;
};

// Each case starts a new server, changes one condition and checks the code a single joiner gets
// back.
TEST_F(ServerTest, RefusalCodes) {
  struct Case {
    const char* what;
    // Runs after the previous server is closed and before the next one listens.
    std::function<void()> setup;
    int version;
    std::string password;
    std::vector<std::pair<std::string, std::string>> paks;
    int code;
  };
  // Version 330 is the one accepted, and both neighbours are refused, so a newer client does not
  // pass either. Cases without MasterAnswers show that a join is admitted when there is no master
  // connection.
  const Case cases[] = {
      {"admitted", [] {}, 330, "", {}, CONNECT_OK},
      {"any password without one set", [] {}, 330, "whatever", {}, CONNECT_OK},
      {"password in another case", [] { GameEngine->Config().Game_Password = "Secret"; }, 330, "sECRET", {}, CONNECT_OK},
      {"wrong password", [] { GameEngine->Config().Game_Password = "Secret"; }, 330, "Secrets", {}, CONNECT_WRONG_PASSWORD},
      {"older protocol", [] {}, 329, "", {}, CONNECT_WRONG_VERSION},
      {"newer protocol", [] {}, 331, "", {}, CONNECT_WRONG_VERSION},
      {"server full", [] { TNetwork::MaxClients = 0; }, 330, "", {}, CONNECT_FULL},
      {"pak differs",
       [] {
         // The client's path differs from this one in case alone. The paths must still be matched
         // to each other, because a pak the server does not know is ignored and the differing hash
         // would go unnoticed.
         PakRef pak = TPakFile::New();
         pak->SourceURL = "data\\game.dat";
         pak->Hash = "0123456789abcdef0123456789abcdef";
       },
       330, "", {{"DATA\\GAME.DAT", "ffffffffffffffffffffffffffffffff"}}, CONNECT_DATA_DIFFERS},
      {"same pak, hash in another case",
       [] {
         // The hashes are equal apart from case. The client also reports a second pak that the
         // server does not have, and that must not cause a refusal.
         PakRef pak = TPakFile::New();
         pak->SourceURL = "data\\game.dat";
         pak->Hash = "abcdef";
       },
       330, "", {{"data\\game.dat", "ABCDEF"}, {"Data\\Mod\\only-mine.rfmod", "00"}}, CONNECT_OK},
      // The master server's answers, as its client hands them on (the real
      // master server is in join_token_test.cpp).
      {"banned account",
       [this] {
         // The profile id is the same as in Hello, so the ban is the reason for the refusal and
         // not a different account.
         hooks.MasterAnswers = true;
         hooks.Account = std::make_shared<TGameProfile>();
         hooks.Account->Profile_ID = 77;
         hooks.Account->Is_Banned = 1;
       },
       330, "", {}, CONNECT_BANNED},
      {"unknown account",
       [this] {
         // Here the master server does answer, but with no account. That differs from
         // MasterAnswers being false, where the joiner is let in.
         hooks.MasterAnswers = true;
         hooks.Account = nullptr;
       },
       330, "", {}, CONNECT_NOT_CONFIRMED},
      {"profile fails its user groups",
       [this] { hooks.ProfileValid = 0; }, 330,
       "", {}, CONNECT_DATA_DIFFERS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TNetwork::Close();
    TNetwork::Reset();
    // Assigns into the existing object. SetUp registered its address with the network, so the
    // hooks must stay in the same place while their values go back to the defaults.
    hooks = TServerHooks{};
    DisposeAllPakFiles();
    GameEngine->Config().Game_Password.clear();
    // Must come after the resets above, which would otherwise wipe the password, paks or hooks
    // that the case sets.
    c.setup();
    ASSERT_EQ(TNetwork::Listen(), 1);
    // Each Listen may bind a different free port, so the old number cannot be kept for Connect.
    port = TNetwork::GameInfo->Port;
    auto client = Connect();
    EXPECT_EQ(Join(*client, Hello(c.version, c.password, c.paks)), c.code);
  }
}

// Ann joins first and Bob second, so the test can look at both sides of a join: what the newcomer
// is sent and what a player already there is told.
TEST_F(ServerTest, AdmittedClientGetsItsRecordTheListAndTheState) {
  hooks.StateWord = 0x5eed;
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  // The spelling is that of the server's message and must stay the same, since whole lines are
  // compared.
  EXPECT_TRUE(Logged("Begining new game ..."));
  EXPECT_EQ(TNetwork::GameRunning, 1);

  auto b = Connect();
  PacketRef answer;
  // Sent by hand instead of through Join, because the record and settings after the result code
  // are read below.
  Hello(330, "", {}, "Bob")->Send(b->stream);
  ASSERT_TRUE(answer = Await(*b, PACKET_CONNECT));
  TStream& in = *answer->Stream;
  EXPECT_EQ(in.ReadByte(), CONNECT_OK);
  TNetworkClient me;
  me.Load(in);
  // Ids are given out from 0: Ann has 0 and Bob gets 1.
  EXPECT_EQ(me._id, 1);
  EXPECT_EQ(me.Name(), "Bob");
  EXPECT_EQ(me._remoteIP, "127.0.0.1");
  EXPECT_EQ(in.ReadInt(), 150);  // "Network:TickRate"
  EXPECT_EQ(in.ReadInt(), 60);   // "System:Ups"
  // The values of the last two numbers are not checked. They are read so that Eof can show that
  // the answer holds nothing more.
  in.ReadInt();
  in.ReadInt();
  EXPECT_TRUE(in.Eof());

  PacketRef list = Await(*b, PACKET_CLIENT_LIST);
  ASSERT_TRUE(list);
  // The count covers the other players only: Ann is listed, Bob himself is not.
  EXPECT_EQ(list->Stream->ReadInt(), 1);
  TNetworkClient other;
  other.Load(*list->Stream);
  EXPECT_EQ(other.Name(), "Ann");
  PacketRef sync = Await(*b, PACKET_SYNC_STATE);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->Stream->ReadInt(), 0x5eed);
  // Ann hears of Bob, and both of the greeting.
  PacketRef joined = Await(*a, PACKET_CLIENT_CONNECTED);
  ASSERT_TRUE(joined);
  TNetworkClient bob;
  bob.Load(*joined->Stream);
  EXPECT_EQ(bob._id, 1);
  PacketRef chat = Await(*a, PACKET_CHAT);
  ASSERT_TRUE(chat);
  // The first number of a chat packet is skipped here. The second is the sender, and -1 marks a
  // line that comes from no player.
  chat->Stream->ReadInt();
  EXPECT_EQ(chat->Stream->ReadInt(), -1);
  // This is Ann's own greeting: it reached her before Bob's, and Await takes the oldest chat
  // packet first.
  EXPECT_EQ(ReadPacketText(*chat->Stream, 4), "Ann joined the game.");
  // The port in the message is the one at Bob's end of the connection, so it has to be asked of
  // his socket.
  EXPECT_TRUE(Logged("Client 1 connected from 127.0.0.1:" + std::to_string(ENet_SocketHostPort(b->socket)) + "."));
}

TEST_F(ServerTest, PingBeforeTheHandshakeIsAnsweredAndTheJoinGoesOn) {
  auto c = Connect();
  TPacket::Create(PACKET_PING)->Send(c->stream);
  ASSERT_TRUE(Await(*c, PACKET_PONG));
  // Answering the ping must not count as the handshake, so the peer is still waiting and its hello
  // can follow.
  EXPECT_EQ(TNetwork::PendingSockets.size(), 1u);
  EXPECT_EQ(Join(*c, Hello(330, "")), CONNECT_OK);
  EXPECT_TRUE(TNetwork::PendingSockets.empty());
}

TEST_F(ServerTest, MalformedFirstPacketsAreLetGoWithoutAnAdmission) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  // A frame is an id byte, a length of two bytes with the low one first, and the payload. In the
  // second case the length is 5: the byte 1 and 330 as 0x4a, 1, 0, 0, after which the record is
  // missing. In the third it is 11: the record starts with its id 3 and a text said to be 250
  // long, of which four characters are there.
  const Case cases[] = {
      {"not a frame", {100, 200}},
      {"handshake cut after the version", {100, 5, 0, 1, 0x4a, 1, 0, 0}},
      {"record with a huge text", {100, 11, 0, 1, 0x4a, 1, 0, 0, 3, 250, 'a', 'b', 'c', 'd'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = Connect();
    // Writes the bytes straight to the socket, because TPacket would put a correct header in front
    // of them.
    ASSERT_EQ(ENet_WritePacket(client->socket, TBank(c.frame), PACKET_RELIABLE, 0), 1);
    // The server lets the peer go; nobody joins.
    EXPECT_TRUE(Pump([&] { return !ENet_SocketConnected(client->socket); }, 3000, [] { TNetwork::Update(); }));
    EXPECT_TRUE(TNetworkClient::Clients().empty());
    EXPECT_TRUE(TNetwork::PendingSockets.empty());
  }
}

TEST_F(ServerTest, SilentPeerTimesOut) {
  auto c = Connect();
  // The server must have taken the peer into its waiting list before the test can change its
  // connect time.
  ASSERT_TRUE(Pump([] { return !TNetwork::PendingSockets.empty(); }, 3000, [] { TNetwork::Update(); }));
  // Moves the connect time back instead of waiting out the delay. The extra millisecond puts the
  // age past the limit, so the single Update below is enough.
  TNetwork::PendingSockets.front()->ConnectTime -= TPendingSocket::TIMEOUT_DELAY + 1;
  TNetwork::Update();
  EXPECT_TRUE(TNetwork::PendingSockets.empty());
  EXPECT_TRUE(Logged("Client disconnected, failed to send connection packet before timeout (or socket closed!)"));
}

TEST_F(ServerTest, LeavingClientIsAnnouncedAndIdsAreReused) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  auto b = Connect();
  ASSERT_EQ(Join(*b, Hello(330, "", {}, "Bob")), CONNECT_OK);
  ASSERT_EQ(TNetworkClient::Clients().size(), 2u);

  // Drops what came in while the two joined, so the packet found below belongs to Bob's leaving.
  a->got.clear();
  // Closes the socket on the client's side without a farewell packet; the server has to notice the
  // lost connection itself.
  ENet_CloseSocket(b->socket);
  PacketRef gone = Await(*a, PACKET_CLIENT_DISCONNECTED);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->Stream->ReadInt(), 1);
  EXPECT_TRUE(Logged("Client 1 (Bob) disconnected."));
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);

  auto c = Connect();
  Hello(330, "", {}, "Cid")->Send(c->stream);
  PacketRef answer = Await(*c, PACKET_CONNECT);
  ASSERT_TRUE(answer);
  // Skips the result code. The next byte is the first of the client record, its id.
  answer->Stream->ReadByte();
  EXPECT_EQ(answer->Stream->ReadByte(), 1);  // Bob's id again

  ENet_CloseSocket(a->socket);
  ENet_CloseSocket(c->socket);
  // When the last player has gone, the server ends the game and goes back to the configured start
  // map, which SetUp named "nowhere".
  ASSERT_TRUE(Pump([] { return TNetworkClient::Clients().empty(); }, 3000, [] { TNetwork::Update(); }));
  EXPECT_TRUE(Logged("Finishing game ..."));
  EXPECT_EQ(TNetwork::GameRunning, 0);
  EXPECT_EQ(TNetwork::CurrentMap, "nowhere");
}

TEST_F(ServerTest, RefusedClientIsNeverAnnouncedAsLeaving) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  // Set after Ann has joined: the password is checked at the join, so she stays while Bob's "y" is
  // refused.
  GameEngine->Config().Game_Password = "x";
  auto b = Connect();
  ASSERT_EQ(Join(*b, Hello(330, "y", {}, "Bob")), CONNECT_WRONG_PASSWORD);
  a->got.clear();
  // Past the refused record's close delay.
  for (const NetworkClientRef& c : TNetworkClient::Clients())
    if (c->_closingConnection) c->_closingConnectionTimer -= TNetworkClient::CLOSE_DELAY + 1;
  ASSERT_TRUE(Pump([] { return TNetworkClient::Clients().size() == 1; }, 3000, [] { TNetwork::Update(); }));
  Await(*a, PACKET_CLIENT_DISCONNECTED, 300);
  for (const PacketRef& p : a->got) {
    EXPECT_NE(p->ID, PACKET_CLIENT_DISCONNECTED);
    EXPECT_NE(p->ID, PACKET_CHAT);
  }
  // Removing the refused record must not end the game, as Ann is still playing.
  EXPECT_EQ(TNetwork::GameRunning, 1);
}

TEST_F(ServerTest, ClientSendingGarbageIsDroppedAndTheServerGoesOn) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  auto b = Connect();
  ASSERT_EQ(Join(*b, Hello(330, "", {}, "Bob")), CONNECT_OK);
  struct Case {
    const char* what;
    std::function<void(Client&)> send;
  };
  // Each case is sent by a fresh joiner; the server must drop only it.
  const Case cases[] = {
      {"frame that does not decode",
       [](Client& c) { ENet_WritePacket(c.socket, TBank(std::vector<uint8_t>{7 + 128, 3, 0, 1, 2, 3}), 1, 0); }},
      {"chat cut short",
       [](Client& c) {
         // Holds just the first number; the sender, the text and the action byte that belong to a
         // chat line are missing.
         auto p = TPacket::Create(PACKET_CHAT);
         p->Stream->WriteInt(-1);
         p->Send(c.stream);
       }},
      {"client state with a bad record",
       [](Client& c) {
         // The client record ends after its second byte, so reading it runs past the end of the
         // packet.
         auto p = TPacket::Create(PACKET_CLIENT_STATE);
         p->Stream->WriteInt(0);
         p->Stream->WriteByte(0);
         p->Stream->WriteByte(200);
         p->Send(c.stream);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = Connect();
    ASSERT_EQ(Join(*c, Hello(330, "", {}, "Eve")), CONNECT_OK);
    // Shows that the new peer was really in before it sends, so that the drop to two below is
    // caused by the bad packet.
    ASSERT_EQ(TNetworkClient::Clients().size(), 3u);
    k.send(*c);
    ASSERT_TRUE(Pump([] { return TNetworkClient::Clients().size() == 2; }, 3000, [] { TNetwork::Update(); }));
    // Checks names as well as the count: dropping Ann or Bob in place of the sender would also
    // leave two clients.
    EXPECT_EQ(TNetworkClient::Clients()[0]->Name(), "Ann");
    EXPECT_EQ(TNetworkClient::Clients()[1]->Name(), "Bob");
  }
}

TEST_F(ServerTest, ChatIsRelayedOnlyUnderTheSendersOwnId) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  auto b = Connect();
  ASSERT_EQ(Join(*b, Hello(330, "", {}, "Bob")), CONNECT_OK);
  // Waits until Ann has been told of Bob, so that the packets of his join are gone before the
  // lists are cleared.
  Await(*a, PACKET_CLIENT_CONNECTED);
  a->got.clear();
  b->got.clear();
  // The forged line goes first. If it were relayed, it would be the first chat Ann gets and the
  // sender check below would find 0 instead of 1.
  for (int from : {0, 1}) {  // Bob is 1; a line in Ann's name is dropped
    auto p = TPacket::Create(PACKET_CHAT);
    p->Stream->WriteInt(-1);
    p->Stream->WriteInt(from);
    WritePacketText(*p->Stream, "from " + std::to_string(from), 4);
    p->Stream->WriteByte(0);
    p->Send(b->stream);
  }
  PacketRef line = Await(*a, PACKET_CHAT);
  ASSERT_TRUE(line);
  // Runs the server for another 200 ms, so that a second chat line would have time to arrive and
  // be counted.
  Await(*a, -1, 200);
  int chats = 0;
  for (const PacketRef& p : a->got) chats += p->ID == PACKET_CHAT;
  EXPECT_EQ(chats, 0);  // besides the one taken
  line->Stream->ReadInt();
  EXPECT_EQ(line->Stream->ReadInt(), 1);
  EXPECT_EQ(ReadPacketText(*line->Stream, 4), "from 1");
  // The sender does not get its own line back.
  for (const PacketRef& p : b->got) EXPECT_NE(p->ID, PACKET_CHAT);
}

TEST_F(ServerTest, RelayedReportsAreRateLimitedCheckedAndEscaped) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  auto b = Connect();
  ASSERT_EQ(Join(*b, Hello(330, "", {}, "Bob")), CONNECT_OK);
  Await(*a, PACKET_CLIENT_CONNECTED);
  a->got.clear();
  // Sends one packet from Bob, with its contents written by the given function.
  auto send = [&](int id, const std::function<void(TStream&)>& write) {
    auto p = TPacket::Create(id);
    write(*p->Stream);
    p->Send(b->stream);
  };
  // A burst of each relayed report: a few get through, the rest are dropped.
  for (int i = 0; i < 20; ++i) {
    send(PACKET_CLIENT_PING, [](TStream& s) { s.WriteInt(50); });
    send(PACKET_RANK_CHANGE, [](TStream& s) { s.WriteInt(5); });
  }
  // The name holds colour markup of its own, which must reach the others as plain text. The second
  // name has 5000 characters and must give no notice at all.
  send(PACKET_ACHIEVEMENT_UNLOCKED, [](TStream& s) { WritePacketText(s, "[c=1,2,3]Hax", 4); });
  send(PACKET_ACHIEVEMENT_UNLOCKED, [](TStream& s) { WritePacketText(s, std::string(5000, 'x'), 4); });
  Await(*a, -1, 500);
  int pings = 0, ranks = 0;
  std::vector<std::string> notices;
  for (const PacketRef& p : a->got) {
    pings += p->ID == PACKET_CLIENT_PING;
    ranks += p->ID == PACKET_RANK_CHANGE;
    if (p->ID != PACKET_CHAT) continue;
    p->Stream->ReadInt();
    p->Stream->ReadInt();
    std::string text = ReadPacketText(*p->Stream, 4);
    // Other chat lines may arrive in the same time, so only the achievement notices are kept.
    if (text.find("unlocked") != std::string::npos) notices.push_back(text);
  }
  // Of 20 reports of each kind some must pass, so the limit does not silence an honest player, but
  // no more than a handful. The upper bounds leave some room for the time the burst takes.
  EXPECT_GE(pings, 1);
  EXPECT_LE(pings, 4);
  EXPECT_GE(ranks, 1);
  EXPECT_LE(ranks, 5);
  ASSERT_EQ(notices.size(), 1u) << "an over-long name is no achievement";
  // The colour tags around the name are the server's and stay active; the brackets in the name
  // itself are escaped.
  EXPECT_EQ(notices[0], "Bob unlocked [c=0,200,0]" + EscapeBBCode("[c=1,2,3]Hax") + "[/c].");
  // A rank out of range is not passed on.
  a->got.clear();
  send(PACKET_RANK_CHANGE, [](TStream& s) { s.WriteInt(-3); });
  Await(*a, -1, 300);
  for (const PacketRef& p : a->got) EXPECT_NE(p->ID, PACKET_RANK_CHANGE);
}

// A rank-up past the top rank is nobody's: it is not passed on nor
// announced; the next one in range is.
TEST_F(ServerTest, ARankPastTheTopRankIsNotPassedOn) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  auto b = Connect();
  ASSERT_EQ(Join(*b, Hello(330, "", {}, "Bob")), CONNECT_OK);
  Await(*a, PACKET_CLIENT_CONNECTED);
  a->got.clear();
  // The two ranks out of range go first. Packets arrive in the order sent, so a first relayed rank
  // equal to MAX_RANK shows that 1000 and MAX_RANK + 1 were dropped.
  for (int rank : {1000, TProfile::MAX_RANK + 1, TProfile::MAX_RANK}) {
    auto p = TPacket::Create(PACKET_RANK_CHANGE);
    p->Stream->WriteInt(rank);
    p->Send(b->stream);
  }
  PacketRef relayed = Await(*a, PACKET_RANK_CHANGE);
  ASSERT_TRUE(relayed);
  // The relayed packet has a number in front of the rank that Bob did not send.
  relayed->Stream->ReadInt();
  EXPECT_EQ(relayed->Stream->ReadInt(), TProfile::MAX_RANK) << "the first rank passed on";
}

TEST_F(ServerTest, KickedClientIsToldAndDroppedAfterTheDelay) {
  auto a = Connect();
  ASSERT_EQ(Join(*a, Hello(330, "", {}, "Ann")), CONNECT_OK);
  NetworkClientRef ann = TNetworkClient::FindByID(0);
  ann->Kick("Too loud");
  PacketRef kick = Await(*a, PACKET_KICK);
  ASSERT_TRUE(kick);
  EXPECT_EQ(ReadPacketText(*kick->Stream, 4), "Too loud");
  // One update directly after the kick must not remove the client yet, so that the reason has time
  // to arrive.
  TNetwork::Update();
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);
  // Moves the kick timer back past the delay, so the next update drops the client without a wait.
  ann->_kickTimer -= TNetworkClient::KICK_DISCONNECT_DELAY + 1;
  TNetwork::Update();
  EXPECT_TRUE(TNetworkClient::Clients().empty());
}

TEST_F(ServerTest, BroadcastFiltersByTargetAndExclusion) {
  // The three join in turn and get the ids 0, 1 and 2, which the checks at the end rely on.
  std::vector<std::unique_ptr<Client>> cs;
  for (const char* name : {"A", "B", "C"}) {
    cs.push_back(Connect());
    ASSERT_EQ(Join(*cs.back(), Hello(330, "", {}, name)), CONNECT_OK);
  }
  // A record without a stream (a remote player's on a client) is skipped.
  TNetworkClient::Create()->_id = 9;
  for (auto& c : cs) c->got.clear();
  auto one = TPacket::Create(PACKET_SET_FLAG);
  // Goes to the client with id 1 alone and leaves nobody out.
  one->Broadcast(1, nullptr);
  auto rest = TPacket::Create(PACKET_RANK_CHANGE);
  // The target -1 means everyone, here without the client whose id is 0.
  rest->Broadcast(-1, TNetworkClient::FindByID(0).get());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Waits long for a packet that should come and only 200 ms for one that should not. A gets
    // neither packet, B both, and C just the rank change.
    bool flag = Await(*cs[i], PACKET_SET_FLAG, i == 1 ? 3000 : 200) != nullptr;
    bool rank = Await(*cs[i], PACKET_RANK_CHANGE, i == 0 ? 200 : 3000) != nullptr;
    EXPECT_EQ(flag, i == 1);
    EXPECT_EQ(rank, i != 0);
  }
}

// ---- crowds of peers that never join ----

// A socket whose host is bound to ip (loopback holds all of 127.0.0.0/8),
// its connect started.
ENetSocketRef ConnectFrom(uint32_t ip, int port) {
  // The address has to be bound before the connect starts. The connect does not wait for the
  // server, so callers must run Pump until ENet_SocketConnected is true.
  ENetSocketRef s = ENet_CreateTCPSocket(0, 0);
  EXPECT_EQ(ENet_PreAllocSocket(s, 0, ip), 1);
  ENet_ConnectSocketAsync(s, 0x7f000001, port, 0, 1);
  return s;
}

TEST_F(ServerTest, SilentCrowdFromAFewAddressesLeavesRoomForAJoinAndGoesWhenItExpires) {
  // 66 peers from 22 addresses of 127.0.0.0/24 connect and say nothing.
  std::vector<ENetSocketRef> crowd;
  for (uint32_t a = 0; a < 22; ++a)
    for (int i = 0; i < 3; ++i) crowd.push_back(ConnectFrom(LOCALHOST + 1 + a, port));
  // The test holds the crowd inside its hello window while the player joins.
  auto holdCrowd = [] {
    // Sets the connect time of each peer that has not joined to the present on every pass, so that
    // none of the crowd times out however slow the machine is.
    for (const PendingSocketRef& p : TNetwork::PendingSockets)
      if (!p->_client) p->ConnectTime = MilliSecs();
    TNetwork::Update();
  };
  // Waits until the crowd fills the places its subnet may hold, since the join below is meant to
  // happen at that limit.
  ASSERT_TRUE(Pump([] { return int(TNetwork::PendingSockets.size()) >= TENetSocket::MAX_WAITING_PER_SUBNET; }, 20000,
                   holdCrowd));

  // A player of another network, whose account the master server confirms.
  hooks.MasterAnswers = true;
  hooks.Account = std::make_shared<TGameProfile>();
  hooks.Account->Profile_ID = 77;
  hooks.Account->Username = "Grim";
  Client player;
  player.socket = ConnectFrom(0x7f000101, port);  // 127.0.1.1
  player.stream = TAuxSocketStream::CreateAux(player.socket, 1);
  ASSERT_TRUE(Pump([&] { return ENet_SocketConnected(player.socket) != 0; }, 20000, holdCrowd));
  Hello(330, "")->Send(player.stream);
  PacketRef answer;
  // Await is not used here because it calls TNetwork::Update alone and would let the crowd time
  // out while the player joins.
  ASSERT_TRUE(Pump(
      [&] {
        player.stream->Update(0);
        while (PacketRef p = player.stream->PopPacket())
          if (p->ID == PACKET_CONNECT) answer = p;
        return answer != nullptr;
      },
      20000, holdCrowd));
  EXPECT_EQ(answer->Stream->ReadByte(), CONNECT_OK);
  // The crowd still sits there, no more of it than its network may hold.
  int crowdConnected = 0;
  for (const ENetSocketRef& s : crowd) crowdConnected += ENet_SocketConnected(s);
  EXPECT_GE(crowdConnected, TENetSocket::MAX_WAITING_PER_SUBNET);
  // Exactly the subnet's limit is waiting: the player left this list on being admitted.
  EXPECT_EQ(int(TNetwork::PendingSockets.size()), TENetSocket::MAX_WAITING_PER_SUBNET);

  // The crowd falls wholly silent (not even ENet's acknowledgements) and
  // its hello window ends: its slots are free again, the player's kept.
  for (const ENetSocketRef& s : crowd) s->Dispose();
  // Ends the hello window at once by moving the connect times back past the timeout.
  for (const PendingSocketRef& p : TNetwork::PendingSockets) p->ConnectTime -= TPendingSocket::TIMEOUT_DELAY + 1;
  // Both lists are checked, because a peer's slot in the socket is separate from its entry among
  // the waiting ones. The one peer left is the player.
  EXPECT_TRUE(Pump([] { return TNetwork::PendingSockets.empty() && TNetwork::Socket->_peers.size() == 1; }, 30000,
                   [] { TNetwork::Update(); }));
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);
  EXPECT_TRUE(ENet_SocketConnected(player.socket));
}

TEST_F(ServerTest, HellosThatUnpackPastAHellosSizeAreRefusedBeforeInflatingWhileAPlayerJoins) {
  // Hellos of zeros that unpack to 4 MiB (a few KiB on the wire), three
  // from each of four addresses, sent as soon as each connects.
  auto bomb = TPacket::Create(PACKET_CONNECT);
  // 4 << 20 is 4,194,304 bytes; a run of zeros this long compresses to very little.
  const std::vector<uint8_t> zeros(4 << 20, 0);
  bomb->Stream->WriteBytes(zeros.data(), int64_t(zeros.size()));
  std::vector<Client> bombers(12);
  for (size_t i = 0; i < bombers.size(); ++i) {
    bombers[i].socket = ConnectFrom(LOCALHOST + 1 + uint32_t(i / 3), port);
    bombers[i].stream = TAuxSocketStream::CreateAux(bombers[i].socket, 1);
  }
  // Makes sure that each peer sends its packet once, although the check below runs many times.
  std::vector<bool> sent(bombers.size(), false);
  int dropped = 0;
  ASSERT_TRUE(Pump(
      [&] {
        for (size_t i = 0; i < bombers.size(); ++i)
          if (!sent[i] && ENet_SocketConnected(bombers[i].socket)) {
            bomb->Send(bombers[i].stream);
            sent[i] = true;
          }
        // The log is read from the start on every pass, so the count must begin at 0 again or
        // earlier lines would be counted twice.
        dropped = 0;
        for (const std::string& l : fixtures::LogLinesIn(dir + "/logs"))
          dropped += l.find("it unpacks past the peer's budget") != std::string::npos;
        return dropped == int(bombers.size());
      },
      30000, [] { TNetwork::Update(); }));
  // The player beside them gets in.
  auto c = Connect();
  EXPECT_EQ(Join(*c, Hello(330, "")), CONNECT_OK);
  // An unpacked hello of zeros would be read as protocol version 0 and logged as a wrong version,
  // so the absence of that line shows that the contents were not reached.
  for (const std::string& l : fixtures::LogLinesIn(dir + "/logs"))
    EXPECT_EQ(l.find("version was incorrect"), std::string::npos) << "a bomb was unpacked: " << l;
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);
}

TEST_F(ServerTest, SeveralPlayersBehindOneAddressJoinAtOnce) {
  // Leaves room for all five, so that a refusal could not come from a full server.
  TNetwork::MaxClients = 8;
  std::vector<Client> players(5);
  for (Client& p : players) {
    p.socket = ConnectFrom(LOCALHOST, port);
    p.stream = TAuxSocketStream::CreateAux(p.socket, 1);
  }
  // Waits until all five are connected before a hello goes out, so that they are in the handshake
  // at the same time from one address.
  ASSERT_TRUE(Pump(
      [&] {
        for (const Client& p : players)
          if (!ENet_SocketConnected(p.socket)) return false;
        return true;
      },
      20000, [] { TNetwork::Update(); }));
  const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
  // All hellos are sent before an answer is read, so the joins overlap.
  for (size_t i = 0; i < players.size(); ++i) Hello(330, "", {}, names[i])->Send(players[i].stream);
  for (size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Waiting for one player also moves the server on for the others; their answers stay in their
    // own streams until their turn comes.
    PacketRef answer = Await(players[i], PACKET_CONNECT, 20000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Stream->ReadByte(), CONNECT_OK);
  }
  EXPECT_EQ(TNetworkClient::Clients().size(), players.size());
}

}  // namespace
