// Joins the player avatar to the game state and the console (its answers
// to the network game are TGameNetworkHooks).
#include "game/Player.h"
#include "game/AvatarConsoleHost.h"
#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "game/GameStateHost.h"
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

void InstallGameStateHost() {
  TGameStateHost& host = GameStateHost();
  // Other actors chain onto the same hooks; keep what is there.
  auto clear = host.ClearActorLists;
  host.ClearActorLists = [clear] {
    if (clear) clear();
    PlayerList().clear();
  };
  auto reset = host.ResetStartingWeapon;
  host.ResetStartingWeapon = [reset] {
    if (reset) reset();
    ResetDefaultWeapon();
  };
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
  InstallGameStateHost();
}
