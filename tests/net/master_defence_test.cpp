// The shipped master server against what many machines can do at once, over
// real sockets from loopback addresses (127.x.y.z standing for machines):
// idle peers that never log in, guesses at one account from everywhere,
// look-alike names, listed mail addresses, profile snooping, one account's
// many connections and unfinished mod uploads.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "NetFixture.h"
#include "core/Log.h"
#include "net/MasterServer.h"
#include "support/MasterServerProcess.h"
#include "support/ProcessFigures.h"
#include "tests/net/RawPeer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 8 MiB whose every piece differs from the same piece of another seed's.
std::vector<uint8_t> CloudBytes(uint8_t seed) {
  std::vector<uint8_t> bytes(8 * 1024 * 1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 12) + seed);
  return bytes;
}

std::string From(int a, int b, int c) {
  return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

class MasterDefenceTest : public NetTest {
 protected:
  void Start(std::vector<std::string> extra = {}) {
    std::string pattern = (fs::temp_directory_path() / "rfdefence.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root + "/mods");
    db = root + "/master.db";
    std::vector<std::string> args = {"--db", db, "--log", root + "/master.log", "--mods", root + "/mods",
                                     "http://mods.example"};
    args.insert(args.end(), extra.begin(), extra.end());
    master = std::make_unique<fixtures::MasterServerProcess>(args);
    ASSERT_GT(master->Port(), 0);
  }
  void TearDown() override {
    master.reset();
    NetTest::TearDown();
    if (!HasFailure() && !root.empty()) fs::remove_all(root);
  }

  fixtures::RawPeer Peer(const std::string& from) { return fixtures::RawPeer::To(master->Port(), from); }

  int Register(fixtures::RawPeer& p, const std::string& user, const std::string& password,
               const std::string& email = "") {
    TRegisterProfileMessage m;
    m.Username = user;
    m.Password = password;
    m.Email = email;
    p.Send(m);
    auto r = p.NextOf<TRegisterProfileReplyMessage>(15000);
    return r ? r->Result : -1;
  }
  int LogIn(fixtures::RawPeer& p, const std::string& user, const std::string& password, int* id = nullptr) {
    TLoginProfileMessage m;
    m.Username = user;
    m.Password = password;
    p.Send(m);
    auto r = p.NextOf<TLoginProfileReplyMessage>(15000);
    if (r && id) *id = r->ProfileID;
    return r ? r->Result : -1;
  }
  void Sql(const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_busy_timeout(h, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
  }
  std::string Text(const std::string& sql) {
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(h, 5000);
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0) ? sqlite3_column_text(s, 0) : (const unsigned char*)"");
      sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
  }

  std::string root, db;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST(MasterNames, FoldingMakesLookAlikesOneName) {
  const std::string base = FoldMasterName("victim");
  for (const std::string& alike : {std::string("Victim"), std::string("victim "), std::string(" victim"),
                                   std::string("vic tim"), std::string("victim\xA0"), std::string("VICT1M"),
                                   std::string("v\xED" "ctim"), std::string("vict\xEE" "m")})
    EXPECT_EQ(FoldMasterName(alike), base) << alike;
  EXPECT_NE(FoldMasterName("victor"), base);
  EXPECT_EQ(FoldMasterName(" \xA0 "), "");
}

TEST(MasterLog, OutsideTextCannotStartALineOfItsOwn) {
  EXPECT_EQ(EscapeLogText("plain name"), "plain name");
  EXPECT_EQ(EscapeLogText("x\r\n[ERROR]forged"), "x\\x0D\\x0A[ERROR]forged");
  EXPECT_EQ(EscapeLogText("a\\x0Ab"), "a\\x5Cx0Ab");
  EXPECT_EQ(EscapeLogText(std::string("\0\x7F", 2)), "\\x00\\x7F");
}

TEST(MasterPasswords, HashedAsTypedAndOlderLowerCasedHashesStillCheck) {
  std::string hash = HashMasterPassword("PassWord");
  EXPECT_TRUE(VerifyMasterPassword(hash, "PassWord"));
  EXPECT_FALSE(VerifyMasterPassword(hash, "password"));
  std::string older = HashMasterPassword("password");  // as the older store kept "PassWord"
  EXPECT_TRUE(VerifyMasterPassword(older, "PassWord", true));
  EXPECT_TRUE(VerifyMasterPassword(older, "PASSWORD", true));
}

// Today's hashes are Argon2id at 19 MiB and 2 passes; one made at the
// earlier costs (64 MiB) still checks by the costs it names and is marked
// to be made again.
TEST(MasterPasswords, HashesAtEarlierCostsStillCheckAndAreMarkedForRehash) {
  ASSERT_GE(sodium_init(), 0);
  const std::string today = HashMasterPassword("Secret");
  EXPECT_EQ(today.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << today;
  EXPECT_FALSE(MasterPasswordNeedsRehash(today));
  char earlier[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(earlier, "Secret", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_TRUE(VerifyMasterPassword(earlier, "Secret"));
  EXPECT_FALSE(VerifyMasterPassword(earlier, "secret"));
  EXPECT_TRUE(MasterPasswordNeedsRehash(earlier));
}

// Idle peers that never log in from many machines: each machine and each
// /24 holds a small share, guests past their handshake time make room, and
// the player who arrives logs in at once.
TEST_F(MasterDefenceTest, IdleGuestsFromManyMachinesNeverLockOutAPlayer) {
  Start({"--max-connections", "120", "--reserved-slots", "40", "--guests-per-address", "4", "--guests-per-subnet",
         "12", "--handshake-seconds", "1"});
  {
    auto p = Peer("127.0.0.1");
    ASSERT_EQ(Register(p, "player", "Secret"), 0);
  }
  std::vector<TcpSocketRef> idle;
  // 30 machines in 10 subnets, 10 connections each: far past every share.
  for (int subnet = 0; subnet < 10; ++subnet)
    for (int host = 1; host <= 3; ++host)
      for (int i = 0; i < 10; ++i)
        if (auto s = TTcpSocket::Connect("127.0.0.1", master->Port(), From(40 + subnet, 0, host))) idle.push_back(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  int open = 0;
  for (const auto& s : idle) {
    s->ReadAvail();
    open += s->Connected();
  }
  EXPECT_LE(open, 10 * 12) << "the /24 share";
  EXPECT_LE(open, 80) << "guests never take the reserved slots";
  // Past the handshake time the guests make room for whoever comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  for (int i = 0; i < 60; ++i)
    if (auto s = TTcpSocket::Connect("127.0.0.1", master->Port(), From(60 + i % 20, 1, 1 + i / 20))) idle.push_back(s);
  auto start = Clock::now();
  auto p = Peer("127.0.0.1");
  EXPECT_EQ(LogIn(p, "player", "Secret"), 0);
  TServerListMessage list;
  p.Send(list);
  EXPECT_TRUE(p.NextOf<TServerListReplyMessage>(2000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // Logged in, the player is no guest: it stays when guests are dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  p.Send(list);
  EXPECT_TRUE(p.NextOf<TServerListReplyMessage>(2000)) << "a logged-in player was dropped with the guests";
}

// Guesses at one account from many addresses lock only those addresses out:
// the owner's right password from an address it used goes through at the
// first try, and an unknown name is answered as a wrong password is.
TEST_F(MasterDefenceTest, GuessesFromElsewhereNeverLockTheOwnerOut) {
  Start();
  {
    auto owner = Peer("127.0.0.1");
    ASSERT_EQ(Register(owner, "owner", "Right"), 0);
    ASSERT_EQ(LogIn(owner, "owner", "Right"), 0);  // the owner's address is now known
  }
  std::vector<fixtures::RawPeer> guessers;
  for (int a = 0; a < 12; ++a) {
    guessers.push_back(Peer(From(50, a, 1)));
    for (int i = 0; i < 3; ++i) {
      TLoginProfileMessage m;
      m.Username = i % 2 ? "OWNER" : "owner";
      m.Password = "guess" + std::to_string(i);
      guessers.back().Send(m);
    }
  }
  int refusedLater = 0, wrong = 0, given = 0;
  for (auto& g : guessers)
    for (int i = 0; i < 3; ++i)
      if (auto r = g.NextOf<TLoginProfileReplyMessage>(20000)) {
        wrong += r->Result == 2;
        refusedLater += r->Result == 3;
        given += r->Result == 0;
      }
  EXPECT_EQ(given, 0);
  EXPECT_GT(refusedLater, 0) << "the account takes only so many guesses from addresses it never used";
  auto owner = Peer("127.0.0.1");
  auto start = Clock::now();
  EXPECT_EQ(LogIn(owner, "owner", "Right"), 0) << "the owner at the first try";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // An unknown name: answered as a wrong password, after as much work.
  auto probe = Peer("127.0.0.9");
  ASSERT_EQ(Register(probe, "prober", "mine"), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(LogIn(probe, "prober", "nope"), 2);
  auto wrongTook = Clock::now() - t0;
  t0 = Clock::now();
  EXPECT_EQ(LogIn(probe, "nobody-at-all", "nope"), 2);
  auto unknownTook = Clock::now() - t0;
  EXPECT_GT(unknownTook * 3, wrongTook) << "an unknown name is not answered faster";
}

TEST_F(MasterDefenceTest, AccountsComparePasswordsAsTypedAndNamesFolded) {
  Start();
  auto p = Peer("127.0.0.1");
  ASSERT_EQ(Register(p, "Victim", "PassWord"), 0);
  for (const char* alike : {"victim", "Victim ", "victim\xA0", "V1CTIM", " vic tim"})
    EXPECT_EQ(Register(p, alike, "x"), 1) << alike;
  // One address per account, no lists.
  EXPECT_EQ(Register(p, "other", "x", "a@example.com, b@example.com"), 3);
  EXPECT_EQ(Register(p, "other2", "x", "a@example.com"), 0);
  EXPECT_EQ(LogIn(p, "Victim", "password"), 2);
  EXPECT_EQ(LogIn(p, "Victim", "PassWord"), 0);

  // An account from before: its hash is of the lower-cased password. The
  // password as typed lets it in once and is hashed anew, as typed.
  ASSERT_EQ(Register(p, "elder", "whatever"), 0);
  Sql("UPDATE profiles SET password = '" + HashMasterPassword("mixedcase") +
      "', password_form = 0 WHERE username = 'elder'");
  auto q = Peer("127.0.0.2");
  EXPECT_EQ(LogIn(q, "elder", "MixedCase"), 0);
  EXPECT_EQ(Text("SELECT password_form FROM profiles WHERE username = 'elder'"), "1");
  EXPECT_EQ(LogIn(q, "elder", "mixedcase"), 2) << "after the new hash, case counts";
  EXPECT_EQ(LogIn(q, "elder", "MixedCase"), 0);

  // A hash made at the earlier costs (64 MiB): a wrong password stays out
  // and leaves it; the right one lets its owner in and today's hash
  // replaces it.
  ASSERT_EQ(Register(p, "veteran", "whatever"), 0);
  char earlier[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(earlier, "Veteran-Pw", 10, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
            0);
  Sql(std::string("UPDATE profiles SET password = '") + earlier + "' WHERE username = 'veteran'");
  EXPECT_EQ(LogIn(q, "veteran", "veteran-pw"), 2);
  EXPECT_EQ(Text("SELECT password FROM profiles WHERE username = 'veteran'"), earlier);
  EXPECT_EQ(LogIn(q, "veteran", "Veteran-Pw"), 0);
  const std::string now = Text("SELECT password FROM profiles WHERE username = 'veteran'");
  EXPECT_FALSE(MasterPasswordNeedsRehash(now)) << now;
  EXPECT_TRUE(VerifyMasterPassword(now, "Veteran-Pw"));
  EXPECT_EQ(LogIn(q, "veteran", "Veteran-Pw"), 0);
}

TEST_F(MasterDefenceTest, ProfileRecordsGoToLoggedInPlayersAndOnlyWhatTheyNeed) {
  Start();
  auto owner = Peer("127.0.0.1");
  ASSERT_EQ(Register(owner, "target", "pw"), 0);
  int targetID = 0;
  ASSERT_EQ(LogIn(owner, "target", "pw", &targetID), 0);
  Sql("UPDATE profiles SET groups = 'moderator' WHERE username = 'target'");

  auto stranger = Peer("127.0.0.2");
  TGetProfileDataMessage ask;
  ask.ProfileID = targetID;
  stranger.Send(ask);
  auto anon = stranger.NextOf<TGetProfileDataReplyMessage>();
  ASSERT_TRUE(anon);
  EXPECT_EQ(anon->Exists, 0) << "nothing for a peer not logged in";

  ASSERT_EQ(Register(stranger, "nosy", "pw"), 0);
  stranger.Send(ask);
  auto other = stranger.NextOf<TGetProfileDataReplyMessage>();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Exists, 1);
  EXPECT_EQ(other->Username, "target");
  EXPECT_EQ(other->User_Groups, "");
  EXPECT_EQ(other->Last_Active_Time, 0);
  EXPECT_EQ(other->Last_Active_Platform, "");
  EXPECT_EQ(other->Register_Time, 0);

  owner.Send(ask);
  auto own = owner.NextOf<TGetProfileDataReplyMessage>();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->User_Groups, "moderator");
  EXPECT_GT(own->Register_Time, 0);
}

TEST_F(MasterDefenceTest, AnAccountHoldsOnlySoManyConnections) {
  Start({"--max-per-account", "2"});
  std::vector<fixtures::RawPeer> mine;
  mine.push_back(Peer("127.0.0.1"));
  ASSERT_EQ(Register(mine.back(), "many", "pw"), 0);
  for (int i = 0; i < 3; ++i) {
    mine.push_back(Peer("127.0.0.1"));
    ASSERT_EQ(LogIn(mine.back(), "many", "pw"), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int open = 0;
  for (auto& p : mine) {
    TServerListMessage list;
    p.Send(list);
    open += p.NextOf<TServerListReplyMessage>(1000) != nullptr;
  }
  EXPECT_EQ(open, 2) << "the newest two stay";
  TServerListMessage list;
  mine.back().Send(list);
  EXPECT_TRUE(mine.back().NextOf<TServerListReplyMessage>(1000)) << "the newest connection is kept";
}

TEST_F(MasterDefenceTest, OnlyCompletedModUploadsAreKept) {
  Start({"--mods-cap-mib", "1"});
  auto p = Peer("127.0.0.1");
  ASSERT_EQ(Register(p, "modder", "pw"), 0);
  TModLinkMessage link;
  p.Send(link);
  auto done = p.NextOf<TModLinkReplyMessage>();
  ASSERT_TRUE(done);
  ASSERT_NE(done->Link, "");
  TModLinkChunkMessage chunk;
  chunk.Data = std::string(1000, 'm');
  chunk.Completed = 1;
  p.Send(chunk);
  // An upload left unfinished when its connection goes.
  {
    auto q = Peer("127.0.0.1");
    ASSERT_EQ(LogIn(q, "modder", "pw"), 0);
    q.Send(link);
    ASSERT_TRUE(q.NextOf<TModLinkReplyMessage>());
    TModLinkChunkMessage part;
    part.Data = std::string(2000, 'p');
    q.Send(part);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Past the disk space for mods: the upload is discarded.
  auto r = Peer("127.0.0.1");
  ASSERT_EQ(LogIn(r, "modder", "pw"), 0);
  r.Send(link);
  ASSERT_TRUE(r.NextOf<TModLinkReplyMessage>());
  TModLinkChunkMessage big;
  big.Data = std::string(600 * 1024, 'b');
  r.Send(big);
  r.Send(big);
  big.Completed = 1;
  big.Data.clear();
  r.Send(big);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(root + "/mods")) kept.push_back(e.path().filename().string());
  ASSERT_EQ(kept.size(), 1u) << (kept.size() > 1 ? kept[1] : "");
  EXPECT_EQ(fs::file_size(root + "/mods/" + kept[0]), 1000u);
  EXPECT_EQ(done->Link, "http://mods.example/" + kept[0]);
}

}  // namespace

// A stored file goes to each reader as it reads: readers that do not read
// hold a piece each, not the file; one rewritten meanwhile reaches every
// reader that asked before whole and as it was, and the next reader as it
// is now.
TEST_F(MasterDefenceTest, ACloudFileGoesAsItIsReadAndARewriteLeavesEachReplyWhole) {
  Start({"--max-per-account", "16"});
  const std::vector<uint8_t> before = CloudBytes(1), after = CloudBytes(2);
  auto writer = Peer("127.0.0.1");
  ASSERT_EQ(Register(writer, "hoarder", "pw"), 0);
  TSetProfileCloudMessage put;
  put.Name = "profile.save";
  put.Version = 1;
  put.Data = std::make_shared<TBank>(before);
  writer.Send(put);
  ASSERT_TRUE(writer.NextOf<TSetProfileCloudReplyMessage>(15000));
  std::vector<fixtures::RawPeer> readers;
  for (int i = 0; i < 10; ++i) {
    readers.push_back(Peer("127.0.0.1"));
    ASSERT_EQ(LogIn(readers.back(), "hoarder", "pw"), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the hashes' memory is given back
  const pid_t pid = master->Process()->Pid();
  const int64_t rssBefore = ResidentKiB(pid);
  TGetProfileCloudMessage get;
  get.Name = "profile.save";
  for (auto& r : readers) r.Send(get);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int64_t grown = ResidentKiB(pid) - rssBefore;
  RecordProperty("rss_growth_kib_10_unread_readers", static_cast<int>(grown));
  EXPECT_LT(grown, 16 * 1024) << "10 unread 8 MiB replies made the master grow by " << grown << " KiB";

  put.Version = 2;
  put.Data = std::make_shared<TBank>(after);
  writer.Send(put);
  auto stored = writer.NextOf<TSetProfileCloudReplyMessage>(15000);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Refused, 0);
  for (auto& r : readers) {
    auto got = r.NextOf<TGetProfileCloudReplyMessage>(15000);
    ASSERT_TRUE(got) << "a reader's reply never came whole";
    EXPECT_EQ(got->Exists, 1);
    EXPECT_EQ(got->Version, 1);
    EXPECT_TRUE(got->Data && got->Data->Data() == before) << "a reader was sent a mix of two files";
  }
  writer.Send(get);
  auto now = writer.NextOf<TGetProfileCloudReplyMessage>(15000);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Version, 2);
  EXPECT_TRUE(now->Data && now->Data->Data() == after);
  // A reader that has been sent all keeps being served.
  TServerListMessage list;
  readers[0].Send(list);
  EXPECT_TRUE(readers[0].NextOf<TServerListReplyMessage>(5000));
}
