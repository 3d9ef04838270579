// Game-data loading of the engine, with the later subsystems' loaders
// recorded: which files each step hands over, in which order, and what a
// server does differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "platform/TempDir.h"

namespace {

// Every loader writes into the one list, so a single comparison checks the calls and also their
// order across kinds. Each entry starts with a word for the kind, followed by the argument a test
// cares about.
struct TRecordingData : TGameDataService {
  std::vector<std::string> calls;
  // The answer TakeOverAccount gives. The default 0 makes SetProfileID fail, so a test has to set
  // it before a hand-over can succeed.
  int account = 0;
  void LoadRankStats(const std::string& l) override { calls.push_back("ranks " + l); }
  void LoadAchievement(const std::string& l) override { calls.push_back("achievement " + l); }
  void LoadTutorial(const std::string& l) override { calls.push_back("tutorial " + l); }
  // The port is left out of the entry, so a changed port would go unnoticed here.
  void ConnectIRC(const std::string& h, int p, const std::string& c) override { calls.push_back("irc " + h + " " + c); }
  void LoadWeapon(const std::string& l) override { calls.push_back("weapon " + l); }
  // Keeps the name and drops the path, because the name is what the engine has to derive from the
  // file.
  void LoadWeaponModifier(const std::string& l, const std::string& n) override { calls.push_back("modifier " + n); }
  void LoadItem(const std::string& l) override { calls.push_back("item " + l); }
  void GenerateSpawnWeightTable() override { calls.push_back("weights"); }
  void LoadGeoIP(const std::string& l) override { calls.push_back("geoip " + l); }
  void LoadProfile(const std::string& p, bool client) override { calls.push_back(std::string("profile ") + (client ? "client" : "server")); }
  void LoadEntityResources() override { calls.push_back("avatar"); }
  int TakeOverAccount(int id) override { return account; }
};

struct TLoadingScreen : TStateService {
  // Caption and step of each update, in the order they were drawn; the step count is not kept.
  std::vector<std::pair<std::string, int>> shown;
  bool finished = false;
  int UpdateLoadingScreen(const std::string& text, int step, int count) override {
    shown.push_back({text, step});
    return 1;
  }
  void FinishLoadingScreen() override { finished = true; }
};

class LoadingTest : public TempDirTest {
 protected:
  // The base SetUp comes first because root is used right after it. The services are reset before
  // the recorder goes in, otherwise the reset would drop it again.
  void SetUp() override {
    TempDirTest::SetUp();
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    ResetServices();
    data = std::make_shared<TRecordingData>();
    Services().Data = data;
    engine = std::make_shared<TGameEngine>();
    GameEngine = engine;
    // Both counters are globals that outlive a test, and the tests compare them with exact values,
    // so they start at 0 each time.
    LoadingStep = 0;
    LoadingFinished = 0;
    // The upper-case name and extension check that files are matched regardless of case and handed
    // over in lower case. The text file beside it must be skipped.
    Put("Bin/Config/Achievements/Killer.MC", "");
    Put("Bin/Config/Achievements/notes.txt", "");
    Put("Bin/Config/Tutorials/move.mc", "");
    Put("Bin/Config/Weapons/pistol.ini", "");
    // The name inside the file differs from the file's own on purpose: "silencer" is expected, so
    // "Other" must not win.
    Put("Bin/Config/Weapon Modifiers/Silencer.INI", "[settings]\nname=Other\n");
    Put("Bin/Config/Items/hat.ini", "");
  }
  void TearDown() override {
    GameEngine = nullptr;
    ResetServices();
    unsetenv("XDG_DATA_HOME");
    TempDirTest::TearDown();
  }
  std::shared_ptr<TRecordingData> data;
  std::shared_ptr<TGameEngine> engine;
};

TEST_F(LoadingTest, AClientLoadsEveryKindInOrderAndCountsTenSteps) {
  auto screen = std::make_shared<TLoadingScreen>();
  Services().States = screen;
  engine->Config().Game_IsServer = 0;
  engine->DoLoading();
  EXPECT_EQ(data->calls, (std::vector<std::string>{
                             "ranks pak::Bin\\Config\\Ranks.ini",
                             "achievement pak::Bin\\Config\\Achievements\\killer.mc",
                             "tutorial pak::Bin\\Config\\Tutorials\\move.mc",
                             "irc 127.0.0.1 #Rotfall",
                             "weapon pak::Bin\\Config\\Weapons\\pistol.ini",
                             "modifier silencer",
                             "item pak::Bin\\Config\\Items\\hat.ini",
                             "weights",
                             "geoip pak::Bin\\config\\GeoIP\\GeoIP.dat",
                             "profile client",
                             "avatar",
                         }));
  // The steps are fewer than the eleven recorded calls, so a step and a call do not match one to
  // one.
  EXPECT_EQ(LoadingStepCount, 10);
  EXPECT_EQ(LoadingStep, 10);
  EXPECT_EQ(LoadingFinished, 1);
  EXPECT_TRUE(screen->finished);
  ASSERT_FALSE(screen->shown.empty());
  // The first caption is shown with step 0, so the counter moves on only after a step has been
  // drawn.
  EXPECT_EQ(screen->shown.front(), (std::pair<std::string, int>{"Rank Stats ...", 0}));
}

TEST_F(LoadingTest, AServerDrawsNothingConnectsNoChatAndMakesNoProfileFile) {
  engine->Config().Game_IsServer = 1;
  engine->DoLoading();
  // The text must match the recorder's format exactly. If that format changes, this count is 0 for
  // any run and the check proves nothing.
  EXPECT_EQ(std::count(data->calls.begin(), data->calls.end(), "irc 127.0.0.1 #Rotfall"), 0);
  EXPECT_EQ(std::count(data->calls.begin(), data->calls.end(), "profile server"), 1);
  // Still the 0 from SetUp, although loading runs to its end and sets LoadingFinished.
  EXPECT_EQ(LoadingStep, 0);
  EXPECT_EQ(LoadingFinished, 1);
}

// A refused hand-over leaves GameProfileID at 0; the same id 7 is taken once the service answers
// 1.
TEST_F(LoadingTest, AHandOverWithoutAnAccountRecordFails) {
  EXPECT_EQ(engine->SetProfileID(7), 0);
  EXPECT_EQ(engine->GameProfileID, 0);
  data->account = 1;
  EXPECT_EQ(engine->SetProfileID(7), 1);
  EXPECT_EQ(engine->GameProfileID, 7);
}

}  // namespace
