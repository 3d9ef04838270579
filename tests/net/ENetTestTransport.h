// The connection tester's transport over the real ENet library, for tests
// (the game's own ENet socket layer plugs in the same way).
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "net/ConnectionTester.h"
#include "platform/UdpSocket.h"

// Each socket object wraps an ENet host, a peer on it, or both, and the installed callbacks work
// on these objects. A listener or a connecting socket owns its host, while an accepted connection
// borrows its listener's. Nothing runs in the background: events move only when accepting, asking
// for the connection state or counting packets calls ServiceTestSocket, which sorts them into the
// queues that the other callbacks drain.
class TTestENetSocket : public TObject {
 public:
  ~TTestENetSocket() override {
    // An accepted connection holds the same host pointer as its listener, so only the owner may
    // destroy it.
    if (ownsHost && host) enet_host_destroy(host);
  }
  ENetHost* host = nullptr;
  bool ownsHost = false;
  ENetPeer* peer = nullptr;
  int port = 0;
  bool connected = false;
  bool isListener = false;
  std::weak_ptr<TTestENetSocket> listener;  // an accepted peer's listening socket
  std::deque<std::vector<uint8_t>> packets;
  std::deque<std::shared_ptr<TTestENetSocket>> accepted;
  // Weak, so that this map does not keep a connection alive once its holder has dropped it.
  std::map<ENetPeer*, std::weak_ptr<TTestENetSocket>> byPeer;
};

// The cast is unchecked: the object must come from this transport's CreateSocket or SocketAccept.
inline std::shared_ptr<TTestENetSocket> AsTest(const ObjectRef& o) { return std::static_pointer_cast<TTestENetSocket>(o); }

// Handles all pending events of a host without waiting (timeout 0). Polling one accepted
// connection services the listener's whole host, so packets for its sibling connections are queued
// on them in the same pass.
inline void ServiceTestSocket(const std::shared_ptr<TTestENetSocket>& s) {
  std::shared_ptr<TTestENetSocket> owner = s->listener.lock();
  if (!owner) owner = s;
  if (!owner->host) return;
  ENetEvent ev;
  while (enet_host_service(owner->host, &ev, 0) > 0) {
    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
      // A match with our own peer means that our outgoing connect has completed; on a listener
      // peer is null, so a new peer falls through to the accept branch.
      if (ev.peer == owner->peer) {
        owner->connected = true;
      } else if (owner->isListener) {
        auto conn = std::make_shared<TTestENetSocket>();
        conn->host = owner->host;
        conn->peer = ev.peer;
        conn->connected = true;
        conn->listener = owner;
        owner->byPeer[ev.peer] = conn;
        owner->accepted.push_back(conn);
      }
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // The bytes are copied out first because a received packet belongs to the receiver and is
      // destroyed here.
      std::vector<uint8_t> data(ev.packet->data, ev.packet->data + ev.packet->dataLength);
      enet_packet_destroy(ev.packet);
      if (ev.peer == owner->peer) owner->packets.push_back(std::move(data));
      else if (auto c = owner->byPeer[ev.peer].lock()) c->packets.push_back(std::move(data));
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      if (ev.peer == owner->peer) owner->connected = false;
    }
  }
}

inline void InstallENetTestTransport() {
  // A function-local static, so ENet is initialized once however many tests install the transport.
  static bool initialized = enet_initialize() == 0;
  (void)initialized;
  TConnectionTestHost& h = ConnectionTestHost();
  h.CreateSocket = [](int, int) -> ObjectRef { return std::make_shared<TTestENetSocket>(); };
  h.BindSocket = [](const ObjectRef& o, int port) {
    // The probe only finds out whether the port can be bound. The port is stored, and ENet binds
    // it itself when SocketListen creates the host.
    TUdpSocket probe;
    if (!probe.Bind(port)) return 0;
    AsTest(o)->port = port;
    return 1;
  };
  h.SocketListen = [](const ObjectRef& o, uint32_t ip) {
    auto s = AsTest(o);
    // ENet wants the address in network byte order but the port in host order; ip 0 listens on
    // every interface.
    ENetAddress a{ip ? htonl(ip) : ENET_HOST_ANY, uint16_t(s->port)};
    // Room for 8 peers with 3 channels each; the zeros leave bandwidth unlimited.
    s->host = enet_host_create(&a, 8, 3, 0, 0);
    s->ownsHost = true;
    s->isListener = true;
    return s->host ? 1 : 0;
  };
  h.SocketAccept = [](const ObjectRef& o) -> ObjectRef {
    auto s = AsTest(o);
    ServiceTestSocket(s);
    if (s->accepted.empty()) return nullptr;
    auto c = s->accepted.front();
    s->accepted.pop_front();
    return c;
  };
  h.PreAllocSocket = [](const ObjectRef& o, int port) {
    auto s = AsTest(o);
    ENetAddress a{ENET_HOST_ANY, uint16_t(port)};
    s->host = enet_host_create(&a, 4, 3, 0, 0);
    s->ownsHost = true;
    return s->host ? 1 : 0;
  };
  h.ConnectSocketAsync = [](const ObjectRef& o, uint32_t ip, int port, int) {
    auto s = AsTest(o);
    // PreAllocSocket must have created the host before this call.
    if (!s->host) return 0;
    ENetAddress a{htonl(ip), uint16_t(port)};
    s->peer = enet_host_connect(s->host, &a, 3, 0);
    s->connected = false;
    // Sends the queued connect request now; connected turns true later, when servicing sees the
    // CONNECT event.
    enet_host_flush(s->host);
    return s->peer ? 1 : 0;
  };
  h.SocketConnected = [](const ObjectRef& o) {
    auto s = AsTest(o);
    ServiceTestSocket(s);
    return s->connected ? 1 : 0;
  };
  h.SocketReadAvailPackets = [](const ObjectRef& o) {
    auto s = AsTest(o);
    ServiceTestSocket(s);
    return int(s->packets.size());
  };
  h.ReadPacket = [](const ObjectRef& o) -> BankRef {
    auto s = AsTest(o);
    // Does no servicing itself, so it returns only what an earlier call has already queued.
    if (s->packets.empty()) return nullptr;
    auto bank = std::make_shared<TBank>(std::move(s->packets.front()));
    s->packets.pop_front();
    return bank;
  };
  h.WritePacket = [](const ObjectRef& o, const TBank& bank, int flags, int channel) {
    auto s = AsTest(o);
    if (!s->peer || !s->host) return 0;
    ENetPacket* p = enet_packet_create(bank.Buf(), size_t(bank.Size()), uint32_t(flags));
    if (enet_peer_send(s->peer, uint8_t(channel), p) != 0) return 0;
    enet_host_flush(s->host);
    return 1;
  };
  h.CloseSocket = [](const ObjectRef& o) {
    auto s = AsTest(o);
    // An accepted connection drops just its peer, leaving the listener's host running. Clearing
    // both pointers afterwards keeps the destructor from destroying the host a second time.
    if (!s->ownsHost && s->peer) enet_peer_reset(s->peer);
    if (s->ownsHost && s->host) enet_host_destroy(s->host);
    s->host = nullptr;
    s->peer = nullptr;
  };
}
