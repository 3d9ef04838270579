// Child processes with piped output.
//
// A child is started from an argument vector, never through a shell, so no
// argument can smuggle in a command. Its standard output and standard error
// share one pipe (a server child reports "hosting server" on either), read
// line by line without ever blocking the caller:
//
//   auto p = TProcess::Create({"./Rotfall", "-server", "1"});
//   while (p && (p->Status() || p->IOAvailable()))
//     if (p->IOAvailable()) Print(p->ReadLine());
//
// Children are listed until they are detached; every listed child that still
// runs is terminated when the program exits. Each child runs in its own
// process group, so terminating it also ends what it started (a shell's
// commands), and a detached child outlives the program.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"

class TProcess : public TObject {
  RF_CLASS(TProcess, TObject)
 public:
  TProcess() = default;
  ~TProcess() override;

  // Starts argv[0] (searched on PATH when it has no "/") with the arguments
  // in argv; standard input is empty. Without pipeOutput the child's output
  // goes nowhere (for children nobody reads, which would otherwise die
  // writing into a pipe that was closed). Null when argv is empty or the
  // program cannot be started.
  static std::shared_ptr<TProcess> Create(const std::vector<std::string>& argv, bool pipeOutput = true);

  // 1 while the child runs, 0 once it has ended (or was never started).
  int Status();
  // 1 when ReadLine has a line to give: a whole line, or the last text
  // without a line end once the child closed its output. Never blocks.
  int IOAvailable();
  // The next line without its end (LF or CR LF); empty when none is ready.
  // Never blocks.
  std::string ReadLine();
  // Ends the child: asks it to stop, then kills it when it has not stopped
  // within a short grace time. Returns 1 when it has ended.
  int Terminate();
  // Removes the child from the list of children ended at exit.
  void Detach();
  // The child's exit code once it has ended: its exit status, or 128 plus
  // the signal that ended it; -1 while it runs.
  int ExitCode();
  pid_t Pid() const { return _pid; }
  bool Detached() const { return _detached; }

 private:
  void Pump();   // moves whatever the pipe holds into _buffer
  void Reap(bool wait);
  pid_t _pid = -1;
  int _fd = -1;  // read end of the output pipe
  bool _running = false;
  bool _eof = false;
  bool _detached = false;
  int _exitCode = -1;
  std::string _buffer;
};
using ProcessRef = std::shared_ptr<TProcess>;

// Procedural forms for callers that hold a possibly null process.
inline ProcessRef CreateProcess(const std::vector<std::string>& argv, bool pipeOutput = true) {
  return TProcess::Create(argv, pipeOutput);
}
inline int ProcessStatus(const ProcessRef& p) { return p ? p->Status() : 0; }
inline int TerminateProcess(const ProcessRef& p) { return p ? p->Terminate() : 0; }
inline void DetachProcess(const ProcessRef& p) { if (p) p->Detach(); }
// -1 while running or for a null process.
inline int ProcessExitCode(const ProcessRef& p) { return p ? p->ExitCode() : -1; }

// Terminates every listed child; runs at exit, callable earlier.
void TerminateAllProcesses();

// The processors this process may run on: its affinity (as taskset or a
// container's cpuset leaves it), not the machine's count; at least 1.
int UsableCores();
