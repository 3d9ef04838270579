// The composition root of the game program: every layer's services and the
// implementations of the seams below them are put in place here, once, in
// layer order, and the start checks that no seam was left open.
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Services.h"
#include "editor/MapEditor.h"
#include "frontend/MainMenuState.h"
#include "frontend/MenuMasterHost.h"
#include "frontend/Wiring.h"
#include "game/AvatarConsoleHost.h"
#include "game/FrontEnd.h"
#include "game/GameNetHost.h"
#include "game/GameNetworkHooks.h"
#include "game/GameData.h"
#include "game/GameProfileHost.h"
#include "game/GameWorldHost.h"
#include "net/ConsoleWiring.h"
#include "net/GameInfo.h"
#include "net/MasterClientHost.h"
#include "net/NetHost.h"
#include "net/NetworkHooks.h"
#include "platform/ENetSocket.h"
#include "net/Profile.h"
#include "net/Update.h"
#include "net/Wiring.h"
#include "script/VirtualMachine.h"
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

// Every seam the program closes above: a start with one left open stops
// with its name rather than fail later in play.
struct TSeam {
  const char* Name;
  bool (*Installed)();
};

constexpr TSeam kSeams[] = {
    {"ENetSocketHost", ENetSocketHostInstalled},
    {"MasterClientHost", MasterClientHostInstalled},
    {"ConsoleHost", ConsoleHostInstalled},
    {"ConsoleAvatarHost", ConsoleAvatarHostInstalled},
    {"ProfileHost", ProfileHostInstalled},
    {"WorldHost", WorldHostInstalled},
    {"EffectsHost", EffectsHostInstalled},
    {"FrontEnd", FrontEndInstalled},
    {"UpdaterHost", UpdaterHostInstalled},
    {"MasterHost", MasterHostInstalled},
    {"NetHost", NetHostInstalled},
    {"NetworkHooks", NetworkHooksInstalled},
    {"NetworkMenus", NetworkMenusInstalled},
    {"EditorHost", EditorHostInstalled},
};

}  // namespace

std::vector<std::string> MissingJoins() {
  std::vector<std::string> missing;
  for (const TSeam& seam : kSeams)
    if (!seam.Installed()) missing.push_back(seam.Name);
  return missing;
}
