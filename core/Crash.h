// Crash symbol table and crash reports.
//
// At start-up the program registers the code address, name and parameter
// tags of every method of the type registry (RegisterAllObjects) and of its
// global functions (RegisterSymbol / RegisterFunctionSymbol), and reads the
// names of all its functions from its own symbol table
// (RegisterProgramSymbols) for the frames those do not name. When the
// process faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an exception
// reaches std::terminate, the handler writes a ".dump" text into "crashes\"
// with a stack trace named through that table, writes the files handed over
// for a crash (SetCrashSave: settings, profile), runs the crash-time closers
// (sockets, child processes: not the engine's full clean-up), starts the
// box that shows the report (EnableCrashBox) and ends the process by the
// signal, so its exit status is never 0 and the lock file stays. The next start hands
// the stored reports to the master-server upload (UploadCrashes).
//
//   InstallCrashHandler();            // first thing in main
//   ... SetProgramFolder ...
//   StartStackTrace();                // in the start-up function: traces stop here
//   RegisterAllObjects();
//   RegisterFunctionSymbol("LoadPakFile", &LoadPakFile);
//   RegisterProgramSymbols();
//
// Frames are walked with the platform's unwinder (.eh_frame), so no frame
// pointers are needed; each return address is mapped to the entry of the
// function holding it and looked up in the table. Argument values live in
// registers on x86-64 and cannot be read back after the fact: a trace line
// shows the parameter kinds of a registered function, never values, so no
// text argument (a password) can reach a report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

class TDebugSymbol : public TObject {
  RF_CLASS(TDebugSymbol, TObject)
 public:
  std::string Name = "<unknown>";  // "Type::Method" or the function's name
  int64_t Address = 0;             // entry address of the code
  std::string Params;              // one tag per parameter: i, l, f, d, s, o
  int32_t IsMethod = 0;
};
using DebugSymbolRef = std::shared_ptr<TDebugSymbol>;

// The table, keyed by entry address. Built at start-up, read by the handler.
const std::map<uintptr_t, DebugSymbolRef>& DebugSymbolMap();
// Empties the table (tests).
void ClearDebugSymbols();

// Adds a symbol; the first registration of an address wins. Address 0 (a
// virtual method, whose code depends on the object) is not stored. Returns 0.
int RegisterSymbol(std::string_view name, uintptr_t address, std::string_view params, int isMethod);
// A global function with tags taken from its signature.
template <class R, class... A>
int RegisterFunctionSymbol(std::string_view name, R (*fn)(A...)) {
  return RegisterSymbol(name, reinterpret_cast<uintptr_t>(fn), detail::ParamTags<A...>(), 0);
}
// The symbol registered at address, or the shared "<unknown>" symbol; never null.
DebugSymbolRef ResolveSymbol(uintptr_t address);
// Entry address of a registered method of type (or a base), 0 when there is
// none or it is virtual.
uintptr_t GetMethodPtr(const TTypeId& type, std::string_view name);
// Registers the methods of type, inherited ones included, as "Type::Method",
// after those of every class derived from it (so an inherited method carries
// the name of the first derived class that registers it). Returns 0.
int RegisterObjectSymbols(const TTypeId& type, int depth = 0);
// RegisterObjectSymbols for every class directly below the root. Returns 0.
int RegisterAllObjects();

// Reads the function symbols of the program file (its ELF symbol table, or
// the dynamic one when stripped) and keeps their demangled names without
// parameter lists: a trace names every frame of the program that the table
// above does not ("TGameState::Update()", "TConsole::ExecuteCommand()").
// Replaces what an earlier call read. Returns the number of functions read,
// 0 when the file is not a readable 64-bit ELF program.
int RegisterProgramSymbols(const std::string& file = "/proc/self/exe");
// The program function holding code address pc as a trace names it; "" when
// it is none of the program's.
std::string ProgramSymbolName(uintptr_t pc);

// Installs the handlers: an alternate signal stack, the five fault signals
// and std::terminate. Safe to call again (after the program folder changed).
// Returns 1.
int InstallCrashHandler();
// Records the caller's frame: traces end just below it, so call it from the
// function that runs the whole program (the start-up program). Also takes
// the program folder as it is now for the "crashes" folder. Returns 0.
int StartStackTrace();
// The trace of the calling thread's stack as a report writes it, innermost
// frame first, without this function's own frame.
std::string TraceStack();
// Writes the report for a fault named name at code address address and ends
// the process (by signal when sig is not 0, else by SIGABRT). ucontext is the
// signal's context or null; the trace starts at address when found on the
// stack.
[[noreturn]] void UnhandledException(const char* name, uintptr_t address, const void* ucontext, int sig = 0);
// The name of a fault signal with its cause, e.g. "SIGSEGV (SEGV_MAPERR)".
std::string SignalName(int sig, int code);
// 1 once a crash report has begun.
int CrashReportStarted();

// Something to close when the process crashes (open sockets, child
// processes), run in reverse order of adding, from the signal handler: it
// must be async-signal-safe (close, kill, write). Returns 1, or 0 when the
// list (16 entries) is full.
int AddCrashCloser(void (*closer)());
void RemoveCrashCloser(void (*closer)());

// Files the handler writes when the process crashes, from bytes serialised
// beforehand on the main thread: the crashed program's objects are never
// touched, so a crash inside them cannot spoil what is written. A slot
// holds one file's full path and bytes; a new call replaces them (the
// handler uses the last complete one). Each is written beside its target
// and renamed over it; with keepBackup the old file stays as path +
// ".backup". Bytes spoiled since they were handed over (checked by a sum)
// are not written. Returns 1, or 0 for a slot out of range.
enum : int { CRASH_SAVE_SETTINGS = 0, CRASH_SAVE_PROFILE = 1, CRASH_SAVE_SLOTS = 4 };
int SetCrashSave(int slot, const std::string& path, std::string_view bytes, bool keepBackup = false);
void ClearCrashSave(int slot);
// The path a slot writes to and its bytes; "" when it holds nothing.
std::string CrashSavePath(int slot);
std::string CrashSaveBytes(int slot);

// Lets the handler show the report in a box (platform/System.h
// StartCrashBox): only a program whose main answers RunCrashBox enables it.
void EnableCrashBox();

// Stored reports: every file in the program folder's "crashes" folder, as
// "crashes\" + name, in listing order.
std::vector<std::string> FindCrashReports();
// Hands each stored report's text to upload; a report it accepts (non-zero)
// is deleted, others stay for the next start. Exceptions are logged as
// errors. Returns the number of reports accepted.
int UploadCrashes(const std::function<int(const std::string& text)>& upload);

// Exit hook that does nothing; kept so the hook order stays the system's. Returns 0.
int DebugEnd();
