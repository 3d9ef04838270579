// The dedicated server's tick with real actors on a shipped map: four
// players, the zombie and fodder caps (30 and 35) and four times the zombie
// caps, all chasing over the rain yard. One iteration is one server tick:
// the world events of the last tick applied, then the game state's update
// (every entity, the zombie director, the scripts). Snapshots to clients are
// measured apart (replication_bench).
//
// Besides Google Benchmark's mean, the counters give the mean, the 99th
// percentile and the worst tick as fractions of the 16.7 ms tick interval,
// by the wall clock and by this thread's processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "game/Fodder.h"
#include "game/Player.h"
#include "game/Zombie.h"
#include "core/Engine.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/NetworkHooks.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "script/Natives.h"
#include "game/GameState.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

namespace {

constexpr double TICK_MS = 1000.0 / 60.0;

// This thread's processor time in ms: on a busy machine the wall clock also
// counts the time other processes had the core.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Mean, 99th percentile and worst of the ticks as fractions of the interval.
void Report(benchmark::State& state, const std::string& prefix, std::vector<double> ticks) {
  if (ticks.empty()) return;
  double sum = 0;
  for (double t : ticks) sum += t;
  std::sort(ticks.begin(), ticks.end());
  const size_t p99 = std::min(ticks.size() - 1, size_t(double(ticks.size()) * 0.99));
  state.counters[prefix + "mean"] = sum / double(ticks.size()) / TICK_MS;
  state.counters[prefix + "p99"] = ticks[p99] / TICK_MS;
  state.counters[prefix + "worst"] = ticks.back() / TICK_MS;
}

// The staged base archive beside the benchmark program (build/bin -> build/game).
std::string BaseArchive() {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "game" / "data" / "game.dat").string();
}

struct TServerMatch {
  std::shared_ptr<TGameEngine> Engine;
  std::shared_ptr<TGameState> State;
  bool Ready = false;
};

// A point of the yard's open ground: inside the outer wall, west of the hut.
void YardPoint(float& x, float& y) {
  x = float(Rand(48, 640));
  y = float(Rand(48, 200));
}

TServerMatch StartMatch(int zombies, int fodder, benchmark::State& state) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    InstallSubsystemServices();
    RegisterPakScheme();
    RegisterNatives();  // the game mode and map scripts run as in the server
  }
  TServerMatch m;
  DisposeAllPakFiles();
  if (!LoadPakFile(BaseArchive())) {
    state.SkipWithError("no staged base archive (build the game first)");
    return m;
  }
  ResetWorldState();
  TNetwork::Reset();
  TNetwork::IsServer = 1;
  TNetwork::RoleChosen = 1;
  TNetwork::GameRunning = 1;
  m.Engine = std::make_shared<TGameEngine>();
  GameEngine = m.Engine;
  m.Engine->Config().Game_IsServer = 1;
  m.Engine->Config().Game_Port = 0;  // any free port for the listen the state opens
  m.Engine->Delta = 1.0f;
  m.State = std::make_shared<TGameState>();
  m.Engine->_state = m.State;
  m.State->LoadMap("pak::Bin\\Maps\\rain.map");
  if (!m.State->_map) {
    state.SkipWithError("the rain yard did not load");
    return m;
  }
  SeedRnd(7);
  // The players join as the network layer makes them.
  for (int id = 0; id < 4; ++id) {
    NetworkClientRef client = TNetworkClient::Create();
    client->_id = id;
    float x, y;
    YardPoint(x, y);
    client->_player = NetworkHooks().CreatePlayer(*client, x, y, 2, 3);
  }
  for (int i = 0; i < zombies; ++i) {
    auto z = NewObject<TZombie>();
    YardPoint(z->X, z->Y);
    z->LayerIndex = 2;
    z->CreateOnClients(-1);
  }
  for (int i = 0; i < fodder; ++i) {
    auto f = NewObject<TFodderZombie>();
    YardPoint(f->X, f->Y);
    f->LayerIndex = 2;
    f->CreateOnClients(-1);
  }
  m.State->_maximumZombies = zombies;
  m.State->_maximumFodderZombies = fodder;
  m.Ready = true;
  return m;
}

void StopMatch(TServerMatch& m) {
  for (const PlayerRef& p : std::vector<PlayerRef>(PlayerList())) p->Dispose();
  PlayerList().clear();
  ResetZombieLists();
  TWorldEvent::ClearQueue();
  if (m.Engine) m.Engine->_state.reset();
  m.State.reset();
  GameEngine = nullptr;
  TNetwork::Reset();
  ResetWorldState();
  DisposeAllPakFiles();
}

void BM_ServerTick(benchmark::State& state) {
  const int zombies = int(state.range(0)), fodder = int(state.range(1));
  TServerMatch m = StartMatch(zombies, fodder, state);
  if (!m.Ready) {
    StopMatch(m);
    return;
  }
  std::vector<double> wall, cpu;
  wall.reserve(4096);
  cpu.reserve(4096);
  // Game time moves one tick interval per tick, as in the running server.
  TFakeClock clock(MilliSecs());
  for (auto _ : state) {
    state.PauseTiming();
    clock.Advance(17);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    TWorldEvent::DispatchQueue();
    m.State->Update();
    cpu.push_back(ThreadCpuMs() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, "wall_", wall);
  Report(state, "cpu_", cpu);
  state.counters["zombies"] = double(ZombieList().size());
  StopMatch(m);
}
// The caps (30 zombies, 35 fodder) and four times them.
BENCHMARK(BM_ServerTick)->Args({30, 35})->Args({120, 140})->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
