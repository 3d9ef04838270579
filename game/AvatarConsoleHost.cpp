// The console's weapon commands on the local client's living avatar.
#include "game/AvatarConsoleHost.h"
#include "game/Player.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "world/Camera.h"

namespace {

PlayerRef AsPlayer(const EntityRef& e) { return std::dynamic_pointer_cast<TPlayer>(e); }

// The local client's living avatar.
PlayerRef LocalAvatar() {
  // Looked up afresh for every command, because the player object can be replaced or removed
  // between two of them.
  if (!TNetwork::LocalClient) return nullptr;
  PlayerRef p = AsPlayer(TNetwork::LocalClient->_player);
  // A player that is dead or already disposed is treated like no player at all.
  return p && !p->_dead && !p->Disposed ? p : nullptr;
}

}  // namespace

int TAvatarConsoleHost::ChangeWeaponSlot(int slot) {
  PlayerRef p = LocalAvatar();
  // Without a living avatar the command is dropped and 0 is returned; the other two commands do
  // the same.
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
