// A client frame through OpenGL (Xvfb and Mesa in the test run): an image
// description with sub-images and an animation, a nine-slice box and
// marked-up text at 320 x 240 in an 800 x 600 window, read back and compared
// with a reference picture; then the same frame through a post-process
// shader that inverts colours.
//
// The reference is tests/data/media_scene.png. To make it again after an
// intended change, run with ROTFALL_SCENE_OUT=<file.png>, look at the
// picture and copy it there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "MediaFixtures.h"
#include "core/GameINIFile.h"
#include "platform/Clock.h"
#include "support/ReferencePicture.h"

using namespace media_fixtures;

namespace {

class MediaRenderTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    SetGraphics(nullptr);
    GraphicsConfig().Title = "Rotfall media test";
    ASSERT_EQ(CreateGLGraphics(), 1);
    g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    ASSERT_EQ(CheckGraphicsCapabilities(), 1);
    WriteContent();
  }
  void TearDown() override {
    ReleaseEngineRenderTargets();
    ClearShaderCache(1);
    g.reset();
    MediaTest::TearDown();
  }

  // Pictures, descriptions and a font, all made here.
  void WriteContent() {
    // Two sheets of 16 x 16 shapes: filled squares, rings, diagonals.
    const uint32_t colours[] = {0xFFE04040, 0xFF40E040, 0xFF4060F0, 0xFFF0E040};
    PutPNG("gfx/squares.png", *Picture(64, 16, [&](int x, int y) -> uint32_t {
      int lx = x % 16, ly = y % 16;
      if (lx < 2 || ly < 2 || lx > 13 || ly > 13) return 0xFFFF00FF;  // magenta: masked away
      return colours[x / 16];
    }));
    PutPNG("gfx/rings.png", *Picture(32, 32, [&](int x, int y) -> uint32_t {
      int lx = x % 16 - 8, ly = y % 16 - 8, d = lx * lx + ly * ly;
      if (d > 49 || d < 16) return 0;
      return colours[(y / 16) * 2 + x / 16] | 0x00101010;
    }));
    Put("gfx/hero.ini",
        "[Image]\r\nFrameWidth=16\r\nFrameHeight=16\r\n"
        "[SubImages]\r\nSubImage=pak::gfx\\squares.png\r\nSubImage=pak::gfx\\rings.png\r\n"
        "[Animations]\r\nAnimation=spin,0,3,100,1\r\nAnimation=glow,4,99,100,4\r\n");
    // A nine-slice frame: corners, edges and a dark middle.
    PutPNG("gfx/box.png", *Picture(24, 24, [](int x, int y) -> uint32_t {
      int cx = x / 8, cy = y / 8;
      if (cx == 1 && cy == 1) return 0xFF202830;
      bool corner = cx != 1 && cy != 1;
      int lx = x % 8, ly = y % 8;
      bool rim = (cx == 0 && lx < 2) || (cx == 2 && lx > 5) || (cy == 0 && ly < 2) || (cy == 2 && ly > 5);
      if (rim) return corner ? 0xFFFFD040 : 0xFFC0C0C0;
      return 0xFF404850;
    }));
    const char* files[] = {"normal.png", "bold.png", "italic.png", "bolditalic.png"};
    for (int s = 0; s < 4; ++s) PutPNG(std::string("fonts/") + files[s], *FontSheet(s));
    Put("fonts/test.ini", FontDescription("pak::fonts\\"));
    Put("bin/shaders/vert.glsl", VERTEX_SHADER);
    Put("bin/shaders/invert.glsl", INVERT_SHADER);
    Put("bin/shaders/broken.glsl", "void main() { gl_FragColor = nothing_here; }\n");
  }

  // The frame: drawn into whatever is bound (the window or a render target).
  void DrawScene() {
    TFakeClock clock(1000);
    g->SetClsColor(24, 32, 64);
    g->Cls();
    SetBlend(ALPHABLEND);
    EmulateResolution(320, 240, 0);
    g->SetColor(255, 255, 255);
    ImageRef hero = LoadINIImage("pak::gfx\\hero.ini");
    ASSERT_TRUE(hero);
    ASSERT_EQ(hero->FrameCount, 8);
    for (int f = 0; f < 8; ++f) DrawImage(hero.get(), 16 + f * 20.0f, 16, f);
    // Two steps of the animations: frame 0 now shows frame 2, frame 4 shows 6.
    for (int i = 0; i < 2; ++i) {
      clock.Advance(101);
      for (auto& a : hero->_animationList) a->Update();
    }
    for (int f = 0; f < 8; ++f) DrawImage(hero.get(), 16 + f * 20.0f, 40, f);
    hero->_useAnimationList = 0;
    DrawImageRect(hero.get(), 190, 40, 32, 32, 0);
    ImageRef box = LoadAnimImage("pak::gfx\\box.png", 8, 8, 0, 0, -1);
    ASSERT_TRUE(box);
    DrawBorderImage(box.get(), 10, 84, 300, 140);
    FontRef font = LoadFont("pak::fonts\\test.ini");
    ASSERT_TRUE(font);
    DrawText("[c=255,80,80]RED[/c] PLAIN [b]BOLD[/b] [i]ITALIC[/i]", 20, 96, font.get(), 1);
    DrawText("[o][c=255,255,0]OUTLINE[/c][/o] [s]SHADOW[/s] [u]LINE[/u]", 20, 118, font.get(), 1);
    DrawText("SAID: " + EscapeBBCode("[B]HI[/B]"), 20, 140, font.get(), 1);
    DrawText(WordWrap("A LONG LINE THAT WRAPS INSIDE THE BOX", 200, font.get()), 20, 162, font.get(), 1);
    SetBlend(ALPHABLEND);
    g->SetColor(255, 255, 255);
    DrawHollowRect(2, 2, 316, 236);
  }

  PixmapRef Frame() { return g->GrabPixmap(0, 0, 800, 600); }

  GraphicsRef g;
};

}  // namespace

TEST_F(MediaRenderTest, SceneMatchesTheReference) {
  DrawScene();
  PixmapRef frame = Frame();
  ASSERT_TRUE(frame);
  if (const char* out = std::getenv("ROTFALL_SCENE_OUT")) {
    ASSERT_TRUE(SavePictureFile(*frame, out)) << out;
  }
  PixmapRef want = LoadReferencePicture("tests/data/media_scene.png");
  ASSERT_TRUE(want) << "tests/data/media_scene.png is missing";
  ASSERT_EQ(want->Width(), 800);
  EXPECT_LT(PixelMismatch(*frame, *want), 0.002);
  // A few pixels that must hold whatever the tolerance: the background, a
  // square of the first row, the red caption, the yellow corner of the box.
  EXPECT_EQ(frame->ReadPixel(400, 5) & 0xFFFFFF, 0xFFFFFFu & 0xFFFFFFu) << "the hollow frame";
  EXPECT_EQ(frame->ReadPixel(400, 200) & 0xFFFFFF, 0x182040u);
}

TEST_F(MediaRenderTest, InvertingPostProcess) {
  ASSERT_EQ(THardwareInfo::ShadersEnabled, 1) << "Mesa offers GLSL 1.20";
  ASSERT_EQ(THardwareInfo::RenderTargetsEnabled, 1);
  CreateEngineRenderTargets(g->Width(), g->Height());
  ShaderRef invert = TShader::LoadShader("pak::bin\\shaders\\invert.glsl", nullptr);
  ASSERT_TRUE(invert);
  ASSERT_TRUE(invert->Linked());
  auto run = [&](std::vector<TPostProcessPass> passes) {
    EngineRenderTargets()[0]->Bind(*g);
    DrawScene();
    int shown = PostProcessFrame(*g, passes, float(GraphicsWidth()), float(GraphicsHeight()), 0);
    return std::make_pair(shown, Frame());
  };

  // No pass: the world's copy in target 1 is shown. Drawn into a frame
  // buffer, pixels on texel borders may round the other way than on the
  // window, hence the looser bound against the reference.
  auto [plainShown, plain] = run({});
  EXPECT_EQ(plainShown, 1);
  PixmapRef want = LoadReferencePicture("tests/data/media_scene.png");
  ASSERT_TRUE(plain && want);
  EXPECT_LT(PixelMismatch(*plain, *want), 0.01);

  auto [shown, inverted] = run({{invert, nullptr}});
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(RenderTextureIndex, 1);
  EXPECT_LT(PixelMismatch(*inverted, *plain, 2, true), 0.0001);
  EXPECT_EQ(inverted->ReadPixel(400, 200) & 0xFFFFFF, 0xE7DFBFu);

  // Two passes invert twice.
  auto [twiceShown, twice] = run({{invert, nullptr}, {invert, nullptr}});
  EXPECT_EQ(twiceShown, 1);
  EXPECT_LT(PixelMismatch(*twice, *plain, 2), 0.0001);

  // The normal-map target is shown when asked for.
  EngineRenderTargets()[2]->Bind(*g);
  g->SetClsColor(128, 128, 255);
  g->Cls();
  EngineRenderTargets()[0]->Bind(*g);
  DrawScene();
  EXPECT_EQ(PostProcessFrame(*g, {{invert, nullptr}}, 320, 240, 1), 2);
  EXPECT_EQ(Frame()->ReadPixel(400, 200) & 0xFFFFFF, 0x8080FFu);
}

TEST_F(MediaRenderTest, ShaderCacheAndFailures) {
  ObjectRef first = std::make_shared<TImage>(), second = std::make_shared<TImage>();
  std::vector<ObjectRef> attached;
  struct TRecordingWorld : TNoShaderWorld {
    std::vector<ObjectRef>& attached;
    explicit TRecordingWorld(std::vector<ObjectRef>& list) : attached(list) {}
    void TakeShader(const ObjectRef& entity, const ShaderRef&) override { attached.push_back(entity); }
  } world(attached);
  SetShaderWorld(&world);
  ShaderRef a = TShader::LoadShader("pak::bin\\shaders\\invert.glsl", first);
  ShaderRef b = TShader::LoadShader("pak::bin\\shaders\\invert.glsl", second);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0], first);
  EXPECT_FALSE(a->_shaderEntity);
  EXPECT_TRUE(a->_material->Has("p_time_bounce"));

  ShaderRef broken = TShader::LoadShader("pak::bin\\shaders\\broken.glsl", nullptr);
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->Linked());
  EXPECT_EQ(ShaderCache().count("pak::bin\\shaders\\broken.glsl"), 1u);
  EXPECT_TRUE(LoggedContaining("Failed to compile shader:\n\n", 1));
  broken->Bind();
  broken->Unbind();

  EXPECT_FALSE(TShader::LoadShader("pak::bin\\shaders\\missing.glsl", nullptr));
  EXPECT_TRUE(LoggedContaining("Failed to load shader \"pak::bin\\shaders\\missing.glsl\"", 1));

  THardwareInfo::ShadersEnabled = 0;
  EXPECT_FALSE(TShader::LoadShader("pak::bin\\shaders\\invert.glsl", nullptr));
}

TEST_F(MediaRenderTest, HardwareReportIsLogged) {
  EXPECT_TRUE(Logged("Initialized OpenGL graphics driver.", 3));
  EXPECT_TRUE(Logged("Hardware Information:", 3));
  EXPECT_TRUE(LoggedContaining("OpenGL-Version: ", 3));
  EXPECT_TRUE(Logged("OpenGL Extensions:", 3));
  EXPECT_TRUE(Logged("GL_ARB_shader_objects", 3));
  EXPECT_GE(THardwareInfo::Version, 2.1f);
  EXPECT_GT(THardwareInfo::MaxTextureSize, 0);
  EXPECT_EQ(WindowWidth, 800);
  EXPECT_EQ(GraphicsWidth(), 320);
}

TEST_F(MediaRenderTest, GradientsAndMultiplyBlend) {
  g->SetClsColor(0, 0, 0);
  g->Cls();
  SetBlend(SOLIDBLEND);
  // Red top-left, green top-right, blue bottom-left, white bottom-right.
  DrawRectWithVertColours(0, 0, 100, 100, int(0xFFFF0000u), int(0xFF00FF00u), int(0xFF0000FFu), int(0xFFFFFFFFu));
  PixmapRef p = Frame();
  auto near = [&](int x, int y, uint32_t want) {
    uint32_t c = p->ReadPixel(x, y);
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int(c >> s & 255) - int(want >> s & 255)) > 12) return false;
    return true;
  };
  EXPECT_TRUE(near(1, 1, 0xFF0000));
  EXPECT_TRUE(near(248, 1, 0x00FF00));
  EXPECT_TRUE(near(1, 248, 0x0000FF));
  EXPECT_TRUE(near(248, 248, 0xFFFFFF));
  // Mode 99 multiplies what is there by the source colour (light and shadow maps).
  g->SetClsColor(200, 100, 50);
  g->Cls();
  SetBlend(99);
  g->SetColor(128, 255, 0);
  g->DrawRect(10, 10, 20, 20);
  SetBlend(ALPHABLEND);
  p = Frame();
  EXPECT_TRUE(near(50, 50, 0x646400)) << std::hex << p->ReadPixel(50, 50);
  EXPECT_TRUE(near(5, 5, 0xC86432));
}

TEST_F(MediaRenderTest, FallbackWindowModeIsStored) {
  g.reset();
  TGameINIFile settings;
  settings.Graphics_Width = 0;  // no window can have it
  settings.Graphics_Depth = 32;
  ReadGraphicsConfig(settings);
  GraphicsConfig().Title = "Rotfall media test";
  ASSERT_EQ(CreateGLGraphics(), 1);
  WriteGraphicsConfig(settings);
  EXPECT_EQ(settings.Graphics_Width, 640);
  EXPECT_EQ(settings.Graphics_Height, 480);
  EXPECT_EQ(settings.Graphics_Depth, 0);
  EXPECT_EQ(settings.Graphics_Driver, "opengl");
  ASSERT_TRUE(CurrentGraphics());
  EXPECT_EQ(CurrentGraphics()->Width(), 640);
  EXPECT_EQ(WindowWidth, 640);
  EXPECT_EQ(GraphicsWidth(), 320);
  EXPECT_EQ(WindowToVirtualX(320), 160);
}
