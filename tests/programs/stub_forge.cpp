// Stands in for the outside build tool in the release-mode tests:
//   stub_forge -windowed|-console OUTPUT SOURCE
// "builds" OUTPUT as a copy of itself when SOURCE exists (exit 0) and fails
// with exit status 3 when it does not. Started without arguments (as the
// updater starts the installed game) it records that in "started.txt".
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc == 1) {
    std::FILE* f = std::fopen("started.txt.part", "w");
    if (!f) return 1;
    std::fprintf(f, "started\n");
    std::fclose(f);
    return std::rename("started.txt.part", "started.txt") == 0 ? 0 : 1;
  }
  if (argc != 4) return 2;
  std::string mode = argv[1], output = argv[2], source = argv[3];
  std::printf("forge: building %s from %s (%s)\n\n", output.c_str(), source.c_str(), mode.c_str());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) {
    std::printf("forge: no such source: %s\n", source.c_str());
    return 3;
  }
  std::filesystem::path out(output);
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
  std::filesystem::copy_file("/proc/self/exe", out, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::printf("forge: %s\n", ec.message().c_str());
    return 4;
  }
  std::printf("forge: done\n");
  return 0;
}
