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
