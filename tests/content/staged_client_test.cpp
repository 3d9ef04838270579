// The staged installation (build/game) started as a client in the test's
// X display, from a copy in a temporary folder with a throw-away home and
// our master server: its window is grabbed from the display (ffmpeg's X11
// grabber) and the menu's lower band, below the pulsing title, must match a
// reference picture: once loading is over, the account screen's buttons and
// version line in the menu font over the backdrop.
//
// The reference is tests/content/staged_client_menu.png. To make it again
// after an intended change, run with ROTFALL_CLIENT_SHOT_OUT=<file.png>, look
// at the picture and copy it there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Pixmap.h"
#include "platform/Process.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "support/ReferencePicture.h"
#include "support/StagedInstall.h"

namespace fs = std::filesystem;

namespace {

// The window's size in the staged settings, and the band compared: virtual
// rows 140..240 of the 320 x 240 menu, enlarged three times.
constexpr int kWindowW = 960, kWindowH = 720, kBandTop = 420;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (fs::exists(fs::path(all.substr(start, end - start)) / program)) return true;
    start = end + 1;
  }
  return false;
}

class StagedClient : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (tools/deps.sh installs it)";
    std::string staged = std::string(ROTFALL_BINARY_DIR) + "/game";
    ASSERT_TRUE(fs::is_regular_file(staged + "/data/game.dat")) << "the \"game\" target has not staged " << staged;
    inst = root + "/inst";
    home = root + "/home";
    fs::create_directories(home);
    fixtures::InstallStagedCopy(staged, inst);
  }

  // The whole X screen, or none when the grabber failed.
  PixmapRef GrabScreen() {
    std::string out = root + "/screen.png";
    fs::remove(out);
    ProcessRef p = TProcess::Create({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i",
                                     std::getenv("DISPLAY"), "-frames:v", "1", out});
    while (p && (p->Status() || p->IOAvailable())) {
      if (p->IOAvailable()) p->ReadLine();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string error;
    std::vector<uint8_t> bytes = ReadBytes(out);
    return bytes.empty() ? nullptr : LoadPNG(bytes, error);
  }

  // The compared band of the window, which the window system centres.
  static PixmapRef Band(const TPixmap& screen) {
    int left = (screen.Width() - kWindowW) / 2, top = (screen.Height() - kWindowH) / 2;
    if (left < 0 || top < 0) return nullptr;
    PixmapRef band = TPixmap::Create(kWindowW, kWindowH - kBandTop);
    for (int y = 0; y < band->Height(); ++y)
      for (int x = 0; x < band->Width(); ++x) band->WritePixel(x, y, screen.ReadPixel(left + x, top + kBandTop + y));
    return band;
  }

  std::string inst, home;
};

}  // namespace

TEST_F(StagedClient, MenuMatchesTheReference) {
  std::string error;
  PixmapRef want = LoadPNG(ReadBytes(std::string(ROTFALL_SOURCE_DIR) + "/tests/content/staged_client_menu.png"), error);
  const char* out = std::getenv("ROTFALL_CLIENT_SHOT_OUT");
  ASSERT_TRUE(want || out) << "tests/content/staged_client_menu.png is missing";

  fixtures::MasterServerProcess master;
  ASSERT_NE(master.Port(), 0);
  std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "HOME=" + home, "ALSOFT_DRIVERS=null",
                                   inst + "/Rotfall"};
  for (const std::string& a : master.GameArgs()) argv.push_back(a);
  ProcessRef game = TProcess::Create(argv);
  ASSERT_TRUE(game);

  // Intro slides, then the loading screen loads everything: poll the window
  // until the band settles on the reference, at most 120 s (a loaded machine).
  PixmapRef band;
  double best = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (game->Status() && std::chrono::steady_clock::now() < deadline) {
    while (game->IOAvailable()) game->ReadLine();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PixmapRef screen = GrabScreen();
    ASSERT_TRUE(screen) << "ffmpeg could not grab the display";
    band = Band(*screen);
    ASSERT_TRUE(band) << "the screen is smaller than the game's window";
    if (!want) {
      // Making a new reference: wait for the loading to end.
      if (std::chrono::steady_clock::now() > deadline - std::chrono::seconds(105)) break;
      continue;
    }
    best = std::min(best, PixelMismatch(*band, *want));
    if (best < 0.003) break;
  }
  bool ran = game->Status() != 0;
  game->Terminate();
  ASSERT_TRUE(ran) << "the client ended by itself";
  ASSERT_TRUE(band);
  if (out) {
    ASSERT_TRUE(SavePictureFile(*band, out)) << out;
  }
  if (want) {
    EXPECT_LT(best, 0.003) << "the client's menu never matched the reference";
  }
}
