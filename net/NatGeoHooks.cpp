/*
 * Assigns the network service's hooks and the punch sender; calling it again simply assigns them
 * anew.
 */
#include "net/NatGeoHooks.h"

#include "core/Services.h"
#include "net/GeoIP.h"
#include "net/NAT.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "net/PingChecker.h"
#include "platform/ENetSocket.h"

void InstallNatGeoHooks() {
  TNetworkHooks& n = NetworkHooks();
  n.DetermineNATType = [](const std::string& stunHost, int stunPort, int localPort) {
    GameSocketNATResult() = TNATPunch::DetermineNATType(stunHost, stunPort, nullptr, localPort);
  };
  n.ExternalIP = GetIP;
  n.PollHolePunches = THolePunch::PollAll;
  n.LookupCountry = [](const std::string& ip) -> ObjectRef { return TGeoIP::LookupIP(ip); };
  THolePunch::SetSender([](uint32_t ip, int port, const std::string& text) {
    // The socket is looked up at each send, so installing before one exists works; until then
    // datagrams are reported as not sent.
    if (!TNetwork::Socket) return 0;
    ENet_SendRawPacket(TNetwork::Socket, ip, port, text);
    return 1;
  });
}
