// Runs the developer modes the way the game program's start-up does (the
// program folder becomes the working folder, the first argument selects the
// mode), for the tests while the game program's own dispatch is not linked.
#include <string>

#include "core/AppArgs.h"
#include "core/BuildModes.h"
#include "platform/Path.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
  std::string file = ProgramFile();
  if (!file.empty()) {
    SetProgramFolder(ExtractDir(file));
    ChangeDir(ExtractDir(file));
  }
  SetAppArgs(argc, argv);
  std::string mode = argc > 1 ? ToLower(argv[1]) : "";
  if (mode == "-convertvideos") return RunConvertVideos();
  if (mode == "-measurefont" && argc > 2) return RunMeasureFont(argv[2]);
  if (mode == "-updateversion") return RunUpdateVersion();
  if (mode == "-compile") return RunCompile(argc > 2 && ToLower(argv[2]) == "nodata");
  return 2;
}
