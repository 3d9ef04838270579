// The program's composition root, run as the program runs it: every seam the
// program needs is closed, and one left open is named.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Services.h"
#include "net/ConnectionTester.h"
#include "net/GameInfo.h"
#include "net/NetHost.h"
#include "net/NetworkHooks.h"
#include "net/Profile.h"
#include "net/Update.h"
#include "game/FrontEnd.h"
#include "game/GameStateHost.h"
#include "frontend/MenuHost.h"
#include "world/EffectsHost.h"
#include "world/WorldHost.h"
#include "core/Console.h"
#include "core/GameINIFile.h"
#include "core/Sound.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "script/Compiler.h"
#include "script/ScriptTestHost.h"
#include "script/VirtualMachine.h"

namespace {

class ProgramWiring : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetServices();
    ResetNetHost();
    ResetUpdaterHost();
    ResetMasterHost();
    ResetMasterClientHost();
    ResetNetworkHooks();
    ResetNetworkMenus();
    ResetConnectionTestHost();
    ResetProfileHost();
    ResetMenuHost();
    ResetGameStateHost();
    ResetEffectsHost();
    ResetWorldHost();
    ResetEditorHost();
    ResetConsoleHost();
  }
};

TEST_F(ProgramWiring, TheRealCompositionLeavesNoSeamOpen) {
  InstallSubsystemServices();
  std::vector<std::string> missing = MissingJoins();
  std::string names;
  for (const std::string& m : missing) names += m + " ";
  EXPECT_TRUE(missing.empty()) << names;
}

TEST_F(ProgramWiring, AnOpenSeamIsNamed) {
  InstallSubsystemServices();
  struct TCase {
    const char* name;
    void (*clear)();
  };
  const TCase cases[] = {
      {"WorldHost", [] { ResetWorldHost(); }},
      {"EditorHost", [] { ResetEditorHost(); }},
      {"NetworkHooks", [] { ResetNetworkHooks(); }},
      {"NetworkMenus", [] { ResetNetworkMenus(); }},
      {"NetHost", [] { ResetNetHost(); }},
      {"FrontEnd", [] { SetFrontEnd(nullptr); }},
      {"EffectsHost", [] { ResetEffectsHost(); }},
      {"ProfileHost", [] { ResetProfileHost(); }},
      {"MasterClientHost", [] { ResetMasterClientHost(); }},
      {"MasterHost", [] { ResetMasterHost(); }},
      {"UpdaterHost", [] { ResetUpdaterHost(); }},
      {"ConsoleHost", [] { SetConsoleHost(nullptr); }},
      {"ConsoleAvatarHost", [] { SetConsoleAvatarHost(nullptr); }},
  };
  for (const TCase& c : cases) {
    c.clear();
    std::vector<std::string> missing = MissingJoins();
    EXPECT_NE(std::find(missing.begin(), missing.end(), c.name), missing.end()) << c.name;
  }
  EXPECT_EQ(MissingJoins().size(), std::size(cases));
}

// The world's sounds follow the effects volume the sounds read from the
// settings, and the world knows the network game's local client (a move
// zone pushes only its avatar, a joining camera opens on its own start).
TEST_F(ProgramWiring, TheWorldHearsTheSettingsEffectsVolumeAndTheLocalClient) {
  InstallSubsystemServices();
  TGameINIFile settings;
  TSettingsSoundHost sound(settings);  // as the engine's start installs it
  SetSoundHost(&sound);
  struct TCase {
    float sfx;
    int local;  // -1: no local client, as on a server
  };
  for (const TCase& c : {TCase{0.0f, 3}, TCase{0.4f, 0}, TCase{1.0f, -1}}) {
    settings.Audio_SFXVolume = c.sfx;
    auto self = std::make_shared<TNetworkClient>();
    self->_id = c.local;
    TNetwork::LocalClient = c.local >= 0 ? self : nullptr;
    EXPECT_FLOAT_EQ(WorldSFXVolume(), c.sfx);
    EXPECT_EQ(WorldLocalClientID(), c.local);
  }
  TNetwork::LocalClient = nullptr;
  ResetSoundHost();
}

// The script machine's slices show in the console's frame timings.
TEST_F(ProgramWiring, ScriptTimeIsTimedAsScriptVM) {
  InstallSubsystemServices();
  TMemoryScriptHost files;
  TConsole::Reset();
  TConsole::_timingOn = 1;
  auto script = TCompiler::CompileString("var n = 0; function Spin() { var i; for (i = 0; i < 5000; i++) n++; }");
  ASSERT_TRUE(script);
  auto process = TVirtualMachine::CreateProcess(script);
  process->CreateThread()->Invoke("Spin", 1);
  TVirtualMachine::Execute(10);
  auto it = TConsole::_timings.find("Script VM");
  ASSERT_NE(it, TConsole::_timings.end());
  EXPECT_GE(it->second->TotalCalls, 1);
  EXPECT_TRUE(TConsole::_timingStack.empty()) << "every slice closes its section";
  TVirtualMachine::Processes().clear();
  TVirtualMachine::SetTimingHooks(nullptr, nullptr);
  TConsole::Reset();
  ResetServices();
}

}  // namespace
