/*
 * Judges a drawn frame by the share of pixels that differ from a stored PNG. ExpectLikeReference
 * checks that the sizes match before comparing, because PixelMismatch walks want's dimensions and
 * reads got at the same coordinates.
 */
#include "support/ReferencePicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

double PixelMismatch(const TPixmap& got, const TPixmap& want, int tolerance, bool inverted) {
  int bad = 0;
  for (int y = 0; y < want.Height(); ++y)
    for (int x = 0; x < want.Width(); ++x) {
      const uint32_t a = got.ReadPixel(x, y), b = want.ReadPixel(x, y);
      // Compares the three low bytes; the top byte is ignored.
      for (int s = 0; s < 24; s += 8) {
        const int ca = int(a >> s & 255), cb = inverted ? 255 - int(b >> s & 255) : int(b >> s & 255);
        // With tolerance 24, 100 against 124 passes and 100 against 125 is off.
        if (std::abs(ca - cb) > tolerance) {
          ++bad;
          // One channel is enough, so a pixel counts once.
          break;
        }
      }
    }
  return double(bad) / (want.Width() * want.Height());
}

PixmapRef LoadReferencePicture(const std::string& path) {
  std::ifstream in(std::string(ROTFALL_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::string error;
  return LoadPNG(bytes, error);
}

bool SavePictureFile(const TPixmap& frame, const std::string& file) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (SavePNG(frame, bytes, error) != 1) return false;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return static_cast<bool>(out);
}

void ExpectLikeReference(const PixmapRef& frame, const std::string& path, double allowed, const std::string& out) {
  ASSERT_TRUE(frame);
  // Saved before the reference is loaded, so a first reference can be made while none exists yet.
  if (!out.empty()) {
    ASSERT_TRUE(SavePictureFile(*frame, out)) << out;
  }
  PixmapRef want = LoadReferencePicture(path);
  ASSERT_TRUE(want) << path << " is missing";
  ASSERT_EQ(want->Width(), frame->Width());
  ASSERT_EQ(want->Height(), frame->Height());
  EXPECT_LT(PixelMismatch(*frame, *want), allowed) << path;
}
