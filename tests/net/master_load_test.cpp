// A load test of the shipped master server: many machines (loopback
// addresses 127.x.y.z) attack it at once while an honest player measures.
// The accounts are in the store before it starts, each made from its own
// machine. Bounded in count and time for a 2-core CI machine:
//   - 600 idle connections from 30 machines in 30 subnets,
//   - 16 connections of 4 accounts asking for their 8 MiB cloud file and
//     never reading it,
//   - 300 wrong log-ins from 30 machines, aimed at the honest player's account,
//   - 100 players of 100 machines logging in at once,
//   - 160 log-ins to names nobody has from 40 more machines, just before
//     the owner's own, whose check goes ahead of theirs,
// while the honest player logs in (at the first try, from its own machine)
// and lists the servers every second. The figures are printed as
// "FIGURE name value" lines and kept as test properties; the checks are
// what must hold however loaded the machine is (times and processor use
// are the figures' to tell). With
// ROTFALL_E2E_GAME naming another build's staged programs it measures that
// build (the figures then tell what it does; its checks may fail).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "NetFixture.h"
#include "net/MasterServer.h"
#include "support/MasterServerProcess.h"
#include "support/ProcessFigures.h"
#include "tests/net/RawPeer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

std::string Machine(int a, int b, int c) {
  return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

// Sends a request and waits for the reply of class T: its time, or -1.
template <class Reply, class Request>
int64_t Timed(fixtures::RawPeer& p, Request& request, std::shared_ptr<Reply>* out = nullptr, int ms = 10000) {
  auto start = Clock::now();
  p.Send(request);
  auto r = p.NextOf<Reply>(ms);
  if (out) *out = r;
  return r ? std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() : -1;
}

class MasterLoadTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "rfload.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Accounts, each made from its own machine (so known to it): the honest
    // player, the crowd of 100 and 4 whose 8 MiB cloud files are read and
    // never taken. Put in the store before the master server starts: their
    // registrations are not what is measured.
    {
      TMasterStore store(root + "/master.db");
      const std::string crowdHash = HashMasterPassword("Pw-crowd"), readerHash = HashMasterPassword("Pw-reader");
      int id = store.InsertProfile("honest", HashMasterPassword("Pw-honest"), "", 1);
      store.AddKnownAddress(id, "127.0.0.1");
      for (int i = 0; i < 100; ++i) {
        id = store.InsertProfile("crowd" + std::to_string(i), crowdHash, "", 1);
        store.AddKnownAddress(id, Machine(200, i, 2));
      }
      for (int a = 0; a < 4; ++a) {
        id = store.InsertProfile("reader" + std::to_string(a), readerHash, "", 1);
        store.AddKnownAddress(id, Machine(150, a, 1));
        store.SetCloudFile(id, "profile.save", 1, std::vector<uint8_t>(8 * 1024 * 1024, 0x42));
      }
    }
    master = std::make_unique<fixtures::MasterServerProcess>(
        std::vector<std::string>{"--db", root + "/master.db", "--log", root + "/master.log"});
    ASSERT_GT(master->Port(), 0);
  }
  void TearDown() override {
    master.reset();
    NetTest::TearDown();
    if (!HasFailure()) fs::remove_all(root);
  }
  fixtures::RawPeer Peer(const std::string& from) { return fixtures::RawPeer::To(master->Port(), from); }
  std::string root;
  std::unique_ptr<fixtures::MasterServerProcess> master;
};

TEST_F(MasterLoadTest, AnHonestPlayerIsServedThroughADistributedAttack) {
  const pid_t pid = master->Process()->Pid();
  const int64_t rssBefore = ResidentKiB(pid);
  int64_t rssMax = rssBefore;
  auto sample = [&] { rssMax = std::max(rssMax, ResidentKiB(pid)); };

  // The attack: idle peers, cloud readers that do not read, wrong log-ins.
  std::vector<TcpSocketRef> idle;
  for (int m = 0; m < 30; ++m)
    for (int i = 0; i < 20; ++i)
      if (auto s = TTcpSocket::Connect("127.0.0.1", master->Port(), Machine(10 + m, 0, 1))) idle.push_back(s);
  sample();
  // What the idle peers cost: the held connections alone, for a second.
  const int64_t idleCpuStart = CpuMs(pid);
  std::this_thread::sleep_for(milliseconds(1000));
  const int64_t idleCpu = CpuMs(pid) - idleCpuStart;
  // The cloud readers, 4 connections of each account from its machine, log
  // in first; what their unread replies cost is the memory they add once
  // they ask.
  std::vector<fixtures::RawPeer> readers;
  for (int a = 0; a < 4; ++a)
    for (int c = 0; c < 4; ++c) {
      readers.push_back(Peer(Machine(150, a, 1)));
      TLoginProfileMessage login;
      login.Username = "reader" + std::to_string(a);
      login.Password = "Pw-reader";
      readers.back().Send(login);
    }
  // A hash gives its memory back before its answer goes.
  for (auto& p : readers) {
    auto r = p.NextOf<TLoginProfileReplyMessage>(20000);
    ASSERT_TRUE(r && r->Result == 0);
  }
  const int64_t rssReadersBefore = ResidentKiB(pid);
  for (auto& p : readers) {
    TGetProfileCloudMessage get;
    get.Name = "profile.save";
    for (int i = 0; i < 3; ++i) p.Send(get);
  }
  std::this_thread::sleep_for(milliseconds(300));
  const int64_t readersGrowth = ResidentKiB(pid) - rssReadersBefore;
  std::vector<fixtures::RawPeer> guessers;
  for (int m = 0; m < 30; ++m) {
    guessers.push_back(Peer(Machine(100 + m, 0, 1)));
    for (int i = 0; i < 10; ++i) {
      TLoginProfileMessage login;
      login.Username = i % 3 ? "honest" : "nobody" + std::to_string(i);
      login.Password = "guess" + std::to_string(i);
      guessers.back().Send(login);
    }
  }
  sample();
  const int64_t cpuStart = CpuMs(pid), loopCpuStart = CpuMs(pid, pid);
  const auto wallStart = Clock::now();

  // The honest player, every second: a log-in from its own machine at the
  // first try, and the server list.
  int64_t slowestStep = 0, ownerFailures = 0;
  auto honestRound = [&] {
    auto p = Peer("127.0.0.1");
    TLoginProfileMessage login;
    login.Username = "honest";
    login.Password = "Pw-honest";
    std::shared_ptr<TLoginProfileReplyMessage> r;
    int64_t took = Timed(p, login, &r);
    if (!r || r->Result != 0) ++ownerFailures;
    slowestStep = std::max(slowestStep, took < 0 ? 10000 : took);
    TServerListMessage list;
    took = Timed<TServerListReplyMessage>(p, list);
    slowestStep = std::max(slowestStep, took < 0 ? 10000 : took);
    sample();
  };
  for (int round = 0; round < 3; ++round) {
    honestRound();
    std::this_thread::sleep_for(milliseconds(500));
  }

  // What the attack costs, the honest player's rounds aside: the serving
  // loop (the main thread) and the hashing of the guesses the limits let
  // through, which run on one worker at most.
  const int64_t attackMs = std::chrono::duration_cast<milliseconds>(Clock::now() - wallStart).count();
  const int64_t attackCpu = CpuMs(pid) - cpuStart, attackLoopCpu = CpuMs(pid, pid) - loopCpuStart;

  // 100 players from 100 machines log in at once.
  std::vector<fixtures::RawPeer> crowd;
  const int64_t crowdCpuStart = CpuMs(pid), crowdLoopCpuStart = CpuMs(pid, pid);
  auto crowdStart = Clock::now();
  for (int i = 0; i < 100; ++i) {
    crowd.push_back(Peer(Machine(200, i, 2)));
    TLoginProfileMessage login;
    login.Username = "crowd" + std::to_string(i);
    login.Password = "Pw-crowd";
    crowd.back().Send(login);
  }
  int crowdIn = 0;
  int64_t crowdLast = 0;
  for (auto& p : crowd)
    if (auto r = p.NextOf<TLoginProfileReplyMessage>(std::max<int>(
            1, 30000 - static_cast<int>(std::chrono::duration_cast<milliseconds>(Clock::now() - crowdStart).count()))))
      if (r->Result == 0) {
        ++crowdIn;
        crowdLast = std::chrono::duration_cast<milliseconds>(Clock::now() - crowdStart).count();
      }
  sample();
  for (int round = 0; round < 3; ++round) {
    honestRound();
    std::this_thread::sleep_for(milliseconds(500));
  }
  // The crowd's hashes need their processor (100 checks of 19 MiB are a few
  // core-seconds), so when the last is answered is a figure: on two cores
  // shared with other work (a machine four times over-booked) it came at
  // 2.4-5.3 s with a worker per core, not always within 5 s; the checks
  // alone take 2.5-4 s there.
  const int64_t crowdMs = std::chrono::duration_cast<milliseconds>(Clock::now() - crowdStart).count();
  const int64_t crowdCpu = CpuMs(pid) - crowdCpuStart, crowdLoopCpu = CpuMs(pid, pid) - crowdLoopCpuStart;

  // Strangers' checks fill the hash queue, then the owner logs in from its
  // own machine: it is answered ahead of them.
  std::vector<fixtures::RawPeer> wave;
  for (int m = 0; m < 40; ++m) {
    wave.push_back(Peer(Machine(40 + m, 1, 1)));
    for (int i = 0; i < 4; ++i) {
      TLoginProfileMessage login;
      login.Username = "stranger" + std::to_string(m) + "x" + std::to_string(i);
      login.Password = "guess";
      wave.back().Send(login);
    }
  }
  auto owner = Peer("127.0.0.1");
  {
    TLoginProfileMessage login;
    login.Username = "honest";
    login.Password = "Pw-honest";
    owner.Send(login);
  }
  const auto waveStart = Clock::now();
  int waveAnswered = 0, waveBeforeOwner = -1;
  int64_t ownerMs = -1;
  while (Clock::now() - waveStart < std::chrono::seconds(30) && waveBeforeOwner < 0) {
    for (auto& p : wave)
      while (auto m = p.Next(0)) waveAnswered += ObjectCast<TLoginProfileReplyMessage>(m) ? 1 : 0;
    while (auto m = owner.Next(0))
      if (auto r = ObjectCast<TLoginProfileReplyMessage>(m)) {
        waveBeforeOwner = waveAnswered;
        ownerMs = std::chrono::duration_cast<milliseconds>(Clock::now() - waveStart).count();
        if (r->Result != 0) ++ownerFailures;
      }
    std::this_thread::sleep_for(milliseconds(1));
  }
  sample();

  int idleOpen = 0;
  for (const auto& s : idle) {
    s->ReadAvail();
    idleOpen += s->Connected();
  }
  sample();

  Figure("honest_slowest_step_ms", slowestStep);
  Figure("owner_login_failures", ownerFailures);
  Figure("crowd_logged_in", crowdIn);
  Figure("crowd_last_answer_ms", crowdLast);
  Figure("owner_behind_strangers_ms", ownerMs);
  Figure("strangers_answered_before_owner", waveBeforeOwner);
  Figure("master_rss_max_kib", rssMax);
  auto permille = [](int64_t cpu, int64_t wall) { return wall > 0 ? cpu * 1000 / wall : -1; };
  Figure("master_cpu_permille_under_attack", permille(attackCpu, attackMs));
  Figure("master_loop_cpu_permille_under_attack", permille(attackLoopCpu, attackMs));
  Figure("master_cpu_permille_crowd", permille(crowdCpu, crowdMs));
  Figure("master_loop_cpu_permille_crowd", permille(crowdLoopCpu, crowdMs));
  Figure("master_rss_growth_16_unread_cloud_readers_kib", readersGrowth);
  Figure("master_cpu_permille_idle_peers", idleCpu * 1000 / 1000);
  Figure("idle_connections_held", idleOpen);

  EXPECT_LT(slowestStep, 10000) << "an honest step went unanswered";
  EXPECT_EQ(ownerFailures, 0) << "the owner logs in at the first try";
  EXPECT_EQ(crowdIn, 100) << "every honest log-in of the crowd is answered 0";
  EXPECT_GE(waveBeforeOwner, 0) << "the owner behind the strangers went unanswered";
  EXPECT_LT(waveBeforeOwner, 40) << "the owner's check waited behind the strangers' (" << waveAnswered
                                 << " answered)";
  EXPECT_GT(idleOpen, 0) << "idle peers within their shares are kept";
  // An unread 8 MiB reply holds a piece of the file, not the file.
  EXPECT_LT(readersGrowth, 16 * 1024) << "16 unread cloud replies cost " << readersGrowth << " KiB";
}

}  // namespace
