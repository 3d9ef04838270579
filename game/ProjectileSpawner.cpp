/*
 * Runs a map object that shoots by itself for as long as _active is set. Load reads the weapon
 * names and builds the private weapon copy, without which Fire does nothing. Update then fires
 * whenever the interval timer has run out and compares _active with _lastActive, so a switch from
 * any source starts or stops the loop sound once. The sound calls act only on clients, while the
 * toggle in OnTriggered acts only on the server.
 */
#include "game/ProjectileSpawner.h"

#include "game/Projectile.h"
#include "game/ShotsShared.h"
#include "core/GraphicsSetup.h"
#include "platform/Clock.h"
#include "world/KindImage.h"
#include "world/MapFunctions.h"
#include "world/MapRecord.h"

using namespace shots;

RF_REGISTER(TProjectileSpawner) {
  t.Field("_active", &TProjectileSpawner::_active);
  t.Field("_lastActive", &TProjectileSpawner::_lastActive);
  t.Field("_weaponName", &TProjectileSpawner::_weaponName).Meta("name", "Weapon Name").Meta("mode", "string");
  t.Field("_weaponModifierName", &TProjectileSpawner::_weaponModifierName)
      .Meta("name", "Weapon Modifier Name")
      .Meta("mode", "string");
  // Fire uses this number as an index into DirectionAngles and Save writes it as one byte, so a
  // new order of directions would turn spawners in existing maps.
  t.Field("_direction", &TProjectileSpawner::_direction)
      .Meta("name", "Direction")
      .Meta("mode", "combo")
      .Meta("items", "North,North East,North West,South,South Eash,South West,East,West");
  t.Field("_weapon", &TProjectileSpawner::_weapon);
  t.Field("_weaponModifier", &TProjectileSpawner::_weaponModifier);
  t.Field("_activeWeapon", &TProjectileSpawner::_activeWeapon);
  t.Field("_fireIntervalTimer", &TProjectileSpawner::_fireIntervalTimer);
  t.Method("InitializeWeapon", &TProjectileSpawner::InitializeWeapon);
  t.Method("CanFire", &TProjectileSpawner::CanFire);
  t.Method("Fire", &TProjectileSpawner::Fire);
  t.Method("StartFiring", &TProjectileSpawner::StartFiring);
  t.Method("StopFiring", &TProjectileSpawner::StopFiring);
}

RF_REGISTER(TProjectileSpawnerSnapshot) { t.Field("_active", &TProjectileSpawnerSnapshot::_active).Meta("Bits", "1"); }

namespace {
TKindImage spawnerImage("pak::Bin\\Graphics\\Objects\\Projectile Spawner\\Default.ini");
}

TProjectileSpawner::TProjectileSpawner() {
  EditorEnabled = 1;
  EditorName = "Projectile Spawner";
  Image = spawnerImage.Get();
  CollisionBoxWidth = FrameWidth();
  CollisionBoxHeight = FrameHeight();
  _fireIntervalTimer = MilliSecs();
}

// Must run again after either name changes, because Fire only looks at the finished copy. If no
// modifier is found, the copy keeps the plain weapon's values.
int TProjectileSpawner::InitializeWeapon() {
  _weapon = TWeapon::GetByName(_weaponName);
  _weaponModifier = TWeapon::GetModifierByName(_weaponModifierName);
  // Always a copy: firing marks the weapon (area hits), and the shared
  // definition must stay as every other holder knows it.
  _activeWeapon = _weapon ? _weapon->Copy() : nullptr;
  if (_activeWeapon && _weaponModifier) _activeWeapon->Merge(*_weaponModifier);
  return 0;
}

int TProjectileSpawner::Save(TStream& s) {
  s.WriteByte(_active);
  WriteShortMapText(s, _weaponName);
  WriteShortMapText(s, _weaponModifierName);
  s.WriteByte(_direction);
  return TNetworkEntity::Save(s);
}

// Reads in exactly the order Save writes. _lastActive is not stored, so a spawner saved as active
// differs from it on the first Update and its loop sound starts then.
int TProjectileSpawner::Load(TStream& s) {
  _active = s.ReadByte();
  _weaponName = ReadShortMapText(s);
  _weaponModifierName = ReadShortMapText(s);
  _direction = s.ReadByte();
  TNetworkEntity::Load(s);
  InitializeWeapon();
  return 0;
}

int TProjectileSpawner::OnTriggered(const EntityRef&) {
  if (IsServer()) _active = _active ? 0 : 1;
  return 0;
}

int TProjectileSpawner::CanFire() { return MilliSecs() >= _fireIntervalTimer ? 1 : 0; }

int TProjectileSpawner::Fire() {
  if (!_activeWeapon || !CanFire()) return 0;
  const int dir = Dir(_direction);
  const float cx = X + FrameWidth() / 2.0f, cy = Y + FrameHeight() / 2.0f;
  auto self = std::static_pointer_cast<TEntity>(shared_from_this());
  // The 180 turns a compass heading into the shot's angle: heading 90 (east) gives 270, and (-sin
  // 270, cos 270) is (1, 0). The image centre serves as both the projectile start and the area
  // anchor, and 255 credits the shot to no client.
  SpawnProjectile(_activeWeapon, X, Y, LayerIndex, float(DirectionAngles[size_t(dir)]) + 180.0f, dir, self, 255, cx, cy,
                  cx, cy, 1.0f, nullptr);
  if (IsClient()) PlaySound(_activeWeapon->Sounds_Fire, 128, 400);
  // Counted from now, not from the time the shot was due: with an interval of 100, a shot due at
  // 1000 but fired at 1016 is followed by one at 1116. Late updates therefore never cause a burst.
  _fireIntervalTimer = int(float(MilliSecs()) + _activeWeapon->Settings_Fire_Interval);
  return 1;
}

int TProjectileSpawner::StartFiring() {
  if (!IsClient() || !_activeWeapon) return 0;
  if (_activeWeapon->Sounds_Fire_Start) PlaySound(_activeWeapon->Sounds_Fire_Start, 128, 400);
  if (_activeWeapon->Sounds_Loop) {
    // Ends a loop still held here before its channel is replaced; afterwards nothing could stop
    // it.
    StopChannel(_firingChannel);
    _firingChannel = PlaySound(_activeWeapon->Sounds_Loop, 128, 400);
  }
  return 0;
}

int TProjectileSpawner::StopFiring() {
  if (!IsClient()) return 0;
  StopChannel(_firingChannel);
  _firingChannel.reset();
  return 0;
}

int TProjectileSpawner::Update() {
  if (_active) Fire();
  if (_active != _lastActive) {
    if (_active)
      StartFiring();
    else
      StopFiring();
    _lastActive = _active;
  }
  // Set anew on each update so that volume changes reach a loop that is already playing.
  if (_firingChannel) SetChannelVolume(_firingChannel, WorkOutSoundVolume(128, 400) * WorldSFXVolume());
  return TNetworkEntity::Update();
}

int TProjectileSpawner::Render() {
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  g->SetScale(ScaleX, ScaleY);
  g->SetRotation(Angle);
  g->SetColor(255, 255, 255);
  ::SetAlpha(Alpha);
  ::SetBlend(BlendMode);
  DrawImage(Image.get(), X, Y, Frame);
  // Scale, rotation, alpha and blend are shared drawing state, so they are put back for whatever
  // draws next.
  g->SetScale(1, 1);
  g->SetRotation(0);
  ::SetAlpha(1);
  ::SetBlend(3);
  return 0;
}

// A spawner can be removed while active, when no further Update would stop the loop.
int TProjectileSpawner::Dispose() {
  if (IsClient()) {
    StopChannel(_firingChannel);
    _firingChannel.reset();
  }
  return TNetworkEntity::Dispose();
}
