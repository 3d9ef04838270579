// What a new player meets in the first hour, played by the shipped programs
// as the other whole-match suites play them (a master server, a dedicated
// server on a free port and a client in an Xvfb display of its own, each in
// a temporary folder): the chat line that holds the chat key's letter, the
// graphics options' window size, shots at a shut door, and the editor's
// Play Map.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Pak.h"
#include "support/MatchPrograms.h"

namespace fs = std::filesystem;

namespace {

using namespace fixtures;

class CoopMatchFirstHour : public MatchPrograms {
 protected:
  // One player joined the depot and in play (the health bar shows).
  TClient& PlayerInTheDepot() {
    StartServer();
    TClient& a = StartClient();
    if (HasFatalFailure()) return a;
    CreateProfile(a, "nico", "pilot7");
    if (HasFatalFailure()) return a;
    EXPECT_TRUE(WaitFor([&] { return Joined(a); }, 60000)) << "the client did not join";
    EXPECT_TRUE(WaitFor(
        [&] {
          PixmapRef w = a.Window();
          return w && HealthBarShown(a, *w);
        },
        90000))
        << "no health bar";
    Sleep(1000);
    return a;
  }
  // A click on a point of the 320 x 240 virtual screen, repeated until the
  // window changes (a menu takes no clicks while it fades in).
  static bool ClickUntilChanged(TClient& c, int vx, int vy) {
    for (int i = 0; i < 6; ++i) {
      PixmapRef before = c.Window();
      if (!before) return false;
      c.x->Click(c.left + vx * kScale + kScale / 2, c.top + vy * kScale + kScale / 2);
      if (WaitFor([&] {
            PixmapRef now = c.Window();
            return now && Changed(*before, *now) > 0.05;
          },
          3000)) {
        Sleep(1500);  // the next screen has faded in
        return true;
      }
    }
    return false;
  }
};

// "T" opens the chat; a line with a "t" in it is sent with Return, and the
// chat stays shut: the next walk moves the avatar (the camera follows it).
TEST_F(CoopMatchFirstHour, AChatLineWithTheChatKeysLetterLeavesTheChatShutAndTheAvatarWalks) {
  TClient& a = PlayerInTheDepot();
  if (HasFailure()) return;
  a.x->FocusLargestWindow();
  Press(a, "t", 600);
  TypeSlowly(a, "that");
  Press(a, "Return", 800);
  PixmapRef before = MapView(*a.Window());
  a.x->Tap("d", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*a.Window())), 0.001) << "the avatar did not move: the chat took the keys";
}

// Options, Graphics and straight back, as a player looks at the page: the
// window size the game was started with (no display mode of the screen) is
// the one it comes back with.
TEST_F(CoopMatchFirstHour, LookingAtTheGraphicsOptionsKeepsTheWindowSizeAcrossARestart) {
  TClient& a = StartClient(false);
  if (HasFatalFailure()) return;
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  int width = 0, height = 0;
  ASSERT_TRUE(a.x->LargestWindowSize(width, height));
  ASSERT_EQ(width, kWindowW);
  ASSERT_EQ(height, kWindowH);
  Settled(a);
  // The start menu's "Options", the options' "Graphics", the page's "Back".
  ASSERT_TRUE(ClickUntilChanged(a, 160, 161)) << "\"Options\" did not open";
  ASSERT_TRUE(ClickUntilChanged(a, 92, 83)) << "\"Graphics\" did not open";
  ASSERT_TRUE(ClickUntilChanged(a, 257, 227)) << "\"Back\" did not leave the page";
  ASSERT_EQ(EndGently(a.process), 0);
  Restart(a);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return AtAccountMenu(a); }, 60000)) << "the restarted client shows no menu";
  ASSERT_TRUE(a.x->LargestWindowSize(width, height));
  EXPECT_EQ(width, kWindowW);
  EXPECT_EQ(height, kWindowH);
}

// The members of a process group (a crashed program's box outlives it).
std::vector<int> GroupMembers(int group) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // pid (name) state ppid pgrp ...: the name may hold blanks, so after its ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0, pgrp = 0;
    if (rest >> state >> ppid >> pgrp && pgrp == group) out.push_back(std::stoi(name));
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A client at the start menu crashes (SIGSEGV from outside): it leaves its
// report in "crashes", keeps its lock file, writes its settings with the
// key bindings and its profile as they were last serialised (over files
// spoiled on purpose, which it keeps as the backup), and shows the report
// in a box on its display after its own window is gone. Started again, it
// logs that the last run did not end normally and hands the report to the
// real master server before anyone logs in, which stores it.
TEST_F(CoopMatchFirstHour, ACrashedClientShowsItsReportKeepsItsSettingsAndTheNextStartSendsIt) {
  const std::string masterLog = root + "/master.log";
  master = std::make_unique<MasterServerProcess>(std::vector<std::string>{"--log", masterLog});
  ASSERT_NE(master->Port(), 0);
  TClient& a = StartClient(false);
  ASSERT_TRUE(WaitFor([&] { return AtAccountMenu(a); }, 90000)) << "the start menu never showed";
  const std::string profileDir = a.home + "/share/Rotfall";
  const std::string settings = profileDir + "/cfg/Rotfall.ini", profile = profileDir + "/main.rfp";
  ASSERT_TRUE(fs::is_regular_file(profile));
  Sleep(4000);  // one more round of what a crash would write
  std::ofstream(settings, std::ios::binary) << "spoiled";
  std::ofstream(profile, std::ios::binary) << "spoiled";

  const int pid = a.process->Pid();
  ASSERT_EQ(kill(pid, SIGSEGV), 0);
  ASSERT_TRUE(WaitFor([&] { return a.process->Status() == 0; }, 20000)) << "the crashed client did not end";
  EXPECT_EQ(a.process->ExitCode(), 128 + SIGSEGV);
  std::vector<std::string> reports;
  if (fs::is_directory(a.inst + "/crashes"))
    for (const auto& e : fs::directory_iterator(a.inst + "/crashes")) reports.push_back(e.path().string());
  ASSERT_EQ(reports.size(), 1u) << "no crash report";
  EXPECT_NE(ReadAll(reports[0]).find("Exception Type      : SIGSEGV"), std::string::npos) << ReadAll(reports[0]);
  EXPECT_TRUE(fs::exists(a.inst + "/cfg/crash.dat")) << "the next start would not know of the crash";
  EXPECT_NE(ReadAll(settings).find("[keys]"), std::string::npos) << "the settings were not written";
  const std::string saved = ReadAll(profile);
  EXPECT_EQ(saved.rfind("RFPRO", 0), 0u) << "the profile was not written";
  EXPECT_EQ(ReadAll(profile + ".backup"), "spoiled");

  // The game's window went with the client: a window on its display now is the box's.
  int w = 0, h = 0;
  EXPECT_TRUE(WaitFor([&] { return a.x->LargestWindowSize(w, h) && !(w == kWindowW && h == kWindowH); }, 20000))
      << "no crash box showed";
  std::vector<int> box = GroupMembers(pid);
  EXPECT_FALSE(box.empty()) << "the crash box's process is gone";
  for (int member : box) kill(member, SIGTERM);

  Restart(a);
  if (HasFatalFailure()) return;
  const auto stored = [&] {
    std::ifstream in(masterLog);
    for (std::string line; std::getline(in, line);)
      if (line.find("Stored a crash report of ") != std::string::npos && line.find("(no account)") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(WaitFor(stored, 60000)) << "the master server never stored the report";
  EXPECT_FALSE(fs::exists(reports[0])) << "the uploaded report stayed";
  EXPECT_GT(CountContaining(a.Log(), "The last run did not end normally"), 0) << "the start did not see the crash";
}

// The depot's hall door stays shut until its switch is thrown, with the
// hall's zombies behind it. A player pressed against the shut door fires at
// it: no shot reaches a zombie. Once the door is open the same fire does,
// so the zombies were in the line of it.
TEST_F(CoopMatchFirstHour, ShotsAtAShutDoorLeaveTheZombiesBehindItUnharmed) {
  TClient& a = PlayerInTheDepot();
  if (HasFailure()) return;
  // A head shot that takes the head off logs no damage line of its own.
  auto hits = [&] {
    const auto log = ServerLog();
    return CountContaining(log, "Damaged Zombie(") + CountContaining(log, "Decapitated zombie(");
  };
  auto fireFor = [&](int ms) {
    for (const auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
      a.x->Button(1, true);
      Sleep(200);
      a.x->Button(1, false);
      Sleep(150);
    }
  };
  // Right to the door's middle (x 256; the avatar starts at about 247, and
  // shots fired from the door's edge pass the gap between door and post),
  // then south until the door stops the walk, facing it.
  a.x->FocusLargestWindow();
  a.x->Tap("d", 150);
  a.x->Key("s", true);
  Sleep(2000);
  a.x->Key("s", false);
  a.x->MoveTo(a.left + kWindowW / 2, a.top + kWindowH - 10);
  fireFor(10000);
  EXPECT_EQ(hits(), 0) << "a shot went through the shut door";
  // Back north in short steps, holding interact at each, until the switch
  // by the start is in reach (it opens the door once); then the same fire
  // at the open doorway.
  a.x->FocusLargestWindow();
  for (int step = 0; step < 6; ++step) {
    a.x->Tap("w", 250);
    a.x->Tap("e", 700);
  }
  a.x->Tap("s", 60);
  ASSERT_GT(CountContaining(ServerLog(), "interacted with object"), 0) << "the switch was not thrown: the door is shut";
  a.x->MoveTo(a.left + kWindowW / 2, a.top + kWindowH - 10);
  const auto deadline = Clock::now() + std::chrono::seconds(40);
  while (hits() == 0 && Clock::now() < deadline) fireFor(1000);
  EXPECT_GT(hits(), 0) << "no shot reached a zombie through the open door: the test shows nothing";
}

}  // namespace

namespace {

using namespace fixtures;

// The programs of this installation whose command line holds every word.
std::vector<int> ProgramsWith(const std::vector<std::string>& words) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), {});
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return line.find(w) != std::string::npos; }))
      out.push_back(std::stoi(name));
  }
  return out;
}

class CoopMatchEditor : public MatchPrograms {
 protected:
  void TearDown() override {
    if (editor) editor->Terminate();
    // What the editor started and the test did not end already.
    for (int pid : ProgramsWith({inst + "/Rotfall", "-autoconnect"})) kill(pid, SIGKILL);
    for (int pid : ProgramsWith({inst + "/Rotfall", "-server"})) kill(pid, SIGKILL);
    MatchPrograms::TearDown();
  }
  std::vector<std::string> EditorLog() const { return fixtures::LogLinesIn(inst + "/logs"); }
  // The last lines of each program's log file.
  std::string Tails() const {
    std::string out;
    for (const auto& e : fs::directory_iterator(inst + "/logs")) {
      std::ifstream in(e.path());
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      out += "--- " + e.path().filename().string() + "\n" + Tail(lines);
    }
    return out;
  }
  static std::string Tail(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }
  std::string inst;
  ProcessRef editor;
};

// Play Map (F5) in the editor saves the edited map as a copy no archive
// holds, hosts it on a local server that uses the editor's master server,
// starts a client that joins it, and once the player closes the game the
// server ends and the editor goes on.
TEST_F(CoopMatchEditor, PlayMapHostsTheEditedMapLocallyAndComesBackToTheEditor) {
  XDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  inst = Install(staged, root + "/editor");
  // The editor works on the unpacked "Bin" folder beside the archive.
  RegisterPakScheme();
  PakRef pak = LoadPakFile(inst + "/data/game.dat");
  ASSERT_TRUE(pak);
  UnpackPakFile(*pak, inst);
  pak->Dispose();
  ASSERT_TRUE(fs::is_regular_file(inst + "/Bin/Maps/hub.map"));
  const std::string home = root + "/editor-home";
  fs::create_directories(home + "/share");
  std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + home + "/share", "HOME=" + home, "DISPLAY=" + x.Name(),
                                   "ROTFALL_HEADLESS=1", "LIBGL_ALWAYS_SOFTWARE=1", "ALSOFT_DRIVERS=null",
                                   inst + "/Rotfall", "-editor",
                                   "-map", "pak::Bin\\Maps\\hub.map"};
  for (const std::string& a : master->GameArgs()) argv.push_back(a);
  editor = TProcess::Create(argv, false);
  ASSERT_TRUE(editor);
  ASSERT_TRUE(WaitFor([&] { return CountContaining(EditorLog(), "Opened map 'pak::Bin\\Maps\\hub.map'.") > 0; }, 60000))
      << ::testing::PrintToString(EditorLog());
  Sleep(3000);  // the map is open
  // Pressed again only while the editor shows no sign of it (a press may
  // come before the window takes the keyboard); hosting takes a while.
  ASSERT_TRUE(WaitFor(
      [&] {
        x.FocusLargestWindow();
        x.Tap("F5", 80);
        return WaitFor(
            [&] {
              return CountContaining(EditorLog(), "on a local server on port") > 0 ||
                     !ProgramsWith({inst + "/Rotfall", "-server"}).empty();
            },
            5000);
      },
      60000) &&
              WaitFor([&] { return CountContaining(EditorLog(), "on a local server on port") > 0; }, 40000))
      << "Play Map started no local game:\n" << Tail(EditorLog());
  // The copy is the map as the editor saved it, beside the packed original.
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string copy = bytes(inst + "/Bin/Maps/editor_playtest.map");
  EXPECT_FALSE(copy.empty());
  EXPECT_EQ(copy, bytes(inst + "/Bin/Maps/hub.map"));
  const std::string masterPort = std::to_string(master->Port());
  EXPECT_EQ(ProgramsWith({inst + "/Rotfall", "-server", "pak::Bin\\Maps\\editor_playtest.map", "-mstport " + masterPort})
                .size(),
            1u)
      << "no server on the copy with the editor's master server";
  std::vector<int> clientsOf;
  WaitFor(
      [&] {
        clientsOf = ProgramsWith({inst + "/Rotfall", "-autoconnect", "-mstport " + masterPort});
        return !clientsOf.empty();
      },
      10000);
  ASSERT_EQ(clientsOf.size(), 1u) << "no client joins the local server:\n" << Tails();

  // The game ends (as a player closes it): the server goes, the editor stays.
  kill(clientsOf[0], SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return CountContaining(EditorLog(), "The play test has ended.") > 0; }, 30000)) << Tails();
  EXPECT_TRUE(WaitFor([&] { return ProgramsWith({inst + "/Rotfall", "-server"}).empty(); }, 10000))
      << "the local server outlived the play test";
  EXPECT_TRUE(editor->Status()) << "the editor ended with the game";
}

}  // namespace
