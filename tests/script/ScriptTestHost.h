// In-memory files and log for script tests: installs itself as the script
// host and restores the disk defaults when it goes away.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"

class TMemoryScriptHost {
 public:
  std::map<std::string, std::string> Files;  // location (lower case) -> bytes
  std::vector<std::pair<std::string, int>> LogLines;
  bool Developer = false;

  TMemoryScriptHost() {
    Files[ToLower(TCompiler::HEADER_LOCATION)] = "";
    TScriptHost h;
    h.ReadFile = [this](std::string_view loc) -> std::optional<std::vector<uint8_t>> {
      auto it = Files.find(ToLower(loc));
      if (it == Files.end()) return std::nullopt;
      return std::vector<uint8_t>(it->second.begin(), it->second.end());
    };
    h.WriteFile = [this](std::string_view loc, std::span<const uint8_t> bytes) {
      Files[ToLower(loc)] = std::string(bytes.begin(), bytes.end());
      return true;
    };
    h.FileExists = [this](std::string_view loc) { return Files.count(ToLower(loc)) > 0; };
    h.DeveloperMode = [this] { return Developer; };
    h.Log = [this](const std::string& text, int level) { LogLines.emplace_back(text, level); };
    SetScriptHost(std::move(h));
  }
  ~TMemoryScriptHost() { ResetScriptHost(); }
  TMemoryScriptHost(const TMemoryScriptHost&) = delete;
  TMemoryScriptHost& operator=(const TMemoryScriptHost&) = delete;

  void SetHeader(std::string text) { Files[ToLower(TCompiler::HEADER_LOCATION)] = std::move(text); }
};
