// A script that tries to exhaust the machine (text, lists, nested host
// calls, a run that never ends) meets a script error for itself; the
// machine and the other functions go on.
#include <gtest/gtest.h>

#include "script/VmTestHost.h"

namespace {

// A clock that moves on by a fixed step every time it is read.
class TSteppingClock final : public IClockSource {
 public:
  explicit TSteppingClock(double step) : _step(step) { _previous = SetClockSource(this); }
  ~TSteppingClock() override { SetClockSource(_previous); }
  double NowMillis() override { return _now += _step; }
  void Sleep(double ms) override { _now += ms; }

 private:
  double _now = 1000.0, _step;
  IClockSource* _previous;
};

class ExhaustionTest : public VmTest {};

TEST_F(ExhaustionTest, ResourceExhaustionIsAScriptErrorOfThatCall) {
  struct TCase {
    const char* Body;
    const char* Error;
  } cases[] = {
      {"var s = \"x\"; while (1) { s = s + s; }", "exceeds the limit of 16777216"},
      {"var s = \"x\"; while (1) { s = s + \"0123456789abcdef0123456789abcdef\" + s; }", "exceeds the limit of 16777216"},
      {"var s = Lset(\"\", 2000000000);", "exceeds the limit"},
      {"var s = Rset(\"a\", 2000000000);", "exceeds the limit"},
      {"var s = Lset(\"\", 4000000); s = Replace(s, \" \", s);", "exceeds the limit"},
      {"var l = CreateList(); while (1) { ListAddLast(l, 1); }", "at most 1048576 items"},
      {"Deep(0);", "Call depth limit"},
  };
  for (const TCase& c : cases) {
    _errors.clear();
    auto run = Start(std::string("var after = 0; function Deep(n) { return Deep(n + 1); }\n") +
                     "function Main() {\n" + c.Body + "\n}\nfunction Fine() { after = 1; return 7; }");
    ASSERT_TRUE(run.Thread) << c.Body;
    EXPECT_EQ(run.Thread->Invoke("Main", 0), 0) << c.Body;
    ASSERT_EQ(_errors.size(), 1u) << c.Body;
    EXPECT_NE(_errors[0].find(c.Error), std::string::npos) << c.Body << "\n" << _errors[0];
    EXPECT_EQ(run.Thread->CallStackDepth(), 0) << c.Body;
    // The same script still answers.
    EXPECT_EQ(run.Thread->Invoke("Fine", 0), 1) << c.Body;
    EXPECT_EQ(run.Thread->GetReturnValueInteger(), 7) << c.Body;
    TVirtualMachine::Processes().clear();
  }
}

// A text right at the limit is still made; one character more is not.
TEST_F(ExhaustionTest, TextLimitIsExact) {
  auto run = Start("var s = \"\"; function Make(n) { s = Lset(\"\", n); }\n"
                   "function Add() { s = s + \"y\"; }");
  ASSERT_TRUE(run.Thread);
  const int limit = static_cast<int>(TVirtualMachine::MAX_TEXT_LENGTH);
  run.Thread->PassParameterInteger(limit);
  EXPECT_EQ(run.Thread->Invoke("Make", 0), 1);
  EXPECT_TRUE(_errors.empty());
  EXPECT_EQ(run.Thread->GetVariableString("s").size(), TVirtualMachine::MAX_TEXT_LENGTH);
  EXPECT_EQ(run.Thread->Invoke("Add", 0), 0);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Text of 16777217 characters exceeds the limit of 16777216."), std::string::npos) << _errors[0];
}

// A handler that raises its own event through the host calls back in on
// every level; past the nesting limit that call fails with a script error
// instead of the C++ stack running out, and each level returns.
TEST_F(ExhaustionTest, HostCallsNestedWithoutEndStopAtTheLimit) {
  static TScriptThread* target = nullptr;
  static int deepest = 0;
  deepest = 0;
  TVirtualMachine::RegisterFunction("RaiseAgain", [](TScriptThread& t) {
    const int level = t.GetParameterInteger(0);
    deepest = std::max(deepest, level);
    target->PassParameterInteger(level + 1);
    target->Invoke("OnEvent", 0);
    return 0;
  });
  auto run = Start("var done = 0; function OnEvent(level) { RaiseAgain(level); done++; }");
  ASSERT_TRUE(run.Thread);
  target = run.Thread.get();
  run.Thread->PassParameterInteger(1);
  EXPECT_EQ(run.Thread->Invoke("OnEvent", 0), 1);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("nested deeper than 64 levels"), std::string::npos) << _errors[0];
  EXPECT_EQ(deepest, TVirtualMachine::MAX_HOST_NESTING);
  EXPECT_EQ(run.Thread->GetVariableInteger("done"), TVirtualMachine::MAX_HOST_NESTING);
  EXPECT_EQ(run.Thread->CallStackDepth(), 0);
  target = nullptr;
}

// A run without a budget (a tutorial's tick) whose timeout never ends is
// stopped once, logged, and not run again on the next ticks.
TEST_F(ExhaustionTest, UnbudgetedRunThatNeverEndsIsStoppedOnce) {
  auto run = Start("var ticks = 0; function Spin() { var i = 0; while (1) { i++; } }\n"
                   "function Tick() { ticks++; }");
  ASSERT_TRUE(run.Thread);
  run.Thread->Timeout(0, "Spin");
  TSteppingClock clock(1.0);
  run.Process->Execute(-1);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("did not finish within 50 ms"), std::string::npos) << _errors[0];
  EXPECT_EQ(run.Thread->CallStackDepth(), 0);
  const int64_t ran = run.Thread->InstructionsExecuted();
  EXPECT_LE(ran, 60 * 1001) << "about a frame of steps";
  for (int i = 0; i < 5; ++i) run.Process->Execute(-1);
  EXPECT_EQ(run.Thread->InstructionsExecuted(), ran);
  EXPECT_EQ(_errors.size(), 1u);
  // Work that ends is untouched.
  run.Thread->Timeout(0, "Tick");
  run.Process->Execute(-1);
  EXPECT_EQ(run.Thread->GetVariableInteger("ticks"), 1);
  EXPECT_EQ(_errors.size(), 1u);
}

// With a budget the machine slices as before: a long loop resumes on the
// next tick and is not ended.
TEST_F(ExhaustionTest, BudgetedRunStillSlices) {
  auto run = Start("var n = 0; function Long() { while (n < 200000) { n++; } }");
  ASSERT_TRUE(run.Thread);
  ASSERT_EQ(run.Thread->Invoke("Long", 1), 1);
  TSteppingClock clock(1.0);
  for (int i = 0; i < 2000 && run.Thread->HasWork(); ++i) TVirtualMachine::Execute(10);
  EXPECT_TRUE(_errors.empty());
  EXPECT_EQ(run.Thread->GetVariableInteger("n"), 200000);
}

}  // namespace
