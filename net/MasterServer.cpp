#include "net/MasterServer.h"

#include <arpa/inet.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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
#include "platform/Poller.h"
#include "platform/Process.h"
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
// The map's bare name: servers advertise its location
// ("pak::Bin\Maps\depot.map"), players ask for the name ("depot").
std::string NormaliseMap(const std::string& map) {
  std::string out;
  for (char c : ToLower(map))
    if (static_cast<unsigned char>(c) > 32) out += c;
  if (out.rfind("pak::", 0) == 0) out.erase(0, 5);
  const size_t slash = out.find_last_of("\\/");
  if (slash != std::string::npos) out.erase(0, slash + 1);
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".map") == 0) out.erase(out.size() - 4);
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

// Names and texts from peers are escaped before they reach the log.
std::string PeerName(const TMasterConnection& c) {
  return c.Username.empty() ? PeerText(c) : EscapeLogText(c.Username);
}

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

namespace {

// Argon2id at 19 MiB and 2 passes, the usual floor for stored passwords: a
// check is a few tens of milliseconds of one core, so a crowd of players
// logging in at once after a restart is let in within seconds.
constexpr unsigned long long HASH_PASSES = 2;
constexpr size_t HASH_MEMORY = 19u * 1024 * 1024;

// Argon2 memory that checks may take at once, over all workers; a check
// waits for its share. Older hashes (64 MiB) keep their cost until they are
// made again, so a check takes what its hash names, not today's cost.
constexpr size_t HASH_MEMORY_BUDGET = 192u * 1024 * 1024;

class THashMemory {
 public:
  void Take(size_t bytes) {
    std::unique_lock<std::mutex> lock(_mutex);
    // One check alone always runs, whatever its hash names.
    _free.wait(lock, [&] { return _used == 0 || _used + bytes <= HASH_MEMORY_BUDGET; });
    _used += bytes;
  }
  void Give(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _used -= bytes;
    }
    _free.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _free;
  size_t _used = 0;
};

THashMemory& HashMemory() {
  static THashMemory memory;
  return memory;
}

// The memory a stored hash's check takes, from its "m=" field (KiB); today's
// cost when it names none.
size_t HashMemoryOf(const std::string& hash) {
  size_t at = hash.find("$m=");
  if (at == std::string::npos) return HASH_MEMORY;
  size_t kib = 0;
  for (size_t i = at + 3; i < hash.size() && i < at + 13 && hash[i] >= '0' && hash[i] <= '9'; ++i)
    kib = kib * 10 + static_cast<size_t>(hash[i] - '0');
  return kib > 0 ? kib * 1024 : HASH_MEMORY;
}

// Holds a check's memory while it runs.
class THashMemoryShare {
 public:
  explicit THashMemoryShare(size_t bytes) : _bytes(bytes) { HashMemory().Take(_bytes); }
  ~THashMemoryShare() { HashMemory().Give(_bytes); }
  THashMemoryShare(const THashMemoryShare&) = delete;
  THashMemoryShare& operator=(const THashMemoryShare&) = delete;

 private:
  size_t _bytes;
};

}  // namespace

std::string HashMasterPassword(const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  char out[crypto_pwhash_STRBYTES];
  THashMemoryShare share(HASH_MEMORY);
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), HASH_PASSES, HASH_MEMORY,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool MasterPasswordNeedsRehash(const std::string& hash) {
  return sodium_init() >= 0 && crypto_pwhash_str_needs_rehash(hash.c_str(), HASH_PASSES, HASH_MEMORY) != 0;
}

bool VerifyMasterPassword(const std::string& hash, const std::string& password, bool lowerCased) {
  if (sodium_init() < 0 || hash.empty()) return false;
  std::string typed = lowerCased ? ToLower(password) : password;
  // The check runs at the costs the stored hash names.
  bool ok;
  {
    THashMemoryShare share(HashMemoryOf(hash));
    ok = crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
  }
  sodium_memzero(typed.data(), typed.size());
  return ok;
}

std::string FoldMasterName(const std::string& name) {
  // Latin-1 letters with marks, from 0xC0, lower-cased to their base letter.
  static const char* const BASE[64] = {
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
      "d", "n", "o", "o", "o", "o", "o", "x", "o", "u", "u", "u", "u", "y", "th", "ss",
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
      "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y"};
  std::string out;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 32 || c == 0xA0 || c == 0xAD || c == 127) continue;  // blanks and invisible marks
    std::string part = c >= 0xC0 ? BASE[c - 0xC0] : std::string(1, static_cast<char>(std::tolower(c)));
    for (char& p : part) {
      // Shapes that read alike: 0/o, 1/i/l/|.
      if (p == '0') p = 'o';
      else if (p == '1' || p == 'i' || p == '|' || p == '!') p = 'l';
    }
    out += part;
  }
  return out;
}

int SendMail(const std::string& to, const std::string& subject, const std::string& body, const std::string& from) {
  std::string text = "From: " + from + "\nTo: " + to + "\nSubject: " + subject + "\n\n" + body + "\n";
  return RunProgramWithInput({MasterSide().Config.Mail_Program, "-t", "-odb", "-oi", "-f" + from}, text);
}

// ---- work off the serving loop, throttles ----

// Threads for the slow work (password hashes, mail): a job runs there and
// gives back what the serving loop then does with its result. Jobs wait in
// one queue per address; the address served least of late goes first, so a
// crowd of guesses from a few addresses does not hold up the others.
// Urgent jobs (a log-in from an address its account has used, mail) go
// before the others and take any worker; the others (guesses from
// elsewhere, names nobody has, registrations) run on at most
// LIMITED_WORKERS at once, so that whatever a crowd of machines sends costs
// that much processor and no more, and players logging in from home still
// find the other workers free.
class TMasterWorkers {
 public:
  using Done = std::function<void()>;
  using Job = std::function<Done()>;
  static constexpr size_t MAX_QUEUED = 4096;        // jobs waiting, all addresses
  static constexpr size_t MAX_QUEUED_PER_ADDRESS = 4;
  static constexpr int LIMITED_WORKERS = 1;

  // wake runs on a worker each time a job has finished (the serving loop's
  // wait then ends).
  TMasterWorkers(int threads, std::function<void()> wake) : _wakeLoop(std::move(wake)) {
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
  // Queues a job for an address; false when that address already has its
  // share waiting or the queue is full (the request is refused).
  bool Post(Job job, uint32_t address = 0, bool urgent = false) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      auto& queue = _jobs[address];
      if (_queued >= MAX_QUEUED || queue.size() >= MAX_QUEUED_PER_ADDRESS) {
        if (queue.empty()) _jobs.erase(address);
        return false;
      }
      if (queue.empty()) _turns.push_back(address);
      queue.push_back({urgent, std::move(job)});
      ++_queued;
      _queuedUrgent += urgent ? 1 : 0;
      ++_busy;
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
  // True while jobs wait, run or have results not yet taken.
  bool Busy() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _busy > 0;
  }

 private:
  // A job may start: an urgent one, or another while the limited workers
  // are not all busy (under _mutex).
  bool Startable() const { return _queuedUrgent > 0 || (_queued > _queuedUrgent && _runningLimited < LIMITED_WORKERS); }
  void Run() {
    for (;;) {
      Job job;
      bool limited = false;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _stopping || Startable(); });
        if (_stopping) return;
        // The waiting address served least of late goes first: addresses
        // that send many jobs wait behind those that send few. Of an
        // address's jobs its first urgent one goes first.
        const bool others = _runningLimited < LIMITED_WORKERS;
        auto candidate = [this, others](uint32_t a) {
          auto& queue = _jobs[a];
          for (auto j = queue.begin(); j != queue.end(); ++j)
            if (j->first) return j;
          return others ? queue.begin() : queue.end();
        };
        auto pick = _turns.end();
        double best = 0;
        for (auto t = _turns.begin(); t != _turns.end(); ++t) {
          auto j = candidate(*t);
          if (j == _jobs[*t].end()) continue;
          double rank = Served(*t) + (j->first ? 0.0 : 1e9);
          if (pick == _turns.end() || rank < best) pick = t, best = rank;
        }
        uint32_t address = *pick;  // Startable: there is one
        _turns.erase(pick);
        auto it = _jobs.find(address);
        auto chosen = candidate(address);
        limited = !chosen->first;
        job = std::move(chosen->second);
        it->second.erase(chosen);
        --_queued;
        if (limited) ++_runningLimited;
        else --_queuedUrgent;
        _served[address] += 1;
        if (it->second.empty()) _jobs.erase(it);
        else _turns.push_back(address);
      }
      Done done;
      try {
        done = job();
      } catch (...) {
        done = nullptr;
      }
      {
        std::lock_guard<std::mutex> lock(_mutex);
        if (limited) --_runningLimited;
        _done.push_back([this, done = std::move(done)] {
          {
            std::lock_guard<std::mutex> inner(_mutex);
            --_busy;
          }
          if (done) done();
        });
      }
      // A limited job's end may let another start.
      if (limited) _wake.notify_one();
      if (_wakeLoop) _wakeLoop();
    }
  }
  std::mutex _mutex;
  std::condition_variable _wake;
  std::unordered_map<uint32_t, std::deque<std::pair<bool, Job>>> _jobs;
  // Jobs taken per address, halved every minute (under _mutex).
  double Served(uint32_t address) {
    auto now = std::chrono::steady_clock::now();
    if (now - _servedDecay > std::chrono::minutes(1)) {
      _servedDecay = now;
      for (auto it = _served.begin(); it != _served.end();)
        it = (it->second /= 2) < 0.5 ? _served.erase(it) : std::next(it);
    }
    auto it = _served.find(address);
    return it == _served.end() ? 0 : it->second;
  }
  std::deque<uint32_t> _turns;  // addresses with jobs waiting
  std::unordered_map<uint32_t, double> _served;
  std::chrono::steady_clock::time_point _servedDecay = std::chrono::steady_clock::now();
  size_t _queued = 0, _queuedUrgent = 0;
  int _runningLimited = 0;
  int _busy = 0;
  std::deque<Done> _done;
  std::vector<std::thread> _threads;
  bool _stopping = false;
  std::function<void()> _wakeLoop;
};

namespace {
// The workers are as many as the cores the process may run on (a master
// pinned to two cores of a large machine runs two; more only take turns and
// evict each other's hash memory from the caches), but no more than the
// hash memory budget holds at today's cost.
int HashWorkerCount() {
  size_t cores = static_cast<size_t>(UsableCores());
  size_t byMemory = std::max<size_t>(1, HASH_MEMORY_BUDGET / HASH_MEMORY);
  return static_cast<int>(std::max<size_t>(1, std::min(cores, byMemory)));
}
}  // namespace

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
  // Gives back what Take took (a check that went through).
  void Refund(const std::string& key, double burst) {
    auto it = _buckets.find(key);
    if (it != _buckets.end()) it->second.Tokens = std::min(burst, it->second.Tokens + 1);
  }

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
    row.PasswordForm = q.Int(12);
  }

  // A column a newer version added to a table an older one made.
  void AddColumn(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) sqlite3_free(err);  // already there
  }
};

#define PROFILE_COLUMNS                                                                                     \
  "SELECT id, username, password, email, register_time, hardware_id, last_active_ip, last_active_time, " \
  "last_active_platform, last_active_nat, is_banned, groups, password_form FROM profiles "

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
  // Passwords hashed as typed (form 1) beside the older lower-cased ones
  // (form 0); names folded for uniqueness; the addresses each account logged
  // in from.
  _impl->AddColumn("ALTER TABLE profiles ADD COLUMN password_form INTEGER NOT NULL DEFAULT 0");
  _impl->AddColumn("ALTER TABLE profiles ADD COLUMN username_folded TEXT NOT NULL DEFAULT ''");
  _impl->Exec(
      "CREATE INDEX IF NOT EXISTS profiles_folded ON profiles(username_folded);"
      "CREATE TABLE IF NOT EXISTS mods(profile_id INTEGER NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL, "
      "create_time INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS profile_addresses(profile_id INTEGER NOT NULL, ip TEXT NOT NULL, "
      "PRIMARY KEY(profile_id, ip));");
  {
    std::vector<std::pair<int, std::string>> unfolded;
    Impl::Stmt q(_impl->db, "SELECT id, username FROM profiles WHERE username_folded = ''");
    while (q.Row()) unfolded.emplace_back(q.Int(0), q.Text(1));
    for (const auto& [id, name] : unfolded) {
      Impl::Stmt u(_impl->db, "UPDATE profiles SET username_folded = ?1 WHERE id = ?2");
      u.Bind(FoldMasterName(name)).Bind(id).Run();
    }
  }
  // Readers (an operator's tools) never wait for the server, nor it for them long.
  _impl->AddColumn("PRAGMA journal_mode=WAL");
  _impl->AddColumn("PRAGMA synchronous=NORMAL");
}

TMasterStore::~TMasterStore() {
  if (_impl->db) sqlite3_close(_impl->db);
}

bool TMasterStore::FindProfileByName(const std::string& username, TProfileRow& row) {
  {
    Impl::Stmt q(_impl->db, PROFILE_COLUMNS "WHERE username = ?1 COLLATE NOCASE LIMIT 1");
    q.Bind(username);
    if (q.Row()) {
      Impl::ReadProfile(q, row);
      return true;
    }
  }
  std::string folded = FoldMasterName(username);
  if (folded.empty()) return false;
  Impl::Stmt q(_impl->db, PROFILE_COLUMNS "WHERE username_folded = ?1 ORDER BY id LIMIT 1");
  q.Bind(folded);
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
  Impl::Stmt q(_impl->db,
               "INSERT INTO profiles(username, password, email, register_time, password_form, username_folded) "
               "VALUES(?1, ?2, ?3, ?4, 1, ?5)");
  q.Bind(username).Bind(passwordHash).Bind(email).Bind(now).Bind(FoldMasterName(username));
  if (!q.Run()) return 0;
  return static_cast<int>(sqlite3_last_insert_rowid(_impl->db));
}

void TMasterStore::SetPassword(int id, const std::string& passwordHash) {
  Impl::Stmt q(_impl->db, "UPDATE profiles SET password = ?1, password_form = 1 WHERE id = ?2");
  q.Bind(passwordHash).Bind(id).Run();
}

void TMasterStore::AddKnownAddress(int id, const std::string& ip) {
  Impl::Stmt q(_impl->db, "INSERT OR IGNORE INTO profile_addresses(profile_id, ip) VALUES(?1, ?2)");
  q.Bind(id).Bind(ip).Run();
}

bool TMasterStore::KnownAddress(int id, const std::string& ip) {
  Impl::Stmt q(_impl->db, "SELECT 1 FROM profile_addresses WHERE profile_id = ?1 AND ip = ?2");
  q.Bind(id).Bind(ip);
  return q.Row();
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

bool TMasterStore::FindCloudFile(int profileID, const std::string& name, int64_t& row, int& version,
                                 int64_t& size) {
  Impl::Stmt q(_impl->db,
               "SELECT rowid, version, typeof(data) = 'blob', length(data) FROM profile_files "
               "WHERE profile_id = ?1 AND name = ?2");
  q.Bind(profileID).Bind(name);
  if (!q.Row()) return false;
  // Only a blob is read in pieces; an empty file (stored as no value) has none.
  row = q.Int(2) ? sqlite3_column_int64(q.s, 0) : 0;
  version = q.Int(1);
  size = sqlite3_column_int64(q.s, 3);
  return true;
}

int64_t TMasterStore::ReadCloudFile(int64_t row, int64_t offset, uint8_t* to, int64_t count) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(_impl->db, "main", "profile_files", "data", row, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return -1;
  }
  const int64_t size = sqlite3_blob_bytes(blob);
  count = std::min(count, size - offset);
  int rc = count > 0 && offset >= 0 ? sqlite3_blob_read(blob, to, static_cast<int>(count), static_cast<int>(offset))
                                    : SQLITE_ERROR;
  sqlite3_blob_close(blob);
  return rc == SQLITE_OK ? count : -1;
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

int TMasterStore::CountAnonymousCrashes(const std::string& ip, int since) {
  Impl::Stmt q(_impl->db, "SELECT COUNT(*) FROM crashes WHERE profile_id <= 0 AND createIP = ?1 AND createTime >= ?2");
  q.Bind(ip).Bind(since);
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

void TMasterStore::AddMod(int profileID, const std::string& file, int64_t size, int now) {
  Impl::Stmt i(_impl->db, "INSERT INTO mods(profile_id, file, size, create_time) VALUES(?1, ?2, ?3, ?4)");
  i.Bind(profileID).Bind(file).Bind(static_cast<double>(size)).Bind(now).Run();
}

int64_t TMasterStore::ModBytes(int profileID) {
  Impl::Stmt q(_impl->db, profileID > 0 ? "SELECT COALESCE(SUM(size), 0) FROM mods WHERE profile_id = ?1"
                                        : "SELECT COALESCE(SUM(size), 0) FROM mods WHERE ?1 = 0");
  q.Bind(profileID);
  return q.Row() ? sqlite3_column_int64(q.s, 0) : 0;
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
// Without an account (a dedicated server's reports): smaller, and fewer a
// day from one address.
constexpr int MAX_ANONYMOUS_CRASH_SIZE = 64 * 1024;
constexpr int MAX_ANONYMOUS_CRASHES_PER_DAY = 5;
constexpr int MAX_CRASHES = 10000;
constexpr size_t MAX_STATISTICS = 256;
constexpr size_t MAX_STATISTIC_NAME = 64;
constexpr double MAX_STATISTIC_VALUE = 1e9;
constexpr size_t MAX_CLOUD_NAME = 64;
constexpr int64_t MAX_CLOUD_FILE = 8ll * 1024 * 1024;
constexpr int64_t MAX_CLOUD_BYTES = 16ll * 1024 * 1024;
constexpr int MAX_CLOUD_FILES = 32;
constexpr size_t MAX_PASSWORD = 256;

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
// password. Jobs wait their address's turn; false when its address already
// has its share waiting: the request is refused at once.
bool PostHash(TMasterConnection& c, std::function<bool()> work, std::function<void(TMasterConnection*, bool)> done,
              bool urgent = false) {
  auto& side = MasterSide();
  if (!side.Workers) return false;
  std::weak_ptr<TMasterConnection> peer = Self(c);
  return side.Workers->Post(
      [work = std::move(work), done = std::move(done), peer]() {
        // The answer goes out whatever happens to the work.
        bool ok = false;
        try {
          ok = work();
        } catch (...) {
          ok = false;
        }
        return TMasterWorkers::Done([done, peer, ok] {
          MasterConnectionRef c = peer.lock();
          done(c && c->IsAlive() ? c.get() : nullptr, ok);
        });
      },
      static_cast<uint32_t>(c.RemoteHost), urgent);
}

// A hash of no password at all: names that do not exist are checked against
// it, so that they take as long to refuse as a wrong password.
const std::string& DecoyHash() {
  static const std::string hash = HashMasterPassword("\x01" "decoy");
  return hash;
}

// One address per account, as a mail program's "To:" line takes it.
bool SingleMailAddress(const std::string& email) {
  if (email.empty()) return true;
  size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string::npos)
    return false;
  for (char c : email)
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127 ||
        std::string_view(",;<>()[]\\\"':").find(c) != std::string_view::npos)
      return false;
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
  MasterLog("Client registered from " + PeerText(c) + ": game '" + EscapeLogText(c.GameName) + "' version " +
            std::to_string(GameVersion) + ", platform '" + EscapeLogText(c.Platform) + "', user '" +
            EscapeLogText(c.Username) + "', NAT " +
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
  if (!Store()) return 0;
  const bool anonymous = c.ProfileID <= 0;
  if (Data.size() > static_cast<size_t>(anonymous ? MAX_ANONYMOUS_CRASH_SIZE : MAX_CRASH_SIZE)) {
    MasterLog("Crash report of " + std::to_string(Data.size()) + " bytes from " + PeerName(c) + " refused.");
    return 0;
  }
  const int today = anonymous ? Store()->CountAnonymousCrashes(Address(c), Now() - 86400)
                              : Store()->CountCrashes(c.ProfileID, Now() - 86400);
  if (today >= (anonymous ? MAX_ANONYMOUS_CRASHES_PER_DAY : MAX_CRASHES_PER_DAY) ||
      Store()->CountCrashes() >= MAX_CRASHES) {
    MasterLog("Crash report from " + PeerName(c) + " refused: over the count limit.");
    return 0;
  }
  Store()->InsertCrash(anonymous ? 0 : c.ProfileID, Address(c), Now(), Data, c.Fingerprint);
  MasterLog("Stored a crash report of " + std::to_string(Data.size()) + " bytes from " + PeerName(c) +
            (anonymous ? " (no account)." : "."));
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

namespace {

// A list from this size goes out as its peer reads, its bytes held once for
// every peer sent the same.
constexpr size_t STREAMED_LIST = 16 * 1024;

struct THeldList {
  int32_t Version;
  std::weak_ptr<TOutboxBytes> Bytes;
};

std::vector<THeldList>& HeldLists() {
  static std::vector<THeldList> lists;
  return lists;
}

// The bytes to send for a list: the newest list held for that version when
// it is the same, else a new one. Past the outbox budget a peer is sent the
// newest list held (a moment old) instead of another copy, so that peers
// that do not read cannot make the master hold a list each.
std::shared_ptr<TOutboxBytes> SharedList(int32_t version, std::string list) {
  auto& held = HeldLists();
  held.erase(std::remove_if(held.begin(), held.end(), [](const THeldList& h) { return h.Bytes.expired(); }),
             held.end());
  std::shared_ptr<TOutboxBytes> newest;
  for (auto it = held.rbegin(); it != held.rend() && !newest; ++it)
    if (it->Version == version) newest = it->Bytes.lock();
  if (newest && (newest->Text() == list || TMasterConnection::OutboxInUse() + static_cast<int64_t>(list.size()) >
                                               TMasterConnection::OUTBOX_BUDGET))
    return newest;
  auto made = std::make_shared<TOutboxBytes>(std::move(list));
  held.push_back({version, made});
  return made;
}

}  // namespace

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
  if (reply.ServerList.size() >= STREAMED_LIST) {
    // Meanwhile the peer is not read and what else it is sent follows the list.
    auto list = SharedList(c.GameVersion, std::move(reply.ServerList));
    reply.ServerList.clear();
    c.SendStreamed(reply, this, "ServerList", list);
    return 0;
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
  } else if (FoldMasterName(Username).empty()) {
    reply.Result = 3;
  } else if (Email.size() > 80 || !ValidText(Email) || !SingleMailAddress(Email)) {
    // A long or broken address would skip the checks below and could not be
    // mailed; a list of addresses would send one account's mail to several.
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
        [hash, username, email, id, address = Address(c)](TMasterConnection* peer, bool) {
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
            Store()->AddKnownAddress(profile, address);
            if (peer) {
              peer->SetProfileID(profile);
              peer->Username = username;
              MasterLog("Profile '" + EscapeLogText(username) + "' registered from " + PeerText(*peer) + ".");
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

namespace {
// Log-in limits: an address, an account from one address, and an account
// from addresses it never logged in from. Each check takes one when it starts.
constexpr double LOGIN_ADDRESS_BURST = 20, LOGIN_ADDRESS_PER_MINUTE = 20;
constexpr double LOGIN_PAIR_BURST = 5, LOGIN_PAIR_PER_MINUTE = 1;
constexpr double LOGIN_ACCOUNT_BURST = 10, LOGIN_ACCOUNT_PER_MINUTE = 2;

// The account's oldest connections go when a log-in passes its limit.
void KeepAccountConnections(TMasterConnection& newest) {
  int limit = std::max(1, MasterSide().Config.Max_Connections_Per_Account);
  std::vector<MasterConnectionRef> mine;
  for (const MasterConnectionRef& p : MasterSide().Connections)
    if (p.get() != &newest && p->IsAlive() && p->ProfileID == newest.ProfileID) mine.push_back(p);
  for (size_t i = 0; i + static_cast<size_t>(limit) <= mine.size(); ++i) {
    MasterLog("Connection " + PeerText(*mine[i]) + " of account " + std::to_string(newest.ProfileID) +
              " closed: the account has logged in again elsewhere.");
    mine[i]->Dispose();
  }
}
}  // namespace

int TLoginProfileMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  TLoginProfileReplyMessage reply;
  reply.TransactionID = TransactionID;
  TMasterStore::TProfileRow row;
  const std::string address = Address(c);
  bool exists = false;
  std::string accountKey, pairKey;
  if (!Allowed("login:" + address, LOGIN_ADDRESS_BURST, LOGIN_ADDRESS_PER_MINUTE)) {
    reply.Result = 3;
  } else if (Username.empty() || Username.size() > 20) {
    // No account can have such a name: saying so tells nothing about accounts.
    reply.Result = 1;
  } else if (Password.size() > MAX_PASSWORD || !Store()) {
    reply.Result = 2;
  } else {
    exists = Store()->FindProfileByName(Username, row);
    // Keyed by the account when there is one, by the folded name when not,
    // so that unknown names meet the same limits as real ones.
    std::string who = exists ? std::to_string(row.Id) : "?" + FoldMasterName(Username);
    accountKey = "fail:" + who;
    pairKey = "fail:" + who + "@" + address;
    // Guesses from elsewhere never lock the owner out of an address it used.
    bool known = exists && Store()->KnownAddress(row.Id, address);
    if (!Allowed(pairKey, LOGIN_PAIR_BURST, LOGIN_PAIR_PER_MINUTE)) {
      reply.Result = 3;
    } else if (!known && !Allowed(accountKey, LOGIN_ACCOUNT_BURST, LOGIN_ACCOUNT_PER_MINUTE)) {
      Limits().Refund(pairKey, LOGIN_PAIR_BURST);
      reply.Result = 3;
    } else {
      // An unknown name is checked against a decoy: same work, same answer.
      std::string hash = exists ? row.PasswordHash : DecoyHash(), password = Password;
      std::string username = exists ? row.Username : ListField(Username.substr(0, 20));
      bool legacy = exists && row.PasswordForm == 0;
      int32_t id = TransactionID;
      int profile = exists ? row.Id : 0;
      auto rehash = std::make_shared<std::string>();
      bool posted = PostHash(
          c,
          [hash, password, legacy, rehash]() mutable {
            bool ok = VerifyMasterPassword(hash, password, legacy);
            // An older hash (of the lower-cased password, or made at other
            // costs) is replaced by today's of the password as typed, once
            // it has let its owner in.
            if (ok && (legacy || MasterPasswordNeedsRehash(hash))) *rehash = HashMasterPassword(password);
            sodium_memzero(password.data(), password.size());
            return ok;
          },
          [accountKey, pairKey, known, username, id, profile, address, rehash](TMasterConnection* peer, bool ok) {
            TLoginProfileReplyMessage done;
            TMasterStore::TProfileRow now;
            if (!ok || profile == 0) {
              done.Result = 2;
            } else if (!Store() || !Store()->FindProfileById(profile, now)) {
              done.Result = 2;
            } else if (Banned(now, peer ? peer->Fingerprint : "")) {
              done.Result = 4;
            } else {
              if (!rehash->empty()) Store()->SetPassword(profile, *rehash);
              Store()->AddKnownAddress(profile, address);
              if (MasterSide().Limits) {
                Limits().Refund(pairKey, LOGIN_PAIR_BURST);
                if (!known) Limits().Refund(accountKey, LOGIN_ACCOUNT_BURST);
              }
              if (peer) {
                done.Result = 0;
                done.ProfileID = profile;
                peer->SetProfileID(profile);
                peer->Username = now.Username;
                peer->UserGroups = now.Groups;
                Store()->TouchProfile(profile, peer->Fingerprint, Address(*peer), Now(), peer->Platform,
                                      peer->NatType);
                if (!peer->Fingerprint.empty())
                  Store()->TouchUser(peer->Fingerprint, Address(*peer), Now(), now.Username, peer->Platform,
                                     peer->NatType);
                KeepAccountConnections(*peer);
              }
            }
            if (!peer) return;
            MasterLog("Log-in of '" + EscapeLogText(username) + "' from " + PeerText(*peer) + ": result " +
                      std::to_string(done.Result));
            Answer(*peer, done, id);
          },
          known);
      sodium_memzero(Password.data(), Password.size());
      if (posted) return 0;
      reply.Result = 3;
    }
  }
  MasterLog("Log-in of '" + EscapeLogText(Username.substr(0, 20)) + "' from " + PeerText(c) + ": result " +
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
  } else if (Store() && Store()->FindProfileByEmail(Email, row) && SingleMailAddress(row.Email) &&
             Allowed("recover-account:" + std::to_string(row.Id), 1, 1.0 / 60)) {
    // The address comes from the store, not from the request, and no
    // password is ever mailed: only the account's name. The mail program
    // runs off the serving loop; the answer waits for it.
    std::string to = row.Email, name = row.Username, from = MasterSide().Config.Mail_Sender,
                program = MasterSide().Config.Mail_Program;
    int id = row.Id;
    const int32_t transaction = TransactionID;
    std::weak_ptr<TMasterConnection> peer = Self(c);
    // Mail is rare (limited above) and no guess: it takes any worker.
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
    }, 0, true);
    if (posted) return 0;
    MasterLog("Recovery mail for profile " + std::to_string(id) + " not sent: no worker free.");
    reply.Result = 3;
  }
  c.Send(reply, this);
  return 0;
}

int TGetProfileDataMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // Accounts are shown to logged-in players only: another's record is its
  // name; the owner sees the whole of its own.
  TGetProfileDataReplyMessage reply;
  TMasterStore::TProfileRow row;
  if (c.ProfileID > 0 && Store() && Store()->FindProfileById(ProfileID, row)) {
    if (c.ProfileID == row.Id) {
      FillAccount(reply, row);
      reply.Hardware_ID = row.HardwareID;
      reply.Last_Active_IP = row.LastActiveIP;
    } else {
      reply.Exists = 1;
      reply.Profile_ID = row.Id;
      reply.Username = row.Username;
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

namespace {

// Copies of files rewritten while they were being sent, all together.
constexpr int64_t KEPT_BUDGET = 32ll * 1024 * 1024;
int64_t& KeptBytes() {
  static int64_t bytes = 0;
  return bytes;
}

struct TKeptCopy {
  std::vector<uint8_t> Data;
  ~TKeptCopy() { KeptBytes() -= static_cast<int64_t>(Data.size()); }
};

// A stored cloud file sent as its peer reads, from the store piece by piece
// (a peer that does not read holds a piece, not the file). A file rewritten
// meanwhile is kept as it was, one copy for all its readers, so that every
// reply stays whole; past the budget for such copies its readers are
// dropped instead.
class TCloudFileSource : public TOutboxSource {
 public:
  TCloudFileSource(int64_t row, int64_t size) : _row(row), _size(size) {}
  int64_t Size() const override { return _size; }
  int64_t Read(int64_t offset, uint8_t* to, int64_t count) override {
    if (_broken) return -1;
    if (_kept) {
      count = std::min(count, static_cast<int64_t>(_kept->Data.size()) - offset);
      if (count <= 0 || offset < 0) return -1;
      std::memcpy(to, _kept->Data.data() + offset, static_cast<size_t>(count));
      return count;
    }
    return Store() ? Store()->ReadCloudFile(_row, offset, to, count) : -1;
  }
  int64_t Row() const { return _row; }
  bool Detached() const { return _kept || _broken; }
  void Keep(std::shared_ptr<TKeptCopy> copy) { _kept = std::move(copy); }
  void Break() { _broken = true; }

 private:
  int64_t _row, _size;
  std::shared_ptr<TKeptCopy> _kept;
  bool _broken = false;
};

std::vector<std::weak_ptr<TCloudFileSource>>& LiveCloudSources() {
  static std::vector<std::weak_ptr<TCloudFileSource>> sources;
  return sources;
}

// The stored file as a value to stream; null when the account has none
// under that name. version is set when it has one; a file that is no blob
// (an empty one) comes whole in data.
std::shared_ptr<TCloudFileSource> CloudFile(int profileID, const std::string& name, int& version,
                                            std::vector<uint8_t>& data, bool& exists) {
  int64_t row = 0, size = 0;
  exists = Store() && Store()->FindCloudFile(profileID, name, row, version, size);
  if (!exists) return nullptr;
  if (row == 0 || size <= 0) {
    exists = Store()->GetCloudFile(profileID, name, version, data);
    return nullptr;
  }
  auto source = std::make_shared<TCloudFileSource>(row, size);
  auto& live = LiveCloudSources();
  live.erase(std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }), live.end());
  live.push_back(source);
  return source;
}

// Before a stored file is rewritten: what is being sent of it stays as it was.
void KeepCloudReaders(int profileID, const std::string& name) {
  int64_t row = 0, size = 0;
  int version = 0;
  if (!Store() || !Store()->FindCloudFile(profileID, name, row, version, size) || row == 0) return;
  std::vector<std::shared_ptr<TCloudFileSource>> readers;
  for (const auto& w : LiveCloudSources())
    if (auto r = w.lock(); r && !r->Detached() && r->Row() == row) readers.push_back(r);
  if (readers.empty()) return;
  auto copy = std::make_shared<TKeptCopy>();
  if (KeptBytes() + size <= KEPT_BUDGET) {
    copy->Data.resize(static_cast<size_t>(size));
    if (Store()->ReadCloudFile(row, 0, copy->Data.data(), size) == size) {
      KeptBytes() += size;
      for (const auto& r : readers) r->Keep(copy);
      return;
    }
    copy->Data.clear();
  }
  MasterLog("Cloud file of profile " + std::to_string(profileID) + " rewritten while " +
            std::to_string(readers.size()) + " peers were sent it; they are dropped.");
  for (const auto& r : readers) r->Break();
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
  std::shared_ptr<TCloudFileSource> progress;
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
      bool exists = false;
      progress = CloudFile(row.Id, "profile.save", version, data, exists);
      if (exists) {
        reply.Progress_Exists = 1;
        reply.Progress = std::make_shared<TBank>(std::move(data));
      }
      reply.Is_Banned = Banned(row, ticket.Fingerprint) ? 1 : 0;
    }
  }
  c.SendStreamed(reply, this, "Progress", progress);
  return 0;
}

int TGetProfileCloudMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  // A peer not logged in is told at once that it has nothing there. The
  // file goes as the peer reads it; meanwhile the peer is not read.
  TGetProfileCloudReplyMessage reply;
  std::shared_ptr<TCloudFileSource> file;
  if (c.ProfileID > 0) {
    int version = 0;
    std::vector<uint8_t> data;
    bool exists = false;
    file = CloudFile(c.ProfileID, Name, version, data, exists);
    if (exists) {
      reply.Exists = 1;
      reply.Version = version;
      reply.Data = std::make_shared<TBank>(std::move(data));
    }
  }
  c.SendStreamed(reply, this, "Data", file);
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
    MasterLog("Cloud file '" + EscapeLogText(Name.substr(0, 64)) + "' from " + PeerName(c) + " refused.");
  else {
    KeepCloudReaders(c.ProfileID, Name);
    reply.NewEntry = Store()->SetCloudFile(c.ProfileID, Name, Version, Data ? Data->Data() : std::vector<uint8_t>{});
  }
  c.Send(reply, this);
  return 0;
}

namespace {
constexpr int64_t MAX_MOD_SIZE = 512ll * 1024 * 1024;
constexpr int64_t MOD_QUOTA_PER_ACCOUNT = 1024ll * 1024 * 1024;  // kept and under way

// An upload is written under a temporary name and takes its own only when
// it is complete; one left unfinished is removed.
std::string PartName(const std::string& path) { return path + ".part"; }

void CloseModFile(TMasterConnection& c) {
  if (c.ModFile) {
    c.ModFile->Close();
    std::error_code ec;
    std::filesystem::remove(PartName(c.ModFileInternalURL), ec);
  }
  c.ModFile.reset();
}

// Bytes of the account's kept mods and of its uploads under way (other
// connections); of all kept mods.
int64_t ModBytesOfAccount(const TMasterConnection& c) {
  int64_t bytes = Store() ? Store()->ModBytes(c.ProfileID) : 0;
  for (const MasterConnectionRef& p : MasterSide().Connections)
    if (p.get() != &c && p->ProfileID == c.ProfileID && p->ModFile) bytes += p->ModFileSize;
  return bytes;
}

int64_t ModBytesOnDisk() {
  int64_t bytes = Store() ? Store()->ModBytes(0) : 0;
  for (const MasterConnectionRef& p : MasterSide().Connections)
    if (p->ModFile) bytes += p->ModFileSize;
  return bytes;
}

int64_t ModDiskCap() { return static_cast<int64_t>(MasterSide().Config.Mods_Disk_Cap_MiB) * 1024 * 1024; }
}  // namespace

int TModLinkMessage::Process(TMasterConnection& c) {
  MASTER_ONLY(c);
  CloseModFile(c);
  TModLinkReplyMessage reply;
  const auto& cfg = MasterSide().Config;
  if (c.ProfileID <= 0) {
    MasterLog("Mod upload from " + PeerText(c) + " refused: not logged in.");
  } else if (ModBytesOfAccount(c) >= MOD_QUOTA_PER_ACCOUNT) {
    MasterLog("Mod upload from " + PeerName(c) + " refused: the account's mods fill its quota.");
  } else if (ModBytesOnDisk() >= ModDiskCap()) {
    MasterLog("Mod upload from " + PeerName(c) + " refused: uploaded mods fill their disk space.");
  } else if (!cfg.Mods_Internal.empty() && Allowed("mod:" + std::to_string(c.ProfileID), 3, 3.0 / 60)) {
    std::string name;
    std::filesystem::path path;
    do {
      name = SHA1(std::to_string(MilliSecs()) + std::to_string(Rand(-9999999, 9999999))) + ".rfmod";
      path = std::filesystem::path(cfg.Mods_Internal) / name;
    } while (std::filesystem::exists(path) || std::filesystem::exists(PartName(path.string())));
    c.ModFile = TFileStream::Open(PartName(path.string()), false, true);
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
    int64_t grown = c.ModFileSize + static_cast<int64_t>(Data.size());
    const char* over = grown > MAX_MOD_SIZE                                           ? "the size limit"
                       : ModBytesOfAccount(c) + grown > MOD_QUOTA_PER_ACCOUNT         ? "the account's quota"
                       : ModBytesOnDisk() - c.ModFileSize + grown > ModDiskCap() ? "the disk space for mods"
                                                                                      : nullptr;
    if (over) {
      MasterLog("Mod upload from " + PeerName(c) + " is over " + over + "; discarded.");
      CloseModFile(c);
      return 0;
    }
    c.ModFile->WriteString(Data);
    c.ModFileSize += static_cast<int64_t>(Data.size());
  }
  if (Completed == 1) {
    c.ModFile->Close();
    c.ModFile.reset();
    std::error_code ec;
    std::filesystem::rename(PartName(c.ModFileInternalURL), c.ModFileInternalURL, ec);
    if (ec) {
      std::filesystem::remove(PartName(c.ModFileInternalURL), ec);
      MasterLog("Mod upload from " + PeerName(c) + " could not be kept.");
    } else if (Store()) {
      Store()->AddMod(c.ProfileID, c.ModFileInternalURL, c.ModFileSize, Now());
    }
  }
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
  TMatchmakingLobby::Leave(Self(c));
  c.Matchmaking = 0;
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
  MasterLog("Closing lobby. Map:'" + EscapeLogText(Map) + "'");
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

void TMatchmakingLobby::Leave(const MasterConnectionRef& peer) {
  const MatchmakingLobbyRef lobby = std::move(peer->MatchmakingLobby);
  if (!lobby) return;
  peer->MatchmakingNATResultRecieved = 0;
  peer->MatchmakingVotedForEarlyStart = 0;
  if (lobby->NATTestingConnection.lock() == peer) lobby->NATTestingConnection.reset();
  lobby->UpdateRequired = 1;
  MasterLog("Player '" + PeerName(*peer) + "' left lobby. Map:'" + EscapeLogText(lobby->Map) + "'");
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
  auto broadcast = [&] {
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
  };
  if (now - UpdateTimer >= UPDATE_INTERVAL || UpdateRequired) broadcast();
  const int& gamePort = MasterSide().Config.Game_Port;
  switch (Status) {
    case 0:
      if (M >= MaxPlayers || V >= M) {
        Status = 1;
        for (const auto& m : members) m->MatchmakingNATResultRecieved = m->MatchmakingNATTested = m->MatchmakingNatTestIsServer = 0;
        MasterLog("Starting lobby NAT check - Map:'" + EscapeLogText(Map) + "'");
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
        for (const auto& m : members) m->MatchmakingNATResultRecieved = 0;
        // The members hear that a check runs before they are told their
        // part in it: a client that ends its tests when the status becomes
        // 2 then ends the last round's, not this one's.
        Status = 2;
        NATCheckTimeout = now;
        R = 0;
        T = 0;
        for (const auto& m : members) T += m->MatchmakingNATTested ? 1 : 0;
        broadcast();
        for (const auto& m : members) {
          TMatchmakingCheckNATMessage check;
          check.IP = candidate->ClientRemoteIP;
          check.Port = gamePort;
          check.IsServer = m == candidate ? 1 : 0;
          m->Send(check);
        }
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
        MasterLog("Lobby start failed, no open NAT's - Map:'" + EscapeLogText(Map) + "'");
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
        // The candidate's own report only says its test server listens;
        // whether it can host is what the others found, and only a check
        // that got through measured a ping (a failed one's 0 is no ping).
        int others = 0, reached = 0, listening = 0;
        float pingSum = 0;
        for (const auto& m : members) {
          if (!m->MatchmakingNATResultRecieved) continue;
          if (m == candidate) {
            listening = m->MatchmakingNATResultSuccess ? 1 : 0;
            continue;
          }
          others++;
          if (!m->MatchmakingNATResultSuccess) continue;
          reached++;
          pingSum += m->MatchmakingNATResultPing;
        }
        const int needed = std::min(others, std::max(1, MinPlayers - 1));
        candidate->MatchmakingNATConnectable = (others > 0 ? reached >= needed : listening == 1) ? 1 : 0;
        candidate->MatchmakingNATAveragePing = pingSum / static_cast<float>(std::max(1, reached));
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
  Leave(player);
  player->Matchmaking = 0;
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
  MasterLog("Telling player '" + PeerName(*player) + "' to quick join server. Map:'" + EscapeLogText(player->MatchmakingMap) + "'");
  return 0;
}

int TMatchmakingLobby::JoinLobby(const MasterConnectionRef& player, const MatchmakingLobbyRef& lobby) {
  player->MatchmakingLobby = lobby;
  player->MatchmakingNATResultRecieved = 0;
  player->MatchmakingNATTested = 0;
  lobby->UpdateRequired = 1;
  MasterLog("Player '" + PeerName(*player) + "' joined lobby. Map:'" + EscapeLogText(lobby->Map) + "'");
  return 0;
}

MatchmakingLobbyRef TMatchmakingLobby::NewLobby(const std::string& map, int minPlayers, int maxPlayers) {
  auto lobby = NewObject<TMatchmakingLobby>();
  lobby->Map = NormaliseMap(map);
  lobby->MinPlayers = minPlayers;
  lobby->MaxPlayers = maxPlayers;
  Lobbies.push_back(lobby);
  MasterLog("Opening lobby. Map:'" + EscapeLogText(lobby->Map) + "'");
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

constexpr uint64_t LISTENER_KEY = 0;
constexpr uint64_t WAKE_KEY = ~0ull;  // a worker finished a job
constexpr int SWEEP_INTERVAL = 100;  // ms between passes over every peer

// What the loop keeps besides the connection list: the readiness set and
// who is in it, the guests in order of arrival and the counts the caps use.
struct TServeState {
  std::unique_ptr<TPoller> Poller;
  std::unordered_map<uint64_t, MasterConnectionRef> ByKey;
  // Peers not watched the usual way (for reading only): bit 1 reading, bit 2
  // writing.
  std::unordered_map<uint64_t, int> Watching;
  uint64_t NextKey = 1;
  int LastSweep = 0;
  int Refused = 0, LastRefusedLog = 0;
  // Counted at each sweep and raised by each accept in between.
  int Guests = 0;
  std::unordered_map<uint32_t, int> PerAddress, GuestsPerAddress, GuestsPerSubnet;
  std::deque<std::weak_ptr<TMasterConnection>> GuestOrder;
  int WorkerWait = SWEEP_INTERVAL;  // longest wait while worker jobs are under way
};

TServeState& Serve() {
  static TServeState state;
  return state;
}

bool IsGuest(const TMasterConnection& c) { return c.ProfileID <= 0 && c.IsServer != 1; }
uint32_t Subnet(uint32_t ip) { return ip & 0xFFFFFF00u; }

int GuestSlots() {
  const auto& cfg = MasterSide().Config;
  return std::max(1, cfg.Max_Connections - std::max(0, cfg.Reserved_Slots));
}

bool HandshakeOver(const TMasterConnection& c, int now) {
  return now - c.ConnectTime > MasterSide().Config.Handshake_Seconds * 1000;
}

// Room for one more guest when every guest slot is taken: the oldest guest
// whose handshake time is over goes.
bool EvictOldestGuest(int now) {
  auto& order = Serve().GuestOrder;
  while (!order.empty()) {
    MasterConnectionRef c = order.front().lock();
    if (!c || !c->IsAlive() || !IsGuest(*c)) {
      order.pop_front();
      continue;
    }
    if (!HandshakeOver(*c, now)) return false;
    order.pop_front();
    MasterLog("Guest " + PeerText(*c) + " dropped: its handshake time is over and the guest slots are full.");
    c->Dispose();
    return true;
  }
  return false;
}

void Recount() {
  auto& st = Serve();
  st.Guests = 0;
  st.PerAddress.clear();
  st.GuestsPerAddress.clear();
  st.GuestsPerSubnet.clear();
  for (const MasterConnectionRef& c : MasterSide().Connections) {
    if (!c->IsAlive()) continue;
    uint32_t ip = static_cast<uint32_t>(c->RemoteHost);
    st.PerAddress[ip]++;
    if (!IsGuest(*c)) continue;
    st.Guests++;
    st.GuestsPerAddress[ip]++;
    st.GuestsPerSubnet[Subnet(ip)]++;
  }
}

void AcceptPeers() {
  auto& side = MasterSide();
  auto& st = Serve();
  const auto& cfg = side.Config;
  int now = MilliSecs();
  // A bounded number per pass; peers over a cap are closed at the door and
  // a flood is logged now and then, not per connection.
  for (int i = 0; i < 64; ++i) {
    TcpSocketRef s = Listener()->Accept();
    if (!s) break;
    uint32_t ip = s->RemoteIP();
    int total = static_cast<int>(side.Connections.size());
    bool room = st.PerAddress[ip] < cfg.Max_Connections_Per_Address &&
                st.GuestsPerAddress[ip] < cfg.Max_Guests_Per_Address &&
                st.GuestsPerSubnet[Subnet(ip)] < cfg.Max_Guests_Per_Subnet;
    if (room && (st.Guests >= GuestSlots() || total >= cfg.Max_Connections)) room = EvictOldestGuest(now);
    if (!room) {
      s->Close();
      ++st.Refused;
      continue;
    }
    auto c = TMasterConnection::Create(s);
    c->MasterSide = 1;
    c->ConnectTime = now;
    c->PollKey = st.NextKey++;
    if (!st.Poller->Add(*s, c->PollKey)) {
      s->Close();
      continue;
    }
    st.ByKey[c->PollKey] = c;
    st.PerAddress[ip]++;
    st.GuestsPerAddress[ip]++;
    st.GuestsPerSubnet[Subnet(ip)]++;
    st.Guests++;
    st.GuestOrder.push_back(c);
    side.Connections.push_back(c);
    MasterLog("Connection from " + PeerText(*c));
  }
  if (st.Refused > 0 && now - st.LastRefusedLog > 10000) {
    MasterLog(std::to_string(st.Refused) + " connections refused: over the connection caps.");
    st.Refused = 0;
    st.LastRefusedLog = now;
  }
}

// Reading of a peer stops while it must not be read, so that it does not
// come back ready on every pass, and resumes once it may; a peer whose
// outbox waits is watched for room to write.
void SyncWatch(TMasterConnection& c) {
  auto& st = Serve();
  if (!c.Socket || !c.IsAlive()) return;
  const int want = (c.ReadingAllowed() ? 1 : 0) | (c.OutboxBusy() ? 2 : 0);
  auto it = st.Watching.find(c.PollKey);
  const int now = it == st.Watching.end() ? 1 : it->second;
  if (want == now) return;
  st.Poller->Watch(*c.Socket, c.PollKey, want & 1, want & 2);
  if (want == 1) st.Watching.erase(it);
  else st.Watching[c.PollKey] = want;
}

// Every peer now and then: timers, waiting replies, deferred requests and
// guests whose handshake time is over while guests press.
void Sweep(int now) {
  auto& side = MasterSide();
  auto& st = Serve();
  const auto& cfg = side.Config;
  Recount();
  // The arrival order keeps guests only: it never outgrows them for long.
  auto& order = st.GuestOrder;
  while (!order.empty()) {
    MasterConnectionRef c = order.front().lock();
    if (c && c->IsAlive() && IsGuest(*c)) break;
    order.pop_front();
  }
  if (order.size() > 2 * static_cast<size_t>(st.Guests) + 64) {
    std::deque<std::weak_ptr<TMasterConnection>> kept;
    for (const auto& w : order)
      if (MasterConnectionRef c = w.lock(); c && c->IsAlive() && IsGuest(*c)) kept.push_back(w);
    order.swap(kept);
  }
  const bool crowded = st.Guests * 2 > GuestSlots();
  auto peers = side.Connections;
  for (const MasterConnectionRef& c : peers) {
    if (!c->IsAlive()) continue;
    if (IsGuest(*c) && HandshakeOver(*c, now)) {
      uint32_t ip = static_cast<uint32_t>(c->RemoteHost);
      if (crowded || st.GuestsPerAddress[ip] >= cfg.Max_Guests_Per_Address ||
          st.GuestsPerSubnet[Subnet(ip)] >= cfg.Max_Guests_Per_Subnet) {
        MasterLog("Guest " + PeerText(*c) + " dropped: its handshake time is over.");
        st.GuestsPerAddress[ip]--;
        st.GuestsPerSubnet[Subnet(ip)]--;
        st.Guests--;
        c->Dispose();
        continue;
      }
    }
    c->ServeTimers();
    SyncWatch(*c);
  }
}

// Drops what died this pass from the lists.
void Bury() {
  auto& side = MasterSide();
  auto& st = Serve();
  bool any = false;
  for (const auto& c : side.Connections)
    if (!c->IsAlive()) {
      any = true;
      c->Dispose();
      st.ByKey.erase(c->PollKey);
      st.Watching.erase(c->PollKey);
      MasterLog("Connection closed: " + PeerText(*c));
    }
  if (!any) return;
  side.Connections.erase(std::remove_if(side.Connections.begin(), side.Connections.end(),
                                        [](const MasterConnectionRef& c) { return !c->IsAlive(); }),
                         side.Connections.end());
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
  Serve() = TServeState{};
  Serve().Poller = std::make_unique<TPoller>();
  Serve().Poller->Add(*Listener(), LISTENER_KEY);
  const bool wakes = Serve().Poller->AddWaker(WAKE_KEY);
  TPoller* poller = Serve().Poller.get();
  // Without a waker the loop looks for finished jobs at least every 5 ms.
  Serve().WorkerWait = wakes ? SWEEP_INTERVAL : 5;
  MasterSide().Workers =
      std::make_shared<TMasterWorkers>(HashWorkerCount(), [poller, wakes] { if (wakes) poller->Wake(); });
  MasterSide().Limits = std::make_shared<TMasterLimits>();
  // Made now, not while the first unknown name waits on the serving loop.
  DecoyHash();
  MasterLog("Master server listening on port " + std::to_string(Listener()->LocalPort()));
  return 1;
}

int TMasterServer::Port() const { return Listener() ? Listener()->LocalPort() : 0; }

const std::vector<MasterConnectionRef>& TMasterServer::Connections() const { return MasterSide().Connections; }

int TMasterServer::Update(int waitMs) {
  auto& side = MasterSide();
  auto& st = Serve();
  if (!st.Poller) return 0;
  int now = MilliSecs();
  // The loop sleeps until a peer has something, a socket takes more of a
  // reply, a worker finishes or the next sweep is due.
  int wait = std::min(waitMs, std::max(0, SWEEP_INTERVAL - (now - st.LastSweep)));
  if (st.WorkerWait < SWEEP_INTERVAL && side.Workers->Busy()) wait = std::min(wait, st.WorkerWait);
  std::vector<uint64_t> ready = st.Poller->Wait(wait);
  bool listener = false;
  for (uint64_t key : ready) {
    if (key == LISTENER_KEY) {
      listener = true;
      continue;
    }
    if (key == WAKE_KEY) continue;
    auto it = st.ByKey.find(key);
    if (it == st.ByKey.end()) continue;
    MasterConnectionRef c = it->second;
    if (c->OutboxBusy()) c->FlushOutbox();
    if (c->DisposedOf) continue;
    if (c->ReadingAllowed()) {
      c->ServeReadable(8);
    } else if (c->Socket && c->Socket->PeerClosed()) {
      // Reported while not read: its peer closed or the socket broke.
      c->Dispose();
    }
    SyncWatch(*c);
  }
  if (listener && Listener()) AcceptPeers();
  if (side.Workers) side.Workers->RunFinished();
  now = MilliSecs();
  if (now - st.LastSweep >= SWEEP_INTERVAL) {
    st.LastSweep = now;
    Sweep(now);
  }
  // The lobbies' own timers count in seconds: a pass every 10 ms is plenty.
  static int lastLobbies = 0;
  if (now - lastLobbies >= 10 || now < lastLobbies) {
    lastLobbies = now;
    TMatchmakingLobby::UpdateAll();
  }
  // Replies that did not fit their sockets at once go as the sockets drain.
  for (const auto& w : TMasterConnection::TakeBacklogged())
    if (MasterConnectionRef c = w.lock()) SyncWatch(*c);
  Bury();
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
  // Jobs under way finish; what they would have done is dropped. The
  // workers go before the poller they wake.
  side.Workers.reset();
  Serve() = TServeState{};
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
  t.Field("Reserved_Slots", &TMasterServerConfig::Reserved_Slots);
  t.Field("Max_Guests_Per_Address", &TMasterServerConfig::Max_Guests_Per_Address);
  t.Field("Max_Guests_Per_Subnet", &TMasterServerConfig::Max_Guests_Per_Subnet);
  t.Field("Handshake_Seconds", &TMasterServerConfig::Handshake_Seconds);
  t.Field("Max_Connections_Per_Account", &TMasterServerConfig::Max_Connections_Per_Account);
  t.Field("Mods_Disk_Cap_MiB", &TMasterServerConfig::Mods_Disk_Cap_MiB);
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
