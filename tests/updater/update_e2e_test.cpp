// The update path end to end with the shipped programs: a copy of the
// staged installation (a standalone install: cfg/standalone.cfg turns the
// update check on) asks our master server, which announces an archive signed
// with the build's own update key (build/update.key, made once by the
// build); the game downloads it over HTTP, checks it, hands over to the
// updater it carries, and the updater installs it and starts the game again,
// now the next version's game the release brought. A tampered archive is refused, nothing of it is installed, and the old
// installation still starts.
//
// The game runs in an X display of the test's own (Xvfb, so that no other
// test's window takes the keys); its one message box (the update
// announcement, or the refusal) is closed with the Space key, sent through
// the XTest extension.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Pak.h"
#include "core/Version.h"
#include "net/ScriptedServer.h"
#include "platform/Process.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "support/StagedInstall.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Sha256Hex(const std::string& data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

// Presses and releases Space with the pointer over the middle of the screen
// (where the window system puts the game's window). libX11 and libXtst are
// loaded at run time; false when they or the display are missing.
bool PressSpace(const std::string& where) {
  static void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  static void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!x11 || !xtst) return false;
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  using FlushFn = int (*)(void*);
  using KeycodeFn = unsigned char (*)(void*, unsigned long);
  using KeyFn = int (*)(void*, unsigned, int, unsigned long);
  using MotionFn = int (*)(void*, int, int, int, unsigned long);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  auto flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
  auto keycode = reinterpret_cast<KeycodeFn>(dlsym(x11, "XKeysymToKeycode"));
  auto key = reinterpret_cast<KeyFn>(dlsym(xtst, "XTestFakeKeyEvent"));
  auto motion = reinterpret_cast<MotionFn>(dlsym(xtst, "XTestFakeMotionEvent"));
  if (!open || !close || !flush || !keycode || !key || !motion) return false;
  void* display = open(where.c_str());
  if (!display) return false;
  constexpr unsigned long XK_space = 0x20;
  motion(display, -1, 640, 512, 0);
  const unsigned code = keycode(display, XK_space);
  key(display, code, 1, 0);
  flush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  key(display, code, 0, 0);
  flush(display);
  close(display);
  return true;
}

// Processes running the program file exe (by its real path).
std::set<pid_t> Running(const fs::path& exe) {
  std::set<pid_t> out;
  std::error_code ec;
  const fs::path want = fs::canonical(exe, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code bad;
    fs::path target = fs::read_symlink(e.path() / "exe", bad);
    if (!bad && target == want) out.insert(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

class UpdateEndToEnd : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A display of our own: Xvfb picks a free number and says which.
    xvfb = TProcess::Create({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (display.empty() && xvfb->Status() && std::chrono::steady_clock::now() < deadline) {
      if (xvfb->IOAvailable()) {
        const std::string line = xvfb->ReadLine();
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ASSERT_GE(sodium_init(), 0);
    const std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    secretKey = std::string(ROTFALL_BINARY_DIR) + "/update.key";
    ASSERT_TRUE(fs::is_regular_file(secretKey)) << "the build makes its update key pair once, in the build folder";
    inst = fs::path(root) / "inst";
    home = fs::path(root) / "home";
    fs::create_directories(home);
    fixtures::InstallStagedCopy(staged, inst.string());
    // A standalone installation checks for updates at every start.
    std::ofstream(inst / "cfg" / "standalone.cfg") << "\n";
    before = ReadFile(inst / "Rotfall");
  }
  void TearDown() override {
    // Every game this test caused, the ones the updater started too.
    if (!inst.empty() && fs::exists(inst / "Rotfall"))
      for (pid_t pid : Running(inst / "Rotfall")) ::kill(pid, SIGKILL);
    if (game) game->Terminate();
    if (xvfb) xvfb->Terminate();
    TempDirTest::TearDown();
  }

  // The release: a pak of the files it brings, signed with the build's key
  // by the developers' tool; the signed bytes.
  std::string Release(const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path pak = fs::path(root) / "release.pak";
    PakRef archive = CreatePakFile();
    for (const auto& [url, data] : files)
      archive->AddFile(url, std::make_shared<TBank>(std::vector<uint8_t>(data.begin(), data.end())));
    EXPECT_EQ(archive->Save(pak.string()), 1);
    archive->Dispose();
    const std::string sign = std::string(ROTFALL_BINARY_DIR) + "/bin/updatesign sign " + secretKey + " " +
                             pak.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(sign.c_str()), 0);
    return ReadFile(pak);
  }

  // The game of the installation, started from its folder (where it
  // writes the update and the updater) with a throw-away home.
  void StartGame(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + home.string(), "ALSOFT_DRIVERS=null",
                                     "DISPLAY=" + display,
                                     (inst / "Rotfall").string(), "-skipintro", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string cwd = fs::current_path().string();
    fs::current_path(inst);
    game = TProcess::Create(argv);
    fs::current_path(cwd);
    ASSERT_TRUE(game);
  }
  // Reads the game's output; true once `until` holds.
  bool Serve(const std::function<bool()>& until, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      while (game && game->IOAvailable()) output += game->ReadLine() + "\n";
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return until();
  }
  // Closes the game's message box until the game ends by itself.
  bool CloseBoxUntilTheGameEnds(int seconds) {
    auto pressed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return Serve(
        [&] {
          if (!game->Status()) return true;
          if (std::chrono::steady_clock::now() - pressed > std::chrono::milliseconds(700)) {
            EXPECT_TRUE(PressSpace(display)) << "XTest is not available in this display";
            pressed = std::chrono::steady_clock::now();
          }
          return false;
        },
        seconds);
  }

  // Every log the installation's games wrote (logs/, one file per run).
  std::string Logs() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(inst / "logs", ec)) all += ReadFile(e.path()) + "\n";
    return all;
  }

  ProcessRef xvfb;
  std::string display;
  std::string secretKey;
  fs::path inst, home;
  std::string before;  // the installed program's bytes
  ProcessRef game;
  std::string output;
};

}  // namespace

// The release brings the game of the next version (Rotfall_next, this
// build's game stating VERSION + 1): after the restart the game that runs
// is that one. It tells the master server its version as it registers, and
// the announced update is now its own version: nothing is fetched again.
TEST_F(UpdateEndToEnd, ASignedUpdateIsInstalledAndTheGameStartsAgainAtTheNewVersion) {
  const std::string next = ReadFile(std::string(ROTFALL_BINARY_DIR) + "/bin/Rotfall_next");
  ASSERT_FALSE(next.empty()) << "the build makes the next version's game (tests/CMakeLists.txt)";
  ASSERT_NE(next, before);
  const std::string notes = "Rotfall " + std::to_string(VERSION + 1) + "\n";
  const std::string signedArchive =
      Release({{".\\release.txt", notes}, {".\\cfg\\release.cfg", "new = 1\n"}, {".\\Rotfall", next}});
  TScriptedServer web([&](const std::string&) { return TScriptedServer::Ok(signedArchive); });
  // The updater starts the game as a player does, without switches: it
  // dials the master server at its default place, where this one listens.
  const fs::path masterLog = fs::path(root) / "master.log";
  // That port lies in the system's range for passing connections: another
  // program's may hold it a moment, so the start is tried again a while.
  std::unique_ptr<fixtures::MasterServerProcess> master;
  for (int attempt = 0; attempt < 30 && !(master && master->Port() == 57898); ++attempt) {
    if (master) std::this_thread::sleep_for(std::chrono::seconds(1));
    master = std::make_unique<fixtures::MasterServerProcess>(std::vector<std::string>{
        "--update", "Rotfall", "LINUX", std::to_string(VERSION + 1),
        web.Url("/rotfall-update.pak") + "#sha256=" + Sha256Hex(signedArchive), "--log", masterLog.string(), "--port",
        "57898"});
  }
  ASSERT_EQ(master->Port(), 57898) << "the master server's default port is taken on this machine";

  StartGame(master->GameArgs());
  // Downloaded, verified and saved for the updater; the box announces it.
  ASSERT_TRUE(Serve([&] { return fs::exists(inst / "updater.pak") || !game->Status(); }, 150)) << output;
  ASSERT_TRUE(fs::exists(inst / "updater.pak")) << "the game ended without saving the update:\n" << Logs();
  EXPECT_EQ(web.Requests().size(), 1u);
  ASSERT_TRUE(CloseBoxUntilTheGameEnds(60)) << "the game did not hand over:\n" << Logs();

  // The updater installs the release and starts the installation's game.
  pid_t restarted = 0;
  ASSERT_TRUE(Serve(
      [&] {
        auto running = Running(inst / "Rotfall");
        if (running.empty()) return false;
        restarted = *running.begin();
        return true;
      },
      60))
      << "the game was not started again";
  EXPECT_EQ(ReadFile(inst / "release.txt"), notes);
  EXPECT_EQ(ReadFile(inst / "cfg" / "release.cfg"), "new = 1\n");
  EXPECT_EQ(ReadFile(inst / "cfg" / "standalone.cfg"), "\n") << "what the update does not bring stays";
  EXPECT_TRUE(ReadFile(inst / "Rotfall") == next) << "the installed game is not the release's";
  // The game that runs now is the new version: it says so to the master server.
  const std::string registered = "' version " + std::to_string(VERSION + 1);
  EXPECT_TRUE(Serve([&] { return ReadFile(masterLog).find(registered) != std::string::npos; }, 120))
      << "the restarted game never registered as version " << VERSION + 1 << ":\n"
      << ReadFile(masterLog) << Logs();
  EXPECT_EQ(::kill(restarted, 0), 0) << "the restarted game ended";
  // Its update check found nothing newer than itself.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(web.Requests().size(), 1u) << "the new version fetched the update again";
  EXPECT_EQ(::kill(restarted, 0), 0) << "the restarted game ended";
}

TEST_F(UpdateEndToEnd, ATamperedArchiveIsRefusedAndTheOldInstallationStillStarts) {
  std::string tampered = Release({{".\\release.txt", "not ours\n"}});
  tampered[40] = static_cast<char>(tampered[40] ^ 0x20);  // inside the archive, after signing
  TScriptedServer web([&](const std::string&) { return TScriptedServer::Ok(tampered); });
  {
    // The checksum names the tampered bytes: only the signature can tell.
    fixtures::MasterServerProcess master(
        {"--update", "Rotfall", "LINUX", std::to_string(VERSION + 1),
         web.Url("/rotfall-update.pak") + "#sha256=" + Sha256Hex(tampered)});
    ASSERT_GT(master.Port(), 0);
    StartGame(master.GameArgs());
    ASSERT_TRUE(Serve([&] { return !web.Requests().empty() || !game->Status(); }, 150)) << output;
    ASSERT_EQ(web.Requests().size(), 1u) << output;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(CloseBoxUntilTheGameEnds(60)) << "the refusal did not end the game:\n" << output;
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));  // an updater would have run by now
  EXPECT_FALSE(fs::exists(inst / "updater.pak"));
  EXPECT_FALSE(fs::exists(inst / "updater"));
  EXPECT_FALSE(fs::exists(inst / "release.txt"));
  EXPECT_EQ(ReadFile(inst / "Rotfall"), before);
  EXPECT_TRUE(Running(inst / "Rotfall").empty()) << "nothing was started";

  // The installation as it was starts and runs (its master announces nothing now).
  fixtures::MasterServerProcess quiet;
  ASSERT_GT(quiet.Port(), 0);
  fs::remove_all(inst / "logs");
  fs::create_directories(inst / "logs");
  StartGame(quiet.GameArgs());
  EXPECT_TRUE(Serve([&] { return Logs().find("First frame shown") != std::string::npos || !game->Status(); }, 150))
      << Logs();
  EXPECT_NE(Logs().find("First frame shown"), std::string::npos) << Logs();
  EXPECT_TRUE(game->Status()) << Logs();
}
