#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "script/CompiledScript.h"
#include "script/VmTestHost.h"

namespace {

class InterpreterTest : public VmTest {
 protected:
  // The result of a function whose body is given.
  std::string Result(const std::string& body, const std::string& globals = "") {
    auto run = Start(globals + "\nfunction f() {\n" + body + "\n}\n");
    if (!run.Thread) return "compile error";
    if (!run.Thread->Invoke("f", 0)) return "error: " + run.Thread->LastError();
    return Show(run.Thread->GetReturnValue());
  }
  std::string Eval(const std::string& expr) { return Result("return " + expr + ";"); }

  // A body and what it returns ("error" for any run-time error).
  struct TBodyCase {
    const char* Body;
    const char* Result;
  };
  void ExpectResults(const std::vector<TBodyCase>& cases, const std::string& globals = "") {
    for (const TBodyCase& c : cases) {
      const std::string r = Result(c.Body, globals);
      if (std::string(c.Result) == "error") EXPECT_EQ(r.rfind("error", 0), 0u) << c.Body << " gave " << r;
      else EXPECT_EQ(r, c.Result) << c.Body;
    }
  }

  // The steps one round of f(n)'s loop counts, read from runs of 10, 1000
  // and 5000 rounds (the same for both spans wherever the budget check
  // falls); f must return `perRound` times n.
  void ExpectStepsPerRound(const char* text, int perRound, int64_t steps) {
    auto run = Start(text);
    ASSERT_TRUE(run.Thread);
    int64_t took[3];
    const int counts[3] = {10, 1000, 5000};
    for (int k = 0; k < 3; ++k) {
      const int64_t before = run.Thread->InstructionsExecuted();
      run.Thread->PassParameterInteger(counts[k]);
      ASSERT_TRUE(run.Thread->Invoke("f", 0));
      took[k] = run.Thread->InstructionsExecuted() - before;
      EXPECT_EQ(run.Thread->GetReturnValueInteger(), perRound * counts[k]);
    }
    EXPECT_EQ(took[1] - took[0], steps * (counts[1] - counts[0]));
    EXPECT_EQ(took[2] - took[1], steps * (counts[2] - counts[1]));
  }
};

TEST_F(InterpreterTest, Expressions) {
  struct TCase {
    const char* Expr;
    const char* Result;
  };
  const TCase cases[] = {
      // Integer arithmetic truncates toward zero and wraps at 32 bits.
      {"7 / 2", "i:3"}, {"-7 / 2", "i:-3"}, {"7 % -2", "i:1"}, {"-7 % 2", "i:-1"},
      {"2147483647 + 1", "i:-2147483648"}, {"65536 * 65536", "i:0"},
      {"(0 - 2147483647 - 1) / -1", "i:-2147483648"}, {"(0 - 2147483647 - 1) % -1", "i:0"},
      {"7.5 % 2", "f:1.5000000000000000"}, {"5.5 % 2.0", "f:1.5000000000000000"},
      {"1.0 / 0", "f:inf"},
      // Shift counts are taken modulo 32; right shifts are logical.
      {"1 << 33", "i:2"}, {"-1 >> 28", "i:15"}, {"6.9 | 1.2", "f:7.0000000000000000"}, {"-1.0 >> 28", "f:15.000000000000000"},
      {"~5", "i:-6"}, {"6 ^ 3", "i:5"},
      // Balancing is keyed on the left operand.
      {"1 + 2.5", "f:3.5000000000000000"}, {"2.5 + 1", "f:3.5000000000000000"},
      {"\"a\" + 1", "s:a1"}, {"1 + \"a\"", "s:1a"}, {"\"a\" + 1.5", "s:a1.5000000000000000"},
      {"\"x\" + null", "s:x0"}, {"1 + null", "i:1"},
      // Comparisons push ints; strings compare by character codes.
      {"\"abc\" < \"abd\"", "i:1"}, {"\"B\" < \"a\"", "i:1"}, {"\"a\" == \"A\"", "i:0"}, {"\"ab\" < \"abc\"", "i:1"},
      {"null == null", "i:1"}, {"0.5 > 0", "i:1"}, {"1 == 1.0", "i:1"},
      // Texts equal or not: the lengths first, then the characters.
      {"\"\" == \"\"", "i:1"}, {"\"\" != \"x\"", "i:1"}, {"\"ab\" != \"abc\"", "i:1"}, {"\"abd\" == \"abc\"", "i:0"},
      {"\"abc\" == \"ab\" + \"c\"", "i:1"}, {"\"1\" == 1", "i:1"},
      {"0 && \"x\"", "i:1"}, {"0 || 0.0", "i:0"},
      // Logical not gives an int for every type.
      {"!\"\"", "i:1"}, {"!\"0\"", "i:0"}, {"!null", "i:1"}, {"!0.0", "i:1"},
      // Unary plus is the absolute value; ABS of the smallest int stays negative.
      {"+(-5)", "i:5"}, {"+(0 - 2147483647 - 1)", "i:-2147483648"}, {"-(2.5)", "f:-2.5000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Result(std::string("return ") + c.Expr + ";"), c.Result) << c.Expr;
}

TEST_F(InterpreterTest, Conditions) {
  struct TCase {
    const char* Body;
    const char* Result;
  };
  const TCase cases[] = {
      // The float compare truncates: 0.5 compares equal to 0.
      {"if (0.5) return 1; return 0;", "i:0"},
      {"if (0.5 > 0) return 1; return 0;", "i:1"},
      {"if (1.0) return 1; return 0;", "i:1"},
      // A text condition is false only for the text of the float 0.0.
      {"if (\"\") return 1; return 0;", "i:1"},
      {"if (\"0\") return 1; return 0;", "i:1"},
      {"if (\"0.0000000000000000\") return 1; return 0;", "i:0"},
      // switch compares with CMP: 1.5 matches the case 1.
      {"switch (1.5) { case 1: return \"one\"; default: return \"other\"; } return 0;", "s:one"},
      {"var r = 0; switch (1.5) { case 1: r = 1; case 2: r = 2; } return r;", "i:1"},
      {"var r = 0; switch (\"b\") { case \"a\": r = 1; case \"b\": r = 2; default: r = 3; } return r;", "i:2"},
      {"var r = 0; switch (9) { case 1: r = 1; } return r;", "i:0"},
      {"var n = 0; var i; for (i = 0; i < 10; i++) { if (i == 5) break; n += i; } return n;", "i:10"},
      {"var n = 0; while (n < 1000000) n++; return n;", "i:1000000"},
      // Objects are equal when they are the same object; null only to null.
      {"var a = CreateList(); var b = a; return (a == b) + 2 * (a != b);", "i:1"},
      {"var a = CreateList(); return (a == CreateList()) + 2 * (a != CreateList());", "i:2"},
      {"var a = CreateList(); return (a == null) + 2 * (null != a) + 4 * (null == null);", "i:6"},
      {"var a = CreateList(); var n = 0; var i; for (i = 0; i < 3; i++) { if (a != null) n++; a = null; } return n;", "i:1"},
      {"var a = CreateList(); if (a < null) return 1; return 0;", "error"},
      {"var a = CreateList(); if (a >= a) return 1; return 0;", "error"},
  };
  for (const auto& c : cases) {
    std::string r = Result(c.Body);
    if (std::string(c.Result) == "error") EXPECT_EQ(r.rfind("error", 0), 0u) << c.Body << " gave " << r;
    else EXPECT_EQ(r, c.Result) << c.Body;
  }
}

// Relations as the operands of && and || (read where the variables lie,
// combined with what lies under them, then tested): every type they can
// meet gives what the plain instructions give.
TEST_F(InterpreterTest, RelationsInLogic) {
  ExpectResults({
      {"var a = 1; var b = 2; return (a != b) + 2 * (a == b);", "i:1"},
      {"var a = 1; var b = 2; if (a < b && b < 3) return 1; return 0;", "i:1"},
      {"var a = 1; var b = 2; if (a > b || b > 3) return 1; return 0;", "i:0"},
      {"var a = 1; var b = 2; var c = a < b && b > a; return c;", "i:1"},
      // An int and a float compare as floats, against a variable or a literal.
      {"var a = 1; var b = 1.5; if (a < b && b < 2) return 1; return 0;", "i:1"},
      {"var a = 2.5; if (a > 2 && a < 3.0) return 1; return 0;", "i:1"},
      {"if (g != 2 || h != 2.5 || s != t || g > 5) return 1; return 0;", "i:0"},
      {"if (g == 2 && h == 2.5 && s == t && g < 5) return 1; return 0;", "i:1"},
      // Texts and objects equal or not; texts in order; null against null.
      {"var x = \"a\"; var y = \"b\"; return (x != y) + 2 * (x == y);", "i:1"},
      {"var x = \"a\"; var y = \"b\"; if (x < y || 0) return 1; return 0;", "i:1"},
      {"var x = \"a\"; var y = \"a\"; if (1 && x == y) return 1; return 0;", "i:1"},
      {"var a = CreateList(); var b = a; if (1 && a == b) return 1; return 0;", "i:1"},
      {"var a = CreateList(); var b = CreateList(); if (1 && a != b && a == a) return 1; return 0;", "i:1"},
      {"var a; var b; return (a == b) + 0;", "i:1"},
      {"var a = 1; var b = \"1\"; if (1 && a == b) return 1; return 0;", "i:1"},
      // What lies under the relation is no int: the plain && and ||.
      {"var a = 1; var b = 2; return 0.5 || a < b;", "i:1"},
      {"var a = 1; var b = 2; return \"\" && a < b;", "i:0"},
      {"var a = 1; var b = 2; return CreateList() && a < 2;", "i:1"},
      {"var a = CreateList(); var b = 1; if (b == 1 && a < b) return 1; return 0;", "error"},
  }, "var g = 2; var h = 2.5; var s = \"ab\"; var t = \"ab\";");
}

// Each relation, && and test counts its instructions, whichever of them
// run as one step and wherever the budget check falls among them.
TEST_F(InterpreterTest, RelationsInLogicCountTheirSteps) {
  // loop test 10, relations 6 + 6 + 6, logic 3 + 3, test 4, k++ 3, i++ 3
  ExpectStepsPerRound("function f(n) { var a = 1; var b = 2.5; var k = 0; var i;"
                      " for (i = 0; i < n; i++) { if (a < b && i >= 0 || a == i) k++; } return k; }",
                      1, 44);
}

// A call's result or a variable tested, negated or related, and a literal
// stored, assigned or returned, each run as one step: every type they can
// meet gives what the plain instructions give.
TEST_F(InterpreterTest, TestsOfResultsAndLiteralsStored) {
  ExpectResults({
      {"if (g(2)) return 1; return 0;", "i:1"},
      {"if (g(0.5)) return 1; return 0;", "i:0"},  // the float test truncates
      {"if (g(\"x\")) return 1; return 0;", "i:1"},
      {"if (!g(0)) return 1; return 0;", "i:1"},
      {"if (!g(0.25)) return 1; return 0;", "i:0"},
      {"if (!g(\"\")) return 1; return 0;", "i:1"},
      {"if (!g(CreateList())) return 1; return 0;", "i:0"},
      {"var x = 0.0; if (!x) return 1; return 0;", "i:1"},
      {"var x = \"a\"; if (!x) return 1; return 0;", "i:0"},
      {"var l = CreateList(); ListAddLast(l, 1); var n = 0; var i; for (i = 0; i < CountList(l) + 0.5; i++) n++; return n;", "i:2"},
      {"var l = CreateList(); ListAddLast(l, 1); var n = 0; var i; for (i = 0; i < CountList(l); i++) n++; return n;", "i:1"},
      {"var l = CreateList(); var i = \"a\"; if (i < CountList(l)) return 1; return 0;", "i:0"},
      {"var x = \"text\"; x = 0; return x;", "i:0"},
      {"var x = CreateList(); x = 1.5; return x;", "f:1.5000000000000000"},
      {"var x = CreateList(); var y = 2; return y;", "i:2"},
      {"h = 3; return h + 0.5;", "f:3.5000000000000000"},
      {"return k(1);", "i:7"},
      {"return k(0);", "f:0.50000000000000000"},
      {"var n = CountList(CreateList()); return n;", "i:0"},
      // Two variables' operation, pushed or not; a text argument.
      {"var a = 7; var b = 2; return a - b;", "i:5"},
      {"var a = 7; var b = 2.5; return g(a - b);", "f:4.5000000000000000"},
      {"var a = \"x\"; var b = 1; return g(a + b);", "s:x1"},
      {"var a = 7; var b = 0; return g(a % b);", "error"},
      {"return g(\"text\") + \"!\";", "s:text!"},
  }, "var h = \"h\"; function g(v) { return v; } function k(v) { if (v) return 7; return 0.5; }");
}

// The same shapes count their instructions, wherever the budget check falls.
TEST_F(InterpreterTest, TestsOfResultsAndLiteralsStoredCountTheirSteps) {
  // loop test 10, c 5, z 3 + 6, the tests 15 + 13 + 6 + 15, i++ 3
  ExpectStepsPerRound("function g(v) { return v; }"
                      "function f(n) { var l = CreateList(); ListAddLast(l, 1); var k = 0; var i; for (i = 0; i < n; i++) {"
                      " var c = CountList(l); var z = 0; z = 1.5; if (!g(0)) k++; if (g(c)) k++; if (!z) k = 0;"
                      " if (0 < CountList(l)) k++; } return k; }",
                      3, 76);
}

// Loops whose values change type, divide by negatives or fail part of the
// way: the quick int and float forms of a test, a step or an operation give
// way to the full one at the very step where the values stop fitting.
TEST_F(InterpreterTest, LoopsWhoseValuesChangeType) {
  struct TCase {
    const char* Body;
    const char* Result;
  };
  const TCase cases[] = {
      {"var s = 0; var i; for (i = 0; i < 6; i++) { s = s + i % 3; if (i == 3) s = s + 0.5; } return s;", "f:6.5000000000000000"},
      {"var n = 0; var i; for (i = 0; i < 3.5; i++) n++; return n;", "i:4"},
      {"var n = 0; var x; for (x = 0.5; x < 3; x++) n++; return x;", "f:3.5000000000000000"},
      {"var s = \"a\"; var n = 0; while (s < \"aaaa\") { s = s + \"a\"; n++; } return n;", "i:3"},
      {"var s = 0; var i; for (i = -3; i < 4; i++) s = s + i % -2 * 10 + i / 2; return s;", "i:0"},
      {"var s = 1; var i; for (i = 0; i < 40; i++) s = s * 3; return s;", "i:689956897"},
      {"var s = 0; var i; for (i = 0; i < 4; i++) { s = s + 1.5 * i; s = s - 0.25; } return s;", "f:8.0000000000000000"},
      {"var n = 3; var s = 0; while (n > -2) { s = s + 6 / n; n--; } return s;", "error"},
      // Rounds of number work long enough to run as one step each.
      {"var s = 0; var i; for (i = 0; i < 10; i++) { s = s + i % 7; } return s;", "i:24"},
      {"var x = 0.0; var i; for (i = 0; i < 5; i++) { x = x * 0.5 + 1.25; } return x;", "f:2.4218750000000000"},
      {"var s = 2147483000; var i; for (i = 0; i < 3; i++) { s = s + i * 1000 % 7919; } return s;", "i:-2147481296"},
      {"var s = 0; var i; for (i = 0; i < 6; i++) { s = s + i % 4; if (i == 2) s = s + 0.5; } return s;", "f:7.5000000000000000"},
      {"var s = \"\"; var i; for (i = 0; i < 3; i++) { s = s + i % 7; } return s;", "s:012"},
      {"var s = 0; var i; for (i = 2; i > -3; i--) { s = s + 12 / i + 7 % i * 10; } return s;", "error"},
      {"var s = 0; var i; for (i = 4; i > -4; i--) { s = s - 7 % (i + 3) * 10; } return s;", "error:Integer modulus by zero."},
      {"var s = 0; var i; for (i = 1; i < 4; i++) { s = s * 2 + 100 / (i - 5) + 7 % (0 - i); } return s;", "i:-213"},
      {"var s = 0; var i; for (i = 0; i < 4; i++) { g = g + i % 3 - s; s = s + 1; } return g * 100 + s;", "i:-196"},
  };
  for (const auto& c : cases) {
    std::string r = Result(c.Body, "var g = 1;");
    const std::string expected = c.Result;
    if (expected == "error") EXPECT_NE(r.find("Integer division by zero."), std::string::npos) << c.Body << " gave " << r;
    else if (expected.rfind("error:", 0) == 0) EXPECT_NE(r.find(expected.substr(6)), std::string::npos) << c.Body << " gave " << r;
    else EXPECT_EQ(r, c.Result) << c.Body;
  }
}

TEST_F(InterpreterTest, RecursionAndLists) {
  EXPECT_EQ(Result("return r(1000);", "function r(n) { if (n == 0) return 0; return 1 + r(n - 1); }"), "i:1000");
  EXPECT_EQ(Result("return fib(15);", "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"), "i:610");
  EXPECT_EQ(Result("var l = CreateList(); var i; for (i = 0; i < 5; i++) ListAddLast(l, i);"
                   "var s = 0; for (var x; eachin l) s += x; return s;"),
            "i:10");
  EXPECT_EQ(Result("var x = 5; for (var y; eachin x) {} return 0;").rfind("error", 0), 0u);
}

TEST_F(InterpreterTest, ErrorsCarryPositionAndUnwind) {
  struct TCase {
    const char* Body;
    const char* Message;
    int Line;  // line of the failing instruction within the body
  };
  const TCase cases[] = {
      {"var a = 1;\nvar b = 0;\nreturn a / b;", "Integer division by zero.", 3},
      {"var a = 1;\nreturn a % 0;", "Integer modulus by zero.", 2},
      {"return null - 1;", "Attempt to subtract unrelated data types.", 1},
      {"var o = CreateList();\nreturn o < o;", "Less that operator can't be used with object values.", 2},
      {"\nUndefinedThing(1);\nreturn 0;", "Virtual machine attempted to call undefined function \"UndefinedThing\".", 2},
      {"ListAddLast(1);", "Function was called with incorrect number of parameters. Function takes 2 parameters, it recieved 1.", 1},
      {"CountList(null);", "Function was called with a null parameter (index 0).", 1},
      {"var l = CreateList();\nreturn ListAtIndex(l, 0);", "Host function \"ListAtIndex\" threw exception (\"List index out of range\").", 2},
      {"return -(CreateList());", "Attempt to negatate unrelated data types.", 1},
  };
  for (const auto& c : cases) {
    _errors.clear();
    auto run = Start("function f() {\n" + std::string(c.Body) + "\n}\nfunction g() { return 7; }");
    ASSERT_TRUE(run.Thread);
    EXPECT_EQ(run.Thread->Invoke("f", 0), 0) << c.Body;
    ASSERT_EQ(_errors.size(), 1u) << c.Body;
    const std::string want = "\t(File:'Compiled String' Line:" + std::to_string(c.Line + 1 + LINE_BASE) + " Offset:";
    EXPECT_EQ(_errors[0].rfind(want, 0), 0u) << _errors[0];
    EXPECT_NE(_errors[0].find(") " + std::string(c.Message)), std::string::npos) << _errors[0];
    // The thread was unwound and still works.
    EXPECT_EQ(run.Thread->CallStackDepth(), 0);
    EXPECT_EQ(run.Thread->Stack().TopIndex, 0);
    EXPECT_EQ(run.Thread->Invoke("g", 0), 1);
    EXPECT_EQ(run.Thread->GetReturnValueInteger(), 7);
  }
}

TEST_F(InterpreterTest, DeepRecursionIsCapped) {
  auto run = Start("function r(n) { return r(n + 1); }");
  EXPECT_EQ(run.Thread->Invoke("r", 0), 0);  // wrong arity: warning only
  run.Thread->PassParameterInteger(0);
  EXPECT_EQ(run.Thread->Invoke("r", 0), 0);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Call depth limit"), std::string::npos);
  EXPECT_EQ(run.Thread->CallStackDepth(), 0);
}

TEST_F(InterpreterTest, PrecompiledScriptRunsTheSame) {
  auto script = Compile("function f(a, b) { var s = \"\"; var i; for (i = 0; i < a; i++) s = s + b; return s; }\n"
                        "function g() { return 1 / 0; }");
  TCompiledScriptPtr copy = std::make_shared<TCompiledScript>();
  ASSERT_TRUE(copy->LoadFromBytes(script->SaveToBytes()));
  std::vector<std::string> results;
  for (auto& s : {script, copy}) {
    auto p = TVirtualMachine::CreateProcess(s);
    auto t = p->CreateThread();
    t->PassParameterInteger(3);
    t->PassParameterString("ab");
    ASSERT_EQ(t->Invoke("f", 0), 1);
    results.push_back(t->GetReturnValueString());
    t->Invoke("g", 0);
  }
  EXPECT_EQ(results[0], "ababab");
  EXPECT_EQ(results[1], results[0]);
  ASSERT_EQ(_errors.size(), 2u);
  EXPECT_EQ(_errors[0], _errors[1]);
}

// Hand-made code that would leave its function or frame is refused when run.
TEST_F(InterpreterTest, MalformedCodeIsAScriptError) {
  auto script = Compile("function f() { return 1; }");
  TFunctionSymbol* f = script->FindFunction("f");
  auto& ins = script->Instructions();
  // Make f's first instruction jump into the global code.
  auto jmp = std::make_shared<TInstruction>();
  jmp->OpCode = TOpCode::JMP;
  jmp->Operands[0] = std::make_shared<TRuntimeValue>();
  jmp->Operands[0]->DataType = TDataType::InstructionIndex;
  jmp->Operands[0]->InstructionIndex = 0;
  ins[static_cast<size_t>(f->EntryPoint)] = jmp;
  auto p = TVirtualMachine::CreateProcess(script);
  auto t = p->CreateThread();
  EXPECT_EQ(t->Invoke("f", 0), 0);
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Invalid instruction."), std::string::npos);
}

}  // namespace
