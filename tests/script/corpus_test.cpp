// The differential test of the script machine: every script of
// tests/script/corpus (made by generate.py there) runs as source and as a
// precompiled file, and what it shows, returns and reports must equal its
// .golden file, made by the machine before its rewrite for speed.
// ROTFALL_WRITE_GOLDEN=1 writes the golden files instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "script/CompiledScript.h"
#include "script/VmTestHost.h"

namespace {

namespace fs = std::filesystem;

std::string* g_out = nullptr;

int sf_Show(TScriptThread& t) {
  t.CheckParameterCount(1);
  if (g_out) *g_out += "  show " + Show(t.GetParameter(0)) + "\n";
  return 0;
}

// The value as "type:text", returned as a string.
int sf_Kind(TScriptThread& t) {
  t.CheckParameterCount(1);
  t.SetReturnValueString(Show(t.GetParameter(0)));
  return 0;
}

// A clock whose every read lies 1000 ms after the last: each budget check ends the slice.
class TExpiredClock final : public IClockSource {
 public:
  TExpiredClock() { _previous = SetClockSource(this); }
  ~TExpiredClock() override { SetClockSource(_previous); }
  double NowMillis() override { return _now += 1000.0; }
  void Sleep(double) override {}

 private:
  double _now = 5000.0;
  IClockSource* _previous;
};

class CorpusTest : public VmTest {
 protected:
  std::string _out;

  void SetUp() override {
    VmTest::SetUp();
    TVirtualMachine::RegisterFunction("Show", sf_Show);
    TVirtualMachine::RegisterFunction("Kind", sf_Kind);
    g_out = &_out;
    TVirtualMachine::SetErrorHandler([this](TScriptThread&, const TScriptError& e) { _out += "  error " + std::string(e.what()) + "\n"; });
  }
  void TearDown() override {
    g_out = nullptr;
    VmTest::TearDown();
  }

  // Runs every T function synchronously and every S function in slices.
  std::string Run(const TCompiledScriptPtr& script, const std::string& source) {
    _out.clear();
    auto process = TVirtualMachine::CreateProcess(script);
    auto thread = process->CreateThread();
    static const std::regex fn(R"(function ([TS]\d+)\(\))");
    for (std::sregex_iterator it(source.begin(), source.end(), fn), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (name[0] == 'T') {
        const int entered = thread->Invoke(name, 0);
        _out += name + (entered ? " = " + Show(thread->GetReturnValue()) : std::string(" failed")) + "\n";
      } else {
        TExpiredClock clock;
        const int64_t before = thread->InstructionsExecuted();
        thread->Invoke(name, 1);
        int slices = 0;
        while (thread->CallStackDepth() > 0 && slices < 100000) {
          thread->Execute(1);
          ++slices;
        }
        _out += name + " slices " + std::to_string(slices) + " steps " + std::to_string(thread->InstructionsExecuted() - before) + "\n";
      }
      _out += "  depth " + std::to_string(thread->CallStackDepth()) + " top " + std::to_string(thread->Stack().TopIndex) + "\n";
    }
    TVirtualMachine::DestroyProcess(process);
    return _out;
  }
};

std::string ReadText(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

TEST_F(CorpusTest, SameOutputAndErrorsAsTheGoldenFiles) {
  const fs::path dir = fs::path(ROTFALL_SOURCE_DIR) / "tests" / "script" / "corpus";
  const bool write = std::getenv("ROTFALL_WRITE_GOLDEN") != nullptr;
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(dir))
    // The generated scripts are named kind_N; the others beside them are
    // the natives' corpus, run by rfscript's and the natives' tests.
    if (e.path().extension() == ".mc" && std::isdigit(static_cast<unsigned char>(e.path().stem().string().back())))
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string source = ReadText(file);
    auto script = Compile(source);
    ASSERT_TRUE(script);
    const std::string got = Run(script, source);
    // The precompiled file of the script runs the same.
    auto copy = std::make_shared<TCompiledScript>();
    ASSERT_TRUE(copy->LoadFromBytes(script->SaveToBytes()));
    EXPECT_EQ(Run(copy, source), got);
    fs::path golden = file;
    golden.replace_extension(".golden");
    if (write) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, ReadText(golden));
  }
}

}  // namespace
