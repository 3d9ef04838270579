// Plain UDP sockets and IPv4 name look-ups.
//
// The NAT classification and the hole punch talk plain UDP outside ENet:
//
//   TUdpSocket s;
//   if (s.Bind(0)) s.SendTo(ip, 3478, bytes);   // ip in host byte order
//   if (s.Readable(100)) n = s.ReceiveFrom(buf, fromIp, fromPort);
//
// Addresses are IPv4 numbers in host byte order (first octet most
// significant) everywhere above this file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class TUdpSocket {
 public:
  TUdpSocket() = default;
  ~TUdpSocket();
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;
  TUdpSocket(TUdpSocket&& other) noexcept;
  TUdpSocket& operator=(TUdpSocket&& other) noexcept;

  // Opens the socket and binds it to port (0: any free one) on address
  // (0: every address). 1 on success; on failure the socket stays closed.
  int Bind(int port, uint32_t address = 0);
  bool IsOpen() const { return _fd >= 0; }
  // The bound port; 0 when closed.
  int LocalPort() const;
  // Sends one datagram; 1 when the system took all of it.
  int SendTo(uint32_t ip, int port, std::span<const uint8_t> bytes);
  // 1 when a datagram is waiting, after at most timeoutMs (0: just look).
  int Readable(int timeoutMs);
  // Receives one datagram into buf (a longer one is cut to buf's size);
  // returns its stored length, -1 on failure or when nothing was waiting.
  int ReceiveFrom(std::span<uint8_t> buf, uint32_t& ip, int& port);
  void Close();

 private:
  int _fd = -1;
};

// The first IPv4 address of a dotted text or a host name; none when it
// resolves to nothing.
std::optional<uint32_t> LookupIPv4(std::string_view host);
// The address of this machine's interface that datagrams to ip:port leave
// from (the routing table's choice; nothing is sent); none without a route.
std::optional<uint32_t> LocalAddressTowards(uint32_t ip, int port);
// A dotted IPv4 text only, never a DNS query: for addresses a peer sends.
std::optional<uint32_t> ParseIPv4(std::string_view text);
// "a.b.c.d" for a host-order address.
std::string IPv4ToText(uint32_t ip);
