// MasterHost() and MasterClientHost() in an object of their own: the master
// server's messages reach them, and the master server links none of the
// game's client side.
#include "core/Engine.h"
#include "core/Startup.h"
#include "net/GameInfo.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace {
TMasterHost* installedHost = nullptr;
TMasterClientHost* installedClient = nullptr;
}  // namespace

void TMasterHost::SetSetting(const std::string& key, const std::string& value) {
  if (!GameEngine || !GameEngine->_configFile) return;
  TGameINIFile& cfg = GameEngine->Config();
  for (const TField* f : cfg.GetType().Fields())
    if (EqualsNoCase(f->MetaData("name"), key)) {
      f->SetText(cfg, value);
      return;
    }
}

void TMasterHost::EndProgram(const std::string& text) {
  Notify(text, true);
  ExitProgram(1);
}

TMasterHost& MasterHost() {
  static TNoMasterHost absent;
  return installedHost ? *installedHost : absent;
}
void SetMasterHost(TMasterHost* host) { installedHost = host; }
bool MasterHostInstalled() { return installedHost != nullptr; }
void ResetMasterHost() { SetMasterHost(nullptr); }

TMasterClientHost& MasterClientHost() {
  static TNoMasterClientHost absent;
  return installedClient ? *installedClient : absent;
}
void SetMasterClientHost(TMasterClientHost* host) { installedClient = host; }
bool MasterClientHostInstalled() { return installedClient != nullptr; }
void ResetMasterClientHost() { SetMasterClientHost(nullptr); }
