#include "platform/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

RF_REGISTER(TProcess) {
  t.Method("Status", &TProcess::Status);
  t.Method("IOAvailable", &TProcess::IOAvailable);
  t.Method("ReadLine", &TProcess::ReadLine);
  t.Method("Terminate", &TProcess::Terminate);
  t.Method("Detach", &TProcess::Detach);
  t.Method("ExitCode", &TProcess::ExitCode);
}

namespace {

// How long a child may take to stop after SIGTERM before it is killed.
constexpr auto TERMINATE_GRACE = std::chrono::milliseconds(500);

// Children that are ended at exit.
std::vector<ProcessRef>& Children() {
  static std::vector<ProcessRef> list;
  return list;
}

// Detached children whose objects are gone; reaped when seen to have ended
// so that they do not linger as zombies.
std::vector<pid_t>& Orphans() {
  static std::vector<pid_t> list;
  return list;
}

void ReapOrphans() {
  auto& list = Orphans();
  list.erase(std::remove_if(list.begin(), list.end(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }), list.end());
}

void InstallExitHook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The lists must outlive the hook: create them before registering it, and
  // the orphans first, since destroying a child object may add to them.
  Orphans();
  Children();
  std::atexit(TerminateAllProcesses);
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TProcess::~TProcess() {
  if (_fd >= 0) ::close(_fd);
  if (_running) {
    Reap(false);
    if (_running) Orphans().push_back(_pid);
  }
}

std::shared_ptr<TProcess> TProcess::Create(const std::vector<std::string>& argv, bool pipeOutput) {
  if (argv.empty() || argv[0].empty()) return nullptr;
  InstallExitHook();
  ReapOrphans();
  // Children that ended leave the list; their objects keep their results.
  auto& children = Children();
  children.erase(std::remove_if(children.begin(), children.end(), [](const ProcessRef& p) { return p->Status() == 0; }), children.end());

  int pipeFds[2] = {-1, -1};
  if (pipeOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (pipeOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Nothing else of ours reaches the child: an inherited socket or log file
  // would stay open (a port stays bound) for as long as a detached child runs.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (pipeOutput) ::close(pipeFds[1]);
  if (rc != 0) {
    if (pipeOutput) ::close(pipeFds[0]);
    return nullptr;
  }
  if (pipeOutput) ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

  auto p = std::make_shared<TProcess>();
  p->_pid = pid;
  p->_fd = pipeFds[0];
  p->_eof = !pipeOutput;
  p->_running = true;
  children.push_back(p);
  return p;
}

void TProcess::Reap(bool wait) {
  if (!_running) return;
  int status = 0;
  pid_t r;
  do r = ::waitpid(_pid, &status, wait ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == _pid) {
    _running = false;
    _exitCode = DecodeStatus(status);
  } else if (r < 0) {
    // Reaped elsewhere (or not our child): it is gone all the same.
    _running = false;
  }
}

int TProcess::Status() {
  Reap(false);
  return _running ? 1 : 0;
}

void TProcess::Pump() {
  if (_fd < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(_fd, buf, sizeof buf);
    if (n > 0) {
      _buffer.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of output (or a broken pipe): nothing more will come.
    ::close(_fd);
    _fd = -1;
    _eof = true;
    return;
  }
}

int TProcess::IOAvailable() {
  Pump();
  return _buffer.find('\n') != std::string::npos || (_eof && !_buffer.empty()) ? 1 : 0;
}

std::string TProcess::ReadLine() {
  Pump();
  size_t i = _buffer.find('\n');
  std::string line;
  if (i != std::string::npos) {
    line = _buffer.substr(0, i);
    _buffer.erase(0, i + 1);
  } else if (_eof) {
    line.swap(_buffer);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int TProcess::Terminate() {
  if (_pid <= 0) return 0;
  Reap(false);
  if (_running) {
    // The whole group, so that what the child started goes with it.
    ::kill(-_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + TERMINATE_GRACE;
    while (_running && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Reap(false);
    }
    if (_running) {
      ::kill(-_pid, SIGKILL);
      Reap(true);
    } else {
      // Members of the group that ignored SIGTERM.
      ::kill(-_pid, SIGKILL);
    }
  }
  return 1;
}

void TProcess::Detach() {
  if (_detached) return;
  _detached = true;
  auto& children = Children();
  children.erase(std::remove_if(children.begin(), children.end(), [this](const ProcessRef& p) { return p.get() == this; }), children.end());
}

int TProcess::ExitCode() {
  Reap(false);
  return _running ? -1 : _exitCode;
}

void TerminateAllProcesses() {
  std::vector<ProcessRef> list;
  list.swap(Children());
  for (const ProcessRef& p : list) p->Terminate();
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
