#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "script/VmTestHost.h"

namespace {

class SchedulerTest : public VmTest {};

const char* kSpin = "function Spin() { var i = 0; while (1) { i++; } }";

TEST_F(SchedulerTest, BudgetShares) {
  EXPECT_EQ(ShareBudget(10, 2), 5);
  EXPECT_EQ(ShareBudget(10, 3), 3);
  EXPECT_EQ(ShareBudget(10, 11), 1);
  EXPECT_EQ(ShareBudget(-1, 4), -1);

  // Each clock read moves 1 ms on; a thread reads it at the start of its
  // slice and after every 1001 ordinary instructions, so a share of n ms
  // runs exactly n * 1001 instructions.
  for (size_t count : {2u, 11u}) {
    TVirtualMachine::Processes().clear();
    std::vector<TScriptThreadPtr> threads;
    for (size_t i = 0; i < count; ++i) {
      auto run = Start(kSpin);
      ASSERT_EQ(run.Thread->Invoke("Spin", 1), 1);
      threads.push_back(run.Thread);
    }
    TSteppingClock clock(1.0);
    TVirtualMachine::Execute(10);
    const int64_t expected = (count == 2 ? 5 : 1) * 1001;
    for (auto& t : threads) EXPECT_EQ(t->InstructionsExecuted(), expected) << count << " processes";
  }
}

TEST_F(SchedulerTest, OverrunIsAtMost1001Instructions) {
  // The other loops' rounds (a step and test, long number work) run as one
  // step each where they fit before the check.
  for (const char* spin : {kSpin, "function Spin() { var i; var n = 2000000000; for (i = 0; i < n; i++) {} }",
                           "function Spin() { var s = 0; var i = 0; while (1) { s = s + i % 7 * 3 - i / 5; i++; } }"}) {
    TVirtualMachine::Processes().clear();
    auto run = Start(spin);
    run.Thread->Invoke("Spin", 1);
    TSteppingClock clock(50.0);  // the deadline has passed at the first check
    run.Thread->Execute(1);
    EXPECT_EQ(run.Thread->InstructionsExecuted(), 1001) << spin;
    run.Thread->Execute(1);
    EXPECT_EQ(run.Thread->InstructionsExecuted(), 2002) << spin;
  }
}

// A loop whose rounds run as one step meets the instruction-count check
// inside a round: a slice that ends there stops at the very instruction
// the plain code stops at (between the two stores too), slices that go on
// past checks keep the count, and a timeout due there sees the loop as the
// plain code has it at that instruction.
TEST_F(SchedulerTest, ChecksInsideALoopRoundFallAtTheirInstruction) {
  const char* script =
      "var a = 0; var b = 0; var split = 0; var fired = 0;\n"
      "function Main() { var i; for (i = 0; i < 2000000000; i++) { a = a + 1; b = b + 1; } }\n"
      "function Look() { fired++; if (a != b) split++; Timeout(0, \"Look\"); }";
  struct TCase {
    double Step;  // ms the clock moves per read
    int Ms;       // each slice's share: checks it passes, plus the one it stops at
  };
  for (const TCase c : {TCase{50.0, 1}, TCase{1.0, 3}, TCase{1.0, 7}}) {
    TVirtualMachine::Processes().clear();
    auto run = Start(script);
    ASSERT_EQ(run.Thread->Invoke("Main", 1), 1);
    TSteppingClock clock(c.Step);
    int stoppedBetween = 0;
    for (int k = 1; k <= 60; ++k) {
      run.Thread->Execute(c.Ms);
      ASSERT_EQ(run.Thread->InstructionsExecuted(), int64_t{k} * c.Ms * 1001) << c.Step << " " << c.Ms;
      const int32_t a = run.Thread->GetVariableInteger("a"), b = run.Thread->GetVariableInteger("b");
      ASSERT_TRUE(a == b || a == b + 1) << a << " " << b;
      stoppedBetween += a != b;
    }
    EXPECT_GT(stoppedBetween, 0) << c.Step << " " << c.Ms;
    EXPECT_LT(stoppedBetween, 60) << c.Step << " " << c.Ms;
  }
  // A timeout that fires at every check.
  TVirtualMachine::Processes().clear();
  auto run = Start(script);
  run.Thread->Timeout(0, "Look");
  ASSERT_EQ(run.Thread->Invoke("Main", 1), 1);
  TSteppingClock clock(0.001);
  for (int k = 0; k < 20; ++k) run.Thread->Execute(1);
  const int32_t fired = run.Thread->GetVariableInteger("fired"), split = run.Thread->GetVariableInteger("split");
  EXPECT_GT(fired, 100);
  EXPECT_GT(split, 0);
  EXPECT_LT(split, fired);
  EXPECT_TRUE(_errors.empty());
}

TEST_F(SchedulerTest, PauseOf500Ms) {
  auto run = Start("var a = 0; function Main() { a = 1; Sleep(500); a = 2; }");
  ASSERT_EQ(run.Thread->Invoke("Main", 1), 1);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("a"), 1);
  EXPECT_EQ(run.Thread->IsPaused(), 1);
  _clock.Advance(499);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("a"), 1);
  _clock.Advance(1);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("a"), 2);
  EXPECT_FALSE(run.Thread->HasWork());
}

TEST_F(SchedulerTest, TimeoutFiresOnTheNextTickOnTheIdleThread) {
  auto run = Start("var hits = 0; function OnEvent() { Timeout(100, \"Later\"); } function Later() { hits++; }");
  ASSERT_EQ(run.Thread->Invoke("OnEvent", 0), 1);
  EXPECT_EQ(run.Thread->CallStackDepth(), 0);
  EXPECT_TRUE(run.Thread->HasWork());
  _clock.Advance(99);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("hits"), 0);
  _clock.Advance(1);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("hits"), 1);
  EXPECT_FALSE(run.Thread->HasWork());
  // A timeout naming a missing function is ignored.
  run.Thread->Timeout(0, "Missing");
  TVirtualMachine::Execute(10);
  EXPECT_TRUE(_errors.empty());
}

// A timeout that fires at the instruction-count check lands anywhere in the
// interrupted loop, between a compare and its jump too; the registers it
// clobbers are put back.
TEST_F(SchedulerTest, RegistersSurviveTimeouts) {
  auto run = Start(
      "var bad = 0; var n = 0; var clobbers = 0;\n"
      "function Main() { var i; for (i = 0; i < 30000; i++) { if (i == -1) { bad++; } n++; } }\n"
      "function Clobber() { clobbers++; var a = 3.5; a = a + \"x\"; if (1) { } Timeout(0, \"Clobber\"); }");
  run.Thread->Timeout(0, "Clobber");
  ASSERT_EQ(run.Thread->Invoke("Main", 1), 1);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("n"), 30000);
  EXPECT_EQ(run.Thread->GetVariableInteger("bad"), 0);
  EXPECT_GT(run.Thread->GetVariableInteger("clobbers"), 300);
  EXPECT_TRUE(_errors.empty());
}

// The result of a native that paused the thread is still there for the
// instruction after the call, whatever ran on the thread in between.
TEST_F(SchedulerTest, ReturnRegisterSurvivesHostCallsAndTimeouts) {
  TVirtualMachine::RegisterFunction("GiveAndWait", [](TScriptThread& t) {
    t.SetReturnValueInteger(42);
    t.Pause(10);
    return 0;
  });
  auto run = Start("var got = 0; function Main() { Timeout(5, \"Other\"); got = GiveAndWait(); }\n"
                   "function Other() { return 7; }");
  ASSERT_EQ(run.Thread->Invoke("Main", 1), 1);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->IsPaused(), 1);
  ASSERT_EQ(run.Thread->Invoke("Other", 0), 1);  // a host call in the middle of Main
  EXPECT_EQ(run.Thread->GetReturnValueInteger(), 7);
  _clock.Advance(10);  // the timeout is due too: Other runs again on top of Main
  TVirtualMachine::Execute(10);
  EXPECT_EQ(run.Thread->GetVariableInteger("got"), 42);
  EXPECT_FALSE(run.Thread->HasWork());
}

TEST_F(SchedulerTest, SyncCallThatNeverYieldsIsStopped) {
  const int saved = TVirtualMachine::SyncCallTimeout;
  TVirtualMachine::SyncCallTimeout = 20;
  auto run = Start(std::string(kSpin) + " function Fine() { return 1; }");
  {
    TSteppingClock clock(1.0);
    EXPECT_EQ(run.Thread->Invoke("Spin", 0), 0);
  }
  TVirtualMachine::SyncCallTimeout = saved;
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Call of \"Spin\" did not return within 20 ms."), std::string::npos) << _errors[0];
  EXPECT_EQ(run.Thread->CallStackDepth(), 0);
  EXPECT_EQ(run.Thread->Invoke("Fine", 0), 1);
}

// A busy machine: every read of the game clock lies 100 ms after the last,
// while the script's thread had the processor for a moment of it.
class TBusyClock final : public IClockSource {
 public:
  TBusyClock() { _previous = SetClockSource(this); }
  ~TBusyClock() override { SetClockSource(_previous); }
  double NowMillis() override { return _now += 100.0; }
  void Sleep(double ms) override { _now += ms; }

 private:
  double _now = 1000.0;
  IClockSource* _previous;
};

// The same script gets the same verdict on an idle machine (the game clock
// still) and on a busy one (the game clock runs on while others have the
// processor): a synchronous call, a run that must finish at once and a
// tick's run, of number work and of a text doubled to 2 MiB (whose copies
// count against the budget as they are made).
TEST_F(SchedulerTest, BusyMachineGivesTheSameVerdict) {
  const char* text = "var Sum = 0; var Text = \"\";\n"
                     "function Work() { var t = 0; var i; for (i = 0; i < 20000; i++) { t = t + i % 7; } Sum = t; }\n"
                     "function Double() { var s = \"ab\"; var i; for (i = 0; i < 20; i++) { s = s + s; } Text = s; }\n";
  struct TCase {
    const char* Fn;
    int Ms;  // the budget of the ticks that run it; 0: a synchronous call
  };
  const TCase cases[] = {{"Work", 0}, {"Work", -1}, {"Work", 10}, {"Double", 0}, {"Double", -1}, {"Double", 10}};
  for (const TCase& c : cases) {
    for (bool busy : {false, true}) {
      TVirtualMachine::Processes().clear();
      _errors.clear();
      auto run = Start(text);
      ASSERT_TRUE(run.Thread);
      std::optional<TBusyClock> clock;
      if (busy) clock.emplace();
      if (c.Ms == 0) {
        EXPECT_EQ(run.Thread->Invoke(c.Fn, 0), 1) << c.Fn << " busy " << busy;
      } else {
        ASSERT_EQ(run.Thread->Invoke(c.Fn, 1), 1);
        for (int i = 0; i < 1000 && run.Thread->HasWork(); ++i) run.Process->Execute(c.Ms);
      }
      clock.reset();
      EXPECT_TRUE(_errors.empty()) << c.Fn << " " << c.Ms << " busy " << busy << ": " << _errors.front();
      EXPECT_FALSE(run.Thread->HasWork()) << c.Fn << " " << c.Ms << " busy " << busy;
      if (std::string(c.Fn) == "Work") EXPECT_EQ(run.Thread->GetVariableInteger("Sum"), 59997) << c.Ms << " busy " << busy;
      else EXPECT_EQ(run.Thread->GetVariableString("Text").size(), size_t(2) << 20) << c.Ms << " busy " << busy;
    }
  }
}

// On the system's clocks a loop that never ends is still stopped, once it
// has had its budget of the processor's time: a synchronous call, and a
// run that must finish at once.
TEST_F(SchedulerTest, EndlessLoopIsStoppedAfterItsProcessorTime) {
  auto run = Start(std::string(kSpin) + " function Fine() { return 1; }");
  ASSERT_TRUE(run.Thread);
  IClockSource* fake = SetClockSource(nullptr);
  const int saved = TVirtualMachine::SyncCallTimeout;
  TVirtualMachine::SyncCallTimeout = 20;
  const double before = ThreadCpuMillisecs();
  const int entered = run.Thread->Invoke("Spin", 0);
  const double call = ThreadCpuMillisecs();
  TVirtualMachine::SyncCallTimeout = saved;
  run.Thread->Timeout(0, "Spin");
  run.Process->Execute(-1);
  const double unbudgeted = ThreadCpuMillisecs();
  SetClockSource(fake);
  EXPECT_EQ(entered, 0);
  EXPECT_GE(call - before, 20.0);
  EXPECT_GE(unbudgeted - call, double(TVirtualMachine::UNBUDGETED_RUN_MS));
  ASSERT_EQ(_errors.size(), 2u);
  EXPECT_NE(_errors[0].find("Call of \"Spin\" did not return within 20 ms."), std::string::npos) << _errors[0];
  EXPECT_NE(_errors[1].find("Script did not finish within 50 ms and was stopped."), std::string::npos) << _errors[1];
  EXPECT_FALSE(run.Thread->HasWork());
  EXPECT_EQ(run.Thread->Invoke("Fine", 0), 1);
}

// An error in one thread is reported and unwound; the others go on.
TEST_F(SchedulerTest, ErrorInOneThreadLeavesTheOthers) {
  auto bad = Start("function Main() { var x = 0; Sleep(1); x = 1 / x; }");
  auto good = Start("var n = 0; function Main() { while (n < 10) { n++; Sleep(1); } }");
  bad.Thread->Invoke("Main", 1);
  good.Thread->Invoke("Main", 1);
  for (int i = 0; i < 20; ++i) {
    TVirtualMachine::Execute(10);
    _clock.Advance(1);
  }
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Integer division by zero."), std::string::npos);
  EXPECT_FALSE(bad.Thread->HasWork());
  EXPECT_EQ(good.Thread->GetVariableInteger("n"), 10);
  EXPECT_EQ(TVirtualMachine::ErrorCount(), 1);
}

// A timeout's error unwinds only its own frame: the interrupted function goes on.
TEST_F(SchedulerTest, ErrorInTimeoutReturnsToTheInterruptedFunction) {
  auto run = Start("var done = 0; function Main() { Timeout(0, \"Bad\"); Sleep(5); done = 1; }\n"
                   "function Bad() { return null * 2; }");
  run.Thread->Invoke("Main", 1);
  TVirtualMachine::Execute(10);  // Main pauses; the timeout is due at the next tick
  _clock.Advance(5);
  TVirtualMachine::Execute(10);
  TVirtualMachine::Execute(10);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_EQ(run.Thread->GetVariableInteger("done"), 1);
}

}  // namespace
