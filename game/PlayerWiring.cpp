// Joins the player avatar to the network game and the console.
#include "game/Player.h"
#include "game/AvatarConsoleHost.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/NetworkHooks.h"
#include "world/Camera.h"
#include "game/Wiring.h"

namespace {

PlayerRef AsPlayer(const EntityRef& e) { return std::dynamic_pointer_cast<TPlayer>(e); }

// The local client's living avatar.
PlayerRef LocalAvatar() {
  if (!TNetwork::LocalClient) return nullptr;
  PlayerRef p = AsPlayer(TNetwork::LocalClient->_player);
  return p && !p->_dead && !p->Disposed ? p : nullptr;
}

void InstallNetworkHooks() {
  TNetworkHooks& hooks = NetworkHooks();
  hooks.CreatePlayer = [](TNetworkClient& client, float x, float y, int layer, int direction) -> EntityRef {
    auto player = NewObject<TPlayer>();
    player->X = x;
    player->Y = y;
    player->LayerIndex = layer;
    if (direction >= 0 && direction < 8) player->_direction = direction;
    player->_clientID = client._id;
    player->_client = client.shared_from_this();
    player->Initialize();
    player->CreateOnClients(-1);
    return player;
  };
  hooks.PlayerDead = [](const EntityRef& e) {
    PlayerRef p = AsPlayer(e);
    return !p || p->_dead == 1 || p->Disposed == 1;
  };
  hooks.ReadPlayerInput = [](const EntityRef& e, TPacket& packet) {
    if (PlayerRef p = AsPlayer(e)) p->ReadInputPacket(*packet.Stream);
  };
  hooks.ReadPlayerState = [](const EntityRef& e, TPacket& packet) {
    if (PlayerRef p = AsPlayer(e)) p->ReadStatePacket(*packet.Stream);
  };
  hooks.PlayerClientID = [](const EntityRef& e) {
    PlayerRef p = AsPlayer(e);
    return p ? p->_clientID : -1;
  };
  hooks.LocalPlayerSpawned = [](const EntityRef& e) { SetCameraTarget(e, 1); };
}

}  // namespace

int TAvatarConsoleHost::ChangeWeaponSlot(int slot) {
  PlayerRef p = LocalAvatar();
  return p ? p->InvokeChangeWeaponSlot(slot) : 0;
}

int TAvatarConsoleHost::CycleWeapon(int direction) {
  PlayerRef p = LocalAvatar();
  return p ? p->CycleWeapon(direction) : 0;
}

int TAvatarConsoleHost::FireWeaponSlot(int slot, int alt) {
  PlayerRef p = LocalAvatar();
  return p ? p->InvokeFireWeaponSlot(slot, alt) : 0;
}

void InstallPlayerWiring() {
  InstallNetworkHooks();
}
