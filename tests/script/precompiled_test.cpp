/*
 * Compiled scripts are saved to bytes and loaded back, and the tests check that nothing is lost,
 * that damaged input is refused, and when TCompiler::Compile takes a precompiled file instead of
 * the source. Scripts are compared through Describe, which turns their symbols and instructions
 * into text. Sample supplies a realistic compiled script, while TFileSpec writes a tiny valid file
 * byte by byte so that a test can spoil a chosen field. PrecompiledTest works on a host in memory;
 * ScriptDiskTest uses a temporary directory and also covers text encodings and stream schemes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"
#include "script/ScriptTestHost.h"

namespace {

// Mixes constants, internal and sync variables, a static, both kinds of loop body and branch, and
// calls to undeclared functions, so that the saved file holds many sorts of symbol and operand.
// Players is declared after its use on purpose of order: it must survive as a symbol like the
// others.
const char* SAMPLE =
    "var Score = 0;\n"
    "const Name = \"wave\";\n"
    "var internal sync Level = 1.5;\n"
    "function OnStart(a, b) {\n"
    "  static calls;\n"
    "  calls++;\n"
    "  if (a > b) { Score += a; } else Score -= b;\n"
    "  for (var it; eachin Players) { Give(it, \"Pistol\"); }\n"
    "  switch (a) { case 1: return -1; default: Log(Name + 2.25); }\n"
    "}\n"
    "var Players;\n";

// Every observable part of a script as text, for comparing two of them.
std::string Describe(const TCompiledScript& s) {
  std::string out;
  for (size_t i = 0; i < s.Symbols().size(); ++i) {
    const TSymbol& sym = *s.Symbols()[i];
    out += std::to_string(static_cast<int>(sym.Kind())) + " '" + sym.Identifier + "' in ";
    // The parent is written by name, and "-" stands for a symbol without one, such as the global
    // function.
    out += sym.Scope ? sym.Scope->Identifier : "-";
    // The As... accessors are called through const_cast because the symbol is const here; nothing
    // is modified.
    if (auto* f = const_cast<TSymbol&>(sym).AsFunction())
      out += " fn " + std::to_string(f->EntryPoint) + "," + std::to_string(f->LocalDataSize) + "," +
             std::to_string(f->IsDeclared) + "," + std::to_string(f->ParameterCount);
    if (auto* v = const_cast<TSymbol&>(sym).AsVariable())
      out += " var " + std::to_string(v->VariableType) + "," + std::to_string(v->StackIndex) + "," +
             std::to_string(v->IsConstant) + std::to_string(v->IsInternal) + std::to_string(v->IsSync);
    if (auto* j = const_cast<TSymbol&>(sym).AsJumpTarget()) out += " label " + std::to_string(j->InstructionIndex);
    out += "\n";
  }
  for (auto& in : s.Instructions()) out += in->ToString() + "\n";
  // ToString gives the position and opcode but not the operands, so the disassembly is added to
  // cover those.
  out += DisassembleInstructions(s, 0, s.Instructions().size());
  return out;
}

class PrecompiledTest : public ::testing::Test {
 protected:
  // Scripts are read from and saved to its Files map, and log messages gather in LogLines, so
  // these tests touch no disk.
  TMemoryScriptHost _host;

  TCompiledScriptPtr Sample() {
    auto script = TCompiler::InternalCompile(SAMPLE, "wave.mc");
    // EXPECT does not stop the test, but it puts the compiler's message in the output before a
    // caller uses the null pointer.
    EXPECT_TRUE(script) << TCompiler::GetError();
    return script;
  }
};

TEST_F(PrecompiledTest, RoundTripKeepsEverything) {
  auto script = Sample();
  auto bytes = script->SaveToBytes();
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "MCC");

  TCompiledScript loaded;
  std::string why;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &why)) << why;
  EXPECT_EQ(Describe(loaded), Describe(*script));
  // Saving the loaded script must give the same bytes, which also covers stored data that Describe
  // does not print.
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
  // Loaded symbols are linked to their parents and operands to their symbols.
  TFunctionSymbol* start = loaded.FindFunction("onstart");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->Scope, loaded.Symbols()[0].get());
  EXPECT_FALSE(start->Children.empty());
  for (auto& in : loaded.Instructions())
    for (auto& op : in->Operands)
      if (op && op->DataType == TDataType::Symbol) {
        // Compares addresses: the stored index has to lead to the loaded script's own symbol
        // object, not just to one with an equal name.
        EXPECT_EQ(op->Symbol, loaded.Symbols()[static_cast<size_t>(op->SymbolIndex)].get());
      }
  // The NULLIFY of an if keeps its second operand.
  bool sawNullify = false;
  for (auto& in : loaded.Instructions())
    if (in->OpCode == TOpCode::NULLIFY && in->Operands[1]) {
      sawNullify = true;
      EXPECT_EQ(in->Operands[1]->DataType, TDataType::Int);
      EXPECT_EQ(in->Operands[1]->IntegerValue, 1);
    }
  // Without this check the loop above would pass even if the sample produced no such instruction.
  EXPECT_TRUE(sawNullify);
}

TEST_F(PrecompiledTest, FileTableListsEachFileOnceInOrderOfUse) {
  auto script = Sample();
  // Instruction 0 keeps wave.mc, 1 now names other.mc and 2 goes back to wave.mc, so the table
  // needs two entries and the first one is used again.
  script->Instructions()[1]->File = "other.mc";
  auto bytes = script->SaveToBytes();
  int32_t files;
  // The file count follows the 3 magic bytes and five 4-byte numbers: 3 + 5 * 4 = 23. The first
  // name's length takes bytes 27 to 30, so its 7 characters run from 31 up to 38. The copy by
  // memcpy avoids reading an int at an unaligned address.
  std::memcpy(&files, bytes.data() + 23, 4);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(std::string(bytes.begin() + 31, bytes.begin() + 38), "wave.mc");
  TCompiledScript loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes));
  EXPECT_EQ(loaded.Instructions()[1]->File, "other.mc");
  EXPECT_EQ(loaded.Instructions()[2]->File, "wave.mc");
}

TEST_F(PrecompiledTest, SaveAndLoadThroughTheHost) {
  auto script = Sample();
  EXPECT_EQ(script->Save("pak::Bin\\Scripts\\wave.mc.c"), 1);
  TCompiledScript loaded;
  EXPECT_EQ(loaded.Load("pak::Bin\\Scripts\\wave.mc.c"), 1);
  EXPECT_EQ(Describe(loaded), Describe(*script));
  // A missing file gives 0 and leaves the script that was loaded before as it was.
  EXPECT_EQ(loaded.Load("missing.c"), 0);
  EXPECT_EQ(Describe(loaded), Describe(*script));
  // An empty script writes nothing.
  TCompiledScript empty;
  EXPECT_EQ(empty.Save("empty.c"), 0);
  EXPECT_FALSE(_host.Files.count("empty.c"));
}

TEST_F(PrecompiledTest, CompilePrefersAPrecompiledFileOutsideDeveloperMode) {
  _host.Files["wave.mc"] = SAMPLE;
  // No precompiled file exists yet, so this compiles the source and logs nothing.
  auto fromSource = TCompiler::Compile("wave.mc");
  ASSERT_TRUE(fromSource);
  EXPECT_TRUE(_host.LogLines.empty());

  // A precompiled file made from this very source is used (the log says so).
  ASSERT_TRUE(fromSource->Save("wave.mc.c"));
  auto used = TCompiler::Compile("wave.mc");
  ASSERT_TRUE(used);
  EXPECT_EQ(Describe(*used), Describe(*fromSource));
  ASSERT_EQ(_host.LogLines.size(), 1u);
  EXPECT_EQ(_host.LogLines[0], (std::pair<std::string, int>("Using precompiled script file: wave.mc.c", 3)));

  // Shipped without its source, a precompiled file of other code is used as it stands.
  auto other = TCompiler::InternalCompile("var x = 1;", "lone.mc");
  // lone.mc itself is never put into Files, so there is no source to compare the precompiled file
  // with.
  ASSERT_TRUE(other->Save("lone.mc.c"));
  auto lone = TCompiler::Compile("lone.mc");
  ASSERT_TRUE(lone);
  EXPECT_EQ(Describe(*lone), Describe(*other));

  // The matching wave.mc.c is still present, so the empty log shows that developer mode passes it
  // over without a word.
  _host.Developer = true;
  _host.LogLines.clear();
  EXPECT_EQ(Describe(*TCompiler::Compile("wave.mc")), Describe(*fromSource));
  EXPECT_TRUE(_host.LogLines.empty());
  _host.Developer = false;

  // Stale (the source was edited after), damaged or foreign files are passed
  // over with a warning and the source is compiled.
  const std::string edited = std::string(SAMPLE) + "var Added = 2;\n";
  // The stale case copies the saved bytes here, before the loop starts to overwrite wave.mc.c.
  const std::pair<const char*, std::string> cases[] = {
      {"stale", _host.Files["wave.mc.c"]},
      {"damaged", "MCC\x01"},
      {"foreign", "not a script"},
  };
  _host.Files["wave.mc"] = edited;
  // Compiled directly from the edited text, this is what each case must produce; a result taken
  // from the old file would lack Added.
  auto fromEdited = TCompiler::InternalCompile(edited, "wave.mc");
  for (auto& [name, file] : cases) {
    _host.LogLines.clear();
    _host.Files["wave.mc.c"] = file;
    auto compiled = TCompiler::Compile("wave.mc");
    ASSERT_TRUE(compiled) << name;
    EXPECT_EQ(Describe(*compiled), Describe(*fromEdited)) << name;
    ASSERT_EQ(_host.LogLines.size(), 1u) << name;
    EXPECT_EQ(_host.LogLines[0].second, 2) << name;
    EXPECT_NE(_host.LogLines[0].first.find("Ignoring precompiled script file wave.mc.c"), std::string::npos) << name;
  }
  // The hash follows the source text, so the added line gives the script a different one.
  EXPECT_NE(fromEdited->SourceHash, fromSource->SourceHash);
}

TEST_F(PrecompiledTest, UnreadableSourceIsAStreamErrorNotACompileError) {
  // This failure leaves a known error text behind, so the last check can tell whether the stream
  // error changed it.
  EXPECT_FALSE(TCompiler::CompileString("x = 1;"));
  const std::string before = TCompiler::GetError();
  try {
    TCompiler::Compile("pak::Bin\\Scripts\\nothing.mc");
    // Reached only if Compile returns normally, which would otherwise let the test pass without an
    // exception.
    FAIL() << "no exception";
  } catch (const TStreamReadException& e) {
    EXPECT_STREQ(e.what(), "Error reading from stream");
  }
  EXPECT_EQ(TCompiler::GetError(), before);
}

TEST_F(PrecompiledTest, EveryTruncationIsRejected) {
  auto bytes = Sample()->SaveToBytes();
  // Tries each shorter length, from 0 to one byte below the full size. A cut may fall inside a
  // number, a text or an operand, and the script must stay empty wherever it falls.
  for (size_t n = 0; n < bytes.size(); ++n) {
    TCompiledScript s;
    EXPECT_FALSE(s.LoadFromBytes(std::span(bytes.data(), n))) << n;
    EXPECT_TRUE(s.Instructions().empty());
    EXPECT_TRUE(s.Symbols().empty());
  }
}

TEST_F(PrecompiledTest, RandomDamageNeverCrashes) {
  auto bytes = Sample()->SaveToBytes();
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    auto copy = bytes;
    // Changes 1 to 4 bytes, depending on the round. A position may be hit twice, or a byte may
    // receive the value it already had.
    for (int k = 0; k < 1 + round % 4; ++k) copy[rng() % copy.size()] = static_cast<uint8_t>(rng());
    TCompiledScript s;
    // Damage may hit a harmless field such as a line number, so a successful load is allowed; what
    // counts is the state it leaves.
    if (s.LoadFromBytes(copy)) {
      // Whatever loads keeps the invariants the machine relies on.
      ASSERT_TRUE(s.Symbols()[0]->IsFunction());
      for (auto& in : s.Instructions())
        for (auto& op : in->Operands)
          if (op && op->DataType == TDataType::Register) {
            // Registers are numbered from 0, so the count itself is already out of range.
            ASSERT_LT(op->Register, SCRIPT_REGISTER_COUNT);
          }
    }
  }
}

// A small hand-written file: the global function with one global slot, a
// global variable, a native, and five instructions:
//   0 LOAD_INT r0, #5   1 STORE r0, [0]   2 CALL native   3 JMP @4   4 RETURN
struct TFileSpec {
  // The defaults together describe a valid file. A test changes a field or two and writes the
  // bytes, so a refusal can be traced to that change.
  std::string Magic = "MCC";
  int32_t Format = PRECOMPILED_FORMAT;
  int32_t InstructionCount = 5, SymbolCount = 3, FileCount = 1;
  // Lengths are kept apart from the texts, so a file can claim a length that its text does not
  // have.
  int32_t FileNameLength = 4;
  uint8_t RootKind = 1;
  // One local slot in the root makes 0 the sole valid index for the global variable below.
  int32_t RootLocals = 1, RootEntry = 0;
  uint8_t VariableKind = 2, VariableType = 2;
  int32_t VariableIndex = 0, VariableScope = 0;
  int32_t NativeScope = 0, NameLength = 1;
  uint8_t LoadOpcode = 48, Present = 1;
  // The operand types used in this file are 1 for an integer, 2 for a stack index, 3 for a
  // register, 4 for a symbol and 5 for a jump target.
  int32_t LoadType = 3, LiteralType = 1;
  uint8_t Register = 0;
  // Symbol 2 is the native and instruction 4 the final RETURN, so one step further, 3 or 5, is out
  // of range.
  int32_t StackIndex = 0, CallSymbol = 2, JumpTarget = 4, FileIndex = 0;
  bool Trailing = false;

  // The order is fixed: magic, header numbers, file names, symbols with parents before children,
  // then instructions. No padding lies between the fields.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    auto byte = [&](uint8_t v) { b.push_back(v); };
    auto i32 = [&](int32_t v) {
      // Writes the low byte first, so 5 becomes 05 00 00 00. The cast to unsigned makes a negative
      // value shift as its bit pattern, and -1 becomes four FF bytes.
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    };
    auto text = [&](int32_t length, const std::string& s) {
      // Writes the length it was given, not s.size(), which is how a wrong length gets into the
      // file.
      i32(length);
      b.insert(b.end(), s.begin(), s.end());
    };
    b.insert(b.end(), Magic.begin(), Magic.end());
    i32(Format), i32(0x12345678), i32(0x0abcdef0);
    i32(InstructionCount), i32(SymbolCount), i32(FileCount);
    text(FileNameLength, "a.mc");
    // The root comes first with parent -1, meaning none; the other two symbols name their parent
    // by its index in this table.
    byte(RootKind), i32(RootEntry), i32(RootLocals), byte(1), byte(0), text(8, "$_GLOBAL"), i32(-1);
    byte(VariableKind), byte(VariableType), i32(VariableIndex), byte(0), byte(0), byte(0), text(NameLength, "v"), i32(VariableScope);
    byte(1), i32(0), i32(0), byte(0), byte(0), text(1, "n"), i32(NativeScope);
    auto head = [&](uint8_t op) { byte(op), i32(3), i32(7), i32(FileIndex); };
    // Three operand slots follow, each opened by a flag byte. After a 1 come the type and the
    // value; a 0 ends the slot at once, so RETURN needs just three zero bytes.
    head(LoadOpcode), byte(Present), i32(LoadType), byte(Register), byte(1), i32(LiteralType), i32(5), byte(0);
    head(1), byte(1), i32(3), byte(0), byte(1), i32(2), i32(StackIndex), byte(0);
    head(39), byte(1), i32(4), i32(CallSymbol), byte(0), byte(0);
    head(20), byte(1), i32(5), i32(JumpTarget), byte(0), byte(0);
    head(40), byte(0), byte(0), byte(0);
    // One byte more than the counts account for, so a loader has to check that it reached the very
    // end.
    if (Trailing) byte(0);
    return b;
  }
};

TEST_F(PrecompiledTest, HandWrittenFileLoads) {
  TCompiledScript s;
  std::string why;
  ASSERT_TRUE(s.LoadFromBytes(TFileSpec{}.Bytes(), &why)) << why;
  // Shows that the defaults are read as intended; without that, the refusals in the next test
  // would prove nothing.
  EXPECT_EQ(DisassembleInstructions(s, 0, 5), "LOAD_INT r0, #5\nSTORE r0, [0]\nCALL \"n\"\nJMP @4\nRETURN\n");
  EXPECT_EQ(s.Instructions()[0]->ToString(), "a.mc(3:7): LOAD_INT");
}

TEST_F(PrecompiledTest, CorruptFilesAreRejected) {
  // Many cases sit just past a limit: register 6 where 0 to 5 exist, jump target 5 with
  // instructions 0 to 4, symbol 3 in a table of three, and slot 1 in a heap of one. The huge
  // counts and lengths must be refused although the file is tiny.
  const std::pair<const char*, std::function<void(TFileSpec&)>> cases[] = {
      {"magic", [](TFileSpec& f) { f.Magic = "MCX"; }},
      {"another format", [](TFileSpec& f) { f.Format = PRECOMPILED_FORMAT + 1; }},
      {"the format without a version", [](TFileSpec& f) { f.Format = 5; }},
      {"no instructions", [](TFileSpec& f) { f.InstructionCount = 0; }},
      {"negative symbol count", [](TFileSpec& f) { f.SymbolCount = -1; }},
      {"huge instruction count", [](TFileSpec& f) { f.InstructionCount = 0x7fffffff; }},
      {"huge file count", [](TFileSpec& f) { f.FileCount = 0x40000000; }},
      {"negative text length", [](TFileSpec& f) { f.FileNameLength = -4; }},
      {"text longer than the file", [](TFileSpec& f) { f.NameLength = 1 << 30; }},
      {"unknown symbol kind", [](TFileSpec& f) { f.VariableKind = 5; }},
      {"root is no function", [](TFileSpec& f) { f.RootKind = 3; }},
      {"parent after child", [](TFileSpec& f) { f.VariableScope = 2; }},
      {"parent out of range", [](TFileSpec& f) { f.NativeScope = -2; }},
      {"huge global heap", [](TFileSpec& f) { f.RootLocals = 0x7fffffff; }},
      {"entry point out of range", [](TFileSpec& f) { f.RootEntry = 5; }},
      {"global outside the heap", [](TFileSpec& f) { f.VariableIndex = 1; }},
      {"bad variable type", [](TFileSpec& f) { f.VariableType = 3; }},
      {"file index out of range", [](TFileSpec& f) { f.FileIndex = 1; }},
      {"operand flag neither 0 nor 1", [](TFileSpec& f) { f.Present = 2; }},
      {"operand type beyond null", [](TFileSpec& f) { f.LoadType = 12; }},
      {"register beyond the six", [](TFileSpec& f) { f.Register = 6; }},
      {"missing register operand", [](TFileSpec& f) { f.Present = 0; f.LoadType = 0; }},
      {"operand of the wrong kind", [](TFileSpec& f) { f.LiteralType = 2; }},
      {"stack index outside the heap", [](TFileSpec& f) { f.StackIndex = 1; }},
      {"stack index outside the frame", [](TFileSpec& f) { f.StackIndex = -4; }},
      {"frame marker as a slot", [](TFileSpec& f) { f.StackIndex = -1; }},
      {"symbol index out of range", [](TFileSpec& f) { f.CallSymbol = 3; }},
      {"call of a variable", [](TFileSpec& f) { f.CallSymbol = 1; }},
      {"jump past the end", [](TFileSpec& f) { f.JumpTarget = 5; }},
      {"negative jump", [](TFileSpec& f) { f.JumpTarget = -1; }},
      {"trailing bytes", [](TFileSpec& f) { f.Trailing = true; }},
  };
  for (auto& [name, change] : cases) {
    // A fresh spec for each case keeps one change from hiding the next.
    TFileSpec spec;
    change(spec);
    TCompiledScript s;
    std::string why;
    EXPECT_FALSE(s.LoadFromBytes(spec.Bytes(), &why)) << name;
    // A refusal must come with a reason, and nothing read before the fault may remain in the
    // script.
    EXPECT_FALSE(why.empty()) << name;
    EXPECT_TRUE(s.Instructions().empty() && s.Symbols().empty()) << name;
  }
  // The root frame's own slot -2 is valid, and so is an unknown opcode without operands.
  TFileSpec local;
  local.StackIndex = -2;
  TCompiledScript s;
  EXPECT_TRUE(s.LoadFromBytes(local.Bytes()));
}

TEST_F(PrecompiledTest, LoadingKeepsAnExistingScriptOnFailure) {
  TCompiledScript s;
  ASSERT_TRUE(s.LoadFromBytes(TFileSpec{}.Bytes()));
  TFileSpec bad;
  // The bad register sits in the first instruction, after the header, file names and symbols have
  // been read, so a loader that filled s as it went would already have changed it.
  bad.Register = 9;
  // A failed load keeps what was there rather than leaving it half-filled.
  const std::string before = Describe(s);
  EXPECT_FALSE(s.LoadFromBytes(bad.Bytes()));
  EXPECT_EQ(Describe(s), before);
  // Here the failure comes at the magic bytes, the earliest point, and the old script must survive
  // that as well.
  EXPECT_FALSE(s.LoadFromBytes(std::vector<uint8_t>{'M', 'C', 'X'}));
  EXPECT_EQ(Describe(s), before);
}

// These tests use real files, in a directory made for each test and removed after it.
class ScriptDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any host left over from elsewhere, so that locations are looked up on the disk;
    // TearDown does the same for the tests that follow.
    ResetScriptHost();
    // The test's name is part of the path, so two tests do not share files.
    _dir = std::filesystem::temp_directory_path() /
           ("rotfall_script_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(_dir / "Scripts");
  }
  void TearDown() override {
    std::filesystem::remove_all(_dir);
    ResetScriptHost();
  }
  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps line ends and zero bytes as given. The temporary stream closes at the end
    // of the statement, so the file is complete before it is read.
    std::ofstream(_dir / name, std::ios::binary) << bytes;
  }
  // Script locations use backslashes, so on a system with forward slashes this also checks that
  // the host turns them back.
  std::string Location(const std::string& name) {
    std::string loc = (_dir / name).string();
    for (char& c : loc)
      if (c == '/') c = '\\';
    return loc;
  }
  std::filesystem::path _dir;
};

TEST_F(ScriptDiskTest, TextEncodingsByByteOrderMark) {
  // The loaded text has one byte per character, and a character above 255 becomes a single "?", a
  // surrogate pair included. The UTF-16 rows pass their length because they contain zero bytes: a
  // 2-byte mark plus four units of 2 bytes is 10, and five units make 12.
  const std::pair<std::string, std::string> cases[] = {
      {"var a;\xe9", "var a;\xe9"},                                   // plain bytes
      {"\xEF\xBB\xBFvar \xC3\xA9\xE2\x82\xAC", "var \xe9?"},            // UTF-8: e-acute kept, euro sign beyond 255
      {std::string("\xFF\xFEv\0a\0r\0\xE9\0", 10), "var\xe9"},          // UTF-16 little-endian
      {std::string("\xFE\xFF\0v\0a\0r\xD8\x3D\xDE\x00", 12), "var?"},   // UTF-16 big-endian, a surrogate pair
  };
  for (auto& [bytes, text] : cases) {
    Write("Scripts/t.mc", bytes);
    EXPECT_EQ(LoadScriptText(Location("Scripts/t.mc")), text);
  }
  // A missing file throws and is not mistaken for an empty script.
  EXPECT_THROW(LoadScriptText(Location("Scripts/none.mc")), TStreamReadException);
}

TEST_F(ScriptDiskTest, PakLocationsGoThroughTheRegisteredScheme) {
  // With no factory for the scheme, the answer is false and not an exception.
  EXPECT_FALSE(ScriptFileExists("pak::Bin\\Config\\Scripts\\header.mc"));
  int id = RegisterStreamFactory("pak", [](std::string_view, std::string_view, std::string_view path, bool readable, bool writeable) -> StreamRef {
    // Returning null refuses the request, so any other path and any attempt to write count as not
    // available.
    if (path != "Bin\\Config\\Scripts\\header.mc" || writeable) return nullptr;
    return std::make_shared<TBankStream>(std::make_shared<TBank>("const A = 1;", 12), readable, false);
  });
  EXPECT_TRUE(ScriptFileExists("pak::Bin\\Config\\Scripts\\header.mc"));
  // The text never declares A, so it compiles only if the header is read through the factory.
  auto script = TCompiler::CompileString("var b = A;");
  // Comes before the assertion, because a failed ASSERT leaves the test at once and would keep the
  // factory registered for later tests.
  UnregisterStreamFactory(id);
  ASSERT_TRUE(script) << TCompiler::GetError();
  EXPECT_TRUE(script->FindVariable("a"));
  // The same text now fails, which shows that A came from the header and was not kept from the
  // earlier compile.
  EXPECT_FALSE(TCompiler::CompileString("var b = A;"));
}

TEST_F(ScriptDiskTest, PrecompiledFileOnDisk) {
  // Declared outside the block so that the script outlives the memory host; once that host is
  // gone, Save writes to the disk.
  TCompiledScriptPtr script;
  {
    TMemoryScriptHost memory;  // serves the header
    script = TCompiler::CompileString("var a = 1;");
  }
  ASSERT_TRUE(script);
  EXPECT_EQ(script->Save(Location("Scripts/a.mc.c")), 1);
  EXPECT_TRUE(ScriptFileExists(Location("Scripts/a.mc.c")));
  TCompiledScript loaded;
  EXPECT_EQ(loaded.Load(Location("Scripts/a.mc.c")), 1);
  EXPECT_EQ(loaded.SaveToBytes(), script->SaveToBytes());
  // Save does not create a missing folder; it reports the failure as 0.
  EXPECT_EQ(script->Save(Location("NoSuchFolder/a.mc.c")), 0);
}

}  // namespace
