// The achievements and the rank table the game ships, loaded from the
// staged base archive through the game-data service as the engine's
// loading does, with the profile made after them in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/Pak.h"
#include "net/Achievement.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "game/GameData.h"
#include "net/Profile.h"
#include "net/Ranks.h"
#include "platform/Path.h"
#include "platform/TempDir.h"
#include "script/Natives.h"

namespace {

class StagedAchievements : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    RegisterNatives();  // the achievements ask the game's natives (the local client)
    RegisterPakScheme();
    DisposeAllPakFiles();
    const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
    ASSERT_TRUE(LoadPakFile(archive)) << "no base archive at " << archive << " (built by the \"game\" target)";
    ResetRankStatistics();
    SetProfileHost(&host);
    Services().Data = std::make_shared<TGameDataLoader>();
  }
  void TearDown() override {
    ResetServices();
    ResetAchievements();
    ResetProfiles();
    ResetProfileHost();
    ResetRankStatistics();
    DisposeAllPakFiles();
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ClearFunctions();
    TempDirTest::TearDown();
  }
  // A client's profile off the engine's settings; its error boxes and cloud
  // saves recorded.
  class TClientProfileHost final : public TNoProfileHost {
   public:
    explicit TClientProfileHost(StagedAchievements& test) : _test(test) {}
    bool IsServer() override { return false; }
    void ShowError(const std::string& text) override { _test.errors.push_back(text); }
    TGameINIFile* Settings() override { return nullptr; }
    int SaveCloudFile(const std::string&, const TBank&, int) override { return ++_test.cloudSaves, 1; }

   private:
    StagedAchievements& _test;
  };
  std::vector<std::string> errors;
  int cloudSaves = 0;
  TClientProfileHost host{*this};
};

TEST_F(StagedAchievements, LoadFromTheBaseArchiveAndUnlock) {
  TGameDataService& data = *Services().Data;
  data.LoadRankStats("pak::Bin\\Config\\Ranks.ini");
  ASSERT_FALSE(RankStatisticList().empty());
  for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Achievements\\"))
    if (ToLower(ExtractExt(name)) == "mc") data.LoadAchievement("pak::Bin\\Config\\Achievements\\" + name);
  ASSERT_GE(AchievementList().size(), 4u);
  for (const AchievementRef& a : AchievementList()) {
    EXPECT_FALSE(a->Name.empty()) << a->TypeName;
    EXPECT_FALSE(a->Description.empty()) << a->TypeName;
    EXPECT_GT(a->TotalProgress, 0) << a->TypeName;
    EXPECT_GT(a->XPBonus, 0) << a->TypeName;
    EXPECT_EQ(a->Completed, 0) << a->TypeName;
  }
  auto named = [](const std::string& n) {
    auto it = std::find_if(AchievementList().begin(), AchievementList().end(), [&](const AchievementRef& a) { return a->Name == n; });
    return it == AchievementList().end() ? nullptr : *it;
  };
  ASSERT_TRUE(named("First Blood"));
  ASSERT_TRUE(named("Undertaker"));

  const std::string path = root + "/main.rfp";
  data.LoadProfile(path, true);
  ASSERT_TRUE(LocalProfile());
  EXPECT_EQ(FileType(path), 1);

  // As the game state raises it: weapon, zombie, kind.
  const std::vector<TRuntimeValue> kill = {*TRuntimeValue::CreateObject(nullptr), *TRuntimeValue::CreateObject(nullptr),
                                           *TRuntimeValue::CreateInteger(0)};
  SendLocalAchievementStat("OnZombieKilled", kill);
  EXPECT_EQ(named("First Blood")->Completed, 1);
  EXPECT_FLOAT_EQ(named("Undertaker")->Progress, 1);
  EXPECT_EQ(named("Undertaker")->Completed, 0);
  EXPECT_EQ(cloudSaves, 1);

  // The local file keeps what it had at creation; the progress went to the cloud copy.
  LocalProfile()->Save(path);
  ResetAchievements();
  for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Achievements\\"))
    if (ToLower(ExtractExt(name)) == "mc") data.LoadAchievement("pak::Bin\\Config\\Achievements\\" + name);
  data.LoadProfile(path, true);
  EXPECT_EQ(named("First Blood")->Completed, 1);
  EXPECT_FLOAT_EQ(named("Undertaker")->Progress, 1);
  EXPECT_TRUE(errors.empty());
}

// Every machine hears of every player's coins; "Pocket Money" counts only
// those the local player picked up.
TEST_F(StagedAchievements, PocketMoneyCountsOnlyTheLocalPlayersCoins) {
  TGameDataService& data = *Services().Data;
  data.LoadRankStats("pak::Bin\\Config\\Ranks.ini");
  data.LoadAchievement("pak::Bin\\Config\\Achievements\\PocketMoney.mc");
  ASSERT_EQ(AchievementList().size(), 1u);
  const AchievementRef pocket = AchievementList().front();
  data.LoadProfile(root + "/main.rfp", true);
  ASSERT_TRUE(LocalProfile());
  NetworkClientRef self = TNetworkClient::Create(), mate = TNetworkClient::Create();
  self->_id = 1, self->_isSelf = 1;
  mate->_id = 2;
  TNetwork::LocalClient = self;
  auto coins = [](const NetworkClientRef& who, int n) {
    SendLocalAchievementStat("OnPlayerPickupCoin",
                             {*TRuntimeValue::CreateObject(who), *TRuntimeValue::CreateInteger(n)});
  };
  coins(mate, 400);
  coins(nullptr, 50);
  EXPECT_FLOAT_EQ(pocket->Progress, 0);
  coins(self, 30);
  coins(mate, 400);
  EXPECT_FLOAT_EQ(pocket->Progress, 30);
  EXPECT_EQ(pocket->Completed, 0);
  TNetwork::LocalClient.reset();
  EXPECT_TRUE(errors.empty());
}

}  // namespace
