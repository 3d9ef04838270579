// World snapshots of a busy map: the server's capture of every replicated
// entity, one client's packet, and the client's decode with carry-over.
#include <benchmark/benchmark.h>

#include "net/NetHost.h"
#include "net/NetworkEntity.h"
#include "net/WorldSnapshot.h"
#include "world/EntityList.h"

namespace {

// Times two steps of replication on a world of n entities: capturing a snapshot, and sending and
// decoding one client's packet. Each pass moves a tenth of the entities and then builds a snapshot
// from the one before, so the loop measures steady running with a predecessor at hand. In the
// second benchmark a host override catches the packet in a local buffer, and the client decodes it
// against its own last snapshot. Both work on shared world state, so they fill it first and reset
// it at the end.
class TBenchMover : public TNetworkEntity {
  RF_CLASS(TBenchMover, TNetworkEntity)
 public:
  float Health = 100;
  int32_t State = 0;
};
class TBenchMoverSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TBenchMoverSnapshot, TNetworkEntitySnapshot)
 public:
  float X = 0, Y = 0, Health = 0;
  int32_t State = 0;
  int32_t LayerIndex = 0;
};

void Populate(int n) {
  ResetWorldState();
  for (int i = 0; i < n; ++i) {
    auto e = NewObject<TBenchMover>();
    e->UniqueID = i;
    e->X = float(i);
  }
}

// Every tenth entity moves between captures.
void MoveSome() {
  int i = 0;
  EntityList.ForEachRaw([&](TEntity& e) {
    // The counter follows the visiting order: with 100 entities, those at positions 0, 10 and so
    // on up to 90 move, 10 in all.
    if (i++ % 10 == 0) e.X += 1;
  });
}

void BM_SnapshotCapture(benchmark::State& state) {
  Populate(int(state.range(0)));
  WorldSnapshotRef prev = TWorldSnapshot::Create(nullptr);
  for (auto _ : state) {
    MoveSome();
    prev = TWorldSnapshot::Create(prev);
    benchmark::DoNotOptimize(prev);
  }
  ResetWorldState();
}
BENCHMARK(BM_SnapshotCapture)->Arg(100)->Arg(1000);

void BM_SnapshotSendAndDecode(benchmark::State& state) {
  Populate(int(state.range(0)));
  std::vector<uint8_t> packet;
  // The server's packet goes straight to the client.
  struct TPassHost : TNoNetHost {
    std::vector<uint8_t>* Packet;
    // Assigning replaces the whole buffer, so packet holds just the latest send and the decode
    // must follow before the next one.
    void SendPacket(int, const TBank& b, int, int, int) override { *Packet = b.Data(); }
  } host;
  host.Packet = &packet;
  // The host is installed by address and lives on this stack frame, so ResetNetHost has to run
  // before the function returns.
  SetNetHost(&host);
  WorldSnapshotRef server = TWorldSnapshot::Create(nullptr);
  WorldSnapshotRef client;
  for (auto _ : state) {
    MoveSome();
    server = TWorldSnapshot::Create(server);
    // The first pass has no decoded snapshot yet and sends with 0; once client is set, the count
    // is 1.
    int count = client ? 1 : 0;
    server->Send(0, count);
    TBankStream in(std::make_shared<TBank>(packet));
    client = TWorldSnapshot::Recieve(in, client);
    benchmark::DoNotOptimize(client);
  }
  ResetNetHost();
  ResetWorldState();
}
BENCHMARK(BM_SnapshotSendAndDecode)->Arg(100)->Arg(1000);

}  // namespace

RF_REGISTER(TBenchMover) {
  t.Field("Health", &TBenchMover::Health);
  t.Field("State", &TBenchMover::State);
}
RF_REGISTER(TBenchMoverSnapshot) {
  t.Field("X", &TBenchMoverSnapshot::X);
  t.Field("Y", &TBenchMoverSnapshot::Y);
  t.Field("Health", &TBenchMoverSnapshot::Health);
  t.Field("State", &TBenchMoverSnapshot::State).Meta("DoNotInterpolate", "1");
  t.Field("LayerIndex", &TBenchMoverSnapshot::LayerIndex).Meta("DoNotInterpolate", "1");
}
