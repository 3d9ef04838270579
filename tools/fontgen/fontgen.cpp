// fontgen: turns a pixel font (a PCF/BDF bitmap font or an outline font
// rendered without anti-aliasing) into the game's bitmap-font form: four
// glyph sheets (normal, bold, italic, bold italic) of 16 x 16 cells, frame =
// character code - 1, and the INI description with the advance of every
// Latin-1 character.
//
//   fontgen FONT OUT LOCATION [--size PX] [--mono] [--tabular] [--extra N]
//
// writes OUT.ini, OUT.png, OUT_b.png, OUT_i.png and OUT_bi.png; the
// description names the sheets as LOCATION + ".png" and so on, so LOCATION
// is where OUT will live in the archive ("pak::Bin\Fonts\HUD\menu").
// Bold and italic are drawn from the normal glyphs (smeared one pixel to the
// right, sheared one pixel per four rows) so that all four sheets keep the
// same cell and baseline; --mono keeps the font's own advances, otherwise
// each glyph advances by its ink width plus one pixel; --tabular gives the
// ten digits one advance, so counting numbers do not jiggle.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int COLUMNS = 16;
constexpr int ROWS = 16;
constexpr int SPACING = 1;  // gap after each cell, so frames never touch

struct Glyph {
  std::vector<std::pair<int, int>> ink;  // (x, y) in cell pixels
  int advance = 0;
};

bool WritePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "fontgen: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fontgen FONT OUT LOCATION [--size PX] [--mono] [--tabular] [--extra N]\n");
    return 2;
  }
  std::string fontPath = argv[1], out = argv[2], location = argv[3];
  int size = 0, extra = 0;
  bool mono = false, tabular = false;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mono") mono = true;
    else if (a == "--tabular") tabular = true;
    else if (a == "--size" && i + 1 < argc) size = std::atoi(argv[++i]);
    else if (a == "--extra" && i + 1 < argc) extra = std::atoi(argv[++i]);
    else return Fail("unknown argument " + a);
  }

  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) return Fail("cannot start FreeType");
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face)) return Fail("cannot open " + fontPath);
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE)) return Fail("no Unicode character map in " + fontPath);
  if (face->num_fixed_sizes > 0 && size == 0) {
    if (FT_Select_Size(face, 0)) return Fail("cannot select the bitmap size");
  } else if (FT_Set_Pixel_Sizes(face, 0, size > 0 ? size : 10)) {
    return Fail("cannot set the pixel size");
  }
  int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
  if (ascent <= 0) return Fail("font has no ascent");
  int height = ascent + descent;

  // Latin-1 only: control codes stay empty; every code the game can show
  // (32..126, 160..255) gets a glyph when the font has one.
  std::vector<Glyph> glyphs(256);
  int inkMax = 0;
  for (int code = 32; code <= 255; ++code) {
    if (code >= 127 && code < 160) continue;
    if (FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0) continue;
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
      continue;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    Glyph& g = glyphs[code];
    for (unsigned row = 0; row < bm.rows; ++row) {
      for (unsigned col = 0; col < bm.width; ++col) {
        bool on;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
          on = (bm.buffer[row * bm.pitch + (col >> 3)] >> (7 - (col & 7))) & 1;
        else
          on = bm.buffer[row * bm.pitch + col] >= 128;
        if (!on) continue;
        int x = slot->bitmap_left + static_cast<int>(col);
        int y = ascent - slot->bitmap_top + static_cast<int>(row);
        if (y >= 0 && y < height) g.ink.push_back({x, y});
      }
    }
    g.advance = static_cast<int>(slot->advance.x >> 6);
    if (!mono && !g.ink.empty()) {
      int lo = g.ink[0].first, hi = lo;
      for (auto& p : g.ink) lo = std::min(lo, p.first), hi = std::max(hi, p.first);
      for (auto& p : g.ink) p.first -= lo;
      g.advance = hi - lo + 2;
    } else if (!mono) {
      g.advance = std::max(2, g.advance / 2 + 1);  // blanks
    } else {
      int lo = 0;
      for (auto& p : g.ink) lo = std::min(lo, p.first);
      for (auto& p : g.ink) p.first -= lo;  // no ink left of the cell
    }
    for (auto& p : g.ink) inkMax = std::max(inkMax, p.first + 1);
  }
  if (glyphs['A'].ink.empty()) return Fail("font has no glyph for A");
  if (tabular) {
    int widest = 0;
    for (int c = '0'; c <= '9'; ++c) widest = std::max(widest, glyphs[c].advance);
    for (int c = '0'; c <= '9'; ++c) {
      Glyph& g = glyphs[c];
      int ink = g.advance - 1, shift = (widest - 1 - ink) / 2;  // centred in the wider cell
      for (auto& p : g.ink) p.first += shift;
      g.advance = widest;
    }
  }

  int shearMax = (height - 1) / 4;
  int cellW = std::max(inkMax, glyphs['M'].advance) + 1 + shearMax;
  int cellH = height;
  int sheetW = COLUMNS * (cellW + SPACING), sheetH = ROWS * (cellH + SPACING);

  const char* suffix[4] = {"", "_b", "_i", "_bi"};
  const char* section[4] = {"Normal", "Bold", "Italic", "BoldItalic"};
  for (int style = 0; style < 4; ++style) {
    bool bold = style & 1, italic = style & 2;
    // Transparent magenta: the game's mask colour, invisible either way.
    std::vector<unsigned char> rgba(static_cast<size_t>(sheetW) * sheetH * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 255, rgba[i + 2] = 255;
    for (int code = 1; code <= 255; ++code) {
      int frame = code - 1;
      int cx = (frame % COLUMNS) * (cellW + SPACING), cy = (frame / COLUMNS) * (cellH + SPACING);
      for (auto [x, y] : glyphs[code].ink) {
        int sx = x + (italic ? (height - 1 - y) / 4 : 0);
        for (int b = 0; b <= (bold ? 1 : 0); ++b) {
          int px = cx + sx + b, py = cy + y;
          if (sx + b < 0 || sx + b >= cellW) continue;
          unsigned char* p = &rgba[(static_cast<size_t>(py) * sheetW + px) * 4];
          p[0] = p[1] = p[2] = p[3] = 255;
        }
      }
    }
    if (!WritePng(out + suffix[style] + ".png", sheetW, sheetH, rgba)) return Fail("cannot write " + out + ".png");
  }

  std::ofstream ini(out + ".ini", std::ios::binary);
  if (!ini) return Fail("cannot write " + out + ".ini");
  auto line = [&](const std::string& s) { ini << s << "\r\n"; };
  line("; Made by fontgen from " + fontPath.substr(fontPath.find_last_of('/') + 1) + "; do not edit.");
  for (int style = 0; style < 4; ++style) {
    line(std::string("[") + section[style] + "]");
    line("URL=" + location + suffix[style] + ".png");
    line("FrameWidth=" + std::to_string(cellW));
    line("FrameHeight=" + std::to_string(cellH));
    line("FrameHSpace=" + std::to_string(SPACING));
    line("FrameVSpace=" + std::to_string(SPACING));
    line("Flags=-1");
    line("");
  }
  line("[Global]");
  line("Height_Extra=" + std::to_string(extra));
  line("");
  line("[Glyphs]");
  for (int code = 1; code <= 255; ++code)
    if (glyphs[code].advance > 0) line("Glyph=" + std::to_string(code - 1) + "," + std::to_string(glyphs[code].advance));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ini ? 0 : Fail("cannot write " + out + ".ini");
}
