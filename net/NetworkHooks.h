// What the network game needs of the layers above it: of the game (the
// game state, the player avatar) and of the menus (where an ended game
// goes). The game's side also carries the steps of a join that wait on the
// outside (the NAT classification, the master server's account check, join
// token and hole punch, the blocking waits) and the profile's part of the
// client record: the network subsystem's own answers are their default
// bodies, and tests replace them with peers they play.
//
// The game's answers are implemented once in the game layer, the menus'
// once in the front end; the program's composition root installs them
// (SetNetworkHooks, SetNetworkMenus). Replication, chat, votes, GeoIP and
// IRC are the network layer's own and are called directly. Tests derive a
// fake from TNoNetworkHooks, install it with SetNetworkHooks(&fake) and
// call ResetNetworkHooks() after.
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
  int Code = 0;             // 0 kicked, 1 connection lost, 3 map missing, 4 map differs, 5 map unreadable
  std::string Text;         // kick reason or map name
  std::string DownloadLocation, DownloadVersion, DownloadName;
};

// The game state's spawn rules.
struct TSpawnRules {
  int AlwaysRespawn = 0;
  int ManualSpawning = 0;
  int UseRandomSpawning = 0;
};

// What a join's hole punch came to.
enum class THolePunchResult {
  NoBroker,  // no punch could be asked for: the join fails
  Closed,    // the punch did not open: the direct way is tried once more
  Open,      // connect to the address and port the punch gave
};

class TNetworkHooks {
 public:
  virtual ~TNetworkHooks() = default;

  // ---- game state ----
  // Loads the map at location (TGameState.LoadMap(location, 0, 0, -1, ""));
  // false when it could not be read (the world is then empty).
  virtual bool LoadMap(const std::string& location) = 0;
  // The game state's score (sent with a map change; a client takes it over).
  virtual int GetScore() = 0;
  virtual void SetScore(int score) = 0;
  // BeginGame: the game state's _scoreAtStartOfMap = 0.
  virtual void ResetScoreAtStartOfMap() = 0;
  // Server, packet 18 to a joining client: the game-state block with its full part.
  virtual void SaveGameState(TStream& stream) = 0;
  // Client, packet 18: reads the block (LoadState(stream, 1)).
  virtual void LoadGameState(TStream& stream) = 0;
  // The dynamic path list a joining client gets.
  virtual std::vector<std::string> GetDynamicPaths() = 0;
  // Client: replaces the list and culls the paths.
  virtual void SetDynamicPaths(const std::vector<std::string>& paths) = 0;
  // An avatar was made for client; spawner is the client that asked for it, null for none.
  virtual void OnPlayerSpawned(TNetworkClient& client, TNetworkClient* spawner) = 0;
  // The game state's spawn rules; all zero without a game state.
  virtual TSpawnRules SpawnRules() = 0;

  // ---- player avatar ----
  // Server: a new avatar for the client at x, y (linked, initialized, created
  // on every client); null when none could be made (nothing is spawned).
  virtual EntityRef CreatePlayer(TNetworkClient& client, float x, float y, int layer, int direction) = 0;
  // True while the avatar is dead (it may be replaced).
  virtual bool PlayerDead(const EntityRef& avatar) = 0;
  // Server: packets 14 and 15 into the client's avatar.
  virtual void ReadPlayerInput(const EntityRef& avatar, TPacket& packet) = 0;
  virtual void ReadPlayerState(const EntityRef& avatar, TPacket& packet) = 0;
  // The owning client's id of an avatar; -1 when the entity is not a player avatar.
  virtual int PlayerClientID(const EntityRef& entity) = 0;
  // Client: the local player's avatar arrived (the camera follows it).
  virtual void LocalPlayerSpawned(const EntityRef& avatar) = 0;

  // ---- player profile (defaults: the client record's TProfile) ----
  // The progress state inside the client record (TProfile.SaveState /
  // LoadState; this machine's own record is written from the local profile
  // and its echo is read past).
  virtual void SaveProfileState(TNetworkClient& client, TStream& stream);
  virtual void LoadProfileState(TNetworkClient& client, TStream& stream);
  // ValidateForUsergroup of the client's profile; 0 refuses the join.
  virtual int ValidateProfile(TNetworkClient& client, const std::vector<std::string>& groups);
  // A peer's rank (packet 20) into its record's profile.
  virtual void SetProfileRank(TNetworkClient& client, int rank);
  // Server: a joining player's progress from the account's copy the master
  // server holds (TProfile::TakeAccountCopy; null: a fresh player).
  virtual void TakeAccountProgress(TNetworkClient& client, const BankRef& copy);

  // ---- the outside (defaults: the master-server client, NAT, the window) ----
  // Server: asks the master server to confirm a joining player's join token
  // without waiting; done (a reply's continuation) runs later from the main
  // loop with the account the master server holds, null when it refuses the
  // token. False when there is no master connection (done never runs): the
  // server then admits players of this machine only.
  virtual bool FetchAccount(const std::string& token, std::function<void(GameProfileRef)> done);
  // Client: a fresh join token of the logged-in account from the master
  // server for the server at serverIP:serverPort (dotted), "" when there is none.
  virtual std::string JoinToken(const std::string& serverIP, int serverPort);
  // Classifies the NAT for the local port into GameSocketNATResult() (blocking).
  virtual void DetermineNATType(const std::string& stunHost, int stunPort, int localPort);
  // A direct join failed: asks the master server to broker a hole punch to
  // ip:port and waits for it (10 s at most); outIP and outPort are set when it opened.
  virtual THolePunchResult HolePunch(const std::string& ip, int port, std::string& outIP, int& outPort);
  // Blocking waits (connect, handshake) ask it once per round; false ends
  // the wait. The window is serviced; Escape held or the window closing ends it.
  virtual bool KeepWaiting();
};

// The absent hooks: answer as the empty hooks did (no game state, no
// avatars; a client record without a profile: its rank, no item and eight
// zero stats; no master server, no NAT classification, no hole punch; waits
// service the content service's PollSystem). Used until the program installs
// the game's, by unit tests of the network layer, and as the base of test fakes.
class TNoNetworkHooks : public TNetworkHooks {
 public:
  bool LoadMap(const std::string&) override { return true; }
  int GetScore() override { return 0; }
  void SetScore(int) override {}
  void ResetScoreAtStartOfMap() override {}
  void SaveGameState(TStream&) override {}
  void LoadGameState(TStream&) override {}
  std::vector<std::string> GetDynamicPaths() override { return {}; }
  void SetDynamicPaths(const std::vector<std::string>&) override {}
  void OnPlayerSpawned(TNetworkClient&, TNetworkClient*) override {}
  TSpawnRules SpawnRules() override { return {}; }
  EntityRef CreatePlayer(TNetworkClient&, float, float, int, int) override { return nullptr; }
  bool PlayerDead(const EntityRef&) override { return false; }
  void ReadPlayerInput(const EntityRef&, TPacket&) override {}
  void ReadPlayerState(const EntityRef&, TPacket&) override {}
  int PlayerClientID(const EntityRef&) override { return -1; }
  void LocalPlayerSpawned(const EntityRef&) override {}
  void SaveProfileState(TNetworkClient& client, TStream& stream) override;
  void LoadProfileState(TNetworkClient& client, TStream& stream) override;
  int ValidateProfile(TNetworkClient&, const std::vector<std::string>&) override { return 1; }
  void SetProfileRank(TNetworkClient&, int) override {}
  void TakeAccountProgress(TNetworkClient&, const BankRef&) override {}
  bool FetchAccount(const std::string&, std::function<void(GameProfileRef)>) override { return false; }
  std::string JoinToken(const std::string&, int) override { return ""; }
  void DetermineNATType(const std::string&, int, int) override {}
  THolePunchResult HolePunch(const std::string&, int, std::string&, int&) override { return THolePunchResult::NoBroker; }
  bool KeepWaiting() override;
};

// What a client's ended game (kicked, server lost, map missing or differing,
// a game mode that does not run) asks of the menus.
class TNetworkMenus {
 public:
  virtual ~TNetworkMenus() = default;
  // Called once the socket is closed (the network service, the in-game
  // state): a new main-menu state showing the error.
  virtual void ShowError(const TNetworkError& error) = 0;
};

// The absent menus: the error is not shown.
class TNoNetworkMenus : public TNetworkMenus {
 public:
  void ShowError(const TNetworkError&) override {}
};

TNetworkMenus& NetworkMenus();               // the installed menus, else the absent ones
void SetNetworkMenus(TNetworkMenus* menus);  // composition root and tests; not owned; nullptr puts the absent ones back
bool NetworkMenusInstalled();
void ResetNetworkMenus();                    // = SetNetworkMenus(nullptr)

TNetworkHooks& NetworkHooks();                // the installed hooks, else the absent ones
void SetNetworkHooks(TNetworkHooks* hooks);   // composition root and tests; not owned; nullptr puts the absent ones back
bool NetworkHooksInstalled();
void ResetNetworkHooks();                     // = SetNetworkHooks(nullptr)
