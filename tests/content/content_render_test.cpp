// The content drawn through OpenGL (Xvfb and Mesa in the test run): title,
// fonts with markup and the score box at 320 x 240 in the window, compared
// with a reference picture; and every post-process shader of the content
// compiled behind the common header and run over the frame.
//
// The reference is tests/content/content_scene.png. To make it again after
// an intended change, run with ROTFALL_CONTENT_SCENE_OUT=<file.png>, look at
// the picture and copy it there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/MediaFixtures.h"
#include "core/Utils.h"
#include "support/ReferencePicture.h"

using namespace media_fixtures;
namespace fs = std::filesystem;

namespace {

class ContentRender : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // The fixture's "pak::" folder wants lower-case names.
    fs::path from = fs::path(ROTFALL_BINARY_DIR) / "content";
    for (const char* top : {"Bin", "IncBin"}) {
      for (const auto& e : fs::recursive_directory_iterator(from / top)) {
        if (!e.is_regular_file()) continue;
        fs::path to = fs::path(root) / ToLower(fs::relative(e.path(), from).string());
        fs::create_directories(to.parent_path());
        fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
      }
    }
    SetGraphics(nullptr);
    GraphicsConfig().Title = "Rotfall content test";
    ASSERT_EQ(CreateGLGraphics(), 1);
    g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    ASSERT_EQ(CheckGraphicsCapabilities(), 1);
  }
  void TearDown() override {
    ReleaseEngineRenderTargets();
    ClearShaderCache(1);
    g.reset();
    MediaTest::TearDown();
  }

  void DrawScene() {
    g->SetClsColor(20, 16, 28);
    g->Cls();
    SetBlend(ALPHABLEND);
    EmulateResolution(320, 240, 0);
    g->SetColor(255, 255, 255);
    ImageRef title = LoadImage("pak::incbin\\menu\\title.png", -1);
    ASSERT_TRUE(title);
    DrawImage(title.get(), 160 - title->Width / 2.0f, 8, 0);
    ImageRef splat = LoadAnimImage("pak::incbin\\menu\\splat.png", 16, 16, 1, 1, -1);
    ASSERT_TRUE(splat);
    for (int f = 0; f < splat->FrameCount; ++f) DrawImage(splat.get(), 8 + f * 20.0f, 220, f);
    ImageRef box = LoadAnimImage("pak::Bin\\Graphics\\HUD\\score_bg_full.png", 3, 3, 1, 1, -1);
    ASSERT_TRUE(box);
    DrawBorderImage(box.get(), 200, 196, 110, 28);
    FontRef general = LoadFont("pak::bin\\fonts\\general.ini");
    FontRef menu = LoadFont("pak::Bin\\Fonts\\HUD\\menu.ini");
    FontRef score = LoadFont("pak::Bin\\Fonts\\HUD\\score.ini");
    FontRef hud = LoadFont("pak::bin\\fonts\\hud.ini");
    ASSERT_TRUE(general && menu && score && hud);
    DrawText("[c=232,216,176]Start Game[/c]", 40, 64, menu.get(), 1);
    DrawText("[c=194,69,45]Options[/c]", 40, 82, menu.get(), 1);
    DrawText("Rotfall: Zombies \xe4\xf6\xfc \xe9\xe8 \xdf \xa9 123!", 40, 108, general.get(), 1);
    DrawText("[b]Bold[/b] [i]Italic[/i] [u]Under[/u] [o]Outline[/o] [s]Shadow[/s]", 40, 122, general.get(), 1);
    DrawText(WordWrap("The dead do not rest in Rotfall; neither should you.", 200, general.get()), 40, 140,
             general.get(), 1);
    DrawText("[c=106,168,58]HEALTH 100  AMMO 12/48[/c]", 40, 176, hud.get(), 1);
    DrawText("01234", 212, 202, score.get(), 1);
  }

  PixmapRef Frame() { return g->GrabPixmap(0, 0, g->Width(), g->Height()); }

  GraphicsRef g;
};

}  // namespace

TEST_F(ContentRender, SceneMatchesTheReference) {
  DrawScene();
  PixmapRef frame = Frame();
  const char* out = std::getenv("ROTFALL_CONTENT_SCENE_OUT");
  ExpectLikeReference(frame, "tests/content/content_scene.png", 0.002, out ? out : "");
  for (auto& [text, level] : log) EXPECT_GT(level, 1) << text;
}

// One line in each font of the archive, every style and the Latin-1 letters
// the game shows; compared with tests/content/every_font.png (made again with
// ROTFALL_EVERY_FONT_OUT=<file.png>, like the scene).
TEST_F(ContentRender, EveryFontMatchesTheReference) {
  g->SetClsColor(20, 16, 28);
  g->Cls();
  SetBlend(ALPHABLEND);
  EmulateResolution(320, 240, 0);
  g->SetColor(255, 255, 255);
  const char* fonts[] = {"pak::bin\\fonts\\general.ini",       "pak::bin\\fonts\\hud.ini",
                         "pak::bin\\fonts\\console\\font.ini",  "pak::Bin\\Fonts\\HUD\\general.ini",
                         "pak::Bin\\Fonts\\HUD\\menu.ini",      "pak::Bin\\Fonts\\HUD\\score.ini",
                         "pak::Bin\\Fonts\\HUD\\UI\\vendingmachine.ini", "pak::Bin\\Fonts\\GUI\\small.ini",
                         "pak::Bin\\Fonts\\GUI\\control.ini"};
  float y = 4;
  for (const char* location : fonts) {
    FontRef font = LoadFont(location);
    ASSERT_TRUE(font) << location;
    DrawText("Rotfall 0123 [b]Bold[/b] [i]Italic[/i] \xc4\xd6\xdc\xe9\xdf\xa9", 4, y, font.get(), 1);
    y += TextHeight("Ag", font.get(), 1) + 10;
  }
  PixmapRef frame = Frame();
  const char* out = std::getenv("ROTFALL_EVERY_FONT_OUT");
  ExpectLikeReference(frame, "tests/content/every_font.png", 0.002, out ? out : "");
  for (auto& [text, level] : log) EXPECT_GT(level, 1) << text;
}

TEST_F(ContentRender, PostProcessShadersCompileAndRun) {
  ASSERT_EQ(THardwareInfo::ShadersEnabled, 1) << "Mesa offers GLSL 1.20";
  ASSERT_EQ(THardwareInfo::RenderTargetsEnabled, 1);
  CreateEngineRenderTargets(g->Width(), g->Height());
  auto run = [&](std::vector<TPostProcessPass> passes) {
    EngineRenderTargets()[2]->Bind(*g);  // a flat normal map
    g->SetClsColor(128, 128, 255);
    g->Cls();
    EngineRenderTargets()[0]->Bind(*g);
    DrawScene();
    PostProcessFrame(*g, passes, float(GraphicsWidth()), float(GraphicsHeight()), 0);
    return Frame();
  };
  PixmapRef plain = run({});
  ASSERT_TRUE(plain);
  for (const char* name : {"lowhealth", "normalmap", "reflection", "hl2x", "ripple", "bloom"}) {
    std::string location = std::string("pak::Bin\\shaders\\Postprocess\\") + name + ".glsl";
    ShaderRef shader = TShader::LoadShader(location, nullptr);
    ASSERT_TRUE(shader) << location;
    EXPECT_TRUE(shader->Linked()) << location;
    PixmapRef shaded = run({{shader, nullptr}});
    ASSERT_TRUE(shaded) << location;
    // With their own uniforms at rest (0) and flat normals, these leave the
    // picture as it was.
    std::string n = name;
    if (n == "normalmap" || n == "lowhealth" || n == "reflection" || n == "ripple") {
      EXPECT_LT(PixelMismatch(*shaded, *plain, 8), 0.001) << location;
    }
  }
  for (auto& [text, level] : log) EXPECT_GT(level, 1) << text;
}
