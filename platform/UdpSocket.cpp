/*
 * Wraps one non-blocking IPv4 datagram socket in an object that owns its descriptor, and converts
 * addresses between text, names and numbers. Bind must succeed before anything can be sent or
 * received; until then, and after Close, the calls return their failure values. Addresses and
 * ports turn into network byte order just before a system call and back right after it, so callers
 * see host order only.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

TUdpSocket::~TUdpSocket() { Close(); }

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
TUdpSocket::TUdpSocket(TUdpSocket&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

TUdpSocket& TUdpSocket::operator=(TUdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

int TUdpSocket::Bind(int port, uint32_t address) {
  // The old socket goes first, so even a refused port leaves the object closed rather than on its
  // earlier binding.
  Close();
  if (port < 0 || port > 65535) return 0;
  // Non-blocking, so ReceiveFrom returns -1 at once when nothing waits; the waiting is done in
  // Readable.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return 0;
  }
  _fd = fd;
  return 1;
}

int TUdpSocket::LocalPort() const {
  if (_fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

int TUdpSocket::SendTo(uint32_t ip, int port, std::span<const uint8_t> bytes) {
  if (_fd < 0 || port < 0 || port > 65535) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(ip);
  ssize_t n = ::sendto(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // An empty datagram counts as sent, since 0 equals 0.
  return n == ssize_t(bytes.size()) ? 1 : 0;
}

int TUdpSocket::Readable(int timeoutMs) {
  if (_fd < 0) return 0;
  pollfd p{_fd, POLLIN, 0};
  // A negative timeout would make poll wait without end, so it becomes a plain look.
  int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  return r > 0 && (p.revents & POLLIN) ? 1 : 0;
}

int TUdpSocket::ReceiveFrom(std::span<uint8_t> buf, uint32_t& ip, int& port) {
  if (_fd < 0) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = ::recvfrom(_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
  // On failure ip and port keep the caller's values. A result of 0 is an empty datagram that did
  // arrive, not a failure.
  if (n < 0) return -1;
  ip = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return int(n);
}

void TUdpSocket::Close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

std::optional<uint32_t> LocalAddressTowards(uint32_t ip, int port) {
  if (!ip || port <= 0 || port > 65535) return std::nullopt;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(ip);
  std::optional<uint32_t> found;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // Connecting a datagram socket only picks the route.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_addr.s_addr != 0)
    found = ntohl(local.sin_addr.s_addr);
  ::close(fd);
  return found;
}

std::optional<uint32_t> ParseIPv4(std::string_view text) {
  // inet_pton needs a terminating zero, which a string_view does not promise.
  std::string name(text);
  in_addr a{};
  if (name.empty() || ::inet_pton(AF_INET, name.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::optional<uint32_t> LookupIPv4(std::string_view host) {
  std::string name(host);
  if (name.empty()) return std::nullopt;
  in_addr a{};
  // Dotted text is answered here without asking the resolver.
  if (::inet_pton(AF_INET, name.c_str(), &a) == 1) return ntohl(a.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
  std::optional<uint32_t> found;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      found = ntohl(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  ::freeaddrinfo(list);
  return found;
}

std::string IPv4ToText(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) + "." +
         std::to_string(ip & 255);
}
