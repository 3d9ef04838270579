// The program's start-up: registration, the argument list, the mode the
// first argument selects, the installation check, the lock file and the
// exit hooks.
//
// main prepares the process (crash handler, working folder = program
// folder, argument list) and calls StartupProgram (programs/Startup.h) once.
// The game branch writes the lock file "cfg\crash.dat", runs the engine and deletes the lock
// file; finding it at the next start tells that the last run did not end.
// The exit hooks run in reverse order of registration at every orderly end
// of the process (a normal return, a fatal log entry, SIGTERM or SIGINT),
// through ExitProgram, before any static object is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 1 when "cfg\developer.cfg" exists at start (loose files win over paks).
extern int32_t DeveloperMode;
// 1 when "cfg\standalone.cfg" exists at start.
extern int32_t StandaloneBuild;
// What "cfg\crash.dat" was at start: 0 nothing, 1 file, 2 folder.
extern int32_t PreviousRunCrashed;

enum class TStartMode { ConvertVideos, MeasureFont, UpdateVersion, Compile, Editor, Game, Help };
// The mode of a trimmed argument list (entry 0 the program): the first
// argument in lower case, where the row's argument count is met; anything
// else runs the game.
// The command line's modes and switches, for "--help": the switches are the
// settings' own, so the list follows them.
std::string UsageText();
TStartMode SelectStartMode(const std::vector<std::string>& args);
// Trims blanks (codes below 33) from both ends of every entry.
void TrimArguments(std::vector<std::string>& args);
// Appends the blank-separated words of the file "cfg/args.cfg" and deletes
// it; a folder of that name is left alone.
void AppendArgsFile(std::vector<std::string>& args);

// The installation layout the game and the editor need: "cfg",
// "cfg\console.cfg", "data" and the default settings file "cfg\" + program
// name + ".ini". A missing one shows its message and ends the program with
// exit status 1. Each returns 0 otherwise.
int ValidateBinStructure();
int ValidateFolder(std::string_view path);
int ValidateFile(std::string_view path);

// The lock file's text.
inline constexpr const char* LOCK_FILE_TEXT = "This is an internal lock file. Don't play with me D:";
// Writes "cfg\crash.dat"; failures are ignored. While it is held, an orderly
// end of the process that skips the normal path (a fatal log entry) still
// removes it after the exit hooks; a crash leaves it. Returns 0.
int WriteLockFile();
// True while another running program holds the lock file (a server the game
// started from the same installation sees the game's): that file is no sign
// of a crash, and this run leaves it alone.
bool LockFileHeldElsewhere();
// Deletes the lock file this run wrote; failures are ignored. Returns 0.
int DeleteLockFile();

using ExitHook = int (*)();
// Adds a hook to run at exit, after the ones added later.
void AddExitHook(ExitHook hook);
// Runs the hooks in reverse order of adding, once; then releases the lock
// file when it is still held.
void RunExitHooks();
// The one way the program ends: runs the exit hooks while every object is
// still alive, flushes the output, then exits with status. An exit that
// bypasses it runs no hook (statics may be gone by then) and only releases
// the lock file.
[[noreturn]] void ExitProgram(int status);
// Forgets the hooks without running them (tests).
void ClearExitHooks();
