/*
 * Builds the game's sockets on ENet, a reliable layer over UDP. A listening or connecting socket
 * owns an ENet host; an accepted peer socket owns none and works through its owner's host. Nothing
 * arrives on its own: ENet_UpdateSockets must run regularly, and each Update turns ENet events
 * into flags, peer sockets and queued packets that the other functions then read. Sockets() keeps
 * a socket alive until Dispose takes it out. Closing has two stages: Close asks for a goodbye, and
 * Dispose lets go of the peer and host afterwards.
 */
#include "platform/ENetSocket.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/Clock.h"

// The ENet host and peer pointers, the owner and the packet and connection lists are not
// registered.
RF_REGISTER(TENetSocket) {
  t.Field("_port", &TENetSocket::_port);
  t.Field("_listening", &TENetSocket::_listening);
  t.Field("_connected", &TENetSocket::_connected);
  t.Field("_disconnecting", &TENetSocket::_disconnecting);
  t.Field("_upStream", &TENetSocket::_upStream);
  t.Field("_downStream", &TENetSocket::_downStream);
  t.Field("_closed", &TENetSocket::_closed);
  t.Field("_lastPacketTime", &TENetSocket::_lastPacketTime);
}

namespace {

TENetSocketHost*& InstalledSocketHost() {
  static TENetSocketHost* host = nullptr;
  return host;
}

// The address goes to network order, but the port does not: ENet keeps ports in host order and
// swaps them itself. The port is cut to 16 bits.
ENetAddress ToENet(uint32_t ip, int port) {
  ENetAddress a;
  a.host = htonl(ip);
  a.port = static_cast<enet_uint16>(port);
  return a;
}

// A null address leaves the host without a requested port, which suits outgoing connections. The
// two zeros set no bandwidth limit in either direction. Returns null when ENet cannot start or the
// host cannot be created.
ENetHost* MakeHost(const ENetAddress* address) {
  if (!ENet_Initialize()) return nullptr;
  ENetHost* host = enet_host_create(address, TENetSocket::MAX_PEERS, TENetSocket::CHANNELS, 0, 0);
  if (host) host->maximumPacketSize = TENetSocket::MAX_PACKET_SIZE;
  return host;
}

// Marks a peer the game has admitted (its hello was taken) in ENet's user
// data: the others are still shaking hands.
void* const ADMITTED = reinterpret_cast<void*>(1);

// States in which a disconnect is under way but the slot is not free yet.
bool Leaving(const ENetPeer& p) {
  switch (p.state) {
    case ENET_PEER_STATE_DISCONNECT_LATER:
    case ENET_PEER_STATE_DISCONNECTING:
    case ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT:
    case ENET_PEER_STATE_ZOMBIE:
      return true;
    default:
      return false;
  }
}

// With minimum and maximum equal, a peer is given up once reliable data has gone unacknowledged
// for ms, however often it was resent; the 0 keeps ENet's default for the resend limit.
// ExpirePendingPeers comes here for each waiting peer on every update, so an unchanged value is
// skipped.
void SetTimeout(ENetPeer* peer, int ms) {
  if (peer->timeoutMinimum != enet_uint32(ms) || peer->timeoutMaximum != enet_uint32(ms))
    enet_peer_timeout(peer, 0, ms, ms);
}

// Sees every datagram a listening host receives before ENet does: a request
// for a new connection from an address that holds its share of the peer
// slots already, or while too many peers shake hands, is dropped before it
// takes a slot.
int InterceptConnects(ENetHost* host, ENetEvent*) {
  // Returning 0 hands the datagram on to ENet, returning 1 swallows it. Anything too short or not
  // a connection request is therefore left to ENet.
  const uint8_t* data = host->receivedData;
  size_t length = host->receivedDataLength;
  if (length < 2) return 0;
  // The first two bytes are big-endian: flags and session bits on top, the peer ID below. For
  // example 0x8FFF has the sent-time flag, so two more bytes precede the first command (headerSize
  // 4), and its ID is 0xFFF, the one used by a sender that has no slot yet.
  uint16_t header = static_cast<uint16_t>(data[0] << 8 | data[1]);
  size_t headerSize = header & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2;
  uint16_t peerID = header & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  if (peerID != ENET_PROTOCOL_MAXIMUM_PEER_ID || length <= headerSize) return 0;
  if ((data[headerSize] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return 0;
  const enet_uint32 from = host->receivedAddress.host;
  const uint32_t subnet = ntohl(from) >> 8;
  int fromThere = 0, waitingThere = 0, waitingNear = 0, waiting = 0;
  for (ENetPeer* p = host->peers; p < host->peers + host->peerCount; ++p) {
    if (p->state == ENET_PEER_STATE_DISCONNECTED) continue;
    // A repeated request of a connection under way is ENet's to answer.
    if (p->address.host == from && p->address.port == host->receivedAddress.port) return 0;
    // Handshakes count from the moment ENet takes the slot, before any CONNECT event. This relies
    // on data being cleared whenever a slot is given up, or a new peer would pass for an admitted
    // one. Peers that are leaving do not count as waiting, but still count in fromThere because
    // they hold a slot.
    bool counts = p->data != ADMITTED && !Leaving(*p);
    waiting += counts;
    if (ntohl(p->address.host) >> 8 != subnet) continue;
    waitingNear += counts;
    if (p->address.host != from) continue;
    ++fromThere;
    waitingThere += counts;
  }
  // The new request is not in the counts yet, hence >=: with a limit of three, three existing
  // peers already refuse the fourth.
  return fromThere >= TENetSocket::MAX_PEERS_PER_ADDRESS || waitingThere >= TENetSocket::MAX_WAITING_PER_ADDRESS ||
                 waitingNear >= TENetSocket::MAX_WAITING_PER_SUBNET || waiting >= TENetSocket::MAX_WAITING
             ? 1
             : 0;
}

}  // namespace

TENetSocketHost& ENetSocketHost() {
  static TNoENetSocketHost absent;
  TENetSocketHost* host = InstalledSocketHost();
  return host ? *host : absent;
}

void SetENetSocketHost(TENetSocketHost* host) { InstalledSocketHost() = host; }
bool ENetSocketHostInstalled() { return InstalledSocketHost() != nullptr; }
void ResetENetSocketHost() { SetENetSocketHost(nullptr); }

// The static runs enet_initialize once, on the first call. A failure is remembered too and not
// tried again.
int ENet_Initialize() {
  static int ready = enet_initialize() == 0 ? 1 : 0;
  return ready;
}

// ---- TENetSocket ----

TENetSocket::TENetSocket() : _lastPacketTime(MilliSecs()) {}

// Dispose cannot be called from here, since it needs shared_from_this, which no longer works
// during destruction.
TENetSocket::~TENetSocket() {
  // Only a socket outside Sockets can be released, so it is already disposed
  // unless it never joined; a host must not outlive its object.
  DestroyHost();
}

// Allocated once and never freed, so the list is still valid while other statics are destroyed at
// exit. Its references keep sockets alive even when the game holds none.
std::vector<ENetSocketRef>& TENetSocket::Sockets() {
  static auto* sockets = new std::vector<ENetSocketRef>();
  return *sockets;
}

// Matches by slot address. Null means that no peer socket stands for this slot, as with a client's
// own server peer.
ENetSocketRef TENetSocket::PeerSocket(_ENetPeer* peer) const {
  for (const ENetSocketRef& p : _peers)
    if (p->_enetPeer == peer) return p;
  return nullptr;
}

void TENetSocket::DestroyHost() {
  if (!_enetHost) return;
  // Peer sockets point into this host's peer table.
  std::vector<ENetSocketRef> peers;
  // The list is emptied first, and each peer loses its slot and owner before Dispose, so that
  // Dispose neither touches the table about to be freed nor edits these lists during the loop.
  peers.swap(_peers);
  _connections.clear();
  for (const ENetSocketRef& p : peers) {
    p->_enetPeer = nullptr;
    p->_connected = 0;
    p->_owner = nullptr;
    p->Dispose();
  }
  enet_host_destroy(_enetHost);
  _enetHost = nullptr;
  _enetPeer = nullptr;
}

// For a slot that has already been reset: with _enetPeer cleared, Dispose will not reset it again.
// Pass a reference held outside _peers and _connections, because the erasing below would otherwise
// invalidate p itself. Packets still unread are discarded by Dispose.
void TENetSocket::DropPeerSocket(const ENetSocketRef& p) {
  p->_enetPeer = nullptr;
  p->_enetHost = nullptr;
  p->_connected = 0;
  p->_disconnecting = 0;
  p->_owner = nullptr;
  _peers.erase(std::remove(_peers.begin(), _peers.end(), p), _peers.end());
  _connections.erase(std::remove(_connections.begin(), _connections.end(), p), _connections.end());
  p->Dispose();
}

int TENetSocket::Close() {
  // A copy, because closing a peer that has lost its connection disposes it at once and removes it
  // from _peers. This runs before the _closed test, so a repeated Close still reaches peers that
  // joined since.
  std::vector<ENetSocketRef> peers = _peers;
  for (const ENetSocketRef& p : peers) p->Close();
  if (_closed) return 0;
  _closed = 1;
  if (_enetHost) enet_host_flush(_enetHost);
  if (_enetPeer) {
    // What is queued (a refusal, a kick reason) still goes out first.
    enet_peer_disconnect_later(_enetPeer, 0);
    _disconnecting = 1;
    // One the game never admitted gets no long goodbye.
    if (_owner && _enetPeer->data != ADMITTED) _leaveBy = MilliSecs() + TENetSocket::PENDING_LEAVE;
    // A peer socket's request goes out with its listening host's next flush.
    if (_owner && _owner->_enetHost) enet_host_flush(_owner->_enetHost);
  } else if (!_peers.empty()) {
    // A listening socket goes once its last peer has said goodbye.
    _disconnecting = 1;
  } else {
    // Nobody to say goodbye to: its port is free again at once.
    Dispose();
  }
  return 0;
}

void TENetSocket::Dispose() {
  if (_disposed) return;
  // Set before anything else, so that a second call, for instance from DestroyHost of the owner,
  // does nothing.
  _disposed = 1;
  // The list may hold the last reference; keep holds the object until the function returns.
  ENetSocketRef keep = std::static_pointer_cast<TENetSocket>(shared_from_this());
  auto& all = Sockets();
  all.erase(std::remove(all.begin(), all.end(), keep), all.end());
  if (_owner) {
    // A peer socket closed by its owner: it leaves the owner's lists too.
    TENetSocket* owner = _owner;
    _owner = nullptr;
    owner->_peers.erase(std::remove(owner->_peers.begin(), owner->_peers.end(), keep), owner->_peers.end());
    owner->_connections.erase(std::remove(owner->_connections.begin(), owner->_connections.end(), keep),
                              owner->_connections.end());
  }
  if (_enetPeer && !_enetHost) {
    // A peer of someone else's host: gone from the table without a goodbye
    // only when it never got one; a requested disconnect is left to finish.
    if (!_disconnecting) enet_peer_reset(_enetPeer);
  } else if (_enetPeer) {
    enet_peer_reset(_enetPeer);
  }
  _enetPeer = nullptr;
  _connected = 0;
  // Comes after the peer has been reset, since the peer lives in the memory this frees.
  DestroyHost();
  _packets.clear();
}

void TENetSocket::Flush() {
  if (_enetHost) enet_host_flush(_enetHost);
  else if (_owner && _owner->_enetHost) enet_host_flush(_owner->_enetHost);
}

// Called before servicing on a listening socket. Slots still shaking hands have no socket yet, so
// the short timeout is set over the whole peer table. Closed peers whose _leaveBy has passed are
// then cut off; a _leaveBy of 0 means no deadline.
void TENetSocket::ExpirePendingPeers() {
  for (ENetPeer* p = _enetHost->peers; p < _enetHost->peers + _enetHost->peerCount; ++p)
    if (p->state != ENET_PEER_STATE_DISCONNECTED && p->data != ADMITTED)
      SetTimeout(p, TENetSocket::PENDING_PEER_TIMEOUT);
  const int now = MilliSecs();
  std::vector<ENetSocketRef> peers = _peers;
  for (const ENetSocketRef& p : peers)
    if (p->_disconnecting && p->_leaveBy && now - p->_leaveBy >= 0 && p->_enetPeer) {
      // A reset sends nothing and raises no DISCONNECT event, so the mark and the socket have to
      // be cleared by hand here.
      enet_peer_reset(p->_enetPeer);
      p->_enetPeer->data = nullptr;
      DropPeerSocket(p);
    }
}

void TENetSocket::Update() {
  // Peer sockets have no host; their events arrive through the listening socket's Update.
  if (!_enetHost) return;
  ENetSocketRef keep = std::static_pointer_cast<TENetSocket>(shared_from_this());
  if (_listening) ExpirePendingPeers();
  ENetEvent event;
  bool finished = false;
  // A timeout of 0 only takes what is already there and never blocks.
  while (!finished && _enetHost && enet_host_service(_enetHost, &event, 0) > 0) {
    _lastPacketTime = MilliSecs();
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        // The answer to this socket's own connection attempt. It needs no admission and gets the
        // long timeout at once.
        if (event.peer == _enetPeer) {
          SetTimeout(event.peer, TENetSocket::PEER_TIMEOUT);
          _connected = 1;
        } else if (_listening) {
          SetTimeout(event.peer, TENetSocket::PENDING_PEER_TIMEOUT);
          event.peer->data = nullptr;
          // The new socket goes into three lists: Sockets() keeps it alive, _peers routes its
          // events, and _connections holds it until ENet_SocketAccept. It keeps the short timeout
          // until ENet_AdmitPeer.
          auto p = std::make_shared<TENetSocket>();
          p->_enetPeer = event.peer;
          p->_connected = 1;
          p->_owner = this;
          Sockets().push_back(p);
          _peers.push_back(p);
          _connections.push_back(p);
        } else {
          // Someone connecting to a host that does not listen.
          enet_peer_reset(event.peer);
        }
        break;
      case ENET_EVENT_TYPE_DISCONNECT: {
        event.peer->data = nullptr;
        if (ENetSocketRef p = PeerSocket(event.peer)) DropPeerSocket(p);
        if (event.peer == _enetPeer) {
          _connected = 0;
          _enetPeer = nullptr;  // ENet has reset it
        }
        // Only a socket that Close has marked ends here. One whose connection was lost unasked
        // stays listed with _connected 0, and its queued packets can still be read. Disposal waits
        // until after the loop, because it destroys the host being serviced.
        if (_disconnecting && _peers.empty() && !_enetPeer) finished = true;
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        auto bank = std::make_shared<TBank>(event.packet->data, event.packet->dataLength);
        enet_packet_destroy(event.packet);
        if (event.peer == _enetPeer) {
          _packets.push_back(bank);
        } else if (ENetSocketRef p = PeerSocket(event.peer)) {
          p->_packets.push_back(bank);
          p->_lastPacketTime = MilliSecs();
        }
        break;
      }
      default:
        break;
    }
  }
  if (finished) {
    _disconnecting = 0;
    _connected = 0;
    Dispose();
  }
}

// ---- socket functions ----

ENetSocketRef ENet_CreateUDPSocket() { throw std::runtime_error("not supported"); }

// Only creates and lists the object; the ENet host comes later, when the socket listens, connects
// or is preallocated.
ENetSocketRef ENet_CreateTCPSocket(int up, int down) {
  auto s = std::make_shared<TENetSocket>();
  s->_upStream = up;
  s->_downStream = down;
  TENetSocket::Sockets().push_back(s);
  return s;
}

// Just remembers the port for ENet_SocketListen; nothing is bound yet.
int ENet_BindSocket(const ENetSocketRef& socket, int port) {
  if (socket) socket->_port = port;
  return 1;
}

// Gives the socket a host ahead of connecting. With port and ip both 0 no address is requested.
// Returns 0 if there is a host already.
int ENet_PreAllocSocket(const ENetSocketRef& socket, int port, uint32_t ip) {
  if (!socket || socket->_enetHost) return 0;
  ENetAddress a = ToENet(ip, port);
  socket->_enetHost = MakeHost(port || ip ? &a : nullptr);
  return socket->_enetHost ? 1 : 0;
}

int ENet_SocketListen(const ENetSocketRef& socket, int backlog, uint32_t ip) {
  if (!socket || socket->_enetHost) return 0;
  ENetAddress a = ToENet(ip, socket->_port);
  socket->_enetHost = MakeHost(&a);
  if (!socket->_enetHost) return 0;
  socket->_listening = 1;
  socket->_connected = 1;
  // Set before the host is first serviced, so no request gets past the limits.
  socket->_enetHost->intercept = InterceptConnects;
  return 1;
}

// The game calls this once it accepts the peer. From then on the peer no longer counts against the
// waiting limits, though it still counts towards its address's share.
void ENet_AdmitPeer(const ENetSocketRef& socket) {
  if (!socket || !socket->_enetPeer) return;
  socket->_enetPeer->data = ADMITTED;
  SetTimeout(socket->_enetPeer, TENetSocket::PEER_TIMEOUT);
}

int ENet_ConnectSocketAsync(const ENetSocketRef& socket, uint32_t ip, int port, int localPort, int keepHost) {
  if (!socket) return 0;
  if (!socket->_enetHost) ENet_PreAllocSocket(socket, 0);
  if (!socket->_enetHost) return 0;
  ENetAddress a = ToENet(ip, port);
  socket->_listening = 0;
  socket->_enetPeer = enet_host_connect(socket->_enetHost, &a, TENetSocket::CHANNELS, 0);
  if (!keepHost) {
    enet_host_destroy(socket->_enetHost);
    socket->_enetHost = nullptr;
    socket->_enetPeer = nullptr;
  }
  return 0;
}

// Blocks until connected, given up or timed out, and returns 1 only when connected. The wait
// services every socket, so other connections keep moving and their events are handled meanwhile.
int ENet_ConnectSocket(const ENetSocketRef& socket, uint32_t ip, int port, int localPort, int keepHost,
                       int timeoutMs) {
  if (!socket) return 0;
  if (!socket->_enetHost) ENet_PreAllocSocket(socket, 0);
  if (socket->_enetHost) {
    ENetAddress a = ToENet(ip, port);
    socket->_listening = 0;
    socket->_enetPeer = enet_host_connect(socket->_enetHost, &a, TENetSocket::CHANNELS, 0);
    if (socket->_enetPeer) {
      int start = MilliSecs();
      while (MilliSecs() - start < timeoutMs) {
        ENet_UpdateSockets();
        if (socket->_connected) return 1;
        // ENet gave up on the peer (it reset it): no point waiting on.
        if (!socket->_enetPeer) break;
        if (!ENetSocketHost().KeepWaiting()) break;
        Delay(1);
      }
    }
  }
  // A failed attempt is dropped without a goodbye, and the pointer is cleared so that the socket
  // can try again. With keepHost the host, and so its local port, stays for that.
  if (socket->_enetPeer && socket->_enetHost) enet_peer_reset(socket->_enetPeer);
  socket->_enetPeer = nullptr;
  if (!keepHost && socket->_enetHost) {
    enet_host_destroy(socket->_enetHost);
    socket->_enetHost = nullptr;
  }
  return 0;
}

// Takes the oldest waiting connection, or null when there is none. The socket stays in _peers, so
// its events still find it.
ENetSocketRef ENet_SocketAccept(const ENetSocketRef& socket, int timeout) {
  if (!socket || socket->_connections.empty()) return nullptr;
  ENetSocketRef p = socket->_connections.front();
  socket->_connections.pop_front();
  return p;
}

int ENet_SocketConnected(const ENetSocketRef& socket) { return socket ? socket->_connected : 0; }

int64_t ENet_SocketReadAvail(const ENetSocketRef& socket) {
  int64_t n = 0;
  if (socket)
    for (const BankRef& b : socket->_packets) n += b->Size();
  return n;
}

int ENet_SocketReadAvailPackets(const ENetSocketRef& socket) {
  return socket ? static_cast<int>(socket->_packets.size()) : 0;
}

BankRef ENet_ReadPacket(const ENetSocketRef& socket) {
  if (!socket || socket->_packets.empty()) return nullptr;
  BankRef b = socket->_packets.front();
  socket->_packets.pop_front();
  return b;
}

// Queues a packet for the next service or flush. Returns 0 for a closed or unconnected socket, a
// channel out of range, or a refusal by ENet.
int ENet_WritePacket(const ENetSocketRef& socket, const TBank& bank, int flags, int channel) {
  if (!socket || !socket->_enetPeer || socket->_closed) return 0;
  if (channel < 0 || channel >= TENetSocket::CHANNELS) return 0;
  ENetPacket* packet = enet_packet_create(bank.Buf(), static_cast<size_t>(bank.Size()), static_cast<enet_uint32>(flags));
  if (!packet) return 0;
  // ENet owns the packet only when the send succeeds; after a refusal it must be freed here.
  if (enet_peer_send(socket->_enetPeer, static_cast<enet_uint8>(channel), packet) != 0) {
    enet_packet_destroy(packet);
    return 0;
  }
  return 1;
}

// Sends the text as a bare datagram from the host's own UDP port, outside ENet's protocol: no
// connection, acknowledgement or resend. The const_cast is needed because ENetBuffer has a
// non-const pointer; sending only reads it.
int ENet_SendRawPacket(const ENetSocketRef& socket, uint32_t ip, int port, const std::string& text) {
  if (!socket || !socket->_enetHost) return 0;
  ENetAddress a = ToENet(ip, port);
  ENetBuffer buffer;
  buffer.data = const_cast<char*>(text.data());
  buffer.dataLength = text.size();
  enet_socket_send(socket->_enetHost->socket, &a, &buffer, 1);
  return 0;
}

uint32_t ENet_SocketRemoteIP(const ENetSocketRef& socket) {
  return socket && socket->_enetPeer ? ntohl(socket->_enetPeer->address.host) : 0;
}

// No byte swap, unlike the address: ENet already holds the port in host order.
int ENet_SocketRemotePort(const ENetSocketRef& socket) {
  return socket && socket->_enetPeer ? socket->_enetPeer->address.port : 0;
}

uint32_t ENet_SocketLocalIP(const ENetSocketRef& socket) { return ENet_SocketRemoteIP(socket); }
int ENet_SocketLocalPort(const ENetSocketRef& socket) { return ENet_SocketRemotePort(socket); }

// Asks the system for the bound port, which also gives the real number when port 0 let the system
// choose.
int ENet_SocketHostPort(const ENetSocketRef& socket) {
  if (!socket || !socket->_enetHost) return 0;
  ENetAddress a;
  if (enet_socket_get_address(socket->_enetHost->socket, &a) != 0) return 0;
  return a.port;
}

// ENet's smoothed round-trip estimate in milliseconds, or 0 without a peer.
int ENet_GetSocketPing(const ENetSocketRef& socket) {
  return socket && socket->_enetPeer ? static_cast<int>(socket->_enetPeer->roundTripTime) : 0;
}

int ENet_CloseSocket(const ENetSocketRef& socket) {
  if (socket) socket->Close();
  return 0;
}

// One pass over all sockets, to be called regularly. A socket disposed earlier in the same pass is
// skipped, and the installed host is told once at the end.
int ENet_UpdateSockets() {
  // Servicing can add (accepted peers) and remove (disposed) sockets.
  std::vector<ENetSocketRef> sockets = TENetSocket::Sockets();
  for (const ENetSocketRef& s : sockets)
    if (!s->_disposed) s->Update();
  ENetSocketHost().SocketsServiced();
  return 0;
}

// Says goodbye everywhere at program end, waiting GOODBYE_WAIT at most. Sockets are closed but not
// necessarily disposed; ENet_DisposeSockets does that.
int ENet_CloseSockets() {
  std::vector<ENetSocketRef> sockets = TENetSocket::Sockets();
  for (const ENetSocketRef& s : sockets) s->Close();
  // The program ends now: a goodbye that waits for queued packets would
  // never go, and the other side would only learn of it at the end of its
  // grace. Every connection is told at once.
  for (const ENetSocketRef& s : sockets)
    if (!s->_disposed && s->_enetPeer) enet_peer_disconnect(s->_enetPeer, 0);
  for (const ENetSocketRef& s : sockets)
    if (!s->_disposed && s->_enetHost) enet_host_flush(s->_enetHost);
  // A goodbye is one datagram and may be lost: ENet sends it again until it
  // is acknowledged, as long as its host is serviced.
  const int until = MilliSecs() + TENetSocket::GOODBYE_WAIT;
  while (MilliSecs() < until) {
    bool waiting = false;
    for (const ENetSocketRef& s : sockets) {
      if (s->_disposed || !s->_enetHost) continue;
      ENetEvent event;
      // Events are drained without updating the sockets, since only the acknowledgements matter
      // now. Received packets still have to be freed.
      while (enet_host_service(s->_enetHost, &event, 0) > 0)
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      // Looks at ENet's own table rather than at the sockets, so a slot without a socket is waited
      // for too.
      for (size_t i = 0; i < s->_enetHost->peerCount; ++i)
        switch (s->_enetHost->peers[i].state) {
          case ENET_PEER_STATE_DISCONNECT_LATER:
          case ENET_PEER_STATE_DISCONNECTING:
          case ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT:
          case ENET_PEER_STATE_ZOMBIE:
            waiting = true;
            break;
          default:
            break;
        }
    }
    if (!waiting) break;
    Delay(2);
  }
  return 0;
}

// Works on a copy because Dispose removes entries from the list. Peers already disposed along with
// their listening socket are passed over by the _disposed test.
int ENet_DisposeSockets() {
  std::vector<ENetSocketRef> sockets = TENetSocket::Sockets();
  for (const ENetSocketRef& s : sockets) s->Dispose();
  TENetSocket::Sockets().clear();
  return 0;
}

// Returns an IPv4 address in host order, or 0 on failure. The lookup may block the caller.
uint32_t ENet_ResolveHost(const std::string& name) {
  if (name.empty() || !ENet_Initialize()) return 0;
  ENetAddress a;
  if (enet_address_set_host(&a, name.c_str()) != 0) return 0;
  return ntohl(a.host);
}

std::string ENet_AddressToText(uint32_t ip) {
  return std::to_string((ip >> 24) & 255) + "." + std::to_string((ip >> 16) & 255) + "." +
         std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

// Binds to port 0 so that the system picks a free port, reads the number back and closes the
// socket. Nothing reserves the port after that. Returns 0 on failure.
int ENet_FreeUDPPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  int port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}
