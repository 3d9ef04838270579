/*
 * Implements two map objects that players pay to use: a chamber that brings back the client who
 * has been dead longest, and a crate that refills the ammo of the weapon in hand. In both, Update
 * prepares the texts and price state, and Interact does the work, with the server checking
 * CanInteract again before it changes anything. Accepted uses end in TInteractiveEntity::Interact.
 * The chamber's prices are static, so all chambers share them.
 */
#include "game/SpawnChamber.h"

#include <algorithm>
#include <cmath>

#include "game/MapObjectRules.h"
#include "game/Player.h"
#include "core/Log.h"
#include "net/GameProfile.h"
#include "net/NetworkClient.h"
#include "platform/Clock.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

RF_REGISTER(TSpawnChamberSnapshot) {}
RF_REGISTER(TSpawnChamber) {
  t.Field("_lastDeadClient", &TSpawnChamber::_lastDeadClient);
}
RF_REGISTER(TAmmoCrateSnapshot) { t.Field("_useCount", &TAmmoCrateSnapshot::_useCount).Meta("DoNotInterpolate", "1"); }
RF_REGISTER(TAmmoCrate) {
  t.Field("_maxUseCount", &TAmmoCrate::_maxUseCount).Meta("name", "Max+Use+Count").Meta("mode", "int");
  t.Field("_useCount", &TAmmoCrate::_useCount);
}

namespace {
const char* kBottom = "pak::Bin\\Graphics\\Objects\\Spawn Chamber\\Bottom.ini";
const char* kTop = "pak::Bin\\Graphics\\Objects\\Spawn Chamber\\Top.ini";
const char* kChamberSound = "pak::Bin\\Audio\\SFX\\Objects\\Spawn Chamber\\buy.wav";
const char* kCrateImage = "pak::Bin\\Graphics\\Objects\\Ammo Crate\\default.ini";
const char* kCrateSound = "pak::Bin\\Audio\\SFX\\Objects\\Pickups\\ammobox_open.wav";
}  // namespace

// ---- TSpawnChamber ----

int32_t TSpawnChamber::BasePrice = 10000;
// Load replaces both prices with values from the map, so the chamber loaded last sets them for
// every chamber.
int32_t TSpawnChamber::MinimumPrice = 1000;

TSpawnChamber::TSpawnChamber() {
  EditorEnabled = 1;
  EditorName = "Spawn Chamber";
  Image = ObjectImage(kBottom);
  CollisionBoxX = CollisionBoxY = 0;
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  InteractDescription = "Respawn Homies";
  InteractPrice = BasePrice;
  InteractDelay = 1000;
  InteractRadius = 45;
  InteractSound = ObjectSound(kChamberSound);
  DepthBias += 5.0f;
}

// The decal is made only outside the editor and off the server, which is why the other methods
// test _topDecal before using it.
void TSpawnChamber::Constructed() {
  TInteractiveEntity::Constructed();
  if (WorldIsEditor() || NetIsServer()) return;
  // The top half draws above the players standing in the chamber.
  _topDecal = NewObject<TDecal>();
  _topDecal->Image = ObjectImage(kTop);
  _topDecal->CenterImage = 0;
  _topDecal->X = X;
  _topDecal->Y = Y;
  _topDecal->LayerIndex = LayerIndex + 1;
  _topDecal->CollisionBoxWidth = _topDecal->FrameWidth();
  _topDecal->CollisionBoxHeight = _topDecal->FrameHeight();
}

// The decal is an entity of its own and would stay in the world if it were not disposed of here.
int TSpawnChamber::Dispose() {
  if (_topDecal) _topDecal->Dispose();
  return TInteractiveEntity::Dispose();
}

// _deadTimer holds the time of death, so the smallest value is the longest wait: 5000 is chosen
// over 9000, and on a tie the earlier client in the list stays. A client counts as dead when it
// has no avatar or a disposed one. Returns null when nobody qualifies.
std::shared_ptr<TNetworkClient> TSpawnChamber::LongestDead() {
  std::shared_ptr<TNetworkClient> found;
  for (const auto& c : TNetworkClient::Clients()) {
    if (!c || c->_isSelf || (c->_player && !c->_player->Disposed)) continue;
    if (!found || c->_deadTimer < found->_deadTimer) found = c;
  }
  return found;
}

// Judges the cached _lastDeadClient, so the answer is only as fresh as the last Update or the
// lookup in Interact.
int TSpawnChamber::CanInteract(const EntityRef&) {
  return _lastDeadClient && MilliSecs() - _lastDeadClient->_deadTimer >= MINIMUM_DEAD_TIME ? 1 : 0;
}

int TSpawnChamber::SpawnClient(const std::shared_ptr<TNetworkClient>& client, TNetworkClient* spawner) {
  if (!client) return 0;
  // Places the avatar relative to the collision box. With the box Load sets (offset 0, 28 and size
  // 64 by 9) this gives X + 32 - 38 = X - 6 and Y + 37 - 39 = Y - 2, so a change to that box moves
  // the spawn point too.
  const int x = int(X + CollisionBoxX + CollisionBoxWidth / 2.0f - 30 - 8);
  const int y = int(Y + CollisionBoxY + CollisionBoxHeight - 36 - 3);
  return client->SpawnPlayer(float(x), float(y), LayerIndex, 3, spawner);
}

int TSpawnChamber::Interact(const EntityRef& player) {
  if (!player) return 0;
  if (NetIsServer()) {
    // Looked up again now, not the one cached at the last tick: it may have
    // left or been revived since.
    _lastDeadClient = LongestDead();
    // A refusal returns before the base class handles the use.
    if (!CanInteract(player)) return 0;
    auto user = std::dynamic_pointer_cast<TPlayer>(player);
    SpawnClient(_lastDeadClient, user ? user->Client().get() : nullptr);
    Log("Player " + std::to_string(PlayerClientID(*player)) + " used spawn machine " + std::to_string(UniqueID) +
            " to respawn players.",
        3);
  }
  return TInteractiveEntity::Interact(player);
}

int TSpawnChamber::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  return TInteractiveEntity::RecieveWorldEvent(event);
}

int TSpawnChamber::Update() {
  if (_topDecal) {
    _topDecal->X = X;
    _topDecal->Y = Y;
    _topDecal->LayerIndex = LayerIndex + 1;
  }
  // Refreshed on every update because the texts, the price and CanInteract all depend on it.
  _lastDeadClient = LongestDead();
  InteractAppendPrice = 0;
  InteractPrice = BasePrice;
  InteractUnableText = "";
  if (!_lastDeadClient) {
    InteractDescription = InteractUnableText = "Everyone is alive!";
  } else {
    const int t = MilliSecs() - _lastDeadClient->_deadTimer;
    const std::string name = _lastDeadClient->_gameProfile ? _lastDeadClient->_gameProfile->Username : "";
    // The price falls with the time spent dead: at t = 30000, 20 times
    // DECREASE_IN_PRICE_PER_SECOND has come off BasePrice, and MinimumPrice is the floor. A
    // BasePrice of 0 skips the formula and keeps the chamber free.
    if (BasePrice != 0)
      InteractPrice = int(std::max(double(BasePrice) - (double(t - 10000) / 1000.0) * DECREASE_IN_PRICE_PER_SECOND,
                                   double(MinimumPrice)));
    else
      InteractPrice = 0;
    // The countdown drops fractions: with 2500 ms left it shows 2, and it shows 0 during the last
    // second.
    if (t < MINIMUM_DEAD_TIME) {
      InteractDescription = InteractUnableText =
          name + " eligable for respawn in " + std::to_string((MINIMUM_DEAD_TIME - t) / 1000);
    } else {
      InteractDescription = "Respawn " + name;
      InteractAppendPrice = 1;
    }
  }
  return TInteractiveEntity::Update();
}

int TSpawnChamber::Render() { return TEntity::Render(); }

int TSpawnChamber::Load(TStream& stream) {
  const int r = TInteractiveEntity::Load(stream);
  // Done after the base Load so that these values win over stored ones. In play only a strip 9
  // high, 28 below the top, is solid; the editor keeps the box it has.
  if (!WorldIsEditor()) {
    IsSolid = 1;
    Collision = 0;
    CollisionBoxX = 0;
    CollisionBoxY = 28;
    CollisionBoxWidth = 64;
    CollisionBoxHeight = 9;
    if (_topDecal) {
      _topDecal->X = X;
      _topDecal->Y = Y;
      _topDecal->LayerIndex = LayerIndex + 1;
    }
  }
  // Update overwrites InteractPrice, so the map's price is kept in BasePrice. A price of 6000
  // gives a floor of 3000, and a negative one becomes 0, which means free.
  BasePrice = std::max(0, InteractPrice);
  MinimumPrice = BasePrice / 2;
  return r;
}

// ---- TAmmoCrate ----

TAmmoCrate::TAmmoCrate() {
  EditorEnabled = 1;
  EditorName = "Ammo Crate";
  Image = ObjectImage(kCrateImage);
  // Needs Image, so it must follow the line that sets it.
  ApplyCollisionBox();
  InteractDescription = "Buy Ammo";
  InteractPrice = 1000;
  InteractDelay = 1000;
  InteractRadius = 45;
}

void TAmmoCrate::ApplyCollisionBox() {
  IsSolid = 1;
  Collision = 0;
  // The lower half of the picture; without one the stored box stays.
  if (!Image) return;
  CollisionBoxX = 0;
  CollisionBoxY = FrameHeight() / 2;
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight() / 2;
}

// The rank's modifier scales the weapon's maximum and the result is rounded down: 30 at 1.25 is
// 37.5, giving 37. Without a weapon the capacity is 0.
int TAmmoCrate::CapacityFor(const TPlayer& player) {
  const WeaponRef& w = player._currentWeapon;
  if (!w) return 0;
  return int(std::floor(float(w->Settings_Max_Ammo) * player.RankAmmoCapacityModifier()));
}

int TAmmoCrate::CanInteract(const EntityRef& player) {
  auto p = std::dynamic_pointer_cast<TPlayer>(player);
  if (!p || Empty() || !p->_currentWeapon) return 0;
  const TWeapon& w = *p->_currentWeapon;
  if (w.Settings_Slot == 5 || w.Settings_Unlimited_Ammo == 1) return 0;
  const int ammo = p->GetAmmoForWeapon(p->_currentWeapon);
  // A negative ammo count is accepted whatever the capacity; otherwise there must be room for at
  // least one round.
  return ammo < 0 || ammo < CapacityFor(*p) ? 1 : 0;
}

int TAmmoCrate::Interact(const EntityRef& player) {
  auto p = std::dynamic_pointer_cast<TPlayer>(player);
  if (!p) return 0;
  if (NetIsServer() && !CanInteract(player)) return 0;
  // Counted on server and clients alike, and capped at 255 because Save stores the count in one
  // byte.
  _useCount = std::min(_useCount + 1, 255);
  if (NetIsServer()) {
    // Passes the full capacity, not the amount that is lacking.
    p->InvokeChangeAmmo(CapacityFor(*p));
    Log("Player " + std::to_string(p->_clientID) + " used ammo create " + std::to_string(UniqueID) + "!", 3);
  } else {
    if (p->_currentWeapon && p->_currentWeapon->Sounds_Reload) PlaySound(p->_currentWeapon->Sounds_Reload, 128, 400);
    // Picks one of four opening animations by how much is used up. With _maxUseCount 4, the second
    // use gives 1 + 3 * 2 / 4 = 2.5, so "open2", and the fourth gives "open4".
    if (Image) {
      // An unlimited crate has no fraction used: it shows its first opening.
      const int n = _maxUseCount > 0 ? std::clamp(int(1 + 3.0f * float(_useCount) / float(_maxUseCount)), 1, 4) : 1;
      if (AnimationRef anim = Image->FindAnimation("open" + std::to_string(n))) PlayAnimation(anim, 1);
    }
    PlaySound(ObjectSound(kCrateSound), 128, 400);
  }
  return TInteractiveEntity::Interact(player);
}

int TAmmoCrate::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  return TInteractiveEntity::RecieveWorldEvent(event);
}

// Only clients prepare texts and pictures here. Later checks overwrite earlier ones, so their
// order sets which message is shown: a weapon that cannot be refilled replaces "Empty!", and the
// unlimited ammo text comes last of all.
int TAmmoCrate::Update() {
  if (!NetIsServer()) {
    InteractDescription = "Full Ammo";
    InteractUnableText = "";
    InteractAppendPrice = InteractPrice != 0 ? 1 : 0;
    // A _maxUseCount of 0 sets no limit, and Interactable is then left as it is.
    if (_maxUseCount != 0) {
      Interactable = _useCount < _maxUseCount ? 1 : 0;
      if (Empty()) {
        InteractDescription = InteractUnableText = "Empty!";
        InteractAppendPrice = 0;
      }
    }
    if (auto local = std::dynamic_pointer_cast<TPlayer>(WorldLocalAvatar()); local && local->_currentWeapon) {
      if (local->_currentWeapon->Settings_Slot == 5) {
        InteractDescription = InteractUnableText = "Your weapon is not reloadable!";
        InteractAppendPrice = 0;
      }
      if (local->_currentWeapon->Settings_Unlimited_Ammo == 1) {
        InteractDescription = InteractUnableText = "Your weapon does not need more ammo!";
        InteractAppendPrice = 0;
      }
    }
    if (Empty()) {
      // The animation is stopped first so that it cannot move the crate off its last frame.
      // Otherwise "idle" starts only once a running animation has finished, which lets an opening
      // play to its end.
      StopAnimation();
      if (Image) Frame = std::max(0, int(Image->FrameCount) - 1);
    } else if (!Animation || Animation->Finished) {
      if (Image)
        if (AnimationRef idle = Image->FindAnimation("idle")) PlayAnimation(idle, 0);
    }
  }
  return TInteractiveEntity::Update();
}

int TAmmoCrate::Render() { return TEntity::Render(); }

// Both counts go out as single bytes ahead of the entity record, the order Load expects. Clamping
// makes 300 come back as 255 instead of wrapping to 44.
int TAmmoCrate::Save(TStream& stream) {
  stream.WriteByte(std::clamp(_maxUseCount, 0, 255));
  stream.WriteByte(std::clamp(_useCount, 0, 255));
  return TInteractiveEntity::Save(stream);
}

int TAmmoCrate::Load(TStream& stream) {
  _maxUseCount = stream.ReadByte();
  _useCount = stream.ReadByte();
  const int r = TInteractiveEntity::Load(stream);
  // Comes after the base Load so that the box taken from the image replaces a stored one.
  ApplyCollisionBox();
  return r;
}
