// What the network game needs of subsystems that join it from elsewhere:
// the replication layer (snapshots, world events, object creation), chat
// and votes, the game state and menus, the player avatar, the player
// profile, the master-server client and the NAT classification.
//
// Each is a std::function that its subsystem installs at start-up; an
// empty one means the subsystem is not in the build and the network layer
// takes the safe default written beside it. Tests install what they need
// and call ResetNetworkHooks() after.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/GameProfile.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TEntity;
class TNetworkClient;
class TPacket;
using EntityRef = std::shared_ptr<TEntity>;

// One stored world snapshot as the network service sees it: its time
// (server: capture time; client: arrival time). The replication layer's
// TWorldSnapshot derives from it.
class TSnapshotRecord : public TObject {
  RF_CLASS(TSnapshotRecord, TObject)
 public:
  int32_t Time = 0;
  // Releases what the snapshot holds when it leaves the stored list.
  virtual void Dispose() {}
};
using SnapshotRef = std::shared_ptr<TSnapshotRecord>;

// A client's game ends: what the main menu is told (ShowError's code and
// text, and for a missing or differing map the mod that holds it).
struct TNetworkError {
  int Code = 0;             // 0 kicked, 1 connection lost, 3 map missing, 4 map differs
  std::string Text;         // kick reason or map name
  std::string DownloadLocation, DownloadVersion, DownloadName;
};

// The game state's spawn rules.
struct TSpawnRules {
  int AlwaysRespawn = 0;
  int ManualSpawning = 0;
  int UseRandomSpawning = 0;
};

struct TNetworkHooks {
  // ---- replication ----
  // Server: captures a world snapshot (null: none is taken).
  std::function<SnapshotRef()> TakeSnapshot;
  // Server: sends the snapshot to one client (packet 16, channel 1).
  std::function<void(const SnapshotRef&, TNetworkClient&)> SendSnapshot;
  // Client: decodes packet 16 (null: the packet is dropped).
  std::function<SnapshotRef(TPacket&)> DecodeSnapshot;
  // Packet 17: decodes and queues the event; on the server from is the
  // sending client and the event is relayed to the others.
  std::function<void(TPacket&, TNetworkClient* from)> RecieveWorldEvent;
  // Dispatches the queued world events (server: true) and empties the queue.
  std::function<void(bool server)> DispatchWorldEvents;
  std::function<void()> ClearWorldEvents;
  // Client, packet 13: makes the entity by class name from the packet.
  std::function<void(TPacket&)> CreateObject;
  // Server: every network entity's CreateOnClients(toClient); -1 everyone.
  std::function<void(int toClient)> CreateAllOnClients;
  // The network entity with that UniqueID (packet 11), or null.
  std::function<EntityRef(int uid)> FindNetworkEntity;

  // ---- chat and votes ----
  // Client: shows a received chat line (TChatMessage.Create).
  std::function<void(const std::string& text, int toID, int fromID, int action)> ShowChat;
  // Vote packets 40 to 43, both sides (from: the sender on the server).
  std::function<void(TPacket&, TNetworkClient* from)> VotePacket;
  std::function<void()> UpdateVoting;

  // ---- game state and menus ----
  // Loads the map at location (TGameState.LoadMap(location, 0, 0, -1, "")).
  std::function<void(const std::string& location)> LoadMap;
  // A client's game ended: a new main-menu state showing the error.
  std::function<void(const TNetworkError&)> ShowError;
  std::function<int()> GetScore;
  std::function<void(int)> SetScore;
  // BeginGame: the game state's _scoreAtStartOfMap = 0.
  std::function<void()> ResetScoreAtStartOfMap;
  // Packet 18: the game-state block with its full part (server writes).
  std::function<void(TStream&)> SaveGameState;
  // Client: reads the block (LoadState(stream, 1)).
  std::function<void(TStream&)> LoadGameState;
  std::function<std::vector<std::string>()> GetDynamicPaths;
  // Client: replaces the list and culls the paths.
  std::function<void(const std::vector<std::string>&)> SetDynamicPaths;
  std::function<void(TNetworkClient&, TNetworkClient* spawner)> OnPlayerSpawned;
  std::function<TSpawnRules()> SpawnRules;

  // ---- player avatar ----
  // Server: a new TPlayer for the client at x, y (linked, Initialize,
  // CreateOnClients(-1)); null when avatars are not in the build.
  std::function<EntityRef(TNetworkClient&, float x, float y, int layer, int direction)> CreatePlayer;
  // True while the avatar is dead (it may be replaced).
  std::function<bool(const EntityRef&)> PlayerDead;
  // Server: packets 14 and 15 into the client's avatar.
  std::function<void(const EntityRef&, TPacket&)> ReadPlayerInput;
  std::function<void(const EntityRef&, TPacket&)> ReadPlayerState;
  // The owning client's id of an avatar (its _clientID); -1 when the
  // entity is not a player avatar. Empty: no entity is an avatar.
  std::function<int(const EntityRef&)> PlayerClientID;
  // Client: the local player's avatar arrived (the camera follows it).
  std::function<void(const EntityRef&)> LocalPlayerSpawned;

  // ---- player profile ----
  // The progress state inside the client record (TProfile.SaveState /
  // LoadState). Without them an empty block is written (rank 0, no item,
  // eight zero stats) and read back.
  std::function<void(TNetworkClient&, TStream&)> SaveProfileState;
  std::function<void(TNetworkClient&, TStream&)> LoadProfileState;
  // ValidateForUsergroup of the client's profile; 0 refuses. Empty: valid.
  std::function<int(TNetworkClient&, const std::vector<std::string>& groups)> ValidateProfile;
  // The client's profile Rank (packet 20).
  std::function<void(TNetworkClient&, int rank)> SetProfileRank;

  // ---- master server, NAT, IRC ----
  // Server: asks the master server to confirm a joining player's join token
  // without waiting; done runs later (from the main loop) with the account
  // the master server holds, null when it refuses the token. False when
  // there is no master connection (done never runs): the server then admits
  // players of this machine only. Empty: the same.
  std::function<bool(const std::string& token, std::function<void(GameProfileRef)> done)> FetchAccount;
  // Client: a fresh join token of the logged-in account from the master
  // server, "" when there is none. Empty: none.
  std::function<std::string()> JoinToken;
  // Classifies the NAT for the local port (blocking). Empty: skipped.
  std::function<void(const std::string& stunHost, int stunPort, int localPort)> DetermineNATType;
  // This machine's external address from the NAT classification; "" unknown.
  std::function<std::string()> ExternalIP;
  // Asks the master server to broker a hole punch to ip:port and waits for
  // it; the address and port to connect to when it opened. Empty: no punch.
  std::function<bool(const std::string& ip, int port, std::string& outIP, int& outPort)> HolePunch;
  // Polls the running hole punches (every socket service).
  std::function<void()> PollHolePunches;
  // GeoIP country of an address (stored as the client's _geoIPResult).
  std::function<ObjectRef(const std::string& ip)> LookupCountry;
  // The chat lobby's announcement (TIRCBot.SendInternal).
  std::function<void(const std::string& text)> AnnounceOnIRC;
  // Blocking waits (connect, handshake) ask it once per round; false ends
  // the wait. Empty: the window is serviced (the content service's
  // PollSystem) and Escape held or the window closing ends the wait.
  std::function<bool()> KeepWaiting;
};

TNetworkHooks& NetworkHooks();
void ResetNetworkHooks();
