// Stands in for the maker's tool run after a version stamp: prints two
// lines around an empty one, writes "markwright.txt" in its working folder
// and ends with the status in STUB_MARKWRIGHT_EXIT (default 0).
#include <cstdio>
#include <cstdlib>

int main() {
  std::printf("markwright: symbols stored\n\nmarkwright: done\n");
  if (std::FILE* f = std::fopen("markwright.txt", "w")) {
    std::fputs("ran\n", f);
    std::fclose(f);
  }
  const char* code = std::getenv("STUB_MARKWRIGHT_EXIT");
  return code ? std::atoi(code) : 0;
}
