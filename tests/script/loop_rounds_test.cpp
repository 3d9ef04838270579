// Number loops whose rounds run inside one step of the machine give what
// their plain instructions give: values carried from round to round
// (swaps, reads before and after a store), int wrapping, division and
// modulus by literals, types that change on the way, and the step count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/VmTestHost.h"

namespace {

class LoopRoundsTest : public VmTest {
 protected:
  std::string Result(const std::string& body) {
    auto run = Start("function f() {\n" + body + "\n}\n");
    if (!run.Thread) return "compile error";
    if (!run.Thread->Invoke("f", 0)) return "error: " + run.Thread->LastError();
    return Show(run.Thread->GetReturnValue());
  }
};

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

TEST_F(LoopRoundsTest, CarriedValuesAsThePlainCode) {
  // Swapped variables: each round's leaves are fed from the last round's
  // leaves, not from this round's.
  int32_t a = 1, b = 2;
  for (int i = 0; i < 40; ++i) {
    const int32_t t = a;
    a = b;
    b = Wrap(static_cast<int64_t>(t) + a);
  }
  const std::string swapped = "i:" + std::to_string(Wrap(static_cast<int64_t>(a) * 3 + b));
  // A variable read, stored, then read again in one round.
  int32_t x = 3, y = 5;
  for (int i = 0; i < 300; ++i) {
    x = Wrap(static_cast<int64_t>(y) + i);
    y = Wrap(static_cast<int64_t>(x) * 2 - y);
  }
  const std::string readStoreRead = "i:" + std::to_string(Wrap(static_cast<int64_t>(x) - y));
  // Wrapping products, division and modulus by literals.
  int32_t s = 7;
  for (int i = 0; i < 500; ++i) s = Wrap(static_cast<int64_t>(s) * 31 + i / 3 - i % 5);
  const std::string wrapped = "i:" + std::to_string(s);
  // Floats with an int counter.
  double f = 0.0;
  for (int i = 0; i < 1000; ++i) f = f * 0.5 + 1.25;

  struct TCase {
    std::string Body, Result;
  };
  const TCase cases[] = {
      {"var a = 1; var b = 2; var t; var i; for (i = 0; i < 40; i++) { t = a; a = b; b = t + a; } return a * 3 + b;", swapped},
      {"var x = 3; var y = 5; var i; for (i = 0; i < 300; i++) { x = y + i; y = x * 2 - y; } return x - y;", readStoreRead},
      {"var s = 7; var i; for (i = 0; i < 500; i++) { s = s * 31 + i / 3 - i % 5; } return s;", wrapped},
      {"var x = 0.0; var i; for (i = 0; i < 1000; i++) { x = x * 0.5 + 1.25; } return x;", "f:" + TRuntimeValue::CreateFloat(f)->ToString()},
      // A counter that starts as a float, and a bound that is a float.
      {"var n = 0; var i; for (i = 0.5; i < 100; i++) { n = n + 1; } return n;", "i:100"},
      {"var n = 0; var i; for (i = 0; i < 99.5; i++) { n = n + 2; } return n;", "i:200"},
      // A variable that turns from int to float halfway: the rounds stop
      // where the types change and the plain code goes on.
      {"var s = 0; var i; for (i = 0; i < 100; i++) { s = s + 1; if (i == 50) s = s + 0.5; } return s;", "f:100.50000000000000"},
      // A variable fed from a literal of another type: the second round
      // meets an int and a float and goes back to the plain code.
      {"var x = 0; var y = 1; var i; for (i = 0; i < 10; i++) { x = x + y; y = 0.5; } return x;",
       "f:" + TRuntimeValue::CreateFloat(5.5)->ToString()},
      // Division and modulus by a variable that reaches zero fail as ever.
      {"var s = 0; var d = 3; var i; for (i = 0; i < 10; i++) { s = s + 100 % d; d = d - 1; } return s;",
       "error: " + std::string("\t")},
  };
  for (const auto& c : cases) {
    const std::string got = Result(c.Body);
    if (c.Result.rfind("error: ", 0) == 0) EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.Body << " gave " << got;
    else EXPECT_EQ(got, c.Result) << c.Body;
  }
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find("Integer modulus by zero."), std::string::npos) << _errors[0];
}

// Int division and modulus by a literal inside looping rounds truncate
// toward zero over the whole int range, the smallest int included.
TEST_F(LoopRoundsTest, DivisionByLiteralsOverTheIntRange) {
  for (int32_t d : {1, 2, 3, 7, 10, 641, 1000, 65536, 1000003, 2147483647}) {
    int32_t s = 0;
    for (int32_t i = -3000; i < 3000; ++i) {
      const int32_t x = Wrap(static_cast<int64_t>(i) * 715827883);
      s = Wrap(static_cast<int64_t>(s) * 31 + x / d - x % d);
    }
    const int32_t least = INT32_MIN;
    s = Wrap(static_cast<int64_t>(s) + least / d + least % d);
    const std::string k = std::to_string(d);
    const std::string body = "var s = 0; var x; var i; for (i = -3000; i < 3000; i++) { x = i * 715827883; s = s * 31 + x / " + k +
                             " - x % " + k + "; } x = -2147483647 - 1; for (i = 0; i < 1; i++) { s = s + x / " + k + " + x % " + k +
                             "; } return s;";
    EXPECT_EQ(Result(body), "i:" + std::to_string(s)) << d;
  }
  EXPECT_TRUE(_errors.empty());
}

// The rounds count their steps: a loop takes as many steps as the sum of
// its parts, so a round more or less in one step shows.
TEST_F(LoopRoundsTest, StepsGrowByTheSameCountPerRound) {
  auto run = Start("function f(n) { var s = 0; var i; for (i = 0; i < n; i++) { s = s + i % 7; } return s; }");
  ASSERT_TRUE(run.Thread);
  int64_t steps[3];
  const int counts[3] = {10, 1000, 5000};
  for (int k = 0; k < 3; ++k) {
    const int64_t before = run.Thread->InstructionsExecuted();
    run.Thread->PassParameterInteger(counts[k]);
    ASSERT_TRUE(run.Thread->Invoke("f", 0));
    steps[k] = run.Thread->InstructionsExecuted() - before;
    int32_t expected = 0;
    for (int i = 0; i < counts[k]; ++i) expected += i % 7;
    EXPECT_EQ(run.Thread->GetReturnValueInteger(), expected) << counts[k];
  }
  // The same count per round over 10, 1000 and 5000 rounds, so the rounds
  // inside one step count as their instructions do.
  const int64_t perRound = (steps[1] - steps[0]) / (counts[1] - counts[0]);
  EXPECT_EQ((steps[1] - steps[0]) % (counts[1] - counts[0]), 0);
  EXPECT_EQ(steps[2] - steps[1], perRound * (counts[2] - counts[1]));
  EXPECT_EQ(perRound, 29);  // body 16, step 3, test 10; the plain jumps are not counted
}

}  // namespace
