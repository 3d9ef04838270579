// The optimised machine (superinstructions, traces, in-place appends) against
// the plain instructions: the same output and the same errors.
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/VmTestHost.h"

namespace {

// Processes created while it lives run the plain instructions.
struct TPlainMachine {
  TPlainMachine() { TVirtualMachine::Optimise = false; }
  // This sets true instead of restoring an earlier value, so guards must not be nested: the inner
  // one would switch optimising back on too soon.
  ~TPlainMachine() { TVirtualMachine::Optimise = true; }
};

// Kept outside the fixture because the lambda registered as Out captures nothing and could not
// reach a member.
std::string g_out;

class OptimiserTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    g_out.clear();
    // Out appends the shown value and a semicolon, so Out(5) leaves "i:5;". The text lets two runs
    // be compared by what they did and in which order.
    TVirtualMachine::RegisterFunction("Out", [](TScriptThread& t) {
      g_out += Show(t.GetParameter(0)) + ";";
      return 0;
    });
  }

  // Everything a run shows: the global code's errors, then each function's
  // output, errors and the globals after it.
  std::string Transcript(const std::string& text, int functions, int globals) {
    // Both stores are emptied before Start, because the global code already runs there and its
    // output and errors open the transcript.
    _errors.clear();
    g_out.clear();
    auto run = Start(text);
    if (!run.Thread) return "compile error";
    std::string seen = "global:" + g_out + Errors();
    for (int f = 0; f < functions; ++f) {
      g_out.clear();
      // The functions run in turn on one thread and share its globals, so a wrong value left by f0
      // also shows in what follows. The result of Invoke is part of the transcript too.
      const int entered = run.Thread->Invoke("f" + std::to_string(f), 0);
      seen += "\nf" + std::to_string(f) + ":" + std::to_string(entered) + ":" + g_out + Errors();
      for (int g = 0; g < globals; ++g)
        if (TRuntimeValue* v = run.Thread->GetVariable("g" + std::to_string(g))) seen += " g" + std::to_string(g) + "=" + Show(*v);
    }
    return seen;
  }
  // Reading the errors also clears them, which ties each message to the section in which it arose.
  std::string Errors() {
    std::string e;
    for (auto& m : _errors) e += "[" + m + "]";
    _errors.clear();
    return e;
  }
  std::string Optimised(const std::string& text, int functions, int globals) { return Transcript(text, functions, globals); }
  std::string Plain(const std::string& text, int functions, int globals) {
    // The guard lives until the transcript has been built, so both the start and the invocations
    // happen with optimising off.
    TPlainMachine plain;
    return Transcript(text, functions, globals);
  }
};

// Small programs of mixed types: numbers (zero among them), texts, null,
// a list, arithmetic, compound assignments, results overwritten at once,
// short loops (which the traces take) and conditions.
class TProgramMaker {
 public:
  // The seed fixes the sequence of draws, so a failing program can be made again from the seed in
  // the message.
  explicit TProgramMaker(uint32_t seed) : _rng(seed) {}
  static constexpr int GLOBALS = 4, FUNCTIONS = 6;

  std::string Program() {
    std::string s = "var L = CreateList();\n";
    for (int g = 0; g < GLOBALS; ++g) s += "var g" + std::to_string(g) + " = " + Atom(false) + ";\n";
    for (int f = 0; f < FUNCTIONS; ++f) {
      // The loop counter i is left out of this list, so no generated statement can assign to it
      // and the loops are sure to end.
      _locals = {"a", "b", "c"};
      s += "function f" + std::to_string(f) + "() {\n  var i = 0;\n";
      for (auto& l : _locals) s += "  var " + l + " = " + Atom(false) + ";\n";
      // The count is drawn once, giving 3 to 7 statements in each function.
      for (int n = 3 + Pick(5); n > 0; --n) s += Statement(true, "  ");
      s += "}\n";
    }
    return s;
  }

 private:
  std::mt19937 _rng;
  std::vector<std::string> _locals;

  // The result lies in 0 to n - 1; n must be above zero, as it is the divisor.
  int Pick(int n) { return static_cast<int>(_rng() % static_cast<uint32_t>(n)); }
  std::string Variable() {
    // With 4 globals and 3 locals the draw is 0 to 6: 2 gives "g2", and 5 gives _locals[1], which
    // is "b".
    const int k = Pick(GLOBALS + static_cast<int>(_locals.size()));
    return k < GLOBALS ? "g" + std::to_string(k) : _locals[static_cast<size_t>(k - GLOBALS)];
  }
  std::string Atom(bool variables) {
    static const char* const literals[] = {"0", "1", "2", "3", "-1", "7", "100000", "0.5", "2.0", "0.0", "-1.5",
                                           "\"a\"", "\"12\"", "\"\"", "null", "L"};
    // Initialisers pass false and so use literals or L, never a variable that is not declared yet.
    if (variables && Pick(2) == 0) return Variable();
    return literals[Pick(std::size(literals))];
  }
  std::string Operator() {
    static const char* const ops[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "+", "-"};
    return ops[Pick(std::size(ops))];
  }
  std::string Expression(int depth) {
    // Depth bounds the nesting: Expression(2) holds at most four atoms. Each operation is put in
    // brackets, so operator precedence plays no part.
    if (depth <= 0 || Pick(3) == 0) return Atom(true);
    if (Pick(6) == 0) return "-(" + Expression(depth - 1) + ")";
    return "(" + Expression(depth - 1) + " " + Operator() + " " + Expression(depth - 1) + ")";
  }
  std::string Statement(bool loops, const std::string& in) {
    const std::string v = Variable();
    // Draws 7 and 8 make a loop. Statements inside a loop or an if draw from 0 to 6, so loops
    // never nest and two of them never share i at once.
    switch (Pick(loops ? 9 : 7)) {
      case 0: case 1: return in + v + " = " + Expression(2) + ";\n";
      case 2: {
        static const char* const compound[] = {"+=", "-=", "*=", "/=", "%="};
        return in + v + " " + compound[Pick(5)] + " " + Expression(1) + ";\n";
      }
      case 3: return in + v + " = " + Expression(2) + "; " + v + " = " + Atom(true) + ";\n";  // a dead store
      case 4: return in + v + (Pick(2) ? "++;\n" : "--;\n");
      case 5: return in + "Out(" + Expression(1) + ");\n";
      case 6: return in + "if (" + Expression(1) + ") { " + Statement(false, "") + " } else { Out(" + v + "); }\n";
      default: {
        std::string s = in + "for (i = 0; i < " + std::to_string(1 + Pick(4)) + "; i++) {\n";
        for (int n = 1 + Pick(3); n > 0; --n) s += Statement(false, in + "  ");
        return s + in + "}\n";
      }
    }
  }
};

TEST_F(OptimiserTest, RandomProgramsBehaveAsThePlainInstructions) {
  int errors = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const std::string program = TProgramMaker(seed).Program();
    const std::string plain = Plain(program, TProgramMaker::FUNCTIONS, TProgramMaker::GLOBALS);
    const std::string optimised = Optimised(program, TProgramMaker::FUNCTIONS, TProgramMaker::GLOBALS);
    // The first mismatch ends the test, since its seed and program are enough to repeat it.
    ASSERT_EQ(optimised, plain) << "seed " << seed << "\n" << program;
    // Counts the messages that begin with a tab, which Errors puts directly after the bracket. The
    // total guards against programs so tame that the comparison proves little.
    for (size_t at = plain.find("[\t"); at != std::string::npos; at = plain.find("[\t", at + 1)) ++errors;
  }
  EXPECT_GT(errors, 100) << "the programs should meet errors often";
}

// An operation whose result is overwritten at once still fails as it would
// otherwise, in a function and in the global code, on locals and globals.
TEST_F(OptimiserTest, OverwrittenResultKeepsItsError) {
  struct TCase {
    const char* Setup;
    const char* Code;
    const char* Error;
  };
  const TCase cases[] = {
      {"var s = \"a\"; var x = 1;", "x = s - 1; x = 5;", "Attempt to subtract unrelated data types."},
      {"var gc = 3;", "gc %= 0; gc = 5;", "Integer modulus by zero."},
      {"var o = CreateList(); var x = 1;", "x = o + 1; x = 5;", "Attempt to add unrelated data types."},
  };
  for (const TCase& c : cases) {
    for (bool plain : {false, true}) {
      std::string seen;
      {
        // An optional lets the guard exist in the plain pass alone; the enclosing block destroys
        // it before the next pass starts.
        std::optional<TPlainMachine> off;
        if (plain) off.emplace();
        // The same code is tried with its variables as globals used from a function, as locals,
        // and in the global code.
        const std::string inFunction = std::string(c.Setup) + "\nfunction f0() { " + c.Code + " Out(5); }\n";
        const std::string inBody = std::string("function f0() { ") + c.Setup + " " + c.Code + " Out(5); }\n";
        const std::string global = std::string(c.Setup) + " " + c.Code + " Out(5);\n";
        for (const std::string& text : {inFunction, inBody, global}) {
          // The global text has no function to invoke, as its code already ran in Start.
          const std::string t = Transcript(text, text == global ? 0 : 1, 0);
          EXPECT_NE(t.find(c.Error), std::string::npos) << (plain ? "plain: " : "optimised: ") << text << "\n" << t;
          // Out(5) must not be reached: the failing operation ends the run, even though its result
          // would have been overwritten.
          EXPECT_EQ(t.find("i:5"), std::string::npos) << (plain ? "plain: " : "optimised: ") << text << "\n" << t;
        }
      }
    }
  }
}

}  // namespace
