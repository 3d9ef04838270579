/*
 * Tests the movie code's picture deltas: making one from two pictures, applying it to a copy of
 * the first and comparing the result with the second. Pictures are described by small painter
 * functions that can be combined, so a table row can state a before and an after. A delta holds
 * three colour bytes per pixel, compressed, with one colour reserved to mean "unchanged", which is
 * why some changes cannot be carried exactly. Damaged deltas must be refused without touching the
 * picture. The rest covers the helpers for equality, access beyond the edges and similarity under
 * a shift.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Movie.h"

namespace {

using Painter = std::function<void(TPixmap&)>;

PixmapRef Paint(int w, int h, const Painter& paint) {
  auto p = TPixmap::Create(w, h);
  paint(*p);
  return p;
}

// Opaque pictures the recorder would grab.
void Gradient(TPixmap& p) {
  // Blue stays at 40, so no pixel has the reserved colour 1, 1, 1 by accident. Red and green start
  // again at 0 after 255.
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x)
      p.WritePixel(x, y, 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 40u);
}
void Noise(TPixmap& p) {
  // The fixed seed makes two calls paint the same picture, which the case with identical pictures
  // relies on.
  uint32_t s = 99;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      s = s * 1664525u + 1013904223u;
      p.WritePixel(x, y, 0xFF000000u | (s >> 8 & 0xFFFFFFu));
    }
}
Painter Flat(uint32_t argb) {
  return [argb](TPixmap& p) { p.ClearPixels(argb); };
}
// Runs a first and b over its result. Both painters are copied into the new one, so temporaries
// may be passed.
Painter Then(Painter a, Painter b) {
  return [a, b](TPixmap& p) { a(p); b(p); };
}
Painter Dot(int x, int y, uint32_t argb) {
  return [=](TPixmap& p) { p.WritePixel(x, y, argb); };
}
Painter Sprite(int x0, int y0) {  // a 16 x 16 sprite moved across the picture
  // Red and blue rise in steps of 16 up to 240. The sprite must fit inside the picture at the
  // position given.
  return [=](TPixmap& p) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        p.WritePixel(x0 + x, y0 + y, 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16));
  };
}

struct DeltaCase {
  const char* what;
  int w, h;
  Painter before, after;
  bool changed;  // a delta is made
  bool exact;    // applying it gives the new picture
};

const uint32_t kMark = 0xFF010101u;  // the colour the coding reads as "unchanged"

// Equal pictures have no delta, yet count as exact because nothing needs applying. The last three
// rows lose something: a new pixel of 1, 1, 1 reads as unchanged and keeps the old colour,
// 0x80445566 comes back as 0xFF445566, and a fully transparent pixel comes back as opaque black.
const std::vector<DeltaCase> kDeltaCases = {
    {"identical pictures", 40, 30, Noise, Noise, false, true},
    {"empty pictures", 0, 0, Noise, Noise, false, true},
    {"one pixel changes", 40, 30, Gradient, Then(Gradient, Dot(39, 29, 0xFFFF0000u)), true, true},
    {"every pixel changes", 320, 240, Flat(0xFF000000u), Noise, true, true},
    {"a sprite moves", 64, 48, Then(Flat(0xFF203040u), Sprite(3, 4)), Then(Flat(0xFF203040u), Sprite(20, 9)), true,
     true},
    {"single-pixel pictures", 1, 1, Flat(0xFF112233u), Flat(0xFF332211u), true, true},
    {"a pixel turns to 1, 1, 1", 8, 8, Gradient, Then(Gradient, Dot(2, 3, kMark)), true, false},
    {"only alpha changes", 8, 8, Flat(0xFF445566u), Flat(0x80445566u), true, false},
    {"a pixel turns transparent", 8, 8, Gradient, Then(Gradient, Dot(0, 0, 0)), true, false},
};

TEST(PixmapDelta, RoundTrips) {
  for (const auto& c : kDeltaCases) {
    SCOPED_TRACE(c.what);
    auto before = Paint(c.w, c.h, c.before), after = Paint(c.w, c.h, c.after);
    BankRef delta = CalculatePixmapDelta(*before, *after);
    ASSERT_EQ(delta != nullptr, c.changed);
    EXPECT_EQ(DeltaIsExact(*before, *after), c.exact);
    if (!delta) continue;
    // Width x height x 3 bytes before compression, announced little-endian.
    EXPECT_EQ(LEPeekInt(delta->Bytes(), 0), c.w * c.h * 3);
    // The delta is applied to a copy, because the checks further down still need the old pixels.
    auto shown = before->Copy();
    std::string error;
    ASSERT_EQ(ApplyPixmapDelta(*shown, *delta, &error), 1) << error;
    if (c.exact) {
      EXPECT_EQ(PixmapsEqual(*shown, *after), 1);
      continue;
    }
    // Lossy cases: every pixel is either the new colour made opaque, or the
    // old one where the new colour was the unchanged mark.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint32_t was = before->ReadPixel(x, y), now = after->ReadPixel(x, y);
        // The order of the tests matters. An equal pixel stays even if it has the reserved colour,
        // a changed one with that colour keeps the old value, and the rest take the new colour
        // with alpha set to 255.
        uint32_t expect = was == now ? was : (now & 0xFFFFFFu) == 0x010101u ? was : now | 0xFF000000u;
        ASSERT_EQ(shown->ReadPixel(x, y), expect) << x << "," << y;
      }
  }
}

TEST(PixmapDelta, EveryPixelChangedIsWholeFrameOfTriples) {
  auto before = Paint(320, 240, Flat(0xFF000000u)), after = Paint(320, 240, Flat(0xFF102030u));
  BankRef delta = CalculatePixmapDelta(*before, *after);
  ASSERT_TRUE(delta);
  // The unpacked data starts directly with the first pixel. The size field belongs to the
  // compressed form only.
  std::vector<uint8_t> raw = DecompressBank(delta->Bytes());
  ASSERT_EQ(raw.size(), 230400u);
  // Red, green, blue in that order.
  EXPECT_EQ(raw[0], 0x10);
  EXPECT_EQ(raw[1], 0x20);
  EXPECT_EQ(raw[2], 0x30);
}

TEST(PixmapDelta, DifferentSizesHaveNoDelta) {
  TPixmap a(4, 4), b(4, 5);
  EXPECT_THROW(CalculatePixmapDelta(a, b), std::invalid_argument);
  EXPECT_FALSE(DeltaIsExact(a, b));
}

// Deltas read from an archive: nothing damaged may reach the picture.
TEST(PixmapDelta, DamagedDeltasAreRejected) {
  auto before = Paint(32, 24, Gradient), after = Paint(32, 24, Noise);
  const std::vector<uint8_t> good = CalculatePixmapDelta(*before, *after)->Data();
  // Overwrites the size field, low byte first, and leaves the stream alone. The correct value for
  // 32 x 24 pixels is 2304, stored as 00 09 00 00.
  auto withSize = [&](uint32_t size) {
    auto d = good;
    d[0] = uint8_t(size), d[1] = uint8_t(size >> 8), d[2] = uint8_t(size >> 16), d[3] = uint8_t(size >> 24);
    return d;
  };
  auto flipped = good;
  // Starting at 6 keeps the size field and the first two stream bytes, so the damage has to be
  // noticed while inflating.
  for (size_t i = 6; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
  // A valid stream of 2301 bytes that is then made to announce 2304. Setting two size bytes is
  // enough, as the upper two are zero for both numbers. The long one below does the same with
  // 2307.
  std::vector<uint8_t> shortStream = CompressBank(std::vector<uint8_t>(32 * 24 * 3 - 3, 1), 5);
  shortStream[0] = uint8_t(32 * 24 * 3 & 255), shortStream[1] = uint8_t(32 * 24 * 3 >> 8);
  std::vector<uint8_t> longStream = CompressBank(std::vector<uint8_t>(32 * 24 * 3 + 3, 1), 5);
  longStream[0] = uint8_t(32 * 24 * 3 & 255), longStream[1] = uint8_t(32 * 24 * 3 >> 8);

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"shorter than its size field", {0x00, 0x09, 0x00}},
      {"size field only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
      {"truncated stream", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"corrupt stream", flipped},
      {"size of another picture", withSize(32 * 25 * 3)},
      {"huge announced size", withSize(0xFFFFFFFFu)},
      {"stream shorter than announced", shortStream},
      {"stream longer than announced", longStream},
      {"not compressed at all", std::vector<uint8_t>(32 * 24 * 3 + 4, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new copy, so a change made by one cannot hide in the next.
    auto shown = before->Copy();
    std::string error;
    EXPECT_EQ(ApplyPixmapDelta(*shown, TBank(c.bytes), &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(PixmapsEqual(*shown, *before), 1) << "picture changed by a rejected delta";
  }
  // The good one still applies, and not to a picture of another size.
  auto shown = before->Copy();
  EXPECT_EQ(ApplyPixmapDelta(*shown, TBank(good)), 1);
  EXPECT_EQ(PixmapsEqual(*shown, *after), 1);
  TPixmap other(16, 16);
  // A 16 x 16 picture needs 768 bytes where this delta unpacks to 2304.
  EXPECT_EQ(ApplyPixmapDelta(other, TBank(good)), 0);
}

TEST(PixmapDelta, PixmapsEqual) {
  auto base = Paint(5, 4, Gradient);
  // The alpha row clears the top bit, turning 255 into 127, to show that alpha takes part in the
  // comparison. Pictures of different size are unequal even where their shared pixels match.
  const struct {
    const char* what;
    PixmapRef other;
    int equal;
  } cases[] = {
      {"same pixels", Paint(5, 4, Gradient), 1},
      {"one pixel differs", Paint(5, 4, Then(Gradient, Dot(4, 3, 0xFF000001u))), 0},
      {"alpha differs", Paint(5, 4, Then(Gradient, Dot(0, 0, base->ReadPixel(0, 0) & 0x7FFFFFFFu))), 0},
      {"wider", Paint(6, 4, Gradient), 0},
      {"lower", Paint(5, 3, Gradient), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PixmapsEqual(*base, *c.other), c.equal) << c.what;
  EXPECT_EQ(PixmapsEqual(TPixmap(0, 0), TPixmap(0, 0)), 1);
}

TEST(PixmapDelta, WrappedPixels) {
  auto p = Paint(4, 3, Gradient);
  EXPECT_EQ(ReadPixelWrapped(*p, 2, 1), p->ReadPixel(2, 1));
  // Reading does not wrap. A position outside gives the reserved colour with alpha 0.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {100, 100}})
    EXPECT_EQ(ReadPixelWrapped(*p, x, y), 0x00010101u) << x << "," << y;

  const struct {
    int x, y, wx, wy;
  } writes[] = {{1, 1, 1, 1}, {-1, 0, 3, 0}, {4, 2, 0, 2}, {2, -3, 2, 0}, {-4, 5, 0, 2}};
  for (const auto& w : writes) {
    auto q = Paint(4, 3, Flat(0));
    WritePixelWrapped(*q, w.x, w.y, 0xFFABCDEFu);
    EXPECT_EQ(q->ReadPixel(w.wx, w.wy), 0xFFABCDEFu) << w.x << "," << w.y;
  }
  // One move only: a position two sizes away is dropped, not written
  // somewhere else.
  for (auto [x, y] : {std::pair{-5, 0}, {8, 0}, {0, 6}, {0, -4}}) {
    auto q = Paint(4, 3, Flat(0));
    WritePixelWrapped(*q, x, y, 0xFFABCDEFu);
    EXPECT_EQ(PixmapsEqual(*q, *Paint(4, 3, Flat(0))), 1) << x << "," << y;
  }
  TPixmap empty(0, 0);
  // With no pixels at all, even (0, 0) is outside and the write has to be dropped.
  WritePixelWrapped(empty, 0, 0, 1);
}

TEST(PixmapDelta, Similarity) {
  // Vertical stripes of period 2.
  auto stripes = Paint(4, 2, [](TPixmap& p) {
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) p.WritePixel(x, y, x % 2 ? 0xFFFFFFFFu : 0xFF000000u);
  });
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(*stripes, *stripes, 0, 0), 1.0f);
  // A shift by the full period lines the stripes up again. The four pixels still inside match and
  // the four outside count as matching.
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(*stripes, *stripes, 2, 0), 1.0f);
  // Shifted by one: the six pixels that stay inside all differ, the last
  // column's two fall outside and count.
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(*stripes, *stripes, 1, 0), 2.0f / 8.0f);
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(*stripes, *stripes, -1, 0), 2.0f / 8.0f);
  // Shifted past the picture: everything is outside.
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(*stripes, *stripes, 0, 9), 1.0f);
  // A smaller b reads as transparent beyond its edge.
  auto small = Paint(1, 1, Flat(0xFF000000u));
  // Outside is judged by the first picture's size, so with no shift the seven pixels beyond the
  // small one's edge are compared with transparent and differ. Just the black corner matches.
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(*stripes, *small, 0, 0), 1.0f / 8.0f);
  // A picture without pixels gives 1 and not a division of zero by zero.
  EXPECT_FLOAT_EQ(CalculatePixmapSimilarity(TPixmap(0, 3), *small, 0, 0), 1.0f);
}

}  // namespace
