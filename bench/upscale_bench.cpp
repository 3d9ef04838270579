// The three pixel-art upscalers on a 320 x 240 picture (a half-size screen
// as the smoothing filter doubles it). The picture mixes flat areas, hard
// diagonal edges and soft shading, so every rule gets work.
#include <benchmark/benchmark.h>

#include "core/Upscale.h"

namespace {

const TPixmap& Screen() {
  static PixmapRef p = [] {
    auto pix = TPixmap::Create(320, 240);
    uint32_t seed = 7;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        uint32_t c;
        if ((x + 2 * y) / 24 % 3 == 0) c = 0xFF3050A0u;               // diagonal bands
        else if ((x / 16 + y / 16) % 2) c = 0xFF000000u | uint32_t(x * 255 / 320) * 0x010101u;  // shading
        else {
          seed = seed * 1664525u + 1013904223u;                     // speckled tiles
          c = (seed >> 28) < 3 ? 0xFFE0C040u : 0xFF208030u;
        }
        pix->WritePixel(x, y, c);
      }
    return pix;
  }();
  return *p;
}

template <PixmapRef (*Fn)(const TPixmap&)>
void Upscale(benchmark::State& state) {
  const TPixmap& src = Screen();
  for (auto _ : state) {
    PixmapRef out = Fn(src);
    benchmark::DoNotOptimize(out->Pixels());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(src.Width()) * src.Height());
}

BENCHMARK(Upscale<ScaleEX>)->Name("ScaleEX/320x240")->Unit(benchmark::kMillisecond);
BENCHMARK(Upscale<ScaleEX_HQ>)->Name("ScaleEX_HQ/320x240")->Unit(benchmark::kMillisecond);
BENCHMARK(Upscale<ScaleEX_SQ>)->Name("ScaleEX_SQ/320x240")->Unit(benchmark::kMillisecond);

}  // namespace
