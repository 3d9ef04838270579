#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the real rfscript program on a script file in a temporary folder.
class RfscriptTest : public ::testing::Test {
 protected:
  fs::path _dir;
  void SetUp() override {
    char name[] = "/tmp/rfscript_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    _dir = name;
  }
  void TearDown() override { fs::remove_all(_dir); }

  struct TResult {
    int Status;
    std::string Out, Err;
  };
  TResult Run(const std::string& source, const std::string& env = "") {
    std::ofstream(_dir / "test.mc") << source;
    return Command("run test.mc", env);
  }
  // rfscript with these arguments, in the folder, with its per-user folder
  // there too and no one to answer dialogs; env adds variables.
  TResult Command(const std::string& args, const std::string& env = "") {
    const fs::path program = fs::path(ROTFALL_BINARY_DIR) / "bin" / "rfscript";
    if (!fs::exists(program)) return {-1, "", "no rfscript program"};
    const std::string cmd = "cd '" + _dir.string() + "' && " + env + " XDG_DATA_HOME='" + _dir.string() +
                            "/home' ROTFALL_HEADLESS=1 '" + program.string() + "' " + args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    auto read = [&](const char* f) {
      std::stringstream s;
      s << std::ifstream(_dir / f).rdbuf();
      return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("out.txt"), read("err.txt")};
  }
};

TEST_F(RfscriptTest, RunsUntilThreadsEnd) {
  auto r = Run("var n = 0;\nfunction Main() { Timeout(5, \"Tick\"); Sleep(20); Print(\"n=\" + n); }\nfunction Tick() { n++; Print(\"tick\"); }\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "Script: tick\nScript: n=1\n");
  EXPECT_EQ(r.Err, "");
}

TEST_F(RfscriptTest, ScriptErrorIsReportedAndFails) {
  auto r = Run("function Main() {\n  Print(\"before\");\n  var z = 0;\n  Print(1 % z);\n  Print(\"never\");\n}\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "Script: before\n");
  EXPECT_EQ(r.Err.rfind("\t(File:'test.mc' Line:6 Offset:", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find(") Integer modulus by zero.\n"), std::string::npos) << r.Err;
}

// Six million rounds of a loop with a native call in the global code: tens
// of millions of steps, far more than the game lets a call take.
TEST_F(RfscriptTest, LongGlobalCodeRunsToItsEnd) {
  auto r = Run("function Work(n) { var t = 0; var i; for (i = 0; i < n; i++) { t = t + Abs(i % 7); } return t; }\n"
               "var Total = Work(6000000);\n"
               "function Main() { Print(\"total=\" + Int(Total)); }\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "Script: total=17999997\n");
  EXPECT_EQ(r.Err, "");
}

TEST_F(RfscriptTest, CompileErrorFails) {
  auto r = Run("function Main() { Print(1 +; }");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("test.mc(3,"), std::string::npos) << r.Err;
}

// The corpus: one script per family of natives, each ending in its own
// "all passed" line.
TEST_F(RfscriptTest, CorpusPasses) {
  const fs::path corpus = fs::path(ROTFALL_SOURCE_DIR) / "tests" / "script" / "corpus";
  for (const char* family : {"core", "files", "entities", "media"}) {
    auto r = Command("run '" + (corpus / (std::string(family) + ".mc")).string() + "'");
    EXPECT_EQ(r.Status, 0) << family << ": " << r.Err;
    EXPECT_EQ(r.Out, "Script: " + std::string(family) + ": all passed\n") << family;
  }
  // The file script's data folder lies in the per-user folder.
  EXPECT_TRUE(fs::exists(_dir / "home" / "Rotfall" / "Scripts"));
}

// A script writes 256 KiB at a time to a stream it never closes, on past the
// file size cap: each write past it is a script error of its own, the
// script goes on, and the stream it still holds when the program ends goes
// with the machine harmlessly. The allocator scribbles over what is freed
// (no per-thread cache), so a stream that touched freed bookkeeping then
// crashes every time rather than now and then.
TEST_F(RfscriptTest, WritesPastTheFileCapAreScriptErrorsAndTheEndIsSound) {
  auto r = Run(
      "var f;\nvar chunk = \"x\";\nvar tries = 0;\n"
      "function Main() {\n"
      "  var n = 1;\n"
      "  while (n < 262144) { chunk = chunk + chunk; n = n * 2; }\n"
      "  f = WriteFile(\"big.bin\");\n"
      "  WriteMore();\n"
      "}\n"
      "function WriteMore() {\n"
      "  tries++;\n"
      "  if (tries < 80) Timeout(1, \"WriteMore\");\n"
      "  WriteString(f, chunk);\n"
      "}\n",
      "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165");
  EXPECT_EQ(r.Status, 1) << r.Err;  // script errors; a crash is no exit status
  int capErrors = 0;
  std::istringstream err(r.Err);
  for (std::string line; std::getline(err, line);) {
    EXPECT_NE(line.find("WriteString\" threw exception (\"a script file may not grow beyond 16777216 bytes\")"),
              std::string::npos)
        << line;
    ++capErrors;
  }
  EXPECT_EQ(capErrors, 80 - 64);
  std::error_code ec;
  uintmax_t size = 0;
  for (const auto& e : fs::recursive_directory_iterator(_dir / "home", ec))
    if (e.path().filename() == "big.bin") size = e.file_size();
  EXPECT_EQ(size, uintmax_t(16) << 20);
}

TEST_F(RfscriptTest, DumpPrintsEachFunctionsCode) {
  std::ofstream(_dir / "test.mc") << "var a = 1;\nfunction Twice(x) { return x * 2; }\n";
  auto r = Command("dump test.mc");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("function $_GLOBAL (parameters 0, locals 1, entry 0)\n", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("function Twice (parameters 1, "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  MUL"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  RETURN\n"), std::string::npos) << r.Out;
  EXPECT_EQ(Command("dump missing.mc").Status, 1);
  EXPECT_EQ(Command("list test.mc").Status, 2);
}

}  // namespace
