// Plain TCP client connections as streams, and UDP datagram sockets.
//
// The HTTP transfers, the IRC client and the UPnP client talk to outside
// servers through these; everything above sees bytes and never a socket:
//
//   auto s = TNetStream::Connect("example.org", 80);   // null when it fails
//   s->WriteLine("GET / HTTP/1.1");
//   while (s->Connected()) if (s->ReadAvail()) s->Read(buf, n);
//
// Reads never wait longer than the stream's read timeout, so a silent peer
// cannot hang the caller; writes never raise SIGPIPE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"

class TNetStream : public TStream {
  RF_CLASS(TNetStream, TStream)
 public:
  TNetStream() = default;
  ~TNetStream() override;
  TNetStream(const TNetStream&) = delete;
  TNetStream& operator=(const TNetStream&) = delete;

  // Resolves host (a name or a dotted address) and connects, giving up
  // after timeoutMs. Null when the name does not resolve, the port is out
  // of range or no address accepts the connection.
  static std::shared_ptr<TNetStream> Connect(const std::string& host, int port, int timeoutMs = 5000);

  // Blocks until at least one byte is there (up to the read timeout), then
  // reads what is there, up to count. 0 at the end of the data, on time-out
  // or after Close.
  int64_t Read(void* buf, int64_t count) override;
  // Sends all bytes; fewer only when the connection failed.
  int64_t Write(const void* buf, int64_t count) override;
  int64_t Pos() override { return _received; }
  int64_t Seek(int64_t pos) override { return -1; }
  int64_t Size() override { return -1; }
  // True once the peer closed its side and every byte it sent was read.
  bool Eof() override;
  void Close() override;

  // Bytes that can be read now without waiting.
  int64_t ReadAvail();
  // Whether the connection is still up: false after Close, after an error
  // and once the peer closed its side (bytes it sent before may still wait
  // in ReadAvail).
  bool Connected();
  // Waits up to ms for bytes or the end of the connection; true when a Read
  // would not block.
  bool WaitReadable(int ms);
  // Longest a Read waits for its first byte (default 10000 ms).
  void SetReadTimeout(int ms) { _readTimeout = ms; }
  // "address:port" of the peer as connected.
  const std::string& PeerAddress() const { return _peer; }

 private:
  int _fd = -1;
  bool _peerClosed = false;
  int _readTimeout = 10000;
  int64_t _received = 0;
  std::string _peer;
};
using NetStreamRef = std::shared_ptr<TNetStream>;

// A UDP socket bound to a local port (0: any).
class TDatagramSocket : public TObject {
  RF_CLASS(TDatagramSocket, TObject)
 public:
  TDatagramSocket() = default;
  ~TDatagramSocket() override;
  TDatagramSocket(const TDatagramSocket&) = delete;
  TDatagramSocket& operator=(const TDatagramSocket&) = delete;

  // Binds to address (empty: every interface) and port; null on failure.
  static std::shared_ptr<TDatagramSocket> Open(const std::string& address = "", int port = 0);
  // Sets a socket option at the socket level; 1 on success.
  int SetSocketOption(int option, int value);
  // Lets datagrams go to broadcast addresses; 1 on success.
  int EnableBroadcast();
  // Sends one datagram to an IPv4 address or host name; 1 when it went out.
  int SendTo(const std::string& host, int port, const void* data, int size);
  // Waits up to timeoutMs for one datagram and reads at most capacity bytes
  // of it; returns its length (cut to capacity), 0 on time-out, -1 on error.
  // fromHost / fromPort (either may be null) receive the sender.
  int ReceiveFrom(void* buf, int capacity, int timeoutMs, std::string* fromHost = nullptr, int* fromPort = nullptr);
  // The bound local port.
  int LocalPort() const;
  void Close();

 private:
  int _fd = -1;
};
using DatagramSocketRef = std::shared_ptr<TDatagramSocket>;
