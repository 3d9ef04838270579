/*
 * Opens IPv4 TCP sockets, moves bytes through them and wraps one as a stream. Each new descriptor
 * is handed to Adopt, which puts it in an object and records its addresses, and Close gives it up
 * by setting _fd to -1, which the I/O methods test first. A broken connection found while reading
 * or writing closes the socket at once, so later calls simply see it closed. After StartConnect,
 * ConnectDone has to be called until it returns 1 before data is sent.
 */
#include "platform/TcpSocket.h"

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
#include <cstring>

RF_REGISTER(TTcpSocket) {}
RF_REGISTER(TSocketStream) {}

namespace {

bool FillAddress(std::string_view host, int port, sockaddr_in& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  uint32_t ip = ResolveIPv4(host);
  if (!ip) return false;
  addr.sin_addr.s_addr = htonl(ip);
  return true;
}

void SetNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// With this set, a blocking send that makes no progress fails with EAGAIN, which Send treats as a
// broken connection. 5000 ms becomes 5 s and 0 µs.
void SetSendTimeout(int fd) {
  timeval tv{TTcpSocket::SEND_TIMEOUT_MS / 1000, (TTcpSocket::SEND_TIMEOUT_MS % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::string IPToText(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) +
         "." + std::to_string(ip & 255);
}

uint32_t ResolveIPv4(std::string_view host) {
  std::string name(host);
  if (name.empty()) return 0;
  in_addr a{};
  // A dotted address is converted directly; only other names go to the system resolver, which may
  // block.
  if (inet_pton(AF_INET, name.c_str(), &a) == 1) return ntohl(a.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return 0;
  uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  return ip;
}

TTcpSocket::~TTcpSocket() { Close(); }

// Takes ownership of fd: from here on Close or the destructor closes it, and the caller must not.
std::shared_ptr<TTcpSocket> TTcpSocket::Adopt(int fd) {
  auto s = std::make_shared<TTcpSocket>();
  s->_fd = fd;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  s->ReadAddresses();
  return s;
}

void TTcpSocket::ReadAddresses() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    _localIP = ntohl(a.sin_addr.s_addr);
    _localPort = ntohs(a.sin_port);
  }
  // The call above may have changed len, so it is set again. A socket without a peer, such as a
  // listening one, fails here and keeps its remote address at 0.
  len = sizeof a;
  if (getpeername(_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    _remoteIP = ntohl(a.sin_addr.s_addr);
    _remotePort = ntohs(a.sin_port);
  }
}

std::shared_ptr<TTcpSocket> TTcpSocket::StartConnect(std::string_view host, int port) {
  sockaddr_in addr;
  if (port <= 0 || port > 65535 || !FillAddress(host, port, addr)) return nullptr;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  SetNoDelay(fd);
  // EINPROGRESS is the normal result for a non-blocking socket: the handshake goes on and
  // ConnectDone picks up its outcome.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    close(fd);
    return nullptr;
  }
  auto s = Adopt(fd);
  s->_connecting = true;
  return s;
}

// Returns 0 while the handshake runs, 1 once connected and -1 after a failure, which also closes
// the socket.
int TTcpSocket::ConnectDone() {
  if (_fd < 0) return -1;
  if (!_connecting) return 1;
  pollfd p{_fd, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  // The socket becomes writable on failure as well as on success; SO_ERROR tells the two apart.
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    Close();
    return -1;
  }
  // From here on it is a socket like Connect's: writes wait, bounded.
  fcntl(_fd, F_SETFL, fcntl(_fd, F_GETFL) & ~O_NONBLOCK);
  SetSendTimeout(_fd);
  _connecting = false;
  // Read again because the peer's address was not available while the handshake was running.
  ReadAddresses();
  return 1;
}

std::shared_ptr<TTcpSocket> TTcpSocket::Connect(std::string_view host, int port, std::string_view localAddress) {
  sockaddr_in addr;
  if (port <= 0 || port > 65535 || !FillAddress(host, port, addr)) return nullptr;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  SetNoDelay(fd);
  if (!localAddress.empty()) {
    sockaddr_in local;
    // Port 0 lets the system choose the local port.
    if (!FillAddress(localAddress, 0, local) || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return nullptr;
    }
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return nullptr;
  }
  // Set only after connecting, since on Linux this timeout would also limit connect.
  SetSendTimeout(fd);
  return Adopt(fd);
}

std::shared_ptr<TTcpSocket> TTcpSocket::Listen(std::string_view address, int port, int backlog) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Handled apart from FillAddress, which would take the address 0 for a failed lookup.
  if (address.empty() || address == "0.0.0.0") {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (!FillAddress(address, port, addr)) {
    return nullptr;
  }
  if (port < 0 || port > 65535) return nullptr;
  // Non-blocking, so that Accept returns null at once when no connection waits.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  int on = 1;
  // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return nullptr;
  }
  return Adopt(fd);
}

std::shared_ptr<TTcpSocket> TTcpSocket::Accept() {
  if (_fd < 0) return nullptr;
  // On Linux the new socket does not inherit the listener's non-blocking mode, so its sends wait
  // up to the timeout.
  int fd = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  SetNoDelay(fd);
  SetSendTimeout(fd);
  return Adopt(fd);
}

int TTcpSocket::ReadAvail() {
  if (_fd < 0) return 0;
  pollfd p{_fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  int n = 0;
  if (ioctl(_fd, FIONREAD, &n) != 0) n = 0;
  // Bytes still waiting are reported before a close is acted on, so the peer's last data can be
  // read.
  if (n > 0) return n;
  // Readable with nothing to read: the peer closed, or the connection broke.
  if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) Close();
  return 0;
}

int64_t TTcpSocket::Recv(void* buf, int64_t count) {
  if (_fd < 0 || count <= 0) return 0;
  for (;;) {
    // MSG_DONTWAIT keeps this one call from waiting, although the descriptor itself is normally in
    // blocking mode.
    ssize_t n = recv(_fd, buf, static_cast<size_t>(count), MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Close();
    return 0;
  }
}

// Repeats until all is handed over, as send may take only part: after 3000 of 5000 bytes, the next
// call offers the remaining 2000. A return of 0 does not mean that nothing went out. MSG_NOSIGNAL
// turns a closed peer into an error instead of a SIGPIPE.
int64_t TTcpSocket::Send(const void* buf, int64_t count) {
  if (_fd < 0) return 0;
  const char* p = static_cast<const char*>(buf);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = send(_fd, p + done, static_cast<size_t>(count - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    Close();
    return 0;
  }
  return count;
}

// May take fewer bytes than offered; the caller keeps the rest and offers it again.
int64_t TTcpSocket::SendSome(const void* buf, int64_t count) {
  if (_fd < 0) return -1;
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = send(_fd, buf, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    Close();
    return -1;
  }
}

// Leaves the socket open, so data that came before the close can still be received.
bool TTcpSocket::PeerClosed() {
  if (_fd < 0) return true;
  pollfd p{_fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Can be called repeatedly. The recorded addresses stay readable afterwards.
void TTcpSocket::Close() {
  if (_fd >= 0) {
    close(_fd);
    _fd = -1;
  }
}

int64_t TSocketStream::Read(void* buf, int64_t count) {
  if (!_socket) return 0;
  int64_t n = _socket->Recv(buf, count);
  _pos += n;
  return n;
}

int64_t TSocketStream::Write(const void* buf, int64_t count) {
  if (!_socket) return 0;
  int64_t n = _socket->Send(buf, count);
  _pos += n;
  return n;
}

// Closes the socket even when others still hold a reference to it; later reads and writes on the
// stream return 0.
void TSocketStream::Close() {
  if (_socket) _socket->Close();
  _socket.reset();
}
