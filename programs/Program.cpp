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
#include "game/Wiring.h"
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
#include "game/GameStateHost.h"
#include "frontend/MenuHost.h"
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
  InstallPlayerWiring();
  static TAvatarConsoleHost avatarConsoleHost;
  SetConsoleAvatarHost(&avatarConsoleHost);
  static TGameProfileHost profileHost;
  SetProfileHost(&profileHost);
  InstallZombieHooks();
  // The game's answers to the world model, the editor's below.
  static TGameWorldHost worldHost;
  static TGameEffectsHost effectsHost;
  SetWorldHost(&worldHost);
  SetEffectsHost(&effectsHost);
  // Game states, HUD and menus.
  InstallGameWiring(s);
  InstallHUDWiring();
  InstallMenusWiring();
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
static_assert(sizeof(TMenuHost) == 7 * sizeof(std::function<void()>), "name every MenuHost join below");
static_assert(sizeof(TGameStateHost) == 37 * sizeof(std::function<void()>), "name every GameStateHost join below");

const std::vector<TJoin>& Joins() {
  static const std::vector<TJoin> joins = {
    JOIN(MenuHost, LoginProfile, Needed),
    JOIN(MenuHost, DecodeSavedLogin, Needed),
    JOIN(MenuHost, NewestVersion, Needed),
    JOIN(MenuHost, CreateUpdater, Needed),
    JOIN(MenuHost, UploadStats, Needed),
    JOIN(MenuHost, AutoSaveProfile, Needed),
    JOIN(MenuHost, CloseServerProcess, Needed),
    JOIN(GameStateHost, IsServer, Needed),
    JOIN(GameStateHost, ClientCount, Needed),
    JOIN(GameStateHost, Listen, Needed),
    JOIN(GameStateHost, FirstStateArrived, Needed),
    JOIN(GameStateHost, BroadcastState, Needed),
    JOIN(GameStateHost, SetFirstStateArrived, Needed),
    JOIN(GameStateHost, SaveClientState, Needed),
    JOIN(GameStateHost, LoadClientState, Needed),
    JOIN(GameStateHost, RegisterServer, Needed),
    JOIN(GameStateHost, RetrieveTotalStats, Needed),
    JOIN(GameStateHost, SendAchievementStat, Needed),
    JOIN(GameStateHost, IncStat, Needed),
    JOIN(GameStateHost, LocalClient, Needed),
    JOIN(GameStateHost, PlayCheckpointSound, Needed),
    JOIN(GameStateHost, SpawnFodderZombies, Needed),
    JOIN(GameStateHost, SpawnFromGround, Needed),
    JOIN(GameStateHost, SpawnZoneZombies, Needed),
    JOIN(GameStateHost, UpdateHUD, Needed),
    JOIN(GameStateHost, UpdateMenu, Needed),
    JOIN(GameStateHost, DeactivateMenu, Needed),
    JOIN(GameStateHost, RenderLoading, Needed),
    JOIN(GameStateHost, FinishRenderLoading, Needed),
    JOIN(GameStateHost, RenderHUD, Needed),
    JOIN(GameStateHost, RenderOnTop, Needed),
    JOIN(GameStateHost, ToggleSubMenu, Needed),
    JOIN(GameStateHost, Clients, Needed),
    JOIN(GameStateHost, NetworkStartTime, Needed),
    JOIN(GameStateHost, CurrentMapName, Needed),
    JOIN(GameStateHost, ChangeMap, Needed),
    JOIN(GameStateHost, DisposeSnapshots, Needed),
    JOIN(GameStateHost, ForgetLocalPlayer, Needed),
    JOIN(GameStateHost, ResetClientStates, Needed),
    JOIN(GameStateHost, PacketReceived, Needed),
    JOIN(GameStateHost, SetSpawnTiming, Needed),
    JOIN(GameStateHost, UploadStats, Needed),
    JOIN(GameStateHost, ClearActorLists, Needed),
    JOIN(GameStateHost, ResetStartingWeapon, Needed),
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
