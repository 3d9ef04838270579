// Ints and floats mixed in one operation, bitwise operations in number
// loops, appends that the budget check splits, and event delivery: the fast
// paths give what balancing and the plain instructions give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Text.h"
#include "script/ScriptList.h"
#include "script/VmTestHost.h"

namespace {

class MixedNumbersTest : public VmTest {
 protected:
  std::string Result(const std::string& body) {
    auto run = Start("var G = 0; var Text = \"\";\nfunction f() {\n" + body + "\n}\n");
    if (!run.Thread) return "compile error";
    if (!run.Thread->Invoke("f", 0)) return "error: " + run.Thread->LastError();
    return Show(run.Thread->GetReturnValue());
  }
};

std::string F(double v) { return "f:" + TRuntimeValue::CreateFloat(v)->ToString(); }
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Every operator with an int and a float on either side, in loops (whose
// rounds run as one tree) and in single statements: the int is read as a
// float and the result is a float, as balancing has it.
TEST_F(MixedNumbersTest, IntAndFloatInEveryOperator) {
  double x = 0.0, y = 1.5, z = 0.0, w = 0.0, q = 2.0;
  int c = 0;
  for (int i = 0; i < 3000; ++i) {
    x = x + i;
    y = i * 0.5 - y;
    z = z + i / 4.0;
    w = (i % 7) + 0.25 * std::fmod(w, 3.5);
    q = std::fmod(i + 0.75, 4.0) + q / (i + 1);
    if (i + 0.5 > x) ++c;
  }
  double h = 1.0;
  for (int i = 1; i < 2000; ++i) h = h * 1.0000001 + i - i / 2.0 - h / i + std::fmod(h, i);
  struct TCase {
    std::string Body, Result;
  };
  const TCase cases[] = {
      {"var x = 0.0; var i; for (i = 0; i < 3000; i++) { x = x + i; } return x;", F(x)},
      {"var y = 1.5; var i; for (i = 0; i < 3000; i++) { y = i * 0.5 - y; } return y;", F(y)},
      {"var z = 0.0; var i; for (i = 0; i < 3000; i++) { z = z + i / 4.0; } return z;", F(z)},
      {"var w = 0.0; var i; for (i = 0; i < 3000; i++) { w = (i % 7) + 0.25 * (w % 3.5); } return w;", F(w)},
      {"var q = 2.0; var i; for (i = 0; i < 3000; i++) { q = (i + 0.75) % 4 + q / (i + 1); } return q;", F(q)},
      {"var x = 0.0; var c = 0; var i; for (i = 0; i < 3000; i++) { x = x + i; if (i + 0.5 > x) c++; } return c;",
       "i:" + std::to_string(c)},
      {"var h = 1.0; var i; for (i = 1; i < 2000; i++) { h = h * 1.0000001 + i - i / 2.0 - h / i + h % i; } return h;", F(h)},
      // Single statements: the int on the left and on the right, literals and variables.
      {"var a = 7; var b = 2.5; return a + b;", F(9.5)},
      {"var a = 7; var b = 2.5; return b - a;", F(-4.5)},
      {"var a = 7; var b = 2.5; return a * b;", F(17.5)},
      {"var a = 7; var b = 2.5; return a / b;", F(7 / 2.5)},
      {"var a = 7; var b = 2.5; return a % b;", F(2.0)},
      {"var b = 2.5; return b % 2;", F(0.5)},
      {"var a = 7; return a / 2.0;", F(3.5)},
      {"var a = -7; return a % 2.5;", F(-2.0)},
      {"var a = 1; var b = 0.0; return a / b;", F(INFINITY)},
      // Ints alone stay ints (truncating division, remainder with the left's sign).
      {"var a = -7; var b = 2; return a / b + a % b * 10;", "i:-13"},
      // Relations between an int and a float, both ways, in tests and values.
      {"var a = 3; var b = 3.5; if (a < b) return 1; return 0;", "i:1"},
      {"var a = 3; var b = 2.5; if (b < a) return 1; return 0;", "i:1"},
      {"var a = 3; return a == 3.0;", "i:1"},
      {"var n = 0; var x = 0.5; while (x < 10) { x = x + 1; n++; } return n;", "i:10"},
      {"var n = 0; var i = 0; do { i++; n = n + 2; } while (i < 9.5); return n;", "i:20"},
      // A text or an object still takes the plain rules.
      {"var a = 1.5; return a + \"x\";", "s:1.5000000000000000x"},
      {"var a = null; return a + 1.5;", "error: "},
  };
  for (const auto& c : cases) {
    const std::string got = Result(c.Body);
    if (c.Result == "error: ") EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.Body << " gave " << got;
    else EXPECT_EQ(got, c.Result) << c.Body;
  }
}

// The truth of a value as `if`, `while`, `&&` and `||` read it, and a
// number appended to a text: an `if` compares with 0 after truncating a
// float (so 0.5 is false there) and compares a text with the text of 0.0,
// `&&` and `||` take any non-zero float as true, `== null` compares an
// object's pointer, two variables related give 0 or 1; the number's text
// is its plain form. Once in a statement and in
// loops long enough to cross the budget check.
TEST_F(MixedNumbersTest, TruthsAndNumbersInTexts) {
  struct TCase {
    std::string Body, Result;
  };
  const TCase cases[] = {
      {"var a = 0; if (a) return 1; return 2;", "i:2"},
      {"var a = -3; if (a) return 1; return 2;", "i:1"},
      {"var a = 0.5; if (a) return 1; return 2;", "i:2"},
      {"var a = -0.99; if (a) return 1; return 2;", "i:2"},
      {"var a = 1.0; if (a) return 1; return 2;", "i:1"},
      {"var a = 0.0 / 0.0; if (a) return 1; return 2;", "i:1"},
      {"var a = \"\"; if (a) return 1; return 2;", "i:1"},  // a text is compared with the text "0.0..."
      {"var a = null; if (a) return 1; return 2;", "i:2"},
      {"var a = 3; var b = 0; return (a && b) * 10 + (a || b);", "i:1"},
      {"var a = 3; var b = 0.5; return (a && b) * 10 + (b || 0);", "i:11"},
      {"var a = 0.0; var b = 0; return (a && 1) * 10 + (a || b);", "i:0"},
      {"var a = \"x\"; var b = 2; return (a && b) * 10 + (b || a);", "i:11"},
      {"var n = 0; var i; for (i = 0; i < 5000; i++) { if (i % 3) n++; if (i % 5 && i % 7) n = n + 10; } return n;",
       "i:" + std::to_string(3333 + 10 * 3428)},
      {"var n = 0; var x = 0.25; var i; for (i = 0; i < 5000; i++) { x = x + 0.25; if (x % 2) n++; } return n;", "i:2500"},
      {"var n = 0; var i = 9; while (i) { i--; n++; } return n;", "i:9"},
      // An object variable against null; other kinds take the plain rules.
      {"var a = CreateList(); var n = 0; if (a == null) n = 1; if (a != null) n = n + 10; a = null; if (a == null) n = n + 100; "
       "if (a != null) n = n + 1000; return n;",
       "i:110"},
      {"var a = 0; var n = 0; if (a == null) n = 1; if (a != null) n = n + 10; return n;", "i:1"},
      {"var a = 2.5; var n = 0; if (a == null) n = 1; if (a != null) n = n + 10; return n;", "i:10"},
      {"var a = \"\"; var n = 0; if (a == null) n = 1; if (a != null) n = n + 10; return n;", "i:10"},
      {"var a = CreateList(); var b = null; var n = 0; var i; for (i = 0; i < 3000; i++) { if (i % 2) b = a; else b = null; "
       "if (b == null) n++; } return n;",
       "i:1500"},
      // Two variables related as a value.
      {"var a = 3; var b = 2.5; return (a > b) + (a == b) * 10 + (b <= a) * 100;", "i:101"},
      {"var s = \"a\"; var t = \"b\"; return (s != t) + (s == t) * 10;", "i:1"},
      {"var n = 0; var i; var k; var j; for (i = 0; i < 3000; i++) { k = i % 4; j = i % 3; n = n + (k == j); } return n;",
       "i:750"},
      {"var a = 0; var b = 0; var n = 0; if (a == b || a > b) n = 1; return n;", "i:1"},
      {"var a = 42; return \"\" + a;", "s:42"},
      {"var a = -7; var b = 2.5; return \"<\" + a + \"|\" + b + \">\";", "s:<-7|2.5000000000000000>"},
      {"var a = 5; var s = \"n\" + a; return s + (a + 1);", "s:n56"},
      {"var t = \"\"; var s; var i; for (i = 0; i < 3000; i++) { s = \"\" + i; if (s == \"2999\") t = s + i; } return t;",
       "s:29992999"},
  };
  for (const auto& c : cases) EXPECT_EQ(Result(c.Body), c.Result) << c.Body;
  EXPECT_TRUE(_errors.empty());
}

// Bitwise operations on ints inside number loops: negative values, logical
// right shifts, shift counts taken modulo 32; a float operand takes the
// plain rules (truncated, the result a float).
TEST_F(MixedNumbersTest, BitwiseInNumberLoops) {
  int32_t s = 0, t = -1, u = 5;
  for (int32_t i = -500; i < 500; ++i) {
    s = Wrap(static_cast<int64_t>(s) + (i & 15) + (i | 3) - (i ^ 0x55));
    t = static_cast<int32_t>(static_cast<uint32_t>(t) >> (i & 7)) ^ i;
    u = Wrap(static_cast<int64_t>(u) + static_cast<int32_t>(static_cast<uint32_t>(i) << ((i + 40) & 31)));
  }
  EXPECT_EQ(Result("var s = 0; var i; for (i = -500; i < 500; i++) { s = s + (i & 15) + (i | 3) - (i ^ 85); } return s;"),
            "i:" + std::to_string(s));
  EXPECT_EQ(Result("var t = -1; var i; for (i = -500; i < 500; i++) { t = (t >> (i & 7)) ^ i; } return t;"),
            "i:" + std::to_string(t));
  EXPECT_EQ(Result("var u = 5; var i; for (i = -500; i < 500; i++) { u = u + (i << (i + 40)); } return u;"),
            "i:" + std::to_string(u));
  EXPECT_EQ(Result("var x = 0; var i; for (i = 0; i < 100; i++) { x = x + (i & 3); if (i == 50) x = x + 0.5; } return x | 1.2;"),
            F(151.0));
  EXPECT_TRUE(_errors.empty());
}

// `s = s + x` appends in place; the result is the same wherever the budget
// check falls in the run (every 1000 steps, so long loops cross it many
// times), for a local and a global, and with the operand a number or a text.
TEST_F(MixedNumbersTest, AppendsAcrossTheBudgetCheck) {
  TVirtualMachine::RegisterFunction("Len", [](TScriptThread& t) {
    t.SetReturnValueInteger(static_cast<int32_t>(t.GetParameterString(0).size()));
    return 0;
  });
  std::string local, global;
  for (int i = 0; i < 5000; ++i) {
    local += "ab" + std::to_string(i % 10);
    global += std::to_string(i % 7) + "z";
  }
  EXPECT_EQ(Result("var t = \"\"; var i; for (i = 0; i < 5000; i++) { t = t + \"ab\"; t = t + (i % 10); } return t;"),
            "s:" + local);
  EXPECT_EQ(Result("var i; for (i = 0; i < 5000; i++) { Text = Text + (i % 7) + \"z\"; } return Text;"), "s:" + global);
  // A copy taken on the way keeps the text it had.
  EXPECT_EQ(Result("var t = \"\"; var k = \"\"; var i; for (i = 0; i < 3000; i++) { t = t + \"x\"; if (i == 999) k = t; } "
                   "return Len(k) * 10000 + Len(t);"),
            "i:" + std::to_string(1000 * 10000 + 3000));
}

// A handler runs when delivered; it is lost while a handler of that name is
// active, and runs on top of a wait; names are matched without regard to
// case, and an event without a handler does nothing.
TEST_F(MixedNumbersTest, EventDeliveryRules) {
  static TScriptThread* self = nullptr;
  TVirtualMachine::RegisterFunction("Again", [](TScriptThread& t) {
    std::vector<TRuntimeValue> args(1);
    args[0].DataType = TDataType::Int;
    args[0].IntegerValue = 100;
    DeliverScriptEvent(t, t.GetParameterString(0), args);
    return 0;
  });
  auto run = Start(
      "var Hits = 0; var Ticks = 0; var Moved = 0.0; var Last = null;\n"
      "function OnHit(n) { Hits = Hits + n; if (n == 1) Again(\"onhit\"); if (n == 2) Again(\"OnOther\"); }\n"
      "function OnOther(n) { Hits = Hits + n * 1000; }\n"
      "function OnMove(who, dx, dy) { Last = who; Moved = Moved + dx - dy; }\n"
      "function OnWait() { Sleep(100); }\n"
      "function OnTick() { Ticks++; }\n");
  ASSERT_TRUE(run.Thread);
  self = run.Thread.get();
  auto ints = [](int v) {
    std::vector<TRuntimeValue> a(1);
    a[0].DataType = TDataType::Int;
    a[0].IntegerValue = v;
    return a;
  };
  DeliverScriptEvent(*self, "OnHit", ints(1));   // the nested OnHit is lost
  EXPECT_EQ(self->GetVariableInteger("Hits"), 1);
  DeliverScriptEvent(*self, "ONHIT", ints(2));   // OnOther runs inside it
  EXPECT_EQ(self->GetVariableInteger("Hits"), 1 + 2 + 100000);
  std::vector<TRuntimeValue> move(3);
  move[0].DataType = TDataType::Object;
  move[0].ObjectValue = std::make_shared<TScriptList>();
  move[1].DataType = TDataType::Float;
  move[1].FloatValue = 1.25;
  move[2].DataType = TDataType::Int;
  move[2].IntegerValue = -2;
  DeliverScriptEvent(*self, "OnMove", move);
  EXPECT_EQ(self->GetVariableFloat("Moved"), 3.25);
  EXPECT_EQ(self->GetVariableObject("Last"), move[0].ObjectValue);
  DeliverScriptEvent(*self, "OnNothing", ints(5));  // no such handler
  DeliverScriptEvent(*self, "OnWait", {});          // pauses the thread
  ASSERT_TRUE(self->IsPaused());
  DeliverScriptEvent(*self, "OnTick", {});          // on top of the wait
  EXPECT_EQ(self->GetVariableInteger("Ticks"), 1);
  EXPECT_TRUE(self->IsPaused());
  _clock.Advance(200);
  while (self->HasWork()) TVirtualMachine::Execute(10);
  DeliverScriptEvent(*self, "OnTick", {});
  EXPECT_EQ(self->GetVariableInteger("Ticks"), 2);
  EXPECT_TRUE(_errors.empty());
}

// A map or mode script asleep in its main function (or in a handler) runs
// the events sent to it on top of its sleep, with their arguments; the
// sleep goes on after them, as long as it was meant to, and its function
// then goes on where it stood.
TEST_F(MixedNumbersTest, EventsRunWhileTheScriptSleeps) {
  auto run = Start("var Log = \"\";\n"
                   "function Main() { Log = Log + \"<\"; Sleep(100); Log = Log + \">\"; }\n"
                   "function OnHit(n, who) { Log = Log + \"h\" + n; if (who == null) Log = Log + \"?\"; }\n"
                   "function OnNap() { Log = Log + \"(\"; Sleep(50); Log = Log + \")\"; }\n");
  ASSERT_TRUE(run.Thread);
  TScriptThread& t = *run.Thread;
  ASSERT_EQ(t.Invoke("Main", 1), 1);
  TVirtualMachine::Execute(10);
  ASSERT_TRUE(t.IsPaused());
  EXPECT_EQ(t.GetVariableString("Log"), "<");
  DeliverScriptEvent(t, "OnHit", TScriptArgs().Int(1).Object(nullptr).Values());
  DeliverScriptEvent(t, "ONHIT", TScriptArgs().Int(2).Object(std::make_shared<TScriptList>()).Values());
  EXPECT_EQ(t.GetVariableString("Log"), "<h1?h2");
  EXPECT_TRUE(t.IsPaused()) << "the sleep goes on";
  _clock.Advance(99);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(t.GetVariableString("Log"), "<h1?h2") << "not woken early";
  _clock.Advance(1);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(t.GetVariableString("Log"), "<h1?h2>");
  EXPECT_FALSE(t.HasWork());
  // Asleep in a handler: another event runs on top of that sleep too.
  DeliverScriptEvent(t, "OnNap", {});
  ASSERT_TRUE(t.IsPaused());
  DeliverScriptEvent(t, "OnHit", TScriptArgs().Int(3).Object(nullptr).Values());
  EXPECT_EQ(t.GetVariableString("Log"), "<h1?h2>(h3?");
  _clock.Advance(50);
  while (t.HasWork()) TVirtualMachine::Execute(10);
  EXPECT_EQ(t.GetVariableString("Log"), "<h1?h2>(h3?)");
  EXPECT_TRUE(_errors.empty()) << _errors.front();
}

// An event's arguments made in place reach the handler in order, hold
// their objects only while they live, and a host passing more than the
// room holds is told at once.
TEST_F(MixedNumbersTest, EventArgumentsMadeInPlace) {
  auto run = Start("var Moved = 0.0; var Last = null; var Kind = 0;\n"
                   "function OnMove(who, dx, dy, k) { Last = who; Moved = Moved + dx - dy; Kind = k; }\n");
  ASSERT_TRUE(run.Thread);
  auto who = std::make_shared<TScriptList>();
  DeliverScriptEvent(*run.Thread, "OnMove", TScriptArgs().Object(who).Float(1.25).Int(-2).Int(7).Values());
  EXPECT_EQ(run.Thread->GetVariableFloat("Moved"), 3.25);
  EXPECT_EQ(run.Thread->GetVariableInteger("Kind"), 7);
  EXPECT_EQ(run.Thread->GetVariableObject("Last"), who);
  const long before = who.use_count();
  {
    TScriptArgs held;
    held.Int(1).Object(who).Object(who);
    EXPECT_EQ(who.use_count(), before + 2);
  }
  EXPECT_EQ(who.use_count(), before) << "the arguments let go of their objects";
  TScriptArgs full;
  for (size_t i = 0; i < TScriptArgs::MAX; ++i) full.Int(static_cast<int32_t>(i));
  EXPECT_EQ(full.Values().size(), TScriptArgs::MAX);
  EXPECT_EQ(full.Values().back().IntegerValue, static_cast<int32_t>(TScriptArgs::MAX - 1));
  EXPECT_THROW(full.Float(1.0), std::logic_error);
  EXPECT_TRUE(_errors.empty());
}

// An event's records passed over slots an earlier call left texts in (a
// record of neither a number nor an object passed too); the handler's
// return lets go of the objects, and a handler taking another count gets
// nothing and leaves the stack top as it was.
TEST_F(MixedNumbersTest, EventRecordsOverUsedSlots) {
  auto run = Start("var Sum = 0;\n"
                   "function Words(w) { var s = w + w; var t = s + w; return t; }\n"
                   "function OnHit(who, k, none) { if (who == null) return; Sum = Sum + k; }\n"
                   "function OnTwo(who, k) { Sum = Sum + 1000; }\n");
  ASSERT_TRUE(run.Thread);
  run.Thread->PassParameterString("some words");
  ASSERT_EQ(run.Thread->Invoke("Words", 0), 1);
  auto who = std::make_shared<TScriptList>();
  TScriptArg records[3];
  records[0].DataType = TDataType::Object;
  records[0].ObjectValue = who;
  records[1].DataType = TDataType::Int;
  records[1].IntegerValue = 5;
  const long before = who.use_count();
  const int32_t top = run.Thread->Stack().TopIndex;
  for (int i = 0; i < 3; ++i) DeliverScriptEvent(*run.Thread, "OnHit", std::span<const TScriptArg>(records));
  EXPECT_EQ(run.Thread->GetVariableInteger("Sum"), 15);
  EXPECT_EQ(who.use_count(), before) << "the handler's return let go of its argument";
  DeliverScriptEvent(*run.Thread, "OnTwo", std::span<const TScriptArg>(records));
  EXPECT_EQ(run.Thread->GetVariableInteger("Sum"), 15);
  EXPECT_EQ(run.Thread->Stack().TopIndex, top);
  EXPECT_EQ(run.Thread->CallStackDepth(), 0);
  EXPECT_TRUE(_errors.empty());
}

// Invoke finds many names in turn, present and absent, short and long
// (more names than it keeps lookups for), each as often as asked.
TEST_F(MixedNumbersTest, InvokeManyNamesInTurn) {
  constexpr int PRESENT = 40, ASKED = 44;  // the last four do not exist
  auto name = [](int k) { return (k % 2 ? "OnSomeRatherLongEventNumber" : "F") + std::to_string(k); };
  std::string text = "var Sum = 0;\n";
  for (int k = 0; k < PRESENT; ++k) text += "function " + name(k) + "(n) { Sum = Sum + n * " + std::to_string(k + 1) + "; }\n";
  auto run = Start(text);
  ASSERT_TRUE(run.Thread);
  const int32_t top = run.Thread->Stack().TopIndex;
  int64_t expected = 0;
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < ASKED; ++k) {
      run.Thread->PassParameterInteger(round + 1);
      const int entered = run.Thread->Invoke(round % 2 ? ToLower(name(k)) : name(k), 0);
      EXPECT_EQ(entered, k < PRESENT ? 1 : 0) << k;
      if (k < PRESENT) expected += (round + 1) * (k + 1);
    }
  EXPECT_EQ(run.Thread->GetVariableInteger("Sum"), expected);
  EXPECT_EQ(run.Thread->Stack().TopIndex, top) << "arguments of absent functions are dropped";
}

}  // namespace
