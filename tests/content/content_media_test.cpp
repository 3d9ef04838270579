// The staged content read by the game's own media loaders (null-recording
// driver): every font, the captions, and the pictures the engine preloads.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/MediaFixtures.h"
#include "core/BitmapFont.h"
#include "core/Image.h"
#include "core/Localization.h"
#include "core/Utils.h"

using namespace media_fixtures;
namespace fs = std::filesystem;

namespace {

// Each test works on its own copy of the staged content, so the loaders meet ordinary files under
// root.
class ContentMedia : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // The fixture's "pak::" folder wants lower-case names.
    fs::path from = fs::path(ROTFALL_BINARY_DIR) / "content";
    for (const auto& e : fs::recursive_directory_iterator(from / "Bin")) {
      if (!e.is_regular_file()) continue;
      // The path is taken relative to "content", not "content/Bin", so the leading folder
      // survives: Bin/Fonts/HUD/menu.ini is copied to bin/fonts/hud/menu.ini.
      std::string rel = ToLower(fs::relative(e.path(), from).string());
      fs::path to = fs::path(root) / rel;
      fs::create_directories(to.parent_path());
      // Without overwrite_existing, copy_file throws when the target exists, for example when two
      // source names differ only in case.
      fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
    }
  }
};

TEST_F(ContentMedia, EveryFontLoadsWithFourSheets) {
  for (const char* location : {"pak::bin\\fonts\\general.ini", "pak::bin\\fonts\\hud.ini",
                               "pak::bin\\fonts\\console\\font.ini", "pak::Bin\\Fonts\\HUD\\menu.ini",
                               "pak::Bin\\Fonts\\HUD\\score.ini", "pak::bin\\fonts\\HUD\\general.ini",
                               "pak::bin\\fonts\\HUD\\UI\\vendingmachine.ini", "pak::Bin\\Fonts\\GUI\\small.ini",
                               "pak::Bin\\Fonts\\GUI\\control.ini"}) {
    FontRef font = LoadFont(location);
    ASSERT_TRUE(font) << location;
    // The raw sheet pointers are borrowed from font, which outlives this loop.
    for (auto* sheet : {font->Image.get(), font->BoldImage.get(), font->ItalicImage.get(), font->BoldItalicImage.get()}) {
      ASSERT_TRUE(sheet) << location;
      EXPECT_EQ(sheet->FrameCount, 256) << location;
    }
    EXPECT_GT(font->GlyphWidth('A'), 0);
    // The text is Latin-1, one byte a character: \xe9 is an accented e.
    EXPECT_GT(TextWidth("Rotfall \xe9t\xe9", font.get(), 1), TextWidth("Rotfall", font.get(), 1));
    EXPECT_LE(TextHeight("Rotfall", font.get(), 0), 16) << location << ": too tall for 320 x 240";
  }
  // Checked after the loop so that a message logged by any of the loads counts; an entry of level
  // 1 or lower fails the test.
  for (auto& [text, level] : log) EXPECT_GT(level, 1) << text;
}

TEST_F(ContentMedia, CaptionsAndPreloadedPictures) {
  // The captions must be loaded before the lookups below, hence an assertion that stops the test.
  ASSERT_EQ(TLocalization::Load("English"), 1);
  EXPECT_EQ(TLocalization::GetText("MENU_PLAY"), "Play");
  EXPECT_EQ(TLocalization::GetText("update_available"), "A new version of Rotfall is available.\nDownload and install it now?");
  // As with the 16 x 16 splash frames, 3, 3 is the size of a frame in pixels and 1, 1 the gap, so
  // the nine frames depend on the picture's dimensions.
  ImageRef box = LoadAnimImage("pak::Bin\\Graphics\\HUD\\score_bg_full.png", 3, 3, 1, 1, -1);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->FrameCount, 9);
  for (const char* d : {"pak::Bin\\Graphics\\Objects\\Shaders\\Default.ini", "pak::Bin\\Graphics\\Objects\\Reflection Zone\\Default.ini"}) {
    // These locations are .ini descriptions rather than pictures, so a good load also shows that
    // the picture behind each one was found.
    ImageRef img = LoadImage(d, -1);
    ASSERT_TRUE(img) << d;
    EXPECT_EQ(img->Width, 16);
  }
  EXPECT_TRUE(LoadImage("pak::bin\\graphics\\console\\background.png", -1));
  for (auto& [text, level] : log) EXPECT_GT(level, 1) << text;
}

}  // namespace
