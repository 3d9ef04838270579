#include "net/MasterServer.h"

#include <arpa/inet.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "core/Encoding.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/ProcessInput.h"
#include "platform/Random.h"
#include "platform/Text.h"

std::vector<MatchmakingLobbyRef> TMatchmakingLobby::Lobbies;

TMasterSide& MasterSide() {
  static TMasterSide side;
  return side;
}

namespace {

int Now() { return static_cast<int>(std::time(nullptr)); }

void MasterLog(const std::string& text) { Log(text, 3); }

// Map names compare lower-cased with their blanks removed.
std::string NormaliseMap(const std::string& map) {
  std::string out;
  for (char c : ToLower(map))
    if (static_cast<unsigned char>(c) > 32) out += c;
  return out;
}

// Dotted IPv4 only: a peer's claimed address is never looked up in the DNS.
uint32_t ParseDotted(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

// A field of a server-list line may hold neither separator.
std::string ListField(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '|' && c != '\n' && c != '\r') out += c;
  return out;
}

std::string PeerText(const TMasterConnection& c) {
  return IPToText(static_cast<uint32_t>(c.RemoteHost)) + ":" + std::to_string(c.RemotePort);
}

std::string PeerName(const TMasterConnection& c) { return c.Username.empty() ? PeerText(c) : c.Username; }

TMasterStore* Store() { return MasterSide().Store.get(); }

MasterConnectionRef Self(TMasterConnection& c) {
  return std::static_pointer_cast<TMasterConnection>(c.shared_from_this());
}

bool ValidText(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  return true;
}

}  // namespace

// ---- passwords and mail ----

std::string HashMasterPassword(const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::string lower = ToLower(password);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, lower.data(), lower.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  sodium_memzero(lower.data(), lower.size());
  return out;
}

bool VerifyMasterPassword(const std::string& hash, const std::string& password) {
  if (sodium_init() < 0 || hash.empty()) return false;
  std::string lower = ToLower(password);
  bool ok = crypto_pwhash_str_verify(hash.c_str(), lower.data(), lower.size()) == 0;
  sodium_memzero(lower.data(), lower.size());
  return ok;
}

int SendMail(const std::string& to, const std::string& subject, const std::string& body, const std::string& from) {
  std::string text = "From: " + from + "\nTo: " + to + "\nSubject: " + subject + "\n\n" + body + "\n";
  return RunProgramWithInput({MasterSide().Config.Mail_Program, "-t", "-odb", "-oi", "-f" + from}, text);
}

// ---- the store ----

struct TMasterStore::Impl {
  sqlite3* db = nullptr;

  // One prepared statement with its values bound by position.
  struct Stmt {
    sqlite3_stmt* s = nullptr;
    int index = 0;
    Stmt(sqlite3* db, const char* sql) {
      if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt& Bind(int v) { sqlite3_bind_int(s, ++index, v); return *this; }
    Stmt& Bind(double v) { sqlite3_bind_double(s, ++index, v); return *this; }
    Stmt& Bind(const std::string& v) {
      sqlite3_bind_text(s, ++index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      return *this;
    }
    Stmt& Bind(const std::vector<uint8_t>& v) {
      sqlite3_bind_blob(s, ++index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      return *this;
    }
    bool Row() { return sqlite3_step(s) == SQLITE_ROW; }
    bool Run() {
      int rc = sqlite3_step(s);
      return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    int Int(int col) { return sqlite3_column_int(s, col); }
    double Double(int col) { return sqlite3_column_double(s, col); }
    std::string Text(int col) {
      const unsigned char* t = sqlite3_column_text(s, col);
      return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, col))) : "";
    }
    std::vector<uint8_t> Blob(int col) {
      const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(s, col));
      int n = sqlite3_column_bytes(s, col);
      return b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>{};
    }
  };

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string text = err ? err : "error";
      sqlite3_free(err);
      throw std::runtime_error("database: " + text);
    }
  }

  static void ReadProfile(Stmt& q, TProfileRow& row) {
    row.Id = q.Int(0);
    row.Username = q.Text(1);
    row.PasswordHash = q.Text(2);
    row.Email = q.Text(3);
    row.RegisterTime = q.Int(4);
    row.HardwareID = q.Text(5);
    row.LastActiveIP = q.Text(6);
    row.LastActiveTime = q.Int(7);
    row.LastActivePlatform = q.Text(8);
    row.LastActiveNat = q.Int(9);
    row.IsBanned = q.Int(10);
  }
};

#define PROFILE_COLUMNS                                                                                     \
  "SELECT id, username, password, email, register_time, hardware_id, last_active_ip, last_active_time, " \
  "last_active_platform, last_active_nat, is_banned FROM profiles "

TMasterStore::TMasterStore(const std::string& path) : _impl(std::make_unique<Impl>()) {
  if (sqlite3_open_v2(path.c_str(), &_impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string err = _impl->db ? sqlite3_errmsg(_impl->db) : "cannot open";
    sqlite3_close(_impl->db);
    _impl->db = nullptr;
    throw std::runtime_error("database '" + path + "': " + err);
  }
  sqlite3_busy_timeout(_impl->db, 5000);
  _impl->Exec(
      "CREATE TABLE IF NOT EXISTS profiles(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL, "
      "password TEXT NOT NULL, email TEXT NOT NULL DEFAULT '', register_time INTEGER NOT NULL DEFAULT 0, "
      "hardware_id TEXT NOT NULL DEFAULT '', last_active_ip TEXT NOT NULL DEFAULT '', "
      "last_active_time INTEGER NOT NULL DEFAULT 0, last_active_platform TEXT NOT NULL DEFAULT '', "
      "last_active_nat INTEGER NOT NULL DEFAULT 0, is_banned INTEGER NOT NULL DEFAULT 0);"
      "CREATE UNIQUE INDEX IF NOT EXISTS profiles_username ON profiles(username COLLATE NOCASE);"
      "CREATE TABLE IF NOT EXISTS profile_files(profile_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, "
      "version INTEGER NOT NULL, data BLOB, PRIMARY KEY(profile_id, name));"
      "CREATE TABLE IF NOT EXISTS users(hardwareID TEXT PRIMARY KEY, isBanned INTEGER NOT NULL DEFAULT 0, "
      "\"group\" TEXT NOT NULL DEFAULT '', lastActiveIP TEXT, lastActiveTime INTEGER, lastActiveName TEXT, "
      "platform TEXT, natType INTEGER);"
      "CREATE TABLE IF NOT EXISTS statistics(createIP TEXT, createTime INTEGER, hardwareID TEXT, name TEXT, "
      "value REAL);"
      "CREATE TABLE IF NOT EXISTS crashes(createIP TEXT, createTime INTEGER, data TEXT, hardwareID TEXT);"
      "CREATE TABLE IF NOT EXISTS updates(GameName TEXT, Platform TEXT, Version INTEGER, File TEXT);");
}

TMasterStore::~TMasterStore() {
  if (_impl->db) sqlite3_close(_impl->db);
}

bool TMasterStore::FindProfileByName(const std::string& username, TProfileRow& row) {
  Impl::Stmt q(_impl->db, PROFILE_COLUMNS "WHERE username = ?1 COLLATE NOCASE LIMIT 1");
  q.Bind(username);
  if (!q.Row()) return false;
  Impl::ReadProfile(q, row);
  return true;
}

bool TMasterStore::FindProfileByEmail(const std::string& email, TProfileRow& row) {
  Impl::Stmt q(_impl->db, PROFILE_COLUMNS "WHERE email = ?1 COLLATE NOCASE AND email <> '' LIMIT 1");
  q.Bind(email);
  if (!q.Row()) return false;
  Impl::ReadProfile(q, row);
  return true;
}

bool TMasterStore::FindProfileById(int id, TProfileRow& row) {
  Impl::Stmt q(_impl->db, PROFILE_COLUMNS "WHERE id = ?1");
  q.Bind(id);
  if (!q.Row()) return false;
  Impl::ReadProfile(q, row);
  return true;
}

int TMasterStore::InsertProfile(const std::string& username, const std::string& passwordHash, const std::string& email,
                                int now) {
  Impl::Stmt q(_impl->db, "INSERT INTO profiles(username, password, email, register_time) VALUES(?1, ?2, ?3, ?4)");
  q.Bind(username).Bind(passwordHash).Bind(email).Bind(now);
  if (!q.Run()) return 0;
  return static_cast<int>(sqlite3_last_insert_rowid(_impl->db));
}

void TMasterStore::SetBanned(int id, int banned) {
  Impl::Stmt q(_impl->db, "UPDATE profiles SET is_banned = ?1 WHERE id = ?2");
  q.Bind(banned).Bind(id).Run();
}

void TMasterStore::TouchProfile(int id, const std::string& hardwareID, const std::string& ip, int now,
                                const std::string& platform, int natType) {
  Impl::Stmt q(_impl->db,
               "UPDATE profiles SET hardware_id = ?1, last_active_ip = ?2, last_active_time = ?3, "
               "last_active_platform = ?4, last_active_nat = ?5 WHERE id = ?6");
  q.Bind(hardwareID).Bind(ip).Bind(now).Bind(platform).Bind(natType).Bind(id).Run();
}

bool TMasterStore::GetCloudFile(int profileID, const std::string& name, int& version, std::vector<uint8_t>& data) {
  Impl::Stmt q(_impl->db, "SELECT version, data FROM profile_files WHERE profile_id = ?1 AND name = ?2");
  q.Bind(profileID).Bind(name);
  if (!q.Row()) return false;
  version = q.Int(0);
  data = q.Blob(1);
  return true;
}

int TMasterStore::SetCloudFile(int profileID, const std::string& name, int version, const std::vector<uint8_t>& data) {
  Impl::Stmt u(_impl->db, "UPDATE profile_files SET version = ?1, data = ?2 WHERE profile_id = ?3 AND name = ?4");
  u.Bind(version).Bind(data).Bind(profileID).Bind(name).Run();
  if (sqlite3_changes(_impl->db) > 0) return 0;
  Impl::Stmt i(_impl->db, "INSERT INTO profile_files(profile_id, name, version, data) VALUES(?1, ?2, ?3, ?4)");
  i.Bind(profileID).Bind(name).Bind(version).Bind(data).Run();
  return 1;
}

TMasterStore::TUserRow TMasterStore::TouchUser(const std::string& hardwareID, const std::string& ip, int now,
                                               const std::string& name, const std::string& platform, int natType) {
  Impl::Stmt u(_impl->db,
               "UPDATE users SET lastActiveIP = ?1, lastActiveTime = ?2, lastActiveName = ?3, platform = ?4, "
               "natType = ?5 WHERE hardwareID = ?6");
  u.Bind(ip).Bind(now).Bind(name).Bind(platform).Bind(natType).Bind(hardwareID).Run();
  if (sqlite3_changes(_impl->db) == 0) {
    Impl::Stmt i(_impl->db,
                 "INSERT INTO users(hardwareID, lastActiveIP, lastActiveTime, lastActiveName, platform, natType) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    i.Bind(hardwareID).Bind(ip).Bind(now).Bind(name).Bind(platform).Bind(natType).Run();
  }
  TUserRow row;
  FindUser(hardwareID, row);
  return row;
}

bool TMasterStore::FindUser(const std::string& hardwareID, TUserRow& row) {
  Impl::Stmt q(_impl->db, "SELECT isBanned, \"group\" FROM users WHERE hardwareID = ?1");
  q.Bind(hardwareID);
  if (!q.Row()) return false;
  row.IsBanned = q.Int(0);
  row.Group = q.Text(1);
  return true;
}

void TMasterStore::SetUser(const std::string& hardwareID, int banned, const std::string& group) {
  Impl::Stmt u(_impl->db, "UPDATE users SET isBanned = ?1, \"group\" = ?2 WHERE hardwareID = ?3");
  u.Bind(banned).Bind(group).Bind(hardwareID).Run();
  if (sqlite3_changes(_impl->db) == 0) {
    Impl::Stmt i(_impl->db, "INSERT INTO users(hardwareID, isBanned, \"group\") VALUES(?1, ?2, ?3)");
    i.Bind(hardwareID).Bind(banned).Bind(group).Run();
  }
}

void TMasterStore::ReplaceStatistics(const std::string& hardwareID, const std::string& ip, int now,
                                     const std::vector<std::pair<std::string, double>>& entries) {
  _impl->Exec("BEGIN");
  try {
    Impl::Stmt d(_impl->db, "DELETE FROM statistics WHERE hardwareID = ?1");
    d.Bind(hardwareID).Run();
    for (const auto& [name, value] : entries) {
      Impl::Stmt i(_impl->db,
                   "INSERT INTO statistics(createIP, createTime, hardwareID, name, value) VALUES(?1, ?2, ?3, ?4, ?5)");
      i.Bind(ip).Bind(now).Bind(hardwareID).Bind(name).Bind(value).Run();
    }
    _impl->Exec("COMMIT");
  } catch (...) {
    _impl->Exec("ROLLBACK");
    throw;
  }
}

std::vector<std::pair<std::string, double>> TMasterStore::TotalStatistics() {
  std::vector<std::pair<std::string, double>> out;
  Impl::Stmt q(_impl->db, "SELECT name, SUM(value) FROM statistics GROUP BY name ORDER BY name");
  while (q.Row()) out.emplace_back(q.Text(0), q.Double(1));
  return out;
}

void TMasterStore::InsertCrash(const std::string& ip, int now, const std::string& data, const std::string& hardwareID) {
  Impl::Stmt i(_impl->db, "INSERT INTO crashes(createIP, createTime, data, hardwareID) VALUES(?1, ?2, ?3, ?4)");
  i.Bind(ip).Bind(now).Bind(std::vector<uint8_t>(data.begin(), data.end())).Bind(hardwareID).Run();
}

int TMasterStore::CountCrashes() {
  Impl::Stmt q(_impl->db, "SELECT COUNT(*) FROM crashes");
  return q.Row() ? q.Int(0) : 0;
}

bool TMasterStore::LatestUpdate(const std::string& game, const std::string& platform, int& version, std::string& file) {
  Impl::Stmt q(_impl->db,
               "SELECT Version, File FROM updates WHERE lower(GameName) = ?1 AND lower(Platform) = ?2 "
               "ORDER BY Version DESC LIMIT 1");
  q.Bind(ToLower(game)).Bind(ToLower(platform));
  if (!q.Row()) return false;
  version = q.Int(0);
  file = q.Text(1);
  return true;
}

void TMasterStore::AddUpdate(const std::string& game, const std::string& platform, int version, const std::string& file) {
  Impl::Stmt i(_impl->db, "INSERT INTO updates(GameName, Platform, Version, File) VALUES(?1, ?2, ?3, ?4)");
  i.Bind(game).Bind(platform).Bind(version).Bind(file).Run();
}

// ---- master-side connection operations ----

int TMasterConnection::SetProfileID(int id) {
  ProfileID = id;
  return 0;
}

int TMasterConnection::LoadUserInfo() {
  if (!Store() || Fingerprint.empty()) return 0;
  TMasterStore::TUserRow row =
      Store()->TouchUser(Fingerprint, IPToText(static_cast<uint32_t>(RemoteHost)), Now(), Username, Platform, NatType);
  UserGroups = row.Group;
  if (row.IsBanned) {
    MasterLog("Banned machine " + Fingerprint + " turned away.");
    TBannedMessage banned;
    Send(banned);
    Dispose();
  }
  return 0;
}

void TMasterConnection::UpdateStats() {
  static int last = MilliSecs();
  static TMasterTraffic before;
  static TMasterTraffic perSecond;
  int now = MilliSecs();
  if (now - last < 1000) return;
  last = now;
  const TMasterTraffic& t = MasterTraffic();
  perSecond = {t.MessagesSent - before.MessagesSent, t.MessagesReceived - before.MessagesReceived,
               t.BytesSent - before.BytesSent, t.BytesReceived - before.BytesReceived};
  before = t;
}

// ---- the master server's reactions to players' requests ----
//
// Each runs only on a connection the master server accepted.

#define MASTER_ONLY(connection) \
  if (!(connection).MasterSide) return 0

int TClientRegistrationMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.GameName = GameName;
  c.GameVersion = GameVersion;
  c.Platform = Platform;
  c.Username = Username;
  c.Fingerprint = Fingerprint;
  c.ClientLocalIP = LocalIP;
  c.ClientLocalPort = LocalPort;
  c.ClientRemoteIP = RemoteIP;
  c.ClientRemotePort = RemotePort;
  c.NatType = NatType;
  MasterLog("Client registered from " + PeerText(c) + ": game '" + GameName + "' version " + std::to_string(GameVersion) +
            ", platform '" + Platform + "', user '" + Username + "', local " + LocalIP + ":" +
            std::to_string(LocalPort) + ", external " + RemoteIP + ":" + std::to_string(RemotePort) + ", NAT " +
            std::to_string(NatType));
  // Every version's machine is checked against the ban list.
  c.LoadUserInfo();
  return 0;
}

int TCrashUploadMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (Store()) Store()->InsertCrash(IPToText(static_cast<uint32_t>(c.RemoteHost)), Now(), Data, c.Fingerprint);
  return 0;
}

int TPlayerUsergroupMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TPlayerUsergroupReplyMessage reply;
  TMasterStore::TUserRow row;
  if (Store() && Store()->FindUser(Fingerprint, row)) reply.Usergroups = row.Group;
  c.Send(reply, this);
  return 0;
}

int TUpdateInfoMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TUpdateInfoReplyMessage reply;
  int version = -1;
  std::string file;
  if (Store() && Store()->LatestUpdate(c.GameName, c.Platform, version, file)) {
    reply.Version = version;
    reply.File = file;
  }
  c.Send(reply, this);
  return 0;
}

int TServerRegistrationMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.IsServer = 1;
  c.ServerName = Name;
  c.ServerMap = Map;
  // A server that does not know its outside address is listed under the
  // one its connection comes from.
  c.ServerIP = IP.empty() || !ValidText(IP) || IP.size() > 64 ? IPToText(static_cast<uint32_t>(c.RemoteHost)) : IP;
  c.ServerPort = Port > 0 && Port < 65536 ? Port : 0;
  c.ServerCurrentPlayers = CurrentPlayers;
  c.ServerTotalPlayers = TotalPlayers;
  c.ServerPassword = Password;
  c.ServerDoNotAdvertise = DoNotAdvertise;
  c.ServerDedicated = Dedicated;
  c.ServerFromLobby = FromLobby;
  return 0;
}

int TServerDeregistrationMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.IsServer = 0;
  return 0;
}

int TServerListMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TServerListReplyMessage reply;
  try {
    for (const MasterConnectionRef& p : MasterSide().Connections) {
      if (!p->IsAlive() || p->IsServer != 1 || p->ServerDoNotAdvertise == 1 || p->GameVersion != c.GameVersion)
        continue;
      std::string line = ListField(p->ServerIP) + "|" + ListField(p->ServerName) + "|" +
                         std::to_string(p->ServerTotalPlayers) + "|" + std::to_string(p->ServerCurrentPlayers) + "|" +
                         ListField(p->ServerMap) + "|" + std::to_string(p->ServerPort) + "|" +
                         (p->ServerPassword.empty() ? "0" : "1");
      if (c.GameVersion >= 328)
        line += std::string("|") + (p->ServerDedicated ? "1" : "0") + "|" + std::to_string(p->NatType);
      reply.ServerList += line + "\n";
    }
  } catch (const std::exception& e) {
    MasterLog(std::string("Exception occured whilst trying to list servers: ") + e.what());
  }
  c.Send(reply, this);
  return 0;
}

int TStatisticMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // Statistics belong to a machine; an anonymous peer would overwrite others'.
  if (!Store() || !Data || c.Fingerprint.empty()) return 0;
  std::vector<std::pair<std::string, double>> entries;
  TBankStream in(Data, true, false);
  while (in.Size() - in.Pos() >= 4) {
    int32_t length = in.ReadInt();
    if (length < 0 || length > in.Size() - in.Pos() - 4) break;
    std::string name = StripSpecialCharsExtended(in.ReadString(length));
    float value = in.ReadFloat();
    entries.emplace_back(name, value);
  }
  Store()->ReplaceStatistics(c.Fingerprint, IPToText(static_cast<uint32_t>(c.RemoteHost)), Now(), entries);
  return 0;
}

int TRetrieveStatsMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TRetrieveStatsReplyMessage reply;
  reply.Data = std::make_shared<TBank>();
  TBankStream out(reply.Data);
  if (Store())
    for (const auto& [name, value] : Store()->TotalStatistics()) {
      out.WriteInt(static_cast<int32_t>(name.size()));
      out.WriteString(name);
      out.WriteDouble(value);
    }
  c.Send(reply, this);
  return 0;
}

int TRegisterProfileMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TRegisterProfileReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (Username.empty() || Username.size() > 20 || !ValidText(Username)) {
    reply.Result = 3;
  } else if (!Store() || Store()->FindProfileByName(Username, row)) {
    reply.Result = Store() ? 1 : 3;
  } else if (Email.size() > 80 || !ValidText(Email)) {
    // A long or broken address would skip the checks below and could not be mailed.
    reply.Result = 3;
  } else if (!Email.empty() && Store()->FindProfileByEmail(Email, row)) {
    reply.Result = 2;
  } else if (Password.empty()) {
    reply.Result = 3;
  } else {
    int id = Store()->InsertProfile(Username, HashMasterPassword(Password), Email, Now());
    if (id > 0) {
      reply.Result = 0;
      reply.ProfileID = id;
      c.SetProfileID(id);
      MasterLog("Profile '" + Username + "' registered from " + PeerText(c) + ".");
    } else {
      reply.Result = 3;
    }
  }
  c.Send(reply, this);
  return 0;
}

int TLoginProfileMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TLoginProfileReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (Username.empty() || Username.size() > 20 || !Store() || !Store()->FindProfileByName(Username, row)) {
    reply.Result = 1;
  } else if (!VerifyMasterPassword(row.PasswordHash, Password)) {
    reply.Result = 2;
  } else if (row.IsBanned) {
    reply.Result = 4;
  } else {
    reply.Result = 0;
    reply.ProfileID = row.Id;
    c.SetProfileID(row.Id);
    Store()->TouchProfile(row.Id, c.Fingerprint, IPToText(static_cast<uint32_t>(c.RemoteHost)), Now(), c.Platform,
                          c.NatType);
  }
  MasterLog("Log-in of '" + Username + "' from " + PeerText(c) + ": result " + std::to_string(reply.Result));
  c.Send(reply, this);
  return 0;
}

int TRecoverProfileMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TRecoverProfileReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (Email.empty() || Email.size() > 80 || !ValidText(Email) || !Store() || !Store()->FindProfileByEmail(Email, row)) {
    reply.Result = 1;
  } else {
    // The address comes from the store, not from the request, and no
    // password is ever mailed: only the account's name.
    int rc = SendMail(row.Email, "Rotfall Profile",
                      "Hello,\n\nthe Rotfall account registered with this address is named '" + row.Username +
                          "'.\n\nIf you did not ask for this mail, you can ignore it.",
                      MasterSide().Config.Mail_Sender);
    if (rc != 0) MasterLog("Recovery mail for profile " + std::to_string(row.Id) + " failed (" + std::to_string(rc) + ").");
    reply.Result = rc == 0 ? 0 : 3;
  }
  c.Send(reply, this);
  return 0;
}

int TGetProfileDataMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TGetProfileDataReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (Store() && Store()->FindProfileById(ProfileID, row)) {
    reply.Exists = 1;
    reply.Profile_ID = row.Id;
    // The machine and address of an account are its owner's to see only.
    if (c.ProfileID == row.Id) {
      reply.Hardware_ID = row.HardwareID;
      reply.Last_Active_IP = row.LastActiveIP;
    }
    reply.Last_Active_Time = row.LastActiveTime;
    reply.Last_Active_Platform = row.LastActivePlatform;
    reply.Last_Active_Nat = row.LastActiveNat;
    reply.Is_Banned = row.IsBanned;
    reply.Username = row.Username;
    reply.Register_Time = row.RegisterTime;
    TMasterStore::TUserRow user;
    if (!row.HardwareID.empty() && Store()->FindUser(row.HardwareID, user)) reply.User_Groups = user.Group;
  }
  c.Send(reply, this);
  return 0;
}

int TGetProfileCloudMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (c.ProfileID <= 0 || !Store()) return 0;
  TGetProfileCloudReplyMessage reply;
  int version = 0;
  std::vector<uint8_t> data;
  if (Store()->GetCloudFile(c.ProfileID, Name, version, data)) {
    reply.Exists = 1;
    reply.Version = version;
    reply.Data = std::make_shared<TBank>(std::move(data));
  }
  c.Send(reply, this);
  return 0;
}

int TSetProfileCloudMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (c.ProfileID <= 0 || !Store()) return 0;
  TSetProfileCloudReplyMessage reply;
  reply.NewEntry = Store()->SetCloudFile(c.ProfileID, Name, Version, Data ? Data->Data() : std::vector<uint8_t>{});
  c.Send(reply, this);
  return 0;
}

namespace {
constexpr int64_t MAX_MOD_SIZE = 512ll * 1024 * 1024;

void CloseModFile(TMasterConnection& c) {
  if (c.ModFile) c.ModFile->Close();
  c.ModFile.reset();
}
}  // namespace

int TModLinkMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  CloseModFile(c);
  TModLinkReplyMessage reply;
  const auto& cfg = MasterSide().Config;
  if (!cfg.Mods_Internal.empty()) {
    std::string name;
    std::filesystem::path path;
    do {
      name = SHA1(std::to_string(MilliSecs()) + std::to_string(Rand(-9999999, 9999999))) + ".rfmod";
      path = std::filesystem::path(cfg.Mods_Internal) / name;
    } while (std::filesystem::exists(path));
    c.ModFile = TFileStream::Open(path.string(), false, true);
    c.ModFileSize = 0;
    c.ModFileInternalURL = path.string();
    c.ModFileExternalURL = cfg.Mods_External + "/" + name;
    if (c.ModFile) reply.Link = c.ModFileExternalURL;
  }
  c.Send(reply, this);
  return 0;
}

int TModLinkChunkMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (!c.ModFile) return 0;
  if (!Data.empty()) {
    if (c.ModFileSize + static_cast<int64_t>(Data.size()) > MAX_MOD_SIZE) {
      MasterLog("Mod upload from " + PeerText(c) + " is over the size limit; discarded.");
      CloseModFile(c);
      std::error_code ec;
      std::filesystem::remove(c.ModFileInternalURL, ec);
      return 0;
    }
    c.ModFile->WriteString(Data);
    c.ModFileSize += static_cast<int64_t>(Data.size());
  }
  if (Completed == 1) CloseModFile(c);
  return 0;
}

int THolePunchRequestMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  auto host = static_cast<uint32_t>(ServerExternalHost);
  MasterConnectionRef target;
  for (const MasterConnectionRef& p : MasterSide().Connections)
    if (p->IsAlive() && p->IsServer == 1 && ParseDotted(p->ServerIP) == host && p->ServerPort == ServerExternalPort) {
      target = p;
      break;
    }
  if (!target)
    for (const MasterConnectionRef& p : MasterSide().Connections)
      if (p->IsAlive() && p->IsServer == 0 && ParseDotted(p->ClientRemoteIP) == host) {
        target = p;
        break;
      }
  TStartPunchRequestMessage reply;
  if (target) {
    TStartPunchRequestMessage order;
    order.ExternalHost = LocalExternalHost;
    order.ExternalPort = LocalExternalPort;
    order.Success = 1;
    target->Send(order);
    reply.ExternalHost = ServerExternalHost;
    reply.ExternalPort = ServerExternalPort;
    reply.Success = 1;
    MasterLog("Holepunching - " + IPToText(static_cast<uint32_t>(LocalExternalHost)) + ":" +
              std::to_string(LocalExternalPort) + " -> " + IPToText(host) + ":" + std::to_string(ServerExternalPort));
  }
  c.Send(reply, this);
  return 0;
}

int TMatchmakingStartMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.Matchmaking = 1;
  c.MatchmakingLobby.reset();
  c.MatchmakingMap = Map;
  c.MatchmakingMinPlayers = MinPlayers;
  c.MatchmakingMaxPlayers = MaxPlayers;
  c.MatchmakingVotedForEarlyStart = 0;
  return 0;
}

int TMatchmakingCancelMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (c.MatchmakingLobby) c.MatchmakingLobby->LeftLobby(Self(c));
  c.Matchmaking = 0;
  c.MatchmakingLobby.reset();
  return 0;
}

int TMatchmakingVoteForEarlyStartMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.MatchmakingVotedForEarlyStart = 1;
  if (c.MatchmakingLobby) c.MatchmakingLobby->UpdateRequired = 1;
  return 0;
}

int TMatchmakingCheckNatReplyMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (c.MatchmakingLobby) c.MatchmakingLobby->RecieveNatResult(Self(c), Success, Ping);
  return 0;
}

// ---- matchmaking lobbies ----

TMatchmakingLobby::TMatchmakingLobby() {
  int now = MilliSecs();
  UpdateTimer = now;
  NatCheckTimerWait = now;
  NATCheckTimeout = now;
}

std::vector<MasterConnectionRef> TMatchmakingLobby::Members() const {
  std::vector<MasterConnectionRef> out;
  for (const MasterConnectionRef& p : MasterSide().Connections)
    if (p->Matchmaking == 1 && p->MatchmakingLobby.get() == this && p->IsAlive()) out.push_back(p);
  return out;
}

int TMatchmakingLobby::Close() {
  auto self = std::static_pointer_cast<TMatchmakingLobby>(shared_from_this());
  Lobbies.erase(std::remove(Lobbies.begin(), Lobbies.end(), self), Lobbies.end());
  MasterLog("Closing lobby. Map:'" + Map + "'");
  return 0;
}

int TMatchmakingLobby::RecieveNatResult(const MasterConnectionRef& peer, int success, float ping) {
  peer->MatchmakingNATResultRecieved = 1;
  peer->MatchmakingNATResultSuccess = success;
  peer->MatchmakingNATResultPing = ping;
  MasterLog("Player '" + PeerName(*peer) + "' replied with NAT result. Connectable:'" + std::to_string(success) +
            "', Ping:" + FloatToText(ping));
  return 0;
}

int TMatchmakingLobby::LeftLobby(const MasterConnectionRef& peer) {
  peer->MatchmakingLobby.reset();
  peer->MatchmakingNATResultRecieved = 0;
  peer->MatchmakingVotedForEarlyStart = 0;
  if (NATTestingConnection.lock() == peer) NATTestingConnection.reset();
  UpdateRequired = 1;
  MasterLog("Player '" + PeerName(*peer) + "' left lobby. Map:'" + Map + "'");
  return 0;
}

int TMatchmakingLobby::Update() {
  std::vector<MasterConnectionRef> members = Members();
  if (members.empty()) return 1;
  const int M = static_cast<int>(members.size());
  int V = 0, R = 0, T = 0;
  for (const auto& m : members) {
    V += m->MatchmakingVotedForEarlyStart ? 1 : 0;
    R += m->MatchmakingNATResultRecieved ? 1 : 0;
    T += m->MatchmakingNATTested ? 1 : 0;
  }
  int now = MilliSecs();
  if (now - UpdateTimer >= UPDATE_INTERVAL || UpdateRequired) {
    UpdateTimer = now;
    UpdateRequired = 0;
    for (const auto& m : members) {
      TMatchmakingStatusMessage status;
      status.Status = Status;
      status.EarlyStartVotes = V;
      status.YouHaveVoted = m->MatchmakingVotedForEarlyStart;
      if (Status == 2) {
        status.CurrentPlayers = R + M * (T - 1);
        status.MinPlayers = 0;
        status.MaxPlayers = M * M;
      } else {
        status.CurrentPlayers = M;
        status.MinPlayers = MinPlayers;
        status.MaxPlayers = MaxPlayers;
      }
      m->Send(status);
    }
  }
  const int& gamePort = MasterSide().Config.Game_Port;
  switch (Status) {
    case 0:
      if (M >= MaxPlayers || V >= M) {
        Status = 1;
        for (const auto& m : members) m->MatchmakingNATResultRecieved = m->MatchmakingNATTested = m->MatchmakingNatTestIsServer = 0;
        MasterLog("Starting lobby NAT check - Map:'" + Map + "'");
      }
      break;
    case 1: {
      MasterConnectionRef candidate;
      for (const auto& m : members)
        if (!m->MatchmakingNATTested) {
          candidate = m;
          break;
        }
      if (candidate) {
        candidate->MatchmakingNATTested = 1;
        candidate->MatchmakingNatTestIsServer = 1;
        candidate->MatchmakingNATConnectable = 0;
        NATTestingConnection = candidate;
        for (const auto& m : members) {
          m->MatchmakingNATResultRecieved = 0;
          TMatchmakingCheckNATMessage check;
          check.IP = candidate->ClientRemoteIP;
          check.Port = gamePort;
          check.IsServer = m == candidate ? 1 : 0;
          m->Send(check);
        }
        Status = 2;
        NATCheckTimeout = now;
        UpdateRequired = 1;
        break;
      }
      if (M < MinPlayers && V < M) {
        Status = 0;
        break;
      }
      std::vector<MasterConnectionRef> connectable;
      for (const auto& m : members)
        if (m->MatchmakingNATConnectable) connectable.push_back(m);
      if (connectable.empty()) {
        Status = 3;
        OldPlayerList.assign(members.begin(), members.end());
        MasterLog("Lobby start failed, no open NAT's - Map:'" + Map + "'");
        break;
      }
      MasterConnectionRef host = connectable.front();
      for (const auto& m : connectable)
        if (m->MatchmakingNATAveragePing < host->MatchmakingNATAveragePing) host = m;
      std::vector<MasterConnectionRef> group{host};
      std::vector<MasterConnectionRef> others;
      for (const auto& m : connectable)
        if (m != host) others.push_back(m);
      while (static_cast<int>(group.size()) < MinPlayers && !others.empty()) {
        size_t pick = static_cast<size_t>(Rand(0, static_cast<int>(others.size()) - 1));
        group.push_back(others[pick]);
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(pick));
      }
      std::string address = host->ClientRemoteIP;
      for (const auto& m : group) QuickJoin(m, host);
      MasterLog(std::to_string(group.size()) + " players from lobby created a hosted game at " + address + "!");
      Status = 0;
      for (const auto& m : Members()) m->MatchmakingVotedForEarlyStart = 0;
      UpdateRequired = 1;
      break;
    }
    case 2: {
      MasterConnectionRef candidate = NATTestingConnection.lock();
      if (R < M && now - NATCheckTimeout < NAT_CHECK_TIMEOUT_INTERVAL && candidate) break;
      if (candidate) {
        int results = 0, successes = 0, pings = 0;
        float pingSum = 0;
        for (const auto& m : members) {
          if (!m->MatchmakingNATResultRecieved) continue;
          results++;
          successes += m->MatchmakingNATResultSuccess ? 1 : 0;
          if (m != candidate) {
            pingSum += m->MatchmakingNATResultPing;
            pings++;
          }
        }
        candidate->MatchmakingNATConnectable = successes >= std::min(results, MinPlayers) ? 1 : 0;
        candidate->MatchmakingNATAveragePing = pingSum / static_cast<float>(std::max(1, pings));
      }
      Status = 1;
      UpdateRequired = 1;
      break;
    }
    case 3: {
      bool newcomer = false;
      for (const auto& m : members) {
        bool known = false;
        for (const auto& old : OldPlayerList)
          if (old.lock() == m) known = true;
        if (!known) newcomer = true;
      }
      if (newcomer) {
        Status = 0;
        for (const auto& m : members) m->MatchmakingVotedForEarlyStart = 0;
        UpdateRequired = 1;
      }
      break;
    }
    default: break;
  }
  return 0;
}

int TMatchmakingLobby::UpdateAll() {
  auto lobbies = Lobbies;
  for (const auto& lobby : lobbies)
    if (lobby->Update() == 1) {
      lobby->Close();
      break;
    }
  CheckForQuickMatch();
  CheckForJoinLobbies();
  CheckForNewLobbies();
  return 0;
}

int TMatchmakingLobby::QuickJoin(const MasterConnectionRef& player, const MasterConnectionRef& server) {
  if (player->MatchmakingLobby) player->MatchmakingLobby->LeftLobby(player);
  player->Matchmaking = 0;
  player->MatchmakingLobby.reset();
  TMatchmakingJoinGameMessage join;
  if (server->IsServer == 1) {
    join.IP = server->ServerIP;
    join.Port = server->ServerPort;
  } else {
    join.IP = server->ClientRemoteIP;
    join.Port = MasterSide().Config.Game_Port;
  }
  join.Map = player->MatchmakingMap;
  join.MinPlayers = player->MatchmakingMinPlayers;
  join.MaxPlayers = player->MatchmakingMaxPlayers;
  join.IsServer = player == server ? 1 : 0;
  player->Send(join);
  server->LastQuickJoinTimer = MilliSecs();
  MasterLog("Telling player '" + PeerName(*player) + "' to quick join server. Map:'" + player->MatchmakingMap + "'");
  return 0;
}

int TMatchmakingLobby::JoinLobby(const MasterConnectionRef& player, const MatchmakingLobbyRef& lobby) {
  player->MatchmakingLobby = lobby;
  player->MatchmakingNATResultRecieved = 0;
  player->MatchmakingNATTested = 0;
  lobby->UpdateRequired = 1;
  MasterLog("Player '" + PeerName(*player) + "' joined lobby. Map:'" + lobby->Map + "'");
  return 0;
}

MatchmakingLobbyRef TMatchmakingLobby::NewLobby(const std::string& map, int minPlayers, int maxPlayers) {
  auto lobby = NewObject<TMatchmakingLobby>();
  lobby->Map = NormaliseMap(map);
  lobby->MinPlayers = minPlayers;
  lobby->MaxPlayers = maxPlayers;
  Lobbies.push_back(lobby);
  MasterLog("Opening lobby. Map:'" + lobby->Map + "'");
  return lobby;
}

int TMatchmakingLobby::CheckForQuickMatch() {
  int now = MilliSecs();
  auto peers = MasterSide().Connections;
  for (const auto& player : peers) {
    if (player->Matchmaking != 1 || !player->IsAlive()) continue;
    for (const auto& server : peers) {
      if (!server->IsAlive() || server->IsServer != 1 || server->ServerDoNotAdvertise == 1 ||
          !server->ServerPassword.empty() || server->ServerFromLobby == 0 || now - server->LastQuickJoinTimer < 2000 ||
          NormaliseMap(server->ServerMap) != NormaliseMap(player->MatchmakingMap) || server->ServerCurrentPlayers < 1 ||
          server->ServerCurrentPlayers > server->ServerTotalPlayers - 1)
        continue;
      QuickJoin(player, server);
      break;
    }
  }
  return 0;
}

int TMatchmakingLobby::CheckForJoinLobbies() {
  for (const auto& player : MasterSide().Connections) {
    if (player->Matchmaking != 1 || player->MatchmakingLobby || !player->IsAlive()) continue;
    std::string map = NormaliseMap(player->MatchmakingMap);
    for (const auto& lobby : Lobbies)
      if (lobby->Map == map && lobby->Status == 0) {
        JoinLobby(player, lobby);
        break;
      }
  }
  return 0;
}

int TMatchmakingLobby::CheckForNewLobbies() {
  for (const auto& player : MasterSide().Connections) {
    if (player->Matchmaking != 1 || player->MatchmakingLobby || !player->IsAlive()) continue;
    JoinLobby(player, NewLobby(player->MatchmakingMap, player->MatchmakingMinPlayers, player->MatchmakingMaxPlayers));
    CheckForJoinLobbies();
  }
  return 0;
}

// ---- the server loop ----

namespace {
TcpSocketRef& Listener() {
  static TcpSocketRef listener;
  return listener;
}
}  // namespace

TMasterServer::TMasterServer() = default;
TMasterServer::~TMasterServer() { Stop(); }

int TMasterServer::Start(const TMasterServerConfig& config) {
  Stop();
  MasterSide().Config = config;
  try {
    MasterSide().Store = std::make_shared<TMasterStore>(config.Database.empty() ? ":memory:" : config.Database);
  } catch (const std::exception& e) {
    Log(std::string("Master server cannot open its store: ") + e.what(), 1);
    return 0;
  }
  Listener() = TTcpSocket::Listen(config.Listen_Address, config.Listen_Port);
  if (!Listener()) {
    Log("Master server cannot listen on " + config.Listen_Address + ":" + std::to_string(config.Listen_Port), 1);
    MasterSide().Store.reset();
    return 0;
  }
  MasterLog("Master server listening on port " + std::to_string(Listener()->LocalPort()));
  return 1;
}

int TMasterServer::Port() const { return Listener() ? Listener()->LocalPort() : 0; }

const std::vector<MasterConnectionRef>& TMasterServer::Connections() const { return MasterSide().Connections; }

int TMasterServer::Update() {
  auto& side = MasterSide();
  if (Listener())
    while (TcpSocketRef s = Listener()->Accept()) {
      auto c = TMasterConnection::Create(s);
      c->MasterSide = 1;
      side.Connections.push_back(c);
      MasterLog("Connection from " + PeerText(*c));
    }
  auto peers = side.Connections;
  for (const auto& c : peers) {
    try {
      c->Poll(0);
    } catch (const std::exception& e) {
      Log(std::string("Master server: ") + e.what(), 1);
      c->Dispose();
    }
  }
  for (const auto& c : peers)
    if (!c->IsAlive()) {
      c->Dispose();
      MasterLog("Connection closed: " + PeerText(*c));
    }
  side.Connections.erase(std::remove_if(side.Connections.begin(), side.Connections.end(),
                                        [](const MasterConnectionRef& c) { return !c->IsAlive(); }),
                         side.Connections.end());
  TMatchmakingLobby::UpdateAll();
  TMasterConnection::UpdateStats();
  return 0;
}

int TMasterServer::Stop() {
  auto& side = MasterSide();
  for (const auto& c : side.Connections) c->Dispose();
  side.Connections.clear();
  TMatchmakingLobby::Lobbies.clear();
  if (Listener()) Listener()->Close();
  Listener().reset();
  side.Store.reset();
  return 0;
}

RF_REGISTER(TMasterServerConfig) {
  t.Field("Game_Port", &TMasterServerConfig::Game_Port);
  t.Field("Mods_Internal", &TMasterServerConfig::Mods_Internal);
  t.Field("Mods_External", &TMasterServerConfig::Mods_External);
  t.Field("Listen_Address", &TMasterServerConfig::Listen_Address);
  t.Field("Listen_Port", &TMasterServerConfig::Listen_Port);
  t.Field("Database", &TMasterServerConfig::Database);
  t.Field("Mail_Program", &TMasterServerConfig::Mail_Program);
  t.Field("Mail_Sender", &TMasterServerConfig::Mail_Sender);
}

RF_REGISTER(TMatchmakingLobby) {
  t.Field("Status", &TMatchmakingLobby::Status);
  t.Field("Map", &TMatchmakingLobby::Map);
  t.Field("MinPlayers", &TMatchmakingLobby::MinPlayers);
  t.Field("MaxPlayers", &TMatchmakingLobby::MaxPlayers);
  t.Field("UpdateTimer", &TMatchmakingLobby::UpdateTimer);
  t.Field("NatCheckTimerWait", &TMatchmakingLobby::NatCheckTimerWait);
  t.Field("NATTestingConnection", &TMatchmakingLobby::NATTestingConnection);
  t.Field("NATCheckTimeout", &TMatchmakingLobby::NATCheckTimeout);
  t.Field("UpdateRequired", &TMatchmakingLobby::UpdateRequired);
}

RF_REGISTER(TMasterServer) {}
