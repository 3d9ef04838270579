// What the in-game state needs of the network game, the master server, the
// profile, the actors and the menus. Each is a hook the owning subsystem
// installs at start-up; an empty hook means that subsystem is not there (no
// clients, no advertising, no zombies...).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Services.h"
#include "platform/Stream.h"
#include "script/RuntimeValue.h"
#include "world/Entity.h"

class TGameState;

// One advertisement of this server on the master server.
struct TServerAdvert {
  std::string Name, Map;
  int Lobby = 0, Clients = 0, MaxPlayers = 4, Port = 0;
  std::string Password;
  int DoNotAdvertise = 0, Dedicated = 0;
};

struct TGameStateHost {
  // Network: the role, the client list's size, the server socket, the
  // first game-state block having arrived, the state-sync broadcast.
  std::function<int()> IsServer;  // empty: "Game:IsServer"
  std::function<int()> ClientCount;
  std::function<int(int port)> Listen;  // 1 when listening
  std::function<bool()> FirstStateArrived;  // empty: arrived
  std::function<void(TGameState&)> BroadcastState;
  std::function<void()> SetFirstStateArrived;
  // A client's record in the game-state block (its score, int16); Load
  // answers false for an id it does not know (the lead consumes the bytes).
  std::function<void(int id, TStream&)> SaveClientState;
  std::function<bool(int id, TStream&)> LoadClientState;
  // Master server.
  std::function<void(const TServerAdvert&)> RegisterServer;
  std::function<void()> RetrieveTotalStats;
  // Profile: achievement scripts and statistics.
  std::function<void(std::string_view event, const std::vector<TRuntimeValue>& arguments)> SendAchievementStat;
  std::function<void(const std::string& stat, float amount)> IncStat;
  std::function<ObjectRef()> LocalClient;  // this process's network client
  std::function<void()> PlayCheckpointSound;
  // Actors: the zombie director's spawners.
  std::function<void()> SpawnFodderZombies, SpawnFromGround, SpawnZoneZombies;
  // User interface: the HUD's tick, the active menu screen, the loading
  // screen and the end-of-map fade.
  std::function<void(TGameState&)> UpdateHUD;
  std::function<void()> UpdateMenu, DeactivateMenu;
  std::function<void(const std::string& text)> RenderLoading;
  std::function<void()> FinishRenderLoading;
  // The HUD's frame (RenderHUD) and the layer above it (RenderOnTop: cut-scene
  // bars, chat, in-game menus); the in-game menu layer's toggle.
  std::function<void(TGameState&)> RenderHUD, RenderOnTop;
  std::function<int(TGameState&, const TSubMenuRequest&, int fromSubMenu)> ToggleSubMenu;

  // Map lifecycle needs of the network game.
  struct TClientView {
    int Id = 0;
    bool HasPlayer = false, HasSpawned = false;
    int DeadTimer = 0;  // game clock of its player's death
  };
  std::function<std::vector<TClientView>()> Clients;
  std::function<int()> NetworkStartTime;
  std::function<std::string()> CurrentMapName;
  std::function<void(const std::string& map)> ChangeMap;
  std::function<void()> DisposeSnapshots, ForgetLocalPlayer, ResetClientStates, PacketReceived;
  std::function<void(int introDelay, int spawnTime)> SetSpawnTiming;
  std::function<void()> UploadStats;
  // Actors: their own lists and the starting weapon.
  std::function<void()> ClearActorLists, ResetStartingWeapon;
};

TGameStateHost& GameStateHost();
void ResetGameStateHost();
