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
#include "net/Packet.h"
#include "net/Profile.h"
#include "core/INIFile.h"
#include "net/Wiring.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "tests/net/RawPeer.h"

namespace fs = std::filesystem;

// A worn item as the actors declare theirs: an INI record.
class TJoinTestItem : public TINIFile {
  RF_CLASS(TJoinTestItem, TINIFile)
 public:
  int32_t UniqueID = 0;
  std::string Usergroup;
  int32_t AutoBought = 0;
  int32_t Bought = 0;
};
RF_REGISTER(TJoinTestItem) {
  t.Field("UniqueID", &TJoinTestItem::UniqueID).Meta("name", "Settings:Unique_ID");
  t.Field("Usergroup", &TJoinTestItem::Usergroup).Meta("name", "Settings:Usergroup");
  t.Field("AutoBought", &TJoinTestItem::AutoBought).Meta("name", "Settings:AutoBought");
  t.Field("Bought", &TJoinTestItem::Bought);
}

namespace {

class JoinTokenTest : public NetTest {
 protected:
  // The network subsystem's own steps (profiles, accounts, tokens, punches,
  // waits) with no game above them.
  class TOwnSteps : public TNoNetworkHooks {
   public:
    void SaveProfileState(TNetworkClient& c, TStream& s) override { TNetworkHooks::SaveProfileState(c, s); }
    void LoadProfileState(TNetworkClient& c, TStream& s) override { TNetworkHooks::LoadProfileState(c, s); }
    void SetProfileRank(TNetworkClient& c, int rank) override { TNetworkHooks::SetProfileRank(c, rank); }
    void TakeAccountProgress(TNetworkClient& c, const BankRef& copy) override {
      TNetworkHooks::TakeAccountProgress(c, copy);
    }
    int ValidateProfile(TNetworkClient& c, const std::vector<std::string>& groups) override {
      return TNetworkHooks::ValidateProfile(c, groups);
    }
    bool FetchAccount(const std::string& token, std::function<void(GameProfileRef)> done) override {
      return TNetworkHooks::FetchAccount(token, std::move(done));
    }
    std::string JoinToken(const std::string& ip, int port) override { return TNetworkHooks::JoinToken(ip, port); }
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
    // The server is registered: tokens are asked for it by its address.
    TGameInfo::RegisterServer("tokens", "nowhere", 0, 0, 4, port, "", 1, 1);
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

  // A fresh token of the logged-in account for the server at 127.0.0.1:at.
  std::string TokenFor(int at) const { return TGameInfo::RequestJoinToken("127.0.0.1", at); }
  std::string Token() const { return TokenFor(port); }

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
  int Join(const std::string& token, TNetworkClient* admitted = nullptr, ProfileRef claim = nullptr) {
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
    if (claim) record._profile = claim;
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
  const std::string token = Token();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(Token(), token) << "every token is new";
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
  // A good token of the account that already plays here: one seat each.
  // The seat is heard from all along (on a loaded machine the join itself
  // can take longer than a seat may be silent).
  TNetworkClient::Clients()[0]->_socket->_lastPacketTime = MilliSecs() + 600000;
  EXPECT_EQ(Join(Token()), CONNECT_ALREADY_JOINED);
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u);
}

// A player whose game crashed joins again at once: the seat nothing was
// heard from is given up, not held for the time-out.
TEST_F(JoinTokenTest, ASilentSeatGivesWayToItsAccountsNewJoin) {
  ASSERT_EQ(Join(Token()), CONNECT_OK);
  ASSERT_EQ(TNetworkClient::Clients().size(), 1u);
  NetworkClientRef old = TNetworkClient::Clients()[0];
  old->_socket->_lastPacketTime = MilliSecs() - TNetworkClient::SILENT_SEAT_MS - 1000;
  TNetworkClient admitted;
  EXPECT_EQ(Join(Token(), &admitted), CONNECT_OK);
  EXPECT_EQ(admitted.Name(), "tess");
  EXPECT_EQ(old->_closingConnection, 1) << "the silent seat is on its way out";
  int seated = 0;
  for (const NetworkClientRef& c : TNetworkClient::Clients())
    if (c->_gameProfileID == tess && !c->_closingConnection) ++seated;
  EXPECT_EQ(seated, 1);
}

// A token is bound to the registered server it was asked for: another
// registered server, an anonymous master peer, or a server the token was not
// for cannot spend it as the player.
TEST_F(JoinTokenTest, ATokenCountsOnlyAtTheServerItWasAskedFor) {
  // A second registered server on this machine, another port: a plain peer.
  auto other = fixtures::RawPeer::To(master->Port());
  TServerRegistrationMessage listing;
  listing.Name = "elsewhere";
  listing.Port = port + 1;
  listing.Dedicated = 1;
  other.Send(listing);
  // Nothing is registered at a third port, nor at another machine.
  auto waitForToken = [&](int at) {
    std::string t;
    for (int i = 0; i < 50 && t.empty(); ++i) t = TokenFor(at);
    return t;
  };
  ASSERT_FALSE(waitForToken(port + 1).empty()) << "the second server is listed";
  EXPECT_EQ(TokenFor(port + 2), "");
  EXPECT_EQ(TGameInfo::RequestJoinToken("10.9.8.7", port), "");

  // Taken by the other server's player, shown here: refused.
  EXPECT_EQ(Join(TokenFor(port + 1)), CONNECT_NOT_CONFIRMED);

  // Asked for this server, confirmed by the other server or an anonymous
  // peer: no account, and the token is spent.
  auto anonymous = fixtures::RawPeer::To(master->Port());
  for (fixtures::RawPeer* thief : {&other, &anonymous}) {
    const std::string token = Token();
    ASSERT_FALSE(token.empty());
    TConfirmJoinTokenMessage confirm;
    confirm.Token = token;
    thief->Send(confirm);
    auto answer = thief->NextOf<TGetProfileDataReplyMessage>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Exists, 0);
    EXPECT_EQ(answer->Username, "");
    EXPECT_EQ(Join(token), CONNECT_NOT_CONFIRMED);
  }
  EXPECT_TRUE(TNetworkClient::Clients().empty());
  // Its own token still joins here.
  EXPECT_EQ(Join(Token()), CONNECT_OK);
}

TEST_F(JoinTokenTest, BannedAccountsAreRefused) {
  // Banned after the token was given: the confirmation says so.
  const std::string token = Token();
  ASSERT_FALSE(token.empty());
  {
    TMasterStore store(dir + "/master.db");
    store.SetBanned(tess, 1);
  }
  EXPECT_EQ(Join(token), CONNECT_BANNED);
  // And a banned account gets no token at all.
  EXPECT_EQ(Token(), "");
  EXPECT_TRUE(TNetworkClient::Clients().empty());
}

TEST_F(JoinTokenTest, TheServerLoopGoesOnWhileAJoinWaitsForTheMasterServer) {
  const std::string token = Token();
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

// Rank and stat points are the account's, as the master server's copy has
// them: what the player's record claims, at the join or later (packet 44),
// is not taken. An account without a copy is a fresh player.
TEST_F(JoinTokenTest, ProgressComesFromTheAccountsCopyNotFromThePlayer) {
  {
    auto copy = NewObject<TProfile>();
    copy->XP = 5000;  // rank 4
    TMasterStore store(dir + "/master.db");
    ASSERT_GE(store.SetCloudFile(tess, "profile.save", 1, copy->SaveBytes()), 0);
  }
  auto claim = NewObject<TProfile>();
  claim->Rank = 99;
  claim->StatHealth = 200;
  claim->StatDamage = 200;
  TNetworkClient admitted;
  ASSERT_EQ(Join(Token(), &admitted, claim), CONNECT_OK);
  auto told = ObjectCast<TProfile>(admitted._profile);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->Rank, 4) << "what the server tells the player";
  EXPECT_EQ(told->StatHealth, 0);
  ASSERT_EQ(TNetworkClient::Clients().size(), 1u);
  NetworkClientRef seat = TNetworkClient::Clients()[0];
  auto held = ObjectCast<TProfile>(seat->_profile);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->Rank, 4);
  EXPECT_EQ(held->StatDamage, 0);

  // A new loadout block claiming the same: rank and stats stay.
  auto update = TPacket::Create(PACKET_CLIENT_STATE);
  update->Stream->WriteInt(seat->_id);
  TNetworkClient record;
  record._profile = claim;
  record.Save(*update->Stream);
  update->Send(joiners.back().stream);
  Pump([] { return false; }, 500, Serve);
  EXPECT_EQ(held->Rank, 4);
  EXPECT_EQ(held->StatDamage, 0);
  EXPECT_EQ(TNetworkClient::Clients().size(), 1u) << "the block itself is well formed";

  // Another account, with no copy on the master server: a fresh player.
  ASSERT_TRUE(master->LogIn("other"));  // a new connection: listed again
  TGameInfo::RegisterServer("tokens", "nowhere", 0, 1, 4, port, "", 1, 1);
  TNetworkClient fresh;
  ASSERT_EQ(Join(Token(), &fresh, claim), CONNECT_OK);
  EXPECT_EQ(fresh.Name(), "other");
  EXPECT_EQ(ObjectCast<TProfile>(fresh._profile)->Rank, 0);
}

// The loadout of a proven player holds only what the account owns and its
// groups allow, at the join and in every new loadout (packet 44): the
// developers' beret stays off a tester, the shop's hat off one who never
// bought it, the bought goggles stay on.
TEST_F(JoinTokenTest, TheLoadoutHoldsOnlyOwnedItemsTheGroupsAllow) {
  auto item = [](int id, const std::string& group, int autoBought) {
    auto i = std::make_shared<TJoinTestItem>();
    i->UniqueID = id;
    i->Usergroup = group;
    i->AutoBought = autoBought;
    return i;
  };
  auto beret = item(77, "developer", 1), hat = item(78, "", 0), goggles = item(79, "", 0);
  struct TItems : TNoProfileHost {
    std::vector<ObjectRef> items;
    std::vector<ObjectRef> ItemList() override { return items; }
  } host;
  host.items = {beret, hat, goggles};
  SetProfileHost(&host);
  {
    goggles->Bought = 1;  // the account bought the goggles only
    auto copy = NewObject<TProfile>();
    copy->Items[1]->Item = hat;  // a copy that claims to wear what it never bought
    copy->Items[2]->Item = goggles;
    TMasterStore store(dir + "/master.db");
    ASSERT_GE(store.SetCloudFile(tess, "profile.save", 1, copy->SaveBytes()), 0);
    goggles->Bought = 0;
  }
  auto claim = NewObject<TProfile>();
  claim->Items[0]->Item = beret;
  claim->Items[1]->Item = hat;
  claim->Items[2]->Item = goggles;
  TNetworkClient admitted;
  EXPECT_EQ(Join(Token(), &admitted, claim), CONNECT_OK);
  ASSERT_EQ(TNetworkClient::Clients().size(), 1u);
  NetworkClientRef seat = TNetworkClient::Clients()[0];
  auto held = ObjectCast<TProfile>(seat->_profile);
  ASSERT_TRUE(held);
  // The loadout the account's copy wears, not the claim, less what it
  // never bought.
  EXPECT_FALSE(held->Items[0]->Item) << "the claim is not taken";
  EXPECT_FALSE(held->Items[1]->Item) << "the hat was never bought";
  EXPECT_EQ(held->Items[2]->Item, goggles);

  // The same loadout again as packet 44: the same checks.
  held->Items[2]->Item = nullptr;
  auto update = TPacket::Create(PACKET_CLIENT_STATE);
  update->Stream->WriteInt(seat->_id);
  TNetworkClient record;
  record._profile = claim;
  record.Save(*update->Stream);
  update->Send(joiners.back().stream);
  Pump([&] { return held->Items[2]->Item != nullptr; }, 3000, Serve);
  EXPECT_FALSE(held->Items[0]->Item) << "the beret is for developers";
  EXPECT_FALSE(held->Items[1]->Item) << "the hat was never bought";
  EXPECT_EQ(held->Items[2]->Item, goggles);
  ResetProfileHost();
}

// A joining peer's record names its address; a name there is refused before
// anything looks it up (a DNS query on the server's loop, to a name the
// peer chose).
TEST_F(JoinTokenTest, ARecordAddressThatIsNotANumberIsRefused) {
  const std::string token = Token();
  ENetSocketRef socket = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(socket, LOCALHOST, port, 0, 1, 5000), 1);
  auto stream = TAuxSocketStream::CreateAux(socket, 1);
  auto p = TPacket::Create(PACKET_CONNECT);
  p->Stream->WriteByte(1);
  p->Stream->WriteInt(TNetwork::PROTOCOL_VERSION);
  TNetworkClient record;
  record._remoteIP = "resolve-me.invalid";
  record.Save(*p->Stream);
  WritePacketText(*p->Stream, "", 4);
  p->Stream->WriteInt(0);
  WritePacketText(*p->Stream, token, 1);
  p->Send(stream);
  ASSERT_TRUE(Pump([] { return !TNetwork::PendingSockets.empty(); }, 3000, Serve));
  ASSERT_TRUE(Pump([] { return TNetwork::PendingSockets.empty(); }, 5000, Serve));
  EXPECT_TRUE(TNetworkClient::Clients().empty());

  // The record's reader itself: numbers, "localhost" or nothing.
  struct Case {
    std::string address;
    bool taken;
  } cases[] = {{"", true}, {"localhost", true}, {"10.0.0.7", true}, {"resolve-me.invalid", false},
               {"10.0.0.7.invalid", false}, {"LOCALHOST.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TNetworkClient sent;
    sent._remoteIP = c.address;
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    sent.Save(out);
    TBankStream in(bank);
    TNetworkClient read;
    if (c.taken) EXPECT_NO_THROW(read.Load(in));
    else EXPECT_THROW(read.Load(in), TStreamReadException);
  }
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
  // The peer is also the registered server the tokens are asked for.
  TServerRegistrationMessage listing;
  listing.Port = 5000;
  peer.Send(listing);
  TJoinTokenMessage ask;
  ask.ServerIP = "127.0.0.1";
  ask.ServerPort = 5000;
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
