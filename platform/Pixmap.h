// Pixmaps: pictures in memory, and the pixel collision masks built from them.
//
// A pixmap is always 32-bit RGBA, bytes in the order red, green, blue, alpha,
// rows top to bottom, Pitch bytes apart. Images, fonts, screenshots and the
// render tests all exchange pixels through it. Colours passed to and from
// single pixels are packed ARGB (0xAARRGGBB), as the game packs its colours.
//
// PNG is read and written through libpng from and to byte buffers; the
// caller reads the bytes through its own streams (paks, files, embedded
// files). A PNG from outside never brings the program down: bad data gives a
// null pixmap and an error text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TPixmap;
using PixmapRef = std::shared_ptr<TPixmap>;

// Largest side and pixel count a pixmap may have; a PNG that claims more is
// refused before anything is allocated.
constexpr int MAX_PIXMAP_SIDE = 16384;
constexpr int64_t MAX_PIXMAP_PIXELS = int64_t(1) << 26;

class TPixmap {
 public:
  // A width x height pixmap with every pixel 0 (transparent black). Throws
  // std::invalid_argument for a negative size or one beyond the limits.
  TPixmap(int width, int height);
  static PixmapRef Create(int width, int height) { return std::make_shared<TPixmap>(width, height); }

  int Width() const { return _width; }
  int Height() const { return _height; }
  int Pitch() const { return _pitch; }  // bytes per row
  uint8_t* Pixels() { return _pixels.data(); }
  const uint8_t* Pixels() const { return _pixels.data(); }
  uint8_t* PixelPtr(int x, int y) { return _pixels.data() + size_t(y) * _pitch + size_t(x) * 4; }
  const uint8_t* PixelPtr(int x, int y) const { return _pixels.data() + size_t(y) * _pitch + size_t(x) * 4; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < _width && y < _height; }

  // ARGB of one pixel; 0 outside the pixmap.
  uint32_t ReadPixel(int x, int y) const;
  // Writes an ARGB pixel; nothing outside the pixmap.
  void WritePixel(int x, int y, uint32_t argb);
  // Every pixel becomes argb.
  void ClearPixels(uint32_t argb);

  // A new w x h pixmap holding the part of this one whose corner is (x, y).
  // Parts of the window that lie outside this pixmap are transparent.
  PixmapRef Window(int x, int y, int w, int h) const;
  // A full copy.
  PixmapRef Copy() const;
  // Copies src onto this pixmap with its corner at (x, y), clipped.
  void Paste(const TPixmap& src, int x, int y);
  // Every pixel whose colour is (r, g, b) becomes fully transparent (0); the
  // others keep their alpha. This is how masked images lose their backdrop.
  void MaskColor(int r, int g, int b);

 private:
  int _width = 0;
  int _height = 0;
  int _pitch = 0;
  std::vector<uint8_t> _pixels;
};

// Decodes a PNG held in memory (every PNG colour type and depth, converted to
// RGBA8). Returns null and sets error on anything short of a whole, valid
// picture: truncated or corrupt data, bad checksums of critical chunks,
// sizes beyond the limits.
PixmapRef LoadPNG(std::span<const uint8_t> data, std::string& error);
// Encodes a pixmap as an RGBA PNG into out (replacing its contents).
// Returns 1, or 0 with error set when the pixmap is empty or libpng fails.
int SavePNG(const TPixmap& pixmap, std::vector<uint8_t>& out, std::string& error);

// One bit per pixel: set where the picture is solid. Pixel collisions of
// images and frames test two masks placed at integer positions.
class TCollisionMask {
 public:
  TCollisionMask() = default;
  TCollisionMask(int width, int height);
  // A pixel is solid when its alpha is at least alphaThreshold (1..255).
  static TCollisionMask FromPixmap(const TPixmap& pixmap, int alphaThreshold = 1);

  int Width() const { return _width; }
  int Height() const { return _height; }
  bool Solid(int x, int y) const;  // false outside the mask
  void SetSolid(int x, int y, bool solid);
  int CountSolid() const;

  // True when some solid pixel of a with its corner at (ax, ay) lies on a
  // solid pixel of b with its corner at (bx, by).
  static bool Overlap(const TCollisionMask& a, int ax, int ay, const TCollisionMask& b, int bx, int by);

 private:
  // 64 pixels from (x, y) on, lowest bit first; bits past the row are 0.
  uint64_t Bits64(int x, int y) const;

  int _width = 0;
  int _height = 0;
  int _words = 0;  // 64-bit words per row
  std::vector<uint64_t> _bits;
};
