/*
 * Checks how a host finds out what kind of NAT it sits behind and how it opens a path through it.
 * STUN messages are first built and parsed as plain bytes, then exchanged over loopback sockets
 * with a real server or with a responder whose rule decides what each request gets back.
 * DetermineNATType turns the pattern of answers and silences into a type number, which the tests
 * compare with the expected one. Hole punches are polled by hand under a fake clock. The
 * transaction timeout, the punch sender and the list of active punches are shared by the whole
 * process, so tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <random>

#include "StunResponder.h"
#include "net/NAT.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace {

TEST(NATResultTest, TextsAndHosting) {
  struct {
    int code;
    const char* text;
    int canHost;
  } cases[] = {{-2, "Closed", 0},     {-1, "Indeterminate", 0}, {0, "UNKNOWN", 0},
               {1, "Open", 1},        {2, "UDP Block", 0},      {3, "Symmetric UDP Block", 0},
               {4, "Full Cone", 1},   {5, "Symmetric", 0},      {6, "Restricted Cone", 1},
               {7, "Restricted Port Cone", 1}, {8, "UNKNOWN", 0}};
  // Hosting is possible with types 1, 4, 6 and 7 alone. Codes without a meaning of their own, such
  // as 0 and 8, read as UNKNOWN and cannot host.
  for (const auto& c : cases) {
    NATResultRef r = TNATResult::Create(c.code, "1.2.3.4", 5);
    EXPECT_EQ(r->GetText(), c.text) << c.code;
    EXPECT_EQ(r->CanHost(), c.canHost) << c.code;
  }
  // A result nobody has filled in must count as Closed, with loopback addresses rather than empty
  // ones.
  auto fresh = NewObject<TNATResult>();
  EXPECT_EQ(fresh->NatType, -2);
  EXPECT_EQ(fresh->ExternalHost, "127.0.0.1");
  EXPECT_EQ(fresh->LocalHost, "127.0.0.1");
  EXPECT_EQ(fresh->LocalPort, 0);
}

TEST(STUNMessageTest, RequestOnTheWire) {
  TSTUNMessage plain;
  std::vector<uint8_t> b = plain.ToBytes();
  // A request without attributes is just the header: two bytes of type, two of length and sixteen
  // of transaction id, which therefore starts at offset 4.
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[3], 0);
  EXPECT_TRUE(std::equal(plain.TransactionID.begin(), plain.TransactionID.end(), b.begin() + 4));
  // Each message draws its own id; answers are matched to requests by it, so two requests must not
  // share one.
  EXPECT_NE(TSTUNMessage().TransactionID, plain.TransactionID);

  TSTUNMessage change;
  change.ChangeRequest = change.ChangeRequestPort = 1;
  b = change.ToBytes();
  ASSERT_EQ(b.size(), 28u);
  // The attribute is type 3, length 4 and a four-byte flag word in which 2 asks for another port
  // and 4 for another address. Both together give the 6 expected below.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.end()), (std::vector<uint8_t>{0, 3, 0, 4, 0, 0, 0, 2}));
  // The length field counts what follows the header: 28 bytes in all less 20 is 8.
  EXPECT_EQ(b[3], 8);
  change.ChangeRequestIP = 1;
  EXPECT_EQ(change.ToBytes().back(), 6);
}

// Builds a message with a correct length field and the fixed transaction id 0, 1, ... 15, so a
// parsed id can be checked by position: TransactionID[15] is 15. Callers that want a wrong length
// patch bytes 2 and 3 afterwards.
std::vector<uint8_t> Header(int type, std::vector<uint8_t> attrs) {
  std::vector<uint8_t> out = {uint8_t(type >> 8), uint8_t(type), uint8_t(attrs.size() >> 8), uint8_t(attrs.size())};
  for (int i = 0; i < 16; ++i) out.push_back(uint8_t(i));
  out.insert(out.end(), attrs.begin(), attrs.end());
  return out;
}

TEST(STUNMessageTest, ParsesEveryAttributeAndSkipsUnknownOnes) {
  std::vector<uint8_t> a;
  TSTUNMessage::StoreEndPoint(a, 0x0001, 0xC0000201, 40000);
  a.insert(a.end(), {0x80, 0x28, 0, 4, 9, 9, 9, 9});  // unknown: skipped by its length
  TSTUNMessage::StoreEndPoint(a, 0x0004, 0x7F000001, 3478);
  TSTUNMessage::StoreEndPoint(a, 0x0005, 0x7F000002, 3479);
  TSTUNMessage::StoreEndPoint(a, 0x000B, 0x0A000001, 1);
  TSTUNMessage::StoreEndPoint(a, 0x0002, 0x0A000002, 2);
  a.insert(a.end(), {0, 3, 0, 4, 0, 0, 0, 6});
  a.insert(a.end(), {0, 6, 0, 4, 'u', 's', 'e', 'r'});
  // Two bytes of value and no padding: the next attribute starts right behind them, so the parser
  // has to step by the exact length and not round it up to four.
  a.insert(a.end(), {0, 7, 0, 2, 'p', 'w'});
  // The error code is split in two bytes, hundreds and rest: 4 and 20 make 4 * 100 + 20 = 420. The
  // reason text takes what is left of the attribute, 8 - 4 = 4 bytes.
  a.insert(a.end(), {0, 9, 0, 8, 0, 0, 4, 20, 'G', 'o', 'n', 'e'});
  a.insert(a.end(), {0x80, 0x22, 0, 3, 'a', 'b', 'c'});
  TSTUNMessage m;
  m.Parse(Header(0x0101, a));
  EXPECT_EQ(m.MsgType, 0x0101);
  EXPECT_EQ(m.TransactionID[15], 15);
  EXPECT_EQ(m.MappedAddress, 1);
  EXPECT_EQ(uint32_t(m.MappedAddressHost), 0xC0000201u);
  EXPECT_EQ(m.MappedAddressPort, 40000);
  EXPECT_EQ(m.SourceAddressPort, 3478);
  EXPECT_EQ(m.ChangedAddress, 1);
  EXPECT_EQ(uint32_t(m.ChangedAddressHost), 0x7F000002u);
  EXPECT_EQ(m.ReflectedAddressPort, 1);
  EXPECT_EQ(m.ResponseAddressPort, 2);
  EXPECT_EQ(m.ChangeRequestIP, 1);
  EXPECT_EQ(m.ChangeRequestPort, 1);
  EXPECT_EQ(m.Username, "user");
  EXPECT_EQ(m.Password, "pw");
  EXPECT_EQ(m.ErrorCode, 1);
  EXPECT_EQ(m.ErrorCodeCode, 420);
  EXPECT_EQ(m.ErrorCodeReason, "Gone");
  EXPECT_EQ(m.ServerName, "abc");
}

TEST(STUNMessageTest, MalformedDatagramsAreRejectedNotRead) {
  struct {
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {{1, 1, 0, 0}, "Invalid STUN response!"},
      {Header(0x0113, {}), "Invalid STUN message type!"},
      {[] { auto h = Header(0x0101, {}); h[3] = 12; return h; }(), "Invalid STUN response!"},   // length past the end
      {Header(0x0101, {0, 1, 0, 8, 0, 1}), "Invalid STUN response!"},                           // attribute cut
      {Header(0x0101, {0, 1, 0, 4, 0, 1, 0, 5}), "Invalid STUN response!"},                     // address too short
      {Header(0x0101, {0, 9, 0, 2, 0, 0}), "Invalid STUN response!"},                           // error code too short
      {Header(0x0101, {0, 3, 0, 0}), "Invalid STUN response!"},                                 // empty change request
      {Header(0x0101, {0, 1}), "Invalid STUN response!"},                                       // half a header
  };
  for (const auto& c : cases) {
    TSTUNMessage m;
    try {
      m.Parse(c.bytes);
      // Reached when Parse returns normally, which would mean the malformed message was taken.
      ADD_FAILURE() << "accepted";
    } catch (const TSTUNError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // A fixed seed makes the same 5000 datagrams on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) {
    std::vector<uint8_t> b = Header(0x0101, {});
    // Sizes run from 0 to 79, so some datagrams end inside the header and others carry up to 59
    // bytes of random attributes.
    b.resize(size_t(rng() % 80));
    for (size_t k = 20; k < b.size(); ++k) b[k] = uint8_t(rng());
    // The length field is kept within the bytes that are there, 0 to size - 20, so that the
    // datagram is not turned away for its length and the random attributes get parsed. With 20
    // bytes it is rng() % 1, so 0; with 79 it is at most 59.
    if (b.size() >= 4) {
      b[2] = 0;
      b[3] = uint8_t(b.size() >= 20 ? rng() % (b.size() - 19) : 0);
    }
    TSTUNMessage m;
    try {
      // Parsing may succeed or throw TSTUNError. Another kind of exception would leave the loop
      // and fail the test.
      m.Parse(b);
    } catch (const TSTUNError&) {
    }
  }
}

// The real STUN server of Debian's stun-server package on two loopback
// addresses and free ports.
class RealStunServer {
 public:
  RealStunServer() {
    // The ports are found by binding to 0 and must be released before the server can take them.
    // Another process may grab one in between, so a server that did not stay up is tried again
    // with new ports, five times at most.
    for (int attempt = 0; attempt < 5 && !_process; ++attempt) {
      TUdpSocket a, b;
      if (!a.Bind(0, 0x7F000001) || !b.Bind(0, 0x7F000002)) continue;
      _port = a.LocalPort();
      int other = b.LocalPort();
      a.Close();
      b.Close();
      ProcessRef p = TProcess::Create({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(_port), "-o",
                                       std::to_string(other)});
      // When the program cannot be started at all, new ports would not help.
      if (!p) return;
      // A server that cannot bind ends soon after its start. The pause lets that happen, so that
      // the status below tells a running server from a failed one.
      usleep(150000);
      if (p->Status()) _process = p;
    }
  }
  ~RealStunServer() {
    if (_process) _process->Terminate();
  }
  bool Running() const { return _process != nullptr; }
  int Port() const { return _port; }

 private:
  ProcessRef _process;
  int _port = 0;
};

TEST(NATClassificationTest, RealStunServerSeesAnOpenHost) {
  if (access("/usr/sbin/stund", X_OK) != 0 && access("/usr/bin/stund", X_OK) != 0) GTEST_SKIP() << "stun-server is not installed";
  RealStunServer server;
  ASSERT_TRUE(server.Running());
  TUdpSocket probe;
  ASSERT_TRUE(probe.Bind(0));
  // The port is picked in advance and released again, so the test knows which external port an
  // unmapped host must be seen with.
  int free = probe.LocalPort();
  probe.Close();
  NATResultRef r = TNATPunch::DetermineNATType("127.0.0.1", server.Port(), nullptr, free);
  EXPECT_EQ(r->NatType, 1) << r->GetText();
  EXPECT_EQ(r->GetText(), "Open");
  EXPECT_EQ(r->CanHost(), 1);
  EXPECT_EQ(r->ExternalHost, "127.0.0.1");
  EXPECT_EQ(r->ExternalPort, free);

  // The engine's start-up step keeps its result for GetIP and the master server.
  DetermineEngineNATType("localhost", server.Port());
  ASSERT_TRUE(EngineNATResult());
  EXPECT_EQ(EngineNATResult()->NatType, 1);
  // The result is shared by the process; left in place it would reach later tests.
  EngineNATResult().reset();
}

using Mapped = std::optional<std::pair<uint32_t, int>>;
constexpr uint32_t EXTERNAL = 0xCB007107;  // 203.0.113.7

// One row of the table: the type number expected when the responder answers by this rule. The rule
// returns the address and port to report as seen, or an empty value to leave the request
// unanswered.
struct NATCase {
  const char* name;
  int expected;
  std::function<Mapped(const TStunRequestSeen&)> rule;
};

class NATKindTest : public ::testing::TestWithParam<NATCase> {
 protected:
  // Rules that stay silent make the classification wait out its timeout, so it is shortened for
  // these tests and restored afterwards.
  void SetUp() override { TNATPunch::TransactionTimeout = 400; }
  void TearDown() override { TNATPunch::TransactionTimeout = TNATPunch::TIMEOUT; }
};

TEST_P(NATKindTest, Classifies) {
  TStunResponder responder(GetParam().rule);
  TUdpSocket probe;
  ASSERT_TRUE(probe.Bind(0));
  int local = probe.LocalPort();
  probe.Close();
  NATResultRef r = TNATPunch::DetermineNATType("127.0.0.1", responder.Port(), nullptr, local);
  EXPECT_EQ(r->NatType, GetParam().expected) << r->GetText();
  // Without a usable classification the result falls back to the local address and port. Types 1
  // and 3 are left out of both branches, since their rules report the sender's own address.
  if (r->NatType == 2 || r->NatType == -1) {
    EXPECT_EQ(r->ExternalHost, "127.0.0.1");
    EXPECT_EQ(r->ExternalPort, local) << "the local address and port";
  } else if (r->NatType != 1 && r->NatType != 3) {
    EXPECT_EQ(r->ExternalHost, "203.0.113.7");
    // This holds for Symmetric too: the port reported is the one seen at the first address, 40000,
    // not the 40001 seen at the changed one.
    EXPECT_EQ(r->ExternalPort, 40000);
  }
}

Mapped Own(const TStunRequestSeen& s) { return std::pair(s.fromIp, s.fromPort); }
Mapped Ext(int port = 40000) { return std::pair(EXTERNAL, port); }

// The rules differ in which requests they leave unanswered. When the host's own address comes
// back, an answer from another address makes it Open and silence there a Symmetric UDP Block. When
// a foreign address comes back, an answer from another address means Full Cone. Failing that, the
// changed address is asked: a different port there means Symmetric, and silence leaves the type
// Indeterminate. With the same port, a reply from another port of the same address separates
// Restricted Cone from Restricted Port Cone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NATKindTest,
    ::testing::Values(
        NATCase{"Open", 1, [](const TStunRequestSeen& s) { return Own(s); }},
        NATCase{"SymmetricUdpBlock", 3,
                [](const TStunRequestSeen& s) { return s.changeIP ? Mapped{} : Own(s); }},
        NATCase{"UdpBlock", 2, [](const TStunRequestSeen&) { return Mapped{}; }},
        NATCase{"FullCone", 4, [](const TStunRequestSeen&) { return Ext(); }},
        NATCase{"Symmetric", 5,
                [](const TStunRequestSeen& s) { return s.changeIP || s.changePort ? Mapped{} : Ext(s.atChanged ? 40001 : 40000); }},
        NATCase{"RestrictedCone", 6, [](const TStunRequestSeen& s) { return s.changeIP ? Mapped{} : Ext(); }},
        NATCase{"RestrictedPortCone", 7,
                [](const TStunRequestSeen& s) { return s.changeIP || s.changePort ? Mapped{} : Ext(); }},
        NATCase{"Indeterminate", -1,
                [](const TStunRequestSeen& s) { return s.changeIP || s.changePort || s.atChanged ? Mapped{} : Ext(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A host with an address of its own (no NAT) asked on that address: the STUN
// server sees the very address and port the host sends from, so it is Open;
// taking "localhost" as the local address would have called it a Full Cone.
TEST(NATClassificationTest, AHostOnItsOwnAddressIsOpen) {
  uint32_t own = 0;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  // Takes the first IPv4 address of an interface that is up and not loopback, in host byte order
  // like the other addresses here.
  for (ifaddrs* i = list; i && !own; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK))
      own = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
  freeifaddrs(list);
  if (!own) GTEST_SKIP() << "this machine has no address but loopback";
  TNATPunch::TransactionTimeout = 400;
  TStunResponder responder([](const TStunRequestSeen& s) { return Own(s); }, {}, false, own);
  NATResultRef r = TNATPunch::DetermineNATType(IPv4ToText(own), responder.Port(), nullptr, 0);
  TNATPunch::TransactionTimeout = TNATPunch::TIMEOUT;
  EXPECT_EQ(r->NatType, 1) << r->GetText();
  EXPECT_EQ(r->ExternalHost, IPv4ToText(own));
  EXPECT_EQ(r->LocalHost, IPv4ToText(own)) << "the address the host is known by on the way out";
  // Local port 0 was asked for, so the number is not known beforehand; without a NAT both sides
  // must still agree on it.
  EXPECT_EQ(r->LocalPort, r->ExternalPort);
}

TEST(NATClassificationTest, PortThatCannotBeBound) {
  TUdpSocket taken;
  ASSERT_TRUE(taken.Bind(0));
  // The socket above still holds the port, so the bind fails. External port 0 sets this apart from
  // a server that does not answer, where the local port is reported.
  NATResultRef r = TNATPunch::DetermineNATType("127.0.0.1", 3478, nullptr, taken.LocalPort());
  EXPECT_EQ(r->NatType, -1);
  EXPECT_EQ(r->ExternalHost, "127.0.0.1");
  EXPECT_EQ(r->ExternalPort, 0);
}

TEST(NATClassificationTest, ForeignAndMalformedAnswersAreSkipped) {
  // The junk is three bytes that cannot hold a header, 600 bytes of 0xFF and a message whose
  // attribute claims 50 bytes with none behind it. DoTransaction has to read past them and still
  // return the proper answer.
  TStunResponder responder([](const TStunRequestSeen& s) { return Own(s); },
                           {{1, 2, 3}, std::vector<uint8_t>(600, 0xFF), Header(0x0101, {0, 1, 0, 50})}, true);
  TUdpSocket socket;
  ASSERT_TRUE(socket.Bind(0));
  TSTUNMessage request;
  STUNMessageRef answer = TNATPunch::DoTransaction(request, socket, 0x7F000001, responder.Port());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(TSTUNMessage::CompareTransactionID(*answer, request));
  EXPECT_EQ(answer->MappedAddressPort, socket.LocalPort());
  EXPECT_GE(responder.Requests(), 2) << "asked again after the answer with another id";
}

// An answer with the right transaction id from an address the request was
// not sent to (a spoofer's) is not taken; the server's own answer is.
TEST(NATClassificationTest, AnAnswerFromAnotherAddressIsNotTaken) {
  TStunResponder responder([](const TStunRequestSeen& s) { return Own(s); }, {}, false, 0x7F000001, true);
  TUdpSocket socket;
  ASSERT_TRUE(socket.Bind(0));
  TSTUNMessage request;
  STUNMessageRef answer = TNATPunch::DoTransaction(request, socket, 0x7F000001, responder.Port());
  ASSERT_TRUE(answer);
  EXPECT_NE(uint32_t(answer->MappedAddressHost), 0xCB007163u) << "the spoofer's address was taken";
  EXPECT_EQ(answer->MappedAddressPort, socket.LocalPort());
}

class HolePunchTest : public ::testing::Test {
 protected:
  // The sender is a lambda holding references to a test's local variables, so it must be dropped
  // before a later test polls. Punches left in the list would also be polled there.
  void TearDown() override {
    THolePunch::SetSender(nullptr);
    THolePunch::ActivePunches().clear();
  }
};

TEST_F(HolePunchTest, SendsEveryTenthOfASecondForTwoSeconds) {
  TUdpSocket game, peer;
  ASSERT_TRUE(game.Bind(0, 0x7F000001));
  ASSERT_TRUE(peer.Bind(0, 0x7F000001));
  std::vector<int> sentAt;
  THolePunch::SetSender([&](uint32_t ip, int port, const std::string& text) {
    sentAt.push_back(MilliSecs());
    return game.SendTo(ip, port, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  });
  // Time moves only through Advance, so the moments of sending can be checked exactly.
  TFakeClock clock(5000);
  HolePunchRef punch = THolePunch::Create(0x7F000001, peer.LocalPort());
  ASSERT_EQ(THolePunch::ActivePunches().size(), 1u);
  // The limit of 9000 stops the loop should the punch stay in the list.
  while (!THolePunch::ActivePunches().empty() && MilliSecs() < 9000) {
    THolePunch::PollAll();
    clock.Advance(5);
  }
  // The poll at 7000 removes the punch, then the clock still advances by 5 before the condition is
  // tested again.
  EXPECT_EQ(MilliSecs(), 7005) << "gone at the first poll at or after T+2000";
  // The first packet leaves one interval after creation and none at 7000, when the punch ends:
  // (6900 - 5100) / 100 + 1 = 19.
  ASSERT_EQ(sentAt.size(), 19u);
  EXPECT_EQ(sentAt.front(), 5100);
  EXPECT_EQ(sentAt.back(), 6900);
  int received = 0;
  uint8_t buf[64];
  uint32_t ip;
  int port;
  while (peer.Readable(200)) {
    int n = peer.ReceiveFrom(buf, ip, port);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), "RF-UDP-PUNCH-THROUGH");
    EXPECT_EQ(port, game.LocalPort());
    // Leaves without waiting another 200 ms for a packet that is not coming; that no more were
    // sent is settled by sentAt.
    if (++received == 19) break;
  }
  EXPECT_EQ(received, 19);
}

TEST_F(HolePunchTest, DisposeLeavesTheList) {
  TFakeClock clock(0);
  HolePunchRef a = THolePunch::Create(1, 2), b = THolePunch::Create(3, 4);
  a->Dispose();
  ASSERT_EQ(THolePunch::ActivePunches().size(), 1u);
  EXPECT_EQ(THolePunch::ActivePunches()[0], b);
  clock.Advance(150);
  THolePunch::PollAll();  // no sender: nothing leaves, nothing breaks
  // The timer moves on to the time of the poll, 150, even though there was no sender to pass a
  // packet to.
  EXPECT_EQ(b->LastPunchTimer, 150);
}

}  // namespace
