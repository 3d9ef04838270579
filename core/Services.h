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
  // Runs the console's configuration script (server too).
  virtual void InitializeConsole() {}
  virtual void UpdateConsole() {}
  virtual void RenderConsole() {}
  // A client's per-tick camera and widget toolkit.
  virtual void UpdateClient() {}
  virtual void AutoSaveProfile() {}
  // Window messages; 1 when the window asked to close.
  virtual int PollSystem() { return 0; }
};

// Game states, game data and the script machine.
class TStateService {
 public:
  virtual ~TStateService() = default;
  // Loads every game definition (server: at start; client: from the loading screen).
  virtual void DoLoading() {}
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

struct TEngineServices {
  std::shared_ptr<TMasterService> Master;
  std::shared_ptr<TNetworkService> Network;
  std::shared_ptr<TContentService> Content;
  std::shared_ptr<TStateService> States;
  std::shared_ptr<TToolService> Tools;
};

// The process's services; every member is set (stand-ins by default).
TEngineServices& Services();
// Puts every stand-in back.
void ResetServices();

// Stand-in first state: does nothing but count its ticks and log, once per
// second of ticks, how many ran by which game-clock time.
class TIdleState : public TState {
  RF_CLASS(TIdleState, TState)
 public:
  int Update() override;
  int32_t Ticks = 0;
};
