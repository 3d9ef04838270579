// The machine's network interfaces, for the hardware fingerprint.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TNetInterfaceInfo {
  std::string Name;                  // the interface's name ("eth0")
  uint32_t Address = 0;              // first IPv4 address, network byte order; 0 when none
  uint32_t Netmask = 0;              // its netmask, network byte order
  std::array<uint8_t, 8> Hardware{};  // link-layer address, zero-filled past its length
  int HardwareLength = 0;
};

// Every interface that has a link-layer address (loopback included, so a
// machine without a network card still has a list), in the kernel's index
// order, which stays the same from run to run. Empty when the system cannot
// list them.
std::vector<TNetInterfaceInfo> ListNetInterfaces();
