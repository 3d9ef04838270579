// A developer installation in a temporary folder with the game program
// copied in, so that its program folder is the installation;
// runs a mode as a real process and keeps its output and exit status.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/TempDir.h"

namespace modes_test {

namespace fs = std::filesystem;

inline std::string BinDir() { return std::string(ROTFALL_BINARY_DIR) + "/bin/"; }
// The program that carries the developer modes.
inline std::string ModesProgram() { return BinDir() + "Rotfall"; }

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Files below dir, relative, "/" separators.
inline std::set<std::string> FilesBelow(const fs::path& dir) {
  std::set<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), dir).string());
  return files;
}

struct TRun {
  int Code = -1;
  std::string Output;
};

// Runs program with args from folder; waits up to a minute.
inline TRun RunProgram(const std::vector<std::string>& argv, const fs::path& folder) {
  TRun run;
  std::string cwd = CurrentDir();
  EXPECT_EQ(::chdir(folder.c_str()), 0);
  ProcessRef p = TProcess::Create(argv);
  EXPECT_EQ(::chdir(cwd.c_str()), 0);
  if (!p) return run;
  auto start = std::chrono::steady_clock::now();
  while (p->Status() || p->IOAvailable()) {
    if (p->IOAvailable()) {
      run.Output += p->ReadLine() + "\n";
      continue;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      p->Terminate();
      ADD_FAILURE() << argv[0] << " did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.Code = p->ExitCode();
  return run;
}

class ModesInstallTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    setenv("ROTFALL_HEADLESS", "1", 1);
    unsetenv("STUB_MARKWRIGHT_EXIT");
    install = fs::path(root) / "install";
    fs::create_directories(install);
    ASSERT_TRUE(fs::exists(ModesProgram())) << ModesProgram();
    fs::copy_file(ModesProgram(), install / "Rotfall");
  }
  // Puts a helper program into the installation under a name.
  void InstallTool(const std::string& helper, const std::string& name) {
    ASSERT_TRUE(fs::exists(BinDir() + helper)) << helper;
    fs::copy_file(BinDir() + helper, install / name, fs::copy_options::overwrite_existing);
  }
  void Put(const std::string& rel, const std::string& content = "") { WriteFile(install / rel, content); }
  TRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), (install / "Rotfall").string());
    return RunProgram(args, root);  // started from elsewhere: the mode works in its own folder
  }
  fs::path install;
};

}  // namespace modes_test
