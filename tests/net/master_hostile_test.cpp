// The shipped master server under hostile peers, over real sockets: writes
// without an account, claimed addresses, a connection flood, unfinished
// 16 MiB frames, a burst of log-ins, peers that never read and a slow reader
// of a large cloud file. Meanwhile an honest player's requests are answered
// promptly (within a second, where the faults took 12 to 96 s), a staged game
// server connected to it stays up and listed, the master server's memory
// stays bounded and nothing the rules refuse is written.
//
// Hostile peers come from other loopback addresses (127.0.0.x), so that the
// master server sees other machines than the honest player's 127.0.0.1.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "NetFixture.h"
#include "net/GameInfo.h"
#include "net/MasterServer.h"
#include "platform/Process.h"
#include "support/LogLines.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"
#include "support/ProcessFigures.h"
#include "tests/net/RawPeer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One whole-number column of the first row of a query on the store.
int64_t Count(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  return n;
}

// A peer that logs in and then misbehaves; waits for the answer.
bool LogIn(fixtures::RawPeer& peer, const std::string& user) {
  TLoginProfileMessage login;
  login.Username = user;
  login.Password = "pw";
  peer.Send(login);
  auto reply = peer.NextOf<TLoginProfileReplyMessage>(15000);
  EXPECT_TRUE(reply && reply->Result == 0) << user << ": " << (reply ? reply->Result : -1);
  return reply && reply->Result == 0;
}

class MasterHostileTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "rfhostile.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root + "/mods");
    db = root + "/master.db";
    master = std::make_unique<fixtures::MasterServerProcess>(std::vector<std::string>{
        "--db", db, "--log", root + "/master.log", "--mods", root + "/mods", "http://mods.example"});
    ASSERT_GT(master->Port(), 0);
  }
  void TearDown() override {
    if (server) server->Terminate();
    TGameInfo::ResetClient();
    LocalGameProfile().reset();
    master.reset();
    NetTest::TearDown();
    if (!HasFailure()) fs::remove_all(root);  // kept for a look at the logs
  }

  // The staged program as a dedicated server connected to the master server.
  void StartGameServer() {
    std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    std::string inst = root + "/inst";
    fs::create_directories(root + "/home");
    fixtures::InstallStagedCopy(staged, inst);
    gamePort = ENet_FreeUDPPort();
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/home", "ROTFALL_HEADLESS=1",
                                     inst + "/Rotfall", "-server", "1", "-port", std::to_string(gamePort)};
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    server = TProcess::Create(argv);
    ASSERT_TRUE(server);
    const std::string hosting = "Hosting server on port " + std::to_string(gamePort) + "...";
    ASSERT_TRUE(fixtures::WaitForOutputLine(server, hosting)) << "the server never said \"" << hosting << "\"";
  }

  // One honest request (the account record and the server list); how long
  // it took. Fails when an answer is missing.
  std::chrono::milliseconds Honest() {
    auto start = Clock::now();
    GameProfileRef me = TGameInfo::GetProfileData(honestID);
    EXPECT_TRUE(me && me->Username == "honest") << "no answer to an honest request";
    auto reply = ObjectCast<TServerListReplyMessage>(
        TGameInfo::Connection->SendAndAwaitReply(NewObject<TServerListMessage>(), TGameInfo::REPLY_TIMEOUT));
    EXPECT_TRUE(reply) << "no server list";
    if (reply) lastList = reply->ServerList;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    slowest = std::max(slowest, took);
    return took;
  }

  std::string root, db, lastList;
  int gamePort = 0;
  int honestID = 0;
  std::chrono::milliseconds slowest{0};
  ProcessRef server;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(MasterHostileTest, HostilePeersNeitherStallTheMasterServerNorWriteWhatTheRulesRefuse) {
  StartGameServer();
  // The honest player, logged in, and two accounts the attackers hold.
  for (const char* user : {"mallory", "slowpoke"}) ASSERT_TRUE(master->Account(user));
  LocalGameProfile() = master->LogIn("honest");
  ASSERT_TRUE(LocalGameProfile());
  honestID = LocalGameProfile()->Profile_ID;
  TGameInfo::RegisterClient();
  Honest();
  const pid_t pid = master->Process()->Pid();
  const int64_t before = ResidentKiB(pid);
  ASSERT_GT(before, 0);
  std::vector<fixtures::RawPeer> held;

  // Writes without an account: statistics, crash reports, a cloud file, a
  // mod upload, a machine row. Cloud requests are refused at once.
  {
    auto p = fixtures::RawPeer::To(master->Port(), "127.0.0.2");
    TClientRegistrationMessage reg;
    reg.GameVersion = 330;
    reg.Fingerprint = "fp-claimed";
    p.Send(reg);
    TStatisticMessage stat;
    stat.Data = std::make_shared<TBank>();
    TBankStream out(stat.Data);
    out.WriteInt(5);
    out.WriteString("Kills");
    out.WriteFloat(1e30f);
    p.Send(stat);
    // A crash report without an account (a dedicated server's), within
    // their size cap.
    TCrashUploadMessage crash;
    crash.Data = std::string(60000, 'c');
    p.Send(crash);
    TSetProfileCloudMessage cloud;
    cloud.Name = "profile.save";
    cloud.Data = std::make_shared<TBank>("x", 1);
    auto start = Clock::now();
    p.Send(cloud);
    auto refused = p.NextOf<TSetProfileCloudReplyMessage>(2000);
    ASSERT_TRUE(refused) << "a peer not logged in is answered at once";
    EXPECT_EQ(refused->Refused, 1);
    TGetProfileCloudMessage get;
    get.Name = "profile.save";
    p.Send(get);
    auto none = p.NextOf<TGetProfileCloudReplyMessage>(2000);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Exists, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    TModLinkMessage mod;
    p.Send(mod);
    auto link = p.NextOf<TModLinkReplyMessage>(2000);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Link, "");
    TModLinkChunkMessage chunk;
    chunk.Data = std::string(30000, 'm');
    p.Send(chunk);
    held.push_back(std::move(p));
  }

  // A claimed address: the listing is under the address the master sees.
  {
    auto p = fixtures::RawPeer::To(master->Port(), "127.0.0.3");
    TClientRegistrationMessage reg;
    reg.GameVersion = 330;
    p.Send(reg);
    TServerRegistrationMessage listing;
    listing.Name = "Claimed";
    listing.IP = "93.184.216.34";
    listing.Port = 80;
    p.Send(listing);
    held.push_back(std::move(p));
  }
  EXPECT_LT(Honest(), std::chrono::seconds(1));

  // 1,000 connections from one address: beyond its cap they are closed at
  // the door, and the honest player is still served.
  std::vector<TcpSocketRef> flood;
  for (int i = 0; i < 1000; ++i)
    if (TcpSocketRef s = TTcpSocket::Connect("127.0.0.1", master->Port(), "127.0.0.4")) flood.push_back(s);
  EXPECT_LT(Honest(), std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int open = 0;
  for (const TcpSocketRef& s : flood) {
    s->ReadAvail();  // notices a closed connection
    open += s->Connected() ? 1 : 0;
  }
  EXPECT_LE(open, 32) << "the per-address cap";

  // Unfinished frames announcing 16 MiB: a peer not logged in is dropped at
  // the header; logged-in peers share one bounded budget.
  std::vector<uint8_t> header(8);
  const int32_t big[2] = {TMasterMessage::MessageID("TSetProfileCloudMessage"), TMasterMessage::MAX_PAYLOAD_SIZE};
  std::memcpy(header.data(), big, sizeof big);
  // All but the frame's last byte: a server that buffered every unfinished
  // frame would hold 16 MiB for each of these eighteen.
  const std::vector<uint8_t> part(TMasterMessage::MAX_PAYLOAD_SIZE - 1, 0x55);
  for (int i = 0; i < 10; ++i) {
    auto p = fixtures::RawPeer::To(master->Port(), "127.0.0.5");
    p.Write(header);
    p.Write(part);
    held.push_back(std::move(p));
  }
  for (int i = 0; i < 8; ++i) {
    auto p = fixtures::RawPeer::To(master->Port(), "127.0.0.6");
    if (!LogIn(p, "mallory")) {
      std::ifstream log(root + "/master.log");
      std::string all((std::istreambuf_iterator<char>(log)), {});
      FAIL() << "connection " << i << "\n" << all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
    }
    p.Write(header);
    p.Write(part);
    held.push_back(std::move(p));
  }
  EXPECT_LT(Honest(), std::chrono::seconds(1));

  // 300 log-ins in a burst, wrong passwords for a real account and names
  // that do not exist.
  std::vector<fixtures::RawPeer> burst;
  for (int c = 0; c < 10; ++c) {
    burst.push_back(fixtures::RawPeer::To(master->Port(), "127.0.0.7"));
    for (int i = 0; i < 30; ++i) {
      TLoginProfileMessage login;
      login.Username = i % 2 ? "honest" : "nobody" + std::to_string(i);
      login.Password = "guess" + std::to_string(c * 30 + i);
      burst.back().Send(login);
    }
  }
  EXPECT_LT(Honest(), std::chrono::seconds(1));

  // Ten peers that never read what they asked for.
  for (int c = 0; c < 10; ++c) {
    auto p = fixtures::RawPeer::To(master->Port(), "127.0.0.8");
    std::vector<uint8_t> many;
    TServerListMessage ask;
    for (int i = 0; i < 5000; ++i) {
      std::vector<uint8_t> frame = ask.Encode();
      many.insert(many.end(), frame.begin(), frame.end());
    }
    p.Write(many);
    held.push_back(std::move(p));
  }
  EXPECT_LT(Honest(), std::chrono::seconds(1));

  // A slow reader of a large cloud file of its own.
  auto slow = fixtures::RawPeer::To(master->Port(), "127.0.0.9");
  ASSERT_TRUE(LogIn(slow, "slowpoke"));
  {
    TSetProfileCloudMessage cloud;
    cloud.Name = "profile.save";
    cloud.Data = std::make_shared<TBank>(std::vector<uint8_t>(8 * 1024 * 1024, 0x42));
    slow.Send(cloud);
    auto stored = slow.NextOf<TSetProfileCloudReplyMessage>(10000);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Refused, 0);
    TGetProfileCloudMessage get;
    get.Name = "profile.save";
    for (int i = 0; i < 3; ++i) slow.Send(get);
  }
  for (int round = 0; round < 10; ++round) {
    uint8_t sip[4096];
    slow.Socket()->Recv(sip, sizeof sip);  // a few KiB now and then
    EXPECT_LT(Honest(), std::chrono::seconds(1)) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // More small reports without an account from one address than a day's
  // share: five are kept; one over the size cap from another is not.
  {
    auto big = fixtures::RawPeer::To(master->Port(), "127.0.0.6");
    TClientRegistrationMessage reg;
    reg.GameVersion = 330;
    reg.Fingerprint = "fp-long";
    big.Send(reg);
    TCrashUploadMessage crash;
    crash.Data = std::string(70000, 'c');
    big.Send(crash);
  }
  {
    auto p = fixtures::RawPeer::To(master->Port(), "127.0.0.5");
    TClientRegistrationMessage reg;
    reg.GameVersion = 330;
    reg.Fingerprint = "fp-crashing";
    p.Send(reg);
    for (int i = 0; i < 7; ++i) {
      TCrashUploadMessage small;
      small.Data = "trace " + std::to_string(i);
      p.Send(small);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Meanwhile every honest request was answered within the 2 s a player
  // waits for a step (a loaded 2-core machine took 1.05 s here).
  EXPECT_LT(slowest, std::chrono::seconds(2));
  RecordProperty("slowest_honest_ms", static_cast<int>(slowest.count()));
  // The game server is up and listed, the claimed listing only under the
  // address its connection comes from.
  EXPECT_NE(server->Status(), 0) << "the game server ended";
  EXPECT_NE(lastList.find("|" + std::to_string(gamePort) + "|"), std::string::npos) << lastList;
  EXPECT_EQ(lastList.find("93.184.216.34"), std::string::npos) << lastList;
  EXPECT_NE(lastList.find("127.0.0.3|Claimed"), std::string::npos) << lastList;
  // Memory stays bounded: the frame budget, the password hashes at work and
  // the queued replies, not 16 MiB per unfinished frame (288 MiB here).
  const int64_t after = ResidentKiB(pid);
  RecordProperty("master_rss_kib", static_cast<int>(after));
  EXPECT_LT(after - before, 160 * 1024) << "VmRSS grew from " << before << " to " << after << " KiB";

  // Nothing was written that the rules refuse.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM statistics"), 0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM crashes"), 6) << "the one within the cap and five a day from one address";
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM crashes WHERE length(data) > 65536"), 0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM users WHERE hardwareID = 'fp-claimed'"), 0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM profile_files"), 1) << "slowpoke's own file only";
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM profiles"), 3);
  EXPECT_TRUE(fs::is_empty(root + "/mods"));
  // The honest account still logs in on a fresh connection from its own
  // address? Its wrong-password lock is the burst's doing: it says "rejected",
  // never "logged in" for a guess.
  for (auto& b : burst)
    while (auto m = b.Next(0))
      if (auto r = ObjectCast<TLoginProfileReplyMessage>(m)) {
        EXPECT_NE(r->Result, 0);
      }
  // The game server never lost its master connection.
  for (const std::string& line : fixtures::LogLinesIn(root + "/inst/logs"))
    EXPECT_EQ(line.find("Connection to master server went away"), std::string::npos) << line;
}

}  // namespace
