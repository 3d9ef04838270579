/*
 * Runs the network service's NAT and hole punch hooks as InstallNatGeoHooks sets them, against a
 * STUN responder and a peer socket on loopback. The classification is stored in
 * GameSocketNATResult, while ExternalIP follows EngineNATResult once that is set. Punches are
 * polled through the hooks and must leave from TNetwork::Socket. These are all globals, so the
 * teardown clears them after the test.
 */
#include <gtest/gtest.h>

#include "StunResponder.h"
#include "net/NAT.h"
#include "net/NatGeoHooks.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "platform/ENetSocket.h"

namespace {

class NatGeoHooksTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallNatGeoHooks(); }
  void TearDown() override {
    ResetNetworkHooks();
    THolePunch::SetSender(nullptr);
    THolePunch::ActivePunches().clear();
    EngineNATResult().reset();
    GameSocketNATResult().reset();
    TNetwork::Socket = nullptr;
    ENet_DisposeSockets();
  }
};

TEST_F(NatGeoHooksTest, TheNetworkServiceClassifiesItsPortAndPunchesFromItsSocket) {
  TNetworkHooks& n = NetworkHooks();
  TStunResponder stun([](const TStunRequestSeen& s) { return std::optional(std::pair(s.fromIp, s.fromPort)); });
  TUdpSocket probe;
  ASSERT_TRUE(probe.Bind(0));
  int port = probe.LocalPort();
  probe.Close();
  n.DetermineNATType("127.0.0.1", stun.Port(), port);
  ASSERT_TRUE(GameSocketNATResult());
  EXPECT_EQ(GameSocketNATResult()->NatType, 1);
  EXPECT_EQ(GameSocketNATResult()->ExternalPort, port);

  EXPECT_EQ(n.ExternalIP(), "127.0.0.1");
  // Uses an address that no socket here has, so the answer can only come from this stored result.
  EngineNATResult() = TNATResult::Create(4, "198.51.100.2", 1);
  EXPECT_EQ(n.ExternalIP(), "198.51.100.2");

  // A punch leaves from the game socket's own UDP port.
  TUdpSocket peer;
  ASSERT_TRUE(peer.Bind(0, 0x7F000001));
  TNetwork::Socket = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_PreAllocSocket(TNetwork::Socket, 0), 1);
  HolePunchRef punch = THolePunch::Create(0x7F000001, peer.LocalPort());
  // Puts the last send one interval into the past, so that the first poll sends at once without a
  // wait.
  punch->LastPunchTimer -= THolePunch::PACKET_INTERVAL;
  n.PollHolePunches();
  ASSERT_TRUE(peer.Readable(1000));
  uint8_t buf[64];
  uint32_t ip;
  int from;
  int got = peer.ReceiveFrom(buf, ip, from);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(got)), "RF-UDP-PUNCH-THROUGH");
  // The sender's port is what counts: a NAT opens its path for the port the packet left from.
  EXPECT_EQ(from, ENet_SocketHostPort(TNetwork::Socket));
}

}  // namespace
