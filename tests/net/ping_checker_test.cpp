/*
 * Tests how a server-list row gets its ping: PingServer puts a check into the shared
 * TPingChecker::Checks() list, and UpdateAll passes retire it once a time or -1 stands in the
 * row's Ping. The first two tests send through a real ICMP socket to this machine and are skipped
 * where none can be opened. Others build a checker by hand and pass datagrams to Receive or move a
 * fake clock, so neither a reply nor a wait is needed. The end covers the checksum and the address
 * GetIP reports.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "net/NAT.h"
#include "net/PingChecker.h"
#include "platform/Clock.h"

namespace {

// A server-list row as the checker sees it.
class TPingTestRow : public TObject {
  RF_CLASS(TPingTestRow, TObject)
 public:
  std::string IP;
  int32_t Port = 0;
  int32_t Ping = -2;
};

}  // namespace

// The row type is local to this test, so code outside can reach its fields only through the names
// registered here.
RF_REGISTER(TPingTestRow) {
  t.Field("IP", &TPingTestRow::IP);
  t.Field("Port", &TPingTestRow::Port);
  t.Field("Ping", &TPingTestRow::Ping);
}

namespace {

std::shared_ptr<TPingTestRow> Row(const char* ip, int port) {
  auto row = NewObject<TPingTestRow>();
  row->IP = ip;
  row->Port = port;
  return row;
}

class PingCheckerTest : public ::testing::Test {
 protected:
  // The list of checks is static, so a check that a test leaves behind would otherwise be updated
  // in the next one.
  void TearDown() override { TPingChecker::Checks().clear(); }
  static bool CanPing() {
    TIcmpSocket s;
    return s.Open() == 1;
  }
  // Passes of the main loop until no check is left (at most about 3 s).
  static int RunPasses(std::function<void()> afterPass = nullptr) {
    int passes = 0;
    // At 1 ms of sleep a round, 3000 rounds bound the wait even if a check never retires.
    for (int i = 0; i < 3000 && !TPingChecker::Checks().empty(); ++i, ++passes) {
      TPingChecker::UpdateAll();
      if (afterPass) afterPass();
      usleep(1000);
    }
    return passes;
  }
};

TEST_F(PingCheckerTest, PingsThisMachine) {
  if (!CanPing()) GTEST_SKIP() << "no ICMP socket: neither ping_group_range nor CAP_NET_RAW allows one";
  auto row = Row("127.0.0.1", 12345);
  EXPECT_EQ(PingServer(row), 0);
  ASSERT_EQ(TPingChecker::Checks().size(), 1u);
  RunPasses();
  EXPECT_TRUE(TPingChecker::Checks().empty());
  EXPECT_GE(row->Ping, 0) << "measured";
  EXPECT_LT(row->Ping, 3000);
}

TEST_F(PingCheckerTest, OneCheckPerAddressAndPort) {
  if (!CanPing()) GTEST_SKIP() << "no ICMP socket";
  // Ports 1, 2 and 3 make three different keys, and again repeats the first one, so four calls
  // leave three checks.
  auto a = Row("127.0.0.1", 1), b = Row("127.0.0.1", 2), again = Row("127.0.0.1", 1), c = Row("localhost", 3);
  for (auto& r : {a, b, again, c}) PingServer(r);
  ASSERT_EQ(TPingChecker::Checks().size(), 3u) << "the same address and port twice gives one check";
  usleep(100000);  // every reply has arrived
  std::vector<int> done;
  RunPasses([&] {
    int n = 0;
    // The comparison adds 1 for a row whose Ping has left its initial -2, so done holds the
    // finished rows after each pass, for example 1, 2, 3.
    for (auto& r : {a, b, c}) n += r->Ping != -2;
    done.push_back(n);
  });
  for (size_t i = 1; i < done.size(); ++i) EXPECT_LE(done[i] - done[i - 1], 1) << "at most one check retires per pass";
  for (auto& r : {a, b, c}) EXPECT_GE(r->Ping, 0);
  EXPECT_EQ(again->Ping, -2) << "the duplicate row was not measured";
}

TEST_F(PingCheckerTest, AddressThatResolvesToNothingFails) {
  auto row = Row("no-such-host.invalid", 1);
  // Names under .invalid are reserved and do not resolve; the failure is in the row before a
  // single update pass has run.
  PingServer(row);
  EXPECT_EQ(row->Ping, -1);
  TPingChecker::UpdateAll();
  EXPECT_TRUE(TPingChecker::Checks().empty());
}

TEST_F(PingCheckerTest, UnansweredCheckGivesUp) {
  TFakeClock clock(1000);
  auto check = NewObject<TPingChecker>();
  auto row = Row("192.0.2.1", 1);
  check->Info = row;
  // Start is read after the fake clock is in place, so both are on one time base and advancing by
  // CHECK_TIMEOUT is enough to end the check.
  check->Start = MilliSecs();
  TPingChecker::Checks().push_back(check);
  EXPECT_EQ(check->Update(), 0);
  clock.Advance(TPingChecker::CHECK_TIMEOUT);
  EXPECT_EQ(check->Update(), 1);
  EXPECT_EQ(row->Ping, -1);
}

// An IPv4 header of 20 bytes and an ICMP message after it.
std::vector<uint8_t> Datagram(int type, int code, uint16_t id, uint16_t seq, std::vector<uint8_t> rest = {}) {
  std::vector<uint8_t> d(20, 0);
  // 0x45 means IP version 4 and a header of 5 words, 5 * 4 = 20 bytes, which tells where the ICMP
  // message begins.
  d[0] = 0x45;
  TICMPHeader h;
  h.Type = uint8_t(type);
  h.Code = uint8_t(code);
  h.Identifier = id;
  h.Sequence = seq;
  uint8_t b[8];
  h.Write(b);
  d.insert(d.end(), b, b + 8);
  d.insert(d.end(), rest.begin(), rest.end());
  return d;
}

// An unreachable message quoting the request with id and seq.
std::vector<uint8_t> Unreachable(int code, uint16_t id, uint16_t seq) {
  // The identifier and sequence to match are in the quoted request; those of the outer message are
  // 0. The whole is 20 + 8 + 20 + 8 = 56 bytes.
  std::vector<uint8_t> quoted = Datagram(8, 0, id, seq);
  return Datagram(3, code, 0, 0, quoted);
}

TEST_F(PingCheckerTest, ReadsOnlyItsOwnReply) {
  constexpr uint16_t ID = 0x1234, SEQ = 7;
  // A check ends on an echo reply with both numbers right, or on a host or network unreachable
  // that quotes them. The broken inputs sit at the limits: 40 bytes end inside the quoted IP
  // header, 27 are one short of 20 + 8, 0x41 claims a header of 4 bytes and 0x4F one of 60 in a
  // datagram of 28.
  struct {
    const char* what;
    std::vector<uint8_t> datagram;
    int finished;
    int ping;  // -2: untouched, -1: failed, 0: measured
  } cases[] = {
      {"the reply", Datagram(0, 0, ID, SEQ, {'R'}), 1, 0},
      {"a reply to an older request", Datagram(0, 0, ID, SEQ - 1), 0, -2},
      {"someone else's reply", Datagram(0, 0, ID + 1, SEQ), 0, -2},
      {"our own request looped back", Datagram(8, 0, ID, SEQ), 0, -2},
      {"port unreachable", Unreachable(3, ID, SEQ), 0, -2},
      {"host unreachable", Unreachable(1, ID, SEQ), 1, -1},
      {"network unreachable", Unreachable(0, ID, SEQ), 1, -1},
      {"unreachable about another request", Unreachable(1, ID, SEQ + 1), 0, -2},
      {"unreachable about another process", Unreachable(1, ID + 1, SEQ), 0, -2},
      {"unreachable cut short", [] { auto d = Unreachable(1, ID, SEQ); d.resize(40); return d; }(), 0, -2},
      {"header cut short", [] { auto d = Datagram(0, 0, ID, SEQ); d.resize(27); return d; }(), 0, -2},
      {"IP header length below 20", [] { auto d = Datagram(0, 0, ID, SEQ); d[0] = 0x41; return d; }(), 0, -2},
      {"IP header length past the end", [] { auto d = Datagram(0, 0, ID, SEQ); d[0] = 0x4F; return d; }(), 0, -2},
      {"nothing", {}, 0, -2},
  };
  for (const auto& c : cases) {
    auto check = NewObject<TPingChecker>();
    auto row = Row("127.0.0.1", 1);
    check->Info = row;
    check->SocketKind = TIcmpSocket::Kind::Raw;
    check->ExpectedIdentifier = ID;
    check->SendSequence = SEQ;
    check->Start = MilliSecs();
    EXPECT_EQ(check->Receive(c.datagram), c.finished) << c.what;
    if (c.ping == 0) EXPECT_GE(row->Ping, 0) << c.what;
    else EXPECT_EQ(row->Ping, c.ping) << c.what;
  }
}

TEST_F(PingCheckerTest, DatagramSocketRepliesCarryNoIPHeader) {
  auto check = NewObject<TPingChecker>();
  auto row = Row("127.0.0.1", 1);
  check->Info = row;
  check->SocketKind = TIcmpSocket::Kind::Datagram;
  check->ExpectedIdentifier = 4242;
  check->SendSequence = 65536 + 3;  // the wire carries the low 16 bits
  std::vector<uint8_t> d = Datagram(0, 0, 4242, 3);
  // Without the first 20 bytes the ICMP message starts at offset 0. The reply's sequence 3 matches
  // because 65539 - 65536 = 3.
  d.erase(d.begin(), d.begin() + 20);
  EXPECT_EQ(check->Receive(d), 1);
  EXPECT_GE(row->Ping, 0);

  // The fixed seed gives the same 3000 inputs of 0 to 89 bytes on each run. Nothing is asserted on
  // them: Receive just has to get through them for both socket kinds.
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> junk(size_t(rng() % 90));
    for (auto& b : junk) b = uint8_t(rng());
    auto c = NewObject<TPingChecker>();
    c->Info = Row("127.0.0.1", 1);
    c->SocketKind = i % 2 ? TIcmpSocket::Kind::Raw : TIcmpSocket::Kind::Datagram;
    c->Receive(junk);
  }
}

TEST(ICMPKitTest, InternetChecksum) {
  // The classic example: the checksum makes the message sum to 0xFFFF.
  std::vector<uint8_t> m = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 'a', 'b', 'c'};
  // The words 0x0800, 0, 0x1234, 1, 0x6162 and 0x6300 (the odd last byte is padded with a zero)
  // add up to 0xDE97. The complement, 0x2168, goes in high byte first.
  uint16_t sum = InternetChecksum(m);
  m[2] = uint8_t(sum >> 8);
  m[3] = uint8_t(sum);
  EXPECT_EQ(InternetChecksum(m), 0);
  EXPECT_EQ(InternetChecksum(std::vector<uint8_t>{0x45, 0x00, 0x00, 0x73}), uint16_t(~(0x4500 + 0x0073)));
  EXPECT_EQ(InternetChecksum({}), 0xFFFF);
}

TEST(ICMPKitTest, GetIPFollowsTheEngineClassification) {
  EXPECT_EQ(GetIP(), "127.0.0.1");
  // The NAT result is global: without one GetIP falls back to the loopback address, and the reset
  // below brings that state back for other tests.
  EngineNATResult() = TNATResult::Create(4, "198.51.100.9", 40000);
  EXPECT_EQ(GetIP(), "198.51.100.9");
  EngineNATResult().reset();
}

}  // namespace
