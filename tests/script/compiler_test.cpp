/*
 * Compiles short script texts and compares what comes out: a function's instruction listing, the
 * symbol table, or the error left behind. The fixture's in-memory host supplies the header that is
 * put before the script, so tests shift line numbers or provoke a missing header by editing that
 * host. Texts that should compile go through Compile, and Code turns the result into a listing. A
 * failed compile leaves its error in state shared by the whole TCompiler class, so it has to be
 * read before the next compile replaces it.
 */
#include <gtest/gtest.h>

#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/ScriptTestHost.h"

namespace {

class CompilerTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so a header changed or removed through this
  // host is back to empty for the next one.
  TMemoryScriptHost _host;

  // Googletest's ASSERT macros return without a value, so they cannot stand in a function that
  // returns a script. EXPECT_TRUE records the failure and the null script still goes back to the
  // caller.
  TCompiledScriptPtr Compile(std::string_view text) {
    auto script = TCompiler::CompileString(text);
    EXPECT_TRUE(script) << text << "\n" << TCompiler::GetError();
    return script;
  }
  // The listing of one function of a snippet.
  std::string Code(std::string_view text, std::string_view function = "f") {
    auto script = Compile(text);
    // Both failure results are plain strings, so the caller's comparison fails with readable text
    // and no null pointer is followed.
    if (!script) return "";
    TFunctionSymbol* fn = script->FindFunction(function);
    if (!fn) return "no function";
    return DisassembleFunction(*script, *fn);
  }
  // GetError gives the whole report with file, position, source line and caret. Tests that need
  // the sentence alone read LastError().Message.
  std::string Error(std::string_view text) {
    EXPECT_FALSE(TCompiler::CompileString(text)) << text;
    return TCompiler::GetError();
  }
};

// What each construct compiles to. Functions after an empty global code start at
// instruction 1, so jump targets below count from there.
TEST_F(CompilerTest, EmittedCode) {
  // Arithmetic works on r0 with the right operand in r1. r4 carries a function's result, which is
  // why a call inside an expression is followed by a move from r4. A condition is compared with
  // the nullified r1, and JMP_EQ leaves when it is false. A return statement emits its own RETURN
  // and the end of the function adds another, so a body that ends in return shows two.
  struct TCase {
    const char* Source;
    // Code outside functions is found under "$_GLOBAL", the name of the root function symbol.
    const char* Function;
    const char* Code;
  };
  // Brackets hold stack indices: globals count up from 0, frame slots are negative. Locals start
  // at [-2] and go down, then come the return address and the parameters. In the for-eachin case
  // n, it and the hidden counter take [-2], [-3] and [-4], the return address [-5], and the
  // parameter l [-6]. Jump targets are instruction numbers: in the if/else case JMP_EQ is
  // instruction 5 and the first branch fills 6 to 12, so the else branch starts at 13.
  const TCase cases[] = {
      // A global initialiser; the PUSH/POP pair folds into a MOV.
      {"var a = 5;", "$_GLOBAL", "LOAD_INT r0, #5\nMOV r0, r0\nSTORE r0, [0]\nRETURN\n"},
      // "*" binds tighter than "+"; the right operand is popped first.
      {"function f() { return 2 + 3 * 4; }", "f",
       "LOAD_INT r0, #2\nPUSH r0\nLOAD_INT r0, #3\nPUSH r0\nLOAD_INT r0, #4\nMOV r1, r0\nPOP r0\nMUL r0, r1\n"
       "MOV r1, r0\nPOP r0\nADD r0, r1\nMOV r4, r0\nRETURN\nRETURN\n"},
      // "&" binds like "*", comparisons below "+", logic lowest; comparisons push their result.
      {"function f() { return 6 & 3 + 1 == 3 && !x(); }", "f",
       "LOAD_INT r0, #6\nPUSH r0\nLOAD_INT r0, #3\nMOV r1, r0\nPOP r0\nBIT_AND r0, r1\nPUSH r0\nLOAD_INT r0, #1\n"
       "MOV r1, r0\nPOP r0\nADD r0, r1\nPUSH r0\nLOAD_INT r0, #3\nMOV r1, r0\nPOP r0\nIS_EQ r0, r1\nCALL \"x\"\n"
       "MOV r0, r4\nLOG_NOT r0\nMOV r1, r0\nPOP r0\nLOG_AND r0, r1\nPOP r4\nRETURN\nRETURN\n"},
      // Compound assignment evaluates the expression before reading the variable.
      {"var a; function f() { a += 2; a++; --a; }", "f",
       "LOAD_INT r0, #2\nPUSH r0\nLOAD r0, [0]\nPOP r1\nADD r0, r1\nSTORE r0, [0]\n"
       "LOAD r1, [0]\nINC r1\nSTORE r1, [0]\nLOAD r1, [0]\nDEC r1\nSTORE r1, [0]\nRETURN\n"},
      {"function f(x) { if (x) { x = 1; } else x = 2; }", "f",
       "LOAD r0, [-3]\nMOV r0, r0\nNULLIFY r1, #1\nCMP r0, r1\nJMP_EQ @13\n"
       "LOAD_INT r0, #1\nPUSH r0\nLOAD r0, [-3]\nPOP r1\nMOV r0, r1\nSTORE r0, [-3]\nJMP @19\n"
       "LOAD_INT r0, #2\nPUSH r0\nLOAD r0, [-3]\nPOP r1\nMOV r0, r1\nSTORE r0, [-3]\nRETURN\n"},
      // continue in a do-loop goes to the body's start without testing.
      {"function f() { do { g(); continue; } while (h()) }", "f",
       "CALL \"g\"\nJMP @1\nCALL \"h\"\nMOV r0, r4\nNULLIFY r1, #1\nCMP r0, r1\nJMP_EQ @9\nJMP @1\nRETURN\n"},
      // for: test, then the step between the test and the body; continue runs the step.
      {"function f() { var i; for (i = 0; i < 3; i++) { if (i == 1) continue; } while (1) break; }", "f",
       "LOAD_INT r0, #0\nPUSH r0\nLOAD r0, [-2]\nPOP r1\nMOV r0, r1\nSTORE r0, [-2]\n"
       "LOAD r0, [-2]\nPUSH r0\nLOAD_INT r0, #3\nMOV r1, r0\nPOP r0\nIS_L r0, r1\nPOP r0\nNULLIFY r1, #1\nCMP r0, r1\n"
       "JMP_EQ @34\nJMP @22\nLOAD r1, [-2]\nINC r1\nSTORE r1, [-2]\nJMP @7\n"
       "LOAD r0, [-2]\nPUSH r0\nLOAD_INT r0, #1\nMOV r1, r0\nPOP r0\nIS_EQ r0, r1\nPOP r0\nNULLIFY r1, #1\nCMP r0, r1\n"
       "JMP_EQ @33\nJMP @18\nJMP @18\n"
       "LOAD_INT r0, #1\nMOV r0, r0\nNULLIFY r1, #1\nCMP r0, r1\nJMP_EQ @41\nJMP @41\nJMP @34\nRETURN\n"},
      // for-eachin keeps its index in a temporary and reads the count every round.
      {"function f(l) { var n = 0; for (var it; eachin l) { n += it; } }", "f",
       "LOAD_INT r0, #0\nMOV r0, r0\nSTORE r0, [-2]\nLOAD_INT r1, #0\nSTORE r1, [-4]\n"
       "LOAD r2, [-6]\nENUM_CNT r2, r0\nLOAD r1, [-4]\nCMP r1, r0\nJMP_GE @22\nENUM_ITM r2, r1, [-3]\n"
       "LOAD r0, [-3]\nPUSH r0\nLOAD r0, [-2]\nPOP r1\nADD r0, r1\nSTORE r0, [-2]\n"
       "LOAD r1, [-4]\nINC r1\nSTORE r1, [-4]\nJMP @6\nRETURN\n"},
      // switch: the value stays pushed through the cases and is dropped at the end.
      {"function f(v) { switch (v) { case 1: g(); case 2: h(); default: k(); } }", "f",
       "LOAD r0, [-3]\nPUSH r0\n"
       "LOAD_INT r0, #1\nMOV r0, r0\nPOP r1\nCMP r1, r0\nPUSH r1\nJMP_NE @11\nCALL \"g\"\nJMP @20\n"
       "LOAD_INT r0, #2\nMOV r0, r0\nPOP r1\nCMP r1, r0\nPUSH r1\nJMP_NE @19\nCALL \"h\"\nJMP @20\n"
       "CALL \"k\"\nPOP r0\nRETURN\n"},
      // Leaving a switch by return, break 2 or continue 2 drops its value first.
      {"function f(v) { while (1) { switch (v) { case 1: return 7; case 2: break 2; default: continue 2; } } }", "f",
       "LOAD_INT r0, #1\nMOV r0, r0\nNULLIFY r1, #1\nCMP r0, r1\nJMP_EQ @32\n"
       "LOAD r0, [-3]\nPUSH r0\n"
       "LOAD_INT r0, #1\nMOV r0, r0\nPOP r1\nCMP r1, r0\nPUSH r1\nJMP_NE @19\nLOAD_INT r0, #7\nMOV r4, r0\nPOP r0\nRETURN\nJMP @30\n"
       "LOAD_INT r0, #2\nMOV r0, r0\nPOP r1\nCMP r1, r0\nPUSH r1\nJMP_NE @28\nPOP r0\nJMP @32\nJMP @30\n"
       "POP r0\nJMP @1\nPOP r0\nJMP @1\nRETURN\n"},
      // An empty switch: the label at its end keeps the value's PUSH from folding.
      {"function f(v) { switch (v) { } }", "f", "LOAD r0, [-3]\nPUSH r0\nPOP r0\nRETURN\n"},
      {"function f() { return; }", "f", "NULLIFY r4\nRETURN\nRETURN\n"},
      // Unary plus is the absolute value.
      {"function f(a) { return +a - ~a * null; }", "f",
       "LOAD r0, [-3]\nMOV r0, r0\nABS r0\nPUSH r0\nLOAD r0, [-3]\nMOV r0, r0\nBIT_NOT r0\nPUSH r0\nPUSH_NULL\n"
       "POP r1\nPOP r0\nMUL r0, r1\nMOV r1, r0\nPOP r0\nSUB r0, r1\nMOV r4, r0\nRETURN\nRETURN\n"},
      {"function f() { var x = 1.5; x = 0x1F; x = true; }", "f",
       "LOAD_FLOAT r0, 1.5000000000000000\nMOV r0, r0\nSTORE r0, [-2]\n"
       "LOAD_INT r0, #31\nPUSH r0\nLOAD r0, [-2]\nPOP r1\nMOV r0, r1\nSTORE r0, [-2]\n"
       "LOAD_INT r0, #1\nPUSH r0\nLOAD r0, [-2]\nPOP r1\nMOV r0, r1\nSTORE r0, [-2]\nRETURN\n"},
      // Pre- and post-increment inside expressions.
      {"function f() { var a; a = ++a + a--; }", "f",
       "LOAD r1, [-2]\nINC r1\nSTORE r1, [-2]\nLOAD r0, [-2]\nPUSH r0\nLOAD r0, [-2]\nPUSH r0\n"
       "LOAD r1, [-2]\nDEC r1\nSTORE r1, [-2]\nPOP r1\nPOP r0\nADD r0, r1\nPUSH r0\n"
       "LOAD r0, [-2]\nPOP r1\nMOV r0, r1\nSTORE r0, [-2]\nRETURN\n"},
      // A static's initialiser belongs to the global code.
      {"function f() { static s = 3; var l; }", "$_GLOBAL", "LOAD_INT r0, #3\nMOV r0, r0\nSTORE r0, [0]\nRETURN\n"},
      // Commas between arguments are optional.
      {"function f() { g(1 2, 3); }", "f",
       "LOAD_INT r0, #1\nPUSH r0\nLOAD_INT r0, #2\nPUSH r0\nLOAD_INT r0, #3\nPUSH r0\nCALL \"g\"\nRETURN\n"},
      {"function f() { return \"abc\" + g(); }", "f",
       "LOAD_STR r0, \"abc\"\nPUSH r0\nCALL \"g\"\nMOV r1, r4\nPOP r0\nADD r0, r1\nMOV r4, r0\nRETURN\nRETURN\n"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed source tells which
  // one failed.
  for (const auto& c : cases) EXPECT_EQ(Code(c.Source, c.Function), c.Code) << c.Source;
}

TEST_F(CompilerTest, CompileErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"x = 1;", "Compiled String(3,4) - Attempt to assign value to undeclared variable \"x\".\n\nx = 1;\n   ^"},
      {"function f() { return y; }",
       "Compiled String(3,24) - Attempt to access undeclared variable \"y\" in expression.\n\n"
       "function f() { return y; }\n                       ^"},
      {"const C = 1; function f() { C++; }",
       "Compiled String(3,32) - Attempt to assign value to constant variable \"C\".\n\n"
       "const C = 1; function f() { C++; }\n                               ^"},
      {"var a; function f(b) { var A; }",
       "Compiled String(3,29) - Encountered identifier redefinition \"A\".\n\nvar a; function f(b) { var A; }\n                            ^"},
      {"if (1) x();", "Compiled String(3,3) - If statements can only be declared within a functions scope.\n\nif (1) x();\n  ^"},
      {"function f() { while (1) { while (1) { break 3; } } }",
       "Compiled String(3,48) - Loop index \"3\" is invalid.\n\n"
       "function f() { while (1) { while (1) { break 3; } } }\n                                               ^"},
      {"function f() { g(1); g(1, 2); }",
       "Compiled String(3,29) - Attempt to call function \"g\" with invalid number of parameters.\n\n"
       "function f() { g(1); g(1, 2); }\n                            ^"},
      {"var s = \"abc", "Compiled String(3,13) - Encountered unfinished string literal.\n\nvar s = \"abc\n            ^"},
      {"function f() { ", "Compiled String(3,15) - Expecting block end, but encountered end of file.\n\nfunction f() { \n              ^"},
  };
  for (auto& [source, error] : cases) EXPECT_EQ(Error(source), error) << source;
}

TEST_F(CompilerTest, ErrorMessages) {
  // The cases pin down rules about names too. Identifiers ignore case, and variables, parameters
  // and functions share one set of names. An undeclared function keeps the argument count of its
  // first call within the calling function, while a declared one is checked even when the call
  // stands above the declaration.
  const std::pair<const char*, const char*> cases[] = {
      {"const C = 1; function f() { C = 2; }", "Attempt to assign value to constant variable \"C\"."},
      {"const C = 1; function f() { return ++C; }", "Attempt to assign value to constant variable \"C\"."},
      {"const C = 1; function f() { return C++; }", "Attempt to assign value to constant variable \"C\"."},
      {"var a; var a;", "Encountered identifier redefinition \"a\"."},
      {"function f(b) { var b; }", "Encountered identifier redefinition \"b\"."},
      {"function f() {} function F() {}", "Encountered identifier redefinition \"F\"."},
      {"function f() {} var f;", "Encountered identifier redefinition \"f\"."},
      {"function f() { function g() {} }", "Functions can only be declared in the global scope."},
      {"while (1) x();", "While statements can only be declared within a functions scope."},
      {"do x(); while (1)", "Do statements can only be declared within a functions scope."},
      {"for (i = 0; i < 1; i++) x();", "For statements can only be declared within a functions scope."},
      {"switch (1) { }", "Switch statements can only be declared within a functions scope."},
      {"return;", "Return statements can only be declared within a functions scope."},
      {"function f() { break; }", "Break statements can only be declared within loops."},
      {"function f() { continue; }", "Continue statements can only be declared within loops."},
      {"function f() { while (1) { break 0; } }", "Loop index \"0\" is invalid."},
      {"function f(v) { switch (v) { case 1: continue; } }", "This loop dosen't support continue statements."},
      {"function f() { InvokeScriptEvent(1); InvokeScriptEvent(1, 2); }",
       "Attempt to call function \"InvokeScriptEvent\" with invalid number of parameters."},
      {"function f() { g(); } function g(x) {}", "Attempt to call function \"g\" with invalid number of parameters."},
      {"function f() { x = ; }", "Encountered invalid factor \";\" in expression."},
      {"function f() { return [1]; }", "Encountered invalid factor \"[\" in expression."},
      {"function f() { return - -1; }", "Encountered invalid factor \"-\" in expression."},
      {"function f() { x ~= 1; }", "Encountered unexpected token \"~=\"."},
      {"function f(v) { switch (v) { x(); } }", "Encountered unexpected token \"x\"."},
      {"function f(v) { switch (v) { default: case 1: } }", "Encountered unexpected token \"case\"."},
      {"function f(v) { switch (v) { case 1: ", "Encountered end of file but expected block end."},
      {"function f(v) { switch (v) ", "Encountered unexpected end of file."},
      {"function f() { var x = 1", "Encountered unexpected end of file."},
      {"function f() { g(1", "Expecting look ahead token but encountered end of file."},
      {"function f() { for (var it; eachin nothing) {} }", "Attempt to enumerate an undeclared variable \"nothing\"."},
      {"function f() { for (it; eachin nothing) {} }", "Attempt to assign value to undeclared variable \"it\"."},
      {"function f() { for (i = 0; i < 2; ++i) {} }", "Encountered unexpected token \"++\"."},
      {"var internal k; function f() { return ++k; }",
       "Attempt to assign value to internal variable outside of OnEditorCreate or global scope - \"k\"."},
      {"enum X", "Encountered unexpected token \"enum\"."},
      {"function f() { \"Score\"; }", "Encountered unexpected token \"Score\"."},
      {"function f(a) { static s = a; }", "Attempt to access local variable \"a\" in the initialiser of a static variable."},
      {"1.2.3", "Encountered malformed numeric literal, multiple radix points found."},
  };
  for (auto& [source, message] : cases) {
    EXPECT_FALSE(TCompiler::CompileString(source)) << source;
    // A text that compiles by mistake leaves an empty message, so this check fails together with
    // the one before it.
    EXPECT_EQ(TCompiler::LastError().Message, message) << source;
  }
}

TEST_F(CompilerTest, InternalIncrementIsAllowedInEditorCreateAndGlobalCode) {
  // One text covers both permitted places: the body of OnEditorCreate and the global initialiser
  // of j. The same "++k" in any other function is refused.
  Compile("var internal k; function OnEditorCreate() { return ++k; } var j = ++k;");
  // Only the prefix "++" in an expression is checked.
  Compile("var internal k; function f() { k++; ++k; k = k + 1; return --k; }");
}

TEST_F(CompilerTest, LinesCountFromTheHeader) {
  _host.SetHeader("const A = 1;\nconst B = 2;");
  EXPECT_FALSE(TCompiler::InternalCompile("function f() {\n  x = 1;\n}", "a.mc"));
  // Script line 2 follows the header's two lines and the two line feeds after it.
  EXPECT_EQ(TCompiler::GetError(), "a.mc(5,6) - Attempt to assign value to undeclared variable \"x\".\n\n  x = 1;\n     ^");

  auto script = TCompiler::InternalCompile("function f() {\n  g(A, B);\n}", "a.mc");
  ASSERT_TRUE(script);
  // Instructions carry the name handed to InternalCompile, although the compiled text begins with
  // the header.
  for (auto& in : script->Instructions()) EXPECT_EQ(in->File, "a.mc");
  TFunctionSymbol* f = script->FindFunction("f");
  // Each of the two arguments takes a load and a push, which makes CALL the fifth instruction of
  // f, at offset 4. Its column, 10, is the one just after the closing bracket.
  auto& call = script->Instructions()[static_cast<size_t>(f->EntryPoint) + 4];
  EXPECT_EQ(call->OpCode, TOpCode::CALL);
  EXPECT_EQ(call->ToString(), "a.mc(5:10): CALL");
  EXPECT_EQ(call->Line, 5);
}

TEST_F(CompilerTest, ScriptLayout) {
  auto script = Compile(
      "var a, b = 2;\n"
      "function f(x, y) { var l; static s; }\n"
      "function g() { f(1, 2); h(); }\n");
  ASSERT_TRUE(script);
  const auto& symbols = script->Symbols();
  // Pre-order: the root, then each child and its children, in creation order.
  std::vector<std::string> names;
  for (auto& s : symbols) names.push_back(s->Identifier);
  // h has no declaration and still gets a symbol. It comes last because the call inside g makes it
  // a child of g.
  EXPECT_EQ(names, (std::vector<std::string>{"$_GLOBAL", "a", "b", "f", "x", "y", "l", "s", "g", "h"}));
  // The root is left out, as no symbol stands before it. A scope missing from the list would give
  // the distance to the end, which is never below i, so that fails as well.
  for (size_t i = 1; i < symbols.size(); ++i) {
    auto it = std::find_if(symbols.begin(), symbols.end(), [&](auto& p) { return p.get() == symbols[i]->Scope; });
    EXPECT_LT(it - symbols.begin(), static_cast<long>(i));
  }

  auto* root = symbols[0]->AsFunction();
  EXPECT_EQ(root->LocalDataSize, 3);  // a, b and the static s
  EXPECT_EQ(root->EntryPoint, 0);
  auto* f = script->FindFunction("f");
  // Only l needs a slot here: parameters have a count of their own, and the static s lives among
  // the globals.
  EXPECT_EQ(f->LocalDataSize, 1);
  EXPECT_EQ(f->ParameterCount, 2);
  // With l in [-2] and the return address in [-3], the last parameter gets [-4] and the first
  // [-5]. Another local would push both parameters down by one.
  EXPECT_EQ(script->FindVariable("x")->StackIndex, -5);  // below the local and the return address
  EXPECT_EQ(script->FindVariable("y")->StackIndex, -4);
  EXPECT_EQ(script->FindVariable("l")->StackIndex, -2);
  EXPECT_EQ(script->FindVariable("l")->VariableType, VARIABLE_LOCAL);
  // a and b hold global indices 0 and 1, so the static takes the next one.
  EXPECT_EQ(script->FindVariable("s")->StackIndex, 2);
  EXPECT_EQ(script->FindVariable("s")->VariableType, VARIABLE_GLOBAL);
  // The call to h adds a symbol under g but reserves no stack slot.
  EXPECT_EQ(script->FindFunction("g")->LocalDataSize, 0);

  // h is a native: created in g's scope with the call's argument count.
  auto* h = script->FindFunction("h");
  // Calling an undeclared name is no compile error, so this flag is what tells a native from a
  // script function.
  EXPECT_EQ(h->IsDeclared, 0);
  EXPECT_EQ(h->Scope, script->FindFunction("g"));
  // Each function's code is contiguous and ends in RETURN; CALL operands know their symbol index.
  EXPECT_EQ(f->EntryPoint, 4);
  // The global code for "b = 2" is a load, a move, a store and RETURN, instructions 0 to 3, which
  // is why f starts at 4.
  EXPECT_EQ(script->Instructions()[static_cast<size_t>(f->EntryPoint) - 1]->OpCode, TOpCode::RETURN);
  for (auto& in : script->Instructions())
    if (in->OpCode == TOpCode::CALL) {
      // The operand holds both a pointer and an index for the called function. They have to name
      // the same symbol, with the index counting in the pre-order list checked above.
      EXPECT_EQ(symbols[static_cast<size_t>(in->Operands[0]->SymbolIndex)].get(), in->Operands[0]->Symbol);
    }
}

TEST_F(CompilerTest, NamesMayBeUsedBeforeTheirDeclaration) {
  // f reads Later and calls g on the first line, so this fails if names have to be declared above
  // their use.
  Compile("function f() { return Later + g(); }\nvar Later = 1;\nfunction g() { return 2; }");
  // Two declarators, the first initialised; const needs no ";".
  auto script = Compile("var a = 1, b;\nconst C = 3\nconst D = 4");
  // Constants take a global slot just as variables do: a, b, C and D make 4.
  EXPECT_EQ(script->Symbols()[0]->AsFunction()->LocalDataSize, 4);
  // The same native with different argument counts in two functions.
  Compile("function f() { InvokeScriptEvent(1); }\nfunction g() { InvokeScriptEvent(1, 2); }");
}

TEST_F(CompilerTest, StringLiteralsShareSymbolsByExactText) {
  auto script = Compile("function Spawn() {}\nvar t = \"Spawn\";\nvar u = \"spawn\";\nfunction f() { return \"Spawn\" + \"spawn\"; }");
  int strings = 0;
  for (auto& s : script->Symbols())
    if (s->Kind() == TSymbolKind::String) {
      ++strings;
      // The count alone would also be 1 if the wrong spelling had been given the symbol, so the
      // text is checked too.
      EXPECT_EQ(s->Identifier, "spawn");
    }
  // "Spawn" is the function's own symbol; the global "spawn" serves f too.
  EXPECT_EQ(strings, 1);
  // A literal that is loaded through the function's symbol still has to give its own exact text.
  EXPECT_EQ(Code("function Spawn() {}\nfunction f() { return \"Spawn\"; }"), "LOAD_STR r0, \"Spawn\"\nMOV r4, r0\nRETURN\nRETURN\n");
}

TEST_F(CompilerTest, StringLiteralNeverHidesAVariableOrFunction) {
  // A literal that equals a global's name without regard to case must not
  // turn the global into an undeclared name or a script call into a native call.
  auto script = Compile(
      "var Score;\nfunction Spawn() {}\n"
      "function f() { Log(\"score\"); Score = 1; Log(\"spawn\"); Spawn(); return Score; }");
  // Compiling at all covers Score: if the literal "score" hid the global, the assignment would be
  // refused as undeclared.
  ASSERT_TRUE(script);
  // A call to Spawn taken for a native would add a second function symbol with IsDeclared 0, as h
  // has in the layout test. For that reason each match is checked and not just the first one
  // found.
  for (auto& s : script->Symbols())
    if (s->IsFunction() && EqualsNoCase(s->Identifier, "spawn")) {
      EXPECT_EQ(s->AsFunction()->IsDeclared, 1);
    }
}

TEST_F(CompilerTest, LimitsGiveTheLimitAndNeverOverflowTheStack) {
  std::string params;
  // Spaces are enough between parameters, as between arguments. The names run from p0 to p255,
  // which makes 256, one more than the limit.
  for (int i = 0; i < 256; ++i) params += " p" + std::to_string(i);
  EXPECT_FALSE(TCompiler::CompileString("function f(" + params + ") {}"));
  EXPECT_EQ(TCompiler::LastError().Message, "Function \"f\" has too many parameters (limit is 255).");
  // Cutting at the last space drops " p255" and leaves exactly 255 parameters, the largest number
  // that compiles.
  params.resize(params.rfind(' '));
  Compile("function f(" + params + ") {}");

  // At 5000 levels the compiler has to give up with an error on its way down, before the recursion
  // exhausts the stack. Brackets and blocks are tried separately because they nest through
  // different constructs, yet both must end in the same message.
  std::string deep = "function f() { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
  EXPECT_FALSE(TCompiler::CompileString(deep));
  EXPECT_EQ(TCompiler::LastError().Message, "Statements or expressions are nested too deeply (limit is 200).");
  std::string blocks = "function f() " + std::string(5000, '{') + std::string(5000, '}');
  EXPECT_FALSE(TCompiler::CompileString(blocks));
  EXPECT_EQ(TCompiler::LastError().Message, "Statements or expressions are nested too deeply (limit is 200).");
  // A depth of 150 has to compile. If a bracket counted as two levels this would come to 300 and
  // be refused.
  Compile("function f() { return " + std::string(150, '(') + "1" + std::string(150, ')') + "; }");

  // A long else-if chain is not nesting.
  std::string chain = "function f(x) { if (x == 0) g(0);";
  // With the opening if this makes 1000 tests, for 0 to 999, five times the nesting limit. It
  // compiles only if an else-if does not add to the depth. Each g takes one argument, so the
  // argument count check does not interfere.
  for (int i = 1; i < 1000; ++i) chain += " else if (x == " + std::to_string(i) + ") g(" + std::to_string(i) + ");";
  Compile(chain + " else g(-1); }");
}

TEST_F(CompilerTest, ElseIfChainMatchesNestedIf) {
  // The chain compiles exactly as the same ifs nested in else-blocks would.
  auto chain = Code("function f(x) { if (x == 1) g(1); else if (x == 2) g(2); else g(3); }");
  auto nested = Code("function f(x) { if (x == 1) g(1); else { if (x == 2) g(2); else g(3); } }");
  EXPECT_EQ(chain, nested);
  // Two failed lookups would compare equal as well, because Code returns the same short text for
  // both. Finding a jump shows that real listings were compared.
  EXPECT_NE(chain.find("JMP @"), std::string::npos);
}

TEST_F(CompilerTest, BlankTextAndMissingHeader) {
  // Text of nothing but white space is an error, unlike the text of nothing but comments further
  // down.
  EXPECT_FALSE(TCompiler::CompileString(" \n\t "));
  EXPECT_EQ(TCompiler::LastError().Message, "Script is empty.");
  // This also removes the header entry made by the host's constructor, so a valid script fails
  // too. Setting the header to an empty text later makes the file exist again: an empty header is
  // accepted, a missing one is not.
  _host.Files.clear();
  EXPECT_FALSE(TCompiler::CompileString("var a;"));
  EXPECT_EQ(TCompiler::LastError().Message, "Failed to read the script header \"pak::Bin\\Config\\Scripts\\header.mc\".");
  // A text with nothing but comments is valid: just the global RETURN.
  _host.SetHeader("");
  auto script = Compile("// nothing\n/* here */");
  ASSERT_TRUE(script);
  // Ten instructions are asked for and only one exists, so the range may run past the end of the
  // code.
  EXPECT_EQ(DisassembleInstructions(*script, 0, 10), "RETURN\n");
  // CompileString is given no file name and records this fixed text, the same one that opens the
  // error reports above.
  EXPECT_EQ(script->Instructions()[0]->File, "Compiled String");
}

TEST_F(CompilerTest, SuccessClearsThePreviousError) {
  // This compile only serves to leave an error behind. Without the clearing, a later reader of
  // LastError would take the old message for a failure of the script that has just compiled.
  EXPECT_FALSE(TCompiler::CompileString("x = 1;"));
  Compile("var x = 1;");
  EXPECT_EQ(TCompiler::LastError().Message, "");
}

}  // namespace
