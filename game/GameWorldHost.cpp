/*
 * Answers the world model's questions by reading live game objects: the network role, the players,
 * zombie health, weapon owners and the local profile. Neither class has fields of its own, so an
 * answer is fetched at the moment of the call and nothing has to be refreshed. Questions about the
 * local player go through one helper that gives null for a missing, dead or disposed avatar, and
 * its callers turn that null into false, nullopt or a null reference.
 */
#include "game/GameWorldHost.h"

#include "game/Player.h"
#include "game/Projectile.h"
#include "game/Weapon.h"
#include "game/Zombie.h"
#include "core/Services.h"
#include "core/Sound.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "script/RuntimeValue.h"
#include "script/ScriptList.h"
#include "game/GameState.h"
#include "game/HUD.h"

namespace {

// The local client's living avatar.
PlayerRef LocalLivingAvatar() {
  if (!TNetwork::LocalClient) return nullptr;
  // The cast shares ownership, so the avatar stays alive while a caller reads it, even if the
  // client lets go of it meanwhile.
  PlayerRef p = std::dynamic_pointer_cast<TPlayer>(TNetwork::LocalClient->_player);
  return p && !p->_dead && !p->Disposed ? p : nullptr;
}

}  // namespace

// Entities run their server-side rules only where the network role says so.
bool TGameWorldHost::IsServer() { return Services().Network->IsServer() != 0; }

float TGameWorldHost::SFXVolume() { return SoundHost().SFXVolume(); }

int TGameWorldHost::LocalClientID() { return NetLocalClientID(); }

std::vector<EntityRef> TGameWorldHost::Players() {
  // A vector of PlayerRef does not convert to a vector of EntityRef, so the references are copied
  // one by one into the base type.
  const std::vector<PlayerRef> live = LivePlayers();
  return std::vector<EntityRef>(live.begin(), live.end());
}

bool TGameWorldHost::IsPlayer(const TEntity& e) { return e.IsA<TPlayer>(); }

std::optional<float> TGameWorldHost::ZombieHealth(const TEntity& e) {
  if (const auto* z = dynamic_cast<const TZombie*>(&e)) return z->_health;
  return std::nullopt;
}

// Any owner counts (friendly fire), but only a client's has an avatar.
bool TGameWorldHost::WeaponOwner(const ObjectRef& weapon, EntityRef& avatar) {
  auto w = ObjectCast<TWeapon>(weapon);
  if (!w || !w->Owner) return false;
  // With an owner that is not a network client the result is still true and avatar keeps what the
  // caller put in it, so set it to null before the call.
  if (auto client = ObjectCast<TNetworkClient>(w->Owner)) avatar = client->_player;
  return true;
}

void TGameWorldHost::OnZombieExploded(const ObjectRef& weapon, const std::vector<EntityRef>& zombies) {
  TGameState* game = CurrentGameState();
  if (!game) return;
  // Null references are dropped, so the script's list can be shorter than zombies, or empty, and
  // the event is still raised.
  auto list = std::make_shared<TScriptList>();
  for (const EntityRef& z : zombies)
    if (z) list->Items.push_back(TRuntimeValue::CreateObject(z));
  game->OnZombieExploded(weapon, list);
}

bool TGameWorldHost::LocalPlayerHealth(float& health, float& maximum) {
  PlayerRef p = LocalLivingAvatar();
  if (!p) return false;
  health = p->_health;
  maximum = p->_maxHealth;
  return true;
}

EntityRef TGameWorldHost::LocalAvatar() { return LocalLivingAvatar(); }

bool TGameWorldHost::InteractDown(const TEntity& avatar) {
  const auto* p = dynamic_cast<const TPlayer*>(&avatar);
  return p && p->_interactDown != 0;
}

std::optional<float> TGameWorldHost::LocalPlayerSpeed() {
  PlayerRef p = LocalLivingAvatar();
  if (!p) return std::nullopt;
  return p->GetSpeed();
}

bool TGameEffectsHost::LocalPlayerExists() { return LocalLivingAvatar() != nullptr; }

void TGameEffectsHost::AddXP(int xp) {
  if (TGameState* game = CurrentGameState()) ::AddXP(*game, xp);
}

// Coins that reach the score (and prices paid) settle in the local profile.
void TGameEffectsHost::SpendCoins(int amount) {
  if (const ProfileRef& profile = LocalProfile()) profile->SpendCoins(amount);
}
