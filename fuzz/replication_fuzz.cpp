// Feeds arbitrary bytes to what a client decodes from the server (object
// creation, world snapshots, world events, chat, votes) and to what the
// server decodes from a client: each must accept or reject them without
// crashing, and a rejected creation must leave nothing in the world.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/Chat.h"
#include "net/NetHost.h"
#include "net/NetworkEntity.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "world/EntityList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool server = data[0] & 1;
  struct TRoleHost : TNoNetHost {
    bool Server = false;
    bool IsServer() override { return Server; }
  } host;
  host.Server = server;
  SetNetHost(&host);
  auto crate = NewObject<TNetworkEntity>();
  crate->UniqueID = 7;
  auto in = std::make_shared<TBankStream>(std::make_shared<TBank>(data + 1, size - 1));
  try {
    switch ((data[0] >> 1) % 6) {
      case 0:
        if (!TNetworkEntity::CreateFromPacket(*in) && EntityList.Count() != 1) std::abort();
        break;
      case 1: TWorldSnapshot::Recieve(*in, TWorldSnapshot::Create(nullptr)); break;
      case 2: server ? (void)TWorldEvent::RecieveFromClient(*in, 1) : (void)TWorldEvent::Recieve(*in); break;
      case 3: server ? RecieveChatFromClient(*in, 1) : (void)RecieveChat(*in); break;
      case 4: TNetworkVote::RecieveVoteFromClient(40 + data[0] % 3, *in, 1); break;
      default: TNetworkVote::RecieveVotePacket(40 + data[0] % 4, *in); break;
    }
    TWorldEvent::DispatchQueue();
  } catch (const TStreamReadException&) {
    // A short payload: the network service drops that packet.
  }
  TWorldEvent::ClearQueue();
  TChatMessage::Reset();
  TNetworkVote::Reset();
  ResetNetHost();
  ResetWorldState();
  return 0;
}
