// Sprite throughput of the OpenGL drawing driver: 10,000 sprites per frame
// into an 800 x 600 window (Mesa's software renderer under Xvfb in the test
// setup). The "fps" counter is frames presented per second.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/Graphics.h"

namespace {

// The first call opens the window and later calls share it. A failed attempt is not repeated:
// tried stays true, so each later case gets null again with the same saved error text.
GraphicsRef OpenWindow(std::string& error) {
  static GraphicsRef g;
  static std::string firstError;
  static bool tried = false;
  if (!tried) {
    tried = true;
    TWindowSettings ws;
    ws.Title = "Rotfall graphics bench";
    ws.Width = 800;
    ws.Height = 600;
    // A swap interval of 0 keeps Flip from waiting for the display's refresh, which would
    // otherwise cap the frame rate being measured.
    ws.SwapInterval = 0;
    g = CreateGLGraphics(ws, firstError);
  }
  error = firstError;
  return g;
}

std::shared_ptr<TPlatformImage> SpriteSheet() {
  // 4 frames of 16 x 16 with a transparent border, like the game's sprites.
  TPixmap p(64, 16);
  // Pixels 2 to 13 of each cell are written, a 12 x 12 opaque block; the largest green value is 13
  // * 16 = 208, so no channel spills into its neighbour.
  for (int f = 0; f < 4; ++f)
    for (int y = 2; y < 14; ++y)
      for (int x = 2; x < 14; ++x) p.WritePixel(f * 16 + x, y, 0xFF000000u | uint32_t(f * 60) << 16 | uint32_t(x * 16) << 8 | uint32_t(y * 16));
  auto img = TPlatformImage::FromAnimPixmap(p, 16, 16, 0, -1, MASKEDIMAGE);
  img->MidHandle();
  return img;
}

void DrawSprites(benchmark::State& state, bool rotate) {
  std::string error;
  GraphicsRef g = OpenWindow(error);
  if (!g) {
    state.SkipWithError(("no display: " + error).c_str());
    return;
  }
  auto img = SpriteSheet();
  const int sprites = int(state.range(0));
  g->SetVirtualResolution(320, 240);
  g->SetClsColor(20, 30, 40);
  int frame = 0;
  for (auto _ : state) {
    g->SetBlend(SOLIDBLEND);
    g->Cls();
    g->SetBlend(ALPHABLEND);
    for (int i = 0; i < sprites; ++i) {
      if (rotate) g->SetRotation(float((i * 7 + frame) % 360));
      g->SetColor(255, 128 + (i & 127), 255);
      g->DrawImage(*img, float((i * 37 + frame) % 320), float((i * 53) % 240), i & 3);
    }
    g->Flip(0);
    ++frame;
  }
  // The window is shared between cases, so the last sprite's angle must not carry over into the
  // next one.
  g->SetRotation(0);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["sprites/s"] =
      benchmark::Counter(double(state.iterations()) * sprites, benchmark::Counter::kIsRate);
}

void BM_Sprites(benchmark::State& state) { DrawSprites(state, false); }
void BM_RotatedSprites(benchmark::State& state) { DrawSprites(state, true); }

}  // namespace

// UseRealTime also makes the rate counters divide by wall time, so fps is not frames per processor
// second.
BENCHMARK(BM_Sprites)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotatedSprites)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
