// The server's graphics: images keep sizes and masks, drawing does nothing.
#include <gtest/gtest.h>

#include <vector>

#include "core/Engine.h"
#include "core/Services.h"
#include "platform/Graphics.h"
#include "platform/Pixmap.h"

namespace {

// The current graphics, the engine and the services are global, so all three are cleared at the
// end; otherwise a later test could meet this one's server set-up.
class NullGraphicsTest : public ::testing::Test {
 protected:
  static GraphicsRef OpenNullGraphics() {
    GraphicsRef g = CreateNullGraphics();
    SetGraphics(g);
    return g;
  }
  void SetUp() override { SetGraphics(nullptr); }
  void TearDown() override {
    SetGraphics(nullptr);
    GameEngine = nullptr;
    ResetServices();
  }
};

// The settings ask for 1920 x 1080 at depth 32 and 144 Hz, while the context must report 640 x
// 480, depth 0 and 60 Hz. A value passed through from the configuration would therefore show.
TEST_F(NullGraphicsTest, ServerStartUpOpensTheNullContextWhateverTheSettings) {
  GameEngine = std::make_shared<TGameEngine>();
  TGameINIFile& cfg = GameEngine->Config();
  cfg.Game_IsServer = 1;
  cfg.Graphics_Width = 1920;
  cfg.Graphics_Height = 1080;
  cfg.Graphics_Depth = 32;
  cfg.Graphics_Hertz = 144;
  cfg.Graphics_Aspect = "16:9";
  ASSERT_EQ(GameEngine->SetupGraphics(), 1);
  GraphicsRef g = CurrentGraphics();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Driver().ToString(), "Null");
  EXPECT_EQ(g->Window(), nullptr);
  const TGraphicsSettings& s = g->GetSettings();
  EXPECT_EQ(s.Width, 640);
  EXPECT_EQ(s.Height, 480);
  EXPECT_EQ(s.Depth, 0);
  EXPECT_EQ(s.Hertz, 60);
  EXPECT_EQ(s.Flags, 0);
  EXPECT_EQ(cfg.Graphics_GameWidth, 422);
  // A frame on a server draws nothing and presents nothing.
  GameEngine->RenderWorldOuter();
}

TEST_F(NullGraphicsTest, AnimationFramesKeepSizesAndMasks) {
  GraphicsRef g = OpenNullGraphics();
  // 64 x 32: a solid 4 x 4 block in the top-left corner of every 16 x 16 cell.
  TPixmap sheet(64, 32);
  // Eight cells, four across and two down. Each mask must count 4 * 4 = 16 solid pixels, with (3,
  // 3) the last inside on the diagonal and (4, 4) the first outside.
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 4; ++cx)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) sheet.WritePixel(cx * 16 + x, cy * 16 + y, 0xFF00FF00u);
  auto image = TPlatformImage::FromAnimPixmap(sheet, 16, 16, 0, -1, 0);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->FrameCount(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    auto* frame = dynamic_cast<TNullImageFrame*>(image->Frame(i, g->Driver()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Width, 16);
    EXPECT_EQ(frame->Height, 16);
    EXPECT_EQ(frame->name, 0);
    const TCollisionMask& mask = image->Mask(i);
    EXPECT_EQ(mask.Width(), 16);
    EXPECT_EQ(mask.CountSolid(), 16);
    EXPECT_TRUE(mask.Solid(3, 3));
    EXPECT_FALSE(mask.Solid(4, 4));
    g->DrawImage(*image, 10.0f * i, 5.0f, i);
  }
  // Pixel collisions still work on the server.
  EXPECT_TRUE(ImagesCollide(*image, 0, 0, 0, *image, 3, 3, 5));
  // At (3, 3) the blocks share one pixel. At (4, 0) the 16 x 16 frames still overlap but the
  // blocks only touch, columns 0 to 3 against 4 to 7, so comparing frame boxes instead of masks
  // would fail here.
  EXPECT_FALSE(ImagesCollide(*image, 0, 0, 0, *image, 4, 0, 5));
}

// Unequal odd sizes reveal a swapped or rounded width and height.
TEST_F(NullGraphicsTest, GrabbingGivesThePixmapSizeAskedFor) {
  GraphicsRef g = OpenNullGraphics();
  PixmapRef p = g->GrabPixmap(100, 200, 33, 17);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Width(), 33);
  EXPECT_EQ(p->Height(), 17);
}

}  // namespace
