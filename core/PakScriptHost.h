// The game's answers to the script machine: files through the archives (the
// "pak::" scheme and the pak-aware FileExists), the developer marker the
// start read, and the game's log.
#pragma once

#include "script/ScriptIO.h"

class TPakScriptHost : public TNoScriptHost {
 public:
  bool FileExists(std::string_view location) override;
  bool DeveloperMode() override;
  void Log(const std::string& text, int level) override;
};
