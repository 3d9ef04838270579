// rfmap render started as a real process on the staged installation (under
// Xvfb and Mesa in the test run): the hub map against its reference
// picture, the camera and size options, and mistakes on the command line.
//
// The reference is tests/content/hub_render.png. To make it again after an
// intended change of the hub, its tileset or the renderer, run
//   rfmap -C build/game render 'pak::Bin\maps\hub.map' hub_render.png
// look at the picture and copy it there.
#include <gtest/gtest.h>

#include "RfmapRun.h"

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

namespace fs = std::filesystem;

namespace {

const std::string GAME = std::string(ROTFALL_BINARY_DIR) + "/game";
const std::string HUB = "pak::Bin\\maps\\hub.map";

// Every run reads the staged installation's content.
TRun Rfmap(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-C", GAME};
  all.insert(all.end(), args.begin(), args.end());
  return RunRfmap(all);
}

PixmapRef ReadPNG(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::string error;
  PixmapRef p = LoadPNG(bytes, error);
  EXPECT_TRUE(p) << path << ": " << error;
  return p;
}

// Pixels of a whose colour differs from b's at (x + dx, y + dy) by more than
// tolerance in some channel.
int DifferentPixels(const TPixmap& a, const TPixmap& b, int dx = 0, int dy = 0, int tolerance = 8) {
  int different = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const uint32_t p = a.ReadPixel(x, y), q = b.ReadPixel(x + dx, y + dy);
      for (int shift : {16, 8, 0})
        if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > tolerance) {
          ++different;
          break;
        }
    }
  return different;
}

class RfmapRender : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ASSERT_TRUE(fs::is_regular_file(RFMAP)) << RFMAP;
    ASSERT_TRUE(fs::is_regular_file(GAME + "/data/game.dat")) << "the game is not staged";
  }
  std::string Path(const std::string& rel) { return root + "/" + rel; }
};

TEST_F(RfmapRender, HubMatchesItsReferencePicture) {
  TRun run = Rfmap({"render", HUB, Path("hub.png")});
  ASSERT_EQ(run.code, 0) << run.output;
  PixmapRef shot = ReadPNG(Path("hub.png"));
  PixmapRef reference = ReadPNG(std::string(ROTFALL_SOURCE_DIR) + "/tests/content/hub_render.png");
  ASSERT_TRUE(shot && reference);
  ASSERT_EQ(shot->Width(), 320);
  ASSERT_EQ(shot->Height(), 240);
  ASSERT_EQ(reference->Width(), 320);
  // Drivers may round a few edges differently; the picture must be the same.
  EXPECT_LE(DifferentPixels(*shot, *reference), 320 * 240 / 200);
}

// Every shipped map against its whole-map reference picture in docs/maps
// (content/README.md says how to make one again), and every map has one.
TEST_F(RfmapRender, EveryMapMatchesItsReferencePicture) {
  const fs::path pictures = fs::path(ROTFALL_SOURCE_DIR) / "docs" / "maps";
  int maps = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(ROTFALL_SOURCE_DIR) / "content" / "Maps")) {
    if (entry.path().extension() != ".txt") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    ++maps;
    const fs::path reference_path = pictures / (name + ".png");
    ASSERT_TRUE(fs::is_regular_file(reference_path)) << "no reference picture " << reference_path;
    PixmapRef reference = ReadPNG(reference_path.string());
    ASSERT_TRUE(reference);
    const std::string size = std::to_string(reference->Width()) + "x" + std::to_string(reference->Height());
    TRun run = Rfmap({"render", "pak::Bin\\Maps\\" + name + ".map", Path(name + ".png"), "--size", size});
    ASSERT_EQ(run.code, 0) << run.output;
    PixmapRef shot = ReadPNG(Path(name + ".png"));
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->Width(), reference->Width());
    ASSERT_EQ(shot->Height(), reference->Height());
    EXPECT_LE(DifferentPixels(*shot, *reference), shot->Width() * shot->Height() / 200);
  }
  EXPECT_GT(maps, 0);
}

TEST_F(RfmapRender, CameraAndSizeCutTheSameView) {
  ASSERT_EQ(Rfmap({"render", HUB, Path("whole.png"), "--size", "400x300"}).code, 0);
  TRun part = Rfmap({"render", HUB, Path("part.png"), "--cam", "48,32", "--size", "96x64"});
  ASSERT_EQ(part.code, 0) << part.output;
  PixmapRef whole = ReadPNG(Path("whole.png")), cut = ReadPNG(Path("part.png"));
  ASSERT_TRUE(whole && cut);
  ASSERT_EQ(cut->Width(), 96);
  ASSERT_EQ(cut->Height(), 64);
  EXPECT_LE(DifferentPixels(*cut, *whole, 48, 32), 96 * 64 / 200);
  // By night the lights are multiplied over the day's picture: nothing gets
  // brighter, near the lamps it is as bright as by day, away from them dark.
  ASSERT_EQ(Rfmap({"render", HUB, Path("night.png"), "--night", "--size", "400x300"}).code, 0);
  PixmapRef night = ReadPNG(Path("night.png"));
  ASSERT_TRUE(night);
  int brighter = 0, darker = 0, lit = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint32_t n = night->ReadPixel(x, y), d = whole->ReadPixel(x, y);
      for (int shift : {16, 8, 0}) {
        const int nc = int((n >> shift) & 255), dc = int((d >> shift) & 255);
        brighter += nc > dc + 2;
        darker += nc + 16 < dc;
        lit += dc > 64 && nc + 8 >= dc;
      }
    }
  EXPECT_EQ(brighter, 0);
  EXPECT_GT(darker, 400 * 300);
  EXPECT_GT(lit, 400 * 300 / 10) << "the hub's lamps light their rooms";
}

TEST_F(RfmapRender, MistakesAreReportedNotDrawn) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"render", HUB, Path("a.png"), "--cam", "12"}, 2, "--cam wants X,Y"},
      {{"render", HUB, Path("a.png"), "--cam", "x,3"}, 2, "--cam wants X,Y"},
      {{"render", HUB, Path("a.png"), "--size", "0x10"}, 2, "--size wants WxH"},
      {{"render", HUB, Path("a.png"), "--size", "99999x10"}, 2, "--size wants WxH"},
      {{"render", HUB, Path("a.png"), "--zoom"}, 2, "usage: rfmap"},
      {{"render", HUB}, 2, "usage: rfmap"},
      {{"render", Path("missing.map"), Path("a.png")}, 1, "cannot load"},
      {{"render", HUB, Path("no/such/folder/a.png")}, 1, "cannot render"},
  };
  for (const Case& c : cases) {
    TRun run = Rfmap(c.args);
    EXPECT_EQ(run.code, c.code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(Path("a.png")));
}

}  // namespace
