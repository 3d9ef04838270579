#include <benchmark/benchmark.h>

#include "platform/Random.h"
#include "world/Entity.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

namespace {

// A particle-like entity: lives a few ticks, then disposes itself and is
// replaced, as decals and gibs do.
class TBenchParticle : public TEntity {
  RF_CLASS(TBenchParticle, TEntity)
 public:
  int Update() override {
    if (--Life <= 0) {
      Dispose();
      NewObject<TBenchParticle>()->Life = 5 + (UniqueID++ % 20);
    }
    return TEntity::Update();
  }
  int Life = 10;
};

}  // namespace

RF_REGISTER(TBenchParticle) {}

namespace {

// One map update tick over n entities with steady churn.
void BM_MapUpdateWithChurn(benchmark::State& state) {
  ResetWorldState();
  auto map = CreateMap();
  for (int i = 0; i < state.range(0); ++i) NewObject<TBenchParticle>()->Life = 1 + i % 25;
  for (auto _ : state) map->Update();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ResetWorldState();
}
BENCHMARK(BM_MapUpdateWithChurn)->Arg(1000)->Arg(5000);

// The render list: culling and the depth sort.
void BM_DepthSort(benchmark::State& state) {
  ResetWorldState();
  TRandom rng(5);
  for (int i = 0; i < state.range(0); ++i) {
    auto e = NewObject<TEntity>();
    e->Y = static_cast<float>(rng.Rand(0, 2000));
  }
  auto map = CreateMap();
  for (auto _ : state) map->CalculateRenderEntities();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ResetWorldState();
}
BENCHMARK(BM_DepthSort)->Arg(2000);

// Resizing a large layer (the editor's size change).
void BM_LayerResize(benchmark::State& state) {
  auto layer = CreateLayer();
  int n = 0;
  for (auto _ : state) layer->Resize(200 + (n++ & 1) * 8, 200);
}
BENCHMARK(BM_LayerResize);

}  // namespace
