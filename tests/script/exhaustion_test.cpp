// A script that tries to exhaust the machine (text, lists, nested host
// calls, a run that never ends) meets a script error for itself; the
// machine and the other functions go on.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "script/ScriptList.h"
#include "script/VmTestHost.h"

namespace {

class ExhaustionTest : public VmTest {};

TEST_F(ExhaustionTest, ResourceExhaustionIsAScriptErrorOfThatCall) {
  struct TCase {
    const char* Body;
    const char* Error;
  } cases[] = {
      {"var s = \"x\"; while (1) { s = s + s; }", "exceeds the limit of 4194304"},
      {"var s = \"x\"; while (1) { s = s + \"0123456789abcdef0123456789abcdef\" + s; }", "exceeds the limit of 4194304"},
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
  EXPECT_NE(_errors[0].find("Text of 4194305 characters exceeds the limit of 4194304."), std::string::npos) << _errors[0];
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

// The texts and lists a script holds are charged against its memory limit;
// passing it ends the call that tried with a script error, the script goes
// on, and what it lets go is free for it again.
TEST_F(ExhaustionTest, ScriptMemoryPastItsLimitIsAScriptError) {
  const char* cases[] = {
      // Texts below the length limit, kept in globals.
      "a = Lset(\"\", 4000000); n++; b = a + \"1\"; n++; c = b + \"2\"; n++; d = c + \"3\"; n++; e = d + \"4\"; n++; "
      "f = e + \"5\"; n++; g = f + \"6\"; n++; h = g + \"7\"; n++; j = h + \"8\"; n++; "
      "k = j + \"9\"; n++; w = k + \"0\"; n++; o = w + \"1\"; n++; p = o + \"2\"; n++; "
      "q = p + \"3\"; n++; r = q + \"4\"; n++; u = r + \"5\"; n++; v = u + \"6\"; n++;",
      // Many texts in a list.
      "a = CreateList(); while (1) { ListAddLast(a, Lset(\"\", 1000000) + \"x\"); n++; }",
      // Lists: the items' room and the copies.
      "var m = CreateList(); var i = 0; while (i < 500000) { ListAddLast(m, i); i++; }\n"
      "a = CreateList(); while (1) { ListAddLast(a, ListCopy(m)); n++; }",
  };
  for (const char* body : cases) {
    _errors.clear();
    auto run = Start(std::string("var a, b, c, d, e, f, g, h, j, k, w, o, p, q, r, u, v, n = 0;\nfunction Main() {\nn = 0;\n") + body +
                     "\n}\nfunction Release() { a = \"\"; b = \"\"; c = \"\"; d = \"\"; e = \"\"; f = \"\"; g = \"\"; h = \"\";"
                     " j = \"\"; k = \"\"; w = \"\"; o = \"\"; p = \"\"; q = \"\"; r = \"\"; u = \"\"; v = \"\"; }\n"
                     "function Fine() { return 7; }");
    ASSERT_TRUE(run.Thread) << body;
    TScriptMemory& memory = run.Process->Memory();
    EXPECT_LT(memory.Used, size_t(64) << 10) << body;
    EXPECT_EQ(run.Thread->Invoke("Main", 0), 0) << body;
    ASSERT_EQ(_errors.size(), 1u) << body;
    EXPECT_NE(_errors[0].find("exceeds the limit of 67108864 bytes"), std::string::npos) << body << "\n" << _errors[0];
    EXPECT_LE(memory.Used, TVirtualMachine::MAX_SCRIPT_MEMORY) << body;
    EXPECT_GT(memory.Used, TVirtualMachine::MAX_SCRIPT_MEMORY / 2) << body << ": what the globals hold";
    const int reached = run.Thread->GetVariableInteger("n");
    EXPECT_GE(reached, 2) << body;
    EXPECT_EQ(run.Thread->Invoke("Fine", 0), 1) << body;
    EXPECT_EQ(run.Thread->GetReturnValueInteger(), 7) << body;
    // Let go, and the memory is the script's again (a value or two the
    // machine still holds in a register may cost a step).
    EXPECT_EQ(run.Thread->Invoke("Release", 0), 1) << body;
    EXPECT_EQ(run.Thread->Invoke("Main", 0), 0) << body;
    EXPECT_EQ(_errors.size(), 2u) << body;
    EXPECT_GE(run.Thread->GetVariableInteger("n"), reached - 1) << body;
    TVirtualMachine::Processes().clear();
  }
}

// Blocks are charged to the script running when they are made and handed
// back exactly when the last holder lets go, after the script too.
TEST_F(ExhaustionTest, ScriptMemoryIsHandedBackByTheLastHolder) {
  auto* memory = new TScriptMemory(1 << 20);
  TScriptText kept;
  auto list = std::make_shared<TScriptList>();  // the host's: charged to nobody
  {
    TScriptMemoryScope running(memory);
    TScriptText a(std::string(1000, 'a'));
    const size_t one = memory->Used;
    EXPECT_GE(one, 1000u);
    TScriptText b = a;  // a copy is a count, not a charge
    EXPECT_EQ(memory->Used, one);
    b += std::string(5000, 'b');
    EXPECT_GE(memory->Used, one + 6000);
    kept = b;
    auto made = std::make_shared<TScriptList>();
    made->Reserve(1000);
    EXPECT_GE(memory->Used, one + 6000 + 1000 * sizeof(TScriptItem));
    made.reset();
    EXPECT_LT(memory->Used, one + 6000 + 1000 * sizeof(TScriptItem));
    list->Reserve(1000);
    // Past the limit: refused before anything is taken.
    const size_t before = memory->Used;
    EXPECT_THROW(a += std::string(2 << 20, 'c'), TScriptMemoryError);
    EXPECT_EQ(a.size(), 1000u);
    EXPECT_THROW(TScriptText(std::string(2 << 20, 'd')), TScriptMemoryError);
    EXPECT_THROW(std::make_shared<TScriptList>()->Reserve(1 << 20), TScriptMemoryError);
    EXPECT_EQ(memory->Used, before);
  }
  EXPECT_EQ(TScriptMemory::Current, nullptr);
  EXPECT_GE(memory->Used, 6000u);
  memory->Drop();  // the process goes; the text it made lives on
  EXPECT_EQ(kept.size(), 6000u);
  EXPECT_EQ(kept.str().substr(995, 10), "aaaaabbbbb");
  kept.clear();  // the last holder: the account goes too (LeakSanitizer watches)
}

// Each script has a limit of its own; a text the host keeps outlives the
// script that made it.
TEST_F(ExhaustionTest, EachScriptHasItsOwnMemoryLimit) {
  const char* text =
      "var l, c; function Keep() { l = CreateList(); var i; for (i = 0; i < 9; i++) ListAddLast(l, Lset(\"\", 4000000) + i);"
      " c = Lset(\"\", 4000000) + \"xy\"; return c; }";
  auto one = Start(text), two = Start(text);
  ASSERT_TRUE(one.Thread && two.Thread);
  EXPECT_EQ(one.Thread->Invoke("Keep", 0), 1);
  EXPECT_EQ(two.Thread->Invoke("Keep", 0), 1);
  EXPECT_TRUE(_errors.empty()) << _errors[0];
  EXPECT_GT(one.Process->Memory().Used, size_t(40000000));
  EXPECT_GT(two.Process->Memory().Used, size_t(40000000));
  TRuntimeValue kept;
  kept.CopyFrom(two.Thread->GetReturnValue());
  one = {};
  two = {};
  TVirtualMachine::Processes().clear();
  EXPECT_EQ(kept.StringValue.size(), 4000002u);
  EXPECT_EQ(kept.StringValue.str().substr(4000000), "xy");
}

// Memory or a size running out inside a timeout (or an asynchronous call)
// is that script's error like anywhere else: logged, the call ended, the
// thread's later work still runs.
TEST_F(ExhaustionTest, ResourceErrorsInTimeoutsAreScriptErrors) {
  TVirtualMachine::RegisterFunction("Exhaust", [](TScriptThread& t) -> int {
    if (t.GetParameterInteger(0) == 0) throw std::bad_alloc();
    throw std::length_error("basic_string::_M_create");
  });
  struct TCase {
    const char* Later;
    bool Tight;  // the script's memory is already at its limit
    const char* Error;
  } cases[] = {
      {"Exhaust(0);", false, "Out of memory."},
      {"Exhaust(1);", false, "Out of memory (basic_string::_M_create)."},
      {"var n = 5; if (n == \"abc\") { hit = 1; }", true, "exceeds the limit of"},
      {"var t = \"abc\" + n2;", true, "exceeds the limit of"},
      {"var l = CreateList();", true, "exceeds the limit of"},
  };
  for (const TCase& c : cases) {
    for (bool host : {false, true}) {
      _errors.clear();
      auto run = Start(std::string("var hit = 0, ticks = 0, n2 = 7;\nfunction Later() {\n") + c.Later +
                       "\nhit = 2; }\nfunction Tick() { ticks++; }");
      ASSERT_TRUE(run.Thread) << c.Later;
      if (c.Tight) run.Process->Memory().Limit = run.Process->Memory().Used;
      // From a timeout the script set, or an asynchronous call of the host.
      if (host) EXPECT_EQ(run.Thread->Invoke("Later", 1), 1) << c.Later;
      else run.Thread->Timeout(0, "Later");
      run.Thread->Timeout(0, "Tick");
      TVirtualMachine::Execute(10);
      TVirtualMachine::Execute(10);
      ASSERT_EQ(_errors.size(), 1u) << c.Later << " host " << host;
      EXPECT_NE(_errors[0].find(c.Error), std::string::npos) << c.Later << "\n" << _errors[0];
      EXPECT_EQ(run.Thread->GetVariableInteger("hit"), 0) << c.Later;
      EXPECT_EQ(run.Thread->GetVariableInteger("ticks"), 1) << c.Later;
      EXPECT_EQ(run.Thread->CallStackDepth(), 0) << c.Later;
      TVirtualMachine::Processes().clear();
    }
  }
}

// An append that fails (too long, past the script's memory) leaves the
// variable as it was, also when the append is done in place and when it
// fails in the middle of a chain of appends.
TEST_F(ExhaustionTest, FailedAppendLeavesTheTextAsItWas) {
  struct TCase {
    const char* Body;
    bool Tight;  // the script's memory has room for only a few bytes more
    const char* Error;
  } cases[] = {
      {"s = s + big;", false, "exceeds the limit of 4194304"},
      {"s = s + \"x\" + big;", false, "exceeds the limit of 4194304"},
      {"s = s + \"x\" + 12 + \"y\" + big + \"z\";", false, "exceeds the limit of 4194304"},
      {"var t = s; s = s + big; t = 0;", false, "exceeds the limit of 4194304"},
      {"s = s + mid;", true, "exceeds the limit of"},
      {"s = s + \"x\" + mid + \"y\";", true, "exceeds the limit of"},
      {"s = s + 123456789 + mid;", true, "exceeds the limit of"},
  };
  for (const TCase& c : cases) {
    _errors.clear();
    auto run = Start(std::string("var s = \"ab\", big, mid;\n"
                                 "function Init() { s = s + \"\"; s = s + 0; big = Lset(\"\", 4194302); mid = Lset(\"\", 4000); }\n"
                                 "function Append() {\n") +
                     c.Body + "\n}\nfunction More() { s = s + \"d\"; }");
    ASSERT_TRUE(run.Thread) << c.Body;
    ASSERT_EQ(run.Thread->Invoke("Init", 0), 1) << c.Body;
    if (c.Tight) run.Process->Memory().Limit = run.Process->Memory().Used + 200;
    EXPECT_EQ(run.Thread->Invoke("Append", 0), 0) << c.Body;
    ASSERT_EQ(_errors.size(), 1u) << c.Body;
    EXPECT_NE(_errors[0].find(c.Error), std::string::npos) << c.Body << "\n" << _errors[0];
    EXPECT_EQ(run.Thread->GetVariableString("s"), "ab0") << c.Body;
    EXPECT_EQ(run.Thread->Invoke("More", 0), 1) << c.Body;
    EXPECT_EQ(run.Thread->GetVariableString("s"), "ab0d") << c.Body;
    TVirtualMachine::Processes().clear();
  }
  // A text at the length limit keeps its length when a number is appended.
  auto run = Start("var s; function Fill() { s = Lset(\"\", 4194304); } function Add() { s = s + 7; }");
  ASSERT_TRUE(run.Thread);
  ASSERT_EQ(run.Thread->Invoke("Fill", 0), 1);
  EXPECT_EQ(run.Thread->Invoke("Add", 0), 0);
  EXPECT_EQ(run.Thread->GetVariableString("s").size(), TVirtualMachine::MAX_TEXT_LENGTH);
}

}  // namespace
