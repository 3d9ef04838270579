/*
 * Builds the interface list in two passes over the system's entries: link-layer addresses go first
 * into a map keyed by interface index, then IPv4 addresses are matched to them by name.
 */
#include "platform/Interfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>

std::vector<TNetInterfaceInfo> ListNetInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::map<unsigned, TNetInterfaceInfo> byIndex;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    TNetInterfaceInfo info;
    info.Name = a->ifa_name ? a->ifa_name : "";
    // Cut to the eight bytes of Hardware, so a longer link-layer address cannot overrun the copy
    // below.
    info.HardwareLength = std::min<int>(ll->sll_halen, int(info.Hardware.size()));
    std::memcpy(info.Hardware.data(), ll->sll_addr, info.HardwareLength);
    byIndex.emplace(unsigned(ll->sll_ifindex), std::move(info));
  }
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    for (auto& [index, info] : byIndex) {
      // A non-zero Address marks the interface as filled, so its first IPv4 address wins and later
      // ones are passed over.
      if (info.Name != a->ifa_name || info.Address != 0) continue;
      info.Address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
      if (a->ifa_netmask) info.Netmask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
    }
  }
  ::freeifaddrs(list);
  std::vector<TNetInterfaceInfo> out;
  for (auto& [index, info] : byIndex) out.push_back(std::move(info));
  return out;
}
