#include <gtest/gtest.h>

#include "StunResponder.h"
#include "net/ConnectionTester.h"
#include "net/NAT.h"
#include "net/Network.h"
#include "net/PingChecker.h"
#include "net/PunchSender.h"
#include "platform/ENetSocket.h"

namespace {

class GameSocketNAT : public ::testing::Test {
 protected:
  void SetUp() override { InstallPunchSender(); }
  void TearDown() override {
    TNATConnectionTester::DisposeAll();
    THolePunch::SetSender(nullptr);
    THolePunch::ActivePunches().clear();
    EngineNATResult().reset();
    GameSocketNATResult().reset();
    TNetwork::Socket = nullptr;
    ENet_DisposeSockets();
  }
};

TEST_F(GameSocketNAT, TheNetworkServiceClassifiesItsPortAndPunchesFromItsSocket) {
  TStunResponder stun([](const TStunRequestSeen& s) { return std::optional(std::pair(s.fromIp, s.fromPort)); });
  TUdpSocket probe;
  ASSERT_TRUE(probe.Bind(0));
  int port = probe.LocalPort();
  probe.Close();
  DetermineGameSocketNATType("127.0.0.1", stun.Port(), port);
  ASSERT_TRUE(GameSocketNATResult());
  EXPECT_EQ(GameSocketNATResult()->NatType, 1);
  EXPECT_EQ(GameSocketNATResult()->ExternalPort, port);

  EXPECT_EQ(GetIP(), "127.0.0.1");
  EngineNATResult() = TNATResult::Create(4, "198.51.100.2", 1);
  EXPECT_EQ(GetIP(), "198.51.100.2");

  // A punch leaves from the game socket's own UDP port.
  TUdpSocket peer;
  ASSERT_TRUE(peer.Bind(0, 0x7F000001));
  TNetwork::Socket = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_PreAllocSocket(TNetwork::Socket, 0), 1);
  HolePunchRef punch = THolePunch::Create(0x7F000001, peer.LocalPort());
  punch->LastPunchTimer -= THolePunch::PACKET_INTERVAL;
  THolePunch::PollAll();
  ASSERT_TRUE(peer.Readable(1000));
  uint8_t buf[64];
  uint32_t ip;
  int from;
  int got = peer.ReceiveFrom(buf, ip, from);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(got)), "RF-UDP-PUNCH-THROUGH");
  EXPECT_EQ(from, ENet_SocketHostPort(TNetwork::Socket));
}

// The master orders a punch during a matchmaking check for the check's
// socket: the check's test server's port on the side that listens, the port
// it connects from on the other; the game socket of the match the player is
// still in would open the way to nothing the check uses.
TEST_F(GameSocketNAT, DuringAMatchmakingCheckPunchesLeaveFromTheChecksSocket) {
  TStunResponder stun([](const TStunRequestSeen& s) { return std::optional(std::pair(s.fromIp, s.fromPort)); });
  const TGameINIFile saved = ConnectionTestSettings();
  ConnectionTestSettings().STUN_Hostname = "127.0.0.1";
  ConnectionTestSettings().STUN_Port = stun.Port();
  TUdpSocket peer;
  ASSERT_TRUE(peer.Bind(0, 0x7F000001));
  TNetwork::Socket = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_PreAllocSocket(TNetwork::Socket, 0), 1);
  TUdpSocket probe;
  ASSERT_TRUE(probe.Bind(0));
  const int serverPort = probe.LocalPort();
  probe.Close();
  for (int isServer : {1, 0}) {
    SCOPED_TRACE(isServer ? "the listening side" : "the connecting side");
    auto tester = TNATConnectionTester::Create("127.0.0.1", serverPort, isServer);
    tester->Poll();  // binds its socket
    const int expected = isServer ? serverPort : tester->LocalPort;
    ASSERT_NE(expected, 0);
    HolePunchRef punch = THolePunch::Create(0x7F000001, peer.LocalPort());
    punch->LastPunchTimer -= THolePunch::PACKET_INTERVAL;
    THolePunch::PollAll();
    ASSERT_TRUE(peer.Readable(1000));
    uint8_t buf[64];
    uint32_t ip;
    int from = 0;
    peer.ReceiveFrom(buf, ip, from);
    EXPECT_EQ(from, expected);
    punch->Dispose();
    TNATConnectionTester::DisposeAll();
  }
  ConnectionTestSettings() = saved;
}

}  // namespace
