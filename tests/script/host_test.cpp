/*
 * Runs small scripts in the virtual machine and checks what the host sees of them: functions
 * invoked by name, values passed both ways, natives that call back into their thread, pauses, and
 * sync variables carried between threads as bytes. Each test compiles and starts its source with
 * Start, then drives the thread it gets back. Arguments are pushed before Invoke, and results are
 * read from the return value or from the script's globals. Paused scripts are taken further by
 * moving _clock and calling TVirtualMachine::Execute. Errors gather in _errors and log lines in
 * _host.LogLines, while a stack top back at its old place shows that no arguments or frames were
 * left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "script/ScriptList.h"
#include "script/SyncState.h"
#include "script/VmTestHost.h"

namespace {

class HostTest : public VmTest {};

TEST_F(HostTest, InvokeByNameCaseAndArity) {
  // UsesNative is not invoked here. Its body mentions SomeNative so that the script knows that
  // name as a native, which the table needs beside NotDefined, a name the script never mentions.
  auto run = Start("var calls = 0;\nfunction OnZombieKilled(a, b) { calls++; return a + b; }\n"
                   "function UsesNative() { SomeNative(1); }");
  TScriptThread& t = *run.Thread;
  struct TCase {
    const char* Name;
    int Args;
    // What Invoke returns: 1 when the function ran, 0 when nothing was run.
    int Result;
    int Warnings;
  };
  const TCase cases[] = {
      {"onzombiekilled", 2, 1, 0},  // any case
      {"ONZOMBIEKILLED", 2, 1, 0},
      {"OnZombieKilled", 1, 0, 1},  // wrong count: a warning, nothing runs
      {"OnZombieKilled", 3, 0, 1},
      {"NotDefined", 2, 0, 0},      // ignored silently
      {"SomeNative", 1, 0, 0},      // a native placeholder is not a script function
      {"$_GLOBAL", 0, 1, 0},
  };
  for (const auto& c : cases) {
    _host.LogLines.clear();
    // Taken before the arguments are pushed, so that the later comparison shows Invoke removed
    // them even in the rows where it refused to run anything.
    const int top = t.Stack().TopIndex;
    const int before = t.GetVariableInteger("calls");
    for (int i = 0; i < c.Args; ++i) t.PassParameterInteger(10 + i);
    EXPECT_EQ(t.Invoke(c.Name, 0), c.Result) << c.Name;
    EXPECT_EQ(t.Stack().TopIndex, top) << c.Name;  // the arguments are gone either way
    EXPECT_EQ(static_cast<int>(_host.LogLines.size()), c.Warnings) << c.Name;
    if (c.Warnings) {
      EXPECT_EQ(_host.LogLines[0].second, 2);
      // Both rows that expect a warning use this one spelling of the name, so the text can be
      // fixed here.
      EXPECT_NE(_host.LogLines[0].first.find("Attempt to invoke function \"OnZombieKilled\" with invalid number of parameters (passed"),
                std::string::npos);
    }
    // The $_GLOBAL row does not go through OnZombieKilled, so it has no count or sum to check. The
    // others pass 10 and 11, which gives 21.
    if (c.Result && std::string(c.Name) != "$_GLOBAL") {
      EXPECT_EQ(t.GetVariableInteger("calls"), before + 1);
      EXPECT_EQ(t.GetReturnValueInteger(), 21);
    }
  }
  EXPECT_TRUE(_errors.empty());
}

TEST_F(HostTest, ParametersAndReturnValues) {
  auto run = Start("function Join(a, b, c, d) { return a + \"|\" + b + \"|\" + c + \"|\" + d; }\n"
                   "function Obj(o) { return o; }\nfunction Nothing() { return; }");
  TScriptThread& t = *run.Thread;
  // Arguments are pushed in declaration order: the text becomes a, the null object becomes d.
  t.PassParameterString("s");
  t.PassParameterFloat(0.5);
  t.PassParameterInteger(-3);
  t.PassParameterObject(nullptr);
  ASSERT_EQ(t.Invoke("Join", 0), 1);
  // Joining to text writes the float with 17 significant digits and the null object as 0.
  EXPECT_EQ(t.GetReturnValueString(), "s|0.50000000000000000|-3|0");
  auto list = std::make_shared<TScriptList>();
  t.PassParameterObject(list);
  ASSERT_EQ(t.Invoke("Obj", 0), 1);
  EXPECT_EQ(t.GetReturnValueObject(), list);
  // An object read as an integer gives 1, not an error.
  EXPECT_EQ(t.GetReturnValueInteger(), 1);
  ASSERT_EQ(t.Invoke("Nothing", 0), 1);
  // A bare return leaves a float zero, so a host reading the result does not see the value of an
  // earlier call.
  EXPECT_EQ(Show(t.GetReturnValue()), "f:0.0000000000000000");
}

TEST_F(HostTest, NativeParameterReading) {
  // The native's lambda captures nothing, so what it records lives in a static. That outlives the
  // test body and must be emptied first in case the test is repeated in one process.
  static std::vector<std::string> seen;
  seen.clear();
  TVirtualMachine::RegisterFunction("Probe", [](TScriptThread& t) {
    for (int i = 0; i < t.GetParameterCount(); ++i)
      seen.push_back(std::to_string(t.GetParameterInteger(i)) + "," + t.GetParameterString(i) + "," +
                     std::to_string(t.GetParameterFloat(i)) + "," + (t.GetParameterObject(i) ? "obj" : "-"));
    return 0;
  });
  auto run = Start("function f() { Probe(2.9, \"12abc\", CreateList(), null, 7); }");
  ASSERT_EQ(run.Thread->Invoke("f", 0), 1);
  // Each entry is one argument read as integer, text, float and object. Reads convert without
  // raising an error: 2.9 truncates to 2, "12abc" gives its leading 12, and a list gives 0 and an
  // empty text. The third column has six decimals because std::to_string prints it.
  const std::vector<std::string> want = {"2,2.8999999999999999,2.900000,-", "12,12abc,12.000000,-", "0,,0.000000,obj",
                                         "0,,0.000000,-", "7,7,7.000000,-"};
  EXPECT_EQ(seen, want);
}

TEST_F(HostTest, VariablesByNameAreGlobalsOnly) {
  auto run = Start("var Score = 5; var Name = \"x\"; function f() { var local = 1; static kept = 3; return Score; }");
  TScriptThread& t = *run.Thread;
  EXPECT_EQ(t.GetVariableInteger("score"), 5);
  // A static inside a function is reachable by name like a global, and already holds its 3
  // although f has not run yet. The plain local and the function name are not variables to the
  // host.
  EXPECT_EQ(t.GetVariableInteger("kept"), 3);
  EXPECT_EQ(t.GetVariable("local"), nullptr);
  EXPECT_EQ(t.GetVariable("f"), nullptr);
  EXPECT_EQ(t.GetVariableString("missing"), "");
  t.SetVariableInteger("SCORE", 9);
  ASSERT_EQ(t.Invoke("f", 0), 1);
  EXPECT_EQ(t.GetReturnValueInteger(), 9);
  t.SetVariableFloat("Score", 0.1f);
  // The setter takes a float, so the stored double is the widened 0.1f, which differs from the
  // double 0.1. Comparing with 0.1 would fail.
  EXPECT_EQ(t.GetVariableFloat("Score"), static_cast<double>(0.1f));
  t.SetVariableString("Name", "abc");
  EXPECT_EQ(t.GetVariableString("name"), "abc");
  t.SetVariableInteger("local", 1);  // not a global: nothing happens
  TRuntimeValue v;
  v.DataType = TDataType::Int;
  v.IntegerValue = 11;
  t.SetVariable("Score", v);
  EXPECT_EQ(Show(*t.GetVariable("Score")), "i:11");
}

// A setter that changes a global's type lets go of the object or text it held.
TEST_F(HostTest, VariableSettersReleaseWhatTheyReplace) {
  auto run = Start("var Target = null;");
  TScriptThread& t = *run.Thread;
  const std::function<void()> setters[] = {
      [&] { t.SetVariableInteger("Target", 1); },
      [&] { t.SetVariableFloat("Target", 0.5f); },
      [&] { t.SetVariableString("Target", "text"); },
  };
  for (const auto& set : setters) {
    auto list = std::make_shared<TScriptList>();
    std::weak_ptr<TScriptList> watch = list;
    // Moving the pointer in leaves the variable as the only owner. A reference kept by the test
    // would hold the list alive and watch could not expire.
    t.SetVariableObject("Target", std::move(list));
    ASSERT_FALSE(watch.expired());
    set();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(t.GetVariableObject("Target"), nullptr);
  }
  t.SetVariableString("Target", "held");
  t.SetVariableInteger("Target", 2);
  // The raw StringValue is read because GetVariableString would convert the new integer to text
  // and hide whether the old text was dropped.
  EXPECT_TRUE(t.GetVariable("Target")->StringValue.empty());
  t.SetVariableString("Target", "held");
  t.SetVariableObject("Target", std::make_shared<TScriptList>());
  EXPECT_TRUE(t.GetVariable("Target")->StringValue.empty());
  EXPECT_TRUE(_errors.empty());
}

TEST_F(HostTest, SleepInsideSynchronousInvoke) {
  auto run = Start("var step = 0; function OnEvent() { step = 1; Sleep(100); step = 2; return 5; }\n"
                   "function Quick() { return 3; }");
  TScriptThread& t = *run.Thread;
  // Invoke reports 1 although OnEvent has not finished: step is still 1 and its return 5 has not
  // been reached.
  ASSERT_EQ(t.Invoke("OnEvent", 0), 1);  // returns at the pause
  EXPECT_EQ(t.GetVariableInteger("step"), 1);
  EXPECT_EQ(t.IsPaused(), 1);
  // Another synchronous call runs to completion on top; the pause goes on.
  ASSERT_EQ(t.Invoke("Quick", 0), 1);
  EXPECT_EQ(t.GetReturnValueInteger(), 3);
  EXPECT_EQ(t.IsPaused(), 1);
  // The clock has to pass the 100 of the Sleep before Execute, or the thread would still be paused
  // and step would stay 1.
  _clock.Advance(100);
  TVirtualMachine::Execute(10);
  EXPECT_EQ(t.GetVariableInteger("step"), 2);
  EXPECT_EQ(t.CallStackDepth(), 0);
}

// A native that invokes its own thread, which pauses: the native's
// arguments are taken out from under the new frame.
TEST_F(HostTest, NativeInvokingItsOwnThread) {
  static std::string after;
  after.clear();
  TVirtualMachine::RegisterFunction("Raise", [](TScriptThread& t) {
    const std::string name = t.GetParameterString(0);
    t.PassParameterInteger(t.GetParameterInteger(1));
    // The third script argument picks the mode, so Main exercises Invoke with 0 and then with 1.
    t.Invoke(name, t.GetParameterInteger(2));
    // The arguments are still readable with the new frame above them.
    after += t.GetParameterString(0) + t.GetParameterString(1) + ";";
    return 0;
  });
  auto run = Start("var log = \"\";\n"
                   "function Main() { var x = 1; Raise(\"Handler\", 5, 0); log = log + \"m\" + x; Raise(\"Handler\", 6, 1); log = log + \"e\"; }\n"
                   "function Handler(v) { log = log + \"h\" + v; Sleep(10); log = log + \"H\" + v; }");
  ASSERT_EQ(run.Thread->Invoke("Main", 1), 1);
  // A round runs the thread up to a pause and then moves the clock past one Sleep(10). The script
  // sleeps twice, so five rounds are enough.
  for (int i = 0; i < 5; ++i) {
    TVirtualMachine::Execute(10);
    _clock.Advance(10);
  }
  // The streamed _errors[0] is evaluated only when the check fails, that is, when there is an
  // element to show.
  EXPECT_TRUE(_errors.empty()) << _errors[0];
  // In both modes Handler ends before Main's next statement: h5, the pause, H5, then m1, and the
  // same again for 6 before the closing e.
  EXPECT_EQ(run.Thread->GetVariableString("log"), "h5H5m1h6H6e");
  EXPECT_EQ(after, "Handler5;Handler6;");
  EXPECT_EQ(run.Thread->Stack().TopIndex, 0);
}

// The slot array moves when it grows: a native holding its arguments
// reads them as they were after its invocation grew the stack many times.
TEST_F(HostTest, NativeArgumentsOutliveTheStackGrowing) {
  static std::string seen;
  seen.clear();
  TVirtualMachine::RegisterFunction("Deepen", [](TScriptThread& t) {
    // References, not copies, are held across the Invoke on purpose: they are read again only
    // after the stack has grown.
    const TRuntimeValue& text = t.GetParameter(0);
    const TRuntimeValue& number = t.GetParameter(1);
    // Down calls itself until n is 0, with two locals in every frame, and adds 1 on each way back,
    // so 3000 nested calls return 3000.
    t.PassParameterInteger(3000);
    t.Invoke("Down", 0);
    seen = text.StringValue.str() + ":" + std::to_string(number.IntegerValue) + ":" + std::to_string(t.GetReturnValueInteger());
    return 0;
  });
  auto run = Start("function Down(n) { var a; var b; if (n < 1) return 0; return Down(n - 1) + 1; }\n"
                   "function Main() { Deepen(\"kept\", 42); }");
  ASSERT_EQ(run.Thread->Invoke("Main", 0), 1);
  EXPECT_TRUE(_errors.empty()) << _errors[0];
  EXPECT_EQ(seen, "kept:42:3000");
  EXPECT_EQ(run.Thread->Stack().TopIndex, 0);
}

// A native called again from one site runs from the call itself: its
// result is taken by the next instruction only when the thread goes on,
// its own invocations of the thread still take its arguments out from
// under their frames, and an exception it throws names it and its line and
// leaves the thread as it was before the call.
TEST_F(HostTest, NativesCalledAgainFromOneSite) {
  static int calls;
  calls = 0;
  TVirtualMachine::RegisterFunction("Raise", [](TScriptThread& t) {
    // Set before the Invoke, so the script sees this result only if running Handler does not
    // overwrite it.
    t.SetReturnValueInteger(t.GetParameterInteger(0) * 10);
    t.PassParameterInteger(t.GetParameterInteger(0));
    t.Invoke("Handler", 1);  // runs first, above the arguments; the registers come back after it
    return 0;
  });
  TVirtualMachine::RegisterFunction("Nap", [](TScriptThread& t) {
    t.Pause(10);
    t.SetReturnValueInteger(t.GetParameterInteger(0) + 1);
    return 0;
  });
  TVirtualMachine::RegisterFunction("Third", [](TScriptThread& t) {
    if (++calls == 3) throw std::runtime_error("third call");
    t.SetReturnValueInteger(t.GetParameterCount());
    return 0;
  });
  auto run = Start("var log = \"\"; var handled = 0;\n"
                   "function Handler(v) { handled = handled + v; }\n"
                   "function Raising() { var i; var r; for (i = 1; i <= 3; i++) { r = Raise(i); log = log + \"r\" + r + Raise(i + 3); } }\n"
                   "function Napping() { var i; var r; for (i = 0; i < 3; i++) { r = Nap(i); log = log + r + Nap(r); } }\n"
                   "function Throwing() { var i; for (i = 0; i < 5; i++) log = log + Third(i, i); }\n"
                   "function Counting() { return Third(1, 2, 3); }");
  TScriptThread& t = *run.Thread;
  ASSERT_EQ(t.Invoke("Raising", 1), 1);
  // The bound of 20 makes a thread that never finishes fail the checks below instead of hanging
  // the test.
  for (int i = 0; i < 20 && t.HasWork(); ++i) TVirtualMachine::Execute(10);
  EXPECT_TRUE(_errors.empty()) << _errors[0];
  // For i = 1, r is 10 and Raise(4) gives 40, hence r1040. Handler receives 1, 4, 2, 5, 3 and 6,
  // which add up to 21.
  EXPECT_EQ(t.GetVariableString("log"), "r1040r2050r3060");
  EXPECT_EQ(t.GetVariableInteger("handled"), 21);
  EXPECT_EQ(t.Stack().TopIndex, 0);

  t.SetVariableString("log", "");
  ASSERT_EQ(t.Invoke("Napping", 1), 1);
  for (int i = 0; i < 20 && t.HasWork(); ++i) {
    TVirtualMachine::Execute(10);
    _clock.Advance(10);
  }
  EXPECT_TRUE(_errors.empty()) << _errors[0];
  // Each Nap returns its argument plus 1 across a pause: i = 0 gives r = 1 and Nap(1) = 2, so 12,
  // followed by 23 and 34.
  EXPECT_EQ(t.GetVariableString("log"), "122334");
  EXPECT_EQ(t.Stack().TopIndex, 0);

  t.SetVariableString("log", "");
  EXPECT_EQ(t.Invoke("Throwing", 0), 0);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Host function \"Third\" threw exception (\"third call\")"), std::string::npos) << _errors[0];
  // Throwing stands on the fifth line of the source text.
  EXPECT_NE(_errors[0].find("Line:" + std::to_string(LINE_BASE + 5) + " "), std::string::npos) << _errors[0];
  // The first two calls each returned their parameter count, 2. The third threw before its round
  // could assign log.
  EXPECT_EQ(t.GetVariableString("log"), "22");
  EXPECT_EQ(t.Stack().TopIndex, 0);
  EXPECT_EQ(t.GetParameterCount(), 0);  // no native is running
  // This is the fourth call of Third, past the one that throws, so it also shows the thread is
  // usable after the error.
  ASSERT_EQ(t.Invoke("Counting", 0), 1);
  EXPECT_EQ(t.GetReturnValueInteger(), 3);
}

TEST_F(HostTest, SyncStateRoundTrip) {
  const char* source =
      "var sync Round = 3; var sync Ratio = 0.1; var sync Title = \"wave\"; var sync Target = null;\n"
      "var plain = 1; var sync Nothing;\n"
      "function Fill(n) { Title = \"\"; var i; for (i = 0; i < n; i++) Title = Title + \"x\"; }";
  auto server = Start(source);
  auto client = Start(source);
  auto marker = std::make_shared<TScriptList>();
  // The server's Target is null, so a client that took over the object from the record would lose
  // this marker.
  client.Thread->SetVariableObject("Target", marker);
  std::vector<uint8_t> bytes;
  WriteSyncState(*server.Thread, bytes);
  EXPECT_EQ(ReadSyncState(*client.Thread, bytes), bytes.size());
  EXPECT_EQ(client.Thread->GetVariableInteger("Round"), 3);
  // Ratio travels with float precision: the script's 0.1 arrives as 0.1f widened to a double.
  EXPECT_EQ(client.Thread->GetVariableFloat("Ratio"), static_cast<double>(0.1f));
  EXPECT_EQ(client.Thread->GetVariableString("Title"), "wave");
  EXPECT_EQ(client.Thread->GetVariableObject("Target"), marker);  // objects travel as their type only
  EXPECT_EQ(Show(*client.Thread->GetVariable("Nothing")), "f:0.0000000000000000");

  // A text longer than the length byte can say is cut to 255 characters.
  server.Thread->PassParameterInteger(300);
  ASSERT_EQ(server.Thread->Invoke("Fill", 0), 1);
  bytes.clear();
  WriteSyncState(*server.Thread, bytes);
  EXPECT_EQ(ReadSyncState(*client.Thread, bytes), bytes.size());
  EXPECT_EQ(client.Thread->GetVariableString("Title"), std::string(255, 'x'));
}

TEST_F(HostTest, SyncStateRejectsBadRecords) {
  auto a = Start("var sync A = 1; var sync B = \"b\";");
  auto other = Start("var sync A = 1; var sync C = \"b\";");
  std::vector<uint8_t> good;
  WriteSyncState(*a.Thread, good);
  // Changed after the record was written with A = 1, so a rejected record that had been applied
  // even in part would show up as a 1.
  a.Thread->SetVariableInteger("A", 7);
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});                                     // empty
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));  // cut short
  auto wrongCount = good;
  // The script has two sync variables, so a count of 3 cannot match.
  wrongCount[0] = 3;
  bad.push_back(wrongCount);
  auto wrongType = good;
  wrongType[8] = 8;  // a return-address marker cannot travel
  bad.push_back(wrongType);
  auto longText = good;
  // A's type is at 8 and takes five bytes with its four-byte integer, B's type follows at 13, and
  // so B's length is at 14. It says 200 where one character follows.
  longText[8 + 5 + 1] = 200;  // the text's length runs past the end
  bad.push_back(longText);
  for (auto& b : bad) {
    EXPECT_EQ(ReadSyncState(*a.Thread, b), 0u);
    EXPECT_EQ(a.Thread->GetVariableInteger("A"), 7);  // nothing changed
  }
  std::vector<uint8_t> fromOther;
  // This record has the same number of variables with the same types and values. Only the name C
  // in place of B sets it apart.
  WriteSyncState(*other.Thread, fromOther);
  EXPECT_EQ(ReadSyncState(*a.Thread, fromOther), 0u);  // another script's record
  // The untouched record is still accepted after all the refusals, and brings A back from 7 to 1.
  EXPECT_EQ(ReadSyncState(*a.Thread, good), good.size());
  EXPECT_EQ(a.Thread->GetVariableInteger("A"), 1);
}

}  // namespace
