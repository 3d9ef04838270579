// The updater program: installs "updater.pak" from the folder it is started
// in over the installation there and starts the game again.
//
// The game writes the archive and this program into its folder, starts it
// without arguments and ends. The whole archive is checked before anything
// changes; each file is written under a temporary name and renamed into
// place, and the files it replaces are kept aside until the end, so a
// failure puts the installation back as it was. On failure the program
// prints the reason and exits with status 1.
//
// ROTFALL_UPDATER_NOWAIT (any value but "" or "0") skips the waits that
// give the game time to end; the tests use it.
//
// SIGTERM or SIGINT stops it at the next file: what was changed is put back,
// the game is not started, and the status is 0 (an orderly end).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Pak.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/System.h"

namespace {

const char* const APP_TITLE = "Rotfall Updater";
const char* const UPDATE_FILE = "updater.pak";
const char* const GAME_PROGRAM = "Rotfall";
const char* const UPDATER_PROGRAM = "updater";
constexpr int WRITE_BLOCK = 5120;          // bytes per write
constexpr int DELETE_TIMEOUT_MS = 10000;   // how long a held file may block
constexpr int PROGRAM_MODE = 0755;
constexpr int DATA_MODE = 0644;

// A failure with the message the user sees.
class TUpdateFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Asked to stop (SIGTERM, SIGINT): not a failure.
class TUpdateStopped {};

volatile std::sig_atomic_t StopRequested = 0;

extern "C" void OnStopSignal(int) { StopRequested = 1; }

void CheckStop() {
  if (StopRequested) throw TUpdateStopped();
}

bool NoWait() {
  const char* v = std::getenv("ROTFALL_UPDATER_NOWAIT");
  return v && *v && std::string(v) != "0";
}

// Sleeps ms unless NoWait; a stop request ends the wait early.
void Wait(int ms) {
  if (NoWait()) return;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!StopRequested && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Print(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// The console line is for a terminal; the game starts the updater without
// one, so the notice box is what the player sees.
[[noreturn]] void UpdaterFatalError(const std::string& message) {
  Print(message);
  Notify(message, true);
  std::exit(1);
}

// "13 Dec 2026", with English month names whatever the locale.
std::string DateText() {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %04d", tm.tm_mday, MONTHS[tm.tm_mon % 12], tm.tm_year + 1900);
  return buf;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A name beside path that nothing uses yet.
std::string FreeName(const std::string& path, const std::string& suffix) {
  std::string name = path + suffix;
  for (int i = 2; Exists(name); ++i) name = path + suffix + "." + std::to_string(i);
  return name;
}

// Removes a file, a link or a folder with its content (links are removed,
// never followed).
bool Remove(const std::string& path) {
  if (!Exists(path)) return true;
  return DeleteFile(path) || DeleteDir(path, true);
}

struct TEntry {
  const TPakFileChunk* chunk;
  std::string path;  // relative, "/" separators, as printed
};

// What has been changed so far, to undo on failure.
struct TJournal {
  struct Installed {
    std::string real;  // the file now in place
    std::string old;   // what it replaced, kept aside; empty when nothing was there
  };
  std::vector<Installed> installed;
  std::vector<std::string> createdDirs;  // outermost first
  std::string temp;                      // a temporary file being written
  std::string binFrom, binTo;            // the renamed "Bin"

  void RollBack() {
    if (!binTo.empty() && RenameFile(binTo, binFrom)) binTo.clear();
    if (!temp.empty()) Remove(temp);
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
      Remove(it->real);
      if (!it->old.empty() && !RenameFile(it->old, it->real))
        std::fprintf(stderr, "Unable to restore %s from %s\n", it->real.c_str(), it->old.c_str());
    }
    for (auto it = createdDirs.rbegin(); it != createdDirs.rend(); ++it) DeleteDir(*it);
  }

  void Commit() {
    for (const Installed& i : installed)
      if (!i.old.empty() && !Remove(i.old)) std::fprintf(stderr, "Unable to delete the replaced %s\n", i.old.c_str());
  }
};

// The archive's entries as installation paths; throws when any is unsafe
// or cannot be read, before anything is changed.
std::vector<TEntry> CheckArchive(TPakFile& pak) {
  std::vector<TEntry> entries;
  for (const PakChunkRef& c : pak.FileList()) {
    std::string path = c->URL;
    if (path.size() >= 2 && path[0] == '.' && (path[1] == '\\' || path[1] == '/')) path.erase(0, 2);
    for (char& ch : path)
      if (ch == '\\') ch = '/';
    if (!IsSafeEntryName(path)) throw TUpdateFailed("Unable to complete update, the update file holds an unsafe file name: " + c->URL);
    if (!pak.GetChunkBank(*c)) throw TUpdateFailed("Unable to complete update, the update file is damaged at: " + path);
    entries.push_back({c.get(), path});
  }
  return entries;
}

void InstallEntry(TPakFile& pak, const TEntry& e, TJournal& journal) {
  Print("Unpacking: " + e.path);
  BankRef data = pak.GetChunkBank(*e.chunk);
  if (!data) throw TUpdateFailed("Unable to complete update, the update file is damaged at: " + e.path);
  std::string real = ResolvePath(e.path);
  if (real.empty()) throw TUpdateFailed("Failed to access file: " + e.path + ".");

  std::string folder = ExtractDir(real);
  if (!folder.empty() && FileType(folder) != 2) {
    Print("- Creating directory: " + ExtractDir(e.path));
    std::vector<std::string> missing;
    for (std::string d = folder; !d.empty() && d != "/" && !Exists(d); d = ExtractDir(d)) missing.insert(missing.begin(), d);
    for (const std::string& d : missing) {
      if (!CreateDir(d)) throw TUpdateFailed("Failed to create directory: " + ExtractDir(e.path));
      journal.createdDirs.push_back(d);
    }
    if (FileType(folder) != 2) throw TUpdateFailed("Failed to create directory: " + ExtractDir(e.path));
  }

  journal.temp = FreeName(real, ".update-new");
  {
    StreamRef out = OpenStream(journal.temp, false, true);
    if (!out) throw TUpdateFailed("Failed to access file: " + e.path + ".");
    int64_t size = data->Size();
    for (int64_t at = 0; at < size; at += WRITE_BLOCK) {
      int64_t n = std::min<int64_t>(WRITE_BLOCK, size - at);
      if (out->Write(data->Buf() + at, n) != n) throw TUpdateFailed("Failed to access file: " + e.path + ".");
    }
    out->Flush();
    out->Close();
  }
  // A replaced file keeps its permissions; the programs are executable.
  int mode = FileType(real) == 1 ? (FileMode(real) & 0777) : DATA_MODE;
  if (e.path == GAME_PROGRAM || e.path == UPDATER_PROGRAM) mode = PROGRAM_MODE;
  SetFileMode(journal.temp, mode);

  Print("- Deleting pre-existing file ...");
  std::string old;
  if (Exists(real)) {
    old = FreeName(real, ".update-old");
    auto start = std::chrono::steady_clock::now();
    while (!RenameFile(real, old)) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(DELETE_TIMEOUT_MS))
        throw TUpdateFailed("Failed to delete file: " + e.path);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // From here the journal owns the old file, even if the next step fails.
    journal.installed.push_back({real, old});
  }
  if (!RenameFile(journal.temp, real)) throw TUpdateFailed("Failed to access file: " + e.path + ".");
  journal.temp.clear();
  if (old.empty()) journal.installed.push_back({real, ""});
}

// "Bin" becomes "Bin - " + the date; a second update on one day gets
// " (2)", " (3)" ... after it.
void RenameBin(TJournal& journal) {
  if (FileType("Bin") != 2) return;
  std::string from = ResolvePath("Bin");
  std::string base = ExtractDir(from) + "/Bin - " + DateText();
  std::string to = base;
  for (int i = 2; Exists(to); ++i) to = base + " (" + std::to_string(i) + ")";
  if (!RenameFile(from, to)) throw TUpdateFailed("Unable to complete update, failed to rename the folder Bin");
  journal.binFrom = from;
  journal.binTo = to;
}

void StartGame() {
  std::string game = CurrentDir() + "/" + GAME_PROGRAM;
  SetFileMode(game, PROGRAM_MODE);
  Print("Starting up: " + game);
  Wait(500);
  ProcessRef p = TProcess::Create({game});
  if (!p) throw TUpdateFailed("The update was installed, but the game could not be started: " + game);
  p->Detach();
  Wait(1000);
}

void InstallUpdate() {
  Print("Waiting for the game to end ...");
  Wait(2000);
  CheckStop();
  std::string archive = CurrentDir() + "/" + UPDATE_FILE;
  if (FileType(archive) != 1) throw TUpdateFailed("Unable to complete update, update file could not be found!");
  Print("Loading Update: " + archive);
  PakRef pak = CreatePakFile();
  if (!pak->Load(archive)) throw TUpdateFailed("Unable to complete update, the update file is damaged!");

  std::vector<TEntry> entries = CheckArchive(*pak);
  TJournal journal;
  try {
    for (const TEntry& e : entries) {
      CheckStop();
      InstallEntry(*pak, e, journal);
    }
    CheckStop();
    RenameBin(journal);
  } catch (const TUpdateStopped&) {
    journal.RollBack();
    throw;
  } catch (...) {
    Print("Update failed, restoring the previous files ...");
    journal.RollBack();
    throw;
  }
  journal.Commit();
  pak->Dispose();
  CheckStop();
  StartGame();
}

int UpdaterMain() {
  SetAppTitle(APP_TITLE);
  SetProgramFolder(CurrentDir());
  RegisterPakScheme();
  try {
    InstallUpdate();
  } catch (const TUpdateStopped&) {
    Print("Update stopped.");
  } catch (const TUpdateFailed& e) {
    UpdaterFatalError(e.what());
  } catch (const std::exception& e) {
    UpdaterFatalError(std::string("An exception occured while attempting to update:\n\n") + e.what());
  }
  return 0;
}

}  // namespace

int main() {
  std::set_terminate([] { UpdaterFatalError("Unhandled exception occured!"); });
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  return UpdaterMain();
}
