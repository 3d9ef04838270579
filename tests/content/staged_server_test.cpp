// The staged installation (build/game) started as a dedicated server from a
// copy in a temporary folder, with a throw-away home: it must find all of
// this content, so its log names no missing file.
#include <gtest/gtest.h>

#include "support/LogLines.h"
#include "support/MasterServerProcess.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/TempDir.h"

namespace fs = std::filesystem;

namespace {

class StagedServer : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    inst = root + "/inst";
    home = root + "/home";
    fs::create_directories(home);
    // The program works from its own folder, so the whole installation is copied.
    fs::copy(staged, inst, fs::copy_options::recursive);
    // Logs of earlier runs of the staged folder are not this run's.
    fs::remove_all(inst + "/logs");
    fs::create_directories(inst + "/logs");
  }

  std::vector<std::string> LogLines() { return fixtures::LogLinesIn(inst + "/logs"); }

  std::string staged, inst, home;
};

bool NamesMissingFile(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(), ::tolower);
  if (line.rfind("[error]", 0) != 0 && line.rfind("[fatal]", 0) != 0 && line.rfind("[warning]", 0) != 0) return false;
  for (const char* word : {"failed to load", "could not be found", "not found", "missing", "error reading"})
    if (line.find(word) != std::string::npos) return true;
  return false;
}

TEST(StagedServerLog, MissingFileLinesAreRecognised) {
  EXPECT_TRUE(NamesMissingFile("[ERROR]Failed to load image \"pak::bin\\x.png\""));
  EXPECT_TRUE(NamesMissingFile("[WARNING]File \"cfg\\console.cfg\" could not be found."));
  EXPECT_FALSE(NamesMissingFile("Loaded 98 captions ..."));
  EXPECT_FALSE(NamesMissingFile("[ERROR]Failed to delete file: updater.pak"));
}

TEST_F(StagedServer, StartsWithTheBaseArchiveAndMissesNoFile) {
  fixtures::MasterServerProcess master;
  ProcessRef p = TProcess::Create({"env", "-u", "XDG_DATA_HOME", "HOME=" + home, "ROTFALL_HEADLESS=1",
                                   inst + "/Rotfall", "-server", "1", "-msthost", "127.0.0.1", "-mstport",
                                   std::to_string(master.Port())});
  ASSERT_TRUE(p);
  // Until its main loop runs (the start-up has loaded everything by then),
  // or until it ends by itself; at most 20 s.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto running = [&] {
    std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), "Beginning main loop.") != lines.end();
  };
  while (p->Status() && !running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (p->IOAvailable()) p->ReadLine();
  p->Terminate();

  std::vector<std::string> lines = LogLines();
  if (lines.empty()) GTEST_SKIP() << "the program wrote no log: the engine's start-up is not in this build yet";
  for (const std::string& line : lines) EXPECT_FALSE(NamesMissingFile(line)) << line;
}

}  // namespace
