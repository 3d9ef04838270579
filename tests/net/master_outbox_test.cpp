// Long server lists of the master server, served in this process: a list
// goes out as its peer reads, as one whole frame with what is sent to that
// peer meanwhile after it, and peers that do not read hold one copy of the
// list between them, not one each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/MasterServer.h"
#include "tests/net/RawPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

class MasterOutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMasterServerConfig cfg;
    cfg.Listen_Address = "127.0.0.1";
    cfg.Listen_Port = 0;
    cfg.Database = ":memory:";
    // Thousands of peers from one address: the shares are not under test.
    cfg.Max_Connections = 5000;
    cfg.Max_Connections_Per_Address = 5000;
    cfg.Max_Guests_Per_Address = 5000;
    cfg.Max_Guests_Per_Subnet = 5000;
    cfg.Reserved_Slots = 0;
    ASSERT_EQ(server.Start(cfg), 1);
    peers.reserve(1000);
  }
  void TearDown() override {
    peers.clear();
    server.Stop();
  }
  // Serves until done holds or ms pass (real time).
  bool Serve(const std::function<bool()>& done, int ms = 20000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      server.Update(1);
    }
    return true;
  }
  // A peer the server has accepted.
  fixtures::RawPeer& Connect() {
    const size_t before = server.Connections().size();
    peers.push_back(fixtures::RawPeer::To(server.Port()));
    EXPECT_TRUE(Serve([&] { return server.Connections().size() > before; }));
    return peers.back();
  }
  void Advertise(fixtures::RawPeer& p, const std::string& name, int port) {
    TServerRegistrationMessage m;
    m.Name = name;
    m.Map = std::string(64, 'm');
    m.Port = port;
    m.TotalPlayers = 16;
    p.Send(m);
  }
  int Servers() {
    return static_cast<int>(std::count_if(server.Connections().begin(), server.Connections().end(),
                                          [](const MasterConnectionRef& c) { return c->IsServer == 1; }));
  }
  // count advertised servers of about 160 bytes a line each.
  void AdvertiseMany(int count) {
    for (int i = 0; i < count; ++i) {
      peers.push_back(fixtures::RawPeer::To(server.Port()));
      Advertise(peers.back(), "server " + std::to_string(i) + std::string(50, 's'), 1000 + i);
      if (i % 100 == 99) {
        ASSERT_TRUE(Serve([&] { return Servers() > i; })) << Servers() << " servers";
      }
    }
    ASSERT_TRUE(Serve([&] { return Servers() == count; }));
  }
  // What has arrived of class T, without waiting; others are skipped.
  template <class T>
  static std::shared_ptr<T> Arrived(fixtures::RawPeer& p) {
    while (MasterMessageRef m = p.Next(0))
      if (auto t = ObjectCast<T>(m)) return t;
    return nullptr;
  }
  // The peer's next server list, serving meanwhile; null when none comes.
  std::shared_ptr<TServerListReplyMessage> ListOf(fixtures::RawPeer& p, int ms = 20000) {
    std::shared_ptr<TServerListReplyMessage> got;
    Serve(
        [&] {
          got = Arrived<TServerListReplyMessage>(p);
          return got != nullptr;
        },
        ms);
    return got;
  }

  TMasterServer server;
  std::vector<fixtures::RawPeer> peers;
};

TEST_F(MasterOutboxTest, ALongServerListGoesOutWholeAndFramesFollowIt) {
  constexpr int SERVERS = 400;
  AdvertiseMany(SERVERS);
  // A player that reads gets the whole list, then what was sent to it while
  // the list went out (a punch order), each frame whole.
  fixtures::RawPeer& reader = Connect();
  Advertise(reader, "reader", 40000);
  ASSERT_TRUE(Serve([&] { return Servers() == SERVERS + 1; }));
  TServerListMessage list;
  reader.Send(list);
  fixtures::RawPeer& puncher = Connect();
  THolePunchRequestMessage punch;
  punch.ServerExternalHost = 0x7F000001;
  punch.ServerExternalPort = 40000;
  puncher.Send(punch);
  ASSERT_TRUE(Serve([&] { return static_cast<bool>(Arrived<TStartPunchRequestMessage>(puncher)); }));
  std::shared_ptr<TServerListReplyMessage> got;
  std::shared_ptr<TStartPunchRequestMessage> order;
  ASSERT_TRUE(Serve([&] {
    // Anything but the list first, or a frame cut short, fails here.
    while (MasterMessageRef m = reader.Next(0)) {
      if (auto l = ObjectCast<TServerListReplyMessage>(m)) got = l;
      if (auto o = ObjectCast<TStartPunchRequestMessage>(m)) {
        EXPECT_TRUE(got) << "the punch order cut into the list";
        order = o;
      }
    }
    return got && order;
  }));
  EXPECT_EQ(got->TransactionID, list.TransactionID);
  EXPECT_EQ(std::count(got->ServerList.begin(), got->ServerList.end(), '\n'), SERVERS + 1);
  EXPECT_NE(got->ServerList.find("|reader|16|0|"), std::string::npos);
  EXPECT_EQ(order->Success, 1);
}

// Peers that ask for the list and do not read share one copy of it; a
// player asking meanwhile is answered at once, and each of them, once it
// reads, gets every list it asked for whole (as it was, or as it is now).
TEST_F(MasterOutboxTest, PeersThatDoNotReadHoldOneListBetweenThem) {
  // Each peer asks for more lists than the system buffers of its socket take
  // (a few MiB on loopback): past them, what is left is the master's. Both
  // ends of every peer are in this process: under 1,024 descriptors.
  constexpr int SERVERS = 400, SILENT = 20, ASKS = 100;
  AdvertiseMany(SERVERS);
  fixtures::RawPeer& first = Connect();
  TServerListMessage list;
  first.Send(list);
  auto whole = ListOf(first);
  ASSERT_TRUE(whole);
  const int64_t size = static_cast<int64_t>(whole->ServerList.size());
  ASSERT_GT(size, 50 * 1024);

  const int64_t before = TMasterConnection::OutboxInUse();
  std::vector<fixtures::RawPeer*> silent;
  for (int i = 0; i < SILENT; ++i) silent.push_back(&Connect());
  for (fixtures::RawPeer* p : silent)
    for (int i = 0; i < ASKS; ++i) {
      TServerListMessage ask;
      p->Send(ask);
    }
  // What the master holds meanwhile is one list.
  int64_t held = 0;
  auto until = Clock::now() + std::chrono::milliseconds(1500);
  for (int pass = 0; pass < 300 || Clock::now() < until; ++pass) {
    server.Update(1);
    held = std::max(held, TMasterConnection::OutboxInUse() - before);
  }
  RecordProperty("list_bytes_held", static_cast<int>(held));
  EXPECT_LT(held, 2 * size) << SILENT << " peers that do not read made the master hold " << held
                            << " bytes of lists of " << size;

  // A server comes meanwhile: with room in the budget a player asking now
  // is sent the list as it is now, at once.
  fixtures::RawPeer& late = Connect();
  Advertise(late, "late", 40001);
  ASSERT_TRUE(Serve([&] { return Servers() == SERVERS + 1; }));
  auto start = Clock::now();
  fixtures::RawPeer& player = Connect();
  player.Send(list);
  auto mine = ListOf(player, 5000);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->ServerList.substr(0, whole->ServerList.size()), whole->ServerList);
  EXPECT_NE(mine->ServerList.find("|late|16|0|"), std::string::npos);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

  int whole_lists = 0;
  for (fixtures::RawPeer* p : silent)
    for (int i = 0; i < ASKS; ++i)
      if (auto got = ListOf(*p, 5000))
        whole_lists += got->ServerList.compare(0, whole->ServerList.size(), whole->ServerList) == 0;
  EXPECT_EQ(whole_lists, SILENT * ASKS);
}

}  // namespace
