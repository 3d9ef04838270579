/*
 * Builds and parses echo headers, computes the checksum and exchanges ICMP messages over one
 * non-blocking IPv4 socket. Open settles the socket kind, which in turn decides whether
 * KernelIdentifier has an answer. IP addresses are in host byte order for callers and are swapped
 * only around the system calls. A failed system call in Open, SendTo or ReceiveFrom leaves its
 * text in _error, which a later success does not clear.
 */
#include "platform/Icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void TICMPHeader::Write(std::span<uint8_t, 8> out) const {
  out[0] = Type;
  out[1] = Code;
  // Copied without a byte swap, so Read on the same machine returns what Write stored; memcpy also
  // avoids unaligned access.
  std::memcpy(&out[2], &Checksum, 2);
  std::memcpy(&out[4], &Identifier, 2);
  std::memcpy(&out[6], &Sequence, 2);
}

TICMPHeader TICMPHeader::Read(std::span<const uint8_t, 8> in) {
  TICMPHeader h;
  h.Type = in[0];
  h.Code = in[1];
  std::memcpy(&h.Checksum, &in[2], 2);
  std::memcpy(&h.Identifier, &in[4], 2);
  std::memcpy(&h.Sequence, &in[6], 2);
  return h;
}

uint16_t InternetChecksum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
  // A lone last byte is the high half of its word: 0x12 adds 0x1200.
  if (i < bytes.size()) sum += uint32_t(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // Carries were folded back in above: bytes 08 00 FF FF sum to 0x107FF, fold to 0x0800 and give
  // 0xF7FF.
  return uint16_t(~sum);
}

TIcmpSocket::~TIcmpSocket() { Close(); }

int TIcmpSocket::Open() {
  Close();
  _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (_fd >= 0) {
    _kind = Kind::Datagram;
    return 1;
  }
  // Saved now because the second socket call overwrites errno.
  std::string first = std::strerror(errno);
  _fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (_fd >= 0) {
    _kind = Kind::Raw;
    return 1;
  }
  _error = "no ICMP socket: datagram (" + first + "; see net.ipv4.ping_group_range), raw (" + std::strerror(errno) + ")";
  return 0;
}

int TIcmpSocket::Writable() {
  if (_fd < 0) return 0;
  pollfd p{_fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) ? 1 : 0;
}

int TIcmpSocket::Readable() {
  if (_fd < 0) return 0;
  pollfd p{_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) ? 1 : 0;
}

int TIcmpSocket::SendTo(uint32_t ip, std::span<const uint8_t> message) {
  if (_fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(ip);
  ssize_t n = ::sendto(_fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (n != ssize_t(message.size())) {
    _error = std::strerror(errno);
    return 0;
  }
  return 1;
}

int TIcmpSocket::ReceiveFrom(std::span<uint8_t> buf, uint32_t& ip) {
  if (_fd < 0) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = ::recvfrom(_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
  // An empty queue also lands here, since the non-blocking socket then fails with EAGAIN; ip is
  // left untouched.
  if (n < 0) {
    _error = std::strerror(errno);
    return -1;
  }
  ip = ntohl(sa.sin_addr.s_addr);
  return int(n);
}

int TIcmpSocket::KernelIdentifier() const {
  if (_fd < 0 || _kind != Kind::Datagram) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
  // Linux keeps a datagram ICMP socket's identifier where other sockets have their local port.
  return ntohs(sa.sin_port);
}

void TIcmpSocket::Close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
  _kind = Kind::None;
}
