// Frame time of the engine's render frame at 800 x 600 (Mesa's software
// renderer under Xvfb in the test setup): every post-process pass of a map
// with two reflection zones and smoothing on (low health, normal map, two
// reflections, smoothing), against the plain frame with shaders off. The
// shaders come from the staged base archive (build/game/data/game.dat).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "world/EntityList.h"
#include "world/ReflectionZone.h"
#include "world/ShaderEntity.h"

namespace {

struct TBenchScene : TState {
  int Render() override {
    GraphicsRef g = CurrentGraphics();
    if (!g) return 0;
    for (int i = 0; i < 40; ++i) {
      g->SetColor(40 + i * 5, 200 - i * 4, 60 + i * 3);
      g->DrawRect(float(i * 8), float((i * 37) % 200), 24, 24);
    }
    g->SetColor(255, 255, 255);
    return 0;
  }
};

// The engine, its window and the map's passes, made once for both benchmarks.
GameEngineRef OpenScene(std::string& error) {
  static GameEngineRef engine;
  static std::string firstError;
  static bool tried = false;
  if (tried) {
    error = firstError;
    return engine;
  }
  tried = true;
  namespace fs = std::filesystem;
  fs::path archive = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "game" / "data" / "game.dat";
  RegisterPakScheme();
  if (!fs::exists(archive) || !LoadPakFile(archive.string())) {
    firstError = error = "no base archive at " + archive.string();
    return nullptr;
  }
  auto e = std::make_shared<TGameEngine>();
  GameEngine = e;
  TGameINIFile& cfg = e->Config();
  cfg.Graphics_Width = 800;
  cfg.Graphics_Height = 600;
  cfg.Graphics_Depth = 0;
  cfg.Graphics_VSync = 0;
  cfg.Graphics_Shaders = 1;
  cfg.Graphics_Smooth = 1;
  cfg.Game_IsServer = 0;
  GraphicsConfig().Hidden = true;
  if (!e->SetupGraphics() || !CurrentGraphics() || !CurrentGraphics()->Window() ||
      THardwareInfo::ShadersEnabled != 1) {
    firstError = error = "no display with shaders";
    GameEngine = nullptr;
    return nullptr;
  }
  std::make_shared<TBenchScene>()->Activate();
  NewObject<TLowHealthShaderEntity>();
  NewObject<TNormalMapShaderEntity>();
  for (float x : {20.0f, 180.0f}) {
    auto zone = NewObject<TReflectionZone>();
    zone->X = x;
    zone->Y = 100;
    zone->BoundingBoxWidth = 100;
    zone->BoundingBoxHeight = 40;
  }
  for (int i = 0; i < 2; ++i) EntityList.ForEach([](const EntityRef& z) { z->Update(); });
  engine = e;
  return engine;
}

void Frames(benchmark::State& state, int shaders) {
  std::string error;
  GameEngineRef engine = OpenScene(error);
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  engine->Config().Graphics_Shaders = shaders;
  engine->RenderWorldOuter();  // the smoothing pass joins at the first frame
  for (auto _ : state) engine->RenderWorldOuter();
  state.counters["passes"] = double(shaders ? ShaderEntityPasses().size() : 0);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameAllPasses(benchmark::State& state) { Frames(state, 1); }
void BM_FrameShadersOff(benchmark::State& state) { Frames(state, 0); }

}  // namespace

BENCHMARK(BM_FrameAllPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameShadersOff)->Unit(benchmark::kMillisecond)->UseRealTime();
