#include "net/MasterServer.h"

#include <arpa/inet.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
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

// ---- work off the serving loop, throttles ----

// Threads for the slow work (password hashes, mail): a job runs there and
// gives back what the serving loop then does with its result.
class TMasterWorkers {
 public:
  using Done = std::function<void()>;
  using Job = std::function<Done()>;
  static constexpr size_t MAX_QUEUED = 64;

  explicit TMasterWorkers(int threads) {
    for (int i = 0; i < threads; ++i) _threads.emplace_back([this] { Run(); });
  }
  ~TMasterWorkers() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopping = true;
    }
    _wake.notify_all();
    for (std::thread& t : _threads) t.join();
  }
  // False when the queue is full (the request is refused, not delayed).
  bool Post(Job job) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_jobs.size() >= MAX_QUEUED) return false;
      _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
    return true;
  }
  // On the serving loop: what finished jobs left to do.
  void RunFinished() {
    std::deque<Done> done;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      done.swap(_done);
    }
    for (Done& d : done)
      if (d) d();
  }

 private:
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        if (_stopping) return;
        job = std::move(_jobs.front());
        _jobs.pop_front();
      }
      Done done;
      try {
        done = job();
      } catch (...) {
        done = nullptr;
      }
      std::lock_guard<std::mutex> lock(_mutex);
      _done.push_back(std::move(done));
    }
  }
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Job> _jobs;
  std::deque<Done> _done;
  std::vector<std::thread> _threads;
  bool _stopping = false;
};

// Token buckets by key ("login:1.2.3.4", "fail:alice" ...): each holds up to
// its burst and fills at its rate; a request takes one or is refused.
class TMasterLimits {
 public:
  static constexpr size_t MAX_KEYS = 200000;

  bool Take(const std::string& key, double burst, double perMinute) {
    int now = MilliSecs();
    Prune(now);
    auto [it, fresh] = _buckets.try_emplace(key, TBucket{burst, now});
    TBucket& b = it->second;
    if (!fresh) {
      b.Tokens = std::min(burst, b.Tokens + (now - b.Last) * perMinute / 60000.0);
      b.Last = now;
    }
    if (b.Tokens < 1) return false;
    b.Tokens -= 1;
    return true;
  }
  // True while the bucket has nothing left (without taking).
  bool Empty(const std::string& key, double burst, double perMinute) {
    auto it = _buckets.find(key);
    if (it == _buckets.end()) return false;
    double tokens = std::min(burst, it->second.Tokens + (MilliSecs() - it->second.Last) * perMinute / 60000.0);
    return tokens < 1;
  }
  // Hash jobs waiting per address.
  std::unordered_map<uint32_t, int> PendingHashes;

 private:
  struct TBucket {
    double Tokens;
    int Last;
  };
  // Buckets untouched for an hour are full again: they are forgotten.
  void Prune(int now) {
    if (now - _lastPrune < 60000 && _buckets.size() < MAX_KEYS) return;
    _lastPrune = now;
    for (auto it = _buckets.begin(); it != _buckets.end();)
      it = now - it->second.Last > 3600000 ? _buckets.erase(it) : std::next(it);
    if (_buckets.size() >= MAX_KEYS) _buckets.clear();
  }
  std::unordered_map<std::string, TBucket> _buckets;
  int _lastPrune = 0;
};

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
    row.Groups = q.Text(11);
  }

  // A column a newer version added to a table an older one made.
  void AddColumn(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) sqlite3_free(err);  // already there
  }
};

#define PROFILE_COLUMNS                                                                                     \
  "SELECT id, username, password, email, register_time, hardware_id, last_active_ip, last_active_time, " \
  "last_active_platform, last_active_nat, is_banned, groups FROM profiles "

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
  // Groups, statistics and crash reports belong to accounts.
  _impl->AddColumn("ALTER TABLE profiles ADD COLUMN groups TEXT NOT NULL DEFAULT ''");
  _impl->AddColumn("ALTER TABLE statistics ADD COLUMN profile_id INTEGER NOT NULL DEFAULT 0");
  _impl->AddColumn("ALTER TABLE crashes ADD COLUMN profile_id INTEGER NOT NULL DEFAULT 0");
  _impl->Exec(
      "CREATE INDEX IF NOT EXISTS statistics_profile ON statistics(profile_id);"
      "CREATE INDEX IF NOT EXISTS crashes_profile ON crashes(profile_id, createTime);");
  // Readers (an operator's tools) never wait for the server, nor it for them long.
  _impl->AddColumn("PRAGMA journal_mode=WAL");
  _impl->AddColumn("PRAGMA synchronous=NORMAL");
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

void TMasterStore::SetGroups(int id, const std::string& groups) {
  Impl::Stmt q(_impl->db, "UPDATE profiles SET groups = ?1 WHERE id = ?2");
  q.Bind(groups).Bind(id).Run();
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

void TMasterStore::CloudUsage(int profileID, const std::string& except, int& files, int64_t& bytes) {
  Impl::Stmt q(_impl->db,
               "SELECT COUNT(*), COALESCE(SUM(length(data)), 0) FROM profile_files WHERE profile_id = ?1 AND "
               "name <> ?2");
  q.Bind(profileID).Bind(except);
  files = 0;
  bytes = 0;
  if (!q.Row()) return;
  files = q.Int(0);
  bytes = sqlite3_column_int64(q.s, 1);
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

void TMasterStore::ReplaceStatistics(int profileID, const std::string& ip, int now,
                                     const std::vector<std::pair<std::string, double>>& entries) {
  _impl->Exec("BEGIN");
  try {
    Impl::Stmt d(_impl->db, "DELETE FROM statistics WHERE profile_id = ?1");
    d.Bind(profileID).Run();
    for (const auto& [name, value] : entries) {
      Impl::Stmt i(_impl->db,
                   "INSERT INTO statistics(createIP, createTime, hardwareID, name, value, profile_id) "
                   "VALUES(?1, ?2, '', ?3, ?4, ?5)");
      i.Bind(ip).Bind(now).Bind(name).Bind(value).Bind(profileID).Run();
    }
    _impl->Exec("COMMIT");
  } catch (...) {
    _impl->Exec("ROLLBACK");
    throw;
  }
}

std::vector<std::pair<std::string, double>> TMasterStore::TotalStatistics() {
  std::vector<std::pair<std::string, double>> out;
  Impl::Stmt q(_impl->db,
               "SELECT name, total FROM (SELECT name, SUM(value) AS total, COUNT(DISTINCT profile_id) AS reporters "
               "FROM statistics WHERE profile_id > 0 GROUP BY name ORDER BY reporters DESC, name LIMIT ?1) "
               "ORDER BY name");
  q.Bind(MAX_TOTALS);
  while (q.Row()) out.emplace_back(q.Text(0), q.Double(1));
  return out;
}

void TMasterStore::InsertCrash(int profileID, const std::string& ip, int now, const std::string& data,
                               const std::string& hardwareID) {
  Impl::Stmt i(_impl->db,
               "INSERT INTO crashes(createIP, createTime, data, hardwareID, profile_id) VALUES(?1, ?2, ?3, ?4, ?5)");
  i.Bind(ip).Bind(now).Bind(std::vector<uint8_t>(data.begin(), data.end())).Bind(hardwareID).Bind(profileID).Run();
}

int TMasterStore::CountCrashes(int profileID, int since) {
  Impl::Stmt q(_impl->db, "SELECT COUNT(*) FROM crashes WHERE profile_id = ?1 AND createTime >= ?2");
  q.Bind(profileID).Bind(since);
  return q.Row() ? q.Int(0) : 0;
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

// A machine on the ban list is turned away; its row is only read here (rows
// are written for logged-in accounts).
int TMasterConnection::LoadUserInfo() {
  if (!Store() || Fingerprint.empty()) return 0;
  TMasterStore::TUserRow row;
  if (Store()->FindUser(Fingerprint, row) && row.IsBanned) {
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
// Each runs only on a connection the master server accepted. Addresses are
// the ones the master server sees; whatever writes to the store needs a
// logged-in account and is keyed by it.

#define MASTER_ONLY(connection) \
  if (!(connection).MasterSide) return 0

namespace {

constexpr int MAX_CRASH_SIZE = 256 * 1024;
constexpr int MAX_CRASHES_PER_DAY = 10;
constexpr int MAX_CRASHES = 10000;
constexpr size_t MAX_STATISTICS = 256;
constexpr size_t MAX_STATISTIC_NAME = 64;
constexpr double MAX_STATISTIC_VALUE = 1e9;
constexpr size_t MAX_CLOUD_NAME = 64;
constexpr int64_t MAX_CLOUD_FILE = 8ll * 1024 * 1024;
constexpr int64_t MAX_CLOUD_BYTES = 16ll * 1024 * 1024;
constexpr int MAX_CLOUD_FILES = 32;
constexpr size_t MAX_PASSWORD = 256;
constexpr int MAX_HASHES_PER_ADDRESS = 2;

TMasterLimits& Limits() { return *MasterSide().Limits; }

std::string Address(const TMasterConnection& c) { return IPToText(static_cast<uint32_t>(c.RemoteHost)); }

bool Allowed(const std::string& key, double burst, double perMinute) {
  return !MasterSide().Limits || Limits().Take(key, burst, perMinute);
}

// Sends message as the answer to the request with that TransactionID.
void Answer(TMasterConnection& c, TMasterMessage& message, int32_t transactionID) {
  message.TransactionID = transactionID;
  c.Send(message);
}

// Runs work on a worker thread (then done on the serving loop) for a peer's
// password; false when its address already waits for two or every worker
// is busy: the request is refused at once.
bool PostHash(TMasterConnection& c, std::function<bool()> work, std::function<void(TMasterConnection*, bool)> done) {
  auto& side = MasterSide();
  if (!side.Workers || !side.Limits) return false;
  uint32_t address = static_cast<uint32_t>(c.RemoteHost);
  int& pending = Limits().PendingHashes[address];
  if (pending >= MAX_HASHES_PER_ADDRESS) return false;
  std::weak_ptr<TMasterConnection> peer = Self(c);
  bool posted = side.Workers->Post([work = std::move(work), done = std::move(done), peer, address]() {
    // The answer goes out whatever happens to the work.
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
      ok = false;
    }
    return TMasterWorkers::Done([done, peer, ok, address] {
      if (MasterSide().Limits) {
        auto& waiting = Limits().PendingHashes;
        if (--waiting[address] <= 0) waiting.erase(address);
      }
      MasterConnectionRef c = peer.lock();
      done(c && c->IsAlive() ? c.get() : nullptr, ok);
    });
  });
  if (!posted) {
    if (pending == 0) Limits().PendingHashes.erase(address);
    return false;
  }
  ++pending;
  return true;
}

std::string NewJoinToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  sodium_memzero(raw, sizeof raw);
  return hex;
}

// True when the account or the machine it came from is banned.
bool Banned(const TMasterStore::TProfileRow& row, const std::string& fingerprint) {
  if (row.IsBanned) return true;
  TMasterStore::TUserRow machine;
  return !fingerprint.empty() && Store()->FindUser(fingerprint, machine) && machine.IsBanned;
}

void FillAccount(TGetProfileDataReplyMessage& reply, const TMasterStore::TProfileRow& row) {
  reply.Exists = 1;
  reply.Profile_ID = row.Id;
  reply.Last_Active_Time = row.LastActiveTime;
  reply.Last_Active_Platform = row.LastActivePlatform;
  reply.Last_Active_Nat = row.LastActiveNat;
  reply.Is_Banned = row.IsBanned;
  reply.Username = row.Username;
  reply.Register_Time = row.RegisterTime;
  reply.User_Groups = row.Groups;
}

}  // namespace

int TClientRegistrationMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.GameName = GameName.substr(0, 64);
  c.GameVersion = GameVersion;
  c.Platform = Platform.substr(0, 32);
  // A logged-in peer keeps its account's name.
  if (c.ProfileID <= 0) c.Username = ListField(Username.substr(0, 20));
  c.Fingerprint = Fingerprint.substr(0, 128);
  c.ClientLocalIP = LocalIP.substr(0, 64);
  c.ClientLocalPort = LocalPort;
  // The address other peers reach is the one this connection comes from.
  c.ClientRemoteIP = Address(c);
  c.ClientRemotePort = RemotePort > 0 && RemotePort < 65536 ? RemotePort : 0;
  c.NatType = NatType;
  MasterLog("Client registered from " + PeerText(c) + ": game '" + c.GameName + "' version " +
            std::to_string(GameVersion) + ", platform '" + c.Platform + "', user '" + c.Username + "', NAT " +
            std::to_string(NatType));
  // Every version's machine is checked against the ban list; a logged-in
  // account's machine is recorded under the account's name.
  c.LoadUserInfo();
  if (c.IsAlive() && c.ProfileID > 0 && !c.Fingerprint.empty() && Store())
    Store()->TouchUser(c.Fingerprint, Address(c), Now(), c.Username, c.Platform, c.NatType);
  return 0;
}

int TCrashUploadMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  if (!Store() || c.ProfileID <= 0) return 0;
  if (Data.size() > static_cast<size_t>(MAX_CRASH_SIZE)) {
    MasterLog("Crash report of " + std::to_string(Data.size()) + " bytes from " + PeerName(c) + " refused.");
    return 0;
  }
  if (Store()->CountCrashes(c.ProfileID, Now() - 86400) >= MAX_CRASHES_PER_DAY ||
      Store()->CountCrashes() >= MAX_CRASHES) {
    MasterLog("Crash report from " + PeerName(c) + " refused: over the count limit.");
    return 0;
  }
  Store()->InsertCrash(c.ProfileID, Address(c), Now(), Data, c.Fingerprint);
  return 0;
}

int TPlayerUsergroupMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // Groups belong to accounts: the asker's own, whatever machine it names.
  TPlayerUsergroupReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (Store() && c.ProfileID > 0 && Store()->FindProfileById(c.ProfileID, row)) reply.Usergroups = row.Groups;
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
  c.ServerName = Name.substr(0, 64);
  c.ServerMap = Map.substr(0, 64);
  // A server is listed only under the address its connection comes from;
  // the port is its own (a NAT may map it).
  c.ServerIP = Address(c);
  c.ServerPort = Port > 0 && Port < 65536 ? Port : 0;
  c.ServerCurrentPlayers = CurrentPlayers;
  c.ServerTotalPlayers = TotalPlayers;
  c.ServerPassword = Password.substr(0, 64);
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
  // Statistics belong to an account; an anonymous peer would overwrite others'.
  if (!Store() || !Data || c.ProfileID <= 0) return 0;
  std::vector<std::pair<std::string, double>> entries;
  TBankStream in(Data, true, false);
  while (in.Size() - in.Pos() >= 4 && entries.size() < MAX_STATISTICS) {
    int32_t length = in.ReadInt();
    if (length < 0 || length > in.Size() - in.Pos() - 4) break;
    std::string name = StripSpecialCharsExtended(in.ReadString(length));
    float value = in.ReadFloat();
    // Names are short, values finite and in the range a player can reach.
    if (name.empty() || name.size() > MAX_STATISTIC_NAME || !std::isfinite(value) || value < 0 ||
        value > MAX_STATISTIC_VALUE)
      continue;
    entries.emplace_back(name, value);
  }
  Store()->ReplaceStatistics(c.ProfileID, Address(c), Now(), entries);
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
  reply.TransactionID = TransactionID;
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
  } else if (Password.empty() || Password.size() > MAX_PASSWORD) {
    reply.Result = 3;
  } else if (!Allowed("register:" + Address(c), 10, 10.0 / 60)) {
    MasterLog("Registration from " + PeerText(c) + " refused: too many from that address.");
    reply.Result = 3;
  } else {
    auto hash = std::make_shared<std::string>();
    std::string password = Password, username = Username, email = Email;
    int32_t id = TransactionID;
    bool posted = PostHash(
        c,
        [hash, password]() mutable {
          *hash = HashMasterPassword(password);
          sodium_memzero(password.data(), password.size());
          return true;
        },
        [hash, username, email, id](TMasterConnection* peer, bool) {
          TRegisterProfileReplyMessage done;
          TMasterStore::TProfileRow taken;
          // The name may have been taken while the hash was made.
          if (!Store() || hash->empty()) {
            done.Result = 3;
          } else if (Store()->FindProfileByName(username, taken)) {
            done.Result = 1;
          } else if (int profile = Store()->InsertProfile(username, *hash, email, Now()); profile > 0) {
            done.Result = 0;
            done.ProfileID = profile;
            if (peer) {
              peer->SetProfileID(profile);
              peer->Username = username;
              MasterLog("Profile '" + username + "' registered from " + PeerText(*peer) + ".");
            }
          } else {
            done.Result = 3;
          }
          if (peer) Answer(*peer, done, id);
        });
    sodium_memzero(Password.data(), Password.size());
    if (posted) return 0;
    reply.Result = 3;
  }
  c.Send(reply);
  return 0;
}

int TLoginProfileMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TLoginProfileReplyMessage reply;
  reply.TransactionID = TransactionID;
  TMasterStore::TProfileRow row;
  const std::string account = "fail:" + ToLower(Username);
  if (!Allowed("login:" + Address(c), 20, 20)) {
    reply.Result = 3;
  } else if (Username.empty() || Username.size() > 20 || Password.size() > MAX_PASSWORD || !Store() ||
             !Store()->FindProfileByName(Username, row)) {
    reply.Result = 1;
  } else if (MasterSide().Limits && Limits().Empty(account, 5, 1)) {
    // Five wrong passwords in a row: the account takes one try a minute.
    reply.Result = 3;
  } else {
    std::string hash = row.PasswordHash, password = Password, username = row.Username;
    int32_t id = TransactionID;
    int profile = row.Id;
    bool posted = PostHash(
        c,
        [hash, password]() mutable {
          bool ok = VerifyMasterPassword(hash, password);
          sodium_memzero(password.data(), password.size());
          return ok;
        },
        [account, username, id, profile](TMasterConnection* peer, bool ok) {
          TLoginProfileReplyMessage done;
          TMasterStore::TProfileRow now;
          if (!ok) {
            if (MasterSide().Limits) Limits().Take(account, 5, 1);
            done.Result = 2;
          } else if (!Store() || !Store()->FindProfileById(profile, now)) {
            done.Result = 1;
          } else if (Banned(now, peer ? peer->Fingerprint : "")) {
            done.Result = 4;
          } else if (peer) {
            done.Result = 0;
            done.ProfileID = profile;
            peer->SetProfileID(profile);
            peer->Username = now.Username;
            peer->UserGroups = now.Groups;
            Store()->TouchProfile(profile, peer->Fingerprint, Address(*peer), Now(), peer->Platform, peer->NatType);
            if (!peer->Fingerprint.empty())
              Store()->TouchUser(peer->Fingerprint, Address(*peer), Now(), now.Username, peer->Platform, peer->NatType);
          }
          if (!peer) return;
          MasterLog("Log-in of '" + username + "' from " + PeerText(*peer) + ": result " + std::to_string(done.Result));
          Answer(*peer, done, id);
        });
    sodium_memzero(Password.data(), Password.size());
    if (posted) return 0;
    reply.Result = 3;
  }
  MasterLog("Log-in of '" + ListField(Username.substr(0, 20)) + "' from " + PeerText(c) + ": result " +
            std::to_string(reply.Result));
  c.Send(reply);
  return 0;
}

int TRecoverProfileMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // The answer is the same whether or not an account has the address; only
  // a mail that could not be sent is told (3), not claimed as sent.
  TRecoverProfileReplyMessage reply;
  reply.Result = 0;
  TMasterStore::TProfileRow row;
  if (Email.empty() || Email.size() > 80 || !ValidText(Email)) {
    reply.Result = 2;
  } else if (!Allowed("recover:" + Address(c), 3, 3.0 / 60)) {
    reply.Result = 2;
  } else if (Store() && Store()->FindProfileByEmail(Email, row) &&
             Allowed("recover-account:" + std::to_string(row.Id), 1, 1.0 / 60)) {
    // The address comes from the store, not from the request, and no
    // password is ever mailed: only the account's name. The mail program
    // runs off the serving loop; the answer waits for it.
    std::string to = row.Email, name = row.Username, from = MasterSide().Config.Mail_Sender,
                program = MasterSide().Config.Mail_Program;
    int id = row.Id;
    const int32_t transaction = TransactionID;
    std::weak_ptr<TMasterConnection> peer = Self(c);
    const bool posted = MasterSide().Workers && MasterSide().Workers->Post([to, name, from, program, id, transaction, peer]() {
      std::string text = "From: " + from + "\nTo: " + to + "\nSubject: Rotfall Profile\n\nHello,\n\nthe Rotfall account "
                         "registered with this address is named '" + name +
                         "'.\n\nIf you did not ask for this mail, you can ignore it.\n";
      int rc = RunProgramWithInput({program, "-t", "-odb", "-oi", "-f" + from}, text);
      return TMasterWorkers::Done([rc, id, transaction, peer] {
        if (rc != 0) MasterLog("Recovery mail for profile " + std::to_string(id) + " failed (" + std::to_string(rc) + ").");
        MasterConnectionRef c = peer.lock();
        if (!c || !c->IsAlive()) return;
        TRecoverProfileReplyMessage answer;
        answer.Result = rc == 0 ? 0 : 3;
        Answer(*c, answer, transaction);
      });
    });
    if (posted) return 0;
    MasterLog("Recovery mail for profile " + std::to_string(id) + " not sent: no worker free.");
    reply.Result = 3;
  }
  c.Send(reply, this);
  return 0;
}

int TGetProfileDataMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TGetProfileDataReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (Store() && Store()->FindProfileById(ProfileID, row)) {
    FillAccount(reply, row);
    // The machine and address of an account are its owner's to see only.
    if (c.ProfileID == row.Id) {
      reply.Hardware_ID = row.HardwareID;
      reply.Last_Active_IP = row.LastActiveIP;
    }
  }
  c.Send(reply, this);
  return 0;
}

namespace {

// The registered server a player dialling ip:port reaches: one whose
// address (as this side sees it, or as it reported its own) is ip, the
// listed port first; an address alone only when it names one server (a NAT
// may map the port). A loopback address is the asker's own machine.
MasterConnectionRef FindJoinServer(const TMasterConnection& asker, const std::string& ip, int port) {
  uint32_t host = ParseDotted(ip);
  if (host == 0) return nullptr;
  if ((host >> 24) == 127) host = static_cast<uint32_t>(asker.RemoteHost);
  std::vector<MasterConnectionRef> byAddress, byPort;
  for (const MasterConnectionRef& p : MasterSide().Connections) {
    if (!p->IsAlive() || p->IsServer != 1) continue;
    if (ParseDotted(p->ServerIP) != host && ParseDotted(p->ClientLocalIP) != host &&
        ParseDotted(p->ClientRemoteIP) != host)
      continue;
    byAddress.push_back(p);
    if (port > 0 && (p->ServerPort == port || p->ClientLocalPort == port || p->ClientRemotePort == port))
      byPort.push_back(p);
  }
  if (byPort.size() == 1) return byPort[0];
  if (byPort.empty() && byAddress.size() == 1) return byAddress[0];
  return nullptr;
}

}  // namespace

int TJoinTokenMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TJoinTokenReplyMessage reply;
  TMasterStore::TProfileRow row;
  auto& side = MasterSide();
  // A token is for one registered server: no other peer can spend it.
  MasterConnectionRef server = FindJoinServer(c, ServerIP, ServerPort);
  if (server && c.ProfileID > 0 && Store() && Store()->FindProfileById(c.ProfileID, row) &&
      !Banned(row, c.Fingerprint) && Allowed("token:" + std::to_string(c.ProfileID), 20, 20)) {
    int now = MilliSecs();
    if (side.JoinTokens.size() >= TMasterSide::MAX_JOIN_TOKENS)
      for (auto it = side.JoinTokens.begin(); it != side.JoinTokens.end();)
        it = now - it->second.Expires > 0 ? side.JoinTokens.erase(it) : std::next(it);
    if (side.JoinTokens.size() < TMasterSide::MAX_JOIN_TOKENS) {
      reply.Token = NewJoinToken();
      side.JoinTokens[reply.Token] = {c.ProfileID, c.Fingerprint, now + TMasterSide::JOIN_TOKEN_LIFETIME, server};
    }
  }
  c.Send(reply, this);
  return 0;
}

int TConfirmJoinTokenMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // A token counts once, within its lifetime, and only for the registered
  // server it was given for (whoever else shows it spends it for nothing);
  // the answer is the account as the store has it, with the ban of its
  // machine.
  TGetProfileDataReplyMessage reply;
  auto& tokens = MasterSide().JoinTokens;
  auto it = tokens.find(Token);
  if (it != tokens.end()) {
    TJoinTicket ticket = it->second;
    tokens.erase(it);
    TMasterStore::TProfileRow row;
    MasterConnectionRef server = ticket.Server.lock();
    const bool forThisServer = server && server.get() == &c && c.IsServer == 1;
    if (!forThisServer)
      MasterLog("A join token of account " + std::to_string(ticket.ProfileID) + " was shown by " + Address(c) +
                ", not by the server it was given for; refused.");
    if (forThisServer && MilliSecs() - ticket.Expires <= 0 && Store() &&
        Store()->FindProfileById(ticket.ProfileID, row)) {
      FillAccount(reply, row);
      // The server takes the player's progress from here, not from the player.
      int version = 0;
      std::vector<uint8_t> data;
      if (Store()->GetCloudFile(row.Id, "profile.save", version, data)) {
        reply.Progress_Exists = 1;
        reply.Progress = std::make_shared<TBank>(std::move(data));
      }
      reply.Is_Banned = Banned(row, ticket.Fingerprint) ? 1 : 0;
    }
  }
  c.Send(reply, this);
  return 0;
}

int TGetProfileCloudMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // A peer not logged in is told at once that it has nothing there.
  TGetProfileCloudReplyMessage reply;
  int version = 0;
  std::vector<uint8_t> data;
  if (c.ProfileID > 0 && Store() && Store()->GetCloudFile(c.ProfileID, Name, version, data)) {
    reply.Exists = 1;
    reply.Version = version;
    reply.Data = std::make_shared<TBank>(std::move(data));
  }
  c.Send(reply, this);
  return 0;
}

int TSetProfileCloudMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TSetProfileCloudReplyMessage reply;
  const int64_t size = Data ? Data->Size() : 0;
  int files = 0;
  int64_t bytes = 0;
  if (c.ProfileID <= 0 || !Store() || Name.empty() || Name.size() > MAX_CLOUD_NAME || !ValidText(Name) ||
      size > MAX_CLOUD_FILE) {
    reply.Refused = 1;
  } else {
    Store()->CloudUsage(c.ProfileID, Name, files, bytes);
    if (files >= MAX_CLOUD_FILES || bytes + size > MAX_CLOUD_BYTES) reply.Refused = 1;
  }
  if (reply.Refused)
    MasterLog("Cloud file '" + ListField(Name.substr(0, 64)) + "' from " + PeerName(c) + " refused.");
  else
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
  if (c.ProfileID <= 0) {
    MasterLog("Mod upload from " + PeerText(c) + " refused: not logged in.");
  } else if (!cfg.Mods_Internal.empty() && Allowed("mod:" + std::to_string(c.ProfileID), 3, 3.0 / 60)) {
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
  if (!c.ModFile || c.ProfileID <= 0) return 0;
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
  TStartPunchRequestMessage reply;
  if (!Allowed("punch:" + Address(c), 20, 30)) {
    c.Send(reply, this);
    return 0;
  }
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
  if (target) {
    // The target punches towards the address this request came from, never
    // one the requester names.
    TStartPunchRequestMessage order;
    order.ExternalHost = c.RemoteHost;
    order.ExternalPort = LocalExternalPort > 0 && LocalExternalPort < 65536 ? LocalExternalPort : c.RemotePort;
    order.Success = 1;
    target->Send(order);
    reply.ExternalHost = ServerExternalHost;
    reply.ExternalPort = ServerExternalPort;
    reply.Success = 1;
    MasterLog("Holepunching - " + Address(c) + ":" + std::to_string(order.ExternalPort) + " -> " + IPToText(host) +
              ":" + std::to_string(ServerExternalPort));
  }
  c.Send(reply, this);
  return 0;
}

int TMatchmakingStartMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  c.Matchmaking = 1;
  c.MatchmakingLobby.reset();
  c.MatchmakingMap = Map.substr(0, 64);
  c.MatchmakingMinPlayers = std::clamp(MinPlayers, 1, 64);
  c.MatchmakingMaxPlayers = std::clamp(MaxPlayers, c.MatchmakingMinPlayers, 64);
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
  Listener() = TTcpSocket::Listen(config.Listen_Address, config.Listen_Port, 512);
  if (!Listener()) {
    Log("Master server cannot listen on " + config.Listen_Address + ":" + std::to_string(config.Listen_Port), 1);
    MasterSide().Store.reset();
    return 0;
  }
  MasterSide().Workers = std::make_shared<TMasterWorkers>(2);
  MasterSide().Limits = std::make_shared<TMasterLimits>();
  MasterLog("Master server listening on port " + std::to_string(Listener()->LocalPort()));
  return 1;
}

int TMasterServer::Port() const { return Listener() ? Listener()->LocalPort() : 0; }

const std::vector<MasterConnectionRef>& TMasterServer::Connections() const { return MasterSide().Connections; }

int TMasterServer::Update() {
  auto& side = MasterSide();
  if (Listener()) {
    // Peers over the caps are closed at the door; a flood is logged now and
    // then, not per connection. A bounded number is taken per pass.
    static int refused = 0, lastRefusedLog = 0;
    std::unordered_map<uint32_t, int> perAddress;
    for (const MasterConnectionRef& c : side.Connections) perAddress[static_cast<uint32_t>(c->RemoteHost)]++;
    int total = static_cast<int>(side.Connections.size());
    for (int i = 0; i < 64; ++i) {
      TcpSocketRef s = Listener()->Accept();
      if (!s) break;
      int& fromThere = perAddress[s->RemoteIP()];
      if (total >= side.Config.Max_Connections || fromThere >= side.Config.Max_Connections_Per_Address) {
        s->Close();
        ++refused;
        continue;
      }
      ++fromThere;
      ++total;
      auto c = TMasterConnection::Create(s);
      c->MasterSide = 1;
      side.Connections.push_back(c);
      MasterLog("Connection from " + PeerText(*c));
    }
    if (refused > 0 && MilliSecs() - lastRefusedLog > 10000) {
      MasterLog(std::to_string(refused) + " connections refused: over the connection caps.");
      refused = 0;
      lastRefusedLog = MilliSecs();
    }
  }
  if (side.Workers) side.Workers->RunFinished();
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
  // Jobs under way finish; what they would have done is dropped.
  side.Workers.reset();
  side.Limits.reset();
  side.JoinTokens.clear();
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
  t.Field("Max_Connections", &TMasterServerConfig::Max_Connections);
  t.Field("Max_Connections_Per_Address", &TMasterServerConfig::Max_Connections_Per_Address);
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
