// Runs arbitrary scripts on the script machine: the input is compiled as
// text, or else loaded as a precompiled file, and every function it declares
// is invoked and run for a few ticks under a clock that moves on by itself.
// Script errors are expected; crashes and hangs are not.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Clock.h"
#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/Natives.h"
#include "script/ScriptIO.h"
#include "script/VirtualMachine.h"

namespace {
class TSteppingClock final : public IClockSource {
 public:
  double NowMillis() override { return _now += 0.25; }
  void Sleep(double ms) override { _now += ms; }

 private:
  double _now = 0;
};
}  // namespace

// Every file reads empty (the header too); nothing is logged.
class TQuietScriptHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view) override { return std::vector<uint8_t>{}; }
  void Log(const std::string&, int) override {}
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSteppingClock clock;
  static bool installed = [] {
    static TQuietScriptHost host;
    SetScriptHost(&host);
    SetClockSource(&clock);
    RegisterCoreNatives();
    TVirtualMachine::SetErrorHandler([](TScriptThread&, const TScriptError&) {});
    TVirtualMachine::SyncCallTimeout = 20;
    return true;
  }();
  (void)installed;

  TCompiledScriptPtr script = TCompiler::CompileString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!script) {
    script = std::make_shared<TCompiledScript>();
    if (!script->LoadFromBytes(std::span(data, size))) return 0;
  }
  auto process = TVirtualMachine::CreateProcess(script);
  auto thread = process->CreateThread();
  for (auto& s : script->Symbols()) {
    auto* fn = s->AsFunction();
    if (!fn || !fn->IsDeclared) continue;
    for (int i = 0; i < fn->ParameterCount; ++i) thread->PassParameterInteger(i);
    thread->Invoke(fn->Identifier, 1);
  }
  for (int tick = 0; tick < 8 && thread->HasWork(); ++tick) TVirtualMachine::Execute(2);
  TVirtualMachine::Processes().clear();
  return 0;
}
