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
