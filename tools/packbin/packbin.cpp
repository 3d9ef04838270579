// packbin SRC OUT: packs the data folder SRC into the archive OUT with the
// game's own archive code, entries named after SRC's last folder ("Bin\...").
// Used by the build only while the game has no packing entry of its own.
#include <cstdio>
#include <string>

#include "core/Pak.h"
#include "platform/Path.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: packbin SRC OUT\n");
    return 2;
  }
  std::string cwd = CurrentDir();
  auto absolute = [&](std::string p) { return !p.empty() && p[0] == '/' ? p : cwd + "/" + p; };
  std::string src = StripSlash(absolute(argv[1]));
  std::string out = absolute(argv[2]);
  SetProgramFolder(ExtractDir(src));  // relative locations resolve against it
  ChangeDir(ExtractDir(src));
  PakRef pak = CreatePakFile();
  pak->Compressed = 1;
  pak->AddDirectory(StripDir(src) + "\\");
  int ok = pak->Save(out);
  pak->Dispose();
  return ok ? 0 : 1;
}
