#include "net/Replication.h"

#include <vector>

#include "core/Services.h"
#include "net/Chat.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/NetworkEntity.h"
#include "net/NetworkHooks.h"
#include "net/Packet.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "world/EntityList.h"

namespace {

WorldSnapshotRef AsWorld(const SnapshotRef& s) { return ObjectCast<TWorldSnapshot>(s); }

TNetPeer Peer(const NetworkClientRef& c) {
  TNetPeer p;
  p.ID = c->_id;
  p.Username = c->_gameProfile ? c->_gameProfile->Username : "";
  // Records of remote players on a client have no connection; on the server
  // a refused client waiting for its deferred close never joined.
  p.HasStream = c->_stream != nullptr && (!TNetwork::IsServer || c->_admitted);
  p.Client = c;
  p.Player = c->_player;
  return p;
}

void SendPayload(int id, const TBank& payload, int channel, int target, int exclude) {
  auto packet = TPacket::Create(id);
  if (payload.Size() > 0) packet->Stream->WriteBytes(payload.Buf(), payload.Size());
  if (!TNetwork::IsServer) {
    if (TNetwork::Stream) packet->Send(TNetwork::Stream, PACKET_RELIABLE, channel);
    return;
  }
  NetworkClientRef left = exclude >= 0 ? TNetworkClient::FindByID(exclude) : nullptr;
  packet->Broadcast(target, left.get(), PACKET_RELIABLE, channel);
}

void InstallHost() {
  TNetHost& h = NetHost();
  h.IsServer = [] { return TNetwork::IsServer != 0; };
  h.LocalClientID = [] { return TNetwork::LocalClient ? TNetwork::LocalClient->_id : -1; };
  h.Clients = [] {
    std::vector<TNetPeer> peers;
    for (const NetworkClientRef& c : TNetworkClient::Clients()) peers.push_back(Peer(c));
    return peers;
  };
  h.SendPacket = SendPayload;
  h.SyncTime = [] { return TNetwork::GetSyncTime(); };
  h.LastSnapshot = [] { return AsWorld(TNetwork::GetLastSnapshot()); };
  h.PrevSnapshot = [] { return AsWorld(TNetwork::GetPrevSnapshot()); };
  h.NextSnapshot = [] { return AsWorld(TNetwork::GetNextSnapshot()); };
  h.SnapshotDelta = [] { return TNetwork::GetSnapshotDelta(); };
  h.StoredSnapshots = [] {
    std::vector<WorldSnapshotRef> stored;
    for (const SnapshotRef& s : TNetwork::Snapshots)
      if (WorldSnapshotRef w = AsWorld(s)) stored.push_back(w);
    return stored;
  };
  h.InUsergroup = [](int id, const std::string& group) {
    NetworkClientRef c = TNetworkClient::FindByID(id);
    return c && c->InUsergroup(group) != 0;
  };
  h.Kick = [](int id, const std::string& reason) {
    if (NetworkClientRef c = TNetworkClient::FindByID(id)) c->Kick(reason);
  };
  h.ChangeMap = [](const std::string& map) { TNetwork::ChangeMap(map, "", "", "", "", nullptr); };
}

void InstallHooks() {
  TNetworkHooks& k = NetworkHooks();
  k.TakeSnapshot = [] { return SnapshotRef(TWorldSnapshot::Create(AsWorld(TNetwork::GetLastSnapshot()))); };
  k.SendSnapshot = [](const SnapshotRef& s, TNetworkClient& client) {
    if (WorldSnapshotRef w = AsWorld(s)) w->Send(client._id, client._snapshotCount);
  };
  k.DecodeSnapshot = [](TPacket& p) {
    return SnapshotRef(TWorldSnapshot::Recieve(*p.Stream, AsWorld(TNetwork::GetLastSnapshot())));
  };
  k.RecieveWorldEvent = [](TPacket& p, TNetworkClient* from) {
    if (from) TWorldEvent::RecieveFromClient(*p.Stream, from->_id);
    else TWorldEvent::Recieve(*p.Stream);
  };
  k.DispatchWorldEvents = [](bool) { TWorldEvent::DispatchQueue(); };
  k.ClearWorldEvents = [] { TWorldEvent::ClearQueue(); };
  k.CreateObject = [](TPacket& p) { TNetworkEntity::CreateFromPacket(*p.Stream); };
  k.CreateAllOnClients = [](int toClient) {
    EntityList.ForEach([&](const EntityRef& e) {
      if (!e->Disposed && e->IsA<TNetworkEntity>()) std::static_pointer_cast<TNetworkEntity>(e)->CreateOnClients(toClient);
    });
  };
  k.FindNetworkEntity = [](int uid) {
    return EntityList.Find([&](const TEntity& e) { return e.UniqueID == uid && !e.Disposed && e.IsA<TNetworkEntity>(); });
  };
  k.ShowChat = [](const std::string& text, int toID, int fromID, int action) {
    TChatMessage::Create(text, toID, fromID, action);
  };
  k.VotePacket = [](TPacket& p, TNetworkClient* from) {
    if (from) TNetworkVote::RecieveVoteFromClient(p.ID, *p.Stream, from->_id);
    else TNetworkVote::RecieveVotePacket(p.ID, *p.Stream);
  };
  k.UpdateVoting = [] { TNetworkVote::UpdateVoteing(); };
}

}  // namespace

void InstallReplication() {
  InstallHost();
  InstallHooks();
}
