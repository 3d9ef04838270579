// One co-op match played by the shipped programs, for the whole-match
// suites: our master server, a dedicated server started from a copy of the
// staged installation (build/game), and clients, each in an Xvfb display of
// its own (so each has its own keyboard) with its own installation copy and
// its own per-user folder ($XDG_DATA_HOME). The clients are played by keys
// injected through XTEST as a player would press them; what they show is
// read back from their screens, what the server did from its log.
//
//   class CoopMatchSomething : public fixtures::MatchPrograms {};
//   TEST_F(CoopMatchSomething, ...) { StartMatch(); ... }
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/MasterServer.h"
#include "platform/Pixmap.h"
#include "platform/Process.h"
#include "platform/TempDir.h"
#include "support/LogLines.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"
#include "support/XDisplay.h"

namespace fixtures {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWindowW = 960, kWindowH = 720, kScale = 3;
inline const char* const kDepot = "pak::Bin\\Maps\\depot.map";

void Sleep(int ms);

// A UDP port nobody holds right now, for the game server.
int FreeUdpPort();

// A logged error or warning that names a missing file.
bool NamesMissingFile(std::string line);

int CountContaining(const std::vector<std::string>& lines, const std::string& text);

// Share of pixels of a window-sized picture that differ between two shots.
double Changed(const TPixmap& a, const TPixmap& b, int tolerance = 24);

// Distinct colours (top bits) of a picture: a drawn scene has many, a black
// or cleared window a handful.
int Colours(const TPixmap& p);

// A copy of the staged installation at inst; inst.
std::string Install(const std::string& staged, const std::string& inst);

struct TClient {
  std::unique_ptr<fixtures::XDisplay> x;
  std::string inst, home;
  ProcessRef process;
  int left = 0, top = 0;  // the window's place on its display
  int scale = kScale;     // window pixels to a virtual one

  int WindowW() const { return 320 * scale; }
  int WindowH() const { return 240 * scale; }

  std::vector<std::string> Log() const { return fixtures::LogLinesIn(inst + "/logs"); }
  // The game's window, cut out of the display.
  PixmapRef Window() const { return x->Grab(left, top, WindowW(), WindowH()); }
  // A pixel of the 320 x 240 virtual screen.
  uint32_t Virtual(const TPixmap& window, int vx, int vy) const {
    return window.ReadPixel(vx * scale + scale / 2, vy * scale + scale / 2);
  }
};


class MatchPrograms : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    begun = Clock::now();
    staged = fixtures::StagedGame();
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/deps.sh installs it)";
    // Every program of the match inherits these: in a sanitizer build
    // (tools/sanitize-match.sh) what the sanitizers find is written into
    // the folder the test reads back; other builds ignore them.
    reports = root + "/sanitizer";
    fs::create_directories(reports);
    setenv("ASAN_OPTIONS", ("log_path=" + reports + "/asan").c_str(), 1);
    setenv("UBSAN_OPTIONS", ("print_stacktrace=1:log_path=" + reports + "/ubsan").c_str(), 1);
    master = std::make_unique<fixtures::MasterServerProcess>();
    ASSERT_NE(master->Port(), 0) << "the master server did not start";
  }
  void TearDown() override {
    if (HasFailure()) Report();
    for (TClient& c : clients)
      if (c.process) c.process->Terminate();
    if (server) server->Terminate();
    for (const ProcessRef& r : relays) r->Terminate();
    relays.clear();
    clients.clear();
    master.reset();
    unsetenv("ASAN_OPTIONS");
    unsetenv("UBSAN_OPTIONS");
    if (!reports.empty() && fs::is_directory(reports))
      for (const auto& e : fs::directory_iterator(reports)) {
        std::ifstream in(e.path());
        ADD_FAILURE() << "sanitizer report " << e.path().filename() << ":\n"
                      << std::string((std::istreambuf_iterator<char>(in)), {});
      }
    TempDirTest::TearDown();
  }

  // The last lines each program logged, and each client's screen when
  // ROTFALL_E2E_SHOTS names a folder: what a failure looked like.
  void Report() {
    // ROTFALL_E2E_LINES asks for more of each log.
    const char* wanted = std::getenv("ROTFALL_E2E_LINES");
    const size_t keep = wanted ? size_t(std::max(1, std::atoi(wanted))) : 25;
    auto tail = [keep](const std::string& who, std::vector<std::string> lines) {
      std::erase_if(lines, [](const std::string& l) {
        return l.rfind("Loaded ", 0) == 0 || l.rfind("Bound ", 0) == 0 || l.rfind("Unbound ", 0) == 0;
      });
      std::string text;
      for (size_t i = lines.size() > keep ? lines.size() - keep : 0; i < lines.size(); ++i) text += "  " + lines[i] + "\n";
      std::printf("---- %s\n%s", who.c_str(), text.c_str());
    };
    // Whether a program had already ended (and how) tells a hang from a crash.
    auto state = [](const ProcessRef& p) -> std::string {
      if (!p) return "";
      if (p->Status() == 1) return " (running)";
      return " (ended with " + std::to_string(p->ExitCode()) + ")";
    };
    // A program that crashed left its report in its installation's "crashes".
    auto crashes = [](const std::string& who, const std::string& inst) {
      if (inst.empty() || !fs::is_directory(inst + "/crashes")) return;
      for (const auto& e : fs::directory_iterator(inst + "/crashes")) {
        std::ifstream in(e.path());
        std::printf("---- %s crash report %s\n%s\n", who.c_str(), e.path().filename().c_str(),
                    std::string((std::istreambuf_iterator<char>(in)), {}).c_str());
      }
    };
    if (!serverInst.empty()) tail("server" + state(server), ServerLog());
    crashes("server", serverInst);
    const char* shots = std::getenv("ROTFALL_E2E_SHOTS");
    for (size_t i = 0; i < clients.size(); ++i) {
      tail("client " + std::to_string(i) + state(clients[i].process), clients[i].Log());
      crashes("client " + std::to_string(i), clients[i].inst);
      PixmapRef w = shots && clients[i].x ? clients[i].Window() : nullptr;
      std::vector<uint8_t> bytes;
      std::string error;
      if (w && SavePNG(*w, bytes, error) == 1)
        std::ofstream(std::string(shots) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          "-client" + std::to_string(i) + ".png",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
  }

  std::vector<std::string> ServerLog() const { return fixtures::LogLinesIn(serverInst + "/logs"); }

  // Where a match's time goes, on stderr when ROTFALL_E2E_TIMES is set.
  void Mark(const std::string& what) const {
    if (std::getenv("ROTFALL_E2E_TIMES"))
      std::fprintf(stderr, "%7.1f s %s\n", std::chrono::duration<double>(Clock::now() - begun).count(), what.c_str());
  }
  Clock::time_point begun;

  // Waits until pred holds; false after timeoutMs.
  static bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      if (pred()) return true;
      Sleep(100);
    }
    return pred();
  }

  void StartServer(const std::string& map = kDepot) {
    serverInst = Install(staged, root + "/server");
    fs::create_directories(root + "/server-home");
    port = FreeUdpPort();
    std::vector<std::string> argv = serverHost;
    for (const std::string& a : {std::string("env"), std::string("-u"), std::string("XDG_DATA_HOME"),
                                 "HOME=" + root + "/server-home", std::string("ROTFALL_HEADLESS=1"),
                                 serverInst + "/Rotfall", std::string("-server"), std::string("1"), std::string("-map"),
                                 map, std::string("-port"), std::to_string(port)})
      argv.push_back(a);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    argv.insert(argv.end(), serverArgs.begin(), serverArgs.end());
    server = TProcess::Create(argv, false);
    ASSERT_TRUE(server);
    ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Beginning main loop.") > 0; }, 30000))
        << "the server never reached its main loop";
    Mark("server up");
  }

  // A relay (tests/programs/rf_delay_relay) to the running server that
  // holds every datagram delayMs each way; the address a client dials to
  // pass it, empty when it did not start.
  std::string DelayingRelay(int delayMs) {
    ProcessRef relay = TProcess::Create(
        {std::string(ROTFALL_BINARY_DIR) + "/bin/rf_delay_relay", std::to_string(port), std::to_string(delayMs)});
    if (!relay) return "";
    relays.push_back(relay);
    std::string line;
    WaitFor(
        [&] {
          if (relay->IOAvailable()) line = relay->ReadLine();
          return !line.empty() || !relay->Status();
        },
        10000);
    if (line.rfind("relaying ", 0) != 0) return "";
    return "127.0.0.1:" + line.substr(9);
  }

  // The window size a client is started with, when not the default.
  static std::vector<std::string> WindowArgs(const TClient& c) {
    if (c.scale == kScale) return {};
    return {"-width", std::to_string(c.WindowW()), "-height", std::to_string(c.WindowH())};
  }

  // A client in a display of its own; it connects to the server by itself
  // once it is logged in.
  TClient& StartClient(bool autoConnect = true) {
    const int i = int(clients.size());
    clients.emplace_back();
    TClient& c = clients.back();
    c.x = std::make_unique<fixtures::XDisplay>();
    c.scale = windowScale;
    EXPECT_FALSE(c.x->Name().empty()) << "Xvfb did not start";
    c.inst = Install(staged, root + "/client" + std::to_string(i));
    if (!consoleLines.empty()) {
      std::ofstream script(c.inst + "/cfg/console.cfg", std::ios::app);
      for (const std::string& line : consoleLines) script << line << "\n";
    }
    c.home = root + "/home" + std::to_string(i);
    fs::create_directories(c.home + "/share");
    std::vector<std::string> argv = clientHost ? clientHost(i) : std::vector<std::string>{};
    for (const std::string& a : {std::string("env"), "XDG_DATA_HOME=" + c.home + "/share", "HOME=" + c.home,
                                 "DISPLAY=" + c.x->Name(), std::string("LIBGL_ALWAYS_SOFTWARE=1"),
                                 std::string("ALSOFT_DRIVERS=null"), c.inst + "/Rotfall", std::string("-skipintro"),
                                 std::string("1")})
      argv.push_back(a);
    for (const std::string& a : WindowArgs(c)) argv.push_back(a);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    argv.insert(argv.end(), clientArgs.begin(), clientArgs.end());
    if (autoConnect) {
      const std::string dial = dialAddress ? dialAddress(i) : "";
      argv.push_back("-autoconnect");
      argv.push_back(dial.empty() ? serverAddress + ":" + std::to_string(port) : dial);
    }
    c.process = TProcess::Create(argv, false);
    EXPECT_TRUE(c.process);
    c.left = (c.x->Width() - c.WindowW()) / 2;
    c.top = (c.x->Height() - c.WindowH()) / 2;
    return c;
  }

  // A button of the account screen (0: "Select Profile", 1: "Create
  // Profile") is lit (rust) while it has the focus.
  static bool Lit(TClient& c, int button) {
    PixmapRef w = c.Window();
    if (!w) return false;
    const uint32_t p = c.Virtual(*w, 110, 143 + 18 * button);
    return (p >> 16 & 255) > 110 && (p >> 8 & 255) < 90;
  }
  static bool AtAccountMenu(TClient& c) { return c.x->FocusLargestWindow() && Lit(c, 0); }

  // Presses key until pred holds (a menu takes no keys while it fades in).
  // A press may wait in the input queue until the menu asks for keys, so
  // each press gets time to land before the next.
  static bool PressUntil(TClient& c, const std::string& key, const std::function<bool()>& pred, int tries = 8) {
    for (int i = 0; i < tries; ++i) {
      if (pred()) return true;
      Press(c, key, 0);
      if (WaitFor(pred, 3000)) break;
    }
    Sleep(500);
    return pred();
  }

  static void DebugShot(TClient& c, const std::string& tag) {
    const char* shots = std::getenv("ROTFALL_E2E_SHOTS");
    PixmapRef w = shots ? c.Window() : nullptr;
    std::vector<uint8_t> bytes;
    std::string error;
    if (w && SavePNG(*w, bytes, error) == 1)
      std::ofstream(std::string(shots) + "/" + c.x->Name().substr(1) + "-" + tag + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Slow enough that the menu's text box takes every character. Names and
  // passwords avoid w, a, s and d: in a text box they move the focus too.
  static void TypeSlowly(TClient& c, const std::string& text) {
    for (char ch : text) {
      c.x->Tap(std::string(1, ch), 120);
      Sleep(120);
    }
  }
  // Into the focused text box of a form: the box drains every character
  // queued since its last tick, so a burst is taken whole.
  static void Type(TClient& c, const std::string& text) {
    for (char ch : text) {
      c.x->Tap(std::string(1, ch), 30);
      Sleep(30);
    }
  }

  // The menu's pointer (cream) left of the focused element of a form:
  // the mean row of its pixels below the form's text, -1 when none shows.
  static double PointerRow(const TClient& c, const TPixmap& w) {
    double sum = 0;
    int n = 0;
    for (int y = 88; y < 240; ++y)
      for (int x = 0; x < 78; ++x) {
        const uint32_t p = c.Virtual(w, x, y);
        const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        if (std::abs(r - 232) < 20 && std::abs(g - 216) < 20 && std::abs(b - 176) < 20) sum += y, ++n;
      }
    return n ? sum / n : -1;
  }
  // "Down" in a form, and the wait until the focus has moved (the pointer
  // sets off for the next element): what is typed after that is the next
  // box's, since a box drains what was typed before the move on the tick
  // that moves it.
  static bool FocusDown(TClient& c) {
    PixmapRef before = c.Window();
    const double row = before ? PointerRow(c, *before) : -1;
    auto moved = [&] {
      PixmapRef w = c.Window();
      const double now = w ? PointerRow(c, *w) : -1;
      return now >= 0 && std::abs(now - row) > 1.5;
    };
    // Pressed again only when the first press showed nothing for seconds.
    for (int i = 0; i < 3; ++i) {
      Press(c, "Down", 0);
      if (WaitFor(moved, 4000)) return true;
    }
    return false;
  }

  static void Press(TClient& c, const std::string& key, int pauseMs = 350) {
    c.x->Tap(key, 80);
    Sleep(pauseMs);
  }

  // Creates an account through the "Create Profile" form; the account
  // screen's buttons are moved through with the arrows and used with space.
  void CreateProfile(TClient& c, const std::string& user, const std::string& password) {
    ASSERT_TRUE(WaitFor([&] { return AtAccountMenu(c); }, 90000)) << "the account menu never showed";
    DebugShot(c, "1-menu");
    ASSERT_TRUE(PressUntil(c, "Down", [&] { return Lit(c, 1); })) << "\"Create Profile\" never took the focus";
    Sleep(300);
    DebugShot(c, "2-create-lit");
    ASSERT_TRUE(Lit(c, 1)) << "the focus moved on by itself";
    PixmapRef menu = c.Window();
    ASSERT_TRUE(PressUntil(c, "space", [&] { return Changed(*menu, *c.Window()) > 0.1; }, 5)) << "no form";
    // Grown, and its first box reading.
    Settled(c);
    DebugShot(c, "3-form");
    Type(c, user);
    ASSERT_TRUE(FocusDown(c)) << "the focus never left the name";
    Type(c, password);
    ASSERT_TRUE(FocusDown(c)) << "the focus never left the password";  // e-mail, left empty
    ASSERT_TRUE(FocusDown(c)) << "the focus never reached \"Confirm\"";
    DebugShot(c, "4-typed");
    ConfirmAndCloseTheAnswer(c);
    DebugShot(c, "6-closed");
    Mark("profile: closed");
  }

  // Until two looks 400 ms apart show the same screen (a fade or a dialog's
  // growth has ended); the background's embers change a few pixels only.
  static PixmapRef Settled(TClient& c, int timeoutMs = 15000) {
    PixmapRef last = c.Window();
    WaitFor(
        [&] {
          Sleep(300);
          PixmapRef now = c.Window();
          const bool still = last && now && Changed(*last, *now) < 0.02;
          last = now;
          return still;
        },
        timeoutMs);
    return last;
  }

  // Uses the form's "Confirm" (focused), waits for the master server's
  // answer (a message) however long a loaded machine takes, and closes it.
  void ConfirmAndCloseTheAnswer(TClient& c) {
    PixmapRef form = Settled(c);
    Press(c, "space", 0);
    ASSERT_TRUE(WaitFor([&] { return Changed(*form, *c.Window()) > 0.05; }, 60000)) << "no answer to the form";
    PixmapRef answer = Settled(c);
    DebugShot(c, "5-dialog");
    ASSERT_TRUE(PressUntil(c, "space", [&] { return Changed(*answer, *c.Window()) > 0.05; }, 5))
        << "the answer's message did not close";
  }

  // Fills the account screen's first form ("Select Profile") up to its
  // focused "Confirm"; false when the menu or the form never showed.
  bool FillLogInForm(TClient& c, const std::string& user, const std::string& password) {
    if (!WaitFor([&] { return AtAccountMenu(c); }, 90000)) return false;
    PixmapRef menu = c.Window();
    if (!PressUntil(c, "space", [&] { return Changed(*menu, *c.Window()) > 0.1; }, 5)) return false;
    Settled(c);
    Type(c, user);
    if (!FocusDown(c)) return false;
    Type(c, password);
    // "Remember", left as it is, then "Confirm".
    return FocusDown(c) && FocusDown(c);
  }

  // Logs in through the account screen's first form.
  void LogIn(TClient& c, const std::string& user, const std::string& password) {
    ASSERT_TRUE(FillLogInForm(c, user, password)) << "the account menu or its log-in form never showed";
    ConfirmAndCloseTheAnswer(c);
    Mark("login: closed");
  }

  // The client started again from its folders, as a player starts the game.
  void Restart(TClient& c, const std::vector<std::string>& extra = {}) {
    int index = 0;
    while (index < int(clients.size()) && &clients[size_t(index)] != &c) ++index;
    std::vector<std::string> argv = clientHost ? clientHost(index) : std::vector<std::string>{};
    for (const std::string& a : {std::string("env"), "XDG_DATA_HOME=" + c.home + "/share", "HOME=" + c.home,
                                 "DISPLAY=" + c.x->Name(), std::string("LIBGL_ALWAYS_SOFTWARE=1"),
                                 std::string("ALSOFT_DRIVERS=null"), c.inst + "/Rotfall", std::string("-skipintro"),
                                 std::string("1")})
      argv.push_back(a);
    for (const std::string& a : WindowArgs(c)) argv.push_back(a);
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    argv.insert(argv.end(), clientArgs.begin(), clientArgs.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    c.process = TProcess::Create(argv, false);
    ASSERT_TRUE(c.process);
  }

  // The progress each log-in of user brought, as the client logged it:
  // {XP, coins, stat points} in the order of the log files' lines.
  static std::vector<std::array<int, 3>> LoggedInProgress(const TClient& c, const std::string& user) {
    std::vector<std::array<int, 3>> out;
    for (const std::string& line : c.Log()) {
      const size_t at = line.find("Logged in as '" + user + "'");
      if (at == std::string::npos) continue;
      std::array<int, 3> v{-1, -1, -1};
      const char* const units[] = {" XP", " coins", " stat points"};
      for (int i = 0; i < 3; ++i) {
        const size_t end = line.find(units[i], at);
        if (end == std::string::npos) continue;
        size_t begin = end;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1]))) --begin;
        if (begin < end) v[i] = std::stoi(line.substr(begin, end - begin));
      }
      out.push_back(v);
    }
    return out;
  }

  // SIGTERM, as a desktop ends a program, and the time a loaded machine
  // needs for a clean end (Terminate kills after half a second): the exit
  // status, or -1 when it did not end.
  static int EndGently(const ProcessRef& p) {
    if (!p || !p->Status()) return p ? p->ExitCode() : -1;
    kill(p->Pid(), SIGTERM);
    if (!WaitFor([&] { return p->Status() == 0; }, 30000)) return -1;
    return p->ExitCode();
  }

  // Ends the client (status 0), starts it again from its folders and
  // checks that its settings file kept the key bindings.
  void RestartAfterTheMatch(TClient& a) {
    EXPECT_EQ(EndGently(a.process), 0);
    // The per-user folder holds the settings, with the key bindings.
    std::string settings, listing;
    for (const auto& e : fs::recursive_directory_iterator(a.home)) {
      listing += e.path().string() + "\n";
      if (e.path().filename() == "Rotfall.ini") settings = e.path().string();
    }
    ASSERT_FALSE(settings.empty()) << listing;
    auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string before = read(settings);
    ASSERT_NE(before.find("[keys]"), std::string::npos) << settings << ":\n" << before;
    Restart(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return AtAccountMenu(a); }, 60000)) << "the restarted client shows no menu";
    const std::string after = read(settings);
    EXPECT_EQ(after.substr(after.find("[keys]")), before.substr(before.find("[keys]")));
  }

  // The HUD's health bar (bottom right) is filled in the player's colour from
  // its left end, as far as the player's health reaches: zombies may already
  // have hurt the player, so any filled stretch of the bar counts.
  static bool HealthBarShown(const TClient& c, const TPixmap& w) {
    for (int x = 250; x <= 292; x += 2) {
      const uint32_t p = c.Virtual(w, x, 222);
      const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
      if (std::max({r, g, b}) > 100 && std::max({r, g, b}) - std::min({r, g, b}) > 60) return true;
    }
    return false;
  }
  // A cut-scene's (a briefing's) black bars over the top and bottom 25
  // lines of the 320 x 240 view.
  static bool CutsceneBars(const TClient& c, const TPixmap& w) {
    for (int x = 4; x < 320; x += 12)
      for (int y : {3, 20, 219, 236}) {
        const uint32_t p = c.Virtual(w, x, y);
        if (std::max({p >> 16 & 255, p >> 8 & 255, p & 255}) > 24) return false;
      }
    return true;
  }
  // The message box (260 x 54, 30 above the bottom, centred): its frame's
  // rust edge on the left.
  static bool MessageBoxShown(const TClient& c, const TPixmap& w) {
    int rust = 0;
    for (int y = 160; y < 206; y += 4) {
      const uint32_t p = c.Virtual(w, 30, y);
      rust += (p >> 16 & 255) > 110 && (p >> 8 & 255) < 90 ? 1 : 0;
    }
    return rust >= 8;
  }
  // The common score's last seven digits at the top of the HUD, inside
  // their box, right of where a tutorial's hint ends.
  static PixmapRef ScoreDigits(const TPixmap& w) {
    const int s = w.Width() / 320;
    return Cut(w, 135 * s, 0, 67 * s, 8 * s);
  }
  // The score's digits differ from the picture before and hold still: a
  // notice that flies past them moves on between two looks.
  static bool ScoreRose(const TClient& c, const TPixmap& before, int timeoutMs) {
    PixmapRef last;
    return WaitFor(
        [&] {
          PixmapRef w = c.Window();
          PixmapRef now = w ? ScoreDigits(*w) : nullptr;
          const bool held = now && last && Changed(before, *now) > 0.005 && Changed(*last, *now) < 0.001;
          last = now;
          return held;
        },
        timeoutMs);
  }
  // The view between the score counter and the player's panel.
  static PixmapRef MapView(const TPixmap& w) {
    const int s = w.Width() / 320;
    return Cut(w, 0, 50 * s, w.Width(), 130 * s);
  }
  static PixmapRef Cut(const TPixmap& w, int x0, int y0, int width, int height) {
    PixmapRef out = TPixmap::Create(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out->WritePixel(x, y, w.ReadPixel(x0 + x, y0 + y));
    return out;
  }

  bool Joined(const TClient& c) const { return CountContaining(c.Log(), "Successfully connected, id is") > 0; }

  // The server on this map, then both players joined, one after the other:
  // two software-drawn windows loading a map at once starve each other. The
  // second boots to its menu while the first makes its account.
  void JoinTwoPlayers(const std::string& map = kDepot) {
    StartServer(map);
    if (HasFatalFailure()) return;
    TClient& a = StartClient();
    TClient& b = StartClient();
    CreateProfile(a, "nico", "pilot7");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Joined(a); }, 60000)) << "the first client did not join";
    Mark("a joined");
    CreateProfile(b, "bruno", "lupin9");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Joined(b); }, 60000)) << "the second client did not join";
    Mark("b joined");
  }

  // Both players joined the server on this map, with accounts an
  // administrator put in the user group "DEVELOPER" in the master server's
  // database before they logged in: their clients may switch on the aim bot.
  // joined, when given, plays each client on as soon as it has joined.
  void JoinTwoDevelopers(const std::string& map = kDepot, const std::function<void(TClient&)>& joined = nullptr) {
    master = std::make_unique<MasterServerProcess>(std::vector<std::string>{"--db", root + "/master.db"});
    ASSERT_NE(master->Port(), 0) << "the master server did not start";
    const std::pair<std::string, std::string> players[] = {{"nico", "pilot7"}, {"bruno", "lupin9"}};
    for (const auto& [user, password] : players) ASSERT_TRUE(master->Account(user, password)) << user;
    {
      TMasterStore store(root + "/master.db");
      for (const auto& [user, password] : players) {
        TMasterStore::TProfileRow row;
        ASSERT_TRUE(store.FindProfileByName(user, row)) << user;
        store.SetGroups(row.Id, "DEVELOPER");
      }
    }
    StartServer(map);
    if (HasFatalFailure()) return;
    // The second boots while the first logs in.
    for (size_t i = 0; i < std::size(players); ++i) StartClient();
    for (size_t i = 0; i < std::size(players); ++i) {
      const auto& [user, password] = players[i];
      TClient& c = clients[clients.size() - std::size(players) + i];
      LogIn(c, user, password);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(WaitFor([&] { return Joined(c); }, 60000)) << user << " did not join";
      if (joined) joined(c);
      if (HasFatalFailure()) return;
    }
  }

  // The lines the client logged as its aim bot was switched.
  static int AimBotLines(const TClient& c) {
    const std::vector<std::string> log = c.Log();
    return CountContaining(log, "Aim bot on.") + CountContaining(log, "Aim bot off.");
  }
  // Whether the aim bot of the client's current avatar is on: its last
  // switch, after the first `since` of those lines, was "on".
  static bool AimBotOn(const TClient& c, int since) {
    int seen = 0;
    bool on = false;
    for (const std::string& line : c.Log()) {
      const bool isOn = line.find("Aim bot on.") != std::string::npos;
      if (!isOn && line.find("Aim bot off.") == std::string::npos) continue;
      if (seen++ >= since) on = isOn;
    }
    return on;
  }
  // F12, as a developer presses it, once the client's avatar is in play.
  static bool SwitchOnTheAimBot(TClient& c, int since) {
    if (AimBotOn(c, since)) return true;
    PixmapRef w = c.Window();
    if (!w || !HealthBarShown(c, *w)) return false;
    const int before = AimBotLines(c);
    c.x->FocusLargestWindow();
    c.x->Tap("F12", 80);
    WaitFor([&] { return AimBotLines(c) > before; }, 3000);
    return AimBotOn(c, since);
  }

  // A match with two players in it, on the depot unless another map is named.
  void StartMatch(const std::string& map = kDepot) {
    JoinTwoPlayers(map);
    if (HasFatalFailure()) return;
    // The second join reloads the map on both: play starts when both
    // players show their health again.
    for (TClient& c : clients)
      ASSERT_TRUE(WaitFor(
          [&] {
            PixmapRef w = c.Window();
            return w && HealthBarShown(c, *w);
          },
          90000))
          << c.x->Name() << ": no health bar";
    Mark("both in play");
    Sleep(1000);
  }

  // The first player opens the hall door from the start; both step back to
  // the bay's north wall, in line with the doorway, and turn to face it (an
  // avatar aims where it last walked: a tap south turns it round). The
  // pointer rests in the window, where the clicks go.
  void OpenTheHallAndStandBack(TClient& a, TClient& b) {
    a.x->FocusLargestWindow();
    a.x->Tap("e", 400);
    for (TClient* c : {&a, &b}) c->x->FocusLargestWindow(), c->x->Key("w", true);
    Sleep(1500);
    for (TClient* c : {&a, &b}) {
      c->x->Key("w", false);
      c->x->Tap("s", 60);
      c->x->MoveTo(c->left + c->WindowW() / 2, c->top + c->WindowH() - 10);
    }
  }

  // Both players fire until a zombie dies and pays, then walk over the
  // ground of the fight towards the hall door and back, still firing, as
  // players go for the coins: a coin flies to a player who comes within its
  // reach. Until the common score has risen on one HUD or timeoutMs passed;
  // when the zombies kill both, the map begins again and the hall door is
  // opened again.
  bool CollectACoin(TClient& a, TClient& b, int timeoutMs = 240000) {
    std::vector<PixmapRef> before;
    for (TClient* c : {&a, &b}) {
      PixmapRef w = c->Window();
      if (!w) return false;
      before.push_back(ScoreDigits(*w));
    }
    auto fire = [&] {
      for (bool down : {true, false}) {
        for (TClient* c : {&a, &b}) c->x->Button(1, down);
        Sleep(down ? 200 : 150);
      }
    };
    auto walk = [&](const char* key, int ms) {
      for (TClient* c : {&a, &b}) c->x->FocusLargestWindow(), c->x->Key(key, true);
      for (const auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) fire();
      for (TClient* c : {&a, &b}) c->x->Key(key, false);
    };
    int restarts = CountContaining(ServerLog(), "Unloading map...");
    int coins = CountContaining(ServerLog(), "Sending object creation TCoin");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      if (const int now = CountContaining(ServerLog(), "Unloading map..."); now > restarts) {
        restarts = now;
        Sleep(4000);  // both load the map again and respawn
        OpenTheHallAndStandBack(a, b);
      }
      fire();
      const int now = CountContaining(ServerLog(), "Sending object creation TCoin");
      if (now == coins) continue;
      coins = now;
      // The coins blink out after eight and a half seconds at the least. A
      // hurt avatar walks slower: the walk reaches the doorway at full
      // speed, half the bay hurt; a coin once on its way follows its player.
      walk("s", 2200);
      if (ScoreRose(a, *before[0], 1200)) return true;
      walk("w", 2200);
      for (TClient* c : {&a, &b}) c->x->Tap("s", 60);
      if (ScoreRose(a, *before[0], 4000) || ScoreRose(b, *before[1], 500)) return true;
    }
    return false;
  }

  // Where the server and each client run: a command that runs a program on
  // another host of a test network (empty: this host), and the address the
  // server is reached at.
  std::vector<std::string> serverHost;
  std::function<std::vector<std::string>(int client)> clientHost;
  std::string serverAddress = "127.0.0.1";
  std::vector<std::string> clientArgs;  // more switches for every client
  std::vector<std::string> consoleLines;  // added to every client's console script
  std::vector<std::string> serverArgs;  // and for the server
  // The clients' windows: virtual pixels enlarged this many times. A long
  // match on a busy machine plays small (the campaign's at 2): software
  // drawing of a large window starves the clients, and a starved client's
  // avatar walks slower.
  int windowScale = kScale;
  // The address and port a client dials in place of the server's (empty:
  // the server's), asked once the server runs: a relay in between.
  std::function<std::string(int client)> dialAddress;

  std::unique_ptr<fixtures::MasterServerProcess> master;
  std::string staged, serverInst, reports;
  int port = 0;
  ProcessRef server;
  std::vector<ProcessRef> relays;
  std::deque<TClient> clients;  // references stay valid as clients are added
};

}  // namespace fixtures
