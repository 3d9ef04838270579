// Ping filtering, the server clock and the snapshot timing queries, under a
// hand-driven clock.
#include "NetFixture.h"
#include "core/Engine.h"
#include "platform/Clock.h"

namespace {

// The tests drive TNetwork's shared static state directly, so what one step leaves behind
// (samples, outstanding pings, stored snapshots) is what the next one measures. Time moves only by
// hand: pings take their send and answer times from the fake clock, and the snapshot queries see a
// new time after CalcTimes.
class NetTiming : public NetTest {};

// A snapshot that remembers being disposed.
class TestSnapshot : public TSnapshotRecord {
 public:
  explicit TestSnapshot(int time) { Time = time; }
  // Only notes the call. The tests keep their own reference, so the flag can still be read after
  // the snapshot has left the store.
  void Dispose() override { disposed = true; }
  bool disposed = false;
};

PacketRef Pong(int serverTime) {
  auto p = TPacket::Create(PACKET_PONG);
  p->Stream->WriteInt(serverTime);
  // Rewinds past the Int just written, so that RecievePong reads it from the start.
  p->Stream->Seek(0);
  return p;
}

TEST_F(NetTiming, PingIsTheMeanOfTheSamplesNearTheMedian) {
  struct Case {
    const char* what;
    std::vector<int> latencies;
    float ping;
  };
  // In the fourth case the sorted samples are 50, 52, 54, 56 and all four average 53. The expected
  // 54 comes out only when 50 is left out, for example as the mean of 52, 54 and 56 around the
  // median 54.
  const Case cases[] = {
      {"one sample", {40}, 40},
      {"four equal", {30, 30, 30, 30}, 30},
      {"an outlier is left out", {50, 1000, 50, 50}, 50},
      {"the median is the third smallest of four", {56, 50, 54, 52}, 54},
      {"only the last four count", {1000, 20, 20, 20, 20}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the last four samples of one case would count in the next.
    TNetwork::Reset();
    TFakeClock clock(10000);
    for (int latency : c.latencies) {
      TNetwork::SendPing();
      clock.Advance(latency);
      TNetwork::RecievePong(*Pong(777));
    }
    EXPECT_FLOAT_EQ(TNetwork::Ping, c.ping);
    EXPECT_LE(TNetwork::PingSamples.size(), 4u);
    EXPECT_EQ(TNetwork::PingsOutstanding, 0);
    // The clock has stood still since the last pong, so the first case, answered at 10040, gives
    // 777 - 10040 = -9263. The server's time is taken as it came, with no share of the ping added.
    EXPECT_EQ(TNetwork::ServerClockOffset, 777 - MilliSecs());
    EXPECT_EQ(TNetwork::GetServerTime(), 777);
  }
}

TEST_F(NetTiming, PingQueueIsBoundedAndStrayPongsAreIgnored) {
  TFakeClock clock(5000);
  // No ping is outstanding yet, so this pong must not become a sample.
  TNetwork::RecievePong(*Pong(1));
  EXPECT_TRUE(TNetwork::PingSamples.empty());
  for (int i = 0; i < TNetwork::MAX_PING_QUEUE; ++i) {
    TNetwork::SendPing();
    clock.Advance(1);
  }
  EXPECT_EQ(TNetwork::PingsOutstanding, 100);
  int next = TNetwork::NextPingTime;
  clock.Advance(5000);
  // The queue is full: this ping is neither queued nor allowed to move the next ping time.
  TNetwork::SendPing();
  EXPECT_EQ(TNetwork::PingsOutstanding, 100);
  EXPECT_EQ(TNetwork::NextPingTime, next);
  // Answers come in the order the pings went: each pairs with the oldest.
  TNetwork::RecievePong(*Pong(1));
  EXPECT_FLOAT_EQ(TNetwork::PingSamples.back()->Latency, 5100);  // sent at 5000, answered at 10100
  TNetwork::RecievePong(*Pong(1));
  EXPECT_FLOAT_EQ(TNetwork::PingSamples.back()->Latency, 5099);  // sent at 5001
  EXPECT_EQ(TNetwork::PingsOutstanding, 98);
}

TEST_F(NetTiming, PingsInFlightTogetherEachMeasureTheirOwnRoundTrip) {
  // Two pings 10 ms apart, each answered 40 ms after it went out.
  TFakeClock clock(20000);
  TNetwork::SendPing();
  clock.Advance(10);
  TNetwork::SendPing();
  clock.Advance(30);
  // At 20040 the first ping is 40 ms old and the second 30, so pairing with the newest would show
  // up as 30.
  TNetwork::RecievePong(*Pong(1));
  clock.Advance(10);
  TNetwork::RecievePong(*Pong(1));
  ASSERT_EQ(TNetwork::PingSamples.size(), 2u);
  EXPECT_FLOAT_EQ(TNetwork::PingSamples[0]->Latency, 40);
  EXPECT_FLOAT_EQ(TNetwork::PingSamples[1]->Latency, 40);
  EXPECT_FLOAT_EQ(TNetwork::Ping, 40);
}

TEST_F(NetTiming, PreviousAndNextSnapshotAroundSimTime) {
  TFakeClock clock(0);
  auto a = std::make_shared<TestSnapshot>(1000), b = std::make_shared<TestSnapshot>(1150),
       c = std::make_shared<TestSnapshot>(1300);
  TNetwork::StoreSnapshot(a);
  TNetwork::StoreSnapshot(b);
  clock.Set(1400);
  TNetwork::CalcTimes();
  // Two snapshots: nothing to interpolate yet.
  EXPECT_EQ(TNetwork::GetPrevSnapshot(), nullptr);
  EXPECT_EQ(TNetwork::GetNextSnapshot(), nullptr);
  EXPECT_FLOAT_EQ(TNetwork::GetSnapshotDelta(), 0.0f);

  TNetwork::StoreSnapshot(c);
  struct Case {
    int now;
    std::shared_ptr<TestSnapshot> prev, next;
    float delta;
  };
  // Interval 150 (tick rate, then measured), offset 50: SimTime = now - 200.
  const Case cases[] = {
      {1400, b, c, 50.0f / 150.0f},
      {1350, a, b, 1.0f},        // exactly on b: b is the next one
      {2000, c, b, 0.0f},        // past them all: the newest, clamped
      {1000, b, a, 1.0f},        // before them all
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.now);
    // The cases jump back and forth in time, so each result must depend on the current clock
    // alone.
    clock.Set(k.now);
    TNetwork::CalcTimes();
    EXPECT_EQ(TNetwork::GetSimTime(), k.now - 200);
    EXPECT_EQ(TNetwork::GetSyncTime(), k.now);
    EXPECT_EQ(TNetwork::GetPrevSnapshot(), k.prev);
    EXPECT_EQ(TNetwork::GetNextSnapshot(), k.next);
    EXPECT_NEAR(TNetwork::GetSnapshotDelta(), k.delta, 1e-6);
  }
  EXPECT_EQ(TNetwork::GetLastSnapshot(), c);
}

TEST_F(NetTiming, StoredSnapshotsAreBoundedAndTheOldestDisposed) {
  std::vector<std::shared_ptr<TestSnapshot>> all;
  // One more than the store holds: the 51st pushes out only the first.
  for (int i = 0; i < 51; ++i) {
    all.push_back(std::make_shared<TestSnapshot>(i * 10));
    TNetwork::StoreSnapshot(all.back());
  }
  EXPECT_EQ(TNetwork::Snapshots.size(), 50u);
  EXPECT_TRUE(all[0]->disposed);
  EXPECT_FALSE(all[1]->disposed);
  EXPECT_EQ(TNetwork::Snapshots.front(), all[1]);
}

TEST_F(NetTiming, ServerSnapshotsKeepTheirRateAndDoNotBurstAfterAStall) {
  GameEngine = std::make_shared<TGameEngine>();
  GameEngine->Config().Game_Port = 0;
  ASSERT_EQ(TNetwork::Listen(), 1);
  TFakeClock clock(1000);
  // Each snapshot is stored with the time it was taken.
  auto taken = [] {
    std::vector<int> times;
    for (const SnapshotRef& s : TNetwork::Snapshots) times.push_back(s->Time);
    return times;
  };
  // Ties the schedule to the fake clock, which started only after Listen.
  TNetwork::NextSnapshotTime = 1000;
  for (int t = 1000; t <= 1460; t += 10) {
    clock.Set(t);
    TNetwork::Update();
  }
  EXPECT_EQ(taken(), (std::vector<int>{1000, 1150, 1300, 1450}));
  clock.Set(3000);  // a stall of many intervals
  TNetwork::Update();
  // A second update at the same time must add nothing, though some ten intervals were missed. The
  // schedule restarts from 3000: the old rhythm would have given one at 3100, yet 3140 is still
  // too early and 3150 is due.
  TNetwork::Update();
  clock.Set(3140);
  TNetwork::Update();
  clock.Set(3150);
  TNetwork::Update();
  EXPECT_EQ(taken(), (std::vector<int>{1000, 1150, 1300, 1450, 3000, 3150}));
  EXPECT_EQ(TNetwork::Snapshots.size(), 6u);
  GameEngine = nullptr;
}

}  // namespace
