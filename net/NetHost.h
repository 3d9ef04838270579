// What replication, world events, chat and votes ask of the network service
// and of the game.
//
// The replicated entities, snapshots, world events, chat lines and votes
// only need a few answers from the socket layer and the client list (the
// role, the local client, the participants, a way to send a payload, the
// stored snapshots) and from the game (the game-state block, a map restart,
// the vote sounds). The network service's answers are the default bodies
// here; the game's are implemented once in the game layer and installed by
// the program's composition root:
//
//   SetNetHost(&gameNetHost);
//
// Tests of this layer derive a fake from TNoNetHost and install it with
// SetNetHost(&fake); ResetNetHost puts the absent host back.
#pragma once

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
  int AccountID = 0;       // the account it joined as (on the server: the master's); 0 without one
  ObjectRef Client;        // the network client object itself
  EntityRef Player;        // its living avatar, null while it has none
};

class TNetHost {
 public:
  virtual ~TNetHost() = default;

  // ---- the network service (defaults: TNetwork and the client list) ----
  virtual bool IsServer();
  virtual int LocalClientID();  // -1 when there is none (as on a server)
  virtual std::vector<TNetPeer> Clients();  // the client list in join order
  // Sends a payload as packet id on a channel, reliably. On a client it goes
  // to the server and target and exclude are ignored; on the server it goes
  // to the client whose id is target, or to every client with a connection
  // for -1, leaving out the client whose id is exclude (-1 leaves out none).
  // Without a connection nothing is sent.
  virtual void SendPacket(int id, const TBank& payload, int channel, int target, int exclude);
  virtual int SyncTime();  // local clock sampled once per network update
  // The stored snapshot the next capture or decode compares with (the newest); null when none.
  virtual WorldSnapshotRef LastSnapshot();
  // The two stored snapshots around the simulation time (null when there are
  // not two) and the factor between them.
  virtual WorldSnapshotRef PrevSnapshot();
  virtual WorldSnapshotRef NextSnapshot();
  virtual float SnapshotDelta();
  virtual std::vector<WorldSnapshotRef> StoredSnapshots();  // oldest first
  // Server: the client's account holds the user group (ignoring case); false for an unknown client.
  virtual bool InUsergroup(int clientID, const std::string& group);
  // Server: kicks the client with the reason; an unknown client is ignored.
  virtual void Kick(int clientID, const std::string& reason);
  // Server: the network's ChangeMap with a bare map name.
  virtual void ChangeMap(const std::string& map);

  // ---- the game ----
  // The in-game state runs on this machine (snapshot decoding skips the
  // entities and the game-state block without it).
  virtual bool InGameState() = 0;
  // The game-state block inside snapshots (the in-game state's SaveState and
  // LoadState); nothing is written or read without an in-game state.
  virtual void SaveGameState(TStream& stream, int full, int flag) = 0;
  virtual void LoadGameState(TStream& stream, int full) = 0;
  // Server, a passed restart vote: the in-game state's RestartMap.
  virtual void RestartMap() = 0;
  // The user-interface sounds of a vote: "popup", "popup_close", "click".
  virtual void PlayCue(const std::string& cue) = 0;
};

// The absent host: answers as the empty hooks did (a client that is not
// connected, no local client, no participants, nothing sent, the local
// clock, no snapshots, taken as in a game, no game-state block, no restart
// or map change, no sound). Used until the program installs the game's host,
// by unit tests of this layer, and as the base of test fakes.
class TNoNetHost : public TNetHost {
 public:
  bool IsServer() override { return false; }
  int LocalClientID() override { return -1; }
  std::vector<TNetPeer> Clients() override { return {}; }
  void SendPacket(int, const TBank&, int, int, int) override {}
  int SyncTime() override;
  WorldSnapshotRef LastSnapshot() override { return nullptr; }
  WorldSnapshotRef PrevSnapshot() override { return nullptr; }
  WorldSnapshotRef NextSnapshot() override { return nullptr; }
  float SnapshotDelta() override { return 0.0f; }
  std::vector<WorldSnapshotRef> StoredSnapshots() override { return {}; }
  bool InUsergroup(int, const std::string&) override { return false; }
  void Kick(int, const std::string&) override {}
  void ChangeMap(const std::string&) override {}
  bool InGameState() override { return true; }
  void SaveGameState(TStream&, int, int) override {}
  void LoadGameState(TStream&, int) override {}
  void RestartMap() override {}
  void PlayCue(const std::string&) override {}
};

// The network service's answers with no game above it: tests, fuzzers and
// benchmarks that run the socket layer alone.
class TNetworkOnlyHost : public TNetHost {
 public:
  bool InGameState() override { return true; }
  void SaveGameState(TStream&, int, int) override {}
  void LoadGameState(TStream&, int) override {}
  void RestartMap() override {}
  void PlayCue(const std::string&) override {}
};

TNetHost& NetHost();                // the installed host, else the absent one
void SetNetHost(TNetHost* host);    // composition root and tests; not owned; nullptr puts the absent host back
bool NetHostInstalled();
void ResetNetHost();                // = SetNetHost(nullptr)

// Shorthands for the answers of the installed host.
bool NetIsServer();
int NetLocalClientID();
std::vector<TNetPeer> NetClients();
// The participant with that id, or one with ID -1 when none.
TNetPeer NetFindClient(int id);
void NetSendPacket(int id, const TBank& payload, int channel, int target = -1, int exclude = -1);
int NetSyncTime();

