// The composition root of the program: every subsystem's services and joins
// are put in place here, once, in this order, and the start checks that none
// the program needs was left empty.
#include <functional>
#include <string>
#include <vector>

#include "game/AvatarConsoleHost.h"
#include "game/GameNetHost.h"
#include "game/GameNetworkHooks.h"
#include "game/GameProfileHost.h"
#include "game/GameWorldHost.h"
#include "core/Console.h"
#include "core/Services.h"
#include "editor/MapEditor.h"
#include "net/ConsoleWiring.h"
#include "net/GameInfo.h"
#include "net/MasterClientHost.h"
#include "net/NetHost.h"
#include "net/NetworkHooks.h"
#include "net/Profile.h"
#include "net/Update.h"
#include "net/Wiring.h"
#include "script/VirtualMachine.h"
#include "frontend/MainMenuState.h"
#include "frontend/MenuMasterHost.h"
#include "frontend/Wiring.h"
#include "game/FrontEnd.h"
#include "ui/MenuUpdaterHost.h"
#include "world/EffectsHost.h"
#include "world/WorldHost.h"

void InstallSubsystemServices() {
  TEngineServices& s = Services();
  // Network layer first: the layers above replace some of its defaults.
  s.Data = CreateGameDataService();
  s.Master = CreateMasterClientService();
  static TNetMasterClientHost masterClientHost;
  SetMasterClientHost(&masterClientHost);
  InstallPunchSender();
  static TNetConsoleHost consoleHost;
  SetConsoleHost(&consoleHost);
  InstallNetWiring();
  s.Network = CreateNetworkGameService();
  // Actors.
  static TAvatarConsoleHost avatarConsoleHost;
  SetConsoleAvatarHost(&avatarConsoleHost);
  static TGameProfileHost profileHost;
  SetProfileHost(&profileHost);
  // The game's answers to the world model, the editor's below.
  static TGameWorldHost worldHost;
  static TGameEffectsHost effectsHost;
  SetWorldHost(&worldHost);
  SetEffectsHost(&effectsHost);
  // Game states, HUD and menus.
  InstallGameWiring(s);
  SetFrontEnd(&MainMenuFrontEnd());
  static TMenuUpdaterHost updaterHost;
  SetUpdaterHost(&updaterHost);
  static TMenuMasterHost masterHost;
  SetMasterHost(&masterHost);
  // The game's and the menus' answers to the network layer.
  static TGameNetHost gameNetHost;
  SetNetHost(&gameNetHost);
  static TGameNetworkHooks gameNetworkHooks;
  SetNetworkHooks(&gameNetworkHooks);
  SetNetworkMenus(&MainMenuNetworkMenus());
  // The map editor and the developer tools.
  InstallEditorTools(s);
  static TMapEditorHost editorHost;
  SetEditorHost(&editorHost);
  // Script time shows in the console's frame timings and graphs.
  TVirtualMachine::SetTimingHooks([](const char* section) { TConsole::BeginFrameTiming(section); },
                                  [] { TConsole::FinishFrameTiming(); });
}

namespace {

// A join is needed by the program; or its owner answers by itself while it is
// empty (the answer written beside the host); or it waits for a part of the
// game that is not in this build yet (its callers treat it as absent).
enum class TJoinNeed { Needed, Default, Later };

struct TJoin {
  const char* Name;
  std::function<bool()> Installed;
  TJoinNeed Need;
};

#define JOIN(host, member, need) {#host "." #member, [] { return static_cast<bool>(host().member); }, TJoinNeed::need}

// Each host holds nothing but its joins, so a join added to a host and not
// named here stops the build.
const std::vector<TJoin>& Joins() {
  static const std::vector<TJoin> joins = {
  };
  return joins;
}

#undef JOIN

}  // namespace

std::vector<std::string> MissingJoins() {
  std::vector<std::string> missing;
  for (const TJoin& join : Joins())
    if (join.Need == TJoinNeed::Needed && !join.Installed()) missing.push_back(join.Name);
  if (!FrontEndInstalled()) missing.push_back("FrontEnd");
  if (!WorldHostInstalled()) missing.push_back("WorldHost");
  if (!EditorHostInstalled()) missing.push_back("EditorHost");
  if (!EffectsHostInstalled()) missing.push_back("EffectsHost");
  if (!UpdaterHostInstalled()) missing.push_back("UpdaterHost");
  if (!ConsoleHostInstalled()) missing.push_back("ConsoleHost");
  if (!ConsoleAvatarHostInstalled()) missing.push_back("ConsoleAvatarHost");
  if (!ProfileHostInstalled()) missing.push_back("ProfileHost");
  if (!MasterHostInstalled()) missing.push_back("MasterHost");
  if (!MasterClientHostInstalled()) missing.push_back("MasterClientHost");
  if (!NetHostInstalled()) missing.push_back("NetHost");
  if (!NetworkHooksInstalled()) missing.push_back("NetworkHooks");
  if (!NetworkMenusInstalled()) missing.push_back("NetworkMenus");
  return missing;
}
