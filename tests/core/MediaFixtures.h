// Fixtures of the media tests: a temporary "pak::" folder, generated
// pictures and glyph sheets, a drawing driver that records what it is asked
// to draw, and the media log captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "core/Localization.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "core/Shader.h"
#include "platform/Pixmap.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"
#include "platform/Text.h"

// A null driver that records frames, lines, blends and viewports.
class TRecordingDriver : public TNullDrawDriver {
 public:
  struct TDraw {
    const TImageFrame* Frame;
    float X, Y, W, H;  // bounding box of the quad
    TRGBA Color;
  };
  std::vector<TDraw> Draws;
  std::vector<std::array<float, 4>> Lines;
  std::vector<std::array<float, 4>> Rects;  // filled quads: x, y, w, h of the bounding box
  std::vector<std::string> Calls;  // blend changes and viewports, in order

  void DrawFrame(TImageFrame& frame, const float* xy, float, float, float, float, TRGBA c) override {
    float x0 = std::min({xy[0], xy[2], xy[4], xy[6]}), x1 = std::max({xy[0], xy[2], xy[4], xy[6]});
    float y0 = std::min({xy[1], xy[3], xy[5], xy[7]}), y1 = std::max({xy[1], xy[3], xy[5], xy[7]});
    Draws.push_back({&frame, x0, y0, x1 - x0, y1 - y0, c});
  }
  void DrawLine(float x0, float y0, float x1, float y1, TRGBA) override { Lines.push_back({x0, y0, x1, y1}); }
  void DrawQuad(const float* xy, const TRGBA*) override {
    float x0 = std::min({xy[0], xy[2], xy[4], xy[6]}), x1 = std::max({xy[0], xy[2], xy[4], xy[6]});
    float y0 = std::min({xy[1], xy[3], xy[5], xy[7]}), y1 = std::max({xy[1], xy[3], xy[5], xy[7]});
    Rects.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  void SetBlend(int mode) override { Calls.push_back("blend " + std::to_string(mode)); }
  void SetBlendFunc(unsigned src, unsigned dst) override {
    Calls.push_back("func " + std::to_string(src) + " " + std::to_string(dst));
  }
  void SetViewport(int x, int y, int w, int h) override {
    Calls.push_back("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                    std::to_string(h));
  }
};

class MediaTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::string base = root;
    factory = RegisterStreamFactory("pak", [base](std::string_view, std::string_view, std::string_view path,
                                                   bool readable, bool writeable) -> StreamRef {
      std::string rel(path);
      // Archive names match without regard to case; the test files are lower case.
      std::replace(rel.begin(), rel.end(), '\\', '/');
      rel = ToLower(rel);
      return TFileStream::Open(base + "/" + rel, readable, writeable);
    });
    SetMediaLogSink([this](std::string_view text, int level) { log.push_back({std::string(text), level}); });
    ResetMedia();
    driver = std::make_shared<TRecordingDriver>();
    graphics = std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{800, 600, 0, 60, 0});
    SetGraphics(graphics);
  }
  void TearDown() override {
    DisposeAllPakFiles();
    SetGraphics(nullptr);
    ResetMedia();
    SetMediaLogSink(nullptr);
    UnregisterStreamFactory(factory);
    TempDirTest::TearDown();
  }
  static void ResetMedia() {
    ClearImageCaches();
    MarkupImageCache().clear();
    ClearShaderCache(0);
    VertexShaderSource().clear();
    ReleaseEngineRenderTargets();
    TLocalization::Reset();
    ResetGraphicsState();
    GraphicsConfig() = TGraphicsConfig{};
    THardwareInfo::ShadersEnabled = THardwareInfo::RenderTargetsEnabled = 0;
    SetKeyBindingSource(nullptr);
    ResetShaderWorld();
  }


 public:
  static PixmapRef Picture(int w, int h, const std::function<uint32_t(int, int)>& argb) {
    auto p = TPixmap::Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p->WritePixel(x, y, argb(x, y));
    return p;
  }

 protected:
  // A PNG file below the pak folder.
  void PutPNG(const std::string& rel, const TPixmap& p) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_EQ(SavePNG(p, bytes, error), 1) << error;
    Put(rel, std::string(bytes.begin(), bytes.end()));
  }
  bool Logged(const std::string& text, int level) const {
    for (auto& [t, l] : log)
      if (t == text && l == level) return true;
    return false;
  }
  bool LoggedContaining(const std::string& part, int level) const {
    for (auto& [t, l] : log)
      if (t.find(part) != std::string::npos && l == level) return true;
    return false;
  }

  int factory = 0;
  std::vector<std::pair<std::string, int>> log;
  std::shared_ptr<TRecordingDriver> driver;
  GraphicsRef graphics;
};

// ---- A generated font: 3 x 5 pixel letters doubled into 8 x 12 cells ----

namespace media_fixtures {

// A pass-through vertex shader and a fragment shader that inverts the
// frame; the render targets have the window's size, so the fragment's
// window position is its texel (the common header declares the sampler).
// A client engine with an 800 x 600 window, made the process's engine, for
// tests of the whole frame; SetupGraphics' answer goes to setupResult. The
// caller skips when CurrentGraphics() has no window (no display).
inline GameEngineRef StartFrameEngine(int shaders, int smooth, int& setupResult) {
  SetGraphics(nullptr);
  ResetServices();
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  TGameINIFile& cfg = engine->Config();
  cfg.Graphics_Width = 800;
  cfg.Graphics_Height = 600;
  cfg.Graphics_Depth = 0;
  cfg.Graphics_Shaders = shaders;
  cfg.Graphics_Smooth = smooth;
  cfg.Game_IsServer = 0;
  setupResult = engine->SetupGraphics();
  return engine;
}

inline const char* VERTEX_SHADER =
    "void main() {\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_Position = ftransform();\n"
    "}\n";

inline const char* INVERT_SHADER =
    "void main() {\n"
    "  vec4 c = texture2DRect(p_rendertexture, gl_FragCoord.xy);\n"
    "  gl_FragColor = vec4(vec3(1.0) - c.rgb, 1.0);\n"
    "}\n";


// Rows of 3 pixels, top to bottom ("#" set).
inline const char* GlyphRows(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  switch (c) {
    case 'A': return ".#.#.#####.##.#";
    case 'B': return "##.#.###.#.###.";
    case 'C': return ".###..#..#...##";
    case 'D': return "##.#.##.##.###.";
    case 'E': return "####..##.#..###";
    case 'F': return "####..##.#..#..";
    case 'G': return ".###..#.##.#.##";
    case 'H': return "#.##.#####.##.#";
    case 'I': return "###.#..#..#.###";
    case 'J': return "..#..#..##.#.#.";
    case 'K': return "#.##.###.#.##.#";
    case 'L': return "#..#..#..#..###";
    case 'M': return "#.########.##.#";
    case 'N': return "##.#.##.##.##.#";
    case 'O': return ".#.#.##.##.#.#.";
    case 'P': return "##.#.###.#..#..";
    case 'Q': return ".#.#.##.#.#...#";
    case 'R': return "##.#.###.#.##.#";
    case 'S': return ".###...#...###.";
    case 'T': return "###.#..#..#..#.";
    case 'U': return "#.##.##.##.####";
    case 'V': return "#.##.##.##.#.#.";
    case 'W': return "#.##.########.#";
    case 'X': return "#.##.#.#.#.##.#";
    case 'Y': return "#.##.#.#..#..#.";
    case 'Z': return "###..#.#.#..###";
    case '0': return "####.##.##.####";
    case '1': return ".#.##..#..#.###";
    case '2': return "###..#####..###";
    case '3': return "###..####..####";
    case '4': return "#.##.####..#..#";
    case '5': return "####..###..####";
    case '6': return "####..####.####";
    case '7': return "###..#..#..#..#";
    case '8': return "####.#####.####";
    case '9': return "####.####..####";
    case '[': return "##.#..#..#..##.";
    case ']': return ".##..#..#..#.##";
    case ':': return "....#.....#....";
    case '!': return ".#..#..#.....#.";
    case '.': return ".............#.";
    case ',': return "..........#.#..";
    case '/': return "..#..#.#.#..#..";
    case '-': return "......###......";
    default: return nullptr;
  }
}

constexpr int CELL_W = 8, CELL_H = 12;

// A 16 x 16 sheet of cells, frame = code - 1; style 0 normal, 1 bold, 2 italic, 3 bold italic.
inline PixmapRef FontSheet(int style) {
  auto p = TPixmap::Create(16 * CELL_W, 16 * CELL_H);
  for (int code = 1; code < 256; ++code) {
    const char* rows = GlyphRows(static_cast<unsigned char>(code));
    if (!rows) continue;
    int cx = ((code - 1) % 16) * CELL_W, cy = ((code - 1) / 16) * CELL_H;
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 3; ++k) {
        if (rows[r * 3 + k] != '#') continue;
        int shear = (style & 2) ? (4 - r) / 2 : 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < ((style & 1) ? 3 : 2); ++dx)
            p->WritePixel(cx + 1 + k * 2 + dx + shear, cy + 1 + r * 2 + dy, 0xFFFFFFFF);
      }
  }
  return p;
}

// The description of the generated font; sheets at base + "normal.png" etc.
inline std::string FontDescription(const std::string& base, int heightExtra = 2) {
  std::string s;
  const char* sets[] = {"Normal", "Bold", "Italic", "BoldItalic"};
  const char* files[] = {"normal.png", "bold.png", "italic.png", "bolditalic.png"};
  for (int i = 0; i < 4; ++i) {
    s += std::string("[") + sets[i] + "]\r\nURL=" + base + files[i] + "\r\nFrameWidth=8\r\nFrameHeight=12\r\n";
  }
  s += "[Global]\r\nHeight_Extra=" + std::to_string(heightExtra) + "\r\n[Glyphs]\r\n";
  for (int code = 1; code < 256; ++code) {
    int w = GlyphRows(static_cast<unsigned char>(code)) ? 8 : 0;
    if (code == ' ') w = 4;
    if (w) s += "Glyph=" + std::to_string(code - 1) + "," + std::to_string(w) + "\r\n";
  }
  return s;
}

}  // namespace media_fixtures
