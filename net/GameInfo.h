// The master-server client: TGameInfo is one row of the server browser and,
// through its static functions, the whole client of the master server. The
// engine connects at start-up (TMasterService), polls from the main loop;
// menus, the game state and the profile call the operations below. Waiting
// operations send one request and block up to REPLY_TIMEOUT ms for the reply
// with the same TransactionID, servicing the connection meanwhile.
//
// The client classifies the NAT and looks up countries itself; what the
// matchmaking orders need of the menus it asks through MasterHost(), and
// what it needs of the game client's own side (fingerprint, external
// address, pings, hole punches, connection tests) through MasterClientHost().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Services.h"
#include "net/GameProfile.h"
#include "net/MasterConnection.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TGameInfo : public TObject {
  RF_CLASS(TGameInfo, TObject)
 public:
  static constexpr int REPLY_TIMEOUT = 10000;

  std::string Name;
  std::string MapName;
  int32_t PlayerCount = 0;
  int32_t MaxPlayerCount = 0;
  std::string IP;  // dotted address or host name; "127.0.0.1" for this machine
  int32_t Port = 0;
  int32_t Ping = -2;  // ms; -2 until measured
  int32_t PasswordProtected = 0;
  int32_t Dedicated = 0;
  int32_t NatType = 0;
  std::string Password;       // typed by the player before joining
  ObjectRef IPLookupResult;   // the GeoIP result of IP, null when none

  // ---- static client ----
  static MasterConnectionRef Connection;
  static int32_t MatchmakingStatus, MatchmakingMinPlayers, MatchmakingMaxPlayers, MatchmakingCurrentPlayers,
      MatchmakingEarlyStartVotes, MatchmakingYouHaveVoted;
  // Global statistic totals: (name, value as text) pairs.
  static std::vector<std::vector<std::string>> TotalStats;
  // The hole punch a joining client runs at the master server's order.
  static ObjectRef CurrentHolePunch;
  // The host name Connect was given ("Master:Hostname" in the game); a
  // listed server at "127.0.0.1" runs on the master server's machine.
  static std::string MasterHostname;

  // Opens the connection (a previous one is closed first): 1, or 0 when the
  // host does not resolve or refuses.
  static int Connect(const std::string& host, int port);
  static int Disconnect();
  // Services the connection; 1 while there is none. Once KeepConnected was
  // called, a lost (or never made) connection is tried again from here,
  // RECONNECT_FIRST ms after the loss and then at doubling intervals up to
  // RECONNECT_MAX; when it is back the client registers again, logs in
  // again as it last did and a server registers its game again.
  static int Poll();
  static constexpr int RECONNECT_FIRST = 1000, RECONNECT_MAX = 16000;
  static constexpr int RECONNECT_ATTEMPT_TIMEOUT = 5000;  // ms a connect attempt may take
  static void KeepConnected(const std::string& host, int port);
  // A live connection: joins of other machines' players can be confirmed.
  static bool Reachable();

  // The server list merged into earlier rows by address and port, sorted
  // by CompareGameInfo. Empty without a connection or an answer.
  static std::vector<std::shared_ptr<TGameInfo>> GetGames(const std::vector<std::shared_ptr<TGameInfo>>& earlier);
  // Sort order: dedicated first, then by ping (unpinged first).
  static int CompareGameInfo(const TGameInfo& a, const TGameInfo& b);
  // "Version,File" when the master server knows a version above ours, else "".
  static std::string GetUpdateInfo();

  // Result codes of the reply; -1 without a connection or an answer (the
  // out id is then left alone).
  static int RegisterProfile(const std::string& username, const std::string& password, const std::string& email,
                             int& profileID);
  static int LoginProfile(const std::string& username, const std::string& password, int& profileID);
  static int RecoverProfile(const std::string& email);
  // The account record; null when none, without a connection or an answer.
  static GameProfileRef GetProfileData(int profileID);
  // A fresh join token of the logged-in account ("" when not logged in,
  // banned, or without a connection or an answer); waits for the reply.
  static std::string RequestJoinToken(const std::string& serverIP, int serverPort);
  // Asks the master server to confirm a joining player's token without
  // waiting: done runs from a later Poll with the account the master server
  // holds (null: unknown, used, expired, or the connection went away).
  // False without a connection (done never runs).
  static bool ConfirmJoinToken(const std::string& token, std::function<void(GameProfileRef)> done);
  // The logged-in account's cloud file: 1 with data and version, 0 when
  // the master server says there is none, -1 without a connection or answer.
  static int GetProfileCloudFile(const std::string& name, BankRef& data, int& version);
  // 1 when the master server stored it; 0 when it refused, did not answer,
  // or there is no connection.
  static int SetProfileCloudFile(const std::string& name, const BankRef& data, int version);
  // The same without waiting, for saves made during play: done runs from a
  // later Poll with 1 when stored, 0 when refused (never when the connection
  // goes first). False without a connection (done never runs).
  static bool SetProfileCloudFileLater(const std::string& name, const BankRef& data, int version,
                                       std::function<void(int stored)> done);

  static int MatchmakingStart(const std::string& map, int minPlayers, int maxPlayers);
  static int MatchmakingStop();
  static int MatchmakingEarlyStartVote();
  static int OnMatchmakingJoinGame(const std::string& address, int port, int isServer, const std::string& map,
                                   int minPlayers, int maxPlayers);
  static int OnMatchmakingStatus(int status, int minPlayers, int maxPlayers, int currentPlayers, int votes, int voted);
  static int OnMatchmakingCheckConnectivity(const std::string& address, int port, int isServer);

  static int RegisterClient();
  static int UploadCrash(const std::string& report);
  static int UploadStats();
  static int RetrieveTotalStats();
  static int RegisterServer(const std::string& name, const std::string& map, int fromLobby, int currentPlayers,
                            int totalPlayers, int port, const std::string& password, int doNotAdvertise, int dedicated);
  static int UnregisterServer();
  static std::string GetModLink();
  // Asks the master server to broker a punch (addresses host order); its
  // Success, 0 without a connection or an answer.
  static int RequestHolePunch(int serverHost, int serverPort, int localHost, int localPort);

  // Forgets the connection and every static value (tests).
  static void ResetClient();
};
using GameInfoRef = std::shared_ptr<TGameInfo>;

// What the master server's matchmaking orders need of the menus: a server
// to host, a server to join. The menus implement it once (ui/MenuMasterHost.h)
// and the program installs it at start-up.
class TMasterHost {
 public:
  virtual ~TMasterHost() = default;
  // OnMatchmakingJoinGame as the host: ends a local server the host menu
  // started, then (the settings below made) starts and joins a new one.
  virtual void StopLocalServer() = 0;
  virtual void StartLocalServer() = 0;
  // OnMatchmakingJoinGame as a player: joins the server of row (never null);
  // 1 on success, else the connection tests end.
  virtual int JoinServer(const std::shared_ptr<TGameInfo>& row) = 0;
  // Sets a setting of the engine's record by its "Section:Key" name; nothing
  // without an engine or an unknown name. A test seam.
  virtual void SetSetting(const std::string& key, const std::string& value);
  // Ends the program at once with an error box (the ban notice), exit status
  // 1. A test seam.
  virtual void EndProgram(const std::string& text);
};
// The absent menus: nothing hosts, nothing joins. Used until the program
// installs the menus' host, by tests of this layer alone, and as a base for
// test fakes.
class TNoMasterHost : public TMasterHost {
 public:
  void StopLocalServer() override {}
  void StartLocalServer() override {}
  int JoinServer(const std::shared_ptr<TGameInfo>&) override { return 0; }
};
TMasterHost& MasterHost();  // the installed host, else the absent one
// Composition root and tests; not owned; nullptr puts the absent host back.
void SetMasterHost(TMasterHost* host);
bool MasterHostInstalled();
void ResetMasterHost();  // = SetMasterHost(nullptr)

// What the master-server client needs of the game client's own side of the
// network layer: the machine's fingerprint and external address, server
// pings, and the hole punches and connection tests the master server orders.
// An interface because the master server program links the messages and the
// matchmaking orders but none of the client's NAT, sockets and pings, and
// because tests stand in for the machine and the network here. Implemented
// once (net/MasterClientHost.h), installed by the program.
class TMasterClientHost {
 public:
  virtual ~TMasterClientHost() = default;
  // The machine's fingerprint, sent with the registration (RegisterClient).
  virtual std::string Fingerprint() = 0;
  // The external address of this machine; GetGames shows a listed server
  // there as "127.0.0.1".
  virtual std::string ExternalIP() = 0;
  // Starts a ping of a listed row (GetGames), which fills its Ping later.
  virtual void PingServer(const std::shared_ptr<TGameInfo>& row) = 0;
  // A hole punch towards host:port (host order) the master server ordered;
  // it runs on its own on a server, a client keeps it as CurrentHolePunch.
  // Null when none could start.
  virtual ObjectRef StartHolePunch(uint32_t host, int port) = 0;
  // The connection tests of matchmaking: start one, end all.
  virtual void StartConnectionTest(const std::string& ip, int port, int isServer) = 0;
  virtual void DisposeConnectionTests() = 0;
};
// The absent client side: no fingerprint or address, no pings, punches or
// tests. Used until the program installs the network layer's, by the master
// server program, by tests, and as a base for test fakes.
class TNoMasterClientHost : public TMasterClientHost {
 public:
  std::string Fingerprint() override { return ""; }
  std::string ExternalIP() override { return ""; }
  void PingServer(const std::shared_ptr<TGameInfo>&) override {}
  ObjectRef StartHolePunch(uint32_t, int) override { return nullptr; }
  void StartConnectionTest(const std::string&, int, int) override {}
  void DisposeConnectionTests() override {}
};
TMasterClientHost& MasterClientHost();  // the installed host, else the absent one
// Composition root and tests; not owned; nullptr puts the absent host back.
void SetMasterClientHost(TMasterClientHost* host);
bool MasterClientHostInstalled();
void ResetMasterClientHost();  // = SetMasterClientHost(nullptr)

// The engine's master-server group over this client (what the installer puts in).
std::shared_ptr<TMasterService> CreateMasterClientService();
