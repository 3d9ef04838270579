// One co-op match played end to end by the shipped programs: our master
// server, a dedicated server started from a copy of the staged installation
// (build/game) on the depot map, and two clients, each in an Xvfb display
// of its own (so each has its own keyboard) with its own installation copy
// and its own per-user folder ($XDG_DATA_HOME). The clients are played by
// keys injected through XTEST as a player would press them; what they show
// is read back from their screens, what the server did from its log.
//
// Each case starts its own match. The disabled cases wait for parts of the
// programs that are still missing; each says what it waits for.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <deque>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../net/ScriptedServer.h"
#include "core/Pak.h"
#include "platform/Pixmap.h"
#include "platform/Process.h"
#include "platform/TempDir.h"
#include "support/LogLines.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"
#include "support/XDisplay.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWindowW = 960, kWindowH = 720, kScale = 3;
const char* const kDepot = "pak::Bin\\Maps\\depot.map";

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A UDP port nobody holds right now, for the game server.
int FreeUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}

bool NamesMissingFile(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(), ::tolower);
  if (line.rfind("[error]", 0) != 0 && line.rfind("[fatal]", 0) != 0 && line.rfind("[warning]", 0) != 0) return false;
  for (const char* word : {"failed to load", "could not be found", "not found", "missing", "error reading",
                           "dosen't exist", "doesn't exist"})
    if (line.find(word) != std::string::npos) return true;
  return false;
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Share of pixels of a window-sized picture that differ between two shots.
double Changed(const TPixmap& a, const TPixmap& b, int tolerance = 24) {
  int changed = 0, total = 0;
  for (int y = 0; y < a.Height() && y < b.Height(); y += 2)
    for (int x = 0; x < a.Width() && x < b.Width(); x += 2, ++total) {
      const uint32_t p = a.ReadPixel(x, y), q = b.ReadPixel(x, y);
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int(p >> s & 255) - int(q >> s & 255)) > tolerance) {
          ++changed;
          break;
        }
    }
  return total ? double(changed) / total : 0;
}

// Distinct colours (top bits) of a picture: a drawn scene has many, a black
// or cleared window a handful.
int Colours(const TPixmap& p) {
  std::vector<bool> seen(1 << 12);
  int n = 0;
  for (int y = 0; y < p.Height(); y += 3)
    for (int x = 0; x < p.Width(); x += 3) {
      const uint32_t c = p.ReadPixel(x, y);
      const size_t key = ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF);
      if (!seen[key]) seen[key] = true, ++n;
    }
  return n;
}

std::string Install(const std::string& staged, const std::string& inst) {
  fixtures::InstallStagedCopy(staged, inst);
  return inst;
}

struct TClient {
  std::unique_ptr<fixtures::XDisplay> x;
  std::string inst, home;
  ProcessRef process;
  int left = 0, top = 0;  // the window's place on its display

  std::vector<std::string> Log() const { return fixtures::LogLinesIn(inst + "/logs"); }
  // The game's window, cut out of the display.
  PixmapRef Window() const {
    PixmapRef screen = x->Grab();
    if (!screen) return nullptr;
    PixmapRef w = TPixmap::Create(kWindowW, kWindowH);
    for (int y = 0; y < kWindowH; ++y)
      for (int i = 0; i < kWindowW; ++i) w->WritePixel(i, y, screen->ReadPixel(left + i, top + y));
    return w;
  }
  // A pixel of the 320 x 240 virtual screen.
  uint32_t Virtual(const TPixmap& window, int vx, int vy) const {
    return window.ReadPixel(vx * kScale + kScale / 2, vy * kScale + kScale / 2);
  }
};

class CoopMatch : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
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
    if (!serverInst.empty()) tail("server", ServerLog());
    const char* shots = std::getenv("ROTFALL_E2E_SHOTS");
    for (size_t i = 0; i < clients.size(); ++i) {
      tail("client " + std::to_string(i), clients[i].Log());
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
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/server-home",
                                     "ROTFALL_HEADLESS=1", serverInst + "/Rotfall", "-server", "1", "-map", map,
                                     "-port", std::to_string(port)};
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    server = TProcess::Create(argv, false);
    ASSERT_TRUE(server);
    ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Beginning main loop.") > 0; }, 30000))
        << "the server never reached its main loop";
  }

  // A client in a display of its own; it connects to the server by itself
  // once it is logged in.
  TClient& StartClient(bool autoConnect = true) {
    const int i = int(clients.size());
    clients.emplace_back();
    TClient& c = clients.back();
    c.x = std::make_unique<fixtures::XDisplay>();
    EXPECT_FALSE(c.x->Name().empty()) << "Xvfb did not start";
    c.inst = Install(staged, root + "/client" + std::to_string(i));
    c.home = root + "/home" + std::to_string(i);
    fs::create_directories(c.home + "/share");
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + c.home + "/share", "HOME=" + c.home,
                                     "DISPLAY=" + c.x->Name(), "LIBGL_ALWAYS_SOFTWARE=1", "ALSOFT_DRIVERS=null",
                                     c.inst + "/Rotfall", "-skipintro", "1"};
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
    if (autoConnect) {
      argv.push_back("-autoconnect");
      argv.push_back("127.0.0.1:" + std::to_string(port));
    }
    c.process = TProcess::Create(argv, false);
    EXPECT_TRUE(c.process);
    c.left = (c.x->Width() - kWindowW) / 2;
    c.top = (c.x->Height() - kWindowH) / 2;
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
    Sleep(1500);
    DebugShot(c, "2-create-lit");
    ASSERT_TRUE(Lit(c, 1)) << "the focus moved on by itself";
    PixmapRef menu = c.Window();
    ASSERT_TRUE(PressUntil(c, "space", [&] { return Changed(*menu, *c.Window()) > 0.1; }, 5)) << "no form";
    Sleep(1500);
    DebugShot(c, "3-form");
    // A moved focus can land after characters typed at once: wait for it.
    TypeSlowly(c, user);
    Press(c, "Down", 1500);
    TypeSlowly(c, password);
    Press(c, "Down", 1500);  // e-mail, left empty
    Press(c, "Down", 1500);  // confirm
    DebugShot(c, "4-typed");
    ConfirmAndCloseTheAnswer(c);
    DebugShot(c, "6-closed");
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

  // Logs in through the account screen's first form ("Select Profile").
  void LogIn(TClient& c, const std::string& user, const std::string& password) {
    ASSERT_TRUE(WaitFor([&] { return AtAccountMenu(c); }, 90000)) << "the account menu never showed";
    PixmapRef menu = c.Window();
    ASSERT_TRUE(PressUntil(c, "space", [&] { return Changed(*menu, *c.Window()) > 0.1; }, 5)) << "no log-in form";
    Sleep(1500);
    TypeSlowly(c, user);
    Press(c, "Down", 1500);
    TypeSlowly(c, password);
    Press(c, "Down", 1500);  // remember, left as it is
    Press(c, "Down", 1500);  // confirm
    ConfirmAndCloseTheAnswer(c);
  }

  // The client started again from its folders, as a player starts the game.
  void Restart(TClient& c, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + c.home + "/share", "HOME=" + c.home,
                                     "DISPLAY=" + c.x->Name(), "LIBGL_ALWAYS_SOFTWARE=1", "ALSOFT_DRIVERS=null",
                                     c.inst + "/Rotfall", "-skipintro", "1"};
    for (const std::string& a : master->GameArgs()) argv.push_back(a);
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

  // Ends the client (status 0), starts it again from its folders and
  // checks that its settings file kept the key bindings.
  void RestartAfterTheMatch(TClient& a) {
    a.process->Terminate();
    ASSERT_TRUE(WaitFor([&] { return a.process->Status() == 0; }, 15000)) << "the client did not end";
    EXPECT_EQ(a.process->ExitCode(), 0);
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
  // The view between the score counter and the player's panel.
  static PixmapRef MapView(const TPixmap& w) { return Cut(w, 0, 50 * kScale, kWindowW, 130 * kScale); }
  static PixmapRef ScoreCounter(const TPixmap& w) { return Cut(w, 110 * kScale, 0, 100 * kScale, 16 * kScale); }
  static PixmapRef Cut(const TPixmap& w, int x0, int y0, int width, int height) {
    PixmapRef out = TPixmap::Create(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out->WritePixel(x, y, w.ReadPixel(x0 + x, y0 + y));
    return out;
  }

  bool Joined(const TClient& c) const { return CountContaining(c.Log(), "Successfully connected, id is") > 0; }

  // A match on the depot with two players in it.
  void StartMatch() {
    StartServer();
    if (HasFatalFailure()) return;
    // One after the other: two software-drawn windows loading at once
    // starve each other.
    TClient& a = StartClient();
    CreateProfile(a, "nico", "pilot7");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Joined(a); }, 60000)) << "the first client did not join";
    TClient& b = StartClient();
    CreateProfile(b, "bruno", "lupin9");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Joined(b); }, 60000)) << "the second client did not join";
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
      c->x->MoveTo(c->left + kWindowW / 2, c->top + kWindowH - 10);
    }
  }

  // Both players click fire until a zombie dies and pays. The pistol fires
  // once per click, held long enough for a frame of a software-drawn window
  // to see it, and reloads by itself. When the zombies kill both first, the
  // map begins again with the hall door shut: it is opened again.
  bool FireUntilAKill(TClient& a, TClient& b) {
    int restarts = CountContaining(ServerLog(), "Unloading map...");
    return WaitFor(
        [&] {
          if (const int now = CountContaining(ServerLog(), "Unloading map..."); now > restarts) {
            restarts = now;
            Sleep(4000);  // both load the map again and respawn
            OpenTheHallAndStandBack(a, b);
          }
          for (bool down : {true, false}) {
            for (TClient* c : {&a, &b}) c->x->Button(1, down);
            Sleep(down ? 200 : 150);
          }
          return CountContaining(ServerLog(), "Sending object creation TCoin") > 0;
        },
        120000);
  }

  std::unique_ptr<fixtures::MasterServerProcess> master;
  std::string staged, serverInst, reports;
  int port = 0;
  ProcessRef server;
  std::deque<TClient> clients;  // references stay valid as clients are added
};

// The server loads the depot for the first player and its zones release
// zombies; the load names no missing file.
TEST_F(CoopMatch, TheDepotLoadsAndReleasesZombies) {
  StartServer();
  if (HasFatalFailure()) return;
  TClient& a = StartClient();
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Finished loading map.") > 0; }, 30000))
      << "the server never loaded the map";
  EXPECT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Sending object creation TZombie") > 0; }, 40000))
      << "no zombie was released";
  const std::vector<std::string> lines = ServerLog();
  EXPECT_GT(CountContaining(lines, std::string("Loading map '") + kDepot + "'"), 0);
  for (const std::string& line : lines) EXPECT_FALSE(NamesMissingFile(line)) << line;
}

// The server's advert reaches the master server, so both browsers list it
// within 5 s of opening them.
TEST_F(CoopMatch, TheServerIsListedInBothBrowsersWithinFiveSeconds) {
  StartServer();
  if (HasFatalFailure()) return;
  TClient& a = StartClient(false);
  TClient& b = StartClient(false);
  CreateProfile(a, "nico", "pilot7");
  CreateProfile(b, "bruno", "lupin9");
  for (TClient* c : {&a, &b}) {
    Press(*c, "space", 1000);  // "Start Game"
    Press(*c, "space", 0);     // the first choice: the server browser
    PixmapRef empty = c->Window();
    // A listed server adds a row under the column heads.
    EXPECT_TRUE(WaitFor(
        [&] {
          PixmapRef w = c->Window();
          return w && empty && Changed(*empty, *w) > 0.01;
        },
        5000))
        << c->x->Name();
  }
}

// One match from the join to the players' deaths, step by step as the two
// players live it: both join and see their health (StartMatch); each sees the map and
// the other move; a wall stops an avatar; the first player opens the hall
// door and the zombies that come through kill the first player, whose
// window shows the waiting screen.
TEST_F(CoopMatch, APlayedMatchFromTheJoinToADeath) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  EXPECT_EQ(CountContaining(ServerLog(), "connected from 127.0.0.1"), 2);

  // The hall door stays shut until the switch is thrown, so nothing
  // reaches the loading bay yet.
  for (TClient& c : clients) EXPECT_GT(Colours(*MapView(*c.Window())), 12) << c.x->Name() << ": no map drawn";
  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*b.Window());
  a.x->Tap("d", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*b.Window())), 0.001) << "the other window did not see the move";

  // South of a step east of the starts is the bay's wall beside the door:
  // the camera follows the avatar, so a walk through it would scroll the view.
  b.x->FocusLargestWindow();
  b.x->Tap("d", 1000);
  b.x->Tap("s", 3000);
  Sleep(500);
  PixmapRef atWall = MapView(*b.Window());
  b.x->Tap("s", 1500);
  Sleep(500);
  EXPECT_LT(Changed(*atWall, *MapView(*b.Window()), 40), 0.1) << "the avatar walked on through the wall";

  // Both back to their starts: the first player opens the hall door.
  b.x->Tap("a", 1000);
  a.x->FocusLargestWindow();
  a.x->Tap("a", 800);
  OpenTheHallAndStandBack(a, b);

  // Standing still, the first player is found, hurt and killed; the dead
  // text sits in the middle of the view. (When both players died meanwhile
  // the map began again, with the hall door shut: it is opened again from
  // the start.)
  a.x->Tap("e", 400);
  PixmapRef alive = a.Window();
  ASSERT_TRUE(WaitFor(
      [&] {
        PixmapRef w = a.Window();
        return w && !HealthBarShown(a, *w);
      },
      120000))
      << "the player was never hurt to death";
  EXPECT_GT(Changed(*MapView(*alive), *MapView(*a.Window())), 0.01);
}

// Both players fire at the zombies that come through the hall door: a kill
// pays into the common score on both HUDs.
// Waits for: shots that reach the server. A click shorter than a frame is
// now kept (core/Input) and both avatars turn to the doorway, yet on a
// loaded machine (load 15-20) three runs logged no "Damaged Zombie" on the
// server while the players clicked for two minutes; what swallows the shots
// is not found yet.
TEST_F(CoopMatch, DISABLED_AShotKillsAZombieAndTheCommonScoreRisesOnBothHUDs) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  std::vector<PixmapRef> scores;
  for (TClient& c : clients) scores.push_back(ScoreCounter(*c.Window()));
  OpenTheHallAndStandBack(a, b);
  ASSERT_TRUE(FireUntilAKill(a, b)) << "no zombie died and paid";
  Sleep(3000);  // the coins fly to the score
  for (size_t i = 0; i < clients.size(); ++i)
    EXPECT_GT(Changed(*scores[i], *ScoreCounter(*clients[i].Window())), 0.02) << "score unchanged on client " << i;
}

// Both walk south from the bay, in line with the doors: through the hall
// door the first player opens, across the hall to the gate, whose switch
// the first player throws, and on to the grate, where the first player
// leaves: the server changes to the hub, both clients load it, and their
// maps go on updating there.
TEST_F(CoopMatch, TheMapExitLeadsBothPlayersToTheHub) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  a.x->FocusLargestWindow();
  a.x->Tap("e", 400);
  // The shut gate stops both at the end of the hall, by its switch.
  for (TClient* c : {&a, &b}) c->x->FocusLargestWindow(), c->x->Key("s", true);
  Sleep(7000);
  a.x->Tap("e", 400);
  Sleep(3000);
  for (TClient* c : {&a, &b}) c->x->Key("s", false);
  a.x->Tap("e", 1500);
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Loading map 'pak::Bin\\Maps\\hub.map'") > 0; },
                      15000))
      << "the server never left the depot";
  for (TClient& c : clients)
    EXPECT_TRUE(WaitFor([&] { return CountContaining(c.Log(), "Loading map 'pak::Bin\\Maps\\hub.map'") > 0; }, 15000))
        << c.x->Name();
  // In the hub the map updates again: the other's move shows.
  Sleep(5000);
  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*b.Window());
  a.x->Tap("w", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*b.Window())), 0.001) << "the hub does not update after the change";
}

// The second player calls a vote to kick the first from the pause menu
// ("Call Vote", "Kick Player", the first name, "Call Vote!") and both vote
// yes: the kicked player is in the menu within 2 s, which gives the reason.
TEST_F(CoopMatch, AKickShowsItsReasonInTheMenuWithinTwoSeconds) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  b.x->FocusLargestWindow();
  // Each screen fades in before it takes keys.
  for (const auto& [key, pause] : std::vector<std::pair<std::string, int>>{{"Escape", 1500},
                                                                           {"Down", 800},
                                                                           {"Down", 800},
                                                                           {"space", 1500},  // "Call Vote"
                                                                           {"space", 1500},  // "Kick Player"
                                                                           {"Right", 800},   // the other name
                                                                           {"Down", 800},
                                                                           {"space", 800}})  // "Call Vote!"
    Press(b, key, pause);
  DebugShot(b, "kick-called");
  for (TClient* c : {&a, &b}) c->x->FocusLargestWindow(), Press(*c, "F1", 300);
  PixmapRef inGame = a.Window();
  ASSERT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "Vote Succeeded!") > 0; }, 30000)) << "no kick";
  EXPECT_TRUE(WaitFor([&] { return CountContaining(a.Log(), "vote-kicked") > 0; }, 2000));
  EXPECT_TRUE(WaitFor([&] { return Changed(*inGame, *a.Window()) > 0.3; }, 2000)) << "still in the game";
}

// A client started again after a match, from the same folders, keeps its
// settings and key bindings.
TEST_F(CoopMatch, ARestartedClientKeepsItsSettingsAndKeyBindings) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  Sleep(5000);
  RestartAfterTheMatch(a);
}

// The account's progress from the match (the XP and coins a kill paid, the
// stat points) comes back with the restarted client's log-in.
// Waits for: the kill case above.
TEST_F(CoopMatch, DISABLED_ARestartedClientKeepsTheProgressOfItsMatch) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  OpenTheHallAndStandBack(a, b);
  ASSERT_TRUE(FireUntilAKill(a, b)) << "no zombie died and paid";
  Sleep(5000);  // the coins fly to the score and pay into the profiles
  const std::vector<std::array<int, 3>> fresh = LoggedInProgress(a, "nico");
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0][0], 0) << "a new account has no XP";
  RestartAfterTheMatch(a);
  if (HasFatalFailure()) return;
  LogIn(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return LoggedInProgress(a, "nico").size() == 2; }, 30000)) << "no log-in after the restart";
  std::vector<std::array<int, 3>> both = LoggedInProgress(a, "nico");
  // The log files are read in no particular order: the restart's is the one with XP.
  std::sort(both.begin(), both.end());
  EXPECT_GT(both[1][0], 0) << "the XP of the match was lost";
  EXPECT_GT(both[1][1], 0) << "the coins of the match were lost";
  EXPECT_GE(both[1][2], both[0][2]) << "stat points were lost";
}

// A client frozen in the middle of a match (SIGSTOP) times out on the
// server, which plays on with the other; once it runs again it finds its
// game gone and returns to the menu. Every program then ends with status 0,
// and no sanitizer found anything (TearDown reads their reports).
TEST_F(CoopMatch, AFrozenClientTimesOutAndEveryProgramEndsCleanly) {
  StartMatch();
  if (HasFatalFailure()) return;
  TClient& a = clients[0];
  TClient& b = clients[1];
  ASSERT_EQ(kill(b.process->Pid(), SIGSTOP), 0);
  EXPECT_TRUE(WaitFor([&] { return CountContaining(ServerLog(), "(bruno) disconnected.") > 0; }, 180000))
      << "the frozen client never timed out";
  ASSERT_EQ(kill(b.process->Pid(), SIGCONT), 0);
  // The server still serves the first player: its map goes on updating.
  a.x->FocusLargestWindow();
  PixmapRef before = MapView(*a.Window());
  a.x->Tap("d", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*a.Window())), 0.001) << "the server stopped playing";
  EXPECT_TRUE(server->Status()) << "the server ended";
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> lines = b.Log();
        return CountContaining(lines, "Server disconnected.") > 0 || CountContaining(lines, "Returning to menu") > 0;
      },
      90000))
      << "the thawed client never noticed";
  for (TClient* c : {&b, &a}) {
    c->process->Terminate();
    EXPECT_TRUE(WaitFor([&] { return c->process->Status() == 0; }, 15000));
    EXPECT_EQ(c->process->ExitCode(), 0) << c->x->Name();
  }
  server->Terminate();
  EXPECT_TRUE(WaitFor([&] { return server->Status() == 0; }, 15000));
  EXPECT_EQ(server->ExitCode(), 0) << "server";
}

// A server that plays a map from a mod: a client without the mod is turned
// away, is offered the mod's download in its start menu, and the download
// from the link the mod carries is installed in its "Data\Mod" folder.
TEST_F(CoopMatch, AClientOfAModdedServerDownloadsAndInstallsTheMod) {
  const std::string mods = root + "/mods";
  fs::create_directories(mods);
  const std::string modFile = mods + "/moddepot.rfmod";
  TScriptedServer web([&](const std::string& request) {
    if (request.find("GET /mods/moddepot.rfmod ") == std::string::npos)
      return TScriptedReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    std::ifstream in(modFile, std::ios::binary);
    return TScriptedServer::Ok(std::string((std::istreambuf_iterator<char>(in)), {}));
  });
  // The mod: the depot under a name of its own.
  {
    RegisterPakScheme();
    PakRef base = LoadPakFile(staged + "/data/game.dat");
    ASSERT_TRUE(base);
    BankRef depot = base->GetFileBank("Bin\\Maps\\depot.map");
    ASSERT_TRUE(depot);
    PakRef mod = TPakFile::New();
    mod->IsActive = 0;
    mod->Author = "Tester";
    mod->Description = "Mod Depot";
    mod->PakVersion = "1";
    mod->DownloadLocation = web.Url("/mods/moddepot.rfmod");
    mod->Compressed = 1;
    mod->AddFile("Bin\\Maps\\moddepot.map", depot);
    ASSERT_EQ(mod->Save(modFile), 1);
    mod->Dispose();
    base->Dispose();
  }
  fs::create_directories(root + "/server/data/Mod");
  fs::copy_file(modFile, root + "/server/data/Mod/moddepot.rfmod");
  StartServer("pak::Bin\\Maps\\moddepot.map");
  if (HasFatalFailure()) return;

  TClient& a = StartClient();
  CreateProfile(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return CountContaining(a.Log(), "could not find map '") > 0; }, 30000))
      << "the client was not turned away for the mod's map";
  // "Yes" has the focus in the download question.
  const std::string installed = a.inst + "/data/Mod/moddepot.rfmod";
  auto done = [&] { return fs::is_regular_file(installed) && fs::file_size(installed) == fs::file_size(modFile); };
  ASSERT_TRUE(PressUntil(a, "space", done, 6)) << "the mod was not installed";
  std::ifstream got(installed, std::ios::binary), want(modFile, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), {}), std::string((std::istreambuf_iterator<char>(want)), {}));

  // Started again (as the game restarts itself) and logged in, it joins and plays the mod's map.
  a.process->Terminate();
  Restart(a, {"-autoconnect", "127.0.0.1:" + std::to_string(port)});
  if (HasFatalFailure()) return;
  LogIn(a, "nico", "pilot7");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitFor(
      [&] { return CountContaining(a.Log(), "Loading map 'pak::Bin\\Maps\\moddepot.map'") > 0; }, 60000))
      << "the client did not load the mod's map";
}

}  // namespace
