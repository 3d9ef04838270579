// MasterHost() in an object of its own: the master server's messages reach
// it, and the master server links none of the game's client side.
#include "core/Engine.h"
#include "core/Startup.h"
#include "net/GameInfo.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace {

void SetEngineSetting(const std::string& key, const std::string& value) {
  if (!GameEngine || !GameEngine->_configFile) return;
  TGameINIFile& cfg = GameEngine->Config();
  for (const TField* f : cfg.GetType().Fields())
    if (EqualsNoCase(f->MetaData("name"), key)) {
      f->SetText(cfg, value);
      return;
    }
}

void EndWithBox(const std::string& text) {
  Notify(text, true);
  ExitProgram(1);
}

TMasterHost DefaultHost() {
  TMasterHost h;
  h.SetSetting = SetEngineSetting;
  h.EndProgram = EndWithBox;
  return h;
}

}  // namespace

TMasterHost& MasterHost() {
  static TMasterHost host = DefaultHost();
  return host;
}

void ResetMasterHost() { MasterHost() = DefaultHost(); }
