/*
 * Small script snippets run on a test machine, and the text form of what they return is compared
 * with an expected string, which covers registration, lists, maths, text, random numbers, time and
 * types. The larger tests fill a table of cases and hand it to RunTable, which passes each row to
 * Eval. Eval wraps the row in a script function, invokes it and returns either the shown value or
 * the first script error. The error list belongs to the fixture and is cleared at the start of
 * Eval, so a row does not see an earlier row's failure.
 */
#include <gtest/gtest.h>

#include "platform/Random.h"
#include "script/VmTestHost.h"

namespace {

// Setup holds statements run before the return and may be empty. Result is compared as a whole,
// type prefix included: "i:2" for an integer, "f:2.0000000000000000" for a float, "s:2" for a
// string.
struct TCase {
  const char* Setup;
  const char* Expr;
  const char* Result;  // "error: " + a part of the message for a script error
};

class NativesTest : public VmTest {
 protected:
  void RunTable(std::span<const TCase> cases) {
    for (const auto& c : cases) {
      const std::string r = Eval(c.Expr, c.Setup);
      // The prefix "error: " is 7 characters long, so Result + 7 is the bare message, which may
      // stand anywhere within the reported text.
      if (std::string(c.Result).rfind("error:", 0) == 0) EXPECT_NE(r.find(c.Result + 7), std::string::npos) << c.Expr << " gave " << r;
      else EXPECT_EQ(r, c.Result) << c.Setup << " / " << c.Expr;
    }
  }
  // The result of `return EXPR;` in a function that may first run some setup.
  std::string Eval(const std::string& expr, const std::string& setup = "") {
    // Without this, _errors[0] below could be a message left by the previous expression.
    _errors.clear();
    auto run = Start("function f() {\n" + setup + "\nreturn " + expr + ";\n}");
    if (!run.Thread) return "compile error";
    // A zero from Invoke means the function failed; the first recorded error is taken as the
    // cause, and an empty one is tolerated.
    if (!run.Thread->Invoke("f", 0)) return "error: " + (_errors.empty() ? std::string() : _errors[0]);
    return Show(run.Thread->GetReturnValue());
  }
};

TEST_F(NativesTest, RegistrationCountsAndCase) {
  EXPECT_EQ(CoreNativeCount(), 58);
  // The function table is static and shared, so it is emptied first; otherwise the size checked
  // below would include what was registered before.
  TVirtualMachine::ClearFunctions();
  EXPECT_EQ(RegisterCoreNatives(), 58);
  EXPECT_EQ(TVirtualMachine::Functions().size(), 58u);
  TVirtualMachine::ClearFunctions();
  EXPECT_GE(RegisterNatives(), 58);  // every family linked in
  EXPECT_NE(TVirtualMachine::FindFunction("LISTADDLAST"), nullptr);
  // Both spellings must give the same entry, not merely two working ones.
  EXPECT_EQ(TVirtualMachine::FindFunction("listaddlast"), TVirtualMachine::FindFunction("ListAddLast"));
  EXPECT_NE(TVirtualMachine::FindFunction("lset"), nullptr);
  EXPECT_EQ(Eval("b", "var a = CreateList(); listaddlast(a, 1); LISTADDLAST(a, 2); var b = CountList(a);"), "i:2");
  TVirtualMachine::UnregisterFunction("countlist");
  EXPECT_EQ(TVirtualMachine::FindFunction("CountList"), nullptr);
  // The call still compiles and fails when f runs, since a compile failure would make Eval return
  // the bare text "compile error".
  EXPECT_NE(Eval("CountList(CreateList())").find("undefined function \"CountList\""), std::string::npos);
}

TEST_F(NativesTest, Lists) {
  // Membership depends on type, so 3.0 is not found where 3 was added. Indexes count from 0.
  // ListRemove takes out one match: 1, 2, 1 becomes 2, 1, giving 2 * 10 + 2 = 22. ListCopy is
  // independent of its source: the reversed list starts with 3 and the copy still has 2 items,
  // giving 32.
  const TCase cases[] = {
      {"var l = CreateList(); ListAddLast(l, 3);", "ListContains(l, 3.0)", "i:0"},
      {"var l = CreateList(); ListAddLast(l, 3);", "ListContains(l, 3)", "i:1"},
      {"var l = CreateList(); var v = 1; ListAddLast(l, v); v = 2;", "ListFirst(l)", "i:1"},
      {"var l = CreateList(); ListAddLast(l, \"a\"); ListAddFirst(l, \"b\");", "ListFirst(l) + ListLast(l)", "s:ba"},
      {"var l = CreateList();", "ListIndexOf(l, 1)", "i:-1"},
      {"var l = CreateList(); ListAddLast(l, 1); ListAddLast(l, 2);", "ListIndexOf(l, 2)", "i:1"},
      {"var l = CreateList(); ListAddLast(l, 1);", "ListAtIndex(l, 1)", "error: Host function \"ListAtIndex\" threw exception"},
      {"var l = CreateList(); ListAddLast(l, 1);", "ListAtIndex(l, -1)", "error: Host function \"ListAtIndex\" threw exception"},
      {"var l = CreateList();", "ListFirst(l)", "o:null"},
      {"var l = CreateList(); ListAddLast(l, 1); ListAddLast(l, 2); ListAddLast(l, 1); ListRemove(l, 1);",
       "CountList(l) * 10 + ListFirst(l)", "i:22"},
      {"var l = CreateList(); ListAddLast(l, 1); ClearList(l);", "ListIsEmpty(l)", "i:1"},
      {"var a = CreateList(); var b = CreateList(); ListAddLast(a, 1); ListAddLast(b, 2); ListAddLast(b, 3); SwapLists(a, b);",
       "CountList(a) * 10 + CountList(b)", "i:21"},
      {"var a = CreateList(); ListAddLast(a, 1); ListAddLast(a, 2); var c = ListCopy(a); ListAddLast(a, 3); ReverseList(a);",
       "ListFirst(a) * 10 + CountList(c)", "i:32"},
      {"", "CountList(null)", "error: Function was called with a null parameter (index 0)."},
      {"", "CountList(5)", "error: Function was called with a null parameter (index 0)."},
      {"", "ListAddLast(CreateList())", "error: Function takes 2 parameters, it recieved 1."},
  };
  RunTable(cases);
}

TEST_F(NativesTest, MathsInDegreesAndConversion) {
  // Angles are in degrees. Tan and ACos go through Int so that a rounding error in the last digits
  // does not matter: Tan(45) * 1000 + 0.5 is cut to 1000. Int cuts towards zero, while Floor(-1.2)
  // goes down to -2.
  const TCase cases[] = {
      {"", "Sin(90)", "f:1.0000000000000000"},
      {"", "Cos(180)", "f:-1.0000000000000000"},
      {"", "Int(Tan(45) * 1000 + 0.5)", "i:1000"},
      {"", "ATan2(1, 0)", "f:90.000000000000000"},
      {"", "ASin(1)", "f:90.000000000000000"},
      {"", "Int(ACos(0))", "i:90"},
      {"", "ATan(1)", "f:45.000000000000000"},
      {"", "Ceil(1.2)", "i:2"},
      {"", "Floor(-1.2)", "i:-2"},
      {"", "Int(2.9)", "i:2"},
      {"", "Int(\"$1F\")", "i:31"},
      {"", "Float(3)", "f:3.0000000000000000"},
      {"", "String(5)", "s:5"},
      {"", "Abs(-2)", "f:2.0000000000000000"},
      {"", "Sqr(16)", "f:4.0000000000000000"},
      {"", "Min(2, 1.5)", "f:1.5000000000000000"},
      {"", "Max(2, 1.5)", "f:2.0000000000000000"},
      {"", "Exp(0) + Log(1) + Log10(100)", "f:3.0000000000000000"},
      {"", "Cosh(0) + Sinh(0) + Tanh(0)", "f:1.0000000000000000"},
      {"", "Bin(5)", "s:00000000000000000000000000000101"},
      {"", "Bin(-1)", "s:11111111111111111111111111111111"},
      {"", "Hex(255)", "s:000000FF"},
      {"", "Hex(-2)", "s:FFFFFFFE"},
  };
  RunTable(cases);
}

TEST_F(NativesTest, Text) {
  // Positions count from 1, and Instr gives its position as a string, "0" when nothing is found.
  // Mid clips its range to the text: start 0 with length 3 covers positions 0 to 2, of which 1 and
  // 2 exist, giving "ab".
  const TCase cases[] = {
      {"", "Instr(\"abc\", \"b\", 1)", "s:2"},
      {"", "Instr(\"abcb\", \"b\", 3)", "s:4"},
      {"", "Instr(\"abc\", \"z\", 1)", "s:0"},
      {"", "Instr(\"abc\", \"a\", 9)", "s:0"},
      {"", "Lset(\"ab\", 4) + \"|\"", "s:ab  |"},
      {"", "Lset(\"abcdef\", 3)", "s:abc"},
      {"", "Rset(\"ab\", 4)", "s:  ab"},
      {"", "Rset(\"abcdef\", 3)", "s:def"},
      {"", "Left(\"abcdef\", 2)", "s:ab"},
      {"", "Left(\"ab\", 5)", "s:ab"},
      {"", "Right(\"abcdef\", 2)", "s:ef"},
      {"", "Right(\"ab\", -1)", "s:"},
      {"", "Mid(\"abcdef\", 2, 3)", "s:bcd"},
      {"", "Mid(\"abcdef\", 0, 3)", "s:ab"},
      {"", "Mid(\"abcdef\", 5, 9)", "s:ef"},
      {"", "Mid(\"abcdef\", 9, 1)", "s:"},
      {"", "Replace(\"a.b.c\", \".\", \"::\")", "s:a::b::c"},
      {"", "Replace(\"abc\", \"\", \"x\")", "s:abc"},
      {"", "Trim(\"  a b \t\")", "s:a b"},
      {"", "Lower(\"AbC\") + Upper(\"AbC\")", "s:abcABC"},
  };
  RunTable(cases);
}

TEST_F(NativesTest, RandomTimeAndTypes) {
  // Rand accepts its bounds in either order and may return both of them, while Rnd(2) must stay
  // below 2. The loops draw 200 times and clear ok on the first value out of range.
  const TCase cases[] = {
      {"SeedRnd(77);", "RndSeed()", "i:77"},
      {"var i; var ok = 1; for (i = 0; i < 200; i++) { var r = Rand(3, 5); if (r < 3 || r > 5) ok = 0; }", "ok", "i:1"},
      {"var i; var ok = 1; for (i = 0; i < 200; i++) { var r = Rand(5, 3); if (r < 3 || r > 5) ok = 0; }", "ok", "i:1"},
      {"var i; var ok = 1; for (i = 0; i < 200; i++) { var r = Rnd(2); if (r < 0 || r >= 2) ok = 0; }", "ok", "i:1"},
      {"", "Millisecs()", "i:1000"},
      {"", "GetType(CreateList())", "s:TList"},
      {"", "IsType(CreateList(), \"tlist\")", "i:1"},
      {"", "IsType(CreateList(), \"Object\")", "i:0"},
      {"", "GetType(null)", "error: Function was called with a null parameter (index 0)."},
  };
  RunTable(cases);
  // Seeding repeats the sequence.
  EXPECT_EQ(Eval("a", "SeedRnd(5); var a = Rand(1, 1000000); SeedRnd(5); a = a - Rand(1, 1000000);"), "i:0");
}

}  // namespace
