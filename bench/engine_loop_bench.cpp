// Processor time of one main-loop pass apart from its 1 ms sleep (the
// fake clock makes the sleep free): what an idle server pays per pass.
#include <benchmark/benchmark.h>

#include "core/Engine.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"

static void BM_IdleServerPass(benchmark::State& state) {
  TFakeClock clock(1000);
  SetGraphics(nullptr);
  GameEngine = std::make_shared<TGameEngine>();
  GameEngine->Config().Game_IsServer = 1;
  std::make_shared<TState>()->Activate();
  for (auto _ : state) GameEngine->MainLoopPass();
  GameEngine = nullptr;
  ResetServices();
}
BENCHMARK(BM_IdleServerPass);
