// Stands in for the game in the updater's tests: installed as "Rotfall",
// it records that it was started, from which folder and with what
// arguments, in "started.txt" in its working folder, then ends.
#include <unistd.h>

#include <climits>
#include <cstdio>

int main(int argc, char** argv) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  std::FILE* f = std::fopen("started.txt.part", "w");
  if (!f) return 1;
  std::fprintf(f, "%s\n%s\n%d\n", cwd, argv[0], argc);
  std::fclose(f);
  // Appears whole or not at all for the test that waits for it.
  return std::rename("started.txt.part", "started.txt") == 0 ? 0 : 1;
}
