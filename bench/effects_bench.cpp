#include <benchmark/benchmark.h>

#include "core/Engine.h"
#include "platform/Random.h"
#include "world/Decal.h"
#include "world/Gib.h"
#include "world/Map.h"

namespace {

// A kill's worth of debris per iteration (gibs, blood, a casing, dirt) with
// one update tick of everything alive: the pools keep the work bounded.
void BM_SplashAndTick(benchmark::State& state) {
  ResetWorldState();
  GameEngine = std::make_shared<TGameEngine>();
  GameEngine->Delta = 1.0f;
  auto image = NewObject<TImage>();
  image->Width = image->Height = 8;
  image->FrameCount = 4;
  auto animation = TAnimation::Create("fly", 0, 3, 50, TAnimation::LOOP);
  TRandom rng(3);
  for (auto _ : state) {
    const float x = static_cast<float>(rng.Rand(0, 500)), y = static_cast<float>(rng.Rand(0, 500));
    CreateGibSplash(x, y, 16, 16, 0, 6, 0, image, animation, image, -1, 0, 1.0f);
    CreateBloodSplash(x, y, 16, 16, 0, 4, image, 1.0f, 1, -1);
    CreateCasingDecal(x, y, 4, 4, 0, 45, image, -1, 0, nullptr);
    CreateDirtCloud(x, y, 16, 16, 0, image, 2, 5, 120, 100, 80);
    EntityList.ForEach([](const EntityRef& e) { e->Update(); });
  }
  state.counters["live"] = static_cast<double>(EntityList.Count());
  ClearEffectPools();
  ClearDecals();
  GameEngine = nullptr;
  ResetWorldState();
}
BENCHMARK(BM_SplashAndTick);

}  // namespace
