// Compiler throughput on a generated script of many functions, globals and
// natives, and the precompiled-file loader on its output.
#include <benchmark/benchmark.h>

#include <string>

#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Lexer.h"
#include "script/ScriptIO.h"

namespace {

// Times the lexer, the compiler and the precompiled loader on generated source whose size grows
// with the function count. The same generator feeds all three, and the loader's input is compiled
// from it once, before timing starts. None of the benchmarks runs the script, so it only has to
// compile. The two that compile first install a host whose files are empty, while the lexer needs
// no host.
std::string GeneratedScript(int functions) {
  std::string s;
  for (int i = 0; i < functions; ++i) s += "var Global" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  for (int i = 0; i < functions; ++i) {
    std::string n = std::to_string(i);
    // Each handler calls the one before it, and Handler0 calls itself; that recursion is harmless
    // here because nothing executes it.
    s += "function Handler" + n + "(a, b) {\n"
         "  var total = 0;\n"
         "  for (var i = 0; i < a; i++) { total += i * b + Global" + n + "; }\n"
         "  if (total > 100) { Log(\"big \" + total); } else if (total < 0) Log(\"negative\"); else Log(\"small\");\n"
         "  switch (b) { case 1: total = total << 1; default: total = -total; }\n"
         "  for (var it; eachin Players) { Give(it, \"Pistol\", total); }\n"
         "  return total + Handler" + std::to_string(i ? i - 1 : 0) + "(1, 2);\n"
         "}\n";
  }
  // Players comes last, after the functions that use it, so the compiler meets the name before its
  // declaration.
  return s + "var Players;\n";
}

// Every file reads empty, the header too.
class TEmptyFilesScriptHost : public TNoScriptHost {
 public:
  // An empty vector inside the optional means a file that exists with no content, which differs
  // from nullopt.
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view) override { return std::vector<uint8_t>{}; }
};

void InstallHeader() {
  // The static initialiser runs the lambda on the first call only, and the host is static too, so
  // the installed pointer outlives each benchmark.
  static bool done = [] {
    static TEmptyFilesScriptHost host;
    SetScriptHost(&host);
    return true;
  }();
  (void)done;
}

void BM_LexScript(benchmark::State& state) {
  const std::string text = GeneratedScript(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TLexer lexer;
    benchmark::DoNotOptimize(lexer.Analyse(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexScript)->Arg(100)->Arg(1000);

void BM_CompileScript(benchmark::State& state) {
  InstallHeader();
  const std::string text = GeneratedScript(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TCompiler::CompileString(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CompileScript)->Arg(100)->Arg(1000);

void BM_LoadPrecompiled(benchmark::State& state) {
  InstallHeader();
  auto bytes = TCompiler::CompileString(GeneratedScript(static_cast<int>(state.range(0))))->SaveToBytes();
  for (auto _ : state) {
    TCompiledScript script;
    benchmark::DoNotOptimize(script.LoadFromBytes(bytes));
  }
  // Counts compiled bytes, not source text, so this rate can't be set against those of the other
  // two benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadPrecompiled)->Arg(100)->Arg(1000);

}  // namespace
