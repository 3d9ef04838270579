// A copy of the staged installation (build/game) for one program under test,
// and its wait for a line of output. The copy:
// the program works from its own folder and writes its logs there; the
// archive is only read, so it is linked.
//
//   fixtures::InstallStagedCopy(staged, root + "/server");
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Process.h"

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

// Reads the program's output until a line is exactly `line`; false when the
// program ended or `seconds` passed first.
inline bool WaitForOutputLine(const ProcessRef& p, const std::string& line, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (p && std::chrono::steady_clock::now() < deadline && (p->Status() || p->IOAvailable())) {
    if (!p->IOAvailable()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (p->ReadLine() == line) return true;
  }
  return false;
}

}  // namespace fixtures
