// The master-server client (TGameInfo) against a real master server
// process on 127.0.0.1, and against a scripted peer where the answer itself
// is under test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "net/GameInfo.h"
#include "net/ConnectionTester.h"
#include "net/MasterClientHost.h"
#include "platform/ENetSocket.h"
#include "core/Services.h"
#include "net/NetworkHooks.h"
#include "net/MasterServer.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "tests/net/RawPeer.h"
#include "tests/net/StunResponder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stands in for this machine: its fingerprint, and the external address,
// pings and hole punches a test asks for (none otherwise).
class TMachineStandIn final : public TNoMasterClientHost {
 public:
  std::string Fingerprint() override { return "fp-client"; }
  std::string ExternalIP() override { return externalIP; }
  void PingServer(const GameInfoRef& row) override {
    if (pinged) pinged->push_back(row->IP);
  }
  ObjectRef StartHolePunch(uint32_t host, int port) override {
    if (!punches) return nullptr;
    punches->emplace_back(host, port);
    return ObjectRef(NewObject<TGameInfo>());
  }
  std::string externalIP;
  std::vector<std::string>* pinged = nullptr;
  std::vector<std::pair<uint32_t, int>>* punches = nullptr;
};

// A master server with its store, mail program and mod folder in a temp dir.
class MasterClientTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(root + "/mods");
    Put("sendmail", "#!/bin/sh\necho \"$@\" > \"" + root + "/mail.args\"\ncat > \"" + root + "/mail.txt\"\n");
    chmod((root + "/sendmail").c_str(), 0755);
    master = std::make_unique<fixtures::MasterServerProcess>(std::vector<std::string>{
        "--db", root + "/master.db", "--log", root + "/master.log", "--mail", root + "/sendmail", "--mods",
        root + "/mods", "http://mods.example", "--game-port", "23456"});
    ASSERT_GT(master->Port(), 0);
    SetMasterClientHost(&machine);
    ASSERT_EQ(TGameInfo::Connect("127.0.0.1", master->Port()), 1);
    TGameInfo::RegisterClient();
  }
  void TearDown() override {
    ResetProfiles();
    LocalGameProfile().reset();
    TGameInfo::ResetClient();
    ResetMasterHost();
    ResetMasterClientHost();
    SetMasterWaitPump(nullptr);
    master.reset();
    TempDirTest::TearDown();
  }
  // Services the client's connection for ms of real time.
  void Service(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      TGameInfo::Connection->Poll(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A second player: a raw peer registered with the master server, its
  // connection coming from the loopback address from (another machine as
  // the master server sees it). It claims an outside address of its own,
  // which the master server does not take.
  fixtures::RawPeer Player(const std::string& fingerprint, const std::string& from = "127.0.0.1") {
    fixtures::RawPeer p = fixtures::RawPeer::To(master->Port(), from);
    TClientRegistrationMessage reg;
    reg.GameVersion = 330;
    reg.Fingerprint = fingerprint;
    reg.RemoteIP = "93.184.216.34";
    p.Send(reg);
    return p;
  }
  // Waits (servicing the client's connection) until ready() or ms pass.
  bool Until(const std::function<bool()>& ready, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Service(5);
    }
    return true;
  }

  std::unique_ptr<fixtures::MasterServerProcess> master;
  TMachineStandIn machine;
};

TEST_F(MasterClientTest, RegisterLoginAndRecoverGiveTheirResultCodes) {
  int id = -7;
  struct Reg { std::string user, pass, mail; int result; };
  const Reg registrations[] = {
      {"alice", "Secret1", "alice@example.com", 0},
      {"ALICE", "x", "other@example.com", 1},           // name taken, any case
      {"bob", "x", "Alice@Example.com", 2},             // e-mail taken
      {"", "x", "c@example.com", 3},                    // no name
      {std::string(21, 'n'), "x", "d@example.com", 3},  // name too long
      {"carol", "", "e@example.com", 3},                // no password
      {"dave", "x", std::string(81, 'm'), 3},           // address too long to mail
      {"eve", "x", "e@x.com\r\nBcc: all@x.com", 3},     // header injection
      {"gina", "x", "g@x.com, all@x.com", 3},           // a list of addresses
      {"frank", "pw", "", 0},                           // no address at all
  };
  int aliceID = 0;
  for (const Reg& r : registrations) {
    SCOPED_TRACE(r.user + " / " + r.mail);
    EXPECT_EQ(TGameInfo::RegisterProfile(r.user, r.pass, r.mail, id), r.result);
    if (r.result == 0) {
      EXPECT_GT(id, 0);
    }
    if (r.user == "alice") aliceID = id;
  }
  struct Login { std::string user, pass; int result; };
  const Login logins[] = {
      {"alice", "Secret1", 0}, {"Alice", "Secret1", 0},  // names compare without case
      {"alice", "SECRET1", 2},                            // passwords as typed
      {"alice", "wrong", 2},
      // Names nobody has are answered as wrong passwords are; names nobody
      // can have are invalid names.
      {"nobody", "x", 2},      {"", "x", 1},               {std::string(21, 'a'), "x", 1},
  };
  for (const Login& l : logins) {
    SCOPED_TRACE(l.user + " / " + l.pass);
    int got = -7;
    EXPECT_EQ(TGameInfo::LoginProfile(l.user, l.pass, got), l.result);
    EXPECT_EQ(got, l.result == 0 ? aliceID : 0);
  }
  {
    TMasterStore store(root + "/master.db");
    store.SetBanned(aliceID, 1);
  }
  EXPECT_EQ(TGameInfo::LoginProfile("alice", "Secret1", id), 4);

  // The answer never tells whether an address is registered.
  EXPECT_EQ(TGameInfo::RecoverProfile("nobody@example.com"), 0);
  EXPECT_EQ(TGameInfo::RecoverProfile(""), 2);
  Service(300);
  EXPECT_FALSE(fs::exists(root + "/mail.txt"));
  EXPECT_EQ(TGameInfo::RecoverProfile("ALICE@example.com"), 0);
  ASSERT_TRUE(Until([&] { return ReadFile(root + "/mail.txt").find("If you did not") != std::string::npos; }));
  std::string mail = ReadFile(root + "/mail.txt");
  EXPECT_NE(mail.find("To: alice@example.com\n"), std::string::npos);
  EXPECT_NE(mail.find("Subject: Rotfall Profile\n"), std::string::npos);
  EXPECT_NE(mail.find("'alice'"), std::string::npos);
  EXPECT_EQ(ReadFile(root + "/mail.args"), "-t -odb -oi -fnoreply@rotfall.invalid\n");
  // One mail an hour per account, and three requests an hour per address.
  fs::remove(root + "/mail.txt");
  EXPECT_EQ(TGameInfo::RecoverProfile("alice@example.com"), 0);
  EXPECT_EQ(TGameInfo::RecoverProfile("alice@example.com"), 2);
  Service(300);
  EXPECT_FALSE(fs::exists(root + "/mail.txt"));

  // No password in the clear anywhere the master server writes.
  for (const std::string& file : {mail, ReadFile(root + "/master.db"), ReadFile(root + "/master.log")}) {
    EXPECT_EQ(file.find("Secret1"), std::string::npos);
    EXPECT_EQ(file.find("secret1"), std::string::npos);
  }
}

// A recovery whose mail the mail program refused is not reported as sent.
TEST_F(MasterClientTest, ARecoveryMailThatFailedIsNotReportedAsSent) {
  int id = 0;
  ASSERT_EQ(TGameInfo::RegisterProfile("gina", "pw", "gina@example.com", id), 0);
  Put("sendmail", "#!/bin/sh\ncat > /dev/null\nexit 75\n");
  chmod((root + "/sendmail").c_str(), 0755);
  EXPECT_EQ(TGameInfo::RecoverProfile("gina@example.com"), 3);
  ASSERT_TRUE(Until([&] { return ReadFile(root + "/master.log").find("failed (") != std::string::npos; }));
  // An address without an account still gets the answer of a sent mail.
  EXPECT_EQ(TGameInfo::RecoverProfile("nobody@example.com"), 0);
}

TEST_F(MasterClientTest, ProfileDataShowsMachineAndAddressToTheOwnerOnly) {
  int alice = 0, bob = 0;
  ASSERT_EQ(TGameInfo::RegisterProfile("bob", "pw", "", bob), 0);
  ASSERT_EQ(TGameInfo::RegisterProfile("alice", "pw", "", alice), 0);
  ASSERT_EQ(TGameInfo::LoginProfile("bob", "pw", bob), 0);
  ASSERT_EQ(TGameInfo::LoginProfile("alice", "pw", alice), 0);
  GameProfileRef own = TGameInfo::GetProfileData(alice);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Username, "alice");
  EXPECT_EQ(own->Hardware_ID, "fp-client");
  EXPECT_EQ(own->Last_Active_IP, "127.0.0.1");
  GameProfileRef other = TGameInfo::GetProfileData(bob);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Username, "bob");
  EXPECT_EQ(other->Hardware_ID, "");
  EXPECT_EQ(other->Last_Active_IP, "");
  EXPECT_EQ(TGameInfo::GetProfileData(99999), nullptr);
}

TEST_F(MasterClientTest, BannedMachinesAreTurnedAwayAndGroupsFollowTheAccount) {
  int id = 0, other = 0;
  ASSERT_EQ(TGameInfo::RegisterProfile("gina", "pw", "", id), 0);
  ASSERT_EQ(TGameInfo::RegisterProfile("hank", "pw", "", other), 0);
  {
    TMasterStore store(root + "/master.db");
    store.SetUser("fp-banned", 1, "");
    // A machine's group is nobody's: claiming its fingerprint gives nothing.
    store.SetUser("fp-client", 0, "developer");
    store.SetGroups(id, "admin|tester");
  }
  auto banned = Player("fp-banned");
  EXPECT_TRUE(banned.NextOf<TBannedMessage>());
  EXPECT_EQ(banned.Next(2000), nullptr);
  EXPECT_FALSE(banned.Socket()->Connected());
  ASSERT_EQ(TGameInfo::LoginProfile("gina", "pw", id), 0);
  GameProfileRef p = TGameInfo::GetProfileData(id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->User_Groups, (std::vector<std::string>{"admin", "tester"}));
  GameProfileRef h = TGameInfo::GetProfileData(other);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->User_Groups.empty());
  EXPECT_TRUE(TGameInfo::Connection->IsAlive());
}

TEST_F(MasterClientTest, CloudFilesBelongToTheLoggedInAccount) {
  BankRef data;
  int version = -1;
  // Not logged in: the master server answers that there is none (0, not
  // the -1 of no answer), and stores nothing.
  EXPECT_EQ(TGameInfo::GetProfileCloudFile("profile.save", data, version), 0);
  EXPECT_EQ(TGameInfo::SetProfileCloudFile("profile.save", std::make_shared<TBank>("x", 1), 1), 0)
      << "refused is not saved";
  int id = 0;
  ASSERT_EQ(TGameInfo::RegisterProfile("carol", "pw", "", id), 0);
  EXPECT_EQ(TGameInfo::GetProfileCloudFile("profile.save", data, version), 0);
  EXPECT_EQ(TGameInfo::SetProfileCloudFile("profile.save", std::make_shared<TBank>("\0abc", 4), 3), 1);
  EXPECT_EQ(TGameInfo::SetProfileCloudFile("PROFILE.SAVE", std::make_shared<TBank>("\0abcd", 5), 4), 1);
  ASSERT_EQ(TGameInfo::GetProfileCloudFile("profile.save", data, version), 1);
  EXPECT_EQ(version, 4);
  EXPECT_EQ(data->Data(), (std::vector<uint8_t>{0, 'a', 'b', 'c', 'd'}));
}

TEST_F(MasterClientTest, ServerListIsMergedByAddressAndPort) {
  std::vector<std::string> pinged;
  machine.pinged = &pinged;
  // Each server is listed under the address its connection comes from,
  // whatever it claims.
  machine.externalIP = "127.0.0.7";
  auto a = Player("fp-a", "127.0.0.5");
  TServerRegistrationMessage s1;
  s1.Name = "Listen|Server\n";
  s1.Map = "Hub";
  s1.IP = "93.184.216.34";
  s1.Port = 4000;
  s1.CurrentPlayers = 1;
  s1.TotalPlayers = 4;
  a.Send(s1);
  auto b = Player("fp-b", "127.0.0.7");
  TServerRegistrationMessage s2 = s1;
  s2.Name = "Mine";
  s2.Port = 5000;
  s2.Dedicated = 1;
  s2.Password = "pw";
  b.Send(s2);
  auto c = Player("fp-c", "127.0.0.8");
  TServerRegistrationMessage s3 = s1;
  s3.Name = "Hidden";
  s3.DoNotAdvertise = 1;
  c.Send(s3);
  Service(300);

  auto earlier = NewObject<TGameInfo>();
  earlier->IP = "127.0.0.5";
  earlier->Port = 4000;
  earlier->Ping = 33;
  earlier->Password = "typed";
  auto rows = TGameInfo::GetGames({earlier});
  ASSERT_EQ(rows.size(), 2u);
  // Dedicated first; the own server shows as this machine.
  EXPECT_EQ(rows[0]->IP, "127.0.0.1");
  EXPECT_EQ(rows[0]->Name, "Mine");
  EXPECT_EQ(rows[0]->PasswordProtected, 1);
  EXPECT_EQ(rows[0]->Dedicated, 1);
  EXPECT_EQ(rows[1], earlier);  // the surviving row object, its ping and password kept
  EXPECT_EQ(rows[1]->Ping, 33);
  EXPECT_EQ(rows[1]->Password, "typed");
  EXPECT_EQ(rows[1]->Name, "ListenServer");
  EXPECT_EQ(rows[1]->MaxPlayerCount, 4);
  EXPECT_EQ(rows[1]->PlayerCount, 1);
  EXPECT_EQ(pinged, (std::vector<std::string>{"127.0.0.5", "127.0.0.1"}));  // in the order listed
  // A server that goes away leaves the list.
  TServerDeregistrationMessage gone;
  a.Send(gone);
  Service(200);
  rows = TGameInfo::GetGames(rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->Name, "Mine");
}

TEST_F(MasterClientTest, HolePunchesAreBrokeredToTheNamedServer) {
  std::vector<std::pair<uint32_t, int>> punches;
  machine.punches = &punches;
  auto server = Player("fp-s", "127.0.0.9");
  TServerRegistrationMessage reg;
  reg.IP = "9.9.9.9";
  reg.Port = 5000;
  server.Send(reg);
  Service(200);
  const int serverIP = static_cast<int>(ResolveIPv4("127.0.0.9")), ownIP = static_cast<int>(ResolveIPv4("1.1.1.1"));
  EXPECT_EQ(TGameInfo::RequestHolePunch(serverIP, 5001, ownIP, 6000), 0);
  EXPECT_TRUE(punches.empty());
  EXPECT_FALSE(TGameInfo::CurrentHolePunch);
  EXPECT_EQ(TGameInfo::RequestHolePunch(serverIP, 5000, ownIP, 6000), 1);
  ASSERT_EQ(punches.size(), 1u);
  EXPECT_EQ(punches[0], std::make_pair(static_cast<uint32_t>(serverIP), 5000));
  EXPECT_TRUE(TGameInfo::CurrentHolePunch);
  // The server punches towards where the request came from, not the claimed 1.1.1.1.
  auto order = server.NextOf<TStartPunchRequestMessage>();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->ExternalHost, static_cast<int>(ResolveIPv4("127.0.0.1")));
  EXPECT_EQ(order->ExternalPort, 6000);
  EXPECT_EQ(order->Success, 1);
}

// A punch the master orders towards a peer that asked for it (this player
// is a matchmaking check's listening side) is sent, but it is not the punch
// this player's own next join or check waits for: taken for one, it would
// lead that connection to the asker's old port.
TEST_F(MasterClientTest, APunchOrderedTowardsAnAskerIsNotKeptAsTheCurrentPunch) {
  std::vector<std::pair<uint32_t, int>> punches;
  machine.punches = &punches;
  auto asker = Player("fp-b", "127.0.0.22");
  THolePunchRequestMessage ask;
  ask.ServerExternalHost = static_cast<int>(ResolveIPv4("127.0.0.1"));
  ask.ServerExternalPort = 23456;
  ask.LocalExternalPort = 7000;
  asker.Send(ask);
  auto answer = asker.NextOf<TStartPunchRequestMessage>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Success, 1);
  ASSERT_TRUE(Until([&] { return !punches.empty(); }));
  EXPECT_EQ(punches[0], std::make_pair(ResolveIPv4("127.0.0.22"), 7000));
  EXPECT_FALSE(TGameInfo::CurrentHolePunch);
}

// A join whose direct connection failed, as the program joins it: the master
// server brokers the punch and the join connects where it opened.
TEST_F(MasterClientTest, AJoinsHolePunchOpensTowardsTheListedServer) {
  InstallSubsystemServices();
  auto server = Player("fp-s", "127.0.0.9");
  TServerRegistrationMessage reg;
  reg.Port = 5000;
  server.Send(reg);
  Service(200);
  ASSERT_TRUE(NetworkHooksInstalled());
  std::string ip;
  int port = 0;
  EXPECT_EQ(NetworkHooks().HolePunch("127.0.0.9", 5001, ip, port), THolePunchResult::Closed) << "no server listed there";
  ASSERT_EQ(NetworkHooks().HolePunch("127.0.0.9", 5000, ip, port), THolePunchResult::Open);
  EXPECT_EQ(ip, "127.0.0.9");
  EXPECT_EQ(port, 5000);
  EXPECT_FALSE(TGameInfo::CurrentHolePunch) << "the opened punch is used up";
  EXPECT_TRUE(server.NextOf<TStartPunchRequestMessage>()) << "the server punches towards the player too";
  ResetNetworkHooks();
  ResetServices();
}

TEST_F(MasterClientTest, StatisticsAndCrashReportsAreStoredAndTotalled) {
  // Nothing to send before the profile is there.
  EXPECT_EQ(TGameInfo::UploadStats(), 0);
  LocalProfile() = NewObject<TProfile>();
  LocalProfile()->SetStat("Kills!", 5);
  LocalProfile()->SetStat("Deaths", 2);
  // Not logged in (the start's upload): the crash report goes without an
  // account; statistics are not kept.
  EXPECT_EQ(TGameInfo::UploadCrash("trace of a crash before a log-in"), 1);
  EXPECT_EQ(TGameInfo::UploadStats(), 1);
  int id = 0;
  ASSERT_EQ(TGameInfo::RegisterProfile("ivy", "pw", "", id), 0);
  LocalGameProfile() = TGameInfo::GetProfileData(id);
  EXPECT_EQ(TGameInfo::UploadStats(), 1);
  EXPECT_EQ(TGameInfo::UploadStats(), 1);  // replaces, does not add
  EXPECT_EQ(TGameInfo::UploadCrash("trace of a crash"), 1);
  EXPECT_EQ(TGameInfo::RetrieveTotalStats(), 1);
  for (int i = 0; i < 3000 && TGameInfo::TotalStats.empty(); ++i) {
    TGameInfo::Connection->Poll(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The profile's statistics bank, names cleaned by the master server.
  auto total = [](const std::string& name) {
    for (const std::vector<std::string>& row : TGameInfo::TotalStats)
      if (row.size() == 2 && row[0] == name) return row[1];
    return std::string("missing");
  };
  EXPECT_EQ(total("internal::Deaths"), "2.0000000000000000");
  EXPECT_EQ(total("internal::Kills"), "5.0000000000000000");
  EXPECT_EQ(total("profile::xp"), "0.0000000000000000");
  TMasterStore store(root + "/master.db");
  EXPECT_EQ(store.CountCrashes(), 2);
  EXPECT_EQ(store.CountAnonymousCrashes("127.0.0.1", 0), 1);
}

TEST_F(MasterClientTest, ModUploadsGoToAFreshFileBehindTheLink) {
  EXPECT_EQ(TGameInfo::GetModLink(), "") << "uploads need an account";
  int id = 0;
  ASSERT_EQ(TGameInfo::RegisterProfile("jill", "pw", "", id), 0);
  std::string link = TGameInfo::GetModLink();
  ASSERT_EQ(link.rfind("http://mods.example/", 0), 0u) << link;
  ASSERT_EQ(link.size(), std::string("http://mods.example/").size() + 40 + 6);
  std::string name = link.substr(link.rfind('/') + 1);
  for (auto [piece, last] : {std::pair<std::string, int>{std::string("PAK\0\1", 5), 0}, {"\xff rest", 1}}) {
    TModLinkChunkMessage chunk;
    chunk.Data = piece;
    chunk.Completed = last;
    TGameInfo::Connection->Send(chunk);
  }
  std::string expected = std::string("PAK\0\1", 5) + "\xff rest";
  for (int i = 0; i < 3000 && ReadFile(root + "/mods/" + name) != expected; ++i) Service(1);
  EXPECT_EQ(ReadFile(root + "/mods/" + name), expected);
}

TEST_F(MasterClientTest, MatchmakingTestsEachHostAndSendsTheGroupToTheBest) {
  auto a = Player("fp-a", "127.0.0.21");
  auto b = Player("fp-b", "127.0.0.22");
  for (auto* p : {&a, &b}) {
    TMatchmakingStartMessage start;
    start.Map = "The Hub";
    start.MinPlayers = 2;
    start.MaxPlayers = 2;
    p->Send(start);
  }
  // Each member is tested as host in turn; everyone answers "connectable",
  // b with the better ping as host.
  for (const char* candidate : {"127.0.0.21", "127.0.0.22"}) {
    SCOPED_TRACE(candidate);
    auto ca = a.NextOf<TMatchmakingCheckNATMessage>(), cb = b.NextOf<TMatchmakingCheckNATMessage>();
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->IP, candidate);
    EXPECT_EQ(ca->Port, 23456);
    EXPECT_EQ(ca->IsServer, std::string(candidate) == "127.0.0.21" ? 1 : 0);
    EXPECT_EQ(cb->IsServer, std::string(candidate) == "127.0.0.22" ? 1 : 0);
    TMatchmakingCheckNatReplyMessage ra, rb;
    ra.Success = rb.Success = 1;
    ra.Ping = std::string(candidate) == "127.0.0.21" ? 0.0f : 80.0f;
    rb.Ping = std::string(candidate) == "127.0.0.21" ? 90.0f : 0.0f;
    a.Send(ra);
    b.Send(rb);
  }
  auto ja = a.NextOf<TMatchmakingJoinGameMessage>(), jb = b.NextOf<TMatchmakingJoinGameMessage>();
  ASSERT_TRUE(ja && jb);
  EXPECT_EQ(jb->IsServer, 1);
  EXPECT_EQ(ja->IsServer, 0);
  for (const auto& j : {ja, jb}) {
    EXPECT_EQ(j->IP, "127.0.0.22");
    EXPECT_EQ(j->Port, 23456);
    EXPECT_EQ(j->Map, "The Hub");
    EXPECT_EQ(j->MinPlayers, 2);
    EXPECT_EQ(j->MaxPlayers, 2);
  }
}

// A check that did not get through measured nothing: its ping of 0 does not
// make the player nobody reached the "fastest" host. With the hub's limits
// (one to four players, two of them here) the player the other reached
// hosts; nobody is sent to the other.
TEST_F(MasterClientTest, APlayerNobodyReachedIsNotPickedAsHost) {
  auto a = Player("fp-a", "127.0.0.21");
  auto b = Player("fp-b", "127.0.0.22");
  for (auto* p : {&a, &b}) {
    TMatchmakingStartMessage start;
    start.Map = "depot";
    start.MinPlayers = 1;
    start.MaxPlayers = 2;
    p->Send(start);
  }
  // Each round: the candidate, then a's and b's reports {success, ping}; the
  // candidate's own says its test server listens.
  struct Round {
    const char* candidate;
    int success[2];
    float ping[2];
  };
  const Round rounds[] = {{"127.0.0.21", {1, 1}, {50, 240}}, {"127.0.0.22", {0, 1}, {0, 50}}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.candidate);
    auto ca = a.NextOf<TMatchmakingCheckNATMessage>(), cb = b.NextOf<TMatchmakingCheckNATMessage>();
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->IP, r.candidate);
    int i = 0;
    for (auto* p : {&a, &b}) {
      TMatchmakingCheckNatReplyMessage reply;
      reply.Success = static_cast<uint8_t>(r.success[i]);
      reply.Ping = r.ping[i];
      p->Send(reply);
      ++i;
    }
  }
  auto ja = a.NextOf<TMatchmakingJoinGameMessage>();
  ASSERT_TRUE(ja);
  EXPECT_EQ(ja->IsServer, 1);
  EXPECT_EQ(ja->IP, "127.0.0.21");
  auto jb = b.NextOf<TMatchmakingJoinGameMessage>(1500);
  EXPECT_FALSE(jb && jb->IsServer == 1) << "b hosts though a could not reach it";
}

// Each check is announced (status 2, with the test's progress) before its
// order goes out, and no other status follows the order while the check
// waits for results: a client that ends its tests when the status becomes 2
// (or when it leaves 2) keeps the test it was just ordered to run.
TEST_F(MasterClientTest, TheCheckStatusComesBeforeTheCheckOrder) {
  auto a = Player("fp-a", "127.0.0.21");
  auto b = Player("fp-b", "127.0.0.22");
  for (auto* p : {&a, &b}) {
    TMatchmakingStartMessage start;
    start.Map = "depot";
    start.MinPlayers = start.MaxPlayers = 2;
    p->Send(start);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (auto* p : {&a, &b}) {
      int lastStatus = -1, progress = -1;
      std::shared_ptr<TMatchmakingCheckNATMessage> check;
      while (!check) {
        MasterMessageRef m = p->Next();
        ASSERT_TRUE(m) << "no check order";
        if (auto status = ObjectCast<TMatchmakingStatusMessage>(m)) {
          lastStatus = status->Status;
          progress = status->CurrentPlayers;
        }
        check = ObjectCast<TMatchmakingCheckNATMessage>(m);
      }
      EXPECT_EQ(lastStatus, 2) << "the order came before its status";
      EXPECT_EQ(progress, 2 * round) << "no result of this round yet, " << round << " rounds done";
      // Until the results come, only the check's own status.
      while (MasterMessageRef m = p->Next(300))
        if (auto status = ObjectCast<TMatchmakingStatusMessage>(m)) {
          EXPECT_EQ(status->Status, 2);
        }
    }
    for (auto* p : {&a, &b}) {
      TMatchmakingCheckNatReplyMessage ok;
      ok.Success = 1;
      ok.Ping = 40;
      p->Send(ok);
    }
  }
  EXPECT_TRUE(a.NextOf<TMatchmakingJoinGameMessage>());
}

// A two-player quick match run for real on this side: this process's client
// runs the game's own connection tests (a test server on the game port when
// it is the candidate host; a client that classifies its NAT, connects and
// times the echo when the other player is), the other player is a scripted
// peer from another address whose side the test plays with an echoing
// socket. Each check ends with both reports long before the master server's
// half-minute wait, and the host is picked by the ping measured here.
TEST_F(MasterClientTest, QuickMatchChecksRunToTheirEndAndPickTheHostByMeasuredPing) {
  const int gamePort = ENet_FreeUDPPort();
  ASSERT_NE(gamePort, 0);
  fixtures::MasterServerProcess mm({"--log", root + "/mm.log", "--game-port", std::to_string(gamePort)});
  ASSERT_GT(mm.Port(), 0);
  TStunResponder stun([](const TStunRequestSeen& s) { return std::optional(std::pair(s.fromIp, s.fromPort)); });
  const TGameINIFile savedSettings = ConnectionTestSettings();
  ConnectionTestSettings().STUN_Hostname = "127.0.0.1";
  ConnectionTestSettings().STUN_Port = stun.Port();
  TNetMasterClientHost real;
  SetMasterClientHost(&real);
  ASSERT_EQ(ENet_Initialize(), 1);
  ASSERT_EQ(TGameInfo::Connect("127.0.0.1", mm.Port()), 1);
  TGameInfo::RegisterClient();
  TGameInfo::MatchmakingStart("depot", 2, 2);

  fixtures::RawPeer b = fixtures::RawPeer::To(mm.Port(), "127.0.0.22");
  TClientRegistrationMessage reg;
  reg.GameVersion = 330;
  reg.Fingerprint = "fp-b";
  b.Send(reg);
  TMatchmakingStartMessage start;
  start.Map = "Depot";
  start.MinPlayers = start.MaxPlayers = 2;
  b.Send(start);

  ENetSocketRef echo;
  std::vector<ENetSocketRef> echoPeers;
  bool echoWanted = false;
  std::shared_ptr<TMatchmakingJoinGameMessage> joinB;
  const auto began = std::chrono::steady_clock::now();
  while (!joinB && std::chrono::steady_clock::now() - began < std::chrono::seconds(25)) {
    TGameInfo::Poll();
    ENet_UpdateSockets();
    // b's side of a check where b is the candidate: listen and echo (the
    // port may still be held by this side's test of the round before).
    if (echoWanted && !echo) {
      ENetSocketRef s = ENet_CreateTCPSocket(0, 0);
      // On b's own address, so that the answers come from where this side asked.
      if (ENet_BindSocket(s, gamePort) && ENet_SocketListen(s, 0, 0x7F000016)) {
        echo = s;
        TMatchmakingCheckNatReplyMessage ready;
        ready.Success = 1;
        ready.Ping = 50;
        b.Send(ready);
      } else {
        ENet_CloseSocket(s);
      }
    }
    if (echo) {
      if (ENetSocketRef p = ENet_SocketAccept(echo, 0)) echoPeers.push_back(p);
      for (const ENetSocketRef& p : echoPeers)
        while (BankRef packet = ENet_ReadPacket(p)) ENet_WritePacket(p, *packet, 1, 0);
    }
    MasterMessageRef m = b.Next(0);
    if (auto check = ObjectCast<TMatchmakingCheckNATMessage>(m)) {
      if (check->IsServer == 1) {
        echoWanted = true;
      } else {
        // b's report of this side as host: a slow link.
        TMatchmakingCheckNatReplyMessage slow;
        slow.Success = 1;
        slow.Ping = 400;
        b.Send(slow);
      }
    } else if (auto join = ObjectCast<TMatchmakingJoinGameMessage>(m)) {
      joinB = join;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(joinB) << "no match within 25 s\n" << ReadFile(root + "/mm.log");
  EXPECT_EQ(joinB->IsServer, 1) << "b answered this side's echo faster than 400 ms";
  EXPECT_EQ(joinB->IP, "127.0.0.22");
  EXPECT_EQ(joinB->Port, gamePort);
  // This side's report of b as host carries the round trip it measured.
  const std::string log = ReadFile(root + "/mm.log");
  const std::string report = "replied with NAT result. Connectable:'1', Ping:";
  int reports = 0;
  float measured = -1;
  for (size_t at = 0; (at = log.find(report, at)) != std::string::npos; ++at) {
    ++reports;
    const float ping = std::stof(log.substr(at + report.size()));
    if (ping != 50 && ping != 400) measured = ping;
  }
  EXPECT_EQ(reports, 4) << log;
  EXPECT_GE(measured, 0) << log;
  EXPECT_LT(measured, 400) << log;
  for (const ENetSocketRef& p : echoPeers) ENet_CloseSocket(p);
  if (echo) ENet_CloseSocket(echo);
  TNATConnectionTester::DisposeAll();
  ENet_DisposeSockets();
  ConnectionTestSettings() = savedSettings;
}

// Servers advertise their map's location, players ask for its name: a quick
// match finds the running lobby game whatever the case and the folder.
TEST_F(MasterClientTest, QuickJoinFindsARunningGameByTheMapsName) {
  auto server = Player("fp-server", "127.0.0.31");
  TServerRegistrationMessage game;
  game.Name = "Matchmaking Server";
  game.Map = "pak::Bin\\Maps\\Depot.map";
  game.Port = 27100;
  game.CurrentPlayers = 1;
  game.TotalPlayers = 4;
  game.FromLobby = 1;
  server.Send(game);
  auto other = Player("fp-other", "127.0.0.32");
  TMatchmakingStartMessage start;
  start.Map = "depot";
  start.MinPlayers = 2;
  start.MaxPlayers = 4;
  other.Send(start);
  auto join = other.NextOf<TMatchmakingJoinGameMessage>();
  ASSERT_TRUE(join) << "no running game found for \"depot\"";
  EXPECT_EQ(join->IP, "127.0.0.31");
  EXPECT_EQ(join->Port, 27100);
  EXPECT_EQ(join->IsServer, 0);
  EXPECT_EQ(join->Map, "depot");
}

// The game's connection once kept (as the engine keeps it): the master
// server is killed and started again on its port; the client connects again
// by itself, with growing pauses while nobody answers, and is logged in
// again as before (only a logged-in account may store a cloud file).
TEST_F(MasterClientTest, AKeptConnectionComesBackLoggedInAfterTheMasterRestarts) {
  int port = 0;
  {
    TcpSocketRef probe = TTcpSocket::Listen("127.0.0.1", 0);
    ASSERT_TRUE(probe);
    port = probe->LocalPort();
  }
  const std::vector<std::string> args = {"--port", std::to_string(port), "--db", root + "/kept.db"};
  auto kept = std::make_unique<fixtures::MasterServerProcess>(args);
  ASSERT_EQ(kept->Port(), port);
  kept->Account("dana");
  ASSERT_EQ(TGameInfo::Connect("127.0.0.1", port), 1);
  TGameInfo::KeepConnected("127.0.0.1", port);
  auto loggedIn = [] { return TGameInfo::SetProfileCloudFile("kept.save", std::make_shared<TBank>("k", 1), 1) == 1; };
  EXPECT_FALSE(loggedIn());
  int id = 0;
  ASSERT_EQ(TGameInfo::LoginProfile("dana", "pw", id), 0);
  ASSERT_TRUE(loggedIn());

  kept.reset();
  auto pollFor = [](int ms, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
      TGameInfo::Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  };
  ASSERT_TRUE(pollFor(5000, [] { return !TGameInfo::Reachable(); })) << "the loss is noticed";
  // Nobody answers for a while: polling goes on, trying now and then.
  EXPECT_FALSE(pollFor(2500, [] { return TGameInfo::Reachable(); }));
  EXPECT_FALSE(loggedIn());

  kept = std::make_unique<fixtures::MasterServerProcess>(args);
  ASSERT_EQ(kept->Port(), port);
  ASSERT_TRUE(pollFor(TGameInfo::RECONNECT_MAX + 2000, [] { return TGameInfo::Reachable(); }));
  // The log-in goes out at once; the master server checks the password at its own pace.
  bool back = false;
  for (int i = 0; i < 50 && !back; ++i) {
    back = loggedIn();
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(back) << "logged in again";
}

// A master server that answers with what the test scripts.
class ScriptedMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = TTcpSocket::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    ASSERT_EQ(TGameInfo::Connect("127.0.0.1", listener->LocalPort()), 1);
    TcpSocketRef s;
    for (int i = 0; i < 1000 && !(s = listener->Accept()); ++i) Delay(1);
    ASSERT_TRUE(s);
    peer = std::make_unique<fixtures::RawPeer>(s);
    SetMasterWaitPump([this] {
      if (MasterMessageRef request = peer->Next(0))
        if (answer) {
          answer->TransactionID = request->TransactionID;
          peer->Send(*answer);
        }
    });
  }
  void TearDown() override {
    SetMasterWaitPump(nullptr);
    TGameInfo::ResetClient();
    ResetMasterHost();
  }
  TcpSocketRef listener;
  std::unique_ptr<fixtures::RawPeer> peer;
  MasterMessageRef answer;
};

TEST_F(ScriptedMasterTest, ServerListLinesNeedExactlyNineFields) {
  auto list = NewObject<TServerListReplyMessage>();
  list->ServerList =
      "1.2.3.4|Name|4|1|Map|12345|0|1|3\n"
      "1.2.3.5|Eight|4|1|Map|12345|0|1\n"
      "1.2.3.6|Ten|4|1|Map|12345|0|1|3|9\n"
      "\n"
      "127.0.0.1|OnMaster|8|x|Map|777|1|0|0\n";
  answer = list;
  auto rows = TGameInfo::GetGames({});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Name, "Name");
  EXPECT_EQ(rows[0]->IP, "1.2.3.4");
  EXPECT_EQ(rows[0]->Dedicated, 1);
  EXPECT_EQ(rows[0]->MaxPlayerCount, 4);
  EXPECT_EQ(rows[0]->PlayerCount, 1);
  EXPECT_EQ(rows[0]->Port, 12345);
  EXPECT_EQ(rows[0]->NatType, 3);
  EXPECT_EQ(rows[1]->Name, "OnMaster");
  EXPECT_EQ(rows[1]->IP, "127.0.0.1");  // the master server's host, as connected
  EXPECT_EQ(rows[1]->PlayerCount, 0);    // not a number
}

TEST_F(ScriptedMasterTest, AnAnswerOfTheWrongClassCountsAsNone) {
  TFakeClock clock(0);
  answer = NewObject<TRecoverProfileReplyMessage>();
  int id = 55;
  EXPECT_EQ(TGameInfo::LoginProfile("a", "b", id), -1);
  EXPECT_EQ(id, 55);
  EXPECT_EQ(TGameInfo::GetModLink(), "");
  EXPECT_EQ(TGameInfo::GetUpdateInfo(), "");
}

TEST_F(ScriptedMasterTest, UpdateInfoNamesOnlyANewerVersion) {
  auto info = NewObject<TUpdateInfoReplyMessage>();
  info->File = "x";
  answer = info;
  info->Version = 330;
  EXPECT_EQ(TGameInfo::GetUpdateInfo(), "");
  info->Version = 331;
  EXPECT_EQ(TGameInfo::GetUpdateInfo(), "331,x");
}

TEST_F(ScriptedMasterTest, NoAnswerGivesEachOperationsFailureValue) {
  TFakeClock clock(0);
  int id = 9;
  BankRef data;
  int version = 4;
  EXPECT_EQ(TGameInfo::RegisterProfile("a", "b", "c", id), -1);
  EXPECT_EQ(TGameInfo::LoginProfile("a", "b", id), -1);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(TGameInfo::RecoverProfile("c"), -1);
  EXPECT_EQ(TGameInfo::GetProfileData(1), nullptr);
  EXPECT_EQ(TGameInfo::GetProfileCloudFile("profile.save", data, version), -1) << "no answer is not 'no copy'";
  EXPECT_EQ(TGameInfo::SetProfileCloudFile("profile.save", nullptr, 1), 0) << "no answer is no save";
  EXPECT_EQ(TGameInfo::RequestHolePunch(1, 2, 3, 4), 0);
  EXPECT_TRUE(TGameInfo::GetGames({}).empty());
  EXPECT_GE(MilliSecs(), 8 * TGameInfo::REPLY_TIMEOUT);  // eight waits ran out
}

TEST(MasterClient, WithoutAConnectionOperationsFailAtOnce) {
  TGameInfo::ResetClient();
  int id = 3;
  EXPECT_EQ(TGameInfo::LoginProfile("a", "b", id), -1);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(TGameInfo::SetProfileCloudFile("x", nullptr, 1), 0);
  EXPECT_EQ(TGameInfo::UploadCrash("x"), 0);
  EXPECT_EQ(TGameInfo::UploadStats(), 0);
  EXPECT_EQ(TGameInfo::RetrieveTotalStats(), 0);
  EXPECT_EQ(TGameInfo::GetModLink(), "");
  // A closed port: nothing to connect to.
  TcpSocketRef l = TTcpSocket::Listen("127.0.0.1", 0);
  int port = l->LocalPort();
  l->Close();
  EXPECT_EQ(TGameInfo::Connect("127.0.0.1", port), 0);
  EXPECT_EQ(TGameInfo::Connect("no-such-host.invalid", 1), 0);
}

TEST(MasterClient, CompareOrdersDedicatedFirstThenByPing) {
  auto row = [](int ping, int dedicated) {
    auto r = NewObject<TGameInfo>();
    r->Ping = ping;
    r->Dedicated = dedicated;
    return r;
  };
  auto listen50 = row(50, 0), ded80 = row(80, 1), dedUnpinged = row(-2, 1);
  std::vector<GameInfoRef> rows = {listen50, ded80, dedUnpinged};
  std::stable_sort(rows.begin(), rows.end(),
                   [](const GameInfoRef& a, const GameInfoRef& b) { return TGameInfo::CompareGameInfo(*a, *b) < 0; });
  EXPECT_EQ(rows, (std::vector<GameInfoRef>{dedUnpinged, ded80, listen50}));
}

TEST(MasterClient, MatchmakingOrdersReachTheirHooks) {
  std::vector<std::string> calls;
  std::map<std::string, std::string> settings;
  // The menus and the connection tests, recorded in one list.
  class TMenus final : public TMasterHost {
   public:
    TMenus(std::vector<std::string>& calls, std::map<std::string, std::string>& settings)
        : _calls(calls), _settings(settings) {}
    void StopLocalServer() override { _calls.push_back("stop local"); }
    void StartLocalServer() override { _calls.push_back("start local"); }
    int JoinServer(const GameInfoRef& row) override {
      _calls.push_back("join " + row->IP + ":" + std::to_string(row->Port));
      return 0;
    }
    void SetSetting(const std::string& k, const std::string& v) override { _settings[k] = v; }

   private:
    std::vector<std::string>& _calls;
    std::map<std::string, std::string>& _settings;
  } menus(calls, settings);
  class TTests final : public TNoMasterClientHost {
   public:
    explicit TTests(std::vector<std::string>& calls) : _calls(calls) {}
    void DisposeConnectionTests() override { _calls.push_back("end tests"); }
    void StartConnectionTest(const std::string& ip, int port, int server) override {
      _calls.push_back("test " + ip + ":" + std::to_string(port) + " " + std::to_string(server));
    }

   private:
    std::vector<std::string>& _calls;
  } tests(calls);
  SetMasterHost(&menus);
  SetMasterClientHost(&tests);
  TGameInfo::OnMatchmakingCheckConnectivity("1.2.3.4", 99, 1);
  TGameInfo::OnMatchmakingJoinGame("5.5.5.5", 700, 0, "hub", 2, 4);
  TGameInfo::OnMatchmakingJoinGame("5.5.5.5", 700, 1, "hub", 2, 4);
  // Status 2 is the check under way: the tests run on; any other ends them.
  // The order to play ends them before it joins or hosts.
  TGameInfo::OnMatchmakingStatus(2, 2, 4, 3, 1, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"end tests", "test 1.2.3.4:99 1", "end tests", "join 5.5.5.5:700",
                                             "end tests", "stop local", "start local"}));
  EXPECT_EQ(TGameInfo::MatchmakingStatus, 2);
  EXPECT_EQ(TGameInfo::MatchmakingYouHaveVoted, 1);
  for (int status : {0, 1, 3}) TGameInfo::OnMatchmakingStatus(status, 2, 4, 3, 1, 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "end tests"), 6);
  TGameInfo::OnMatchmakingStatus(2, 2, 4, 3, 1, 1);
  EXPECT_EQ(settings["Game:StartMap"], "hub");
  EXPECT_EQ(settings["Game:Port"], "700");
  EXPECT_EQ(settings["Game:ServerName"], "Matchmaking Server");
  EXPECT_EQ(settings["Game:ServerLobbyMaxPlayers"], "4");
  EXPECT_EQ(settings["Game:CloseOnNoClients"], "1");
  EXPECT_EQ(TGameInfo::MatchmakingStatus, 2);
  EXPECT_EQ(TGameInfo::MatchmakingYouHaveVoted, 1);
  ResetMasterHost();
  ResetMasterClientHost();
  TGameInfo::ResetClient();
}

}  // namespace
