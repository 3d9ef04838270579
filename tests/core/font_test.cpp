// Bitmap fonts: measuring, wrapping, caret positions and markup, drawn
// through a driver that records every glyph.
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "core/Utils.h"

using namespace media_fixtures;

namespace {

class FontTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    const char* files[] = {"normal.png", "bold.png", "italic.png", "bolditalic.png"};
    for (int s = 0; s < 4; ++s) PutPNG(std::string("fonts/") + files[s], *FontSheet(s));
    Put("fonts/test.ini", FontDescription("pak::fonts\\"));
    // A 10 x 10 picture for the img tag, also as a plain file beside the program.
    auto icon = Picture(10, 10, [](int, int) { return 0xFF00FF00u; });
    PutPNG("gfx/icon.png", *icon);
    PutPNG("icon.png", *icon);
    font = LoadFont("pak::fonts\\test.ini");
    ASSERT_TRUE(font);
    graphics->SetVirtualResolution(320, 240);
  }

  // Sheet and frame of each glyph drawn in the current colour, skipping
  // shadow and outline copies (black).
  std::vector<std::pair<const TImage*, int>> Glyphs() {
    std::vector<std::pair<const TImage*, int>> out;
    for (auto& d : driver->Draws) {
      if (d.Color.r == 0 && d.Color.g == 0 && d.Color.b == 0) continue;
      for (const TImage* sheet : {font->Image.get(), font->BoldImage.get(), font->ItalicImage.get(),
                                  font->BoldItalicImage.get()})
        for (int f = 0; f < sheet->FrameCount; ++f)
          if (sheet->_image->Frame(f, *driver) == d.Frame) out.push_back({sheet, f});
    }
    return out;
  }

  FontRef font;
};

}  // namespace

TEST_F(FontTest, LoadsSheetsWidthsAndExtraHeight) {
  EXPECT_EQ(font->Image->FrameCount, 256);
  EXPECT_EQ(font->Image->Height, 12);
  EXPECT_EQ(font->HeightExtra, 2);
  EXPECT_EQ(font->GlyphWidth('A'), 8);
  EXPECT_EQ(font->GlyphWidth(' '), 4);
  EXPECT_EQ(font->GlyphWidth('~'), 0);
  EXPECT_TRUE(font->BoldItalicImage);
}

TEST_F(FontTest, BrokenDescriptions) {
  Put("fonts/half.ini",
      "[Normal]\r\nURL=pak::fonts\\normal.png\r\nFrameWidth=8\r\nFrameHeight=12\r\n"
      "[Glyphs]\r\nGlyph=300,5\r\nGlyph=1\r\nGlyph=-1,4\r\nGlyph=64 , 6\r\nGlyph=254,3\r\n");
  FontRef half = LoadFont("pak::fonts\\half.ini");
  ASSERT_TRUE(half);
  EXPECT_TRUE(half->Image);
  EXPECT_FALSE(half->BoldImage);
  EXPECT_TRUE(Logged("Failed to load image \"\"", 1));
  EXPECT_EQ(half->GlyphWidth('A'), 6);
  EXPECT_EQ(half->GlyphWidth(255), 3);
  EXPECT_EQ(half->GlyphWidth(1), 0);
  // A style without a sheet advances but draws nothing.
  driver->Draws.clear();
  half->DrawText("[b]AA[/b]A", 0, 0, 1);
  EXPECT_EQ(driver->Draws.size(), 1u);
  EXPECT_EQ(half->TextWidth("[b]AA[/b]A", 1), 18);

  EXPECT_FALSE(LoadFont("pak::fonts\\missing.ini"));
  EXPECT_TRUE(LoggedContaining("Failed to load font \"pak::fonts\\missing.ini\"", 1));
  DrawText("A", 0, 0, nullptr, 1);
  EXPECT_EQ(TextWidth("A", nullptr, 1), 0);
}

TEST_F(FontTest, TextWidth) {
  SetKeyBindingSource([] {
    return std::vector<std::pair<std::string, std::string>>{{"fire", "MOUSE1"}, {"fire", "SPACE"}, {"use", "E"}};
  });
  struct Case {
    std::string text;
    int markup, width;
  } cases[] = {
      {"AB", 0, 16},
      {"A\nABC", 0, 24},
      {"\t", 0, 16},  // four spaces
      {"[b]AB[/b]", 1, 16},
      {"[b]AB[/b]", 0, 72},     // every character a glyph
      {"A[B", 1, 24},           // no "]" anywhere: markup is off
      {"[b]A[B", 1, 16},        // a "[" without a later "]" is dropped
      {"A]", 1, 16},            // a "]" after no "[" is a glyph
      {EscapeBBCode("[b]"), 1, 24},
      {EscapeBBCode("[b]"), 0, 24},
      {"[C=255,0,0]AB[/c]", 1, 16},
      {"[img=pak::gfx\\icon.png]A", 1, 18},
      {"[img=pak::gfx\\icon.png,2,3]A", 1, 28},
      {"[img=pak::gfx\\icon.png,2]A", 1, 8},  // two arguments: no picture
      {"[img=icon.png]A", 1, 8},              // outside the archives: never loaded
      {"[key:fire]", 1, 48},                  // MOUSE1, the lower key code
      {"[key=use]!", 1, 16},
      {"[key:jump]A", 1, 8},
      {"AB\n[b]", 1, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(TextWidth(c.text, font.get(), c.markup), c.width) << c.text;
  EXPECT_EQ(MarkupImageCache().count("icon.png"), 0u);
  EXPECT_EQ(MarkupImageCache().count("pak::gfx\\icon.png"), 1u);
}

TEST_F(FontTest, TextHeight) {
  struct Case {
    std::string text;
    int markup, height;
  } cases[] = {
      {"A", 0, 14},
      {"A\nB", 0, 28},
      {"A\nB", 1, 28},  // no "]": counted like markup off
      {"[b]A\nB", 1, 26},  // frame height, then height + extra per line feed
      {"[b]A", 1, 12},
      {"[img=pak::gfx\\icon.png,1,3]", 1, 30},
      {"[img=pak::gfx\\icon.png]", 1, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(TextHeight(c.text, font.get(), c.markup), c.height) << c.text;
}

TEST_F(FontTest, CaretPositions) {
  struct Case {
    std::string text;
    int index;
    float x, y;
  } cases[] = {
      {"AB\nC[b]D\tE", 0, 0, 0},   {"AB\nC[b]D\tE", 2, 16, 0},  {"AB\nC[b]D\tE", 3, 0, 12},
      {"AB\nC[b]D\tE", 5, 8, 12},  // inside the tag: skipped whole
      {"AB\nC[b]D\tE", 9, 32, 12}, {"A[B", 3, 16, 0},  // a lone "[" adds nothing
      {"\xF3\xF2", 2, 16, 0},      {"AB", 99, 16, 0},
  };
  for (const Case& c : cases) {
    float x = 0, y = 0;
    TextCharPosition(c.text, c.index, x, y, font.get());
    EXPECT_FLOAT_EQ(x, c.x) << c.text << " at " << c.index;
    EXPECT_FLOAT_EQ(y, c.y) << c.text << " at " << c.index;
  }
}

TEST_F(FontTest, WordWrap) {
  struct Case {
    std::string text;
    int width;
    std::string wrapped;
  } cases[] = {
      {"AB CD", 100, "AB CD"},
      {"AAAA BBBB CCCC", 50, "AAAA\nBBBB\nCCCC"},
      {"ABCDEFGHIJ", 35, "ABC\nDEF\nGHIJ"},                        // one long word is cut
      {"A BCDEFGHIJKLMNOPQRS", 150, "A BCDEFGHIJKLMNOPQ\nRS"},    // the space is 18 back
      {"AB CDEFGHIJKLMNOPQ", 140, "AB\nCDEFGHIJKLMNOPQ"},        // a space 15 back is used
      {"ABC DEF\n", 40, "ABC\nDEF"},                              // trailing line feeds go
      {"[c=255,0,0]AB CD[/c]", 30, "[c=255,0,0]AB\nCD[/c]"},      // never breaks inside a tag
  };
  for (const Case& c : cases) EXPECT_EQ(WordWrap(c.text, c.width, font.get()), c.wrapped) << c.text;
  // Every line of a wrapped text fits.
  std::string wrapped = WordWrap("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG AGAIN AND AGAIN", 60, font.get());
  for (const auto& line : SplitString(wrapped, "\n")) EXPECT_LT(TextWidth(line, font.get(), 1), 60) << line;
}

TEST_F(FontTest, LimitText) {
  EXPECT_EQ(LimitText("ABC", 40, font.get(), "..."), "ABC");
  EXPECT_EQ(LimitText("ABCDEFGH", 40, font.get(), "..."), "A...");
  EXPECT_EQ(LimitText("ABCDEFGH", 10, font.get(), "..."), "");
  // A suffix of four or more characters still ends.
  EXPECT_EQ(LimitText("ABCDEFGHIJKL", 30, font.get(), "....."), "");
  EXPECT_EQ(LimitText("ABCDEFGHIJKL", 60, font.get(), ""), "ABCDE");
}

TEST_F(FontTest, EscapedTextDrawsItsBrackets) {
  EXPECT_EQ(EscapeBBCode("[b]x[/b]"), "\xF3" "b\xF2x\xF3/b\xF2");
  // Chat from another player: brackets print, tags do nothing, nothing is loaded.
  std::string said = "[img=pak::gfx\\icon.png][c=255,0,0][b]";
  DrawText("[c=0,0,255]Bob[/c]: " + EscapeBBCode(said), 0, 0, font.get(), 1);
  EXPECT_TRUE(MarkupImageCache().empty());
  for (auto& [sheet, frame] : Glyphs()) EXPECT_EQ(sheet, font->Image.get());
  driver->Draws.clear();
  DrawText(EscapeBBCode("[b]"), 0, 0, font.get(), 1);
  auto g = Glyphs();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].second, '[' - 1);
  EXPECT_EQ(g[1].second, 'b' - 1);
  EXPECT_EQ(g[2].second, ']' - 1);
}

TEST_F(FontTest, StylesSelectSheets) {
  DrawText("[b][i]A[/b]A[/i]A[B]A", 0, 0, font.get(), 1);
  auto g = Glyphs();
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].first, font->BoldItalicImage.get());
  EXPECT_EQ(g[1].first, font->ItalicImage.get());
  EXPECT_EQ(g[2].first, font->Image.get());
  EXPECT_EQ(g[3].first, font->BoldImage.get());
}

TEST_F(FontTest, ColourShadowOutlineUnderline) {
  graphics->SetColor(200, 200, 200);
  DrawText("[C=255,0,0]A[/c]A[c=1,2]A[s]A[/s][o]A[/o][u]A", 0, 0, font.get(), 1);
  auto& d = driver->Draws;
  ASSERT_EQ(d.size(), 3u + 2u + 10u + 1u);
  EXPECT_EQ(d[0].Color.r, 255);
  EXPECT_EQ(d[0].Color.g, 0);
  EXPECT_EQ(d[1].Color.r, 200);
  EXPECT_EQ(d[2].Color.r, 200) << "a colour tag with two arguments changes nothing";
  // Shadow: black one pixel down and right, then the glyph.
  EXPECT_EQ(d[3].Color.r, 0);
  EXPECT_FLOAT_EQ(d[3].X, 24 + 1);
  EXPECT_FLOAT_EQ(d[3].Y, 1);
  EXPECT_FLOAT_EQ(d[4].X, 24);
  // Outline: nine black copies around the pen, then the glyph.
  for (int i = 5; i < 14; ++i) EXPECT_EQ(d[size_t(i)].Color.r, 0);
  EXPECT_FLOAT_EQ(d[5].X, 32 - 1);
  EXPECT_FLOAT_EQ(d[5].Y, -1);
  EXPECT_FLOAT_EQ(d[13].X, 32 + 1);
  EXPECT_FLOAT_EQ(d[13].Y, 1);
  EXPECT_EQ(d[14].Color.r, 200);
  ASSERT_EQ(driver->Lines.size(), 1u);
  // From the pen at the glyph's foot, one advance long (the driver may aim at pixel centres).
  auto line = driver->Lines[0];
  EXPECT_NEAR(line[0], 40, 0.5);
  EXPECT_NEAR(line[1], 12, 0.5);
  EXPECT_FLOAT_EQ(line[2] - line[0], 8);
  EXPECT_FLOAT_EQ(line[3], line[1]);
  // A colour left open stays set after the call.
  DrawText("[c=0,255,0]A", 0, 0, font.get(), 1);
  int r, gr, b;
  graphics->GetColor(r, gr, b);
  EXPECT_EQ(gr, 255);
}

TEST_F(FontTest, ScaledTextKeepsOneSpacePixelOffsets) {
  graphics->SetScale(2, 2);
  DrawText("[s]AB\tA\nA", 0, 0, font.get(), 1);
  auto& d = driver->Draws;
  ASSERT_EQ(d.size(), 8u);
  EXPECT_FLOAT_EQ(d[0].X, 1);  // shadow
  EXPECT_FLOAT_EQ(d[1].X, 0);
  EXPECT_FLOAT_EQ(d[2].X, 17);
  EXPECT_FLOAT_EQ(d[3].X, 16);
  EXPECT_FLOAT_EQ(d[5].X, 32 + 32);  // after a tab of 4 x 4 x 2
  EXPECT_FLOAT_EQ(d[7].Y, 28);       // (12 + 2) x 2
  EXPECT_FLOAT_EQ(d[7].X, 0);
}

TEST_F(FontTest, PicturesInText) {
  graphics->SetScale(1, 1);
  DrawText("A[img=pak::gfx\\icon.png,2,2]A[img=icon.png]A", 0, 0, font.get(), 1);
  auto& d = driver->Draws;
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[1].X, 8);
  EXPECT_FLOAT_EQ(d[1].W, 20);
  EXPECT_FLOAT_EQ(d[2].X, 18) << "the pen moves by the picture's unscaled width";
  EXPECT_FLOAT_EQ(d[2].W, 8) << "the scale is back to 1 after the picture";
  EXPECT_FLOAT_EQ(d[3].X, 26);
  float sx, sy;
  graphics->GetScale(sx, sy);
  EXPECT_FLOAT_EQ(sx, 1);
}

TEST_F(FontTest, LoneBrackets) {
  struct Case {
    std::string text;
    size_t glyphs;
  } cases[] = {{"A]", 2}, {"A[", 2}, {"[b]A[", 1}, {"[b]A[", 1}, {"[]A", 1}, {"[=]A", 1}};
  for (const Case& c : cases) {
    driver->Draws.clear();
    DrawText(c.text, 0, 0, font.get(), 1);
    EXPECT_EQ(driver->Draws.size(), c.glyphs) << c.text;
  }
}

TEST_F(FontTest, AnyTextIsSafe) {
  // Texts from chat and servers can hold anything: every operation copes.
  const std::string alphabet = std::string("[]=/,.ABbcious0123 \n\t\r:key img pak::gfx\\icon.png\xF3\xF2\x01\xFF") +
                               std::string(1, '\0');
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    for (int len = int(next() >> 27); len > 0; --len) text += alphabet[(next() >> 8) % alphabet.size()];
    int width = int(next() >> 26) + 1;
    std::string wrapped = WordWrap(text, width, font.get());
    EXPECT_LE(wrapped.size(), text.size() * 2 + 1);
    DrawText(text, 0, 0, font.get(), 1);
    TextWidth(text, font.get(), 1);
    TextHeight(text, font.get(), 1);
    float x = 0, y = 0;
    TextCharPosition(text, int(next() % 50), x, y, font.get());
    LimitText(text, width, font.get(), "...");
  }
}
