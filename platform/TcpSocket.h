// Plain TCP sockets over IPv4 and a stream over one, for the master-server
// connection (both its ends).
//
//   auto s = TTcpSocket::Connect("127.0.0.1", 57898);   // null when it fails
//   auto stream = TSocketStream::Create(s);             // owns the socket
//   if (s->ReadAvail() >= 8) stream->ReadInt();
//
// Reads never block: Recv takes what has arrived. Writes block until the
// bytes are handed to the system, at most SEND_TIMEOUT_MS; a write that fails
// or times out closes the socket (a peer that reads nothing cannot stall us).
// Addresses as integers are IPv4 in host order (a.b.c.d = a << 24 | ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Stream.h"

class TTcpSocket : public TObject {
  RF_CLASS(TTcpSocket, TObject)
 public:
  static constexpr int SEND_TIMEOUT_MS = 5000;

  TTcpSocket() = default;
  ~TTcpSocket() override;
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  // Resolves host to its first IPv4 address and connects (blocking, TCP_NODELAY
  // on). Null when the name does not resolve or the connection is refused.
  // With localAddress, from that local address (a loopback alias in tests).
  static std::shared_ptr<TTcpSocket> Connect(std::string_view host, int port, std::string_view localAddress = {});
  // A listening socket on address ("" or "0.0.0.0" for every interface) and
  // port; port 0 takes a free one (read it back with LocalPort). Null on failure.
  static std::shared_ptr<TTcpSocket> Listen(std::string_view address, int port, int backlog = 64);

  // A waiting connection of a listening socket (TCP_NODELAY on); null when
  // none waits. Never blocks.
  std::shared_ptr<TTcpSocket> Accept();

  // Bytes that Recv can take now. 0 when nothing waits; when the peer has
  // closed or the connection failed, the socket is closed and 0 returned.
  int ReadAvail();
  // Takes up to count bytes that have arrived; 0 when none (never blocks).
  int64_t Recv(void* buf, int64_t count);
  // Writes all count bytes; returns count, or 0 after closing the socket
  // when the write failed or timed out.
  int64_t Send(const void* buf, int64_t count);
  // Writes what the system takes now, never waiting: the bytes written (0
  // when its buffer is full), or -1 after closing the socket when it broke.
  int64_t SendSome(const void* buf, int64_t count);
  // True once the peer has closed its side (what it sent may still wait).
  bool PeerClosed();

  // 1 while the socket is open and not known to be broken.
  bool Connected() const { return _fd >= 0; }
  void Close();

  uint32_t LocalIP() const { return _localIP; }
  int LocalPort() const { return _localPort; }
  uint32_t RemoteIP() const { return _remoteIP; }
  int RemotePort() const { return _remotePort; }

 private:
  friend class TPoller;
  static std::shared_ptr<TTcpSocket> Adopt(int fd);
  int _fd = -1;
  uint32_t _localIP = 0, _remoteIP = 0;
  int _localPort = 0, _remotePort = 0;
};
using TcpSocketRef = std::shared_ptr<TTcpSocket>;

// A stream over a connected socket that owns it: closing the stream closes
// the socket. Read takes only bytes that have arrived (so ReadBytes throws
// when fewer have); Pos counts the bytes read and written; Size is -1.
class TSocketStream : public TStream {
  RF_CLASS(TSocketStream, TStream)
 public:
  TSocketStream() = default;
  explicit TSocketStream(TcpSocketRef socket) : _socket(std::move(socket)) {}
  static std::shared_ptr<TSocketStream> Create(TcpSocketRef socket) {
    return std::make_shared<TSocketStream>(std::move(socket));
  }

  int64_t Read(void* buf, int64_t count) override;
  int64_t Write(const void* buf, int64_t count) override;
  int64_t Pos() override { return _pos; }
  int64_t Seek(int64_t pos) override { return -1; }
  int64_t Size() override { return -1; }
  bool Eof() override { return !_socket || !_socket->Connected(); }
  void Close() override;

  const TcpSocketRef& Socket() const { return _socket; }

 private:
  TcpSocketRef _socket;
  int64_t _pos = 0;
};
using SocketStreamRef = std::shared_ptr<TSocketStream>;

// "a.b.c.d" of a host-order address.
std::string IPToText(uint32_t ip);
// The first IPv4 address of a host name or dotted address, host order; 0
// when it does not resolve.
uint32_t ResolveIPv4(std::string_view host);
