// Calls of a function whose whole body is number work on its arguments run
// without a frame of their own: they give what the frame gives (values,
// types, stores into globals, the return register, errors at the depth
// limit) and take as many steps, for every kind of argument.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "script/VmTestHost.h"

namespace {

class LeafCallsTest : public VmTest {
 protected:
  // Body of f, after the leaves below.
  std::string Result(const std::string& body) {
    auto run = Start(std::string(kLeaves) + "function f() {\n" + body + "\n}\n");
    if (!run.Thread) return "compile error";
    if (!run.Thread->Invoke("f", 0)) return "error: " + run.Thread->LastError();
    return Show(run.Thread->GetReturnValue());
  }
  static constexpr const char* kLeaves =
      "var Total = 0;\n"
      "var Half = 0.5;\n"
      "function One() { return 1; }\n"
      "function Same(a) { return a; }\n"
      "function Add(a, b) { return a + b; }\n"
      "function Mix(a, b, c) { return a * b - c / 2 + Half; }\n"
      "function Six(a, b, c, d, e, f) { return a + b + c + d + e - f; }\n"
      "function Bump(a) { Total = Total + a; return Total; }\n"
      "function Second(l, k) { return k + 1; }\n"
      "function Neg(a) { return -a; }\n"
      // Leaves that call leaves: traces take their calls in.
      "function Twice(a) { return Add(a, a) + Same(1); }\n"
      "function Deep(a) { return Twice(a) * 2; }\n"
      "function Ratio(a, b) { return Add(a / b, 0); }\n"
      // Functions that open with a test one side of which returns at once.
      "function Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\n"
      "function Fact(n) { if (n <= 1) return 1; return n * Fact(n - 1); }\n"
      "function Count(n) { if (n > 0) return Count(n - 1) + 1; return Total; }\n"
      "function Pick(a, n) { if (n < 1) return a; return Pick(a, n - 1); }\n"
      "function Last(a, n) { if (n >= 1) return Last(a, n - 1); return a; }\n";
};

TEST_F(LeafCallsTest, ResultsAsTheFrameGivesThem) {
  struct TCase {
    std::string Body, Result;
  };
  const TCase cases[] = {
      {"return One() + Same(2) + Add(3, 4);", "i:10"},
      {"var x = 5; return Add(x, -1) * Neg(x);", "i:-20"},
      {"return Add(2147483647, 1);", "i:-2147483648"},
      // Ints met by floats, and floats alone.
      {"return Add(1, 0.25);", "f:" + TRuntimeValue::CreateFloat(1.25)->ToString()},
      {"return Mix(3, 0.5, 5) + Mix(1.5, 2, 0.5);", "f:" + TRuntimeValue::CreateFloat(3.25)->ToString()},
      {"var i = 2; return Six(1, 2, 3, i, 5, 6.5);", "f:" + TRuntimeValue::CreateFloat(6.5)->ToString()},
      // Texts, objects and nulls are not numbers: the frame runs the body.
      {"return Add(\"a\", 1);", "s:a1"},
      {"return Same(\"text\");", "s:text"},
      {"return Same(null);", "o:null"},
      {"var l = CreateList(); return Second(l, 4);", "i:5"},
      {"var s = \"x\"; var i; for (i = 0; i < 3; i++) { s = Add(s, i); } return s;", "s:x012"},
      // Stores into globals, in a loop of calls past many budget checks.
      {"var i; for (i = 0; i < 5000; i++) { Bump(2); } return Total;", "i:10000"},
      {"var i; var s = 0; for (i = 0; i < 3000; i++) { s = s + Add(i, 1) - Same(i); } return s;", "i:3000"},
      // An argument that turns from int to text on the way.
      {"var a = 1; var i; for (i = 0; i < 20; i++) { a = Add(a, 1); if (i == 10) a = \"t\"; } return a;",
       "s:t111111111"},
      // Adding to an object fails as ever.
      {"var l = CreateList(); return Add(l, 1);", "error: "},
      // Calls inside calls, taken into the caller's run.
      {"return Deep(3) + Twice(0.5);", "f:" + TRuntimeValue::CreateFloat(16)->ToString()},
      {"var i; var s = 0; for (i = 0; i < 3000; i++) { s = s + Deep(i) - Twice(i); } return s;", "i:9000000"},
      {"var a = 1; var i; for (i = 0; i < 4; i++) { a = Twice(a); if (i == 1) a = \"t\"; } return a;", "s:tt1tt11"},
      // The side a call's test takes runs without a frame, the other on one.
      {"return Fib(20) + Fact(10);", "i:3635565"},
      {"return Fib(2.5) + Count(30);", "f:" + TRuntimeValue::CreateFloat(32)->ToString()},
      {"return Pick(\"t\", 40) + Pick(4, 40) + Pick(null, 3);", "s:t40"},
      // A division by zero two calls down fails where the frames would.
      {"var i; var s = 0; for (i = 2; i >= 0; i--) { s = s + Ratio(6, i); } return s;", "error: "},
  };
  for (const auto& c : cases) {
    const std::string got = Result(c.Body);
    if (c.Result == "error: ") EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.Body << " gave " << got;
    else EXPECT_EQ(got, c.Result) << c.Body;
  }
  EXPECT_EQ(_errors.size(), 2u);
}

// A call counts its step, the body's steps and the return's as a frame
// would: the same script on numbers (no frame made) and on texts (frames)
// takes as many steps, for a leaf's body, for calls taken into a run, and
// for a test whose side returns at once (a text it returns makes the frame
// after the test).
TEST_F(LeafCallsTest, StepsAsOnFrames) {
  const std::string loop = "var i; var s = 0; for (i = 0; i < n; i++) { s = s + Twice(Twice(a)) + Deep(i); } return s; }\n";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"a leaf's body",
       "function Numbers(n) { var i; var s = 0; for (i = 0; i < n; i++) { s = Add(s, Mix(i, 2, 1)); } return s; }\n"
       "function Texts(n) { var i; var s = \"\"; for (i = 0; i < n; i++) { s = Add(s, Mix(i, 2, 1)); } return s; }\n"},
      {"calls taken in", "function Numbers(n) { var a = 1; " + loop + "function Texts(n) { var a = \"t\"; " + loop},
      {"a tested side",
       "function Numbers(n) { return Pick(1, n) + Last(2, n); }\n"
       "function Texts(n) { return Pick(\"t\", n) + Last(\"u\", n); }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = Start(std::string(kLeaves) + c.script);
    ASSERT_TRUE(run.Thread);
    int64_t steps[2];
    const char* names[2] = {"Numbers", "Texts"};
    for (int k = 0; k < 2; ++k) {
      const int64_t before = run.Thread->InstructionsExecuted();
      run.Thread->PassParameterInteger(3000);
      ASSERT_TRUE(run.Thread->Invoke(names[k], 0)) << names[k];
      steps[k] = run.Thread->InstructionsExecuted() - before;
    }
    EXPECT_EQ(steps[0], steps[1]);
    EXPECT_TRUE(_errors.empty());
  }
}

// A call whose argument is worked out right before it (`Down(n - 1)`) and
// whose callee opens with a test runs that test on the argument before it
// is pushed. A site whose side proves rare stops testing (after its first
// 256 calls) and makes frames, so the steps growing by one amount per call
// across both show the tested calls take the frames' steps; the runs cross
// many budget checks, where the call goes one instruction at a time.
TEST_F(LeafCallsTest, StepsOfATestedArgumentAsOnFrames) {
  const char* scripts[] = {
      "function Down(n) { if (n < 1) return 0; return Down(n - 1); }\n",
      "function Down(n) { if (n < 1) return n; return Down(n - 1); }\n",
      "function Down(n) { if (n <= 0.5) return 0.5; return Down(n - 1); }\n",
      "function Down(n) { if (n > 0) return Down(n - 1); return n; }\n",
  };
  const int32_t counts[] = {10, 100, 250, 600, 1500};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    auto run = Start(script);
    ASSERT_TRUE(run.Thread);
    int64_t steps[std::size(counts)];
    for (size_t k = 0; k < std::size(counts); ++k) {
      const int64_t before = run.Thread->InstructionsExecuted();
      run.Thread->PassParameterInteger(counts[k]);
      ASSERT_TRUE(run.Thread->Invoke("Down", 0));
      steps[k] = run.Thread->InstructionsExecuted() - before;
    }
    for (size_t k = 2; k < std::size(counts); ++k)
      EXPECT_EQ((steps[k] - steps[0]) * (counts[1] - counts[0]), (steps[1] - steps[0]) * (counts[k] - counts[0])) << counts[k];
    EXPECT_TRUE(_errors.empty());
  }
}

// A call's result in an operation with the operand pushed before the call
// (`1 + Down(n - 1)`, and the return of it) takes the steps it takes on
// floats, where the plain instructions run.
TEST_F(LeafCallsTest, StepsOfAResultInAnOperationAsOnFloats) {
  const char* scripts[] = {
      "function Down(n) { if (n < 1) return n; return 1 + Down(n - 1); }\n",
      "function Down(n) { if (n < 1) return n; return 2 * Down(n - 1); }\n",
      "function Down(n) { if (n < 1) return n; var r = 1 - Down(n - 1); return r; }\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    auto run = Start(script);
    ASSERT_TRUE(run.Thread);
    int64_t steps[2];
    std::string results[2];
    for (int k = 0; k < 2; ++k) {
      const int64_t before = run.Thread->InstructionsExecuted();
      if (k == 0) run.Thread->PassParameterInteger(1501);
      else run.Thread->PassParameterFloat(1501);
      ASSERT_TRUE(run.Thread->Invoke("Down", 0));
      steps[k] = run.Thread->InstructionsExecuted() - before;
      results[k] = Show(run.Thread->GetReturnValue()).substr(2);
    }
    EXPECT_EQ(steps[0], steps[1]);
    EXPECT_EQ(std::stod(results[0]), std::stod(results[1])) << results[0] << " " << results[1];
    EXPECT_TRUE(_errors.empty());
  }
}

// A call whose callee calls again reaches the depth limit where the frames
// would: the limit counts the calls taken in.
TEST_F(LeafCallsTest, DepthLimitCountsTheCallsTakenIn) {
  auto run = Start(std::string(kLeaves) + "function Down(n) { if (n == 0) return Twice(n); return Down(n - 1); }\n");
  ASSERT_TRUE(run.Thread);
  const int limit = TVirtualMachine::MAX_CALL_DEPTH;
  // Down(0) at depth d calls Twice at d + 1 and Add at d + 2.
  run.Thread->PassParameterInteger(limit - 3);
  ASSERT_TRUE(run.Thread->Invoke("Down", 0));
  EXPECT_EQ(Show(run.Thread->GetReturnValue()), "i:1");
  EXPECT_TRUE(_errors.empty());
  run.Thread->PassParameterInteger(limit - 2);
  run.Thread->Invoke("Down", 0);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Call depth limit"), std::string::npos) << _errors[0];
}

// The depth limit holds for a call that needs no frame, as for any other.
TEST_F(LeafCallsTest, DepthLimitAsOnAFrame) {
  auto run = Start(std::string(kLeaves) + "function Down(n) { if (n == 0) return Add(n, 1); return Down(n - 1); }\n");
  ASSERT_TRUE(run.Thread);
  const int limit = TVirtualMachine::MAX_CALL_DEPTH;
  // Invoke enters Down at depth 1: from Down(limit - 2) the leaf's call
  // reaches the limit, from Down(limit - 1) it would pass it.
  run.Thread->PassParameterInteger(limit - 2);
  ASSERT_TRUE(run.Thread->Invoke("Down", 0));
  EXPECT_EQ(Show(run.Thread->GetReturnValue()), "i:1");
  EXPECT_TRUE(_errors.empty());
  run.Thread->PassParameterInteger(limit - 1);
  run.Thread->Invoke("Down", 0);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Call depth limit"), std::string::npos) << _errors[0];
}

// The same for a call whose test runs on its argument before the push,
// whichever side the test takes at the limit (G's site in Down runs once a
// call, so it still tests there).
TEST_F(LeafCallsTest, DepthLimitOfATestedArgumentAsOnAFrame) {
  const struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"function G(n) { if (n < 1) return 1; return 2; }\n"
       "function Down(n) { if (n == 0) return G(n - 0); return Down(n - 1); }\n",
       "i:1"},
      {"function G(n) { if (n < 1) return 1; return 2; }\n"
       "function Down(n) { if (n == 0) return G(n + 5); return Down(n - 1); }\n",
       "i:2"},
  };
  const int limit = TVirtualMachine::MAX_CALL_DEPTH;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    _errors.clear();
    auto run = Start(c.script);
    ASSERT_TRUE(run.Thread);
    // Invoke enters Down(n) at depth 1, so G is entered at depth n + 2.
    run.Thread->PassParameterInteger(limit - 2);
    ASSERT_TRUE(run.Thread->Invoke("Down", 0));
    EXPECT_EQ(Show(run.Thread->GetReturnValue()), c.result);
    EXPECT_TRUE(_errors.empty());
    run.Thread->PassParameterInteger(limit - 1);
    run.Thread->Invoke("Down", 0);
    ASSERT_EQ(_errors.size(), 1u);
    EXPECT_NE(_errors[0].find("Call depth limit"), std::string::npos) << _errors[0];
  }
}

// Code after a call that reads registers the leaf left (hand-made: the
// compiler never does) sees them as the frame would have left them: the
// call site keeps the writes its own code reads.
TEST_F(LeafCallsTest, RegistersReadAfterTheCallAsOnAFrame) {
  struct TCase {
    int32_t To, From;  // the MOV put in place of `return 0`'s literal
    std::string Result;
  };
  const TCase cases[] = {
      {0, 1, "i:1"},  // r1: the literal the body added
      {2, 2, "i:6"},  // nothing moved: r0 holds the body's sum, not the argument f loaded
  };
  for (const auto& c : cases) {
    // The global code writes r0 and r1 first, so only the call site reads them.
    auto script = Compile("var G = 1 + 2;\nfunction Inc(a) { return a + 1; }\nfunction f(x) { Inc(x); return 0; }\n");
    ASSERT_TRUE(script);
    TFunctionSymbol* f = script->FindFunction("f");
    // f: LOAD r0,[-3]; PUSH r0; CALL Inc; LOAD_INT r0,#0; MOV r4,r0; RETURN
    auto& literal = script->Instructions()[static_cast<size_t>(f->EntryPoint) + 3];
    ASSERT_EQ(literal->OpCode, TOpCode::LOAD_INT);
    auto mov = std::make_shared<TInstruction>();
    mov->OpCode = TOpCode::MOV;
    mov->Operands[0] = TRuntimeValue::CreateRegister(c.To);
    mov->Operands[1] = TRuntimeValue::CreateRegister(c.From);
    literal = mov;
    auto p = TVirtualMachine::CreateProcess(script);
    auto t = p->CreateThread();
    for (int round = 0; round < 3; ++round) {
      t->PassParameterInteger(5);
      ASSERT_EQ(t->Invoke("f", 0), 1);
      EXPECT_EQ(Show(t->GetReturnValue()), c.Result) << "r" << c.To << " <- r" << c.From << " round " << round;
    }
  }
  EXPECT_TRUE(_errors.empty());
}

}  // namespace
