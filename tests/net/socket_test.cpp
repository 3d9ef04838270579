// The ENet socket layer and packet streams over real sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <enet/enet.h>

#include "NetFixture.h"
#include "net/PacketStream.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"

namespace {

class SocketTest : public NetTest {
 protected:
  void TearDown() override {
    server = client = peer = nullptr;
    NetTest::TearDown();
  }
  // A listening server, a client connected to it and the server's side of
  // that connection.
  void Connect() {
    int port = 0;
    server = ListenAnywhere(port);
    client = ENet_CreateTCPSocket(0, 0);
    ASSERT_EQ(ENet_ConnectSocket(client, LOCALHOST, port, 0, 1, 5000), 1);
    ASSERT_TRUE(Pump([&] { return !server->_connections.empty(); }));
    peer = ENet_SocketAccept(server, 0);
  }

  ENetSocketRef server, client, peer;
};

TEST_F(SocketTest, AcceptGivesPeersInConnectOrderThenNull) {
  int port = 0;
  ENetSocketRef server = ListenAnywhere(port);
  ENetSocketRef a = ENet_CreateTCPSocket(0, 0), b = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(a, LOCALHOST, port, 0, 1, 5000), 1);
  ASSERT_TRUE(Pump([&] { return server->_connections.size() == 1; }));
  ASSERT_EQ(ENet_ConnectSocket(b, LOCALHOST, port, 0, 1, 5000), 1);
  ASSERT_TRUE(Pump([&] { return server->_connections.size() == 2; }));

  ENetSocketRef first = ENet_SocketAccept(server, 0);
  ENetSocketRef second = ENet_SocketAccept(server, 0);
  EXPECT_EQ(ENet_SocketAccept(server, 0), nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ENet_SocketRemotePort(first), ENet_SocketHostPort(a));
  EXPECT_EQ(ENet_SocketRemotePort(second), ENet_SocketHostPort(b));
  EXPECT_EQ(ENet_SocketRemoteIP(first), LOCALHOST);
  EXPECT_EQ(ENet_SocketConnected(first), 1);
}

TEST_F(SocketTest, PacketsCrossBothWaysCompressedOrNotOnEveryChannel) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto toServer = TAuxSocketStream::CreateAux(client, 1);
  auto toClient = TAuxSocketStream::CreateAux(peer, 1);

  std::mt19937 rng(11);
  for (int channel : {CHANNEL_CONTROL, CHANNEL_SNAPSHOTS, CHANNEL_EVENTS}) {
    auto plain = TPacket::Create(PACKET_PING);
    plain->Stream->WriteInt(int32_t(rng()));
    auto big = TPacket::Create(PACKET_WORLD_STATE);
    for (int i = 0; i < 20000; ++i) big->Stream->WriteByte(i % 7);
    plain->Send(toServer, PACKET_RELIABLE, channel);
    big->Send(toServer, PACKET_RELIABLE, channel);
    big->Send(toClient, PACKET_RELIABLE, channel);

    ASSERT_TRUE(Pump([&] {
      toServer->Update(0);
      toClient->Update(0);
      return toClient->PacketCount() == 2 && toServer->PacketCount() == 1;
    }));
    PacketRef p1 = toClient->PopPacket(), p2 = toClient->PopPacket(), p3 = toServer->PopPacket();
    EXPECT_EQ(p1->ID, PACKET_PING);
    EXPECT_EQ(p1->_compressed, 0);
    EXPECT_EQ(p1->Data->Data(), plain->Data->Data());
    for (const PacketRef& p : {p2, p3}) {
      EXPECT_EQ(p->ID, PACKET_WORLD_STATE);
      EXPECT_EQ(p->_compressed, 1);
      EXPECT_EQ(p->Data->Data(), big->Data->Data());
    }
  }
  EXPECT_GT(TAuxSocketStream::SentBytes, 0);
  EXPECT_EQ(TAuxSocketStream::SentBytes, TAuxSocketStream::RecievedBytes);
}

TEST_F(SocketTest, MalformedFramesFromAPeerAreDroppedAndCounted) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto toClient = TAuxSocketStream::CreateAux(peer, 1);

  // Raw bytes straight onto the connection: no frame, a short one, one with
  // bytes after it, then a sound one that must still arrive.
  for (std::vector<uint8_t> bytes : std::vector<std::vector<uint8_t>>{{7}, {7, 9, 0, 1}, {2, 1, 0, 5, 6}, {2, 1, 0, 5}})
    ASSERT_EQ(ENet_WritePacket(client, TBank(std::move(bytes)), PACKET_RELIABLE, 0), 1);
  ASSERT_TRUE(Pump([&] {
    toClient->Update(0);
    return toClient->PacketCount() == 1;
  }));
  EXPECT_EQ(toClient->Malformed, 3);
  EXPECT_EQ(toClient->PopPacket()->Data->Data(), std::vector<uint8_t>{5});
}

TEST_F(SocketTest, OversizedENetPacketsNeverArrive) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The host refuses to queue it; a sound one after it arrives alone.
  EXPECT_EQ(ENet_WritePacket(client, TBank(size_t(TENetSocket::MAX_PACKET_SIZE + 1)), PACKET_RELIABLE, 0), 0);
  ASSERT_EQ(ENet_WritePacket(client, TBank(std::vector<uint8_t>{2, 0, 0}), PACKET_RELIABLE, 0), 1);
  ASSERT_TRUE(Pump([&] { return ENet_SocketReadAvailPackets(peer) == 1; }));
  EXPECT_EQ(ENet_SocketReadAvail(peer), 3);
}

TEST_F(SocketTest, APeerThatLeavesIsDroppedWithItsUnreadPackets) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ENet_WritePacket(client, TBank(std::vector<uint8_t>{1, 0, 0}), PACKET_RELIABLE, 0);
  ENet_CloseSocket(client);
  ENet_CloseSocket(client);  // once only
  ASSERT_TRUE(Pump([&] { return server->_peers.empty(); }));
  EXPECT_EQ(ENet_SocketConnected(peer), 0);
  EXPECT_EQ(ENet_SocketReadAvailPackets(peer), 0);
  EXPECT_EQ(ENet_ReadPacket(peer), nullptr);
  // The client's host went with its last goodbye.
  ASSERT_TRUE(Pump([&] { return client->_disposed == 1; }));
  EXPECT_EQ(ENet_WritePacket(client, TBank(std::vector<uint8_t>{1, 0, 0}), PACKET_RELIABLE, 0), 0);
}

// A link that goes quiet for longer than the library's own few seconds (a
// relay between the two that drops everything for 12 s): both ends keep the
// connection of a player the game admitted, as the game's grace says, and
// talk again once the link is back.
TEST_F(SocketTest, ASilenceShorterThanTheGraceKeepsTheConnection) {
  int port = 0;
  server = ListenAnywhere(port);
  TUdpSocket relay;
  ASSERT_TRUE(relay.Bind(0, LOCALHOST));
  std::atomic<bool> muted{false}, stop{false};
  std::thread forward([&] {
    uint32_t clientIp = 0;
    int clientPort = 0;
    std::vector<uint8_t> buf(70000);
    while (!stop) {
      if (!relay.Readable(5)) continue;
      uint32_t ip = 0;
      int from = 0;
      const int n = relay.ReceiveFrom(buf, ip, from);
      if (n < 0 || muted) continue;
      const std::span<const uint8_t> datagram(buf.data(), size_t(n));
      if (from == port) {
        if (clientPort) relay.SendTo(clientIp, clientPort, datagram);
      } else {
        clientIp = ip;
        clientPort = from;
        relay.SendTo(LOCALHOST, port, datagram);
      }
    }
  });
  client = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(client, LOCALHOST, relay.LocalPort(), 0, 1, 5000), 1);
  ASSERT_TRUE(Pump([&] { return !server->_connections.empty(); }));
  peer = ENet_SocketAccept(server, 0);
  ENet_AdmitPeer(peer);

  muted = true;
  // Each side keeps sending, as a game does, and hears nothing back.
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  while (std::chrono::steady_clock::now() < quietUntil) {
    ENet_WritePacket(client, TBank(std::vector<uint8_t>{1, 0, 0}), PACKET_RELIABLE, 0);
    ENet_WritePacket(peer, TBank(std::vector<uint8_t>{1, 0, 0}), PACKET_RELIABLE, 0);
    Pump([] { return false; }, 100);
  }
  EXPECT_EQ(ENet_SocketConnected(client), 1) << "the client kept the server";
  EXPECT_EQ(ENet_SocketConnected(peer), 1) << "the server kept the client";

  muted = false;
  ENet_WritePacket(client, TBank(std::vector<uint8_t>{2, 0, 0}), PACKET_RELIABLE, 0);
  bool heard = false;
  EXPECT_TRUE(Pump([&] {
    while (BankRef b = ENet_ReadPacket(peer)) heard = heard || (b->Size() == 3 && b->Buf()[0] == 2);
    return heard;
  }, 10000));
  stop = true;
  forward.join();
}

// A peer the game has not admitted that falls silent (its host gone without
// a goodbye) is dropped after the short time-out, not the game's grace.
TEST_F(SocketTest, ASilentPeerNotAdmittedIsDroppedLongBeforeTheGrace) {
  int port = 0;
  server = ListenAnywhere(port);
  client = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(client, LOCALHOST, port, 0, 1, 5000), 1);
  ASSERT_TRUE(Pump([&] { return !server->_connections.empty(); }));
  peer = ENet_SocketAccept(server, 0);
  client->Dispose();
  EXPECT_TRUE(Pump([&] { return !ENet_SocketConnected(peer); }, TENetSocket::PEER_TIMEOUT / 2));
  EXPECT_TRUE(server->_peers.empty());
}

// A program's end says goodbye in one datagram: when the way loses it, the
// goodbye goes again before the program ends (the other side held the
// player's seat for the whole grace, and a player who came straight back
// was refused as still playing). The other side is a bare ENet host of the
// test's own that loses the first datagram once the end begins.
std::atomic<bool> gEnding{false};
std::atomic<int> gLostWhileEnding{0};

TEST_F(SocketTest, AGoodbyeLostOnTheWayIsSentAgainBeforeTheProgramEnds) {
  ENetAddress at{};
  enet_address_set_host(&at, "127.0.0.1");
  at.port = 0;
  ENetHost* far = enet_host_create(&at, 4, TENetSocket::CHANNELS, 0, 0);
  ASSERT_NE(far, nullptr);
  gEnding = false;
  gLostWhileEnding = 0;
  far->intercept = [](ENetHost*, ENetEvent*) -> int { return gEnding && gLostWhileEnding++ == 0 ? 1 : 0; };
  std::atomic<bool> joined{false}, left{false}, stop{false};
  std::thread service([&] {
    while (!stop) {
      ENetEvent event;
      while (enet_host_service(far, &event, 5) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
          enet_peer_timeout(event.peer, 0, 60000, 60000);
          joined = true;
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) left = true;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      }
    }
  });
  client = ENet_CreateTCPSocket(0, 0);
  ASSERT_EQ(ENet_ConnectSocket(client, LOCALHOST, far->address.port, 0, 1, 5000), 1);
  ASSERT_TRUE(Pump([&] { return joined.load(); }));
  // A little play first, so the connection knows its round trip.
  for (int i = 0; i < 20; ++i) {
    ENet_WritePacket(client, TBank(std::vector<uint8_t>{1, 0, 0}), PACKET_RELIABLE, 0);
    Pump([] { return false; }, 10);
  }

  gEnding = true;
  ENet_CloseSockets();
  // Nothing services the game's sockets after this, as at a program's end.
  for (int i = 0; i < 500 && !left; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  service.join();
  enet_host_destroy(far);
  EXPECT_GE(gLostWhileEnding.load(), 2) << "nothing came after the lost goodbye";
  EXPECT_TRUE(left) << "the far side never heard the goodbye";
}

TEST_F(SocketTest, ConnectingToNothingFailsAndFreesTheHost) {
  int port = ENet_FreeUDPPort();
  ASSERT_NE(port, 0);
  ENetSocketRef client = ENet_CreateTCPSocket(0, 0);
  EXPECT_EQ(ENet_ConnectSocket(client, LOCALHOST, port, 0, 0, 300), 0);
  EXPECT_EQ(client->_enetHost, nullptr);
  EXPECT_EQ(ENet_SocketConnected(client), 0);
}

TEST_F(SocketTest, RawDatagramIsTheTextsBytes) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(LOCALHOST);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  int port = 0;
  ENetSocketRef server = ListenAnywhere(port);
  ENet_SendRawPacket(server, LOCALHOST, ntohs(a.sin_port), "UDPPunchthrough");
  char buf[64];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  ASSERT_EQ(n, 15);
  EXPECT_EQ(std::string(buf, 15), "UDPPunchthrough");
}

TEST_F(SocketTest, SimulatedLatencyHoldsPacketsBack) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto toServer = TAuxSocketStream::CreateAux(client, 1);
  auto toClient = TAuxSocketStream::CreateAux(peer, 1);
  for (int i = 0; i < 3; ++i) TPacket::Create(PACKET_PING)->Send(toServer);
  ASSERT_TRUE(Pump([&] { return ENet_SocketReadAvailPackets(peer) == 3; }));

  TFakeClock clock(1000);
  toClient->_fakePing = 100;
  toClient->_fakeJitter = 20;
  toClient->Update(0);
  EXPECT_EQ(toClient->PacketCount(), 0);
  clock.Advance(119);
  toClient->Update(0);
  EXPECT_EQ(toClient->PacketCount(), 0);
  clock.Advance(1);
  toClient->Update(0);
  EXPECT_EQ(toClient->PacketCount(), 3);

  TPacket::Create(PACKET_PING)->Send(toServer);
  ASSERT_TRUE(Pump([&] { return ENet_SocketReadAvailPackets(peer) == 1; }));
  toClient->Update(1);  // force releases at once
  EXPECT_EQ(toClient->PacketCount(), 4);
}

TEST_F(SocketTest, ByteStreamOperationsThrow) {
  auto s = TAuxSocketStream::CreateAux(nullptr, 0);
  char c = 0;
  EXPECT_THROW(s->Read(&c, 1), std::runtime_error);
  EXPECT_THROW(s->Write(&c, 1), std::runtime_error);
  EXPECT_THROW(ENet_CreateUDPSocket(), std::runtime_error);
  // Sends without a connection do nothing.
  EXPECT_EQ(s->SendPacket(*TPacket::Create(PACKET_PING), PACKET_RELIABLE, 0), 0);
}

}  // namespace
