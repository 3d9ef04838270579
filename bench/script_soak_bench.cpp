// Soak of the script machine: a script that builds and drops texts, lists
// and lists of lists, run for ROTFALL_SOAK_SECONDS of machine time (3 by
// default; 600 for the full soak, by hand:
//   ROTFALL_SOAK_SECONDS=600 build/bin/rotfall_bench --benchmark_filter=ScriptSoak
// ). The heap in use is taken after the first tenth of the run (the first
// minute of the full soak) and at the end; the run fails when it grew by
// more than 1 MiB in between.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/ScriptIO.h"
#include "script/VirtualMachine.h"

namespace {

const char* kSoak = R"(
var Kept;
function Round(n) {
  if (Kept == null) Kept = CreateList();
  var i;
  for (i = 0; i < n; i++) {
    var s = "item" + i + "/" + (i * 0.5);
    var l = CreateList();
    ListAddLast(l, s);
    ListAddLast(l, i);
    var inner = CreateList();
    ListAddLast(inner, s + s);
    ListAddLast(l, inner);
    ListAddLast(Kept, l);
    if (CountList(Kept) > 200) ListRemove(Kept, ListFirst(Kept));
  }
  var t = "";
  for (var x; eachin Kept) { t = t + CountList(x); }
  var copy = ListCopy(Kept);
  ReverseList(copy);
  return t;
}
)";

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Every file reads empty, the header too.
class TEmptyFilesScriptHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view) override { return std::vector<uint8_t>{}; }
};

void BM_ScriptSoak(benchmark::State& state) {
  const char* env = std::getenv("ROTFALL_SOAK_SECONDS");
  const double seconds = env ? std::atof(env) : 3.0;
  static TEmptyFilesScriptHost host;
  SetScriptHost(&host);
  TVirtualMachine::ClearFunctions();
  RegisterCoreNatives();
  auto script = TCompiler::CompileString(kSoak);
  if (!script) {
    state.SkipWithError(TCompiler::GetError().c_str());
    return;
  }
  auto process = TVirtualMachine::CreateProcess(script);
  auto thread = process->CreateThread();
  size_t early = 0, late = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    // Machine time: the processor time of this process, not the wall clock.
    const std::clock_t start = std::clock();
    bool measured = false;
    for (;;) {
      thread->PassParameterInteger(500);
      thread->Invoke("Round", 0);
      ++rounds;
      const double elapsed = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
      if (!measured && elapsed >= seconds / 10) {
        early = HeapInUse();
        measured = true;
      }
      if (elapsed >= seconds) break;
    }
    late = HeapInUse();
  }
  TVirtualMachine::DestroyProcess(process);
  state.counters["rounds"] = static_cast<double>(rounds);
  state.counters["heap_early_kib"] = static_cast<double>(early) / 1024.0;
  state.counters["heap_late_kib"] = static_cast<double>(late) / 1024.0;
  if (TVirtualMachine::ErrorCount() > 0) state.SkipWithError("the soak script reported errors");
  else if (late > early + (1u << 20)) state.SkipWithError("the heap grew after the first tenth of the soak");
}
BENCHMARK(BM_ScriptSoak)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime();

}  // namespace
