/*
 * Holds RGBA pictures in memory, converts them to and from PNG bytes, and tests pixel collisions
 * on one-bit masks. LoadPNG has libpng decode straight into the rows of a new pixmap, and SavePNG
 * encodes such rows again. FromPixmap packs a pixmap's alpha into 64-bit words, which Overlap then
 * compares up to 64 pixels at a time. The mask code relies on the bits past each row's width
 * staying zero.
 */
#include "platform/Pixmap.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

TPixmap::TPixmap(int width, int height) {
  // Both limits apply together: a pixmap 16384 wide may be at most 4096 high, since 16384 x 4096
  // is exactly MAX_PIXMAP_PIXELS.
  if (width < 0 || height < 0 || width > MAX_PIXMAP_SIDE || height > MAX_PIXMAP_SIDE ||
      int64_t(width) * height > MAX_PIXMAP_PIXELS)
    throw std::invalid_argument("pixmap size " + std::to_string(width) + "x" + std::to_string(height) +
                                " out of range");
  _width = width;
  _height = height;
  _pitch = width * 4;
  _pixels.assign(size_t(_pitch) * height, 0);
}

uint32_t TPixmap::ReadPixel(int x, int y) const {
  if (!Contains(x, y)) return 0;
  const uint8_t* p = PixelPtr(x, y);
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void TPixmap::WritePixel(int x, int y, uint32_t argb) {
  if (!Contains(x, y)) return;
  uint8_t* p = PixelPtr(x, y);
  p[0] = uint8_t(argb >> 16);
  p[1] = uint8_t(argb >> 8);
  p[2] = uint8_t(argb);
  p[3] = uint8_t(argb >> 24);
}

void TPixmap::ClearPixels(uint32_t argb) {
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width; ++x) WritePixel(x, y, argb);
}

PixmapRef TPixmap::Window(int x, int y, int w, int h) const {
  auto out = Create(w, h);
  // Pasting at the negated corner puts pixel (x, y) of this pixmap at (0, 0) of the new one;
  // whatever Paste does not cover keeps the zeros from Create.
  out->Paste(*this, -x, -y);
  return out;
}

PixmapRef TPixmap::Copy() const { return std::make_shared<TPixmap>(*this); }

void TPixmap::Paste(const TPixmap& src, int x, int y) {
  // Clips in this pixmap's coordinates. A source 50 wide pasted at x = -10 onto a pixmap 100 wide
  // gives x0 = 0 and x1 = 40, read from source column 10 on. Alpha is copied along with the
  // colour, not blended.
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(_width, x + src._width), y1 = std::min(_height, y + src._height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int row = y0; row < y1; ++row)
    std::memcpy(PixelPtr(x0, row), src.PixelPtr(x0 - x, row - y), size_t(x1 - x0) * 4);
}

void TPixmap::MaskColor(int r, int g, int b) {
  for (int y = 0; y < _height; ++y) {
    uint8_t* p = PixelPtr(0, y);
    for (int x = 0; x < _width; ++x, p += 4)
      if (p[0] == r && p[1] == g && p[2] == b) std::memset(p, 0, 4);
  }
}

namespace {

// libpng gets this as both its io pointer and its error pointer, so it has to outlive the read
// struct.
struct TPngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[200];
};

void PngRead(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<TPngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void PngError(png_structp png, png_const_charp message) {
  auto* src = static_cast<TPngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message);
  // An error handler must not return to libpng; this resumes at the setjmp in LoadPNG.
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

// The full reading interface rather than the simplified one: that one takes
// 16-bit pictures without a gamma chunk for linear light and brightens them,
// while the game's art wants its values as they are (no gamma anywhere).
// Between setjmp and the end of reading only plain pointers are live, so
// libpng's longjmp skips no destructor.
PixmapRef LoadPNG(std::span<const uint8_t> data, std::string& error) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    error = "not a PNG picture";
    return nullptr;
  }
  TPngSource src{data.data(), data.size(), 0, "bad PNG"};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory reading PNG";
    return nullptr;
  }
  // Both are assigned after setjmp and read after a longjmp; without volatile their values would
  // then be indeterminate. They start as null so that the error branch can delete them at whatever
  // point decoding stops.
  TPixmap* volatile pixmap = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete pixmap;
    delete[] rows;
    error = std::string("bad PNG: ") + src.message;
    return nullptr;
  }
  png_set_read_fn(png, &src, PngRead);
  png_set_user_limits(png, MAX_PIXMAP_SIDE, MAX_PIXMAP_SIDE);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  if (int64_t(w) * h > MAX_PIXMAP_PIXELS) png_error(png, "picture too large");
  // From here to the filler, the transformations bring the different inputs to 8-bit RGBA. The
  // opaque 0xFF filler is added only when neither the colour type nor a tRNS chunk supplies alpha.
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (transparency) png_set_tRNS_to_alpha(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // libpng writes this many bytes into each row, and a pixmap row has room for exactly w * 4.
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected pixel layout");
  bool allocated = true;
  try {
    pixmap = new TPixmap(int(w), int(h));
    rows = new png_bytep[h];
  } catch (const std::exception&) {
    allocated = false;
  }
  // Raised after the handler has ended, so that the longjmp does not leave a catch block. If just
  // the row table failed, the error branch still frees the pixmap.
  if (!allocated) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixmap->PixelPtr(0, int(y));
  png_read_image(png, rows);
  // Reads on to the end chunk, so data cut off after the last row still counts as an error.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete[] rows;
  return PixmapRef(pixmap);
}

int SavePNG(const TPixmap& pixmap, std::vector<uint8_t>& out, std::string& error) {
  if (pixmap.Width() == 0 || pixmap.Height() == 0) {
    error = "cannot save an empty pixmap";
    return 0;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(pixmap.Width());
  image.height = unsigned(pixmap.Height());
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // This first pass only measures; out keeps its old contents if it fails.
  if (!png_image_write_get_memory_size(image, size, 0, pixmap.Pixels(), pixmap.Pitch(), nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    png_image_free(&image);
    return 0;
  }
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixmap.Pixels(), pixmap.Pitch(), nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    png_image_free(&image);
    out.clear();
    return 0;
  }
  out.resize(size);
  png_image_free(&image);
  return 1;
}

TCollisionMask::TCollisionMask(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative collision mask size");
  _width = width;
  _height = height;
  // Rounds up: 64 pixels take one word, 65 take two.
  _words = (width + 63) / 64;
  _bits.assign(size_t(_words) * height, 0);
}

TCollisionMask TCollisionMask::FromPixmap(const TPixmap& pixmap, int alphaThreshold) {
  TCollisionMask mask(pixmap.Width(), pixmap.Height());
  // A threshold of 0 would make fully transparent pixels solid, so it is raised to 1.
  alphaThreshold = std::clamp(alphaThreshold, 1, 255);
  for (int y = 0; y < pixmap.Height(); ++y) {
    const uint8_t* p = pixmap.PixelPtr(0, y);
    uint64_t* row = &mask._bits[size_t(y) * mask._words];
    for (int x = 0; x < pixmap.Width(); ++x, p += 4)
      if (p[3] >= alphaThreshold) row[x >> 6] |= uint64_t(1) << (x & 63);
  }
  return mask;
}

bool TCollisionMask::Solid(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return false;
  return (_bits[size_t(y) * _words + (x >> 6)] >> (x & 63)) & 1;
}

void TCollisionMask::SetSolid(int x, int y, bool solid) {
  // Refusing columns past the width keeps the spare bits of the last word zero, which CountSolid
  // and Bits64 depend on.
  if (x < 0 || y < 0 || x >= _width || y >= _height) return;
  uint64_t& w = _bits[size_t(y) * _words + (x >> 6)];
  uint64_t bit = uint64_t(1) << (x & 63);
  w = solid ? (w | bit) : (w & ~bit);
}

int TCollisionMask::CountSolid() const {
  int n = 0;
  for (uint64_t w : _bits) n += std::popcount(w);
  return n;
}

// Needs x >= 0 and a row inside the mask; neither is checked here. For x = 70, w is 1 and s is 6:
// word 1 gives the low 58 bits and the lowest 6 bits of word 2 fill the top. With s = 0 the second
// word is skipped, as a shift by 64 is undefined.
uint64_t TCollisionMask::Bits64(int x, int y) const {
  const uint64_t* row = &_bits[size_t(y) * _words];
  int w = x >> 6, s = x & 63;
  uint64_t v = w < _words ? row[w] >> s : 0;
  if (s != 0 && w + 1 < _words) v |= row[w + 1] << (64 - s);
  return v;
}

bool TCollisionMask::Overlap(const TCollisionMask& a, int ax, int ay, const TCollisionMask& b, int bx, int by) {
  // The shared rectangle in common coordinates; 64-bit arithmetic so that far
  // apart positions cannot overflow.
  int64_t x0 = std::max<int64_t>(ax, bx), y0 = std::max<int64_t>(ay, by);
  int64_t x1 = std::min<int64_t>(int64_t(ax) + a._width, int64_t(bx) + b._width);
  int64_t y1 = std::min<int64_t>(int64_t(ay) + a._height, int64_t(by) + b._height);
  if (x0 >= x1 || y0 >= y1) return false;
  int width = int(x1 - x0);
  for (int64_t y = y0; y < y1; ++y) {
    int ra = int(y - ay), rb = int(y - by);
    for (int dx = 0; dx < width; dx += 64) {
      uint64_t bits = a.Bits64(int(x0 - ax) + dx, ra) & b.Bits64(int(x0 - bx) + dx, rb);
      int left = width - dx;
      // For a shared width of 100 the second step has left = 36 and keeps the lowest 36 bits. A
      // full 64 skips this, again because of the shift.
      if (left < 64) bits &= (uint64_t(1) << left) - 1;
      if (bits) return true;
    }
  }
  return false;
}
