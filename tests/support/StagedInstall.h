// A copy of the staged installation (build/game) for one program under test:
// the program works from its own folder and writes its logs there; the
// archive is only read, so it is linked.
//
//   fixtures::InstallStagedCopy(staged, root + "/server");
#pragma once

#include <filesystem>
#include <string>

namespace fixtures {

inline void InstallStagedCopy(const std::string& staged, const std::string& inst) {
  namespace fs = std::filesystem;
  fs::create_directories(inst);
  for (const auto& e : fs::directory_iterator(staged)) {
    const std::string name = e.path().filename().string();
    if (name == "logs" || name == "data" || name == "crashes") continue;
    fs::copy(e.path(), inst + "/" + name, fs::copy_options::recursive);
  }
  fs::create_directories(inst + "/logs");
  fs::create_directories(inst + "/data");
  fs::create_symlink(staged + "/data/game.dat", inst + "/data/game.dat");
}

}  // namespace fixtures
