// The master-server client: TGameInfo is one row of the server browser and,
// through its static functions, the whole client of the master server. The
// engine connects at start-up (TMasterService), polls from the main loop;
// menus, the game state and the profile call the operations below. Waiting
// operations send one request and block up to REPLY_TIMEOUT ms for the reply
// with the same TransactionID, servicing the connection meanwhile.
//
// What the client needs of other subsystems (NAT result, fingerprint, GeoIP,
// pings, hole punches, connection tests, the host and join menus, the
// profile's statistics) it asks through MasterHost(), whose members those
// subsystems install; an empty member reads as "nothing there".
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
  // Services the connection; 1 (after the fatal log line) when it is gone.
  static int Poll();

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
  static std::string RequestJoinToken();
  // Asks the master server to confirm a joining player's token without
  // waiting: done runs from a later Poll with the account the master server
  // holds (null: unknown, used, expired, or the connection went away).
  // False without a connection (done never runs).
  static bool ConfirmJoinToken(const std::string& token, std::function<void(GameProfileRef)> done);
  // The logged-in account's cloud file: 1 with data and version, 0 when
  // there is none (or no connection or answer).
  static int GetProfileCloudFile(const std::string& name, BankRef& data, int& version);
  // 1 once sent (whether or not the master server answers); 0 without a connection.
  static int SetProfileCloudFile(const std::string& name, const BankRef& data, int version);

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

// A NAT classification as the client registers it.
struct TMasterNATInfo {
  std::string LocalHost;
  int LocalPort = 0;
  std::string ExternalHost;
  int ExternalPort = 0;
  int NatType = 0;
};

// What the master-server client asks of the subsystems beside it.
struct TMasterHost {
  // The NAT classification at start-up (the engine's NAT result), and the
  // classification of the game socket a hosting server keeps.
  std::function<void(const std::string& host, int port)> DetermineNATType;
  std::function<TMasterNATInfo()> ClientNAT;
  std::function<TMasterNATInfo()> ServerNAT;
  std::function<std::string()> Fingerprint;       // GetHardwareFingerprint
  std::function<std::string()> ExternalIP;        // GetIP
  std::function<ObjectRef(const std::string& ip)> LookupCountry;  // TGeoIP.LookupIP
  std::function<void(const std::shared_ptr<TGameInfo>& row)> PingServer;
  // THolePunch towards host:port (host order); runs on its own on a server.
  std::function<ObjectRef(uint32_t host, int port)> StartHolePunch;
  std::function<void()> PollHolePunches;
  // TNATConnectionTester: create one, poll all, end all.
  std::function<void(const std::string& ip, int port, int isServer)> StartConnectionTest;
  std::function<void()> PollConnectionTests;
  std::function<void()> DisposeConnectionTests;
  // Host menu: end a local server it started; start and join a local server.
  std::function<void()> StopLocalServer;
  std::function<void()> StartLocalServer;
  // Join screen: join the server of row; 1 on success.
  std::function<int(const std::shared_ptr<TGameInfo>& row)> JoinServer;
  // Sets a setting by its "Section:Key" name. Default: the engine's record.
  std::function<void(const std::string& key, const std::string& value)> SetSetting;
  // Ends the program at once with an error box (the ban notice). Default:
  // the box, then exit status 1.
  std::function<void(const std::string& text)> EndProgram;
};

TMasterHost& MasterHost();
void ResetMasterHost();

// The engine's master-server group over this client (what the installer puts in).
std::shared_ptr<TMasterService> CreateMasterClientService();
