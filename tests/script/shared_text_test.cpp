// Texts shared between values keep value semantics: a copy never sees a
// later change of another holder (append, coercion, literal reuse), and the
// fused test-and-jump and literal operations give what their plain
// instructions give, type changes and errors included.
#include <gtest/gtest.h>

#include "script/VmTestHost.h"

namespace {

class SharedTextTest : public VmTest {
 protected:
  std::string Result(const std::string& body, const std::string& globals = "") {
    auto run = Start(globals + "\nfunction f() {\n" + body + "\n}\n");
    if (!run.Thread) return "compile error";
    if (!run.Thread->Invoke("f", 0)) return "error: " + run.Thread->LastError();
    return Show(run.Thread->GetReturnValue());
  }
};

TEST_F(SharedTextTest, CopiesKeepTheirOwnText) {
  struct TCase {
    const char* Body;
    const char* Result;
  };
  const TCase cases[] = {
      // An append to one holder leaves the others as they were.
      {"var a = \"x\"; var b = a; b = b + \"y\"; return a + \"|\" + b;", "s:x|xy"},
      {"var a = \"x\"; var b = a; a = a + \"y\"; return a + \"|\" + b;", "s:xy|x"},
      // A literal loaded twice is not changed by appending to the first load.
      {"var s; var i; var t = \"\"; for (i = 0; i < 3; i++) { s = \"k\"; s = s + i; t = t + s; } return t;", "s:k0k1k2"},
      // A text kept in a list stays as it was when added.
      {"var l = CreateList(); var s = \"a\"; ListAddLast(l, s); s = s + \"b\"; return ListFirst(l) + s;", "s:aab"},
      // Appending a text to itself.
      {"var s = \"ab\"; s = s + s; s = s + s; return s;", "s:abababab"},
      // A global copied into a local, then the global changed.
      {"var c = G; G = G + \"!\"; return c + G;", "s:gg!"},
      // A copy taken halfway through building a text keeps the half.
      {"var s = \"\"; var t; var i; for (i = 0; i < 6; i++) { s = s + i; if (i == 2) t = s; } return t + \"|\" + s;",
       "s:012|012345"},
  };
  for (const auto& c : cases) EXPECT_EQ(Result(c.Body, "var G = \"g\";"), c.Result) << c.Body;
  EXPECT_TRUE(_errors.empty());
}

// `s = s + x ...` appends to the variable's own text: every other holder,
// a read of s inside the statement and an error halfway see the text as it
// was.
TEST_F(SharedTextTest, AppendToAVariableInPlace) {
  struct TCase {
    const char* Body;
    const char* Result;
  };
  const TCase cases[] = {
      {"var s = \"\"; var i; for (i = 0; i < 4; i++) { s = s + (i * 0.5) + \",\"; } return s;",
       "s:0.0000000000000000,0.50000000000000000,1.0000000000000000,1.5000000000000000,"},
      {"var i; for (i = 0; i < 3; i++) G = G + i + \";\"; return G;", "s:g0;1;2;"},
      {"var s = \"a\"; s = s + s + \"x\"; return s;", "s:aax"},
      {"var s = \"a\"; s = s + \"b\" + s; return s;", "s:aba"},
      {"var t = G; G = G + 1 + \"x\"; return t + \"|\" + G;", "s:g|g1x"},
      {"var l = CreateList(); var s = \"a\"; ListAddLast(l, s); s = s + \"b\" + \"c\"; return ListFirst(l) + \"|\" + s;",
       "s:a|abc"},
      {"var s = 5; s = s + 1 + \"x\"; return s;", "s:6x"},
      {"var s = \"n\"; var o = null; s = s + 1 + o; return s;", "s:n10"},
  };
  for (const auto& c : cases) EXPECT_EQ(Result(c.Body, "var G = \"g\";"), c.Result) << c.Body;
  EXPECT_TRUE(_errors.empty());

  // An error after the first append leaves the variable as it was.
  auto run = Start("var G = \"g\";\nfunction f() { var z = 0; G = G + 1 + (1 / z); }\n");
  ASSERT_TRUE(run.Thread);
  run.Thread->Invoke("f", 0);
  EXPECT_FALSE(_errors.empty());
  EXPECT_EQ(run.Thread->GetVariableString("G"), "g");
}

TEST_F(SharedTextTest, FusedTestsAndLiteralOperationsKeepPlainMeaning) {
  struct TCase {
    const char* Body;
    const char* Result;
  };
  const TCase cases[] = {
      // Two-variable tests over every relation and mixed types.
      {"var a = 1; var b = 2; var n = 0; if (a < b) n = n + 1; if (a <= b) n = n + 2; if (a > b) n = n + 4; "
       "if (a >= b) n = n + 8; if (a == b) n = n + 16; if (a != b) n = n + 32; return n;", "i:35"},
      {"var a = 1; var b = 1.5; var n = 0; while (a < b) { a = a + 0.25; n++; } return a + \"/\" + n;", "s:1.5000000000000000/2"},
      {"var a = \"b\"; var b = \"a\"; if (a > b) return 1; return 0;", "i:1"},
      // Tests against a literal, either type on either side.
      {"var n = 0; var i; for (i = 0; i < 5; i++) { if (i < 2) n = n + 1; if (i >= 3.5) n = n + 10; } return n;", "i:12"},
      {"var v = 1.5; if (v > 1) return \"y\"; return \"n\";", "s:y"},
      {"var s = \"7\"; if (s == 7) return 1; return 0;", "i:1"},
      // Operations with a literal on a pushed register: types and order.
      {"var x = 3; return (x + 1) * 2 - 1.5;", "f:6.5000000000000000"},
      {"var x = 7; return (x * 2) % 4;", "i:2"},
      {"var x = \"a\"; return (x + 1) + 2;", "s:a12"},
  };
  for (const auto& c : cases) EXPECT_EQ(Result(c.Body), c.Result) << c.Body;
  EXPECT_TRUE(_errors.empty());
  // An error inside such a run has the position the same operation has
  // outside one.
  const std::string fused = Result("var x = 5;\nvar y = (x + 1)\n % 0;\nreturn y;");
  const std::string alone = Result("var x = 5;\nvar y = x\n % 0;\nreturn y;");
  ASSERT_EQ(_errors.size(), 2u);
  EXPECT_EQ(fused, "error: " + _errors[0]);
  EXPECT_NE(_errors[0].find("Integer modulus by zero."), std::string::npos) << _errors[0];
  EXPECT_EQ(_errors[0], _errors[1]);
}

}  // namespace
