// Tutorials: the engine's overlay queue driven tick by tick under a
// hand-moved clock, and how a tutorial's script takes its events.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Engine.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "script/Natives.h"
#include "script/ScriptTestHost.h"
#include "core/Tutorial.h"
#include "net/Achievement.h"

namespace {

std::string Hint(const std::string& name, int interval) {
  return "var Name = \"" + name + "\"; var Description = \"About " + name +
         ".\"; var Completed = 0; var Icon = null; var Interval = " + std::to_string(interval) + ";\n";
}

class TutorialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGraphics(nullptr);
    ResetServices();
    TVirtualMachine::ClearFunctions();
    TVirtualMachine::Processes().clear();
    RegisterCoreNatives();
    engine = std::make_shared<TGameEngine>();
    GameEngine = engine;
  }
  void TearDown() override {
    ResetTutorials();
    GameEngine = nullptr;
    TVirtualMachine::Processes().clear();
    TVirtualMachine::ClearFunctions();
    ResetServices();
  }
  TutorialRef Add(const std::string& location, const std::string& body) {
    host.Files[ToLower(location)] = body;
    return LoadTutorialScript(location);
  }
  // Ticks until the shown tutorial changes; the number of ticks it took.
  int TicksUntilChange(int limit = 100) {
    const TutorialRef before = engine->_tutorialShown;
    for (int i = 1; i <= limit; ++i) {
      clock.Advance(16);
      engine->UpdateTutorial();
      if (engine->_tutorialShown != before) return i;
    }
    return -1;
  }

  TFakeClock clock{1000};
  TMemoryScriptHost host;
  GameEngineRef engine;
};

// One box at a time: each stays for its interval, fades out over 16 ticks
// of 0.05, and the next waiting one follows, first in first out; asking
// again for one already waiting changes nothing, and the one on screen
// comes back once more after the others.
TEST_F(TutorialTest, OneBoxAtATimeTheOthersWaitInOrder) {
  auto a = Add("t\\a.mc", Hint("A", 500));
  auto b = Add("t\\b.mc", Hint("B", 500));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Interval, 500);
  engine->ShowTutorial(a);
  engine->ShowTutorial(b);
  engine->ShowTutorial(b);
  engine->ShowTutorial(a);
  EXPECT_EQ(engine->_tutorialShown, a);
  EXPECT_EQ(engine->IsTutorialActive(), 1);
  EXPECT_EQ(engine->_tutorialStack, (std::vector<TutorialRef>{b, a}));

  clock.Advance(16);
  engine->UpdateTutorial();
  EXPECT_FLOAT_EQ(engine->_tutorialAlpha, 0.8f) << "never above 0.8";
  const int stay = TicksUntilChange();
  // 500 ms at 16 ms a tick, then the fade.
  EXPECT_GE(stay, 500 / 16 + 16);
  EXPECT_LE(stay, 500 / 16 + 19);
  EXPECT_EQ(engine->_tutorialShown, b);
  EXPECT_EQ(engine->_showingTutorial, 1);
  EXPECT_GT(TicksUntilChange(), 16);
  EXPECT_EQ(engine->_tutorialShown, a) << "shown again after the others";
  EXPECT_TRUE(engine->_tutorialStack.empty());
  TicksUntilChange();
  EXPECT_EQ(engine->_tutorialShown, nullptr);
  EXPECT_EQ(engine->IsTutorialActive(), 0);
}

// A state's activation (and a map load) takes the box away at once and
// forgets the waiting ones.
TEST_F(TutorialTest, CancelEmptiesTheQueueAtOnce) {
  auto a = Add("t\\a.mc", Hint("A", 5000));
  auto b = Add("t\\b.mc", Hint("B", 5000));
  engine->ShowTutorial(a);
  engine->ShowTutorial(b);
  auto state = std::make_shared<TState>();
  state->Activate();
  EXPECT_EQ(engine->_tutorialShown, nullptr);
  EXPECT_TRUE(engine->_tutorialStack.empty());
  engine->ShowTutorial(b);
  engine->CancelAllTutorials();
  EXPECT_EQ(engine->IsTutorialActive(), 0);
  EXPECT_EQ(TicksUntilChange(40), -1) << "nothing comes back";
}

// The texts follow the script while the box is shown.
TEST_F(TutorialTest, ShownTextsFollowTheScript) {
  auto a = Add("t\\a.mc", Hint("A", 5000) + "function Later() { Description = \"Changed.\"; }\n"
                                            "function OnPlayerSpawn(c, r) { Timeout(100, \"Later\"); }");
  ASSERT_TRUE(a);
  a->RecieveTutorialStat("OnPlayerSpawn", std::vector<TRuntimeValuePtr>{nullptr, nullptr});
  engine->ShowTutorial(a);
  EXPECT_EQ(a->Description, "About A.");
  for (int i = 0; i < 10; ++i) {
    clock.Advance(16);
    engine->UpdateTutorial();  // runs the script's timeout, then reads the texts
  }
  EXPECT_EQ(a->Description, "Changed.");
}

// A script shows itself with the native ShowTutorial, from an event or a
// timeout alike; outside a tutorial's script the native shows nothing.
TEST_F(TutorialTest, TheNativeShowsTheRunningTutorial) {
  RegisterNativeFamily("rules.tutorial");
  auto a = Add("t\\a.mc", Hint("A", 5000) + "function OnPlayerSpawn(c, r) { ShowTutorial(); }");
  auto b = Add("t\\b.mc", Hint("B", 5000) + "function Later() { ShowTutorial(); }\n"
                                            "function OnPlayerSpawn(c, r) { Timeout(50, \"Later\"); }");
  ASSERT_TRUE(a && b);
  const std::vector<TRuntimeValuePtr> spawn{nullptr, nullptr};
  b->RecieveTutorialStat("OnPlayerSpawn", spawn);
  EXPECT_EQ(engine->_tutorialShown, nullptr);
  a->RecieveTutorialStat("OnPlayerSpawn", spawn);
  EXPECT_EQ(engine->_tutorialShown, a);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(16);
    engine->UpdateTutorial();
  }
  EXPECT_EQ(engine->_tutorialStack, std::vector<TutorialRef>{b}) << "b's timeout ran as b";
  EXPECT_EQ(RunningTutorial(), nullptr);
}

// Every argument reaches the script, an absent one as null, so a handler
// keeps its parameters; only an event the script does not define is
// remembered and not tried again. A call that fails is tried again.
TEST_F(TutorialTest, EventsKeepAbsentArgumentsAndOnlyUndefinedOnesAreDropped) {
  auto a = Add("t\\a.mc", Hint("A", 5000) +
                              "var calls = 0; var nulls = 0;\n"
                              "function OnPlayerKilled(client, weapon, zombie) { calls++; if (zombie == null) nulls++; }");
  ASSERT_TRUE(a);
  const std::vector<TRuntimeValuePtr> kill{TRuntimeValue::CreateInteger(3), nullptr, nullptr};
  EXPECT_EQ(a->RecieveTutorialStat("OnPlayerKilled", kill), 1);
  EXPECT_EQ(a->Thread()->GetVariableInteger("calls"), 1);
  EXPECT_EQ(a->Thread()->GetVariableInteger("nulls"), 1);

  EXPECT_EQ(a->RecieveTutorialStat("OnPlayerKilled", std::vector<TRuntimeValuePtr>{nullptr}), 0) << "wrong count";
  EXPECT_EQ(a->RecieveTutorialStat("OnPlayerKilled", kill), 1) << "still asked after a failed call";
  EXPECT_EQ(a->Thread()->GetVariableInteger("calls"), 2);

  EXPECT_EQ(a->RecieveTutorialStat("OnZombieKilled", kill), 0);
  EXPECT_EQ(a->RecieveTutorialStat("onplayerkilled", kill), 1) << "names compare without case";

  a->Completed = 1;
  EXPECT_EQ(a->RecieveTutorialStat("OnPlayerKilled", kill), 0) << "a completed tutorial hears nothing";
}

// A handler that raises its own event (here straight back through the
// host, as InvokeScriptEvent reaches tutorials and achievements) is not
// entered again: the inner event is dropped instead of recursing in C++.
TEST_F(TutorialTest, HandlersThatRaiseTheirOwnEventAreNotEnteredAgain) {
  static std::function<void()> raise;
  TVirtualMachine::RegisterFunction("RaiseAgain", [](TScriptThread&) {
    if (raise) raise();
    return 0;
  });
  const std::string handler = "var calls = 0;\nfunction OnPlayerSpawn(c, r) { calls++; RaiseAgain(); }\n"
                              "function OnOther(c, r) { calls++; RaiseAgain(); }";
  auto tutorial = Add("t\\a.mc", Hint("A", 5000) + handler);
  host.Files["a\\x.mc"] = Hint("X", 0) + "var Type = 0; var Progress = 0; var ProgressMax = 1; var XPBonus = 0; var ShowStatus = 0;\n" + handler;
  auto achievement = LoadAchievementScript("a\\x.mc");
  ASSERT_TRUE(tutorial && achievement);
  const std::vector<TRuntimeValuePtr> spawn{nullptr, nullptr};
  raise = [&] { tutorial->RecieveTutorialStat("OnPlayerSpawn", spawn); };
  EXPECT_EQ(tutorial->RecieveTutorialStat("OnPlayerSpawn", spawn), 1);
  EXPECT_EQ(tutorial->Thread()->GetVariableInteger("calls"), 1);
  // Another event raised from inside a handler is still delivered.
  EXPECT_EQ(tutorial->RecieveTutorialStat("OnOther", spawn), 1);
  EXPECT_EQ(tutorial->Thread()->GetVariableInteger("calls"), 3);

  // Achievements pass only the values that are there.
  const std::vector<TRuntimeValuePtr> both{TRuntimeValue::CreateInteger(1), TRuntimeValue::CreateInteger(2)};
  raise = [&] { achievement->RecieveAchievementStat("OnPlayerSpawn", both); };
  EXPECT_EQ(achievement->RecieveAchievementStat("OnPlayerSpawn", both), 1);
  EXPECT_EQ(achievement->Thread()->GetVariableInteger("calls"), 1);
  EXPECT_EQ(achievement->RecieveAchievementStat("OnPlayerSpawn", both), 1) << "the event is still heard afterwards";
  EXPECT_EQ(achievement->Thread()->GetVariableInteger("calls"), 2);
  raise = nullptr;
  ResetAchievements();
}

// Loading the game data: a script that cannot be read or does not compile
// is logged and left out; the others load and the program goes on.
TEST_F(TutorialTest, BrokenScriptsAreLeftOut) {
  host.Files["t\\broken.mc"] = "var Name = \"Broken\"; function OnPlayerSpawn( {";
  host.Files["t\\good.mc"] = Hint("Good", 100);
  TGameDataService data;
  data.LoadTutorial("t\\broken.mc");
  data.LoadTutorial("t\\missing.mc");
  data.LoadTutorial("t\\good.mc");
  ASSERT_EQ(TutorialList().size(), 1u);
  EXPECT_EQ(TutorialList()[0]->Name, "Good");
  EXPECT_EQ(TutorialList()[0]->TypeName, "t\\good.mc");
}

}  // namespace
