// ICMP echo kit: the echo header record, the Internet checksum and a
// non-blocking ICMP socket for server pings.
//
// Linux lets ordinary users send echo requests through an ICMP datagram
// socket when their group lies in net.ipv4.ping_group_range; the kernel then
// owns the identifier and hands back only replies to this socket, without
// their IP header. Otherwise a raw socket is tried, which needs CAP_NET_RAW,
// sees every ICMP message of the machine and gets the IP header in front.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The first eight bytes of an ICMP message; multi-byte fields in the
// machine's byte order except Checksum, which is kept as it is on the wire.
struct TICMPHeader {
  uint8_t Type = 0;
  uint8_t Code = 0;
  uint16_t Checksum = 0;
  uint16_t Identifier = 0;
  uint16_t Sequence = 0;

  void Write(std::span<uint8_t, 8> out) const;
  static TICMPHeader Read(std::span<const uint8_t, 8> in);
};

constexpr int ICMP_ECHO_REPLY = 0;
constexpr int ICMP_DEST_UNREACHABLE = 3;
constexpr int ICMP_ECHO_REQUEST = 8;

// The Internet checksum over bytes (one's complement of the one's-complement
// sum of 16-bit words, an odd last byte padded with zero), as the value whose
// big-endian bytes go on the wire.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

class TIcmpSocket {
 public:
  enum class Kind : uint8_t { None, Datagram, Raw };

  TIcmpSocket() = default;
  ~TIcmpSocket();
  TIcmpSocket(const TIcmpSocket&) = delete;
  TIcmpSocket& operator=(const TIcmpSocket&) = delete;

  // Opens a datagram ICMP socket, else a raw one. 1 on success; 0 when the
  // system allows neither (LastError says why).
  int Open();
  Kind GetKind() const { return _kind; }
  bool IsOpen() const { return _fd >= 0; }
  // 1 when the socket can take a datagram now / has one waiting now.
  int Writable();
  int Readable();
  // Sends one ICMP message to ip (host byte order); 1 when all was sent.
  int SendTo(uint32_t ip, std::span<const uint8_t> message);
  // Receives one datagram (cut to buf's size); its stored length, or -1.
  int ReceiveFrom(std::span<uint8_t> buf, uint32_t& ip);
  // A datagram socket's echo identifier as the kernel set it (after the
  // first send); -1 for a raw socket.
  int KernelIdentifier() const;
  void Close();
  const std::string& LastError() const { return _error; }

 private:
  int _fd = -1;
  Kind _kind = Kind::None;
  std::string _error;
};
