// The master server's own half of the protocol: its reactions to the
// players' requests (the Process of every C->S message class, run only on
// connections the master server accepted), the matchmaking lobbies, the
// account store and the loop that serves the connections.
//
//   TMasterServerConfig cfg;  cfg.Database = "/srv/rotfall/master.db";
//   TMasterServer server;
//   if (server.Start(cfg)) for (;;) server.Update();  // each pass: accept, poll, lobbies
//
// Accounts, cloud files, statistics, crash reports, machines and update
// information are kept in SQLite (bound parameters only). Passwords are kept
// only as libsodium Argon2id hashes (crypto_pwhash_str_alg) of the password
// as typed (older lower-cased hashes, and hashes at older costs, are replaced
// at their next log-in) and never written to the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/MasterConnection.h"

class TMasterStore;

class TMasterServerConfig : public TObject {
  RF_CLASS(TMasterServerConfig, TObject)
 public:
  int32_t Game_Port = 12345;   // game port players host matchmaking games on
  std::string Mods_Internal;   // folder uploaded mods are written to ("" refuses uploads)
  std::string Mods_External;   // public location prefix of that folder
  std::string Listen_Address = "0.0.0.0";
  int32_t Listen_Port = 57898;  // 0 takes a free port
  std::string Database;         // SQLite file; ":memory:" keeps nothing
  // The mail program, given "-t -odb -oi -f" + sender; the mail on its input.
  std::string Mail_Program = "/usr/sbin/sendmail";
  std::string Mail_Sender = "noreply@rotfall.invalid";
  int32_t Max_Connections = 2000;            // peers at once; more are refused at the door
  int32_t Max_Connections_Per_Address = 32;  // peers at once from one address
  // Peers not logged in nor registered as a server ("guests") may not take
  // these last slots: they stay for accounts and game servers.
  int32_t Reserved_Slots = 500;
  int32_t Max_Guests_Per_Address = 16;  // guests at once from one address
  int32_t Max_Guests_Per_Subnet = 64;   // guests at once from one /24
  // A guest older than this is dropped when guests press: its address or
  // /24 at its share, or guests filling half their slots.
  int32_t Handshake_Seconds = 10;
  int32_t Max_Connections_Per_Account = 4;  // a log-in past it drops the account's oldest connection
  int32_t Mods_Disk_Cap_MiB = 20480;         // uploaded mods together, kept and under way
};

// A group of players gathering for a match on one map.
class TMatchmakingLobby : public TObject {
  RF_CLASS(TMatchmakingLobby, TObject)
 public:
  static constexpr int UPDATE_INTERVAL = 1000;
  static constexpr int NAT_CHECK_TIMER_WAIT_DURATION = 10000;
  static constexpr int NAT_CHECK_TIMEOUT_INTERVAL = 30000;

  TMatchmakingLobby();
  int32_t Status = 0;  // 0 gathering, 1 choosing the next host to test, 2 test running, 3 start failed
  std::string Map;     // lower-cased, blanks stripped
  int32_t MinPlayers = 0, MaxPlayers = 0;
  int32_t UpdateTimer = 0;
  int32_t NatCheckTimerWait = 0;
  std::weak_ptr<TMasterConnection> NATTestingConnection;
  int32_t NATCheckTimeout = 0;
  int32_t UpdateRequired = 1;
  std::vector<std::weak_ptr<TMasterConnection>> OldPlayerList;

  static std::vector<std::shared_ptr<TMatchmakingLobby>> Lobbies;

  int Close();
  int RecieveNatResult(const MasterConnectionRef& peer, int success, float ping);
  // Takes the peer out of its lobby, if any. The peer's pointer may hold
  // the lobby's last reference (a closed lobby): it is moved out first, so
  // the lobby lives until the leave is done.
  static void Leave(const MasterConnectionRef& peer);
  // One pass; 1 when the lobby has no members left.
  int Update();
  static int UpdateAll();
  static int QuickJoin(const MasterConnectionRef& player, const MasterConnectionRef& server);
  static int JoinLobby(const MasterConnectionRef& player, const std::shared_ptr<TMatchmakingLobby>& lobby);
  static std::shared_ptr<TMatchmakingLobby> NewLobby(const std::string& map, int minPlayers, int maxPlayers);
  static int CheckForQuickMatch();
  static int CheckForJoinLobbies();
  static int CheckForNewLobbies();

  std::vector<MasterConnectionRef> Members() const;
};
using MatchmakingLobbyRef = std::shared_ptr<TMatchmakingLobby>;

class TMasterServer : public TObject {
  RF_CLASS(TMasterServer, TObject)
 public:
  TMasterServer();
  ~TMasterServer() override;
  // Opens the store and the listening socket; 0 (logged) when either fails.
  int Start(const TMasterServerConfig& config);
  // One pass: accepts waiting peers, serves the connections that have
  // something to read (dropping dead ones), the timers of all now and then,
  // the lobbies and the traffic statistics. Waits at most waitMs for a
  // peer to become readable (0: never blocks).
  int Update(int waitMs = 0);
  // Closes every connection and the listening socket.
  int Stop();
  int Port() const;
  const std::vector<MasterConnectionRef>& Connections() const;
};

class TMasterWorkers;
class TMasterLimits;

// A join token the master server handed to a logged-in player: the game
// server that player joins asks for it once (TConfirmJoinTokenMessage).
struct TJoinTicket {
  int ProfileID = 0;
  std::string Fingerprint;  // the machine the player logged in from
  int Expires = 0;          // MilliSecs
  // The registered server's connection the token was asked for; only that
  // connection may confirm it.
  std::weak_ptr<TMasterConnection> Server;
};

// The running master server's state, which the message handlers reach.
struct TMasterSide {
  static constexpr int JOIN_TOKEN_LIFETIME = 60000;
  static constexpr size_t MAX_JOIN_TOKENS = 20000;
  TMasterServerConfig Config;
  std::vector<MasterConnectionRef> Connections;
  std::shared_ptr<TMasterStore> Store;
  // Password hashing and mail run here, off the serving loop.
  std::shared_ptr<TMasterWorkers> Workers;
  // Throttles by address and by account.
  std::shared_ptr<TMasterLimits> Limits;
  std::unordered_map<std::string, TJoinTicket> JoinTokens;
};
TMasterSide& MasterSide();

// Accounts and the rest of the master server's records (SQLite).
class TMasterStore {
 public:
  // Opens (creating the tables of) the database; throws std::runtime_error.
  explicit TMasterStore(const std::string& path);
  ~TMasterStore();
  TMasterStore(const TMasterStore&) = delete;
  TMasterStore& operator=(const TMasterStore&) = delete;

  struct TProfileRow {
    int Id = 0;
    std::string Username, PasswordHash, Email, HardwareID, LastActiveIP, LastActivePlatform;
    std::string Groups;  // the account's user groups, joined by "|"
    int RegisterTime = 0, LastActiveTime = 0, LastActiveNat = 0, IsBanned = 0;
    int PasswordForm = 1;  // 0: an older hash of the lower-cased password
  };
  // By the name as written (without regard to case), else by its folded form.
  bool FindProfileByName(const std::string& username, TProfileRow& row);
  bool FindProfileByEmail(const std::string& email, TProfileRow& row);
  bool FindProfileById(int id, TProfileRow& row);
  // The new id, 0 when the insertion failed.
  int InsertProfile(const std::string& username, const std::string& passwordHash, const std::string& email, int now);
  // A new hash of the password as typed.
  void SetPassword(int id, const std::string& passwordHash);
  // The addresses an account logged in from.
  void AddKnownAddress(int id, const std::string& ip);
  bool KnownAddress(int id, const std::string& ip);
  void SetBanned(int id, int banned);
  void SetGroups(int id, const std::string& groups);
  // Records the machine and address an account was last used from.
  void TouchProfile(int id, const std::string& hardwareID, const std::string& ip, int now, const std::string& platform,
                    int natType);

  bool GetCloudFile(int profileID, const std::string& name, int& version, std::vector<uint8_t>& data);
  // A file read piece by piece: its row, version and size; false when none.
  bool FindCloudFile(int profileID, const std::string& name, int64_t& row, int& version, int64_t& size);
  // Copies up to count bytes of a file's data from offset: the count, -1
  // when the row or those bytes are gone.
  int64_t ReadCloudFile(int64_t row, int64_t offset, uint8_t* to, int64_t count);
  // The account's cloud files: how many, and their bytes, leaving out name.
  void CloudUsage(int profileID, const std::string& except, int& files, int64_t& bytes);
  // 1 when the file was created, 0 when replaced.
  int SetCloudFile(int profileID, const std::string& name, int version, const std::vector<uint8_t>& data);

  struct TUserRow {
    int IsBanned = 0;
    std::string Group;
  };
  // Records the machine (inserted or updated) a logged-in account uses; its
  // row after that. Bans of machines only ever refuse.
  TUserRow TouchUser(const std::string& hardwareID, const std::string& ip, int now, const std::string& name,
                     const std::string& platform, int natType);
  bool FindUser(const std::string& hardwareID, TUserRow& row);
  void SetUser(const std::string& hardwareID, int banned, const std::string& group);

  // An account's statistics replace what it reported before.
  void ReplaceStatistics(int profileID, const std::string& ip, int now,
                         const std::vector<std::pair<std::string, double>>& entries);
  // The totals over every account, at most MAX_TOTALS names (those most
  // accounts report), in name order.
  static constexpr int MAX_TOTALS = 256;
  std::vector<std::pair<std::string, double>> TotalStatistics();
  void InsertCrash(int profileID, const std::string& ip, int now, const std::string& data,
                   const std::string& hardwareID);
  int CountCrashes();
  // Crash reports of an account since a time (seconds).
  int CountCrashes(int profileID, int since);
  // Crash reports without an account from an address since a time (seconds).
  int CountAnonymousCrashes(const std::string& ip, int since);
  // The newest update for the game and platform (lower case); false when none.
  bool LatestUpdate(const std::string& game, const std::string& platform, int& version, std::string& file);
  // Uploaded mods kept, and their bytes: an account's, or all (profileID 0).
  void AddMod(int profileID, const std::string& file, int64_t size, int now);
  int64_t ModBytes(int profileID);
  void AddUpdate(const std::string& game, const std::string& platform, int version, const std::string& file);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// The password hash the store keeps, of the password as typed. lowerCased
// checks against an older hash, made of the lower-cased password.
std::string HashMasterPassword(const std::string& password);
// The check runs at the costs the hash names, so hashes made at older costs
// stay valid.
bool VerifyMasterPassword(const std::string& hash, const std::string& password, bool lowerCased = false);
// True for a hash made at other costs than today's (it is made again at its
// owner's next log-in).
bool MasterPasswordNeedsRehash(const std::string& hash);
// A name as compared for uniqueness: case, blanks and look-alike letters
// (marks, 0/o, 1/i/l) folded away.
std::string FoldMasterName(const std::string& name);

// Mails through the configured program (no shell; the text on its input).
// Returns the program's exit code, -1 when it could not run.
int SendMail(const std::string& to, const std::string& subject, const std::string& body, const std::string& from);
