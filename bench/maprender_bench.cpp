// Frames per second drawing a map through OpenGL into an 800 x 600 window
// (Mesa's software renderer under Xvfb in the test setup), the camera
// panning, with night lighting off and on: the hub map of the staged game
// beside the bench program (build/game; skipped when it is not staged), a
// hub-sized map of three layers built here, and a 120 x 120 map with 2,000
// objects. The second argument is the
// virtual resolution's width: 320 (the game's 320 x 240) or 800 (one
// virtual pixel per window pixel, every tile of the window drawn).
// Without a display every case is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "core/Pak.h"
#include "platform/Path.h"
#include "world/Camera.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

namespace {

// A light of night maps: a soft square of glow.
class TBenchLight : public TEntity {
  RF_CLASS(TBenchLight, TEntity)
 public:
  int RenderLighting() override {
    auto g = CurrentGraphics();
    SetBlend(LIGHTBLEND);
    g->SetColor(255, 230, 200);
    SetAlpha(0.8f);
    g->DrawOval(X - 48, Y - 48, 96, 96);
    SetAlpha(1);
    SetBlend(ALPHABLEND);
    return 0;
  }
};
RF_REGISTER(TBenchLight) {}

GraphicsRef Window() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    GraphicsConfig().Width = 800;
    GraphicsConfig().Height = 600;
    GraphicsConfig().Title = "Rotfall map render bench";
    CreateGLGraphics();
  }
  auto g = CurrentGraphics();
  return g && g->Window() ? g : nullptr;
}

ImageRef Sheet(int frames, int side, const char* url) {
  auto p = TPixmap::Create(frames * side, side);
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        p->WritePixel(f * side + x, y, 0xFF000000u | uint32_t(40 + f * 13) << 16 | uint32_t(x * 12) << 8 | uint32_t(y * 12));
  auto image = std::make_shared<TImage>();
  image->_sourceImage = TPlatformImage::FromPixmap(*p, MASKEDIMAGE);
  image->URL = url;
  image->Width = image->Height = side;
  image->Flags = MASKEDIMAGE;
  image->RecalculateFrames();
  return image;
}

MapRef BuildMap(int width, int height, int layers, int objects, int lights) {
  ResetWorldState();
  auto map = NewObject<TMap>();
  map->Tileset = Sheet(16, 16, "bench:tiles");
  for (int l = 0; l < layers; ++l) {
    auto layer = NewObject<TMapLayer>();
    map->AddLayer(layer);
    layer->Resize(width, height);
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y) {
        auto tile = layer->TileAt(x, y);
        // The ground everywhere, walls and decoration on the upper layers.
        tile->Frame = l == 0 ? (x * 7 + y * 3) % 16 : ((x + y * 5) % (3 + l * 2) == 0 ? (x + y) % 16 : -1);
        tile->FlipHorizontal = uint8_t((x + y) % 5 == 0);
      }
  }
  map->Width = width;
  map->Height = height;
  auto sprite = Sheet(4, 16, "bench:sprite");
  for (int i = 0; i < objects; ++i) {
    auto e = NewObject<TEntity>();
    e->Image = sprite;
    e->Frame = i & 3;
    e->X = float((i * 7919) % (width * 16));
    e->Y = float((i * 104729) % (height * 16));
    e->LayerIndex = i % layers;
  }
  for (int i = 0; i < lights; ++i) {
    auto light = NewObject<TBenchLight>();
    light->X = float((i * 313) % (width * 16));
    light->Y = float((i * 769) % (height * 16));
  }
  return map;
}

// The staged game's hub map, its tileset and objects from the game's data.
MapRef LoadHub(std::string& error) {
  const std::string game = ExtractDir(ProgramFile()) + "/../game";
  if (!FileType(game + "/data/game.dat")) {
    error = "the game is not staged at " + game;
    return nullptr;
  }
  static bool mounted = false;
  if (!mounted) {
    mounted = true;
    RegisterPakScheme();
    SetProgramFolder(game);
    MountGamePaks();
  }
  ResetWorldState();
  auto map = NewObject<TMap>();
  if (!map->Load("pak::Bin\\maps\\hub.map", &error)) return nullptr;
  return map;
}

void DrawMap(benchmark::State& state, MapRef map) {
  GraphicsRef g = Window();
  const bool night = state.range(0) == 1;
  map->NightTime = night ? 1 : 0;
  const float spanX = float(std::max(0, GetMapWidth(*map, 1) - GraphicsWidth()));
  const float spanY = float(std::max(0, GetMapHeight(*map, 1) - GraphicsHeight()));
  int frame = 0;
  for (auto _ : state) {
    const float t = float(frame++) * 0.01f;
    PositionCamera(spanX * (0.5f + 0.5f * std::sin(t)), spanY * (0.5f + 0.5f * std::cos(t * 0.7f)));
    SetBlend(SOLIDBLEND);
    g->SetClsColor(255, 255, 255);
    g->Cls();
    SetBlend(ALPHABLEND);
    if (night) map->GenerateLighting();
    map->Render();
    if (night) map->RenderLighting();
    g->Flip(0);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["drawn objects"] = double(RenderEntityList.Count());
  map->Dispose();
  ResetWorldState();
}

// Opens the window at the case's virtual resolution; false (skipped) without a display.
bool Prepare(benchmark::State& state) {
  if (!Window()) {
    state.SkipWithError("no display");
    return false;
  }
  const int virtualWidth = int(state.range(1));
  EmulateResolution(virtualWidth, virtualWidth * 3 / 4, 0);
  SetViewport(0, 0, virtualWidth, virtualWidth * 3 / 4);
  return true;
}

void BM_HubMap(benchmark::State& state) {
  if (!Prepare(state)) return;
  std::string error;
  MapRef hub = LoadHub(error);
  if (!hub) {
    state.SkipWithError(error.c_str());
    return;
  }
  DrawMap(state, hub);
}
void BM_HubSizedMap(benchmark::State& state) {
  if (Prepare(state)) DrawMap(state, BuildMap(64, 48, 3, 120, 64 * 48 / 200));
}
void BM_BigMap2000Objects(benchmark::State& state) {
  if (Prepare(state)) DrawMap(state, BuildMap(120, 120, 2, 2000, 120 * 120 / 200));
}

}  // namespace

BENCHMARK(BM_HubMap)->ArgsProduct({{0, 1}, {320, 800}})->ArgNames({"night", "virtual"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HubSizedMap)->ArgsProduct({{0, 1}, {320, 800}})->ArgNames({"night", "virtual"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigMap2000Objects)->ArgsProduct({{0, 1}, {320, 800}})->ArgNames({"night", "virtual"})->Unit(benchmark::kMillisecond)->UseRealTime();
