// The game's UDP transport: ENet hosts and peers behind a small socket API
// shaped like a TCP one. This is the only place that includes enet.h.
//
// A TENetSocket is either a host socket (it owns an ENet host: a listening
// server or a client's connection) or a peer socket (one accepted remote
// peer of a listening host). Every socket sits in TENetSocket::Sockets until
// it is disposed; ENet_UpdateSockets, once per main-loop pass, services them
// all with a zero timeout and turns ENet's events into connection flags,
// accepted peer sockets and queues of received packet bytes:
//
//   auto server = ENet_CreateTCPSocket(0, 0);
//   ENet_BindSocket(server, port);
//   ENet_SocketListen(server, 0, 0);               // any address
//   ...
//   ENet_UpdateSockets();
//   if (auto peer = ENet_SocketAccept(server, 0)) ... ENet_ReadPacket(peer) ...
//
// Addresses are IPv4 in an int with the first octet in the most significant
// byte. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Stream.h"

struct _ENetHost;
struct _ENetPeer;

class TENetSocket;
using ENetSocketRef = std::shared_ptr<TENetSocket>;

class TENetSocket : public TObject {
  RF_CLASS(TENetSocket, TObject)
 public:
  // Peers per host and channels per connection: well above the clients a
  // server takes, so that peers shaking hands never crowd out a join.
  static constexpr int MAX_PEERS = 256;
  // A listening host drops a new connection request before it takes a peer
  // slot when its address holds this many peers, or this many that the game
  // has not admitted (ENet_AdmitPeer), or its /24 that many, or when that
  // many wait in all. Peers already leaving are not counted: they go within
  // PENDING_LEAVE. A few players behind one NAT join at once.
  static constexpr int MAX_PEERS_PER_ADDRESS = 8;
  static constexpr int MAX_WAITING_PER_ADDRESS = 6;
  static constexpr int MAX_WAITING_PER_SUBNET = 16;
  static constexpr int MAX_WAITING = 64;
  // How long a peer the game has not admitted may leave ENet's messages
  // unanswered before the library drops it (shaking hands, waiting for its
  // hello or the game's answer): a silent crowd holds no slot for long.
  static constexpr int PENDING_PEER_TIMEOUT = 5000;
  // How long a not admitted peer's goodbye (after a refusal or its time-out)
  // may take before it is reset.
  static constexpr int PENDING_LEAVE = 2000;
  static constexpr int CHANNELS = 3;
  // Largest ENet packet a host takes: a game frame (3 header bytes and a
  // 16-bit payload). ENet drops anything larger before it is queued.
  static constexpr int MAX_PACKET_SIZE = 3 + 65535;
  // How long a connected peer may stay silent before the library drops it:
  // the game's grace (the HUD warns after 10 s and gives up at the same
  // 70 s), not the library's own few seconds.
  static constexpr int PEER_TIMEOUT = 70000;
  // How long a program's end waits for its goodbyes to be acknowledged: a
  // lost goodbye left the other side holding the connection for the grace
  // above, so a player who came straight back was refused as still playing.
  static constexpr int GOODBYE_WAIT = 2000;

  TENetSocket();
  ~TENetSocket() override;

  // Every live socket, host and peer, in creation order.
  static std::vector<ENetSocketRef>& Sockets();

  // Closes the peer sockets, then (once) flushes the host and asks the own
  // peer to disconnect. A host socket left without any connection is
  // disposed at once. Returns 0.
  virtual int Close();
  // Leaves Sockets, drops the own peer at once and destroys the host (its
  // peer sockets are disposed with it).
  virtual void Dispose();
  // Services a host socket's events (peer sockets return at once).
  virtual void Update();
  // Sends what is queued now: the own host's, or a peer socket's listening
  // host's.
  void Flush();

  _ENetHost* _enetHost = nullptr;
  _ENetPeer* _enetPeer = nullptr;
  int32_t _port = 0;
  int32_t _listening = 0;
  int32_t _connected = 0;
  int32_t _disconnecting = 0;
  std::deque<ENetSocketRef> _connections;  // accepted, not yet taken by ENet_SocketAccept
  std::vector<ENetSocketRef> _peers;       // live peer sockets of a listening host
  std::deque<BankRef> _packets;            // received packet bytes, oldest first
  int32_t _upStream = 0, _downStream = 0;  // kept, not used
  int32_t _closed = 0;
  int32_t _lastPacketTime = 0;             // MilliSecs of the last event (host) or packet (peer)
  int32_t _disposed = 0;
  int32_t _leaveBy = 0;                    // a leaving peer socket not admitted: MilliSecs it is reset at

 private:
  void DestroyHost();
  ENetSocketRef PeerSocket(_ENetPeer* peer) const;
  void DropPeerSocket(const ENetSocketRef& p);
  // A listening host's peers not admitted: the short time-out, and reset
  // once their goodbye overstays.
  void ExpirePendingPeers();
  TENetSocket* _owner = nullptr;  // a peer socket's listening socket
};

// What the sockets ask of the network game above; net/Network.cpp installs
// its answer when the program starts.
class TENetSocketHost {
 public:
  virtual ~TENetSocketHost() = default;
  // Inside the blocking connect wait once per round; false gives up (Escape
  // held, the window closing).
  virtual bool KeepWaiting() = 0;
  // By ENet_UpdateSockets after the sockets were serviced (the server's
  // keep-open datagram, the hole punches).
  virtual void SocketsServiced() = 0;
};
// The absent host: never give up early, nothing after servicing.
class TNoENetSocketHost : public TENetSocketHost {
 public:
  bool KeepWaiting() override { return true; }
  void SocketsServiced() override {}
};
TENetSocketHost& ENetSocketHost();              // the installed host, else the absent one
void SetENetSocketHost(TENetSocketHost* host);  // not owned; nullptr puts the absent one back
bool ENetSocketHostInstalled();
void ResetENetSocketHost();

// Initialises ENet once; 1 when it is ready.
int ENet_Initialize();
// Throws std::runtime_error("not supported").
ENetSocketRef ENet_CreateUDPSocket();
ENetSocketRef ENet_CreateTCPSocket(int up, int down);
int ENet_BindSocket(const ENetSocketRef& socket, int port);
// A host on ip (0: any address) and port (0: any free port) for outgoing
// connections; 1 when made, 0 when the socket has a host or it failed.
int ENet_PreAllocSocket(const ENetSocketRef& socket, int port, uint32_t ip = 0);
// A listening host on ip (0 = any) and the bound port; 1 when made.
int ENet_SocketListen(const ENetSocketRef& socket, int backlog, uint32_t ip);
// Connects to ip:port and waits up to timeoutMs (servicing every socket,
// 1 ms sleeps; the wait hook can end it); the wait also ends when ENet gives
// up on the peer. 1 when connected. On failure a host made here is destroyed
// unless keepHost. localPort is ignored.
int ENet_ConnectSocket(const ENetSocketRef& socket, uint32_t ip, int port, int localPort, int keepHost,
                       int timeoutMs = 20000);
// Starts the connect without waiting; 0.
int ENet_ConnectSocketAsync(const ENetSocketRef& socket, uint32_t ip, int port, int localPort, int keepHost);
ENetSocketRef ENet_SocketAccept(const ENetSocketRef& socket, int timeout);
// The game took the peer's hello: it no longer counts as shaking hands and
// gets the game's grace (PEER_TIMEOUT).
void ENet_AdmitPeer(const ENetSocketRef& socket);
int ENet_SocketConnected(const ENetSocketRef& socket);
int64_t ENet_SocketReadAvail(const ENetSocketRef& socket);
int ENet_SocketReadAvailPackets(const ENetSocketRef& socket);
// The oldest received packet's bytes, or null.
BankRef ENet_ReadPacket(const ENetSocketRef& socket);
// Queues the bytes as one ENet packet (flags: 1 reliable) on the socket's
// peer and channel; 0 when the socket is null, has no peer or ENet refused.
int ENet_WritePacket(const ENetSocketRef& socket, const TBank& bank, int flags, int channel);
// One UDP datagram of the text's bytes from the socket's host socket to
// ip:port, outside the ENet protocol. 0 always.
int ENet_SendRawPacket(const ENetSocketRef& socket, uint32_t ip, int port, const std::string& text);
uint32_t ENet_SocketRemoteIP(const ENetSocketRef& socket);
int ENet_SocketRemotePort(const ENetSocketRef& socket);
uint32_t ENet_SocketLocalIP(const ENetSocketRef& socket);
int ENet_SocketLocalPort(const ENetSocketRef& socket);
// The port the socket's own host is bound to (0 without a host).
int ENet_SocketHostPort(const ENetSocketRef& socket);
int ENet_GetSocketPing(const ENetSocketRef& socket);
int ENet_CloseSocket(const ENetSocketRef& socket);
// Services every socket, then the service hook. 0.
int ENet_UpdateSockets();
// Close on every socket (the exit hook), then every connection is told to
// end at once rather than after what is queued. 0.
int ENet_CloseSockets();
// Disposes every socket at once (tests, between runs). 0.
int ENet_DisposeSockets();

// Host name or dotted address to an address; 0 when it does not resolve.
// The empty name is 0 (any).
uint32_t ENet_ResolveHost(const std::string& name);
std::string ENet_AddressToText(uint32_t ip);
// A free local UDP port (bound and released at once); 0 when binding failed.
int ENet_FreeUDPPort();
