// The account hand-over after a log-in, as the program joins it: a real
// master server process, the profile files on disk and the chat client
// against a scripted room on 127.0.0.1.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/Engine.h"
#include "core/Services.h"
#include "net/GameInfo.h"
#include "net/IRC.h"
#include "net/MasterClientHost.h"
#include "net/NetworkHooks.h"
#include "net/Profile.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "tests/net/FakeIrcPeer.h"

namespace {

// The program's client side with this machine's fingerprint fixed.
class THandOverMachine final : public TNetMasterClientHost {
 public:
  std::string Fingerprint() override { return "fp-handover"; }
};

class AccountHandOver : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    master = std::make_unique<fixtures::MasterServerProcess>(
        std::vector<std::string>{"--db", root + "/master.db", "--log", root + "/master.log"});
    ASSERT_GT(master->Port(), 0);
    GameEngine = std::make_shared<TGameEngine>();
    InstallSubsystemServices();
    SetMasterClientHost(&machine);
  }
  void TearDown() override {
    IRCClient().reset();
    ResetProfiles();
    LocalGameProfile().reset();
    TGameInfo::ResetClient();
    ResetNetworkHooks();
    ResetMasterHost();
    ResetMasterClientHost();
    ResetProfileHost();
    ResetServices();
    GameEngine = nullptr;
    master.reset();
    TempDirTest::TearDown();
  }
  void ConnectToMaster() {
    ASSERT_EQ(TGameInfo::Connect("127.0.0.1", master->Port()), 1);
    TGameInfo::RegisterClient();
  }
  // The name the master server keeps for this machine.
  std::string RegisteredName() {
    sqlite3* db = nullptr;
    std::string name;
    if (sqlite3_open_v2((root + "/master.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT lastActiveName FROM users WHERE hardwareID = 'fp-handover'", -1, &st, nullptr);
      if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return name;
  }
  static int FileXP(const std::string& path) {
    auto p = NewObject<TProfile>();
    p->Load(path);
    return p->XP;
  }
  std::unique_ptr<fixtures::MasterServerProcess> master;
  THandOverMachine machine;
};

TEST_F(AccountHandOver, LogInTakesTheAccountAndItsProgressGoesWithIt) {
  // First machine: a new account, its hand-over, progress saved.
  ConnectToMaster();
  int id = -1;
  ASSERT_EQ(TGameInfo::RegisterProfile("alice", "pw", "", id), 0);
  LoadLocalProfile(root + "/first.rfp", true);
  TFakeIrcPeer room;
  auto irc = std::make_shared<TIRCBot>();
  ASSERT_EQ(irc->Connect("127.0.0.1", room.Port()), 1);
  room.Accept();
  irc->LoggedIn = 1;  // in the room as "LoggingIn"
  IRCClient() = irc;

  ASSERT_EQ(GameEngine->SetProfileID(id), 1);
  EXPECT_EQ(GameEngine->GameProfileID, id);
  ASSERT_TRUE(LocalGameProfile());
  EXPECT_EQ(LocalGameProfile()->Username, "alice");
  EXPECT_EQ(LocalGameProfile()->Profile_ID, id);
  EXPECT_NE(room.Sent().find("NICK alice"), std::string::npos);

  EXPECT_EQ(LocalProfile()->AddXP(2500), 1);  // a rank-up saves
  const int xp = LocalProfile()->XP;
  EXPECT_EQ(FileXP(root + "/first.rfp"), xp) << "every auto-save writes the local file";
  // The cloud copy waited for its answer, so the registration before it is in.
  EXPECT_EQ(RegisteredName(), "alice") << "the client registers again under the account's name";

  // Second machine, a fresh profile: the log-in brings the progress back and
  // the local file follows.
  ResetProfiles();
  LocalGameProfile().reset();
  IRCClient().reset();
  ConnectToMaster();
  LoadLocalProfile(root + "/second.rfp", true);
  EXPECT_EQ(LocalProfile()->XP, 0);
  ASSERT_EQ(TGameInfo::LoginProfile("alice", "pw", id), 0);
  ASSERT_EQ(GameEngine->SetProfileID(id), 1);
  EXPECT_EQ(LocalProfile()->XP, xp);
  EXPECT_EQ(FileXP(root + "/second.rfp"), xp);

  // An id the master server has no record of: nothing is taken over.
  EXPECT_EQ(GameEngine->SetProfileID(987654), 0);
  EXPECT_EQ(GameEngine->GameProfileID, id);
  EXPECT_EQ(LocalGameProfile()->Username, "alice");
}

}  // namespace
