// A following survivor and the statistics display drawn through OpenGL
// (Xvfb and Mesa in the test run) with the archive's pictures and font,
// read back: the follow circle lies on the layer below the survivor, the
// survivor and its shadow on its own, and the display's caption and value
// inside its box at the display's alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../world/MapRenderFixture.h"
#include "../world/WorldFixture.h"
#include "game/StatsDisplay.h"
#include "game/Survivor.h"
#include "game/Zombie.h"
#include "core/Pak.h"
#include "platform/Pixmap.h"
#include "world/MapRender.h"

using namespace map_render;

namespace {

class SurvivorDrawTest : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    if (!Ready()) return;
    RegisterPakScheme();
    pak = TPakFile::New();
    ASSERT_EQ(pak->Load(std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat"), 1);
    ResetZombies();
  }
  void TearDown() override {
    ResetZombies();
    pak.reset();
    DisposeAllPakFiles();
    GLWindowTest::TearDown();
  }
  // Pixels in the rectangle that differ from the black floor.
  static int Inked(const TPixmap& p, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += (p.ReadPixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
    return n;
  }
  PakRef pak;
};

TEST_F(SurvivorDrawTest, TheFollowCircleTheSurvivorAndTheDisplayLandOnTheirPixels) {
  // Two black layers; the survivor stands on the upper one.
  auto map = MakeMap(20, 15, [](int, int) { return 3; });
  auto upper = NewObject<TMapLayer>();
  map->AddLayer(upper);
  upper->Resize(20, 15);
  map->Tileset = SolidFrames({0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}, TILE, "test:black");
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 15; ++y) upper->TileAt(x, y)->Frame = -1;

  auto survivor = NewObject<TSurvivor>();
  ASSERT_TRUE(survivor->Image) << "the survivor's picture is missing from the archive";
  survivor->X = 200, survivor->Y = 104, survivor->LayerIndex = 1;
  survivor->_followingPlayer = 1;
  survivor->_radiusAlpha = 1;
  auto display = NewObject<TGameStatsDisplay>();
  display->X = 8, display->Y = 8, display->LayerIndex = 1;
  display->BoundingBoxWidth = 112, display->BoundingBoxHeight = 32;
  display->_currentStatName = "Global\nZombies Killed";
  display->_currentStatValue = "1,234";
  display->_delta = 1;

  PixmapRef shot = RenderMapToPixmap(*map, {});
  ASSERT_TRUE(shot);
  if (const char* out = std::getenv("ROTFALL_SURVIVOR_DRAW_OUT")) {
    std::vector<uint8_t> bytes;
    std::string error;
    SavePNG(*shot, bytes, error);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const int cx = 200 + 16, cy = 104 + 16;
  // The circle's white rim, 100 pixels from the survivor's centre, and its faint blue inside.
  const uint32_t rim = shot->ReadPixel(cx + 100, cy) & 0xFFFFFF;
  EXPECT_GT(int(rim & 255), 200) << std::hex << rim;
  const uint32_t inside = shot->ReadPixel(cx + 60, cy + 20) & 0xFFFFFF;
  EXPECT_GT(int(inside & 255), int((inside >> 16) & 255)) << std::hex << inside;
  // The survivor itself.
  EXPECT_GT(Inked(*shot, 200, 104, 32, 32), 60);
  // The display's text inside its box, nothing right of it.
  EXPECT_GT(Inked(*shot, 8, 8, 112, 32), 40);
  EXPECT_EQ(Inked(*shot, 124, 8, 10, 32), 0);
}

// The display lays its text out on its stored bounding box, not on its
// collision box: with a collision box many times larger, the caption still
// fits the bounding width and the value sits on the bounding box's bottom
// edge; nothing is drawn right of or below it.
TEST_F(SurvivorDrawTest, TheDisplaysTextKeepsToItsBoundingBoxNotItsCollisionBox) {
  auto map = MakeMap(20, 15, [](int, int) { return 3; });
  map->Tileset = SolidFrames({0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}, TILE, "test:black");
  auto display = NewObject<TGameStatsDisplay>();
  display->X = 8, display->Y = 8, display->LayerIndex = 0;
  display->BoundingBoxWidth = 112, display->BoundingBoxHeight = 40;
  display->CollisionBoxX = display->CollisionBoxY = 0;
  display->CollisionBoxWidth = 600, display->CollisionBoxHeight = 200;
  display->_currentStatName = "Global\nZombies Killed In The Whole Wide World";
  display->_currentStatValue = "1,234";
  display->_delta = 1;

  PixmapRef shot = RenderMapToPixmap(*map, {});
  ASSERT_TRUE(shot);
  EXPECT_GT(Inked(*shot, 8, 8, 112, 40), 40);
  EXPECT_EQ(Inked(*shot, 124, 0, shot->Width() - 124, shot->Height()), 0) << "text right of the bounding box";
  EXPECT_EQ(Inked(*shot, 0, 8 + 40 + 4, 124, shot->Height() - 52), 0) << "text below the bounding box";
  // The value on the bottom edge: ink in the box's lowest rows.
  EXPECT_GT(Inked(*shot, 8, 8 + 40 - 10, 112, 10), 0);
}

}  // namespace
