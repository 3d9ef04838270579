// rfscript: compiles a script and runs it on the script machine.
//
//   rfscript run FILE [FUNCTION]
//   rfscript dump FILE
//
// run: the global code runs when the process is created; then FUNCTION (by
// default "Main", when the script declares it) is started on a thread, and
// the machine runs in 10 ms ticks until no thread has work left. The
// natives that need no running game are available: core, files, entities
// (an empty world) and media (Print writes "Script: " + its text to the
// standard output; file natives work in the script's data folder); the
// actor and game-rule natives are the game's and unknown here. Compile errors and script errors go to the standard error;
// either makes the exit status 1. The global code and the calls into the
// script may work for up to RUN_LIMIT_MS (the game stops such a call after
// a frame's worth); a script that never ends is still stopped then.
//
// dump: compiles FILE (or reads it as a precompiled file when it ends in
// ".c") and prints each function's disassembly, the global code first.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Clock.h"
#include "script/Compiler.h"
#include "core/FileNatives.h"
#include "game/MediaNatives.h"
#include "script/Natives.h"
#include "world/EntityNatives.h"
#include "script/ScriptIO.h"
#include "script/VirtualMachine.h"

namespace {

std::string DiskPath(std::string_view location) {
  std::string path(location);
  if (path.rfind("pak::", 0) == 0) path.erase(0, 5);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::optional<std::vector<uint8_t>> ReadDisk(std::string_view location) {
  std::ifstream in(DiskPath(location), std::ios::binary);
  if (!in) {
    // Without an installation the common header is simply empty.
    if (location == TCompiler::HEADER_LOCATION) return std::vector<uint8_t>{};
    return std::nullopt;
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scripts from the disk beside the tool, always compiled from source, and
// the log on stderr.
class TDiskScriptHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view location) override { return ReadDisk(location); }
  bool FileExists(std::string_view location) override { return static_cast<bool>(std::ifstream(DiskPath(location))); }
  bool DeveloperMode() override { return true; }  // always the source, never a stale precompiled file
  void Log(const std::string& text, int level) override {
    static const char* prefix[] = {"[FATAL] ", "[ERROR] ", "[WARNING] ", ""};
    std::fprintf(stderr, "%s%s\n", prefix[level >= 0 && level <= 3 ? level : 3], text.c_str());
  }
};

// A developer's script may work at its top level for as long as a test of
// it takes; the limit stops only a script that never ends.
constexpr int RUN_LIMIT_MS = 10 * 60 * 1000;

int Usage() {
  std::fprintf(stderr, "usage: rfscript run FILE [FUNCTION]\n       rfscript dump FILE\n");
  return 2;
}

int Dump(const TCompiledScript& script) {
  for (auto& s : script.Symbols()) {
    const TFunctionSymbol* fn = s->AsFunction();
    if (!fn || !fn->IsDeclared) continue;
    std::printf("function %s (parameters %d, locals %d, entry %d)\n", fn->Identifier.c_str(), fn->ParameterCount,
                fn->LocalDataSize, fn->EntryPoint);
    const std::string code = DisassembleFunction(script, *fn);
    size_t at = 0;
    while (at < code.size()) {
      size_t end = code.find('\n', at);
      if (end == std::string::npos) end = code.size();
      std::printf("  %s\n", code.substr(at, end - at).c_str());
      at = end + 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 3 ? argv[1] : "";
  if (command != "run" && command != "dump") return Usage();
  const std::string file = argv[2];
  const std::string entry = argc > 3 ? argv[3] : "Main";

  static TDiskScriptHost host;
  SetScriptHost(&host);

  RegisterCoreNatives();
  RegisterFileNatives();
  RegisterEntityNatives();
  RegisterMediaNatives();
  TVirtualMachine::SetErrorHandler([](TScriptThread&, const TScriptError& e) { std::fprintf(stderr, "%s\n", e.what()); });
  TVirtualMachine::SyncCallTimeout = RUN_LIMIT_MS;

  TCompiledScriptPtr script;
  if (command == "dump" && file.size() > 2 && file.compare(file.size() - 2, 2, ".c") == 0) {
    script = std::make_shared<TCompiledScript>();
    std::string why;
    if (!script->Load(file, &why)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
      return 1;
    }
    return Dump(*script);
  }
  try {
    script = TCompiler::Compile(file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
    return 1;
  }
  if (!script) {
    std::fprintf(stderr, "%s\n", TCompiler::GetError().c_str());
    return 1;
  }

  if (command == "dump") return Dump(*script);

  auto process = TVirtualMachine::CreateProcess(script);
  auto thread = process->CreateThread();
  if (argc > 3 && !script->FindFunction(entry)) {
    std::fprintf(stderr, "%s: no function \"%s\"\n", file.c_str(), entry.c_str());
    return 1;
  }
  thread->Invoke(entry, 1);
  for (;;) {
    bool work = false;
    for (auto& t : process->ThreadList) work = work || t->HasWork();
    if (!work) break;
    TVirtualMachine::Execute(10);
    Delay(1);
  }
  return TVirtualMachine::ErrorCount() > 0 ? 1 : 0;
}
