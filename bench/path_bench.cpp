/*
 * Times how locations are resolved to real paths on a case-sensitive file system: spelled exactly,
 * in the wrong case, and for a file that does not exist. A temporary tree is built once on first
 * use and made the program folder, so each case must ask for the tree before it resolves anything.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Path.h"

namespace {

// A tree shaped like the game's data folder, with names in mixed case.
struct Tree {
  Tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rfbench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    for (const char* dir : {"Bin/Config/Weapons", "Bin/Config/Localization/English", "Bin/Maps/Survival/Night",
                            "Bin/Gfx/Actors/Zombies/Runner", "Data/Mod"}) {
      std::filesystem::create_directories(std::filesystem::path(root) / dir);
      for (int i = 0; i < 40; ++i) std::ofstream(std::filesystem::path(root) / dir / ("File" + std::to_string(i) + ".ini")) << "x";
    }
    // Folders changed long ago, as an installed game's are.
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_directory()) {
        // This has to follow the writing of the files, since creating a file renews its folder's
        // modification time. The pair sets access and modification time to a moment in 2001.
        timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, e.path().c_str(), old, 0);
      }
    SetProgramFolder(root);
  }
  ~Tree() { std::filesystem::remove_all(root); }
  std::string root;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// The tree is requested only for its side effect: it creates the files and sets the program
// folder.
void BM_ResolveExactSpelling(benchmark::State& state) {
  TheTree();
  for (auto _ : state) benchmark::DoNotOptimize(ResolvePath("Bin\\Gfx\\Actors\\Zombies\\Runner\\File39.ini"));
}
BENCHMARK(BM_ResolveExactSpelling);

void BM_ResolveMixedCase(benchmark::State& state) {
  TheTree();
  const char* locations[] = {"bin\\gfx\\ACTORS\\zombies\\runner\\file39.INI", "BIN\\config\\localization\\ENGLISH\\file7.ini",
                             "bin/maps/survival/night/FILE20.ini", "data\\mod\\file0.ini"};
  size_t i = 0;
  // The four spellings take turns, so the result is an average over different depths and folders.
  for (auto _ : state) benchmark::DoNotOptimize(ResolvePath(locations[i++ % 4]));
}
BENCHMARK(BM_ResolveMixedCase);

void BM_ResolveNewFile(benchmark::State& state) {
  TheTree();
  // Both the last folder and the file are absent, while the folders before them exist in another
  // case.
  for (auto _ : state) benchmark::DoNotOptimize(ResolvePath("bin\\config\\weapons\\NotThere\\new.ini"));
}
BENCHMARK(BM_ResolveNewFile);

}  // namespace
