// In-memory files and log for script tests: installs itself as the script
// host and puts the absent (disk) host back when it goes away.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"

// Names are folded to lower case on every store and lookup, so a script finds its file whatever
// case it uses. A test that fills Files directly has to use lower-case keys.
class TMemoryScriptHost : public TNoScriptHost {
 public:
  std::map<std::string, std::string> Files;  // location (lower case) -> bytes
  std::vector<std::pair<std::string, int>> LogLines;
  bool Developer = false;

  TMemoryScriptHost() {
    // The header has to exist before the first compile, even if empty, because the compiler
    // reports an error when it cannot read one.
    Files[ToLower(TCompiler::HEADER_LOCATION)] = "";
    SetScriptHost(this);
  }
  ~TMemoryScriptHost() override { ResetScriptHost(); }
  // The script host is registered by address, and a copy going away would reset the host while the
  // original is still in use.
  TMemoryScriptHost(const TMemoryScriptHost&) = delete;
  TMemoryScriptHost& operator=(const TMemoryScriptHost&) = delete;

  // An absent file gives nullopt, an empty one an empty vector.
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view loc) override {
    auto it = Files.find(ToLower(loc));
    if (it == Files.end()) return std::nullopt;
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  }
  bool WriteFile(std::string_view loc, std::span<const uint8_t> bytes) override {
    Files[ToLower(loc)] = std::string(bytes.begin(), bytes.end());
    return true;
  }
  bool FileExists(std::string_view loc) override { return Files.count(ToLower(loc)) > 0; }
  bool DeveloperMode() override { return Developer; }
  void Log(const std::string& text, int level) override { LogLines.emplace_back(text, level); }

  void SetHeader(std::string text) { Files[ToLower(TCompiler::HEADER_LOCATION)] = std::move(text); }
};
