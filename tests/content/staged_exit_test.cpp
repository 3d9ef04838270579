// How the shipped programs end: the staged installation (build/game) copied
// into a temporary folder, started for real, ended by SIGTERM or by itself.
// An orderly end is status 0, leaves no crash report and no lock file, and
// the key bindings the client saves on the way out are the console script's.
// A forced crash ("error boom" in the console script) leaves a report whose
// frames name the game's own functions.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ENetSocket.h"
#include "platform/Process.h"
#include "platform/TempDir.h"
#include "support/LogLines.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lower case without trailing blanks ("bind 1 console x" binds "console x ").
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "key|action" pairs, in lower case, of the console script's "bind" lines.
std::set<std::string> ScriptBindings(const std::string& script) {
  std::set<std::string> out;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("bind ", 0) != 0) continue;
    size_t key = line.find(' ', 5);
    if (key == std::string::npos) continue;
    out.insert(Lower(line.substr(5, key - 5) + "|" + line.substr(key + 1)));
  }
  return out;
}

// The "Key=" entries of a settings file, in lower case.
std::vector<std::string> SavedBindings(const std::string& settings) {
  std::vector<std::string> out;
  std::istringstream in(settings);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Lower(line).rfind("key=", 0) == 0) out.push_back(Lower(line.substr(4)));
  }
  return out;
}

class StagedExit : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    inst = root + "/inst";
    home = root + "/home";
    fs::create_directories(home);
    fixtures::InstallStagedCopy(staged, inst);
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_GT(master->Port(), 0);
  }
  void TearDown() override {
    for (ProcessRef& p : started)
      if (p) p->Terminate();
    master.reset();
    TempDirTest::TearDown();
  }

  static bool HasDisplay() { return std::getenv("DISPLAY") != nullptr; }

  ProcessRef Start(std::vector<std::string> args, bool headless) {
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + home, "ALSOFT_DRIVERS=null"};
    if (headless) argv.push_back("ROTFALL_HEADLESS=1");
    argv.push_back(inst + "/Rotfall");
    argv.insert(argv.end(), args.begin(), args.end());
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    ProcessRef p = TProcess::Create(argv);
    started.push_back(p);
    return p;
  }

  std::vector<std::string> Log() { return fixtures::LogLinesIn(inst + "/logs"); }

  // Lines of the log that begin with start.
  size_t CountLines(const std::string& start) {
    std::vector<std::string> lines = Log();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }

  // Waits until the log has a line beginning with start that it did not
  // have before this run (true) or the program ended (false); at most 60 s.
  // An earlier run's log stays in the folder.
  bool WaitForLine(const ProcessRef& p, const std::string& start, size_t before = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      while (p->IOAvailable()) output.push_back(p->ReadLine());
      if (CountLines(start) > before) return true;
      if (!p->Status()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits for the program to end by itself (at most 60 s) and returns its
  // exit code, -1 when it still runs.
  int WaitForEnd(const ProcessRef& p) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((p->Status() || p->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
      if (p->IOAvailable()) output.push_back(p->ReadLine());
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p->ExitCode();
  }

  // SIGTERM to the program alone (Terminate would not wait for its clean-up).
  int EndBySigterm(const ProcessRef& p) {
    ::kill(p->Pid(), SIGTERM);
    return WaitForEnd(p);
  }

  std::vector<std::string> CrashReports() {
    std::vector<std::string> out;
    if (fs::is_directory(inst + "/crashes"))
      for (const auto& e : fs::directory_iterator(inst + "/crashes")) out.push_back(e.path().string());
    return out;
  }

  void ExpectOrderlyEnd(int code) {
    EXPECT_EQ(code, 0) << ::testing::PrintToString(output);
    EXPECT_TRUE(CrashReports().empty()) << ReadFile(CrashReports().empty() ? "" : CrashReports()[0]);
    EXPECT_FALSE(fs::exists(inst + "/cfg/crash.dat")) << "the next start would take this run for a crash";
  }

  std::string ProfileSettings() { return home + "/.local/share/Rotfall/cfg/Rotfall.ini"; }

  std::string inst, home;
  std::unique_ptr<fixtures::MasterServerProcess> master;
  std::vector<ProcessRef> started;
  std::vector<std::string> output;
};

TEST_F(StagedExit, ServerEndsWithStatusZeroOnSigterm) {
  const int port = ENet_FreeUDPPort();
  ASSERT_NE(port, 0);
  ProcessRef p = Start({"-server", "1", "-port", std::to_string(port)}, true);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitForLine(p, "Hosting server on port " + std::to_string(port) + "..."))
      << ::testing::PrintToString(Log()) << ::testing::PrintToString(output);
  ExpectOrderlyEnd(EndBySigterm(p));
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Main loop exited successfully."), log.end());
}

// "--help" tells the switches and ends: no window, no lock file, no game.
TEST_F(StagedExit, HelpPrintsTheSwitchesAndStartsNothing) {
  ProcessRef p = Start({"--help"}, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(WaitForEnd(p), 0);
  std::string all;
  for (const std::string& line : output) all += line + "\n";
  for (const char* flag : {"-server", "-port", "-map", "-msthost", "-editor"})
    EXPECT_NE(all.find(flag), std::string::npos) << flag << " is not told:\n" << all;
  EXPECT_EQ(CountLines("Beginning main loop."), 0u);
  EXPECT_FALSE(fs::exists(inst + "/cfg/crash.dat"));
}

TEST_F(StagedExit, ClientQuitsWithStatusZeroAndKeepsTheConsoleBindings) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  const std::set<std::string> script = ScriptBindings(ReadFile(inst + "/cfg/console.cfg"));
  ASSERT_GT(script.count("w|up"), 0u);
  ASSERT_GT(script.count("escape|escape"), 0u);
  ASSERT_GT(script.count("mouseleft|fire"), 0u);

  // Twice: the second run loads what the first saved, with damaged entries
  // added (binary bytes for the actions of W and the left button).
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 1) {
      std::string settings = ReadFile(ProfileSettings());
      size_t keys = Lower(settings).find("[keys]");
      ASSERT_NE(keys, std::string::npos);
      size_t line = settings.find('\n', keys) + 1;
      settings.insert(line, std::string("Key=W|\x01\xC3\x7F\xFE\x02\r\nKey=MouseLeft|\xE0\x90\r\nKey=\x03\x04|up\r\n"));
      std::ofstream(ProfileSettings(), std::ios::binary) << settings;
    }
    output.clear();
    const size_t shownBefore = CountLines("First frame shown ");
    ProcessRef p = Start({}, false);
    ASSERT_TRUE(p);
    // Into the menus: the window shows its first frame.
    ASSERT_TRUE(WaitForLine(p, "First frame shown ", shownBefore)) << ::testing::PrintToString(output);
    ExpectOrderlyEnd(EndBySigterm(p));

    std::vector<std::string> saved = SavedBindings(ReadFile(ProfileSettings()));
    ASSERT_FALSE(saved.empty()) << "the quit saved no key bindings";
    for (const std::string& entry : saved)
      for (char ch : entry) ASSERT_TRUE(ch >= 32 && ch < 127) << "a damaged entry was saved: " << entry;
    std::set<std::string> have(saved.begin(), saved.end());
    for (const std::string& want : script) EXPECT_GT(have.count(want), 0u) << want << " was lost";
  }
}

// A fatal error is shown in a box that waits for "OK"; a desktop ending the
// program meanwhile (SIGTERM) must not wait for the click. The per-user
// folder cannot be made (its parent is a file), which is fatal at start.
TEST_F(StagedExit, AClientShowingAFatalBoxEndsOnSigterm) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  fs::create_directories(home + "/.local");
  std::ofstream(home + "/.local/share") << "not a folder";
  ProcessRef p = Start({}, false);
  ASSERT_TRUE(p);
  // The box is shown by a process of the program's own.
  auto boxShown = [&] {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(in)), {});
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      int parent = 0;
      rest >> state >> parent;
      if (parent == p->Pid()) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!boxShown() && p->Status() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(p->Status()) << "the program ended without waiting for the box";
  ASSERT_TRUE(boxShown()) << "no box";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ::kill(p->Pid(), SIGTERM);
  EXPECT_EQ(WaitForEnd(p), 1) << "the client still waits for the box's OK";
  std::string all;
  for (const std::string& line : output) all += line + "\n";
  EXPECT_NE(all.find("[FATAL]Failed to create new profile directory"), std::string::npos)
      << "the message was lost: " << all;
}

TEST_F(StagedExit, ServerOnATakenPortEndsInOrderWithItsReason) {
  const int port = ENet_FreeUDPPort();
  ASSERT_NE(port, 0);
  ENetSocketRef other = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_BindSocket(other, port), 1);
  ASSERT_EQ(ENet_SocketListen(other, 0, 0), 1);
  ProcessRef p = Start({"-server", "1", "-port", std::to_string(port)}, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(WaitForEnd(p), 1);
  bool reason = false;
  for (const std::string& line : output) reason |= line.find("[FATAL]Unable to open listening port.") != std::string::npos;
  EXPECT_TRUE(reason) << ::testing::PrintToString(output);
  EXPECT_TRUE(CrashReports().empty()) << ReadFile(CrashReports().empty() ? "" : CrashReports()[0]);
  // A fatal end leaves the lock file: the next start knows the run did not
  // end normally.
  EXPECT_TRUE(fs::exists(inst + "/cfg/crash.dat"));
}

TEST_F(StagedExit, ForcedCrashReportNamesTheGamesFrames) {
  // The console script runs at every start, servers too.
  std::ofstream(inst + "/cfg/console.cfg", std::ios::app) << "\r\nerror boom\r\n";
  ProcessRef p = Start({"-server", "1", "-port", std::to_string(ENet_FreeUDPPort())}, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(WaitForEnd(p), 128 + SIGABRT);
  std::vector<std::string> reports = CrashReports();
  ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(output);
  const std::string report = ReadFile(reports[0]);
  EXPECT_NE(report.find("Exception Type      : std::terminate (uncaught std::runtime_error)"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("boom"), std::string::npos) << "the exception's text stays out of the report";
  // The interpreter, the console's start-up (reached through a virtual
  // service method) and the engine's, down to the start-up program's frame
  // where traces end.
  for (const char* frame : {" : TConsole::ExecuteCommand(", " : TConsole::Initialize(",
                            " : TGameEngine::Initialize(", " : TGameEngine::Run("})
    EXPECT_NE(report.find(frame), std::string::npos) << frame << "\n" << report;
  // Only the runtime's own frames above the game's (the terminate machinery
  // of the C++ library) may stay unnamed.
  size_t named = 0, unknownBelow = 0;
  std::istringstream in(report.substr(report.find("Stack Trace:")));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("\t", 0) != 0) continue;
    if (line.find("<unknown>") == std::string::npos) ++named;
    else if (named) ++unknownBelow;
  }
  EXPECT_GE(named, 5u) << report;
  EXPECT_EQ(unknownBelow, 0u) << report;
  // A crash leaves the lock file: the next start knows.
  EXPECT_TRUE(fs::exists(inst + "/cfg/crash.dat"));
}

TEST_F(StagedExit, MasterServerEndsWithStatusZeroOnSigterm) {
  ProcessRef p = master->Process();
  ASSERT_TRUE(p && p->Status());
  EXPECT_EQ(EndBySigterm(p), 0) << ::testing::PrintToString(output);
}

}  // namespace
