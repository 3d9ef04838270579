#include "net/NetHost.h"

#include "platform/Clock.h"

namespace {
TNetHost& HostInstance() {
  static TNetHost host;
  return host;
}
}  // namespace

TNetHost& NetHost() { return HostInstance(); }

void ResetNetHost() { HostInstance() = TNetHost{}; }

bool NetIsServer() { return NetHost().IsServer && NetHost().IsServer(); }

int NetLocalClientID() { return NetHost().LocalClientID ? NetHost().LocalClientID() : -1; }

std::vector<TNetPeer> NetClients() { return NetHost().Clients ? NetHost().Clients() : std::vector<TNetPeer>{}; }

TNetPeer NetFindClient(int id) {
  for (TNetPeer& peer : NetClients())
    if (peer.ID == id) return peer;
  return {};
}

void NetSendPacket(int id, const TBank& payload, int channel, int target, int exclude) {
  if (NetHost().SendPacket) NetHost().SendPacket(id, payload, channel, target, exclude);
}

int NetSyncTime() { return NetHost().SyncTime ? NetHost().SyncTime() : MilliSecs(); }

