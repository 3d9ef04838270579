// The process's own state apart from its start-up: the flags read at
// start, the single engine, the exit hooks and the lock file. Kept apart from the start-up so
// that a tool which only logs (a fatal entry ends the process here) does
// not link the whole program the start-up puts together.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/Engine.h"
#include "core/Startup.h"
#include "platform/Path.h"
#include "platform/Stream.h"

int32_t DeveloperMode = 0;
int32_t StandaloneBuild = 0;
int32_t PreviousRunCrashed = 0;

GameEngineRef GameEngine;

namespace {

std::vector<ExitHook>& Hooks() {
  static auto* hooks = new std::vector<ExitHook>();
  return *hooks;
}
bool hooksRegistered = false;
bool hooksRan = false;
bool lockHeld = false;
// The lock file's full path, kept as plain bytes for the last-resort release.
char lockPath[4096];
// The lock file held open with an advisory lock while this run owns it: a
// server the game starts from the same installation sees it taken and
// leaves it to the game. The system drops the lock when the process dies.
int lockDescriptor = -1;

// Reached only by an exit that bypassed ExitProgram: static objects may be
// gone already, so nothing of the program is touched (no settings written
// from a half-destroyed program); the end was orderly, so the lock goes.
void StrayExit() {
  if (hooksRan || !lockHeld) return;
  hooksRan = true;
  lockHeld = false;
  if (lockPath[0]) unlink(lockPath);
}

}  // namespace

void AddExitHook(ExitHook hook) {
  if (!hooksRegistered) {
    hooksRegistered = true;
    std::atexit(StrayExit);
  }
  Hooks().push_back(hook);
}

void ExitProgram(int status) {
  // A fatal end (a non-zero status) keeps the lock file: the next start
  // reports the run as one that did not end normally.
  if (status != 0) lockHeld = false;
  RunExitHooks();
  std::fflush(nullptr);
  std::exit(status);
}

void RunExitHooks() {
  if (hooksRan) return;
  hooksRan = true;
  std::vector<ExitHook>& hooks = Hooks();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  // An orderly end (status 0, or an exit from outside the engine) takes the
  // lock file away.
  if (lockHeld) DeleteLockFile();
}

void ClearExitHooks() {
  Hooks().clear();
  hooksRan = false;
}

bool LockFileHeldElsewhere() {
  if (lockDescriptor >= 0) return false;
  std::string full;
  try {
    full = ResolvePath("cfg\\crash.dat");
  } catch (...) {
    return false;
  }
  const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

int WriteLockFile() {
  // Another running program of this installation (the game that started
  // this server) owns the file: taking it over would delete its marker.
  if (LockFileHeldElsewhere()) return 0;
  try {
    SaveText(LOCK_FILE_TEXT, "cfg\\crash.dat");
    lockHeld = FileType("cfg\\crash.dat") == 1;
    std::string full = ResolvePath("cfg\\crash.dat");
    if (full.size() < sizeof lockPath) memcpy(lockPath, full.c_str(), full.size() + 1);
    if (lockHeld && lockDescriptor < 0) {
      lockDescriptor = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (lockDescriptor >= 0 && flock(lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        close(lockDescriptor);
        lockDescriptor = -1;
      }
    }
  } catch (...) {
    // A folder or a read-only "cfg" must not stop the game.
  }
  return 0;
}

int DeleteLockFile() {
  if (!lockHeld) return 0;
  lockHeld = false;
  try {
    DeleteFile("cfg\\crash.dat");
  } catch (...) {
  }
  if (lockDescriptor >= 0) {
    close(lockDescriptor);
    lockDescriptor = -1;
  }
  return 0;
}

