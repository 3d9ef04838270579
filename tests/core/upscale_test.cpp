/*
 * Checks the three scalers, which turn each source pixel into a 2 x 2 block, on small pictures
 * with hand-worked results. The rule table gives the block expected from each scaler for one
 * chosen pixel, so a change in one variant shows up apart from the others. Further tests cover
 * flat colours, pictures too narrow for any rule, the untouched source, the colour classes and the
 * size limit. Pixels are ARGB words except in the class test, which builds its words with red in
 * the low byte.
 */
#include "core/Upscale.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Scaler = std::function<PixmapRef(const TPixmap&)>;

struct NamedScaler {
  const char* name;
  Scaler fn;
};

const std::array<NamedScaler, 3> kScalers = {
    {{"ScaleEX", ScaleEX}, {"ScaleEX_HQ", ScaleEX_HQ}, {"ScaleEX_SQ", ScaleEX_SQ}}};

// Colours are ARGB as TPixmap takes them.
constexpr uint32_t Grey(uint32_t v) { return 0xFF000000u | v * 0x010101u; }
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }
constexpr uint32_t K = Grey(0), W = Grey(255), G64 = Grey(64), G128 = Grey(128);
// Distinct colours for pixels that should not matter; none is black or grey.
constexpr uint32_t A = Rgb(200, 30, 90), B = Rgb(30, 200, 90), C = Rgb(90, 30, 200), E = Rgb(180, 180, 20),
                   F = Rgb(20, 180, 180), G = Rgb(180, 20, 180), H = Rgb(60, 120, 240), I = Rgb(240, 120, 60);

// The pixels are listed row by row and must number at least w * h, since the index is not checked.
PixmapRef Picture(int w, int h, const std::vector<uint32_t>& pixels) {
  auto p = TPixmap::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->WritePixel(x, y, pixels[size_t(y) * w + x]);
  return p;
}

// Top-left, top-right, bottom-left, bottom-right of a pixel's output block.
using Block = std::array<uint32_t, 4>;
// Source pixel (1, 1) owns output columns 2 and 3 of rows 2 and 3, so x and y are source
// coordinates here.
Block BlockOf(const TPixmap& out, int x, int y) {
  return {out.ReadPixel(2 * x, 2 * y), out.ReadPixel(2 * x + 1, 2 * y), out.ReadPixel(2 * x, 2 * y + 1),
          out.ReadPixel(2 * x + 1, 2 * y + 1)};
}

// Blocks are compared as text so that a failure prints all four words in hex. The text takes 37
// characters and a terminator, which fits the buffer.
std::string Hex(const Block& b) {
  char buf[64];
  snprintf(buf, sizeof buf, "%08X %08X / %08X %08X", b[0], b[1], b[2], b[3]);
  return buf;
}

// One picture and the block each scaler must make of pixel (x, y). The order ex, hq, sq has to
// match kScalers, because the test pairs them by index.
struct RuleCase {
  const char* what;
  int w, h;
  std::vector<uint32_t> pixels;
  int x, y;  // pixel whose block is checked
  Block ex, hq, sq;
};

// A 3 x 3 picture around a centre: corners ul, ur, dl, dr.
std::vector<uint32_t> Cross(uint32_t p, uint32_t u, uint32_t l, uint32_t r, uint32_t d, uint32_t ul = A,
                            uint32_t ur = B, uint32_t dl = C, uint32_t dr = E) {
  // The parameters name the centre and its edge neighbours first, while the picture is stored by
  // rows; p therefore lands at index 4, which is pixel (1, 1).
  return {ul, u, ur, l, p, r, dl, d, dr};
}

// The distances between these greys decide which rule fires: 100 and 110 are close, 192 is 63
// below white, and 160 is 95 below white, far enough to keep the bottom-right rule quiet in the
// class cases.
constexpr uint32_t G100 = Grey(100), G110 = Grey(110), G150 = Grey(150), G192 = Grey(192), G160 = Grey(160);
// c3 (red in memory) alone gives class 9, c2 (green) alone class 5, c1
// (blue) alone class 1.
constexpr uint32_t Class9 = Rgb(240, 0, 0), Class5 = Rgb(0, 240, 0), Class8 = Rgb(240, 40, 0),
                   Class1 = Rgb(0, 0, 240), Class12 = Rgb(40, 0, 240);
// Same colour as W with another alpha, so an exact word comparison fails while luminance and class
// still agree.
constexpr uint32_t WhiteHalfAlpha = 0x80FFFFFFu;

// Where two near but unequal neighbours match, the corner takes the left one's colour, as in 100
// above and 110 to the left giving 110. In the grey centre case the centre, 150, is 50 away from
// the upper neighbour: enough for the limit of 40, not for 70. ScaleEX_SQ therefore skips the top
// left and goes on to the bottom right, where 255 and 192 differ by only 63 and the centre is 105
// away from white.
const std::vector<RuleCase> kRuleCases = {
    {"EPX core: U = L sets TL only", 3, 3, Cross(K, W, W, G128, G64), 1, 1,
     {W, K, K, K}, {W, K, K, K}, {W, K, K, K}},
    {"only the first matching pair: U = L wins over R = D", 3, 3, Cross(K, W, W, A, A, B, C, E, F), 1, 1,
     {W, K, K, K}, {W, K, K, K}, {W, K, K, K}},
    {"U = R sets TR", 3, 3, Cross(K, W, G128, W, G64), 1, 1,
     {K, W, K, K}, {K, W, K, K}, {K, W, K, K}},
    {"L = D sets BL", 3, 3, Cross(K, G128, W, G64, W), 1, 1,
     {K, K, W, K}, {K, K, W, K}, {K, K, W, K}},
    {"R = D sets BR", 3, 3, Cross(K, G128, G64, W, W), 1, 1,
     {K, K, K, W}, {K, K, K, W}, {K, K, K, W}},
    {"2:1 line through the top row sets TR", 5, 3,
     {A, B, W, W, C,
      W, W, K, G128, E,
      F, G, G64, H, I}, 2, 1,
     {W, W, K, K}, {W, W, K, K}, {W, W, K, K}},
    {"1:2 line down the left column sets BL", 3, 5,
     {A, W, B,
      C, W, E,
      W, K, G128,
      W, G64, F,
      G, H, I}, 1, 2,
     {W, K, W, K}, {W, K, W, K}, {W, K, W, K}},
    {"2:1 line of R = D to the right sets BL", 5, 3,
     {A, B, G128, C, E,
      F, G64, K, W, W,
      G, W, W, H, I}, 2, 1,
     {K, K, W, W}, {K, K, W, W}, {K, K, W, W}},
    {"a far pixel outside the picture compares as 0 before its first read", 3, 3,
     Cross(W, 0, 0, G128, G64, A, 0), 1, 1,
     {0, 0, W, W}, {0, 0, W, W}, {0, 0, W, W}},
    {"luminance TL: U near L, P far from U", 3, 3, Cross(K, G100, G110, W, G192), 1, 1,
     {G110, K, K, K}, {G110, K, K, K}, {G110, K, K, K}},
    {"diagonal test: black UL", 3, 3, Cross(K, G100, G110, W, G192, K), 1, 1,
     {G110, K, K, K}, {K, K, K, K}, {K, K, K, W}},
    {"threshold 40 against 70: grey centre", 3, 3, Cross(G150, G100, G110, W, G192), 1, 1,
     {G110, G150, G150, G150}, {G110, G150, G150, G150}, {G150, G150, G150, W}},
    {"classes 9 and 5 are not neighbours", 3, 3, Cross(K, Class9, Class5, W, G160), 1, 1,
     {Class5, K, K, K}, {Class5, K, K, K}, {K, K, K, K}},
    {"classes 9 and 8 are neighbours", 3, 3, Cross(K, Class9, Class8, W, G160), 1, 1,
     {Class8, K, K, K}, {Class8, K, K, K}, {Class8, K, K, K}},
    {"classes 1 and 12 are not neighbours", 3, 3, Cross(K, Class1, Class12, W, G160), 1, 1,
     {Class12, K, K, K}, {Class12, K, K, K}, {K, K, K, K}},
    {"alpha makes words unequal but not luminance or class", 3, 3, Cross(K, W, WhiteHalfAlpha, G128, G64), 1, 1,
     {WhiteHalfAlpha, K, K, K}, {WhiteHalfAlpha, K, K, K}, {WhiteHalfAlpha, K, K, K}},
};

TEST(Upscale, RulesOnHandMadePictures) {
  for (const auto& c : kRuleCases) {
    auto src = Picture(c.w, c.h, c.pixels);
    const Block* expected[3] = {&c.ex, &c.hq, &c.sq};
    for (size_t i = 0; i < kScalers.size(); ++i) {
      auto out = kScalers[i].fn(*src);
      // A wrong size ends the test here, before BlockOf could read outside the output.
      ASSERT_EQ(out->Width(), 2 * c.w);
      ASSERT_EQ(out->Height(), 2 * c.h);
      EXPECT_EQ(Hex(BlockOf(*out, c.x, c.y)), Hex(*expected[i])) << c.what << " (" << kScalers[i].name << ")";
    }
  }
}

TEST(Upscale, FlatPictureStaysFlat) {
  const std::pair<int, int> sizes[] = {{0, 0}, {0, 4}, {4, 0}, {1, 1}, {2, 7}, {3, 3}, {5, 4}, {16, 9}};
  // Colour 0 is included because pixels outside the picture also compare as 0, and the last colour
  // shows that a partial alpha survives. Sizes with a zero side must give an empty result, not an
  // error.
  const uint32_t colours[] = {0, K, W, G128, Class9, 0x7F102030u};
  for (auto [w, h] : sizes)
    for (uint32_t colour : colours)
      for (const auto& s : kScalers) {
        auto src = TPixmap::Create(w, h);
        src->ClearPixels(colour);
        auto out = s.fn(*src);
        ASSERT_EQ(out->Width(), 2 * w);
        ASSERT_EQ(out->Height(), 2 * h);
        for (int y = 0; y < out->Height(); ++y)
          for (int x = 0; x < out->Width(); ++x)
            ASSERT_EQ(out->ReadPixel(x, y), colour) << s.name << " " << w << "x" << h << " at " << x << "," << y;
      }
}

// Without an inner pixel no rule applies: every pixel becomes a block of itself.
TEST(Upscale, PicturesWithoutInnerPixelsDoubleEachPixel) {
  // Each size has a side of at most 2, so no pixel has neighbours on all four sides.
  const std::pair<int, int> sizes[] = {{1, 6}, {2, 5}, {6, 2}, {5, 1}, {2, 2}};
  // A fixed seed gives the same pictures on every run; the unsigned arithmetic below wraps by
  // definition.
  uint32_t seed = 12345;
  for (auto [w, h] : sizes) {
    auto src = TPixmap::Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Neighbours often equal, so an EPX rule would fire if it ran.
        src->WritePixel(x, y, (seed >> 16) & 1 ? W : Rgb(seed >> 8 & 255, seed >> 16 & 255, 7));
      }
    for (const auto& s : kScalers) {
      auto out = s.fn(*src);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t p = src->ReadPixel(x, y);
          EXPECT_EQ(Hex(BlockOf(*out, x, y)), Hex({p, p, p, p})) << s.name << " " << w << "x" << h;
        }
    }
  }
}

TEST(Upscale, SourceIsLeftAlone) {
  auto src = Picture(3, 3, Cross(K, W, W, G128, G64));
  auto before = src->Copy();
  for (const auto& s : kScalers) s.fn(*src);
  // Compares whole rows by pitch rather than single pixels, after all three scalers have run on
  // the same source.
  EXPECT_EQ(0, memcmp(src->Pixels(), before->Pixels(), size_t(src->Pitch()) * src->Height()));
}

// c1 is blue, c2 green, c3 red; each row of the class table with a colour
// that lies inside it, and one that fits none.
TEST(Upscale, ColourClasses) {
  struct ClassCase {
    uint32_t c1, c2, c3;
    int klass;
  };
  // In the second row the largest gap is 20, so it still counts as grey. In the last row c2 leads
  // c1 by 30, but c3 is only 15 from either, so no class fits and the result is 0.
  const ClassCase cases[] = {
      {100, 100, 100, 20}, {110, 100, 90, 20},  // within 21 of each other
      {200, 0, 100, 12},   {200, 0, 190, 11},  {100, 0, 200, 10}, {0, 10, 200, 9},  {0, 100, 200, 8},
      {0, 200, 190, 7},    {0, 200, 100, 6},   {10, 200, 0, 5},   {100, 200, 0, 4}, {200, 190, 0, 3},
      {200, 100, 0, 2},    {200, 10, 0, 1},
      {100, 130, 115, 0},  // c2 leads c1 by more than 21, c3 between them but close to c1
  };
  for (const auto& c : cases) {
    // Here c3, the red part, sits in the low byte, whereas Rgb puts red in bits 16 to 23. An ARGB
    // constant such as Class9 passed in unchanged would be read as c1 and give class 1.
    uint32_t word = c.c1 << 16 | c.c2 << 8 | c.c3 | 0xAB000000u;
    EXPECT_EQ(UpscaleColorClass(word), c.klass) << c.c1 << "," << c.c2 << "," << c.c3;
    // Alpha takes no part.
    EXPECT_EQ(UpscaleColorClass(word & 0x00FFFFFFu), c.klass);
  }
}

TEST(Upscale, DoubledSizeBeyondLimitsThrows) {
  // The source itself is within the limit and is built outside the expectation, so only the
  // doubled width of the result can cause the expected throw.
  TPixmap wide(MAX_PIXMAP_SIDE, 1);
  EXPECT_THROW(ScaleEX(wide), std::invalid_argument);
}

}  // namespace
