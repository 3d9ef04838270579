// Maps drawn through OpenGL (Xvfb and Mesa in the test run) and read back:
// tiles, flips and objects land on the right pixels, a night map is dark
// but for its lights (also inside a render target, as the engine's frame
// draws), and a server's null driver makes no GL context at all.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "MapRenderFixture.h"
#include "core/Engine.h"
#include "platform/GLShader.h"
#include "platform/Window.h"
#include "world/Camera.h"
#include "world/MapRender.h"

using namespace map_render;

namespace {

// A light that paints a white square of its size into the light image.
class TSquareLight : public TEntity {
  RF_CLASS(TSquareLight, TEntity)
 public:
  int RenderLighting() override {
    auto g = CurrentGraphics();
    SetBlend(LIGHTBLEND);
    g->SetColor(255, 255, 255);
    SetAlpha(1);
    g->DrawRect(X, Y, float(CollisionBoxWidth), float(CollisionBoxHeight));
    SetBlend(ALPHABLEND);
    return 0;
  }
};
RF_REGISTER(TSquareLight) {}

void ExpectPixel(const TPixmap& p, int x, int y, uint32_t rgb, int tolerance = 2) {
  const uint32_t got = p.ReadPixel(x, y);
  for (int shift : {16, 8, 0}) {
    const int a = int((got >> shift) & 255), b = int((rgb >> shift) & 255);
    EXPECT_NEAR(a, b, tolerance) << "pixel " << x << "," << y << " is " << std::hex << got << " not " << rgb;
  }
}

class MapRenderGLTest : public GLWindowTest {
 protected:
  void TearDown() override {
    GameEngine = nullptr;
    GLWindowTest::TearDown();
  }
};

TEST_F(MapRenderGLTest, TilesFlipsAndObjectsLandOnTheirPixels) {
  // Left half of frame 0 is red, right half white: a flip shows.
  auto map = MakeMap(30, 20, [](int x, int y) { return (x + y) % 3; });
  auto half = TPixmap::Create(TILE * 4, TILE);
  for (int f = 0; f < 4; ++f)
    for (int y = 0; y < TILE; ++y)
      for (int x = 0; x < TILE; ++x) half->WritePixel(f * TILE + x, y, x < TILE / 2 ? TILE_COLOURS[f] : 0xFFFFFFFF);
  map->Tileset->_sourceImage = TPlatformImage::FromPixmap(*half, 0);
  map->Tileset->URL = "test:halves";
  map->Tileset->RecalculateFrames();
  map->Layers[0]->TileAt(3, 2)->FlipHorizontal = 1;
  auto crate = NewObject<TEntity>();
  crate->Image = SolidFrames({0xFFE0E000}, 8, "test:crate");
  crate->X = 40 + 16, crate->Y = 40 + 16;

  PixmapRef shot = RenderMapToPixmap(*map, {.CameraX = 16, .CameraY = 16});
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->Width(), 320);
  ASSERT_EQ(shot->Height(), 240);
  if (const char* out = std::getenv("ROTFALL_MAP_RENDER_OUT")) {
    std::vector<uint8_t> bytes;
    std::string error;
    SavePNG(*shot, bytes, error);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Tile (1, 1) at the screen's corner shows frame 2; (2, 1) frame 0.
  ExpectPixel(*shot, 3, 3, TILE_COLOURS[2] & 0xFFFFFF);
  ExpectPixel(*shot, 12, 3, 0xFFFFFF);
  ExpectPixel(*shot, 16 + 3, 3, TILE_COLOURS[0] & 0xFFFFFF);
  // The flipped tile (3, 2) of frame 2: white on the left, colour on the right.
  ExpectPixel(*shot, 32 + 3, 16 + 3, 0xFFFFFF);
  ExpectPixel(*shot, 32 + 12, 16 + 3, TILE_COLOURS[2] & 0xFFFFFF);
  // The crate over the tiles.
  ExpectPixel(*shot, 42, 42, 0xE0E000);
  ExpectPixel(*shot, 49, 49, TILE_COLOURS[2] & 0xFFFFFF);  // tile (4, 4) beside it
}

TEST_F(MapRenderGLTest, DaylightDimsTheTiles) {
  auto map = MakeMap(30, 20, [](int, int) { return 3; });
  map->LightPercentage = 0.5f;
  PixmapRef shot = RenderMapToPixmap(*map, {});
  ASSERT_TRUE(shot);
  ExpectPixel(*shot, 100, 100, 0x7F7F7F);
}

TEST_F(MapRenderGLTest, NightMapShowsOnlyItsLights) {
  auto map = MakeMap(30, 20, [](int, int) { return 3; });
  map->NightTime = 1;
  auto light = NewObject<TSquareLight>();
  light->X = 100, light->Y = 60;
  light->CollisionBoxWidth = light->CollisionBoxHeight = 32;

  PixmapRef shot = RenderMapToPixmap(*map, {.CameraX = 20, .CameraY = 10});
  ASSERT_TRUE(shot);
  ASSERT_TRUE(map->LightTarget) << "the light image lives on the GPU";
  ExpectPixel(*shot, 80 + 16, 50 + 16, 0xFFFFFF);  // lit
  ExpectPixel(*shot, 80 + 1, 50 + 1, 0xFFFFFF);
  ExpectPixel(*shot, 80 - 2, 50 + 16, 0x000000);   // dark around it
  ExpectPixel(*shot, 80 + 34, 50 + 16, 0x000000);
  ExpectPixel(*shot, 5, 5, 0x000000);

  // A camera flash lifts the ambient level to half its alpha.
  FlashCamera(1000, 255, 255, 255);
  UpdateCamera();
  PositionCamera(20, 10);
  ASSERT_EQ(Camera().FlashAlpha, 1.0f);
  shot = RenderMapToPixmap(*map, {.CameraX = 20, .CameraY = 10});
  ExpectPixel(*shot, 5, 5, 0x808080);
  ExpectPixel(*shot, 80 + 16, 50 + 16, 0xFFFFFF);

  // A day map drawn with --night gets the same treatment.
  ResetCamera();
  map->NightTime = 0;
  shot = RenderMapToPixmap(*map, {.CameraX = 20, .CameraY = 10, .Night = 1});
  ExpectPixel(*shot, 5, 5, 0x000000);
  ExpectPixel(*shot, 80 + 16, 50 + 16, 0xFFFFFF);
  shot = RenderMapToPixmap(*map, {.CameraX = 20, .CameraY = 10});
  // No lighting: RenderMapToPixmap leaves an earlier light image unused.
  ExpectPixel(*shot, 5, 5, 0xFFFFFF);
}

TEST_F(MapRenderGLTest, LightingKeepsDrawingIntoTheFramesRenderTarget) {
  // The engine draws its world into a render target at the game size
  // projected onto the window; the lights must not send it to the window.
  GameEngine = NewObject<TGameEngine>();
  GraphicsConfig().GameWidth = 160;
  GraphicsConfig().GameHeight = 120;
  EmulateResolution(160, 120, 0);
  std::string error;
  auto frame = TRenderTarget::Create(320, 240, error);
  ASSERT_TRUE(frame) << error;
  auto map = MakeMap(30, 20, [](int, int) { return 3; });
  auto light = NewObject<TSquareLight>();
  light->X = 16, light->Y = 16;
  light->CollisionBoxWidth = light->CollisionBoxHeight = 16;

  g->SetClsColor(0, 0, 255);
  g->Cls();
  frame->Bind(*g);
  PositionCamera(0, 0);
  map->GenerateLighting();
  EXPECT_EQ(TRenderTarget::Current(), frame.get());
  EXPECT_EQ(GraphicsWidth(), 160) << "the game resolution is back";
  map->Render();
  map->RenderLighting();
  TRenderTarget::Unbind(*g);
  PixmapRef window = GrabPixmap(0, 0, 160, 120);
  ExpectPixel(*window, 80, 60, 0x0000FF);  // the window itself untouched

  SetBlend(SOLIDBLEND);
  frame->Draw(*g, 0, 0, 160, 120);
  g->Flush();
  PixmapRef shot = GrabPixmap(0, 0, 160, 120);
  // One virtual pixel is two window pixels; the light covers virtual 16..31.
  ExpectPixel(*shot, 24, 24, 0xFFFFFF);
  ExpectPixel(*shot, 8, 8, 0x000000);
  ExpectPixel(*shot, 40, 24, 0x000000);
  SetBlend(ALPHABLEND);
}

TEST_F(MapRenderGLTest, PictureFileOfAMap) {
  std::string dir = (std::filesystem::temp_directory_path() / "rfmaprender.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  auto map = MakeMap(30, 20, [](int, int) { return 1; });
  std::string error;
  ASSERT_EQ(RenderMapToPNG(*map, {}, 320, 240, dir + "/map.png", error), 1) << error;
  std::ifstream in(dir + "/map.png", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  PixmapRef p = LoadPNG(bytes, error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->Width(), 320);
  EXPECT_EQ(p->Height(), 240);
  ExpectPixel(*p, 200, 100, TILE_COLOURS[1] & 0xFFFFFF);
  // A folder that is not there: an error, no crash.
  EXPECT_EQ(RenderMapToPNG(*map, {}, 320, 240, dir + "/missing/map.png", error), 0);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST_F(MapRenderGLTest, LightsFoundByDistanceWhenThereIsAClassForThem) {
  auto map = MakeMap(4, 4, [](int, int) { return 0; });
  EntityRef found;
  const TTypeId* lightType = TTypeId::ForName("TLight");
  if (!lightType) {
    EXPECT_EQ(map->DistanceFromLight(0, 0, found), 9999999.0f);
    EXPECT_FALSE(found);
    GTEST_SKIP() << "no light class in this build";
  }
  auto a = std::dynamic_pointer_cast<TEntity>(lightType->Create());
  auto b = std::dynamic_pointer_cast<TEntity>(lightType->Create());
  a->X = 100, a->CollisionBoxWidth = 10, a->CollisionBoxHeight = 10;  // centre (105, 5)
  b->X = 0, b->Y = 200;
  EXPECT_FLOAT_EQ(map->DistanceFromLight(105, 25, found), 20.0f);
  EXPECT_EQ(found, a);
}

TEST_F(MapRenderGLTest, BeforeAnyLightImageTilesDarkenAwayFromLights) {
  const TTypeId* lightType = TTypeId::ForName("TLight");
  if (!lightType) GTEST_SKIP() << "no light class in this build";
  auto map = MakeMap(30, 20, [](int, int) { return 3; });
  auto light = std::dynamic_pointer_cast<TEntity>(lightType->Create());
  light->X = 96, light->Y = 96;
  light->CollisionBoxWidth = light->CollisionBoxHeight = 0;
  PositionCamera(0, 0);
  g->SetClsColor(0, 0, 0);
  g->Cls();
  light->Visible = 0;  // only its light counts here
  map->Render();
  map->RenderLighting();
  EXPECT_FALSE(map->LightTarget);
  g->Flush();
  PixmapRef shot = GrabPixmap(0, 0, 320, 240);
  const int nearLight = int(shot->ReadPixel(96, 96) & 255), far = int(shot->ReadPixel(300, 220) & 255);
  EXPECT_GT(nearLight, 200);
  EXPECT_LT(far, 16);
}

// The server's drawing: the whole frame with night lighting runs through
// the null driver, which draws nothing, and no GL context is ever made.
TEST(MapRenderNullTest, ServerDrawsNothingAndMakesNoGLCall) {
  ResetWorldState();
  ResetGraphicsState();
  GraphicsConfig() = TGraphicsConfig{};
  GraphicsConfig().IsServer = 1;
  ASSERT_EQ(CreateGLGraphics(), 1);
  auto g = CurrentGraphics();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Driver().ToString(), "Null");
  auto map = MakeMap(30, 20, [](int x, int) { return x % 4; });
  map->NightTime = 1;
  auto light = NewObject<TSquareLight>();
  light->CollisionBoxWidth = light->CollisionBoxHeight = 32;
  auto crate = NewObject<TEntity>();
  crate->Image = SolidFrames({0xFFE0E000}, 8, "test:crate");
  map->GenerateLighting();
  map->Render();
  map->RenderLighting();
  EXPECT_FALSE(RenderMapToPixmap(*map, {.Night = 1}));
  EXPECT_FALSE(map->LightTarget);
  EXPECT_FALSE(map->LightImage);
  EXPECT_EQ(GLContextSeq(), 0) << "no GL context was made";
  SetGraphics(nullptr);
  ResetGraphicsState();
  GraphicsConfig() = TGraphicsConfig{};
  ResetWorldState();
  ClearImageCaches();
}

}  // namespace
