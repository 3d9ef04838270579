// packdata SRC OUT: builds the base archive OUT from the data folder SRC
// (scripts compiled and packed, ".bak" files and ".svn" folders left out)
// without stamping a version. The CMake build calls it to stage content.
// Entries are named after SRC's last folder ("Bin\..."), so SRC's parent
// takes the program folder's place while packing.
#include <cstdio>
#include <string>

#include "editor/DevModes.h"
#include "platform/Path.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: packdata SRC OUT\n");
    return 2;
  }
  std::string cwd = CurrentDir();
  auto absolute = [&](std::string p) { return !p.empty() && p[0] == '/' ? p : cwd + "/" + p; };
  std::string src = StripSlash(absolute(argv[1]));
  std::string out = absolute(argv[2]);
  SetProgramFolder(ExtractDir(src));
  ChangeDir(ExtractDir(src));
  return BuildDataArchive(StripDir(src) + "\\", out) ? 0 : 1;
}
