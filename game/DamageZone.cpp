/*
 * Hurts targets inside an area at fixed intervals and fills that area with short-lived particles.
 * The area is either the zone's rectangle or a circle that grows to its full range, and InZone and
 * SpawnParticles both follow that choice. Update drives everything: growth, expiry on the server,
 * damage, then particles on clients. The zone draws itself only in the editor; in the game, what
 * players see is the separate decals it spawns.
 */
#include "game/DamageZone.h"

#include <algorithm>
#include <cmath>

#include "game/ShotsShared.h"
#include "game/MapObjectRules.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "world/Decal.h"
#include "world/KindImage.h"
#include "world/MapRecord.h"
#include "world/ShaderEntity.h"

using namespace shots;

RF_REGISTER(TDamageZone) {
  t.Field("_damage_per_second", &TDamageZone::_damage_per_second)
      .Meta("name", "Damage+Per+Second")
      .Meta("mode", "float");
  t.Field("_effect", &TDamageZone::_effect).Meta("name", "Effect").Meta("mode", "combo").Meta("items", "None,Fire,Acid");
  t.Field("_range", &TDamageZone::_range).Meta("name", "Range").Meta("mode", "float");
  t.Field("_lifetime", &TDamageZone::_lifetime).Meta("name", "Lifetime").Meta("mode", "int");
  t.Field("_lifetimeTimer", &TDamageZone::_lifetimeTimer);
  t.Field("_damageTimer", &TDamageZone::_damageTimer);
  t.Field("_damageInterval", &TDamageZone::_damageInterval);
  t.Field("_realRange", &TDamageZone::_realRange);
  t.Field("_flamethrowerWeapon", &TDamageZone::_flamethrowerWeapon);
  t.Method("SpawnParticles", &TDamageZone::SpawnParticles);
}

RF_REGISTER(TDamageZoneSnapshot) {}

namespace {
TKindImage zoneImage("pak::Bin\\Graphics\\Objects\\Damage Zone\\Default.ini");
TKindImage fireImage("pak::Bin\\Graphics\\Particles\\Fire.ini");
TKindImage acidImage("pak::Bin\\Graphics\\Particles\\Acid.ini");

float R(float a, float b) { return float(Rnd(a, b)); }
}  // namespace

// Both timers start at creation, so a zone's lifetime counts from when it was made, and the first
// damage comes after one full interval. The flamethrower weapon is passed along with each hit and
// supplies the particle image when no effect is chosen.
TDamageZone::TDamageZone() {
  EditorEnabled = 1;
  EditorName = "Damage Zone";
  Image = zoneImage.Get();
  CollisionBoxWidth = BoundingBoxWidth = FrameWidth();
  CollisionBoxHeight = BoundingBoxHeight = FrameHeight();
  Collision = 0;
  IsSolid = 0;
  _lifetimeTimer = _damageTimer = MilliSecs();
  _flamethrowerWeapon = TWeapon::GetByName("Flamethrower");
}

int TDamageZone::Save(TStream& s) {
  // The default picture is stored as an empty text, which Load turns back into the default.
  WriteMapText(s, Image && Image != zoneImage.Get() ? Image->URL : std::string());
  s.WriteFloat(_damage_per_second);
  s.WriteByte(_effect);
  s.WriteFloat(_range);
  s.WriteInt(_lifetime);
  return TNetworkEntity::Save(s);
}

// Reads in the order Save writes, with the base class last. The image location comes from map
// data, so one that is empty or fails SafeMediaLocation falls back to the default picture instead
// of being opened.
int TDamageZone::Load(TStream& s) {
  const std::string location = ReadMapText(s);
  _damage_per_second = s.ReadFloat();
  _effect = s.ReadByte();
  _range = s.ReadFloat();
  _lifetime = s.ReadInt();
  TNetworkEntity::Load(s);
  if (location.empty() || !SafeMediaLocation(location))
    Image = zoneImage.Get();
  else if (location.size() >= 4 && EqualsNoCase(location.substr(location.size() - 4), ".ini"))
    Image = LoadINIImage(location);
  else
    Image = LoadImage(location, -1);
  // The circle starts again from nothing and grows in Update.
  _realRange = 0;
  // Outside the editor the zone is an invisible area that blocks nobody.
  if (!WorldIsEditor()) {
    Visible = 0;
    Collision = -1;
    IsSolid = 0;
  }
  return 0;
}

// A range of exactly -1 selects the rectangle, tested against the target's collision box.
// Otherwise the centre of the target's bounding box must lie within the current radius, so a
// target whose edge alone touches the circle is not hit.
int TDamageZone::InZone(const TEntity& e) const {
  if (_range == -1.0f)
    return RectsOverlap(int(e.X + e.CollisionBoxX), int(e.Y + e.CollisionBoxY), e.CollisionBoxWidth,
                        e.CollisionBoxHeight, int(X), int(Y), BoundingBoxWidth, BoundingBoxHeight);
  const float cx = e.X + e.BoundingBoxX + e.BoundingBoxWidth / 2.0f;
  const float cy = e.Y + e.BoundingBoxY + e.BoundingBoxHeight / 2.0f;
  return DistanceBetweenPoints(cx, cy, X, Y) <= _realRange ? 1 : 0;
}

int TDamageZone::SpawnParticles() {
  float ax = X + BoundingBoxX, ay = Y + BoundingBoxY, aw = float(BoundingBoxWidth), ah = float(BoundingBoxHeight);
  if (_range > 0) {
    const float cx = ax + aw / 2, cy = ay + ah / 2;
    // Uses the current radius, so the on-screen test below follows the circle as it grows.
    ax = cx - _realRange, ay = cy - _realRange, aw = ah = 2 * _realRange;
  }
  const float vx = WorldCameraX(), vy = WorldCameraY();
  const float vw = float(WorldScreenWidth()), vh = float(WorldScreenHeight());
  // Skips zones more than 10 pixels outside the camera view, which saves making decals nobody
  // would see.
  if (!(ax - 10 < vx + vw && ax + aw + 10 > vx && ay - 10 < vy + vh && ay + ah + 10 > vy)) return 0;
  const double area = _range > 0 ? std::trunc(double(_range) * _range * 3.14159265358979323846)
                                 : double(BoundingBoxWidth) * BoundingBoxHeight;
  // Scales with the area but stays between one particle and the limit per call, so a tiny zone
  // still shows and a huge one cannot flood the world. For a circle the full range counts, even
  // while it is still growing.
  const int count = int(std::min<double>(std::max(area * PARTICLES_PER_SQUARE_PIXEL, 1.0), MAX_PARTICLES_PER_TICK));
  ImageRef image = _effect == 1 ? fireImage.Get()
                   : _effect == 2 ? acidImage.Get()
                                  : (_flamethrowerWeapon ? _flamethrowerWeapon->Projectile_Image : nullptr);
  if (!image) return 0;
  for (int i = 0; i < count; ++i) {
    const float scale = R(0.9f, 1.2f);
    float px, py;
    if (_range > 0) {
      // The distance is drawn evenly along the radius, not over the area, so particles gather more
      // thickly towards the middle.
      const float a = R(0, 360), r = R(0, _realRange);
      px = X + CollisionBoxX - SinD(a) * r;
      py = Y + CollisionBoxY + CosD(a) * r;
    } else {
      px = X + BoundingBoxX + R(0, float(BoundingBoxWidth));
      py = Y + BoundingBoxY + R(0, float(BoundingBoxHeight));
    }
    auto d = NewObject<TDecal>();
    d->Image = image;
    d->_defaultAnimation = image->FindAnimation("idle");
    // Decals remove themselves when their animation ends; the zone keeps no list of them.
    d->_destroyOnAnimationEnd = 1;
    d->_smokePuffWeapon = _flamethrowerWeapon;
    d->BlendMode = 4;
    d->CenterImage = 0;
    d->LayerIndex = LayerIndex;
    d->ScaleX = d->ScaleY = scale;
    d->X = px, d->Y = py;
    if (_effect == 1 && Rand(0, 3) == 0) CreateHeatHazeParticle(px, py, LayerIndex, scale);
  }
  return count;
}

int TDamageZone::Update() {
  // Grows by elapsed time up to the set range. In rectangle mode the result drops to -1 at once,
  // and InZone does not use it there.
  _realRange = std::min(_realRange + RANGE_INCREMENT * Delta(), _range);
  const int now = MilliSecs();
  // Only the server ends a zone, and a negative lifetime means it never expires.
  if (IsServer() && _lifetime >= 0 && now - _lifetimeTimer > _lifetime) {
    Dispose();
    return 0;
  }
  if (now - _damageTimer > _damageInterval) {
    // Turns damage per second into damage per interval: 20 per second at an interval of 250 ms is
    // 5 a hit.
    const float d = float(_damageInterval) / 1000.0f * _damage_per_second;
    for (const EntityRef& e : ProjectileTargetList.Items()) {
      if (e->Disposed || e->Enabled != 1 || e->Visible != 1) continue;
      if (InZone(*e)) e->HitByExplosionDamage(d, Angle, _flamethrowerWeapon);
    }
    // Restarts from the present time, so a long frame causes one hit, not several to catch up.
    _damageTimer = now;
  }
  if (IsClient()) SpawnParticles();
  return TNetworkEntity::Update();
}

int TDamageZone::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }
