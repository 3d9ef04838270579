// Feeds arbitrary text to the script lexer and compiler, and arbitrary bytes
// to the precompiled-file loader; a compiled result must survive a round trip
// through its own file format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/CompiledScript.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"

// Every file reads empty (the header too); nothing is logged.
class TQuietScriptHost : public TNoScriptHost {
 public:
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view) override { return std::vector<uint8_t>{}; }
  void Log(const std::string&, int) override {}
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = [] {
    static TQuietScriptHost host;
    SetScriptHost(&host);
    return true;
  }();
  (void)installed;

  TCompiledScript loaded;
  loaded.LoadFromBytes(std::span(data, size));

  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto script = TCompiler::CompileString(text)) {
    auto bytes = script->SaveToBytes();
    TCompiledScript again;
    if (!again.LoadFromBytes(bytes) || again.SaveToBytes() != bytes) std::abort();
  } else {
    (void)TCompiler::GetError();
  }
  return 0;
}
