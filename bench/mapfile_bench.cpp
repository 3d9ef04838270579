/*
 * Times reading and writing a complete map through in-memory streams, so no disk access is
 * counted. One builder fills a world, saves it to a bank and clears the world again; both cases
 * start from that bank. World state is global, so each case resets it when done with a map.
 */
#include <benchmark/benchmark.h>

#include "platform/Stream.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"

namespace {

// A large match map: 5 layers of 120 x 120 tiles and 2,000 entities, a
// tenth of them with a child.
BankRef LargeMapFile() {
  ResetWorldState();
  auto map = NewObject<TMap>();
  for (int l = 0; l < 5; ++l) {
    auto layer = NewObject<TMapLayer>();
    map->AddLayer(layer);
    layer->Resize(120, 120);
    // The pattern gives frames 0 to 47: tile (3, 2) of layer 1 gets 21 + 6 + 1 = 28.
    for (int x = 0; x < 120; ++x)
      for (int y = 0; y < 120; ++y) layer->TileData(x, y)->Frame = (x * 7 + y * 3 + l) % 48;
  }
  for (int i = 0; i < 2000; ++i) {
    auto e = NewObject<TEntity>();
    e->Name = "object " + std::to_string(i);
    // Entities fill rows of 120, one per tile: number 250 lands in column 10, row 2, at (160, 32).
    e->X = static_cast<float>(i % 120) * 16;
    e->Y = static_cast<float>(i / 120) * 16;
    e->BoundingBoxWidth = e->BoundingBoxHeight = 16;
    if (i % 10 == 0) NewObject<TEntity>()->Parent = e;
  }
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  map->Save(out);
  ResetWorldState();
  return bank;
}

void BM_MapLoad(benchmark::State& state) {
  const BankRef file = LargeMapFile();
  for (auto _ : state) {
    auto map = NewObject<TMap>();
    TBankStream in(file);
    if (!map->Load(in)) state.SkipWithError("the map did not load");
    // Tearing the map down is kept off the clock, yet must happen each pass or entities would pile
    // up in the global state.
    state.PauseTiming();
    map->Dispose();
    ResetWorldState();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * file->Size());
}
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMillisecond);

void BM_MapSave(benchmark::State& state) {
  const BankRef file = LargeMapFile();
  auto map = NewObject<TMap>();
  TBankStream in(file);
  map->Load(in);
  for (auto _ : state) {
    TBankStream out;
    map->Save(out);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(state.iterations() * file->Size());
  map->Dispose();
  ResetWorldState();
}
BENCHMARK(BM_MapSave)->Unit(benchmark::kMillisecond);

}  // namespace
