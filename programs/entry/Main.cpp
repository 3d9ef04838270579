// The game program's entry: prepares the process and runs the start-up
// program once.
#include <cstdio>

#include "core/AppArgs.h"
#include "core/Crash.h"
#include "core/Startup.h"
#include "programs/Startup.h"
#include "platform/Path.h"
#include "platform/System.h"

int main(int argc, char** argv) {
  // A crashed run starts this program again only to show its report.
  if (RunCrashBox(argc, argv)) return 0;
  InstallCrashHandler();
  EnableCrashBox();
  // Every relative path of the run is taken from the program's own folder.
  std::string file = ProgramFile();
  std::string folder = file.empty() ? std::string() : ExtractDir(file);
  if (!folder.empty()) {
    SetProgramFolder(folder);
    ChangeDir(folder);
  }
  SetAppArgs(argc, argv);
  // The exit hooks run here, while every object of the program is alive.
  ExitProgram(StartupProgram());
}
