/*
 * Tests pixmaps, PNG reading and writing, and collision masks, all in memory. Generated pixmaps
 * are encoded, decoded and compared byte for byte, while PNGs assembled by hand from chunks cover
 * further colour types. Damaged input comes from altering one good image, in some cases with the
 * header checksum recomputed so that a later check has to catch the damage. Masks are built from
 * alpha values, and overlaps are tried at offsets that cross a 64-bit word.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "platform/Pixmap.h"

namespace {

// A pixmap whose every pixel differs, alpha included.
PixmapRef Pattern(int w, int h) {
  auto p = TPixmap::Create(w, h);
  // Each channel is cut to eight bits and shifted into its ARGB place. At x = 2, y = 1 the alpha
  // is 85, red 26, green 29 and blue 3, so swapped channels or axes change the value.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->WritePixel(x, y, uint32_t((x * 37 + y * 11) & 255) << 24 | uint32_t(x * 13 & 255) << 16 |
                              uint32_t(y * 29 & 255) << 8 | uint32_t((x + y) & 255));
  return p;
}

std::vector<uint8_t> Encode(const TPixmap& p) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_EQ(SavePNG(p, bytes, error), 1) << error;
  return bytes;
}

// PNG stores integers with the highest byte first. The four bytes from at must already exist, as
// nothing is grown here.
void Be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// Rewrites the IHDR size and its checksum, so that only the size is wrong.
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> b, uint32_t w, uint32_t h) {
  Be32(b, 16, w);
  Be32(b, 20, h);
  // The width sits at 16, after the 8-byte signature and the chunk's length and type. The checksum
  // covers the type and 13 data bytes, 17 in all from offset 12, and so is stored at 29.
  uint32_t crc = uint32_t(crc32(0, b.data() + 12, 17));
  Be32(b, 29, crc);
  return b;
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers the type as well.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  size_t at = png.size();
  png.resize(at + 8);
  Be32(png, at, uint32_t(data.size()));
  std::memcpy(&png[at + 4], type, 4);
  png.insert(png.end(), data.begin(), data.end());
  // The address is taken after the insert, which may have moved the buffer.
  uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(4 + data.size())));
  png.resize(png.size() + 4);
  Be32(png, png.size() - 4, crc);
}

// A PNG written by hand: rows are the filtered scan lines without the
// filter byte (filter 0 is added).
std::vector<uint8_t> HandMadePNG(int w, int h, int depth, int colourType, const std::vector<std::vector<uint8_t>>& rows,
                                 const std::vector<std::pair<const char*, std::vector<uint8_t>>>& extra = {}) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The last three bytes stay 0: standard compression, standard filtering and no interlacing.
  std::vector<uint8_t> ihdr(13, 0);
  Be32(ihdr, 0, uint32_t(w));
  Be32(ihdr, 4, uint32_t(h));
  ihdr[8] = uint8_t(depth);
  ihdr[9] = uint8_t(colourType);
  Chunk(png, "IHDR", ihdr);
  // Extra chunks go before the image data, where a palette and its transparency have to stand.
  for (auto& [type, data] : extra) Chunk(png, type, data);
  std::vector<uint8_t> raw;
  for (auto& r : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  // Holds the buffer's capacity going in and the compressed size coming out, hence the resize
  // after the call.
  uLongf zlen = uLongf(z.size());
  compress(z.data(), &zlen, raw.data(), uLong(raw.size()));
  z.resize(zlen);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace

TEST(Pixmap, PixelsAreRgbaBytesAndArgbValues) {
  TPixmap p(3, 2);
  // Four bytes for each of three pixels, with no padding.
  EXPECT_EQ(p.Pitch(), 12);
  EXPECT_EQ(p.ReadPixel(2, 1), 0u);
  p.WritePixel(2, 1, 0x80112233);
  const uint8_t* px = p.PixelPtr(2, 1);
  EXPECT_EQ(px[0], 0x11);
  EXPECT_EQ(px[1], 0x22);
  EXPECT_EQ(px[2], 0x33);
  EXPECT_EQ(px[3], 0x80);
  EXPECT_EQ(p.ReadPixel(2, 1), 0x80112233u);
  // Outside: reads 0, writes nothing.
  p.WritePixel(3, 0, 0xFFFFFFFF);
  p.WritePixel(-1, 0, 0xFFFFFFFF);
  EXPECT_EQ(p.ReadPixel(3, 0), 0u);
  EXPECT_EQ(p.ReadPixel(0, -1), 0u);
  // Negative sides and sides above the limit throw. Zero is allowed, as the empty pixmap further
  // down relies on it.
  EXPECT_THROW(TPixmap(-1, 4), std::invalid_argument);
  EXPECT_THROW(TPixmap(MAX_PIXMAP_SIDE + 1, 1), std::invalid_argument);
}

TEST(Pixmap, WindowCopiesAndClips) {
  auto src = Pattern(8, 6);
  auto inside = src->Window(2, 1, 4, 3);
  ASSERT_EQ(inside->Width(), 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(inside->ReadPixel(x, y), src->ReadPixel(x + 2, y + 1));
  // A copy, not a view.
  inside->WritePixel(0, 0, 0);
  EXPECT_NE(src->ReadPixel(2, 1), 0u);
  // Hanging over the edge: the outside part is transparent.
  auto edge = src->Window(6, 4, 4, 4);
  // The window starts at (6, 4) in an 8 x 6 source, so just its first two columns and rows hold
  // source pixels. Its (1, 1) is the source's last pixel, (7, 5).
  EXPECT_EQ(edge->ReadPixel(1, 1), src->ReadPixel(7, 5));
  EXPECT_EQ(edge->ReadPixel(2, 1), 0u);
  EXPECT_EQ(edge->ReadPixel(0, 2), 0u);
  auto away = src->Window(100, -50, 2, 2);
  EXPECT_EQ(away->ReadPixel(0, 0), 0u);
}

TEST(Pixmap, MaskColorClearsOnlyThatColour) {
  TPixmap p(3, 1);
  p.WritePixel(0, 0, 0xFFFF00FF);  // magenta
  p.WritePixel(1, 0, 0x80FF00FF);  // magenta, half transparent: still the mask colour
  p.WritePixel(2, 0, 0x7FFE00FF);  // one step off
  // Alpha plays no part in the match, and a matching pixel becomes 0 as a whole, colour included.
  p.MaskColor(255, 0, 255);
  EXPECT_EQ(p.ReadPixel(0, 0), 0u);
  EXPECT_EQ(p.ReadPixel(1, 0), 0u);
  EXPECT_EQ(p.ReadPixel(2, 0), 0x7FFE00FFu);
}

TEST(Png, RoundTripKeepsEveryPixel) {
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {64, 32}, {333, 2}}) {
    auto src = Pattern(w, h);
    auto bytes = Encode(*src);
    std::string error;
    auto back = LoadPNG(bytes, error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->Width(), w);
    ASSERT_EQ(back->Height(), h);
    // One comparison of the whole buffer works because rows follow each other without padding.
    EXPECT_EQ(std::memcmp(back->Pixels(), src->Pixels(), size_t(w) * h * 4), 0) << w << "x" << h;
  }
}

TEST(Png, EveryColourTypeBecomesRgba) {
  // Samples of 16 bits keep their high byte, so 0x8080 becomes 0x80. In the 1-bit case 0x40 is
  // 01000000 in binary: the first pixel is 0 and the second is 1, which scales up to 255.
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    uint32_t first, second;  // ARGB of the two pixels
  } cases[] = {
      {"grey 8", HandMadePNG(2, 1, 8, 0, {{0x00, 0x80}}), 0xFF000000, 0xFF808080},
      {"grey 1", HandMadePNG(2, 1, 1, 0, {{0x40}}), 0xFF000000, 0xFFFFFFFF},
      {"grey and alpha 8", HandMadePNG(2, 1, 8, 4, {{0x80, 0xFF, 0xFF, 0x00}}), 0xFF808080, 0x00FFFFFF},
      {"rgb 8", HandMadePNG(2, 1, 8, 2, {{1, 2, 3, 250, 251, 252}}), 0xFF010203, 0xFFFAFBFC},
      {"rgb 16", HandMadePNG(2, 1, 16, 2, {{0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00}}),
       0xFF123456, 0xFFFF8000},
      {"rgba 16", HandMadePNG(2, 1, 16, 6, {{0x12, 0, 0x34, 0, 0x56, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}}),
       0xFF123456, 0x00000000},
      {"palette with transparency",
       HandMadePNG(2, 1, 8, 3, {{1, 0}}, {{"PLTE", {255, 0, 255, 10, 20, 30}}, {"tRNS", {0}}}), 0xFF0A141E,
       0x00000000},
  };
  // In the palette case index 1 gives the colour 10, 20, 30. The transparency chunk lists an alpha
  // for index 0 alone, so index 1 stays opaque.
  for (auto& c : cases) {
    std::string error;
    auto p = LoadPNG(c.png, error);
    ASSERT_TRUE(p) << c.name << ": " << error;
    EXPECT_EQ(p->ReadPixel(0, 0), c.first) << c.name;
    // Fully transparent pixels may come back with any colour.
    uint32_t second = p->ReadPixel(1, 0);
    if ((c.second >> 24) == 0) {
      EXPECT_EQ(second >> 24, 0u) << c.name;
    } else {
      EXPECT_EQ(second, c.second) << c.name;
    }
  }
  // A palette index past the palette's end is damage, not a crash.
  std::string error;
  auto bad = HandMadePNG(2, 1, 8, 3, {{0, 9}}, {{"PLTE", {255, 0, 255}}});
  auto p = LoadPNG(bad, error);
  // Both a refusal and an image of the right size are accepted; what matters is that the loader
  // returns.
  if (p) {
    EXPECT_EQ(p->Width(), 2);
  }
}

TEST(Png, EmptyPixmapIsNotSaved) {
  // A pixmap may have a zero side but a PNG may not, so saving has to fail with a message.
  TPixmap empty(0, 5);
  std::vector<uint8_t> bytes{1, 2, 3};
  std::string error;
  EXPECT_EQ(SavePNG(empty, bytes, error), 0);
  EXPECT_FALSE(error.empty());
}

TEST(Png, CorruptDataIsAnErrorNotACrash) {
  auto good = Encode(*Pattern(40, 30));
  ASSERT_GT(good.size(), 60u);
  // Works on a copy, and XOR with a non-zero value is sure to change the byte.
  auto flip = [&](size_t at) {
    auto b = good;
    b[at] ^= 0x5A;
    return b;
  };
  // Where the image data starts (libpng may write colour chunks before it).
  size_t idat = 0;
  // The result is the offset of the first data byte, just past the type; the chunk itself starts 8
  // bytes earlier with its length. Zero can mean "not found", as a match gives at least 12.
  for (size_t i = 8; i + 4 < good.size() && !idat; ++i)
    if (std::memcmp(&good[i], "IDAT", 4) == 0) idat = i + 4;
  ASSERT_NE(idat, 0u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"signature only", {good.begin(), good.begin() + 8}},
      {"not a png", std::vector<uint8_t>(100, 'x')},
      {"bad signature", flip(1)},
      {"header cut", {good.begin(), good.begin() + 20}},
      {"header checksum", flip(29)},
      {"header colour type", flip(25)},
      {"zero width", WithHeaderSize(good, 0, 30)},
      {"huge size", WithHeaderSize(good, 100000, 100000)},
      {"larger than the data", WithHeaderSize(good, 4000, 4000)},
      {"first image bytes", flip(idat + 2)},
      {"image checksum", flip(good.size() - 12 - 1)},
      {"cut in the image data", {good.begin(), good.begin() + idat + 20}},
      {"cut before the image data", {good.begin(), good.begin() + idat - 8}},
  };
  // The end chunk fills the last 12 bytes, so the flip at size - 13 hits the byte just before it.
  // The three size cases carry a valid header checksum, so they must be refused for the size or
  // for the missing data.
  for (auto& c : cases) {
    std::string error;
    auto p = LoadPNG(c.bytes, error);
    EXPECT_FALSE(p) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(CollisionMask, BuiltFromAlpha) {
  TPixmap p(70, 2);  // wider than one 64-bit word
  p.WritePixel(0, 0, 0x01000000);
  p.WritePixel(69, 1, 0xFF000000);
  p.WritePixel(64, 0, 0x7F000000);
  // By default an alpha of 1 is enough to be solid. With a limit of 128 just the pixel of alpha
  // 255 is left, as 127 falls below it.
  auto any = TCollisionMask::FromPixmap(p);
  EXPECT_TRUE(any.Solid(0, 0));
  EXPECT_TRUE(any.Solid(69, 1));
  EXPECT_TRUE(any.Solid(64, 0));
  EXPECT_FALSE(any.Solid(1, 0));
  EXPECT_FALSE(any.Solid(70, 1));
  EXPECT_EQ(any.CountSolid(), 3);
  auto half = TCollisionMask::FromPixmap(p, 128);
  EXPECT_EQ(half.CountSolid(), 1);
}

TEST(CollisionMask, OverlapAtOffsets) {
  // a: 100 x 3 ring of solid pixels around a hollow middle row.
  TCollisionMask a(100, 3);
  for (int x = 0; x < 100; ++x) a.SetSolid(x, 0, true), a.SetSolid(x, 2, true);
  a.SetSolid(0, 1, true);
  a.SetSolid(99, 1, true);
  // b: one solid pixel.
  TCollisionMask b(1, 1);
  b.SetSolid(0, 0, true);
  // c: 70 wide, solid only at its last column.
  TCollisionMask c(70, 1);
  c.SetSolid(69, 0, true);
  TCollisionMask empty;

  struct Case {
    const char* name;
    // The masks are held by reference and must outlive the table.
    const TCollisionMask& m1;
    int x1, y1;
    const TCollisionMask& m2;
    int x2, y2;
    bool hit;
  } cases[] = {
      {"pixel on the top row", a, 0, 0, b, 50, 0, true},
      {"pixel in the hollow", a, 0, 0, b, 50, 1, false},
      {"pixel on the right edge", a, 0, 0, b, 99, 1, true},
      {"pixel just past the edge", a, 0, 0, b, 100, 1, false},
      {"pixel above", a, 0, 0, b, 0, -1, false},
      {"order does not matter", b, 99, 1, a, 0, 0, true},
      {"far away, negative", a, -5, -5, b, -100000, 7, false},
      {"across a word boundary, hollow", a, 10, 0, c, 0, 1, false},
      {"across a word boundary, hits the left wall", a, 10, 0, c, -59, 1, true},
      {"last column of c beyond a", a, 0, 0, c, 31, 0, false},
      {"last column of c on a", a, 0, 0, c, 30, 0, true},
      {"empty mask", a, 0, 0, empty, 0, 0, false},
      {"huge offsets do not overflow", a, 2147483600, 0, b, -2147483600, 0, false},
  };
  // With c at -59 its solid column 69 lands on x = 10, the left wall of a. At 31 it lands on 100,
  // one past a's last column. The huge offsets differ by 4294967200, which does not fit in an int.
  // Inside the loop, c names the case and hides the mask.
  for (auto& c : cases)
    EXPECT_EQ(TCollisionMask::Overlap(c.m1, c.x1, c.y1, c.m2, c.x2, c.y2), c.hit) << c.name;
}
