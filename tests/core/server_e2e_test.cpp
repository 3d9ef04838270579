// The real program as a dedicated server in a throw-away installation.
#include <gtest/gtest.h>

#include "support/LogLines.h"
#include "support/MasterServerProcess.h"
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ENetSocket.h"
#include "platform/Process.h"
#include "platform/TempDir.h"

namespace fs = std::filesystem;

namespace {

class ServerRunTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    inst = root + "/inst";
    home = root + "/home";
    fs::create_directories(home);
    Put("inst/data/.keep");
    Put("inst/cfg/console.cfg");
    Put("inst/Bin/Config/Localization/English/English.ini", "[Captions]\r\nHello=Hello\r\n");
    Put("inst/cfg/Rotfall.ini", "[Log]\r\nEnabled=1\r\n[Keys]\r\nKey=W|up\r\n");
    // The program works from its own folder, so it runs from a copy there.
    fs::copy_file(std::string(ROTFALL_BINARY_DIR) + "/bin/Rotfall", inst + "/Rotfall");
  }

  // A server ("-server" first, the default) talks to the fixture's master server.
  ProcessRef Start(const std::string& homeValue, std::vector<std::string> args = {}) {
    if (args.empty()) args = {"-server", "1"};
    if (args[0] == "-server")
      for (const std::string& a : master.GameArgs()) args.push_back(a);
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + homeValue, "ROTFALL_HEADLESS=1",
                                     inst + "/Rotfall"};
    argv.insert(argv.end(), args.begin(), args.end());
    return TProcess::Create(argv);
  }

  // Output lines until the process ends (at most 20 s).
  static std::vector<std::string> Drain(const ProcessRef& p) {
    std::vector<std::string> lines;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((p->Status() || p->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
      if (p->IOAvailable()) lines.push_back(p->ReadLine());
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lines;
  }

  std::vector<std::string> LogLines() { return fixtures::LogLinesIn(inst + "/logs"); }

  static size_t Find(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i] == text) return i;
    return std::string::npos;
  }

  std::string inst, home;
  fixtures::MasterServerProcess master;
};

TEST_F(ServerRunTest, RunsItsLoopAndEndsInOrderOnSigterm) {
  // An empty archive: "PAK", not encrypted, not compressed, no entries, four empty texts.
  const std::string emptyPak("PAK\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17);
  Put("inst/data/Mod/Extra.RFMOD", emptyPak);
  Put("inst/data/Mod/old.rfmod.bak", emptyPak);
  // The in-game state opens the game port: a free one, tests run side by side.
  const int port = ENet_FreeUDPPort();
  ASSERT_NE(port, 0);
  ProcessRef p = Start(home, {"-server", "1", "-port", std::to_string(port)});
  ASSERT_TRUE(p);
  const std::string hosting = "Hosting server on port " + std::to_string(port) + "...";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool listening = false;
  while (std::chrono::steady_clock::now() < deadline && !listening) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listening = Find(LogLines(), hosting) != std::string::npos;
  }
  EXPECT_EQ(FileType(inst + "/cfg/crash.dat"), 1);  // held while it runs
  ASSERT_EQ(p->Terminate(), 1);
  EXPECT_EQ(p->ExitCode(), 0);
  ASSERT_TRUE(listening);

  std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "Rotfall");
  EXPECT_EQ(log[2].rfind("Log initalized on ", 0), 0u);
  EXPECT_EQ(log[4], "AppArgs[1]: -server");
  EXPECT_EQ(log[5], "AppArgs[2]: 1");
  std::string modDir = fs::canonical(inst).string() + "\\Data\\Mod\\";
  size_t mod = Find(log, "Loading mod file from " + modDir + "Extra.RFMOD");
  EXPECT_EQ(Find(log, "Loading mod file from " + modDir + "old.rfmod.bak"), std::string::npos);
  // A server loads the game data before its first state, step by step.
  size_t loaded = mod;
  for (const char* step : {"Loading achievements...", "Loading tutorials...", "Loading weapon configuration...",
                           "Loading weapon-modifier configuration...", "Loading item configuration..."}) {
    loaded = Find(log, step, loaded);
    ASSERT_NE(loaded, std::string::npos) << step;
  }
  size_t begin = Find(log, "Beginning main loop.", loaded);
  size_t exited = Find(log, "Main loop exited successfully.", begin);
  size_t cleaning = Find(log, "Cleaning up game engine.", exited);
  size_t closing = Find(log, "Closing log.", cleaning);
  EXPECT_NE(mod, std::string::npos);
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(exited, std::string::npos);
  EXPECT_NE(cleaning, std::string::npos);
  ASSERT_NE(closing, std::string::npos);
  EXPECT_EQ(closing, log.size() - 1);  // the second clean-up writes into a closed log

  EXPECT_EQ(FileType(inst + "/cfg/crash.dat"), 0);
  // The settings file in the profile folder is the engine's own write, not the copy.
  std::ifstream in(home + "/.local/share/Rotfall/cfg/Rotfall.ini");
  std::string settings((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(settings.find("[system]"), std::string::npos);
  EXPECT_NE(settings.find("W|up"), std::string::npos);
}

TEST_F(ServerRunTest, MissingConsoleScriptEndsWithTheLayoutMessage) {
  fs::remove(inst + "/cfg/console.cfg");
  ProcessRef p = Start(home);
  ASSERT_TRUE(p);
  std::vector<std::string> out = Drain(p);
  EXPECT_NE(p->ExitCode(), 0);
  const std::string message = "Directory structure is corrupt, missing an expected file:";
  size_t at = 0;
  while (at < out.size() && !out[at].ends_with(message)) ++at;  // after the box's caption
  ASSERT_LT(at, out.size());
  ASSERT_LT(at + 2, out.size());
  EXPECT_EQ(out[at + 2], fs::canonical(inst).string() + "\\cfg\\console.cfg");
  EXPECT_FALSE(fs::exists(inst + "/logs"));
  EXPECT_FALSE(fs::exists(inst + "/cfg/crash.dat"));
}

// A fatal end is not an orderly one: the lock file stays, and the next start
// reports the run as one that did not end normally.
TEST_F(ServerRunTest, FatalEndsKeepTheLockFile) {
  // A home that is a file: the profile folder cannot be made. A settings
  // file that is a folder cannot be read.
  Put("homefile", "x");
  fs::create_directories(home + "/.local/share/Rotfall/cfg/Rotfall.ini");
  struct Case { std::string home; std::string message; };
  const Case cases[] = {
      {root + "/homefile", "[FATAL]Failed to create new profile directory: "},
      {home, "[FATAL]Unable to load configuration file, exception occured!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProcessRef p = Start(c.home);
    ASSERT_TRUE(p);
    std::vector<std::string> out = Drain(p);
    EXPECT_EQ(p->ExitCode(), 1);
    bool reported = false;
    for (const std::string& line : out) reported |= line.find(c.message) != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(fs::exists(inst + "/cfg/crash.dat"));
    fs::remove(inst + "/cfg/crash.dat");
  }
}

TEST_F(ServerRunTest, DeveloperModesAndTheEditorDoNotStartTheEngine) {
  fs::remove_all(inst + "/Bin");  // the editor needs it
  struct Case { std::vector<std::string> args; std::string line; int code; };
  const Case cases[] = {
      {{"-convertvideos", "x"}, "---- Converting Videos ----", 0},
      // The font picture is missing: the mode says so and fails.
      {{" -MEASUREFONT ", "font.png"}, "---- Measuring font ----", 1},
      {{"-editor", "1"}, "Unable to initialize game editor, the 'Bin\\' directory is missing.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProcessRef p = Start(home, c.args);
    ASSERT_TRUE(p);
    std::vector<std::string> out = Drain(p);
    EXPECT_EQ(p->ExitCode(), c.code);
    bool seen = false;
    for (const std::string& line : out) seen |= line.ends_with(c.line);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(fs::exists(inst + "/cfg/crash.dat"));
    EXPECT_FALSE(fs::exists(inst + "/logs"));
    EXPECT_FALSE(fs::exists(home + "/.local"));
  }
}

}  // namespace
