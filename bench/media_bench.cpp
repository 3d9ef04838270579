// The game's media layer under load: 10,000 sprites of an image description
// (sub-images, an animation) and 2,000 characters of outlined, marked-up
// text per frame, at 320 x 240 in an 800 x 600 window (Mesa's software
// renderer under Xvfb in the test setup). "fps" is frames presented per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/BitmapFont.h"
#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "platform/Stream.h"

namespace {

// Encodes in memory first, then writes the file in one go, creating its parent folder if needed.
void WritePNG(const std::string& path, const TPixmap& p) {
  std::vector<uint8_t> bytes;
  std::string error;
  SavePNG(p, bytes, error);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Content in a temporary folder served as "pak::", and the window; made once.
struct TBenchMedia {
  ImageRef Sprites;
  FontRef Font;
  std::string Error;
  // Set only once the temporary folder exists, so the destructor has nothing to remove after a
  // failed mkdtemp.
  std::string Dir;

  ~TBenchMedia() {
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }

  TBenchMedia() {
    std::string dir = (std::filesystem::temp_directory_path() / "rfbench.XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on dir holds the real folder name.
    if (!mkdtemp(dir.data())) return;
    Dir = dir;
    // The folder name is captured by value because the factory is still called after this
    // constructor has returned. Locations are lower-cased and their backslashes turned, so files
    // written here need lower-case names: "pak::A.PNG" opens a.png.
    RegisterStreamFactory("pak", [dir](std::string_view, std::string_view, std::string_view path, bool r, bool w) {
      std::string rel(path);
      for (char& c : rel) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
      return StreamRef(TFileStream::Open(dir + "/" + rel, r, w));
    });
    TPixmap sheet(64, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        bool border = x % 16 < 2 || y % 16 < 2 || x % 16 > 13 || y % 16 > 13;
        sheet.WritePixel(x, y, border ? 0xFFFF00FFu : 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8 | 0x80);
      }
    WritePNG(dir + "/a.png", sheet);
    WritePNG(dir + "/b.png", sheet);
    // Each 64 x 32 sheet holds 8 frames of 16 x 16, so the two sub-images give the 16 frames that
    // the drawing loop picks with i & 15.
    std::ofstream(dir + "/sprites.ini") << "[Image]\nFrameWidth=16\nFrameHeight=16\n[SubImages]\nSubImage=pak::a.png\n"
                                           "SubImage=pak::b.png\n[Animations]\nAnimation=walk,0,7,50,1\n";
    // Glyphs: a box per printable character.
    TPixmap glyphs(128, 192);
    // A glyph's cell is its code minus one, in rows of 16: "A" (65) is cell 64, column 0 of row 4,
    // with its corner at pixel (0, 48). The Glyph lines below use the same numbering, so the two
    // must change together.
    for (int code = 33; code < 127; ++code)
      for (int y = 2; y < 10; ++y)
        for (int x = 1; x < 6; ++x)
          if ((x + y + code) % 3) glyphs.WritePixel(((code - 1) % 16) * 8 + x, ((code - 1) / 16) * 12 + y, 0xFFFFFFFF);
    WritePNG(dir + "/font.png", glyphs);
    std::ofstream font(dir + "/font.ini");
    for (const char* s : {"Normal", "Bold", "Italic", "BoldItalic"})
      font << "[" << s << "]\nURL=pak::font.png\nFrameWidth=8\nFrameHeight=12\n";
    font << "[Glyphs]\n";
    for (int code = 32; code < 127; ++code) font << "Glyph=" << code - 1 << ",7\n";
    // The stream is still in scope when LoadFont reads the file, so it must be closed here to
    // flush its text to disk.
    font.close();

    SetMediaLogSink([](std::string_view, int) {});
    GraphicsConfig().Title = "Rotfall media bench";
    if (!CreateGLGraphics()) {
      Error = "no display";
      return;
    }
    // Loading comes after the window is open; if that failed, both references stay null, which the
    // benchmark tests before drawing.
    Sprites = LoadINIImage("pak::sprites.ini");
    Font = LoadFont("pak::font.ini");
  }
};

TBenchMedia& Media() {
  static TBenchMedia media;
  return media;
}

void BM_MediaFrame(benchmark::State& state) {
  TBenchMedia& m = Media();
  auto g = CurrentGraphics();
  if (!g || !m.Sprites || !m.Font) {
    // Error is filled only when the window could not be opened; other failures, a missing
    // temporary folder included, leave it empty and get the general message.
    state.SkipWithError(m.Error.empty() ? "content did not load" : m.Error.c_str());
    return;
  }
  const int sprites = int(state.range(0)), characters = int(state.range(1));
  // Lines of 50 characters with colour changes, drawn outlined.
  std::string line = "[o][c=255,200,0]SCORE[/c] 12345 [c=0,255,0]ALIVE[/c] WAVE 7 ZOMBIES LEFT: 42";
  std::string text;
  int counted = 0;
  while (counted < characters) {
    text += line + "\n";
    counted += 62;  // printable characters of the line
  }
  auto walk = m.Sprites->FindAnimation("walk");
  for (auto _ : state) {
    SetBlend(SOLIDBLEND);
    g->SetClsColor(20, 30, 40);
    g->Cls();
    SetBlend(ALPHABLEND);
    EmulateResolution(320, 240, 0);
    // The animation's update is part of the frame's cost, but it does not choose what is drawn:
    // the frames below come from the sprite's index.
    walk->Update();
    for (int i = 0; i < sprites; ++i) DrawImage(m.Sprites.get(), float((i * 37) % 320), float((i * 53) % 240), i & 15);
    g->SetColor(255, 255, 255);
    DrawText(text, 4, 4, m.Font.get(), 1);
    g->Flip(0);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The three cases are sprites with text, sprites alone and text alone, so a slowdown can be traced
// to one of the two. With 0 characters the text is empty, though DrawText is still called.
BENCHMARK(BM_MediaFrame)->Args({10000, 2000})->Args({10000, 0})->Args({0, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();
