// Feeds what clients send a server into the server's receive path: a run of
// frames, each from client 1 or 2, decoded and handled by that client's
// dispatcher with replication installed, world events checked against the
// rules of real actor classes (a player avatar of each client, a zombie, a
// coin, a door, a switch) and dispatched. Handlers may throw read errors (the
// network service then drops the packet or the client); nothing may crash.
//
// Input: repeated [byte sender][uint16 length][frame].
#include <cstddef>
#include <cstdint>
#include <exception>

#include "game/Player.h"
#include "net/Chat.h"
#include "net/ClientEvents.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "world/EntityList.h"

namespace {

NetworkEntityRef Make(const char* cls, int uid) {
  const TTypeId* type = TTypeId::ForName(cls);
  if (!type) return nullptr;
  auto e = std::dynamic_pointer_cast<TNetworkEntity>(type->Create());
  if (e) e->UniqueID = uid;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TNetwork::IsServer = 1;
  static TNetworkOnlyHost network;
  SetNetHost(&network);
  NetworkClientRef clients[2];
  std::shared_ptr<TPlayer> avatars[2];
  for (int i = 0; i < 2; ++i) {
    clients[i] = TNetworkClient::Create();
    clients[i]->_id = i + 1;
    clients[i]->_admitted = 1;
    auto avatar = avatars[i] = std::dynamic_pointer_cast<TPlayer>(Make("TPlayer", 100 + i));
    if (avatar) {
      avatar->_clientID = i + 1;
      avatar->_client = clients[i];
      clients[i]->_player = avatar;
    }
  }
  NetworkEntityRef others[] = {Make("TZombie", 200), Make("TCoin", 201), Make("TDoor", 202), Make("TSwitch", 203)};
  (void)others;

  size_t at = 0;
  while (at + 3 <= size) {
    const int sender = data[at] & 1;
    const size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) break;
    auto bank = std::make_shared<TBank>(data + at, length);
    at += length;
    TBankStream in(bank, true, false);
    TPacket packet;
    if (!packet.Recieve(in)) continue;
    try {
      clients[sender]->ProcessPacket(packet);
    } catch (const std::exception&) {
      // The network service drops that client.
    }
    TWorldEvent::DispatchQueue();
  }

  // A client and its avatar hold each other until it leaves the game.
  for (int i = 0; i < 2; ++i) {
    clients[i]->_player = nullptr;
    if (avatars[i]) avatars[i]->_client = nullptr;
  }
  TWorldEvent::ClearQueue();
  TChatMessage::Reset();
  TNetworkVote::Reset();
  ResetClientEventLog();
  TNetwork::Reset();
  ResetWorldState();
  return 0;
}
