// What the engine core needs of the subsystems above it.
//
// The engine's start-up, loop and shutdown call into the master-server
// client, the game network, audio, content, the console, the game states
// and the developer tools. Each group is one small interface here; the
// default implementation of each method is the stand-in used until that
// subsystem is built, and a subsystem replaces its group at start-up:
//
//   Services().Network = std::make_shared<TENetNetworkService>();
//
// Tests install recording implementations and call ResetServices() after.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/State.h"

// The master-server client and the NAT classification.
class TMasterService {
 public:
  virtual ~TMasterService() = default;
  // Opens the master-server connection; 0 ends the program. Stand-in: 1.
  virtual int Connect(const std::string& host, int port) { return 1; }
  // Classifies the NAT; may throw (the engine reports it as fatal).
  virtual void DetermineNATType(const std::string& host, int port) {}
  virtual void RegisterClient() {}
  // 1 when the master server took the report (it is then deleted). Stand-in:
  // 0, so reports stay for a build that can send them.
  virtual int UploadCrash(const std::string& text) { return 0; }
  // "Version,File" when a newer version exists, else "".
  virtual std::string GetUpdateInfo() { return ""; }
  // Services the connection; once per main-loop pass.
  virtual void Poll() {}
  virtual void UploadStats() {}
  virtual void UnregisterServer() {}
};

// The networked game.
class TNetworkService {
 public:
  virtual ~TNetworkService() = default;
  virtual void Update() {}
  // Ping checker and socket service; once per main-loop pass.
  virtual void UpdateSockets() {}
  virtual void Close() {}
  // Exit hook: closes the socket layer.
  virtual void CloseSockets() {}
  // The role flag. Stand-in: "Game:IsServer" of the engine's settings, as
  // if the server's listening port had opened.
  virtual int IsServer();
  // 1 once the network game has begun. Stand-in: 1, so that a server's
  // state runs without clients.
  virtual int GameRunning() { return 1; }
  // Sends a changed game flag to every client (server only).
  virtual void BroadcastFlag(const std::string& name, const std::string& value) {}
};

// Media, content and input that the engine starts and saves.
class TContentService {
 public:
  virtual ~TContentService() = default;
  // The developer console (core/Console.h): its start-up with the
  // configuration script (server too), its tick and its frame.
  virtual void InitializeConsole();
  virtual void UpdateConsole();
  virtual void RenderConsole();
  // A client's per-tick camera and widget toolkit.
  virtual void UpdateClient() {}
  // The camera's overlays (fades, flashes) of a frame, over the HUD and
  // under the console.
  virtual void RenderCameraOverlays() {}
  // Where the camera looks, for the console's statistics overlay.
  virtual void CameraPosition(float& x, float& y) { x = y = 0; }
  virtual void AutoSaveProfile() {}
  // Hands the local profile, serialised as AutoSave would write it, to the
  // crash handler (core/Crash.h CRASH_SAVE_PROFILE); withdraws it when
  // AutoSave would write nothing.
  virtual void PrepareProfileCrashSave() {}
  // Window messages; 1 when the window asked to close.
  virtual int PollSystem() { return 0; }
};

// A menu screen that a menu-map trigger asks the in-game state to show.
struct TSubMenuRequest {
  std::string Screen;  // menu screen class: "TJoinMenuScreen", ..., "TQuickMatchMenuScreen"
  std::string Map;     // quick match: the map file to match on
  int MinPlayers = 0, MaxPlayers = 0;  // quick match: the party sizes
};

// Game states, game data and the script machine.
class TStateService {
 public:
  virtual ~TStateService() = default;
  // Shows a loading caption and progress on the active loading screen; 0
  // when no loading screen is active (always on a server). Stand-in: 0.
  virtual int UpdateLoadingScreen(const std::string& text, int step, int count) { return 0; }
  // Ends the loading screen's loading phase when it is active.
  virtual void FinishLoadingScreen() {}
  // The menus' shared media, once.
  virtual void LoadMenuMedia() {}
  // The server's first state (the in-game state). Stand-in: TIdleState.
  virtual StateRef CreateServerState();
  // The client's first state (the intro, given the "-map" argument).
  // Stand-in: TIdleState.
  virtual StateRef CreateClientState(const std::string& autoMap);
  // True for the in-game state.
  virtual bool IsGameState(const TState& state) { return false; }
  virtual void UpdateServerInfo(TState& state) {}
  // Hands the queued window events to the active menu screen.
  virtual void ProcessEvents() {}
  // Drops the post-process shader entities and the shader cache.
  virtual void ClearShaders() {}
  // Exit hook: ends a local server process the host menu started.
  virtual void CloseServerProcess() {}
  // The in-game state's interaction prompt (_interactableText) for this tick.
  virtual void SetInteractableText(const std::string& text) {}
  // The in-game state's ToggleSubMenu (screen, flag) with a new screen of
  // the requested class, its quick-match fields set. Stand-in: 0.
  virtual int ToggleSubMenu(const TSubMenuRequest& screen, int flag) { return 0; }
};

// The map editor.
class TToolService {
 public:
  virtual ~TToolService() = default;
  // Runs the map editor until it closes.
  virtual void RunEditor();
  // Exit hook part: the editor's clean-up when an editor exists.
  virtual void CleanupEditor() {}
};

// The game data that TGameEngine::DoLoading reads, one method per kind;
// each gets a "pak::" location and loads it into its own subsystem.
class TGameDataService {
 public:
  virtual ~TGameDataService() = default;
  virtual void LoadRankStats(const std::string& location) {}
  virtual void LoadAchievement(const std::string& location) {}
  // Compiles the tutorial script into TutorialList (core/Tutorial.h).
  virtual void LoadTutorial(const std::string& location);
  // Client only: connect, log in as "LoggingIn", join the channel; failures
  // are reported by the chat client and loading goes on.
  virtual void ConnectIRC(const std::string& host, int port, const std::string& channel) {}
  virtual void LoadWeapon(const std::string& location) {}
  // The record takes name (the file name without folder and extension).
  virtual void LoadWeaponModifier(const std::string& location, const std::string& name) {}
  virtual void LoadItem(const std::string& location) {}
  virtual void GenerateSpawnWeightTable() {}
  virtual void LoadGeoIP(const std::string& location) {}
  // Makes the player profile: a client saves a new one at path when none
  // exists there, else loads it; a server does neither. May throw.
  virtual void LoadProfile(const std::string& path, bool client) {}
  // Creates and disposes a player avatar so that its media are cached.
  virtual void LoadEntityResources() {}
  // The account hand-over after a log-in: fetches the account record and,
  // when there is one, reloads the cloud profile, registers again, buys the
  // automatic items and logs the chat client in. 0 when the master server
  // gave no record. Stand-in: 0.
  virtual int TakeOverAccount(int id) { return 0; }
};

struct TEngineServices {
  std::shared_ptr<TMasterService> Master;
  std::shared_ptr<TNetworkService> Network;
  std::shared_ptr<TContentService> Content;
  std::shared_ptr<TStateService> States;
  std::shared_ptr<TToolService> Tools;
  std::shared_ptr<TGameDataService> Data;
};

// The process's services; every member is set (stand-ins by default).
TEngineServices& Services();
// Puts every stand-in back.
void ResetServices();

// The program's composition root: puts every subsystem's services and joins
// in place, once, at start-up. Defined where the whole program is put
// together (programs/Program.cpp); tests call it to get the real program.
void InstallSubsystemServices();
// The seams the program must close that are still open, by name
// ("WorldHost"); StartupProgram ends with a fatal error naming them.
std::vector<std::string> MissingJoins();

// Stand-in first state: does nothing but count its ticks and log, once per
// second of ticks, how many ran by which game-clock time.
class TIdleState : public TState {
  RF_CLASS(TIdleState, TState)
 public:
  int Update() override;
  int32_t Ticks = 0;
};
