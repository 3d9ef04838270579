// The program's start: registration, the composition root, the mode the
// first argument selects, and the editor's and the game's runs.
#include "programs/Startup.h"

#include <cstdio>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/AppArgs.h"
#include "core/Crash.h"
#include "core/Engine.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/PakScriptHost.h"
#include "core/Services.h"
#include "core/Startup.h"
#include "core/Utils.h"
#include "editor/BuildModes.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "script/Natives.h"
#include "script/ScriptIO.h"

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

int CloseSocketsHook() {
  Services().Network->CloseSockets();
  return 0;
}

int CloseServerProcessHook() {
  Services().States->CloseServerProcess();
  return 0;
}

// The raw system millisecond clock, not the game clock.
int SystemMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// The global functions of the start-up and the engine, for crash traces.
void RegisterStartupSymbols() {
  RegisterFunctionSymbol("StartupProgram", &StartupProgram);
  RegisterFunctionSymbol("ValidateBinStructure", &ValidateBinStructure);
  RegisterFunctionSymbol("ValidateFolder", &ValidateFolder);
  RegisterFunctionSymbol("ValidateFile", &ValidateFile);
  RegisterFunctionSymbol("WriteLockFile", &WriteLockFile);
  RegisterFunctionSymbol("DeleteLockFile", &DeleteLockFile);
  RegisterFunctionSymbol("RunExitHooks", &RunExitHooks);
  RegisterFunctionSymbol("DisposeGameEngine", &DisposeGameEngine);
  RegisterFunctionSymbol("AppTerminate", &AppTerminate);
  RegisterFunctionSymbol("RequestAppTerminate", &RequestAppTerminate);
  RegisterFunctionSymbol("InstallTerminateSignals", &InstallTerminateSignals);
}

// Offers to rebuild a missing "Bin" from the base archive; 1 when "Bin" is
// there afterwards.
int UnpackGameData() {
  if (FileType("Data\\game.dat") != 1) return 0;
  int answer = Proceed(
      "Unable to initialize game editor, the 'Bin\\' directory is missing.\n\nHowever a pak file 'game.dat' was found, "
      "would you like to try and unpack it?");
  if (answer != 1) return 0;
  PakRef pak = LoadPakFile("Data\\game.dat");
  UnpackPakFile(*pak, ProgramFolder());
  // Read on its own, not to serve "pak::" locations.
  pak->Dispose();
  if (FileType("Bin") != 2) return 0;
  Notify("Pak file was successfully unpacked and a new 'Bin\\' directory was created. game editor can now start.");
  return 1;
}

int RunEditor() {
  SetAppTitle("Rotfall Editor");
  if (FileType("Bin") != 2 && !UnpackGameData()) {
    Notify("Unable to initialize game editor, the 'Bin\\' directory is missing.", true);
    return 0;
  }
  ValidateBinStructure();
  Services().Tools->RunEditor();
  return 0;
}

int RunGame() {
  ValidateBinStructure();
  SetAppTitle("Rotfall");
  SeedRnd(SystemMillis());
  InstallTerminateSignals();
  WriteLockFile();
  GameEngine = std::make_shared<TGameEngine>();
  GameEngine->Run();
  DeleteLockFile();
  return 0;
}

}  // namespace

int StartupProgram() {
  static bool ran = false;
  if (ran) return 0;
  ran = true;

  // Process-wide values. The services, the log and the argument list are
  // touched before the exit hooks are registered, so they outlive the hooks.
  DeveloperMode = FileType("cfg\\developer.cfg") != 0 ? 1 : 0;
  StandaloneBuild = FileType("cfg\\standalone.cfg") != 0 ? 1 : 0;
  RegisterPakScheme();
  SetPakDeveloperMode(DeveloperMode);
  // Scripts read through the archives and write to the game's log.
  static TPakScriptHost scriptHost;
  SetScriptHost(&scriptHost);
  RegisterNatives();
  InstallSubsystemServices();
  LogOpen();
  AppArgs();
  // A join left empty would fail silently much later, in play: stop here.
  if (std::vector<std::string> missing = MissingJoins(); !missing.empty()) {
    std::string text = "Start-up: the program is put together without these joins:";
    for (const std::string& name : missing) text += " " + name;
    std::fprintf(stderr, "%s\n", text.c_str());
    Log(text, 1);
    return 1;
  }

  AddExitHook(CloseSocketsHook);
  AddExitHook(DisposeGameEngine);
  AddExitHook(CloseServerProcessHook);
  StartStackTrace();
  AddExitHook(DebugEnd);
  RegisterAllObjects();
  RegisterStartupSymbols();
  RegisterProgramSymbols();

  SeedRnd(SystemMillis());
  std::vector<std::string> args = AppArgs();
  TrimArguments(args);
  AppendArgsFile(args);
  SetAppArgs(args);
  PreviousRunCrashed = FileType("cfg\\crash.dat");
  if (PreviousRunCrashed == 1 && LockFileHeldElsewhere()) PreviousRunCrashed = 0;
  ChangeDir(ProgramFolder());

  switch (SelectStartMode(args)) {
    case TStartMode::ConvertVideos:
      return RunConvertVideos();
    case TStartMode::MeasureFont:
      return RunMeasureFont(args[2]);
    case TStartMode::UpdateVersion:
      return RunUpdateVersion();
    case TStartMode::Compile:
      return RunCompile(args.size() >= 3 && Lower(args[2]) == "nodata");
    case TStartMode::Editor:
      return RunEditor();
    case TStartMode::Game:
      return RunGame();
    case TStartMode::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
  }
  return 0;
}
