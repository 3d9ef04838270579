/*
 * Gives callers one way to reach the network whether or not a session host is installed. The free
 * functions forward to whatever NetHost() picks: the installed host, or a shared fallback when
 * there is none. TNetHost's own methods pass requests on to TNetwork and TNetworkClient and turn
 * client records into TNetPeer values.
 */
#include "net/NetHost.h"

#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"

namespace {

TNoNetHost& AbsentHost() {
  static TNoNetHost host;
  return host;
}

// Not owned. The host must outlive its installation, so call ResetNetHost before destroying it.
TNetHost* installed = nullptr;

WorldSnapshotRef AsWorld(const SnapshotRef& s) { return ObjectCast<TWorldSnapshot>(s); }

TNetPeer Peer(const NetworkClientRef& c) {
  TNetPeer p;
  p.ID = c->_id;
  p.Username = c->_gameProfile ? c->_gameProfile->Username : "";
  // Records of remote players on a client have no connection; on the server
  // a refused client waiting for its deferred close never joined.
  p.HasStream = c->_stream != nullptr && (!TNetwork::IsServer || c->_admitted);
  // Zero stands for no account, so negative profile IDs are folded into it.
  p.AccountID = c->_gameProfileID > 0 ? c->_gameProfileID : 0;
  p.Client = c;
  p.Player = c->_player;
  return p;
}

}  // namespace

bool TNetHost::IsServer() { return TNetwork::IsServer != 0; }

int TNetHost::LocalClientID() { return TNetwork::LocalClient ? TNetwork::LocalClient->_id : -1; }

std::vector<TNetPeer> TNetHost::Clients() {
  std::vector<TNetPeer> peers;
  for (const NetworkClientRef& c : TNetworkClient::Clients()) peers.push_back(Peer(c));
  return peers;
}

// An empty payload still sends a packet with just its id. On a client the packet goes to the
// server stream, or nowhere without one, and target and exclude are ignored. On the server a
// negative exclude leaves nobody out.
void TNetHost::SendPacket(int id, const TBank& payload, int channel, int target, int exclude) {
  auto packet = TPacket::Create(id);
  if (payload.Size() > 0) packet->Stream->WriteBytes(payload.Buf(), payload.Size());
  if (!TNetwork::IsServer) {
    if (TNetwork::Stream) packet->Send(TNetwork::Stream, PACKET_RELIABLE, channel);
    return;
  }
  NetworkClientRef left = exclude >= 0 ? TNetworkClient::FindByID(exclude) : nullptr;
  packet->Broadcast(target, left.get(), PACKET_RELIABLE, channel);
}

int TNetHost::SyncTime() { return TNetwork::GetSyncTime(); }

WorldSnapshotRef TNetHost::LastSnapshot() { return AsWorld(TNetwork::GetLastSnapshot()); }
WorldSnapshotRef TNetHost::PrevSnapshot() { return AsWorld(TNetwork::GetPrevSnapshot()); }
WorldSnapshotRef TNetHost::NextSnapshot() { return AsWorld(TNetwork::GetNextSnapshot()); }
float TNetHost::SnapshotDelta() { return TNetwork::GetSnapshotDelta(); }

std::vector<WorldSnapshotRef> TNetHost::StoredSnapshots() {
  std::vector<WorldSnapshotRef> stored;
  // Entries that do not cast to a world snapshot are skipped, so the result can be shorter than
  // the stored list.
  for (const SnapshotRef& s : TNetwork::Snapshots)
    if (WorldSnapshotRef w = AsWorld(s)) stored.push_back(w);
  return stored;
}

bool TNetHost::InUsergroup(int clientID, const std::string& group) {
  NetworkClientRef c = TNetworkClient::FindByID(clientID);
  return c && c->InUsergroup(group) != 0;
}

void TNetHost::Kick(int clientID, const std::string& reason) {
  if (NetworkClientRef c = TNetworkClient::FindByID(clientID)) c->Kick(reason);
}

void TNetHost::ChangeMap(const std::string& map) { TNetwork::ChangeMap(map, "", "", "", "", nullptr); }

// Without a session there is no shared clock, so the local one keeps time moving.
int TNoNetHost::SyncTime() { return MilliSecs(); }

TNetHost& NetHost() { return installed ? *installed : AbsentHost(); }

void SetNetHost(TNetHost* host) { installed = host; }

bool NetHostInstalled() { return installed != nullptr; }

void ResetNetHost() { SetNetHost(nullptr); }

bool NetIsServer() { return NetHost().IsServer(); }

int NetLocalClientID() { return NetHost().LocalClientID(); }

std::vector<TNetPeer> NetClients() { return NetHost().Clients(); }

// Returns a copy, as the list is built afresh for each call. An unknown id gives a default
// TNetPeer, so callers must check what they got.
TNetPeer NetFindClient(int id) {
  for (TNetPeer& peer : NetClients())
    if (peer.ID == id) return peer;
  return {};
}

void NetSendPacket(int id, const TBank& payload, int channel, int target, int exclude) {
  NetHost().SendPacket(id, payload, channel, target, exclude);
}

int NetSyncTime() { return NetHost().SyncTime(); }
