// What replication, world events, chat and votes ask of the network service.
//
// The replicated entities, snapshots, world events, chat lines and votes
// only need a few answers from the socket layer and the client list: the
// role, the local client, the participants, a way to send a payload, the
// two snapshots being interpolated and the game-state block. The network
// service installs them when it starts (tests install their own):
//
//   NetHost().IsServer = [] { return TNetwork::IsServer; };
//   NetHost().SendPacket = [](int id, const TBank& b, int ch, int to, int ex) { ... };
//
// A member left empty reads as: a client that is not connected, no local
// client, no participants, nothing sent, no snapshots, no game-state block,
// not in a game. ResetNetHost puts every member back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"

class TEntity;
class TWorldSnapshot;
using EntityRef = std::shared_ptr<TEntity>;
using WorldSnapshotRef = std::shared_ptr<TWorldSnapshot>;

// One participant of the network game as chat and votes see it.
struct TNetPeer {
  int ID = -1;
  std::string Username;    // account name; "" without an account record
  bool HasStream = false;  // a connection of its own (server side: every connected client)
  ObjectRef Client;        // the network client object itself
  EntityRef Player;        // its living avatar, null while it has none
};

struct TNetHost {
  std::function<bool()> IsServer;
  std::function<int()> LocalClientID;  // -1 when there is none (as on a server)
  std::function<std::vector<TNetPeer>()> Clients;  // the client list in join order
  // Sends a payload as packet id on a channel, reliably. On a client it goes
  // to the server and target and exclude are ignored; on the server it goes
  // to the client whose id is target, or to every client with a connection
  // for -1, leaving out the client whose id is exclude (-1 leaves out none).
  std::function<void(int id, const TBank& payload, int channel, int target, int exclude)> SendPacket;
  std::function<int()> SyncTime;  // local clock sampled once per network update
  // The stored snapshot the next capture or decode compares with (the newest).
  std::function<WorldSnapshotRef()> LastSnapshot;
  // The two stored snapshots around the simulation time and the factor between them.
  std::function<WorldSnapshotRef()> PrevSnapshot, NextSnapshot;
  std::function<float()> SnapshotDelta;
  // Every stored snapshot, oldest first.
  std::function<std::vector<WorldSnapshotRef>()> StoredSnapshots;
  // The in-game state runs on this machine.
  std::function<bool()> InGameState;
  // The game-state block inside snapshots (the in-game state's SaveState and LoadState).
  std::function<void(TStream&, int full, int flag)> SaveGameState;
  std::function<void(TStream&, int full)> LoadGameState;
  // Server: the client's account holds the user group (ignoring case).
  std::function<bool(int clientID, const std::string& group)> InUsergroup;
  // Server: kicks the client with the reason.
  std::function<void(int clientID, const std::string& reason)> Kick;
  // Server: the in-game state's RestartMap; the network's ChangeMap with a bare map name.
  std::function<void()> RestartMap;
  std::function<void(const std::string& map)> ChangeMap;
  // The user-interface sounds of a vote: "popup", "popup_close", "click".
  std::function<void(const std::string& cue)> PlayCue;
};

TNetHost& NetHost();
void ResetNetHost();

// The answers with their defaults applied.
bool NetIsServer();
int NetLocalClientID();
std::vector<TNetPeer> NetClients();
// The participant with that id, or one with ID -1 when none.
TNetPeer NetFindClient(int id);
void NetSendPacket(int id, const TBank& payload, int channel, int target = -1, int exclude = -1);
int NetSyncTime();

