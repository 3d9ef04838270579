// Building a text by appending to a variable, one kind of value per
// workload, at growing lengths: each must stay linear (Google Benchmark's
// fitted complexity, and the time per round the same at every length).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/ScriptIO.h"
#include "script/VirtualMachine.h"

namespace {

const char* kScript = R"(
var G = "";
function AppendInt(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + i; } return s; }
function AppendIntLiteral(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + 7; } return s; }
function AppendFloat(n) { var s = ""; var f = 2.5; var i; for (i = 0; i < n; i++) { s = s + f; } return s; }
function AppendFloatLiteral(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + 1.5; } return s; }
function AppendText(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + "ab"; } return s; }
function AppendObject(n) { var s = ""; var o = CreateList(); var i; for (i = 0; i < n; i++) { s = s + o; } return s; }
function AppendNull(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + null; } return s; }
function AppendCompound(n) { var s = ""; var i; for (i = 0; i < n; i++) { s += i; } return s; }
function AppendSeveral(n) { var s = ""; var i; for (i = 0; i < n; i++) { s = s + i + "," + 0.5; } return s; }
function AppendGlobal(n) { G = ""; var i; for (i = 0; i < n; i++) { G = G + i; } return G; }
)";

class TEmptyFilesScriptHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view) override { return std::vector<uint8_t>{}; }
};

struct TMachine {
  TScriptProcessPtr Process;
  TScriptThreadPtr Thread;
  TMachine() {
    static TEmptyFilesScriptHost host;
    SetScriptHost(&host);
    TVirtualMachine::ClearFunctions();
    RegisterCoreNatives();
    auto script = TCompiler::CompileString(kScript);
    if (!script) std::fprintf(stderr, "%s\n", TCompiler::GetError().c_str());
    Process = TVirtualMachine::CreateProcess(script);
    Thread = Process->CreateThread();
  }
};

TMachine& Machine() {
  static TMachine m;
  return m;
}

// One call builds the text of n rounds; an error (the call stopped) is the
// benchmark's error, as a quadratic build past the budget would be.
void BuildText(benchmark::State& state, const char* fn) {
  TScriptThread& t = *Machine().Thread;
  const int n = static_cast<int>(state.range(0));
  // The game's frame-sized limit would stop the longest quadratic builds
  // before their time showed.
  const int limit = TVirtualMachine::SyncCallTimeout;
  TVirtualMachine::SyncCallTimeout = 60 * 1000;
  size_t length = 0;
  for (auto _ : state) {
    t.PassParameterInteger(n);
    if (!t.Invoke(fn, 0)) {
      state.SkipWithError(t.LastError().c_str());
      break;
    }
    length = t.GetReturnValue().StringValue.size();
  }
  TVirtualMachine::SyncCallTimeout = limit;
  state.SetComplexityN(n);
  state.counters["chars"] = static_cast<double>(length);
  state.counters["per_round"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#define TEXT_BUILD(Name)                                                      \
  void BM_TextBuild_##Name(benchmark::State& s) { BuildText(s, "Append" #Name); } \
  BENCHMARK(BM_TextBuild_##Name)->RangeMultiplier(4)->Range(4096, 65536)->Complexity(benchmark::oN)

TEXT_BUILD(Int);
TEXT_BUILD(IntLiteral);
TEXT_BUILD(Float);
TEXT_BUILD(FloatLiteral);
TEXT_BUILD(Text);
TEXT_BUILD(Object);
TEXT_BUILD(Null);
TEXT_BUILD(Compound);
TEXT_BUILD(Several);
TEXT_BUILD(Global);

}  // namespace
