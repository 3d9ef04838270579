#include "core/Movie.h"

#include <cstring>
#include <stdexcept>

#include "core/Encoding.h"
#include "core/Timing.h"

namespace {

inline uint32_t Argb(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

inline bool IsUnchangedMark(const uint8_t* t) {
  return t[0] == DELTA_UNCHANGED && t[1] == DELTA_UNCHANGED && t[2] == DELTA_UNCHANGED;
}

int Reject(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return 0;
}

}  // namespace

BankRef CalculatePixmapDelta(const TPixmap& previous, const TPixmap& next) {
  const int w = next.Width(), h = next.Height();
  if (previous.Width() != w || previous.Height() != h)
    throw std::invalid_argument("pixmap delta between pictures of different sizes");
  std::vector<uint8_t> raw(size_t(w) * h * 3);
  uint8_t* out = raw.data();
  bool changed = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = previous.PixelPtr(0, y);
    const uint8_t* b = next.PixelPtr(0, y);
    for (int x = 0; x < w; ++x, a += 4, b += 4, out += 3) {
      if (std::memcmp(a, b, 4) == 0) {
        out[0] = out[1] = out[2] = DELTA_UNCHANGED;
      } else {
        out[0] = b[0];
        out[1] = b[1];
        out[2] = b[2];
        changed = true;
      }
    }
  }
  if (!changed) return nullptr;
  return std::make_shared<TBank>(CompressBank(raw, DELTA_COMPRESSION_LEVEL));
}

bool DeltaIsExact(const TPixmap& previous, const TPixmap& next) {
  const int w = next.Width(), h = next.Height();
  if (previous.Width() != w || previous.Height() != h) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = previous.PixelPtr(0, y);
    const uint8_t* b = next.PixelPtr(0, y);
    for (int x = 0; x < w; ++x, a += 4, b += 4) {
      if (std::memcmp(a, b, 4) == 0) continue;
      if (b[3] != 255 || IsUnchangedMark(b)) return false;
    }
  }
  return true;
}

int ApplyPixmapDelta(TPixmap& pixmap, const TBank& delta, std::string* error) {
  BeginTiming(" - Applying");
  struct EndTiming {
    ~EndTiming() { FinishTiming(); }
  } endTiming;

  const uint64_t expected = uint64_t(pixmap.Width()) * uint64_t(pixmap.Height()) * 3;
  // The announced size is checked first, so that a damaged delta cannot
  // make us inflate more than one frame.
  if (delta.Size() < 4) return Reject(error, "pixmap delta too short");
  const uint32_t announced = uint32_t(delta.Buf()[0]) | uint32_t(delta.Buf()[1]) << 8 |
                             uint32_t(delta.Buf()[2]) << 16 | uint32_t(delta.Buf()[3]) << 24;
  if (announced != expected)
    return Reject(error, "pixmap delta of " + std::to_string(announced) + " bytes for a picture of " +
                             std::to_string(expected));
  std::vector<uint8_t> raw;
  try {
    raw = DecompressBank(delta.Bytes());
  } catch (const TCompressionError& e) {
    return Reject(error, std::string("pixmap delta unreadable: ") + e.what());
  }
  if (raw.size() != expected) return Reject(error, "pixmap delta of the wrong size");

  const uint8_t* in = raw.data();
  for (int y = 0; y < pixmap.Height(); ++y) {
    uint8_t* p = pixmap.PixelPtr(0, y);
    for (int x = 0; x < pixmap.Width(); ++x, p += 4, in += 3) {
      if (IsUnchangedMark(in)) continue;
      p[0] = in[0];
      p[1] = in[1];
      p[2] = in[2];
      p[3] = 255;
    }
  }
  return 1;
}

int PixmapsEqual(const TPixmap& a, const TPixmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.PixelPtr(0, y), b.PixelPtr(0, y), size_t(a.Width()) * 4) != 0) return 0;
  return 1;
}

uint32_t ReadPixelWrapped(const TPixmap& pixmap, int x, int y) {
  if (!pixmap.Contains(x, y)) return 0x00010101u;
  return Argb(pixmap.PixelPtr(x, y));
}

void WritePixelWrapped(TPixmap& pixmap, int x, int y, uint32_t argb) {
  if (x < 0) x += pixmap.Width();
  else if (x >= pixmap.Width()) x -= pixmap.Width();
  if (y < 0) y += pixmap.Height();
  else if (y >= pixmap.Height()) y -= pixmap.Height();
  pixmap.WritePixel(x, y, argb);  // nothing when still outside
}

float CalculatePixmapSimilarity(const TPixmap& a, const TPixmap& b, int dx, int dy) {
  const int w = a.Width(), h = a.Height();
  if (w == 0 || h == 0) return 1.0f;
  int64_t same = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
        ++same;
        continue;
      }
      if (Argb(a.PixelPtr(x, y)) == b.ReadPixel(int(sx), int(sy))) ++same;
    }
  return float(double(same) / (double(w) * h));
}
