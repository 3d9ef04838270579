// What the in-game state asks of the network game, the master server, the
// profile and the loading screen where tests put their own answers in: a
// unit test of the match runs without sockets, a master server or a window.
// Everything else the state needs of the layers below (the HUD, the menus,
// the actors' spawners and lists, the rest of the network game) is a plain
// call.
#pragma once

#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"

class TGameState;

// One advertisement of this server on the master server.
struct TServerAdvert {
  std::string Name, Map;
  int Lobby = 0, Clients = 0, MaxPlayers = 4, Port = 0;
  std::string Password;
  int DoNotAdvertise = 0, Dedicated = 0;
};

// A test seam with a working default: the real answers (TRealGameStateHost)
// are in place until a test installs its own.
class TGameStateHost {
 public:
  virtual ~TGameStateHost() = default;

  // The network game, as the match's clients and state block see it.
  struct TClientView {
    int Id = 0;
    bool HasPlayer = false, HasSpawned = false;
    int DeadTimer = 0;  // game clock of its player's death
  };
  // The connected clients, in the network's order; also counted by the
  // difficulty curve and the server's advertisement.
  virtual std::vector<TClientView> Clients() = 0;
  virtual int ClientCount() = 0;
  // A server state opens its socket as it is made; 0 when it cannot listen.
  virtual int Listen(int port) = 0;
  // A client draws "Syncing..." until the server's first state block is in;
  // a server has it from the start. Set when that block has been read.
  virtual bool FirstStateArrived() = 0;
  virtual void SetFirstStateArrived() = 0;
  // The server sends its whole state to every client (objectives, inventory
  // or a client's record changed).
  virtual void BroadcastState(TGameState& state) = 0;
  // A client's record in the state block (its score, int16). Save writes 0
  // for an id the network does not know; Load answers false for one and the
  // caller consumes the bytes.
  virtual void SaveClientState(int id, TStream& stream) = 0;
  virtual bool LoadClientState(int id, TStream& stream) = 0;
  // The map the network game runs ("pak::bin\maps\<name>.map") and its
  // change by bare name (the network adds folder and extension).
  virtual std::string CurrentMapName() = 0;
  virtual void ChangeMap(const std::string& map) = 0;

  // The server's advertisement, on start, every heartbeat and whenever its
  // clients or map change.
  virtual void RegisterServer(const TServerAdvert& advert) = 0;

  // The local profile's statistics; nothing without a profile.
  virtual void IncStat(const std::string& stat, float amount) = 0;
  // This process's network client; null before it joined.
  virtual ObjectRef LocalClient() = 0;

  // The loading screen: a client loading a map or connecting shows it with
  // the step's text; Finish fades it out.
  virtual void RenderLoading(const std::string& text) = 0;
  virtual void FinishRenderLoading() = 0;
};

// The program's own answers: the network game's statics, the master-server
// client, the local profile and the HUD's loading screen. Tests derive from
// it to override what they fake.
class TRealGameStateHost : public TGameStateHost {
 public:
  std::vector<TClientView> Clients() override;
  int ClientCount() override;
  int Listen(int port) override;
  bool FirstStateArrived() override;
  void SetFirstStateArrived() override;
  void BroadcastState(TGameState& state) override;
  void SaveClientState(int id, TStream& stream) override;
  bool LoadClientState(int id, TStream& stream) override;
  std::string CurrentMapName() override;
  void ChangeMap(const std::string& map) override;
  void RegisterServer(const TServerAdvert& advert) override;
  void IncStat(const std::string& stat, float amount) override;
  ObjectRef LocalClient() override;
  void RenderLoading(const std::string& text) override;
  void FinishRenderLoading() override;
};

// The installed host, else the real one.
TGameStateHost& GameStateHost();
// Tests; not owned; nullptr puts the real one back.
void SetGameStateHost(TGameStateHost* host);
void ResetGameStateHost();
