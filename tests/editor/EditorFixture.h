// A staged installation (build/game) copied into a temporary folder with
// its base archive unpacked into "Bin" (as the editor's unpack offer
// does), for the map editor's tests: the program folder of the test
// process while it lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Pak.h"
#include "platform/Path.h"
#include "platform/TempDir.h"

namespace editor_test {

namespace fs = std::filesystem;

inline bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

class StagedInstall : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the game is not staged in " << staged;
    RegisterPakScheme();
    inst = root + "/inst";
    home = root + "/home";
    fs::create_directories(home);
    fs::copy(staged, inst, fs::copy_options::recursive);
    fs::remove_all(inst + "/logs");
    fs::create_directories(inst + "/logs");
    if (unpack) {
      PakRef pak = LoadPakFile(inst + "/data/game.dat");
      ASSERT_TRUE(pak);
      UnpackPakFile(*pak, inst);
      pak->Dispose();
      ASSERT_TRUE(fs::is_regular_file(inst + "/Bin/Maps/hub.map"));
    }
  }
  bool unpack = true;
  std::string inst, home;
};

}  // namespace editor_test
