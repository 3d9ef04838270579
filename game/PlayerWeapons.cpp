// The player's six weapon slots, firing, damage, healing, buffs and death.
#include <algorithm>
#include <cmath>

#include "game/Buff.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "game/WeaponEffects.h"
#include "core/BitmapFont.h"
#include "core/Log.h"
#include "core/Serialize.h"
#include "core/Utils.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/Camera.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/Gib.h"
#include "world/MapFunctions.h"
#include "world/ScoreNotice.h"
#include "world/ShaderEntity.h"

namespace {

// Slots count from 0, so this is the last of the six. It has its own rules: the first press only
// previews the throw, and each throw costs ammunition.
constexpr int GRENADE_SLOT = 5;

std::string IdText(int id) { return std::to_string(id); }

NetworkEntityRef Self(TPlayer& p) { return std::static_pointer_cast<TNetworkEntity>(p.shared_from_this()); }

// The length goes out as a single byte, so the name is cut to 255 bytes first. A 300-byte name is
// sent as its first 255 bytes with a length byte of 255.
void WriteName(TStream& s, const std::string& name) {
  const std::string n = name.substr(0, 255);
  s.WriteByte(static_cast<int>(n.size()));
  s.WriteString(n);
}

bool IsSemi(const TWeapon& w) { return ToLower(w.Settings_Fire_Mode) == "semi"; }

bool ListsModifier(const TWeapon& weapon, const std::string& name) { return WeaponListsModifier(weapon, name); }

// The clamp keeps the index inside the eight-entry direction table, so an out-of-range direction
// uses the nearest end instead of reading past it.
float FacingRadians(int direction) {
  return float(DirectionAngles[std::clamp(direction, 0, 7)]) * float(M_PI) / 180.0f;
}

// Gives -1 when the object is null or not a network client. Callers that write the id as a byte
// must turn that -1 into NO_CLIENT_BYTE first.
int ClientIdOf(const ObjectRef& client) {
  auto c = ObjectCast<TNetworkClient>(client);
  return c ? c->_id : -1;
}

// The game state's score rule on the server.
void AddServerScore(TGameState& game, int amount) { game._score = std::max(0, game._score + amount); }

}  // namespace

WeaponRef TPlayer::SlotWeapon(int slot) const { return ValidSlot(slot) ? _weaponSlots[slot] : nullptr; }

// ---- starting weapons ----

void TPlayer::InitializeWeapons() {
  // The default weapon is given only if its slot is still empty, so calling this again does not
  // replace a weapon already held there.
  if (WeaponRef def = TWeapon::GetByName(DefaultWeaponName()); def && ValidSlot(def->Settings_Slot) &&
                                                                !_weaponSlots[def->Settings_Slot]) {
    // The weapon must go in before its modifier: ChangeWeaponModifier refuses an empty slot, and
    // putting a new weapon in a slot clears the modifier there.
    ChangeWeapon(def->Settings_Name, 0);
    ChangeWeaponModifier(DefaultWeaponModifierName(), def->Settings_Slot);
    ChangeWeaponSlot(def->Settings_Slot);
  }
  // The profile's choice is applied after the default, so a starting weapon that names the same
  // slot replaces the default one.
  if (std::shared_ptr<TProfile> profile = OwnerProfile()) {
    WeaponRef start = ObjectCast<TWeapon>(profile->GetStartingWeapon());
    if (start) ChangeWeapon(start->Settings_Name, 0);
    if (WeaponRef mod = ObjectCast<TWeapon>(profile->GetStartingWeaponModifier()))
      ChangeWeaponModifier(mod->Settings_Modifier_Name, start ? start->Settings_Slot : 0);
  }
  BuildActiveWeapon();
}

// ---- slots ----

int TPlayer::InvokeChangeWeapon(const std::string& name, int keepOld) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_CHANGE_WEAPON, Self(*this));
  WriteName(*e->Stream, name);
  e->Stream->WriteByte(keepOld ? 1 : 0);
  e->ProcessAndSend();
  return 0;
}

// Puts a weapon in the slot its definition names and makes that slot active. With keepOld the
// slot's present contents are stored for DropWeapon to bring back; without it any stored weapon is
// forgotten. An unknown name or a bad slot changes nothing.
int TPlayer::ChangeWeapon(const std::string& name, int keepOld) {
  WeaponRef weapon = TWeapon::GetByName(name);
  if (!weapon) return 0;
  const int s = weapon->Settings_Slot;
  if (!ValidSlot(s)) {
    Log("Weapon " + name + " names slot " + std::to_string(s) + ", which a player does not have.", 2);
    return 0;
  }
  if (keepOld) {
    _oldWeaponSlots[s] = _weaponSlots[s];
    _oldWeaponModifiersSlots[s] = _weaponModifiersSlots[s];
    _oldWeaponAmmoSlots[s] = _weaponAmmoSlots[s];
    _oldWeaponReloadCounter[s] = _weaponReloadCounter[s];
    _oldWeaponMetaData = _weaponMetaData;
  } else {
    _oldWeaponSlots[s] = nullptr;
    _oldWeaponModifiersSlots[s] = nullptr;
    _oldWeaponAmmoSlots[s] = 0;
    _oldWeaponReloadCounter[s] = 0;
  }
  // The rank modifier scales both limits, rounded up. With a maximum of 30, an initial load of 10
  // and a modifier of 1.25, they become 38 and 13.
  const float m = weapon->Settings_Do_Not_Use_Ammo_Modifier == 1 ? 1.0f : RankAmmoCapacityModifier();
  const int maximum = static_cast<int>(std::ceil(float(weapon->Settings_Max_Ammo) * m));
  const int initial = static_cast<int>(std::ceil(float(weapon->Settings_Initial_Ammo) * m));
  // Picking up the weapon already held adds ammunition and keeps the modifier. With a maximum of
  // 38 and an initial load of 13, 20 rounds become 33, while 30 rounds stop at 38.
  if (_weaponSlots[s] && EqualsNoCase(_weaponSlots[s]->Settings_Name, name)) {
    ChangeAmmo(std::min(maximum, initial + _weaponAmmoSlots[s]), s);
    ChangeWeaponSlot(s);
    return 0;
  }
  // The slot is filled and its reload counter zeroed before ChangeWeaponSlot, which ignores empty
  // slots and starts a reload when the counter has reached the interval.
  _weaponSlots[s] = weapon;
  _weaponModifiersSlots[s] = nullptr;
  _weaponAmmoSlots[s] = initial;
  _weaponReloadCounter[s] = 0;
  ChangeWeaponSlot(s);
  // The default weapon is handed out by the game itself, so it is not reported as a pickup.
  if (!EqualsNoCase(name, DefaultWeaponName()))
    if (TGameState* game = CurrentGameState()) game->OnPickupWeapon(Client(), weapon);
  if (NetIsServer()) Log("Player(id:" + IdText(_clientID) + ") changed picked up weapon " + name + ".", 3);
  return 0;
}

int TPlayer::InvokeChangeWeaponModifier(const std::string& name) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_CHANGE_WEAPON_MODIFIER, Self(*this));
  WriteName(*e->Stream, name);
  e->Stream->WriteByte(_activeWeaponSlot);
  e->ProcessAndSend();
  return 0;
}

// A modifier is accepted only if the weapon in that slot lists it. An empty slot, an unlisted or
// unknown name, or the modifier already fitted leaves everything as it was.
int TPlayer::ChangeWeaponModifier(const std::string& name, int slot) {
  if (!ValidSlot(slot)) return 0;
  if (_weaponModifiersSlots[slot] && EqualsNoCase(_weaponModifiersSlots[slot]->Settings_Name, name)) return 0;
  if (!_weaponSlots[slot] || !ListsModifier(*_weaponSlots[slot], name)) return 0;
  WeaponRef modifier = TWeapon::GetModifierByName(name);
  if (!modifier) return 0;
  _weaponModifiersSlots[slot] = modifier;
  BuildActiveWeapon();
  if (NetIsServer()) Log("Player(id:" + IdText(_clientID) + ") picked up weapon modifier " + name + ".", 3);
  if (!EqualsNoCase(name, DefaultWeaponModifierName()))
    if (TGameState* game = CurrentGameState()) game->OnPickupWeaponModifier(Client(), modifier);
  StopFiring();
  return 0;
}

int TPlayer::InvokeChangeAmmo(int amount) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_CHANGE_AMMO, Self(*this));
  e->Stream->WriteInt(amount);
  e->Stream->WriteByte(_activeWeaponSlot);
  e->ProcessAndSend();
  return 0;
}

// Sets the slot's ammunition to the given total; it does not add to it, so callers work out the
// sum first. Negative totals become 0, and the shot count towards the next reload starts again.
int TPlayer::ChangeAmmo(int amount, int slot) {
  if (!ValidSlot(slot)) return 0;
  _weaponAmmoSlots[slot] = std::max(0, amount);
  _weaponReloadCounter[slot] = 0;
  return 0;
}

// Builds the weapon that is really fired from the active slot and its modifier. Code that writes
// the slot arrays directly must call this afterwards, or _activeWeapon keeps describing the
// earlier contents.
int TPlayer::BuildActiveWeapon() {
  if (!ValidSlot(_activeWeaponSlot)) _activeWeaponSlot = 0;
  _currentWeapon = _weaponSlots[_activeWeaponSlot];
  // The modifier is merged into a copy, so the weapon held in the slot keeps its plain settings
  // and can be rebuilt later with another modifier or none.
  _activeWeapon = _currentWeapon ? _currentWeapon->Copy() : nullptr;
  // A buff's modifier takes the place of the slot's own. If the weapon does not list the buff's
  // modifier, nothing is merged, not even the slot's.
  WeaponRef modifier = _buffWeaponModifier ? _buffWeaponModifier : _weaponModifiersSlots[_activeWeaponSlot];
  if (_activeWeapon && modifier && ListsModifier(*_currentWeapon, modifier->Settings_Modifier_Name)) {
    _activeWeapon->Merge(*modifier);
    // A modified weapon always uses ammunition.
    _activeWeapon->Settings_Unlimited_Ammo = 0;
  }
  if (_headImage) {
    for (int i = 0; i < 8; ++i) {
      const std::string& dir = DirectionNames[i];
      _headImage_WeaponWalkAnimations[i] =
          _currentWeapon ? _headImage->FindAnimation(_currentWeapon->Animations_Avatar_Walk + dir) : nullptr;
      _headImage_WeaponFireAnimations[i] =
          _currentWeapon ? _headImage->FindAnimation(_currentWeapon->Animations_Avatar_Fire + dir) : nullptr;
      _headImage_IdleWalkAnimations[i] = _headImage->FindAnimation("idle_" + dir);
    }
    // The current head animation may belong to the previous weapon, so it is dropped along with
    // its priority.
    _headAnimation = nullptr;
    _headAnimationImportant = 0;
  }
  // The owner is set on the copy because InvokeDamage and InvokeKill read it from the weapon to
  // tell which client caused the hit.
  if (_activeWeapon) _activeWeapon->Owner = Client();
  StopFiring();
  return 0;
}

namespace {

void StartReload(TPlayer& p, const TWeapon& w) {
  const float rate = p.RankReloadSpeedModifier();
  if (!NetIsServer())
    if (AudioChannelRef ch = p.PlaySound(w.Sounds_Reload, 128, 400)) ch->SetRate(rate);
  // The rank modifier multiplies the duration, so a lower value means a quicker reload: 2000 ms at
  // 0.8 takes 1600 ms. _reloading stays at 1 until CanFire sees that the timer has run out.
  p._reloadTimer = MilliSecs() + static_cast<int>(float(w.Settings_Reload_Duration) * rate);
  p._reloading = 1;
}

}  // namespace

// Makes a filled slot active and rebuilds the weapon, which also stops any firing. An empty or
// invalid slot is ignored, so the player keeps the present one.
int TPlayer::ChangeWeaponSlot(int slot) {
  if (!ValidSlot(slot) || !_weaponSlots[slot]) return 0;
  _activeWeaponSlot = slot;
  _reloading = 0;
  BuildActiveWeapon();
  // The shot counter belongs to the slot and survives switching away. If the interval is 8 and the
  // slot was left with 8 shots counted, its reload begins again on return.
  if (_activeWeapon && _activeWeapon->Settings_Reload_Interval != 0 &&
      _weaponReloadCounter[slot] >= _activeWeapon->Settings_Reload_Interval)
    StartReload(*this, *_activeWeapon);
  return 0;
}

int TPlayer::InvokeChangeWeaponSlot(int slot) {
  if (!ValidSlot(slot) || !_weaponSlots[slot]) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_CHANGE_WEAPON_SLOT, Self(*this));
  e->Stream->WriteByte(slot);
  e->ProcessAndSend();
  return 0;
}

// Only the sign of step matters, and 0 counts as forward. With weapons in slots 0 and 2 and slot 2
// active, a forward step tries 3, 4 and 5, wraps round and picks 0. The present slot is tried
// last.
int TPlayer::CycleWeapon(int step) {
  const int dir = step < 0 ? -1 : 1;
  int s = ValidSlot(_activeWeaponSlot) ? _activeWeaponSlot : 0;
  for (int i = 0; i < WEAPON_SLOT_COUNT; ++i) {
    s += dir;
    if (s < 0) s = WEAPON_SLOT_COUNT - 1;
    if (s >= WEAPON_SLOT_COUNT) s = 0;
    if (_weaponSlots[s]) return InvokeChangeWeaponSlot(s);
  }
  return 0;
}

// Returns -1 if the player does not hold this weapon, which differs from 0, meaning it is held but
// empty.
int TPlayer::GetAmmoForWeapon(const WeaponRef& weapon) {
  if (!weapon || !ValidSlot(weapon->Settings_Slot)) return -1;
  const WeaponRef& held = _weaponSlots[weapon->Settings_Slot];
  return held && EqualsNoCase(held->Settings_Name, weapon->Settings_Name) ? _weaponAmmoSlots[weapon->Settings_Slot]
                                                                          : -1;
}

// Looks only at the built weapon in the active slot; a modifier fitted to a weapon in another slot
// gives -1.
int TPlayer::GetAmmoForWeaponModifier(const WeaponRef& modifier) {
  if (!modifier || !_activeWeapon || !ValidSlot(_activeWeaponSlot)) return -1;
  return EqualsNoCase(_activeWeapon->Settings_Modifier_Name, modifier->Settings_Modifier_Name)
             ? _weaponAmmoSlots[_activeWeaponSlot]
             : -1;
}

// ---- dropping ----

int TPlayer::InvokeEmptyWeaponChange() { return InvokeDropWeapon(_activeWeaponSlot); }

// The second byte tells whether the slot has a stored weapon to go back to.
int TPlayer::InvokeDropWeapon(int slot) {
  if (!ValidSlot(slot)) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DROP_WEAPON, Self(*this));
  e->Stream->WriteByte(slot);
  e->Stream->WriteByte(_oldWeaponSlots[slot] ? 1 : 0);
  e->ProcessAndSend();
  return 0;
}

// Empties the slot, or puts back the weapon that ChangeWeapon stored with keepOld. After a restore
// the stored copy is cleared, so a second drop empties the slot.
int TPlayer::DropWeapon(int slot) {
  if (!ValidSlot(slot)) return 0;
  if (NetIsServer()) Log("Player(id:" + IdText(_clientID) + ") dropped their current weapon / modifier.", 3);
  if (!_oldWeaponSlots[slot]) {
    _weaponSlots[slot] = nullptr;
    _weaponModifiersSlots[slot] = nullptr;
    // The loop does not stop at the first match, so the highest filled slot ends up active: with
    // weapons in slots 0 and 3, the player is left holding slot 3.
    for (int i = 0; i < WEAPON_SLOT_COUNT; ++i)
      if (_weaponSlots[i]) ChangeWeaponSlot(i);
    // If the default weapon's slot is empty by now, the default is given back, so the player is
    // not left without a weapon.
    if (WeaponRef def = TWeapon::GetByName(DefaultWeaponName());
        def && ValidSlot(def->Settings_Slot) && !_weaponSlots[def->Settings_Slot]) {
      ChangeWeapon(def->Settings_Name, 0);
      ChangeWeaponSlot(def->Settings_Slot);
    }
  } else {
    _weaponSlots[slot] = _oldWeaponSlots[slot];
    _weaponModifiersSlots[slot] = _oldWeaponModifiersSlots[slot];
    _weaponAmmoSlots[slot] = _oldWeaponAmmoSlots[slot];
    _weaponReloadCounter[slot] = _oldWeaponReloadCounter[slot];
    _weaponMetaData = _oldWeaponMetaData;
    _oldWeaponSlots[slot] = nullptr;
    _oldWeaponModifiersSlots[slot] = nullptr;
    _oldWeaponAmmoSlots[slot] = 0;
    _oldWeaponReloadCounter[slot] = 0;
    _oldWeaponMetaData = nullptr;
  }
  // The restore above writes the slot arrays directly, so the active weapon has to be rebuilt
  // here.
  BuildActiveWeapon();
  return 0;
}

// ---- firing ----

int TPlayer::SpawnShot(float angle) {
  // The shot uses the built weapon, so the merged modifier settings apply to it, and the player's
  // rank scales its damage.
  return SpawnProjectile(_activeWeapon, X, Y, LayerIndex, angle, std::clamp(_direction, 0, 7), Self(*this), _clientID,
                         -1, -1, -1, -1, RankDamageModifier(), _weaponMetaData);
}

// This is more than a test: it also ends a finished reload and refreshes _grenadeWeaponPlaceable,
// so calling it changes the player's state.
int TPlayer::CanFire() {
  const bool server = NetIsServer();
  const int now = MilliSecs();
  if (!_activeWeapon || !ValidSlot(_activeWeaponSlot)) return 0;
  // The server accepts the grenade slot before looking at the fire and reload timers, so those
  // timers hold back a throw only on the client.
  if (server && _activeWeaponSlot == GRENADE_SLOT) return 1;
  if (now < _fireIntervalTimer || now < _reloadTimer) return 0;
  // Reloads have no event for their end. The first call after the timer runs out clears the flag
  // and starts the slot's shot count again from 0.
  if (_reloading == 1) {
    _reloading = 0;
    _weaponReloadCounter[_activeWeaponSlot] = 0;
  }
  // A semi-automatic weapon fires once per press: FireWeapon sets _firingLastFrame, and the next
  // shot has to wait until StopFiring clears it.
  if (_firingLastFrame == 1 && IsSemi(*_activeWeapon)) return 0;
  const WeaponRef& slotWeapon = _weaponSlots[_activeWeaponSlot];
  const float angle = float(DirectionAngles[std::clamp(_direction, 0, 7)]) + 180.0f;
  _grenadeWeaponPlaceable = slotWeapon ? CanPlace(slotWeapon, X, Y, _direction, angle, LayerIndex, _clientID) : 1;
  if (server) return 1;
  // On a client, a spot where the weapon cannot be placed blocks the shot only while a grenade is
  // being placed.
  return _grenadeWeaponPlaceable ? 1 : (_placingGrenade ? 0 : 1);
}

int TPlayer::InvokeStartFiring() {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_START_FIRE, Self(*this));
  e->Stream->WriteByte(std::clamp(_direction, 0, 7));
  e->ProcessAndSend();
  return 0;
}

int TPlayer::InvokeStopFiring() {
  TWorldEvent::Create(WORLD_EVENT_ID_STOP_FIRE, Self(*this))->ProcessAndSend();
  return 0;
}

int TPlayer::InvokeForceFire(int value) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_FORCE_FIRE, Self(*this));
  e->Stream->WriteByte(value);
  e->ProcessAndSend();
  return 0;
}

// Changes only this machine's state and sends nothing; InvokeStopFiring is the version that raises
// an event. Clearing _firingLastFrame is what lets a semi-automatic weapon fire again.
int TPlayer::StopFiring() {
  _firing = 0;
  _firingLastFrame = 0;
  if (_firingChannel) {
    _firingChannel->Stop();
    _firingChannel = nullptr;
  }
  return 0;
}

int TPlayer::FireWeapon() {
  if (!CanFire()) return 0;
  // BuildActiveWeapon replaces _activeWeapon, for example after a drop. Holding a reference and
  // the slot number keeps this shot on one weapon down to the last line.
  const WeaponRef w = _activeWeapon;
  const int slot = _activeWeaponSlot;
  const bool server = NetIsServer();
  // Only the server and the shooter's own machine may raise the stop and drop events; other
  // clients merely show the shot.
  const bool ownerSide = server || IsLocalPlayer();
  const int now = MilliSecs();
  int unlimited = _buffUnlimitedAmmo ? 1 : w->Settings_Unlimited_Ammo;
  // The interval starts before the exits below, so a grenade preview, an empty weapon or a failed
  // shot also uses it up. An interval of 200 ms at a rank modifier of 0.9 gives 180 ms.
  _fireIntervalTimer = now + static_cast<int>(w->Settings_Fire_Interval * RankRateOfFireModifier());

  if (slot == GRENADE_SLOT) {
    if (_firingLastFrame == 1) return 0;
    if (_placingGrenade == 0) {
      // The first press shows where it would land; the next one throws.
      _placingGrenade = 1;
      // Marks the button as held, so that keeping it down does not throw at once; the flag must be
      // cleared by StopFiring before the next press counts.
      _firingLastFrame = 1;
      return 0;
    }
    // Grenades use ammunition even under an unlimited ammunition buff or setting.
    unlimited = 0;
    _placingGrenade = 0;
  }

  const int facing = std::clamp(_direction, 0, 7);
  const float a = FacingRadians(facing);
  // Recoil shifts the player on clients only, and only if the new place is free. The last-frame
  // position is moved as well, so the push leaves no difference between the two.
  if (!server && w->Settings_Recoil != 0) {
    const float px = X - std::sin(a) * w->Settings_Recoil, py = Y + std::cos(a) * w->Settings_Recoil;
    if (CanMoveTo(px, py)) {
      X = px;
      Y = py;
      _lastFrameX = X;
      _lastFrameY = Y;
    }
  }

  // Nothing left to fire: the weapon goes (no shot without ammunition).
  if (ownerSide && _weaponAmmoSlots[slot] < 1 && unlimited == 0) {
    InvokeStopFiring();
    InvokeEmptyWeaponChange();
    return 0;
  }

  const float shotAngle = float(DirectionAngles[facing]) + 180.0f;
  // On a client a failed shot ends here, before any ammunition is spent. The server carries on and
  // still counts the round.
  if (!SpawnShot(shotAngle) && !server) {
    if (IsLocalPlayer() && w->Sounds_Error) PlaySound(w->Sounds_Error, 128, 400);
    return 0;
  }

  if (!server) {
    const float sa = shotAngle * float(M_PI) / 180.0f;
    // Adding 180 degrees flips the sign of both sine and cosine, so the casing gets the same
    // offset as the recoil shift above.
    SpawnCasing(*w, X + std::sin(sa) * w->Settings_Recoil, Y - std::cos(sa) * w->Settings_Recoil, LayerIndex,
                shotAngle, facing, _headImage ? float(_headImage->Height) : 0.0f);
    _muzzleFlashDuration = Rand(static_cast<int>(w->Muzzle_Flash_Duration_Min), static_cast<int>(w->Muzzle_Flash_Duration_Max));
    _muzzleFlashScale = static_cast<float>(Rnd(w->Muzzle_Flash_Scale_Min, w->Muzzle_Flash_Scale_Max));
    // A flash that is still showing is not prolonged by the next shot; the timer restarts only
    // once it has run out.
    if (_muzzleFlashTimer <= now) _muzzleFlashTimer = now + _muzzleFlashDuration;
    SoundRef sound = w->Sounds_Fire;
    if (w->Settings_Use_Aoe == 1 && w->_aoeHitEnemy == 0 && w->Sounds_No_Hit) sound = w->Sounds_No_Hit;
    PlaySound(sound, 128, 400);
    if (IsLocalPlayer()) ShakeCamera(w->Settings_Shake_Intensity, static_cast<int>(w->Settings_Shake_Duration));
    PlayHeadAnimation(_headImage_WeaponFireAnimations[facing], 1);
    // The start and loop sounds belong to the first shot of a burst. This must come before
    // _firingLastFrame is set to 1 below, or they would not play.
    if (!IsSemi(*w) && _firingLastFrame == 0) {
      PlaySound(w->Sounds_Fire_Start, 128, 400);
      if (_firingChannel) _firingChannel->Stop();
      _firingChannel = PlaySound(w->Sounds_Loop, 128, 400);
    }
  }

  _firingLastFrame = 1;
  _firing = 1;
  _placingGrenade = 0;

  int& ammo = _weaponAmmoSlots[slot];
  // An unlimited weapon without a modifier stops counting at the maximum less one reload interval:
  // with 30 and 10 it goes from 30 down to 20 and stays there. With a modifier, under the buff, it
  // counts down to 0 but can still be fired.
  if (unlimited == 1 && w->Settings_Modifier_Name.empty())
    ammo = std::max(w->Settings_Max_Ammo - w->Settings_Reload_Interval, ammo - 1);
  else
    ammo = std::max(0, ammo - 1);
  ++_weaponReloadCounter[slot];
  // With an interval of 8 the eighth shot starts the reload; an interval of 0 means the weapon
  // does not reload.
  if (w->Settings_Reload_Interval != 0 && _weaponReloadCounter[slot] >= w->Settings_Reload_Interval)
    StartReload(*this, *w);

  // The weapon is given up together with its last round, without waiting for another press.
  if (ownerSide && unlimited == 0 && ammo < 1) {
    InvokeStopFiring();
    InvokeEmptyWeaponChange();
  }
  if (!server)
    if (TGameState* game = CurrentGameState()) game->OnPlayerShoot(Client(), w);
  return 1;
}

// The time in milliseconds between two presses for the grenade slot; other slots and an empty
// grenade slot give 0. That slot need not be the active one, so its modified interval is worked
// out here from a separate copy.
float SlotPressInterval(const TPlayer& p, int slot) {
  if (slot != GRENADE_SLOT || !p._weaponSlots[size_t(slot)]) return 0;
  const WeaponRef& held = p._weaponSlots[size_t(slot)];
  const WeaponRef& modifier = p._buffWeaponModifier ? p._buffWeaponModifier : p._weaponModifiersSlots[size_t(slot)];
  float interval = held->Settings_Fire_Interval;
  if (modifier && ListsModifier(*held, modifier->Settings_Modifier_Name)) {
    WeaponRef built = held->Copy();  // as BuildActiveWeapon makes it
    built->Merge(*modifier);
    interval = built->Settings_Fire_Interval;
  }
  return interval * p.RankRateOfFireModifier();
}

int TPlayer::InvokeFireWeaponSlot(int slot, int alt) {
  if (!ValidSlot(slot)) return 0;
  // CanFire judges the active weapon, not the slot asked for. Alternate fire gets past a refusal,
  // though CanFire still runs and updates its state.
  if (!CanFire() && alt == 0) return 0;
  if (slot == GRENADE_SLOT && _weaponSlots[slot]) {
    const float angle = float(DirectionAngles[std::clamp(_direction, 0, 7)]) + 180.0f;
    // CanFire set this flag for the active weapon, so it is worked out again for the grenade. On a
    // client a spot that cannot take it stops even the preview.
    _grenadeWeaponPlaceable = CanPlace(_weaponSlots[slot], X, Y, _direction, angle, LayerIndex, _clientID);
    if (!NetIsServer() && !_grenadeWeaponPlaceable) return 0;
  }
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_FIRE_WEAPON_SLOT, Self(*this));
  e->Stream->WriteByte(slot);
  e->Stream->WriteByte(alt ? 1 : 0);
  e->ProcessAndSend();
  return 0;
}

int TPlayer::FireWeaponSlot(int slot, int alt) {
  if (!ValidSlot(slot) || !_weaponSlots[slot]) return 0;
  const int remembered = _activeWeaponSlot;
  // Switching slots also runs StopFiring, so each call counts as a fresh press. _placingGrenade is
  // left alone by the switch, which is how a second call throws the grenade that the first one
  // previewed.
  ChangeWeaponSlot(slot);
  if (alt) AltFireWeapon();
  else FireWeapon();
  ChangeWeaponSlot(remembered);
  return 0;
}

// Only the player's own client asks for alternate fire; the event then leads the machines that
// handle it to act on the slot.
int TPlayer::StartAltFireWeapon() {
  if (!NetIsServer() && IsLocalPlayer() && _activeWeapon) InvokeFireWeaponSlot(_activeWeapon->Settings_Slot, 1);
  return 0;
}

int TPlayer::AltFireWeapon() {
  // The player's own remote charges go off.
  EntityList.ForEach([&](const EntityRef& e) {
    const TTypeId& type = e->GetType();
    const TField* weaponField = type.FindField("_weapon");
    const TField* flag = type.FindField("_disposeOfThisFrame");
    // Fields are looked up by name because the list holds many entity types; those without both
    // fields, and the player itself, are passed over.
    if (!weaponField || !flag || e.get() == this) return;
    auto weapon = ObjectCast<TWeapon>(weaponField->GetObject(*e));
    const TField* owner = type.FindField("_clientID");
    if (!weapon || !owner || owner->GetLong(*e) != _clientID) return;
    // The charge is only marked here, so no entity is disposed of while the list is being walked.
    if (ToLower(weapon->Settings_Alt_Fire_Mode) == "dispose") flag->Set(*e, TValue(int32_t(1)));
  });
  return 0;
}

// ---- damage ----

int TPlayer::HitByProjectile(const EntityRef& projectile, float x, float y) {
  // Hits are judged on clients. Each client that runs this draws the splat, but only the one that
  // owns the player reports the damage, so one hit is not counted once per machine.
  if (NetIsServer() || !projectile) return 0;
  const TTypeId& type = projectile->GetType();
  const TField* damageField = type.FindField("_damage");
  const TField* weaponField = type.FindField("_weapon");
  const float damage = damageField ? float(damageField->GetDouble(*projectile)) : 0.0f;
  if (IsLocalPlayer() && damage != 0) {
    WeaponRef weapon = weaponField ? ObjectCast<TWeapon>(weaponField->GetObject(*projectile)) : nullptr;
    InvokeDamage(damage, nullptr, weapon, x, y);
  }
  if (const ImageRef& splat = PlayerMedia().Splat) {
    auto decal = NewObject<TDecal>();
    decal->Image = splat;
    decal->_defaultAnimation = splat->FindAnimation("main");
    decal->DepthBias = 999999;
    decal->LayerIndex = projectile->LayerIndex;
    const float a = projectile->Angle * float(M_PI) / 180.0f;
    const float h = projectile->Image ? float(projectile->Image->Height) : 0.0f;
    // Puts the splat one image height from the projectile along its angle: at 90 degrees with a
    // height of 10 it lands 10 units to the right. Without an image it sits at the projectile's
    // position.
    decal->X = projectile->X + std::sin(a) * h;
    decal->Y = projectile->Y - std::cos(a) * h;
  }
  return 0;
}

int TPlayer::HitByAOE(const ObjectRef& weapon, float damage, float) {
  if (NetIsServer() || !IsLocalPlayer()) return 0;
  // There is no single hit point for area damage, so -1 is passed for both coordinates, as in the
  // explosion and zombie handlers.
  return InvokeDamage(damage, nullptr, ObjectCast<TWeapon>(weapon), -1, -1);
}

int TPlayer::HitByExplosion(const EntityRef& projectile, float) {
  if (NetIsServer() || !IsLocalPlayer() || !projectile) return 0;
  const TTypeId& type = projectile->GetType();
  const TField* damageField = type.FindField("_damage");
  const TField* weaponField = type.FindField("_weapon");
  const float damage = damageField ? float(damageField->GetDouble(*projectile)) : 0.0f;
  WeaponRef weapon = weaponField ? ObjectCast<TWeapon>(weaponField->GetObject(*projectile)) : nullptr;
  return InvokeDamage(damage, nullptr, weapon, -1, -1);
}

int TPlayer::HitByExplosionDamage(float damage, float, const ObjectRef& weapon) {
  if (NetIsServer() || !IsLocalPlayer()) return 0;
  return InvokeDamage(damage, nullptr, ObjectCast<TWeapon>(weapon), -1, -1);
}

int TPlayer::SlashedByZombie(float damage, const EntityRef& zombie) {
  if (NetIsServer() || !IsLocalPlayer()) return 0;
  return InvokeDamage(damage, zombie, nullptr, -1, -1);
}

// Writes the damage, two direction values and a zombie id, with -1 for none, then the weapon. A
// zero length byte means no weapon and has no owner byte after it, so a reader must check the
// length before going on.
int TPlayer::InvokeDamage(float damage, const EntityRef& zombie, const WeaponRef& weapon, float dirX, float dirY) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_DAMAGE, Self(*this));
  TStream& s = *e->Stream;
  s.WriteFloat(damage);
  s.WriteFloat(dirX);
  s.WriteFloat(dirY);
  s.WriteInt(zombie ? zombie->UniqueID : -1);
  if (weapon && !weapon->Settings_Name.empty()) {
    WriteName(s, weapon->Settings_Name);
    const int owner = ClientIdOf(weapon->Owner);
    s.WriteByte(owner < 0 ? NO_CLIENT_BYTE : owner);
  } else {
    s.WriteByte(0);
  }
  e->ProcessAndSend();
  return 0;
}

// The server changes health and armour; clients show the blood, sound and notice, and only predict
// a death. The buff factor comes first, so every later step uses the scaled damage.
int TPlayer::Damage(float damage, const EntityRef& zombie, const WeaponRef& weapon, float, float) {
  damage *= _buffDamageModifier;
  TGameState* game = CurrentGameState();
  if (NetIsServer()) {
    Log("Damaged player (id:" + IdText(_clientID) + ") by " + FloatToText(damage) + " taking health to " +
            FloatToText(std::max(0.0f, _health - damage)),
        3);
    ReduceHealth(damage, weapon, zombie);
  } else {
    const TPlayerMedia& m = PlayerMedia();
    CreateBloodSplash(X + BoundingBoxX, Y + BoundingBoxY, BoundingBoxWidth, BoundingBoxHeight, LayerIndex, 1, m.Blood,
                      1.0f, 0, 0);
    if (IsLocalPlayer()) {
      PlaySound(m.Hurt[Rand(0, 2)], 128, 400);
      ClosePanel();
      if (game)
        if (auto overlay = ObjectCast<TLowHealthShaderEntity>(game->_lowHealthShaderOverlay))
          overlay->FlashHurtOverlay(damage, 0);
    }
    // The fraction is cut off for display, so 12.7 damage shows as -12.
    CreateScoreNotice(0, -static_cast<int>(damage), static_cast<int>(X + BoundingBoxX + BoundingBoxWidth / 2),
                      static_cast<int>(Y + BoundingBoxY), LayerIndex + 1, nullptr, "hp", 1, 0);
    FlashObjective(OBJECTIVE_FLASH_DURATION);
    // The prediction counts the armour as the server's bookkeeping does.
    if (HealthAfter(damage) <= 0) InvokeKill(weapon, zombie);
  }
  if (game) game->OnPlayerDamaged(Client(), damage, weapon, zombie);
  return 0;
}

// With 100 health and 30 armour, 50 damage leaves 80 health, and 20 damage leaves health at 100.
// Negative armour counts as none. Nothing is changed here, so clients can use it to predict.
float TPlayer::HealthAfter(float damage) const {
  // Armour takes the hit first; only what it cannot hold reaches health.
  const float armour = std::max(0.0f, _armour);
  return _health - std::max(0.0f, damage - armour);
}

int TPlayer::ReduceHealth(float damage, const WeaponRef& weapon, const EntityRef& zombie) {
  // Health must be worked out before armour is lowered. In the other order, 50 damage against 30
  // armour would find the armour already at 0 and take all 50 from health.
  const float health = HealthAfter(damage);
  _armour = std::max(0.0f, std::max(0.0f, _armour) - damage);
  _health = health;
  if (_health <= 0) InvokeKill(weapon, zombie);
  return 0;
}

// ---- healing and buffs ----

int TPlayer::InvokeGiveHealth(float amount) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_GIVE_HEALTH, Self(*this));
  e->Stream->WriteFloat(amount);
  e->ProcessAndSend();
  return 0;
}

int TPlayer::GiveHealth(float amount) {
  // Health stops at the maximum: 90 plus 25 with a maximum of 100 gives 100. The log names the
  // amount offered, not the part that was used.
  _health = std::min(_health + amount, _maxHealth);
  Log("Player(id:" + IdText(_clientID) + ") regained " + FloatToText(amount) + " health, taking health to " +
          FloatToText(_health),
      3);
  return 0;
}

int TPlayer::InvokeGiveArmour(float amount) {
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_GIVE_ARMOUR, Self(*this));
  e->Stream->WriteFloat(amount);
  e->ProcessAndSend();
  return 0;
}

int TPlayer::GiveArmour(float amount) {
  // Capped like health, so armour offered beyond _maxArmour is lost.
  _armour = std::min(_armour + amount, _maxArmour);
  Log("Player(id:" + IdText(_clientID) + ") regained " + FloatToText(amount) + " armour, taking armour to " +
          FloatToText(_armour),
      3);
  return 0;
}

int TPlayer::InvokeGiveBuff(const ObjectRef& buff) {
  if (!buff) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_GIVE_BUFF, Self(*this));
  WriteObject(*e->Stream, buff);
  e->ProcessAndSend();
  return 0;
}

int TPlayer::GiveBuff(const ObjectRef& buff) {
  auto b = ObjectCast<TBuff>(buff);
  if (!b) return 0;
  // A player has one buff at a time. The old one finishes before the new one begins, so whatever
  // it resets cannot undo the new buff's changes.
  if (auto old = ObjectCast<TBuff>(_buff)) old->Finish(*this);
  _buff = b;
  b->Initialize(*this);
  b->Begin(*this);
  Log("Gave player (id:" + IdText(_clientID) + ") buff " + buff->GetType().Name(), 3);
  return 0;
}

// ---- death ----

int TPlayer::InvokeKill(const WeaponRef& weapon, const EntityRef& zombie) {
  // A player already dead raises no second kill event, even if more damage arrives.
  if (_dead) return 0;
  auto e = TWorldEvent::Create(WORLD_EVENT_ID_KILL, Self(*this));
  TStream& s = *e->Stream;
  s.WriteFloat(-1.0f);
  if (weapon && !weapon->Settings_Name.empty()) {
    WriteName(s, weapon->Settings_Name);
    const int owner = ClientIdOf(weapon->Owner);
    s.WriteByte(owner < 0 ? NO_CLIENT_BYTE : owner);
    // The proxy is the entity that fired on the owner's behalf; its id is sent so that a turret
    // kill can be named as such in the message.
    auto proxy = std::dynamic_pointer_cast<TEntity>(weapon->Proxy);
    s.WriteInt(proxy ? proxy->UniqueID : -1);
  } else {
    s.WriteByte(0);
  }
  // No zombie is written as 0 here, whereas the damage event uses -1, so the two readers cannot
  // share one test.
  s.WriteInt(zombie ? zombie->UniqueID : 0);
  e->ProcessAndSend();
  return 0;
}

namespace {

// The weapon is looked at before the zombie, and a weapon without a client as owner gets its own
// wording. Names are escaped because the message carries markup, and a name with brackets would
// otherwise be read as tags.
std::string KillMessage(const TPlayer& victim, const WeaponRef& weapon, const EntityRef& zombie) {
  auto client = victim.Client();
  const std::string n = EscapeBBCode(client ? client->Name() : std::string("Unknown"));
  if (weapon) {
    auto owner = ObjectCast<TNetworkClient>(weapon->Owner);
    if (!owner) return n + " was shot to pieces.";
    if (owner == client) return n + " committed suicide.";
    const std::string w = IsTurretEntity(weapon->Proxy.get()) ? "Turret" : weapon->Settings_Name;
    return EscapeBBCode(owner->Name()) + " killed " + n + " with a [c=144,238,144]" + EscapeBBCode(w) + "[/c].";
  }
  if (zombie) return n + " was clawed to death.";
  return n + " was killed in action.";
}

}  // namespace

// Runs on the server for score and chat and on clients for effects; both then share the clean-up
// at the end. The _dead test keeps a repeated call from scoring or showing the death twice.
int TPlayer::Kill(float angle, const WeaponRef& weapon, const EntityRef& zombie) {
  if (_dead) return 0;
  TGameState* game = CurrentGameState();
  auto client = Client();
  if (NetIsServer()) {
    // The total is held at 0 or above: a score of 50 with a change of -100 becomes 0.
    if (game) AddServerScore(*game, _dieScore);
    Log("Killed player(id:" + IdText(_clientID) + ")", 3);
    TNetwork::SendChat(KillMessage(*this, weapon, zombie), -1, -1, 2);
  } else {
    const TPlayerMedia& m = PlayerMedia();
    const float bx = X + BoundingBoxX, by = Y + BoundingBoxY;
    if (_gibsImage)
      for (const char* part : {"head", "meat", "limbs"})
        CreateGibSplash(bx, by, BoundingBoxWidth, BoundingBoxHeight, LayerIndex, 3, angle, _gibsImage,
                        _gibsImage->FindAnimation(part), m.Blood, -1, 0, 1.0f);
    CreateBloodSplash(bx, by, BoundingBoxWidth, BoundingBoxHeight, LayerIndex, 10, m.Blood, 1.0f, 0, 0);
    CreateSplatterCloud(bx, by, BoundingBoxWidth, BoundingBoxHeight, LayerIndex, 10, m.Splat);
    CreateScoreNotice(0, _dieScore, static_cast<int>(bx + BoundingBoxWidth / 2), static_cast<int>(by), LayerIndex,
                      nullptr, "", 0, 0);
    PlaySound(m.Die, 128, 400);
    if (IsLocalPlayer()) {
      // Spectate the first other player that lives.
      SetCameraTarget(nullptr, 0);
      // Kill sets a client's _player to nullptr, so a client that still has one is taken to be
      // alive. If there is none, the camera is left without a target.
      for (const NetworkClientRef& c : TNetworkClient::Clients())
        if (c != client && c->_player && c->_player.get() != this) {
          SetCameraTarget(c->_player, 0);
          break;
        }
    }
  }
  // The game state is told before _dead is set and the client lets go of the player, so its
  // handler still finds both as they were.
  if (game) game->OnPlayerKilled(client, weapon, zombie);
  _dead = 1;
  // Every machine runs this, so the trigger is let go here without an event.
  StopFiring();
  if (client) {
    // The link is cleared only if it still points here, so a newer player object belonging to the
    // same client is kept.
    if (client->_player.get() == this) client->_player = nullptr;
    client->_deadTimer = MilliSecs();
  }
  if (TNetwork::LocalPlayer.get() == this) TNetwork::LocalPlayer = nullptr;
  // Disposal comes last, after the client and LocalPlayer have dropped their links to this player.
  Dispose();
  return 0;
}

// Throws gibs from the projectile's position rather than from the whole body, with a smaller cloud
// than Kill makes. It is visual only, so the server skips it.
int TPlayer::SpawnGib(const EntityRef& projectile) {
  if (NetIsServer() || !projectile) return 0;
  const TPlayerMedia& m = PlayerMedia();
  if (_gibsImage)
    for (const char* part : {"head", "meat", "limbs"})
      CreateGibSplash(projectile->X, projectile->Y, 1, 1, LayerIndex, 3, projectile->Angle, _gibsImage,
                      _gibsImage->FindAnimation(part), m.Blood, -1, 0, 1.0f);
  CreateSplatterCloud(projectile->X, projectile->Y, 1, 1, LayerIndex, 4, m.Splat);
  return 0;
}
