/*
 * Connects the network service to the world by filling its table of hooks with small lambdas, each
 * of which passes the call on to the snapshot, world event, entity, chat or vote code. The service
 * works with the general snapshot type, so the lambdas convert to and from TWorldSnapshot at this
 * border. Nothing is kept here; InstallReplication has to run before the service calls a hook.
 */
#include "net/Replication.h"

#include <vector>

#include "core/Services.h"
#include "net/Chat.h"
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

void InstallHooks() {
  TNetworkHooks& k = NetworkHooks();
  k.TakeSnapshot = [] { return SnapshotRef(TWorldSnapshot::Create(AsWorld(TNetwork::GetLastSnapshot()))); };
  // A snapshot that is not a TWorldSnapshot is silently not sent.
  k.SendSnapshot = [](const SnapshotRef& s, TNetworkClient& client) {
    if (WorldSnapshotRef w = AsWorld(s)) w->Send(client._id, client._snapshotCount);
  };
  k.DecodeSnapshot = [](TPacket& p) {
    return SnapshotRef(TWorldSnapshot::Recieve(*p.Stream, AsWorld(TNetwork::GetLastSnapshot())));
  };
  // The sender picks the handler: with a client the event is read as coming from that client's
  // _id, and with null it takes the other receive path. VotePacket follows the same rule.
  k.RecieveWorldEvent = [](TPacket& p, TNetworkClient* from) {
    if (from) TWorldEvent::RecieveFromClient(*p.Stream, from->_id);
    else TWorldEvent::Recieve(*p.Stream);
  };
  k.DispatchWorldEvents = [](bool) { TWorldEvent::DispatchQueue(); };
  k.ClearWorldEvents = [] { TWorldEvent::ClearQueue(); };
  k.CreateObject = [](TPacket& p) { TNetworkEntity::CreateFromPacket(*p.Stream); };
  k.CreateAllOnClients = [](int toClient) {
    EntityList.ForEach([&](const EntityRef& e) {
      // The IsA test has to come first, since static_pointer_cast does no check at run time.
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
  InstallHooks();
}
