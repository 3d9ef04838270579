/*
 * Carries TCP client connections and IPv4 datagrams over descriptors that each object owns until
 * Close or destruction. Connect tries a host's addresses in turn and returns a blocking stream,
 * whose reads are bounded by a poll made beforehand. The end of a connection, once noticed by Read
 * or Connected, is remembered in _peerClosed. Both classes wait through PollFor and treat a
 * descriptor of -1 as closed, so calls after Close return failure values without reaching the
 * system.
 */
#include "platform/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

RF_REGISTER(TNetStream) {}
RF_REGISTER(TDatagramSocket) {}

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  // The steady clock ignores changes to the system time, which would otherwise stretch or shorten
  // a wait.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for events on fd; a signal does not cut the wait short.
int PollFor(int fd, short events, int timeoutMs) {
  // A negative timeout counts as zero here, whereas poll itself would wait forever.
  int64_t end = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    // Recomputed each round: a signal 300 ms into a 1000 ms wait leaves 700 ms for the next poll.
    int left = int(end - NowMs());
    int r = ::poll(&p, 1, left < 0 ? 0 : left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    // May hold POLLERR, POLLHUP or POLLNVAL, which poll reports unasked, so a positive result does
    // not prove that the requested event came.
    return p.revents;
  }
}

// A sockaddr_in for a dotted address or a name that resolves to IPv4.
bool ResolveIPv4(const std::string& host, int port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(uint16_t(port));
  // A dotted address is settled here and skips the lookup, which may block on a name server.
  if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

std::string AddressText(const sockaddr* sa) {
  // Sized for the longest IPv6 text, so both families fit; another family leaves it empty.
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

// Connects a non-blocking socket within the time left; the socket is
// blocking again afterwards. -1 when it could not.
int ConnectWithin(const addrinfo* ai, int64_t deadline) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL, 0);
  // Lets connect return at once with EINPROGRESS, so that the wait can be bounded by the deadline
  // instead of the system's own, much longer limit.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (r < 0 && errno == EINPROGRESS) {
    int left = int(deadline - NowMs());
    int ev = left > 0 ? PollFor(fd, POLLOUT, left) : 0;
    int err = 0;
    socklen_t len = sizeof err;
    // Being writable does not prove success, since a refused connection wakes poll too; SO_ERROR
    // holds the real outcome.
    if (ev <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err != 0) r = -1;
    else r = 0;
  }
  if (r < 0) {
    ::close(fd);
    return -1;
  }
  // Write relies on a blocking socket: send then waits for buffer space instead of failing with
  // EAGAIN.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  // Sends small writes at once instead of holding them back until earlier data is acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

// ---- TNetStream ----

TNetStream::~TNetStream() { Close(); }

std::shared_ptr<TNetStream> TNetStream::Connect(const std::string& host, int port, int timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) return nullptr;
  // One deadline, started after the lookup, is shared by all addresses: if the first uses 4000 of
  // 5000 ms, the next has 1000 left.
  int64_t deadline = NowMs() + timeoutMs;
  int fd = -1;
  std::string peer;
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    fd = ConnectWithin(ai, deadline);
    if (fd >= 0) peer = AddressText(ai->ai_addr) + ":" + service;
  }
  // Freed only now because the peer text above is made from an address inside this list.
  freeaddrinfo(res);
  if (fd < 0) return nullptr;
  auto s = std::make_shared<TNetStream>();
  s->_fd = fd;
  s->_peer = peer;
  return s;
}

int64_t TNetStream::Read(void* buf, int64_t count) {
  if (_fd < 0 || count <= 0) return 0;
  // The socket is blocking, so recv without this wait could hang on a silent peer. A time-out
  // returns 0 but leaves _peerClosed alone, so Connected can tell it from the end of the data.
  if (!WaitReadable(_readTimeout)) return 0;
  for (;;) {
    ssize_t n = ::recv(_fd, buf, size_t(count), 0);
    if (n > 0) {
      _received += n;
      return n;
    }
    if (n < 0 && errno == EINTR) continue;
    _peerClosed = true;  // end of data or a reset
    return 0;
  }
}

int64_t TNetStream::Write(const void* buf, int64_t count) {
  if (_fd < 0) return 0;
  const char* p = static_cast<const char*>(buf);
  int64_t sent = 0;
  while (sent < count) {
    // One send may take only part of the data: after 600 of 1000 bytes the next round starts at
    // byte 600.
    ssize_t n = ::send(_fd, p + sent, size_t(count - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += n;
  }
  return sent;
}

bool TNetStream::WaitReadable(int ms) {
  if (_fd < 0) return false;
  return PollFor(_fd, POLLIN, ms) > 0;
}

int64_t TNetStream::ReadAvail() {
  if (_fd < 0) return 0;
  int n = 0;
  if (ioctl(_fd, FIONREAD, &n) < 0) return 0;
  return n;
}

bool TNetStream::Connected() {
  if (_fd < 0 || _peerClosed) return false;
  int ev = PollFor(_fd, POLLIN, 0);
  if (ev < 0) return false;
  if (ev & (POLLERR | POLLNVAL)) return false;
  if (ev & (POLLIN | POLLHUP)) {
    // Readable with nothing to read means the peer has closed.
    char c;
    // Peeking leaves the byte for the next Read. While unread bytes remain this returns 1, so the
    // stream still counts as connected even if the peer has closed behind them.
    ssize_t n = ::recv(_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      _peerClosed = true;
      return false;
    }
  }
  return true;
}

// ReadAvail is asked as well because Connected can turn false on an error while received bytes are
// still queued.
bool TNetStream::Eof() { return !Connected() && ReadAvail() == 0; }

void TNetStream::Close() {
  if (_fd >= 0) ::close(_fd);
  // Makes a second Close harmless, such as the destructor's after an explicit one, which could
  // otherwise close a descriptor number since reused.
  _fd = -1;
}

// ---- TDatagramSocket ----

TDatagramSocket::~TDatagramSocket() { Close(); }

std::shared_ptr<TDatagramSocket> TDatagramSocket::Open(const std::string& address, int port) {
  // Port 0 is allowed here and lets the kernel choose; SendTo refuses it as a destination.
  if (port < 0 || port > 65535) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  // Only a dotted IPv4 address is accepted; host names are not looked up.
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return nullptr;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    ::close(fd);
    return nullptr;
  }
  auto s = std::make_shared<TDatagramSocket>();
  s->_fd = fd;
  return s;
}

int TDatagramSocket::SetSocketOption(int option, int value) {
  return _fd >= 0 && setsockopt(_fd, SOL_SOCKET, option, &value, sizeof value) == 0 ? 1 : 0;
}

int TDatagramSocket::EnableBroadcast() { return SetSocketOption(SO_BROADCAST, 1); }

int TDatagramSocket::SendTo(const std::string& host, int port, const void* data, int size) {
  if (_fd < 0 || size < 0 || port <= 0 || port > 65535) return 0;
  sockaddr_in to;
  if (!ResolveIPv4(host, port, to)) return 0;
  ssize_t n = ::sendto(_fd, data, size_t(size), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // A datagram goes out whole or not at all, and an empty one counts as sent because 0 equals
  // size.
  return n == size ? 1 : 0;
}

int TDatagramSocket::ReceiveFrom(void* buf, int capacity, int timeoutMs, std::string* fromHost, int* fromPort) {
  if (_fd < 0 || capacity < 0) return -1;
  int ev = PollFor(_fd, POLLIN, timeoutMs);
  if (ev < 0) return -1;
  if (ev == 0) return 0;
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  ssize_t n;
  do {
    // Poll may announce a datagram that the kernel then discards for a bad checksum. MSG_DONTWAIT
    // keeps that from blocking, and the resulting EAGAIN is reported as a time-out.
    n = ::recvfrom(_fd, buf, size_t(capacity), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  if (fromHost) *fromHost = AddressText(reinterpret_cast<sockaddr*>(&from));
  if (fromPort) *fromPort = from.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port) : 0;
  return int(n);
}

int TDatagramSocket::LocalPort() const {
  if (_fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(_fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return 0;
  // Asked from the kernel, so it gives the chosen port after Open was called with port 0.
  return ntohs(sa.sin_port);
}

void TDatagramSocket::Close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}
