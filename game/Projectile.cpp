/*
 * Turns a weapon's settings into shots and runs each shot until it is disposed of. SpawnProjectile
 * picks the path by the weapon's bullet mode: built-in projectiles, a handler from the FireModes
 * list, and on top of either an optional area hit. A launched projectile must have its fields
 * filled in before Initialize, which picks its animations and sounds. After that Update does the
 * work in a fixed order: height, movement, carried victim, entity hits, walls, animation, then the
 * ending. Explosive shots end in two stages, since Explode starts a delay and a later Update deals
 * the damage and disposes.
 */
#include "game/Projectile.h"

#include <algorithm>
#include <cmath>

#include "game/ShotsShared.h"
#include "game/WeaponEffects.h"
#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "game/GameState.h"
#include "world/Collision.h"
#include "world/Decal.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/ShaderEntity.h"

using namespace shots;

// The per-direction animation tables, the two sound channels and _penetrationList are not
// registered here. Initialize fills the tables and channels from the image, the direction and the
// two sounds.
RF_REGISTER(TProjectile) {
  t.Field("_vectorX", &TProjectile::_vectorX);
  t.Field("_vectorY", &TProjectile::_vectorY);
  t.Field("_velocity", &TProjectile::_velocity);
  t.Field("_velocityDropOff", &TProjectile::_velocityDropOff);
  t.Field("_damage", &TProjectile::_damage);
  t.Field("_clientID", &TProjectile::_clientID);
  t.Field("_weapon", &TProjectile::_weapon);
  t.Field("_firer", &TProjectile::_firer);
  t.Field("_direction", &TProjectile::_direction);
  t.Field("_destroyOnCollision", &TProjectile::_destroyOnCollision);
  t.Field("_destroyOnAnimEnd", &TProjectile::_destroyOnAnimEnd);
  t.Field("_stopOnCollision", &TProjectile::_stopOnCollision);
  t.Field("_ignoreFinishAnim", &TProjectile::_ignoreFinishAnim);
  t.Field("_animByDirection", &TProjectile::_animByDirection);
  t.Field("_gibOnPenetration", &TProjectile::_gibOnPenetration);
  t.Field("_onlyExplodeOnDestroy", &TProjectile::_onlyExplodeOnDestroy);
  t.Field("_bounceOnCollision", &TProjectile::_bounceOnCollision);
  t.Field("_useShadow", &TProjectile::_useShadow);
  t.Field("_useBouncing", &TProjectile::_useBouncing);
  t.Field("_fullCollision", &TProjectile::_fullCollision);
  t.Field("_beginAnimation", &TProjectile::_beginAnimation);
  t.Field("_idleAnimation", &TProjectile::_idleAnimation);
  t.Field("_finishAnimation", &TProjectile::_finishAnimation);
  t.Field("_animation", &TProjectile::_animation);
  t.Field("_frameOffset", &TProjectile::_frameOffset);
  t.Field("_penetrationMax", &TProjectile::_penetrationMax);
  t.Field("_pushVictimBack", &TProjectile::_pushVictimBack);
  t.Field("_pushVictimBackSpeed", &TProjectile::_pushVictimBackSpeed);
  t.Field("_pushVictimBackDamageInterval", &TProjectile::_pushVictimBackDamageInterval);
  t.Field("_pushVictimBackMaxDuration", &TProjectile::_pushVictimBackMaxDuration);
  t.Field("_pushVictimBackDamageIntervalTimer", &TProjectile::_pushVictimBackDamageIntervalTimer);
  t.Field("_pushVictimBackMaxDurationTimer", &TProjectile::_pushVictimBackMaxDurationTimer);
  t.Field("_victim", &TProjectile::_victim);
  t.Field("_loopSound", &TProjectile::_loopSound);
  t.Field("_pushBackSound", &TProjectile::_pushBackSound);
  t.Field("_maxRicochet", &TProjectile::_maxRicochet);
  t.Field("_ricochetChance", &TProjectile::_ricochetChance);
  t.Field("_ricochetCount", &TProjectile::_ricochetCount);
  t.Field("previousX", &TProjectile::previousX);
  t.Field("previousY", &TProjectile::previousY);
  t.Field("Height", &TProjectile::Height);
  t.Field("StartHeight", &TProjectile::StartHeight);
  t.Field("BounceDirection", &TProjectile::BounceDirection);
  t.Field("Bouncing", &TProjectile::Bouncing);
  t.Field("BounceCount", &TProjectile::BounceCount);
  t.Field("_fuseDelay", &TProjectile::_fuseDelay);
  t.Field("_fuseTimer", &TProjectile::_fuseTimer);
  t.Field("_smallSpawnCount", &TProjectile::_smallSpawnCount);
  t.Field("_exploding", &TProjectile::_exploding);
  t.Field("_explodeTimer", &TProjectile::_explodeTimer);
  t.Field("_travelDistance", &TProjectile::_travelDistance);
  t.Field("_travelDistanceBeforeVisible", &TProjectile::_travelDistanceBeforeVisible);
  t.Field("_endScale", &TProjectile::_endScale);
  t.Field("_initialScale", &TProjectile::_initialScale);
  t.Field("_scaleIncrement", &TProjectile::_scaleIncrement);
  t.Field("_scaleDropoff", &TProjectile::_scaleDropoff);
  t.Field("_disposeOfThisFrame", &TProjectile::_disposeOfThisFrame);
  t.Field("FakeRenderingLayerIndex", &TProjectile::FakeRenderingLayerIndex);
  t.Method("CollidingObject", &TProjectile::CollidingObject);
  t.Method("CollidingObjectAt", &TProjectile::CollidingObjectAt);
  t.Method("CheckExplosionRadius", &TProjectile::CheckExplosionRadius);
  t.Method("Explode", &TProjectile::Explode);
  t.Method("Initialize", &TProjectile::Initialize);
}

namespace {
// Weapon files are outside input: counts they give are kept within reason.
constexpr int MAX_PROJECTILES_PER_SHOT = 256;
constexpr int MAX_SMALL_EXPLOSIONS = 256;
// A projectile steps back out of a wall at most this many pixels.
constexpr int MAX_STEP_BACK = 256;

// The comparison ignores case. The answer decides whether the fuse counts, how far out the nose is
// for wall tests, and whether the shot ends in Explode or in a plain Dispose.
bool Explosive(const TWeapon& w) { return EqualsNoCase(w.Settings_Damage_Type, "explosive"); }

// Negative counts become 0, so a loop over the result simply does not run: with a limit of 256, -3
// gives 0 and 300 gives 256.
int Clamp(int n, int most) { return n < 0 ? 0 : (n > most ? most : n); }

float R(float a, float b) { return float(Rnd(a, b)); }

// Whether an oriented rectangle (centre c, half extents along unit axes u
// and v) meets an axis-aligned box: the separating-axis test.
bool OrientedRectMeetsBox(float cx, float cy, float ux, float uy, float hu, float vx, float vy, float hv, float bx,
                          float by, float bw, float bh) {
  // All four tests compare the distance between the two centres, measured along one axis, with the
  // sum of both half sizes along that axis. One axis with a gap is enough to prove the shapes
  // apart.
  const float bcx = bx + bw / 2, bcy = by + bh / 2, dx = bcx - cx, dy = bcy - cy;
  // Box axes.
  const float ex = hu * std::fabs(ux) + hv * std::fabs(vx), ey = hu * std::fabs(uy) + hv * std::fabs(vy);
  // Unrotated, with hu 32 and hv 10, ex is 32. A box 16 wide is then apart once its centre is more
  // than 8 + 32 = 40 away in x. At exactly 40 the edges touch, and that counts as meeting.
  if (std::fabs(dx) > bw / 2 + ex) return false;
  if (std::fabs(dy) > bh / 2 + ey) return false;
  // Rectangle axes.
  if (std::fabs(dx * ux + dy * uy) > hu + bw / 2 * std::fabs(ux) + bh / 2 * std::fabs(uy)) return false;
  if (std::fabs(dx * vx + dy * vy) > hv + bw / 2 * std::fabs(vx) + bh / 2 * std::fabs(vy)) return false;
  return true;
}

// The area weapon's rectangle: width wide across the line of fire, length
// long from the anchor forward along the facing angle a'.
void AreaTest(TWeapon& w, const EntityRef& firer, int layer, float facing, float ax, float ay, float damageFactor) {
  MapRef map = WorldMap();
  if (!map) return;
  const float width = float(w.Settings_Aoe_Width), length = float(w.Settings_Aoe_Height);
  // A weapon with no width or no length has no area, so nothing is hit and no mark is changed.
  if (width <= 0 || length <= 0) return;
  // Local (u across, v forward) rotated by facing - 180 in screen space.
  const float rot = facing - 180;
  // The caller passes the shot angle less 180, so rot comes back to the shot angle, give or take a
  // full turn. For angle 0, facing is -180 and rot is -360: across is (1, 0) and forward is (0,
  // 1), down the screen, the same heading a projectile fired at angle 0 takes.
  const float c = CosD(rot), s = SinD(rot);
  const float ux = c, uy = s;    // across
  const float vx = -s, vy = c;   // forward
  const float u0 = -float(w.Settings_Aoe_Width / 2), u1 = u0 + width;
  // The four corners give an upright box around the rotated rectangle. It is a coarse first query
  // that may catch too much at the corners, and the exact test below sorts that out.
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (float u : {u0, u1}) {
    for (float v : {0.0f, length}) {
      const float px = ax + u * ux + v * vx, py = ay + u * uy + v * vy;
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
  }
  // The centre comes from u0 and u1 rather than being taken as 0, so it stays right if halving the
  // width rounded u0.
  const float cu = (u0 + u1) / 2, cv = length / 2;
  const float cx = ax + cu * ux + cv * vx, cy = ay + cu * uy + cv * vy;
  std::vector<TEntity*> inside;
  for (const ObjectRef& hit : map->RectCollide(minX, minY, maxX - minX + 1, maxY - minY + 1, layer, 1, 0)) {
    auto* e = dynamic_cast<TEntity*>(hit.get());
    if (!e) continue;
    if (OrientedRectMeetsBox(cx, cy, ux, uy, width / 2, vx, vy, length / 2, e->X + e->CollisionBoxX,
                             e->Y + e->CollisionBoxY, float(e->CollisionBoxWidth), float(e->CollisionBoxHeight)))
      inside.push_back(e);
  }
  // With nothing caught, the marks on the targets are left as they are.
  if (inside.empty()) return;
  const ObjectRef weapon = w.shared_from_this();
  const bool firerIsPlayer = firer && IsPlayer(*firer);
  // The walk goes over the target list and not over what was caught, because targets that have
  // stepped out of the area need their mark cleared too. The firer, hidden or disabled targets
  // and, without friendly fire, fellow players are passed over.
  for (const EntityRef& e : ProjectileTargetList.Items()) {
    if (e == firer) continue;
    if (e->Enabled != 1 || e->Visible != 1) continue;
    if (!FriendlyFire() && firerIsPlayer && IsPlayer(*e)) continue;
    const bool in = std::find(inside.begin(), inside.end(), e.get()) != inside.end();
    if (in) {
      // The mark makes a hit happen on entry. A target still carrying this weapon's mark from an
      // earlier call is not hit again while it stays inside; its counter just goes back to 0. Once
      // it is found outside, the mark goes and the next entry hits again.
      if (e->_aoeWeaponLastFrame != weapon) {
        w._aoeHitEnemy = 1;
        e->HitByAOE(weapon, w.Settings_Aoe_Damage * damageFactor, facing);
      }
      e->_aoeWeaponLastFrame = weapon;
      e->_aoeWeaponLastFrameCounter = 0;
    } else if (e->_aoeWeaponLastFrame == weapon) {
      e->_aoeWeaponLastFrame.reset();
      e->_aoeWeaponLastFrameCounter = 0;
    }
  }
}

// A shot starts d pixels behind the muzzle so that it hits a zombie at the
// shooter's side; with the shooter's back to a wall that start lies in the
// wall, and the shot would end there before it flew. It starts at the wall's
// face instead and is drawn from the same point past the muzzle.
void StartClearOfWalls(TProjectile& p, float mx, float my, float s, float d, float v) {
  // The probe goes through CollidingObjectAt, which reads Angle, LayerIndex, _animByDirection,
  // _weapon and _firer, so the caller must have set those first. A distance of 0 means the shot
  // starts at the muzzle and there is nothing to shorten.
  if (d <= 0 || !WorldMap()) return;
  float back = 0;
  for (float t = 1; t <= d; t += 1) {
    const ObjectRef o = p.CollidingObjectAt(mx + t * SinD(s), my - t * CosD(s));
    // Targets beside the shooter are what the offset is for; walls end it.
    auto* e = dynamic_cast<TEntity*>(o.get());
    // Meeting a zombie or a listed target does not shorten the offset. Anything else that blocks
    // ends the walk, and back keeps the last distance that was clear.
    if (o && !(e && (IsZombie(*e) || e->InProjectileTargetList == 1))) break;
    back = t;
  }
  if (back >= d) return;
  p.X = mx + back * SinD(s);
  p.Y = my - back * CosD(s);
  // The hidden stretch shrinks by as much as the start moved forward, so the shot appears at the
  // same spot. With d 30, v 20 and a clear distance of 25, it is hidden for 20 - (30 - 25) = 15
  // pixels; both 30 - 20 and 25 - 15 put it 10 pixels behind the muzzle.
  p._travelDistanceBeforeVisible = std::max(0.0f, v - (d - back));
}

void LaunchProjectiles(const WeaponRef& weapon, float x, float y, int layer, float angle, int direction,
                       const EntityRef& firer, int clientID, float startX, float startY, float damageFactor, float d,
                       float v) {
  const TWeapon& w = *weapon;
  const int dir = Dir(direction);
  const float spread = w.Projectile_Spread;
  // With an increment the shots fan out evenly from the left edge of the spread: angle 90, spread
  // 30 and increment 10 give 75, 85, 95 and so on. An increment of 0 scatters them at random
  // within half the spread either side of the angle.
  const float base = angle - spread / 2;
  // The random count is capped, and a negative one launches nothing.
  const int n = Clamp(Rand(w.Projectile_Spawn_Min, w.Projectile_Spawn_Max), MAX_PROJECTILES_PER_SHOT);
  const float mx = x + w.Settings_Muzzle_Offset_X[size_t(dir)], my = y + w.Settings_Muzzle_Offset_Y[size_t(dir)];
  for (int i = 0; i < n; ++i) {
    const float s = w.Projectile_Spread_Increment != 0 ? base + float(i) * w.Projectile_Spread_Increment
                                                       : angle + R(-spread / 2, spread / 2);
    auto p = NewObject<TProjectile>();
    p->Image = w.Projectile_Image;
    p->NormalImage = w.Projectile_NormalImage;
    p->HasNormalMap = w.Projectile_NormalImage ? 1 : 0;
    // The three settings are applied in turn and the last one that holds wins: a specific angle
    // beats a random one, which beats the flight angle. The offset is added to whichever is left.
    // This changes Angle alone; the flight direction below still comes from s.
    if (w.Projectile_Rotate_To_Angle == 1) p->Angle = s;
    if (w.Projectile_Randomise_Angle == 1) p->Angle = R(0, 360);
    if (w.Projectile_Specific_Angle != -1) p->Angle = w.Projectile_Specific_Angle;
    p->Angle += w.Projectile_Angle_Offset;
    // A start coordinate of -1 means none was given. If either is -1 the shot starts d pixels
    // behind the muzzle, against its direction of flight.
    if (startX != -1 && startY != -1) {
      p->X = startX, p->Y = startY;
    } else {
      p->X = mx + d * SinD(s);
      p->Y = my - d * CosD(s);
    }
    p->LayerIndex = layer + w.Projectile_Layer_Offset;
    p->_travelDistanceBeforeVisible = v;
    p->_direction = direction;
    p->_damage = R(w.Projectile_Damage_Min, w.Projectile_Damage_Max) * damageFactor;
    p->_velocity = R(w.Projectile_Speed_Min, w.Projectile_Speed_Max);
    p->_velocityDropOff = R(w.Projectile_Speed_Dropoff_Min, w.Projectile_Speed_Dropoff_Max);
    // Sine and cosine make this a unit vector, so _velocity alone sets the speed, and one step of
    // the vector in the wall code is one pixel.
    p->_vectorX = -SinD(s);
    p->_vectorY = CosD(s);
    p->_endScale = R(w.Projectile_Scale_Min, w.Projectile_Scale_Max);
    p->_initialScale = w.Projectile_Initial_Scale;
    p->_scaleIncrement = w.Projectile_Scale_Increment;
    p->_scaleDropoff = w.Projectile_Scale_Dropoff;
    p->ScaleX = p->ScaleY = w.Projectile_Initial_Scale;
    p->_clientID = clientID;
    p->_firer = firer;
    p->_weapon = weapon;
    p->BlendMode = w.Projectile_Blend_Mode;
    p->_destroyOnCollision = w.Projectile_Destroy_On_Collision;
    p->_destroyOnAnimEnd = w.Projectile_Destroy_On_Anim_End;
    p->_stopOnCollision = w.Projectile_Stop_On_Collision;
    p->_ignoreFinishAnim = w.Projectile_Ignore_Finish_Anim;
    p->_animByDirection = w.Projectile_Anim_By_Direction;
    p->_gibOnPenetration = w.Projectile_Gib_On_Penetration;
    p->_onlyExplodeOnDestroy = w.Projectile_Only_Explode_On_Destroy;
    p->_bounceOnCollision = w.Projectile_Bounce_On_Collision;
    p->_useShadow = w.Projectile_Use_Shadow;
    p->_useBouncing = w.Projectile_Use_Bouncing;
    // An image that does not turn with the shot has no meaningful nose, so entity hits use its
    // whole frame; a turned one is tested at a single nose point.
    p->_fullCollision = w.Projectile_Rotate_To_Angle == 0 ? 1 : 0;
    p->_penetrationMax = w.Projectile_Penetration;
    p->_loopSound = w.Sounds_Projectile_Loop;
    p->_pushBackSound = w.Sounds_Projectile_Push_Back;
    p->_pushVictimBack = w.Projectile_Push_Victim_Back;
    p->_pushVictimBackSpeed = w.Projectile_Push_Victim_Back_Speed;
    p->_pushVictimBackDamageInterval = w.Projectile_Push_Victim_Back_Damage_Interval;
    p->_pushVictimBackMaxDuration = w.Projectile_Push_Victim_Back_Max_Duration;
    p->_fuseDelay = Rand(w.Projectile_Fuse_Delay_Min, w.Projectile_Fuse_Delay_Max);
    p->_smallSpawnCount = Rand(w.Explosion_Small_Spawn_Min, w.Explosion_Small_Spawn_Max);
    p->_maxRicochet = w.Projectile_Max_Ricochet;
    p->_ricochetChance = w.Projectile_Ricochet_Chance;
    p->_frameOffset = Rand(w.Projectile_Frame_Offset_Min, w.Projectile_Frame_Offset_Max);
    // This has to follow the assignments above, which the wall probe reads, and come before the
    // start height is added to Y, so that the probe runs at muzzle level. An explicitly given
    // start is left as it is.
    if (startX == -1 || startY == -1) StartClearOfWalls(*p, mx, my, s, d, v);
    if (w.Projectile_Use_Bouncing == 1) {
      // Y becomes the ground position and Height the distance above it. Drawing subtracts Height,
      // so a start height of 20 moves Y down by 20 yet the image first appears where the muzzle
      // put it, with the shadow 20 pixels below.
      p->Y += float(w.Projectile_Start_Height);
      p->Height = p->StartHeight = float(w.Projectile_Start_Height);
      p->Bouncing = 1;
    }
    // Initialize comes last because it reads the image, the direction and the sounds set above.
    p->Initialize();
  }
}
}  // namespace

// ---- firing modes ----

std::vector<std::pair<std::string, TFireMode>>& FireModes() {
  // A local static is built on first use, so a mode can be added during static initialisation in
  // another source file whatever order those files start in.
  static std::vector<std::pair<std::string, TFireMode>> modes;
  return modes;
}

// The first entry whose name matches wins, ignoring case. The pointer leads into the vector, so it
// must not be kept across an addition to the list, which may move the entries.
const TFireMode* FindFireMode(const std::string& mode) {
  for (const auto& [name, handler] : FireModes())
    if (EqualsNoCase(name, mode)) return &handler;
  return nullptr;
}

// Returns 0 if there is no weapon or the mode's handler refuses the shot, and 1 otherwise, even
// where this machine leaves the flying to others. A mode nobody handles is not an error: the area
// hit below still takes place.
int SpawnProjectile(const WeaponRef& weapon, float x, float y, int layer, float angle, int direction,
                    const EntityRef& firer, int clientID, float startX, float startY, float areaX, float areaY,
                    float damageFactor, const ObjectRef& meta) {
  if (!weapon) return 0;
  TWeapon& w = *weapon;
  // d is how far behind the muzzle a shot starts and v how far it flies unseen. Area weapons and
  // those set to no offset use 0 for both, so they start at the muzzle and show at once.
  float d = 30, v = 20.0f;
  if (w.Settings_Use_Aoe == 1 || w.Settings_No_Offset == 1) d = v = 0;
  // Cleared for each shot before AreaTest can set it, so afterwards it tells whether this shot
  // newly hit something.
  w._aoeHitEnemy = 0;
  const bool client = IsClient();
  // Clients fly every shot; the server only the ones whose hits it decides
  // (turrets, projectile spawners, whatever no client owns).
  const bool flies = client || w.ServerDecidesHits();
  if (client) SpawnSmokePuff(w, x, y, layer, direction, int(startX), int(startY), -1);
  const std::string mode = ToLower(w.Settings_Bullet_mode);
  if (mode == "projectile") {
    if (flies)
      LaunchProjectiles(weapon, x, y, layer, angle, direction, firer, clientID, startX, startY, damageFactor, d, v);
  } else if (const TFireMode* handler = FindFireMode(mode); handler && handler->Spawn) {
    TShot shot{weapon, x, y, layer, angle, direction, firer, clientID, startX, startY, areaX, areaY, damageFactor, meta};
    // A refused shot returns here, before the area hit, though a client has already shown its
    // smoke puff.
    if (handler->Spawn(shot) == 0) return 0;
  }
  if (flies && w.Settings_Use_Aoe == 1) {
    const int dir = Dir(direction);
    const float mx = x + w.Settings_Muzzle_Offset_X[size_t(dir)], my = y + w.Settings_Muzzle_Offset_Y[size_t(dir)];
    const float facing = angle - 180;
    // The anchor lies 16 pixels behind the muzzle: for angle 0 the shot flies down the screen,
    // facing is -180, and ay comes out as my - 16. A caller that gives both area coordinates
    // replaces the anchor altogether.
    float ax = mx - 16 * SinD(facing), ay = my + 16 * CosD(facing);
    if (areaX != -1 && areaY != -1) ax = areaX, ay = areaY;
    AreaTest(w, firer, layer, facing, ax, ay, damageFactor);
  }
  return 1;
}

// A weapon can be placed unless its mode has a CanPlace handler that says otherwise; no weapon at
// all gives 0. The shot handed over has no firer, so a handler must cope with a null one.
int CanPlace(const WeaponRef& weapon, float x, float y, int direction, float angle, int layer, int clientID) {
  if (!weapon) return 0;
  const TFireMode* handler = FindFireMode(ToLower(weapon->Settings_Bullet_mode));
  if (!handler || !handler->CanPlace) return 1;
  TShot shot{weapon, x, y, layer, angle, direction, nullptr, clientID};
  return handler->CanPlace(shot);
}

// Works like CanPlace: no weapon gives 0, a mode without a preview gives 1 and draws nothing, and
// the handler gets a shot with a null firer.
int DrawPreview(const WeaponRef& weapon, float x, float y, int direction, float angle, int layer, int clientID) {
  if (!weapon) return 0;
  const TFireMode* handler = FindFireMode(ToLower(weapon->Settings_Bullet_mode));
  if (!handler || !handler->DrawPreview) return 1;
  TShot shot{weapon, x, y, layer, angle, direction, nullptr, clientID};
  return handler->DrawPreview(shot);
}

// ---- TProjectile ----

TProjectile::TProjectile() { _fuseTimer = MilliSecs(); }

// Must run after the image, direction and sounds are set, since it reads them once; changing them
// later has no effect on the animations or channels picked here.
int TProjectile::Initialize() {
  for (size_t d = 0; d < 8; ++d) {
    auto find = [&](const std::string& phase) -> AnimationRef {
      if (!Image) return nullptr;
      // The animation for the direction is preferred, such as "idle_" plus the direction's name,
      // and the plain "idle" stands in for it. Neither need exist, so the table entries may be
      // null.
      if (AnimationRef a = Image->FindAnimation(phase + "_" + DirectionNames[d])) return a;
      return Image->FindAnimation(phase);
    };
    _beginAnimations[d] = find("begin");
    _idleAnimations[d] = find("idle");
    _finishAnimations[d] = find("finish");
  }
  // Each projectile plays its own copy: the image's animations are shared
  // by every shot, and one shot's restart or end must not reach the others.
  auto own = [](const AnimationRef& a) -> AnimationRef {
    if (!a) return nullptr;
    AnimationRef c = a->Clone();
    c->Restart();
    return c;
  };
  const size_t dir = size_t(Dir(_direction));
  _beginAnimation = own(_beginAnimations[dir]);
  _idleAnimation = own(_idleAnimations[dir]);
  _finishAnimation = own(_finishAnimations[dir]);
  // An image without a begin animation starts in idle. If it has neither, _animation stays null
  // and the shot flies on with a still frame.
  _animation = _beginAnimation ? _beginAnimation : _idleAnimation;
  if (_animation) Frame = _animation->StartFrame;
  if (IsClient()) {
    auto quiet = [](const SoundRef& sound) -> AudioChannelRef {
      if (!sound) return nullptr;
      AudioChannelRef ch = CueSound(sound);
      if (ch) {
        // Both sounds start silent and keep running. Update then turns one up and the other down
        // as a victim is caught or let go, without restarting them.
        SetChannelVolume(ch, 0);
        ResumeChannel(ch);
      }
      return ch;
    };
    _loopSoundChannel = quiet(_loopSound);
    _pushBackChannel = quiet(_pushBackSound);
  }
  return 0;
}

ObjectRef TProjectile::CollidingObject() {
  MapRef map = WorldMap();
  if (!map) return nullptr;
  const float h = float(FrameHeight());
  float px = X, py = Y;
  if (_animByDirection != 1) {
    // The nose is the frame height ahead of the position along Angle: at angle 0 and height 16 it
    // is 16 pixels further down. Explosive shots use a quarter of that, 4 pixels, so they sink
    // deeper into a wall before it counts. Images animated by direction are tested at the position
    // itself.
    const float reach = _weapon && Explosive(*_weapon) ? h * 0.25f : h;
    px = X - SinD(Angle) * reach;
    py = Y + CosD(Angle) * reach;
  }
  for (const ObjectRef& hit : map->RectCollide(px, py, 1, 1, LayerIndex, 0, 0)) {
    if (!hit || hit.get() == this) continue;
    if (auto* tile = dynamic_cast<TMapTile*>(hit.get())) {
      if (tile->CollisionMode == 0) return hit;
      continue;
    }
    auto* e = dynamic_cast<TEntity*>(hit.get());
    // The firer, players and other projectiles do not stop a shot here. Hits on players are judged
    // in Update, where friendly fire is taken into account.
    if (!e || e == _firer.get() || IsPlayer(*e) || e->IsA<TProjectile>()) continue;
    if (IsZombie(*e)) {
      if (IsDecapitatedZombie(*e)) continue;
      return hit;
    }
    // A target counts even if it is not solid, so the caller must be ready to get an entity the
    // shot has already passed through; Update checks its penetration list for that.
    if (e->Collision == 0 || e->InProjectileTargetList == 1) return hit;
  }
  return nullptr;
}

// Moves the projectile there for the length of the test and puts it back. Angle stays as it is, so
// the point tested is the nose of a shot standing at (x, y), not (x, y) itself.
ObjectRef TProjectile::CollidingObjectAt(float x, float y) {
  const float ox = X, oy = Y;
  X = x, Y = y;
  ObjectRef hit = CollidingObject();
  X = ox, Y = oy;
  return hit;
}

// A wall at a point: a tile that stops shots, or a solid object that is no
// target (a closed door); actors and targets are the entity hits' to judge.
bool TProjectile::WallAt(float x, float y) {
  // The point is tested exactly as given, with no nose offset added, so a caller passes the nose
  // position.
  MapRef map = WorldMap();
  if (!map) return false;
  for (const ObjectRef& hit : map->RectCollide(x, y, 1, 1, LayerIndex, 0, 0)) {
    if (!hit || hit.get() == this) continue;
    if (auto* tile = dynamic_cast<TMapTile*>(hit.get())) {
      if (tile->CollisionMode == 0) return true;
      continue;
    }
    auto* e = dynamic_cast<TEntity*>(hit.get());
    if (!e || e == _firer.get() || IsPlayer(*e) || IsZombie(*e) || e->IsA<TProjectile>()) continue;
    if (e->Collision == 0 && e->InProjectileTargetList != 1) return true;
  }
  return false;
}

// Deals the shot's own _damage, rolled at launch, out to the weapon's maximum radius. Without a
// weapon there is no radius to use and nothing is hurt.
int TProjectile::CheckExplosionRadius() {
  if (!_weapon) return 0;
  ApplyExplosionDamage(*this, _damage, _weapon->Explosion_Radius_Max, _weapon);
  return 0;
}

// Shows the blast on clients and starts the delay, but deals no damage itself. Update applies the
// damage once EXPLODE_DELAY has passed, so the object must live on, hidden, until then.
int TProjectile::Explode() {
  const int now = MilliSecs();
  if (IsClient() && _weapon) {
    const TWeapon& w = *_weapon;
    if (w.Explosion_Image_Large) {
      auto big = NewObject<TDecal>();
      big->Image = w.Explosion_Image_Large;
      big->X = X, big->Y = Y;
      big->LayerIndex = LayerIndex + 1;
      big->_defaultAnimation = w.Explosion_Image_Large->FindAnimation("explode");
      big->_destroyOnAnimationEnd = 1;
      big->_playSound = w.Sounds_Explode;
      big->_smokePuffWeapon = _weapon;
      big->CenterImage = 0;
    }
    const int count = Clamp(_smallSpawnCount, MAX_SMALL_EXPLOSIONS);
    for (int i = 0; i < count && w.Explosion_Image_Small; ++i) {
      auto small = NewObject<TDecal>();
      small->Image = w.Explosion_Image_Small;
      small->_defaultAnimation = w.Explosion_Image_Small->FindAnimation("explode");
      small->_destroyOnAnimationEnd = 1;
      small->_smokePuffWeapon = _weapon;
      small->LayerIndex = LayerIndex;
      // A random direction and a random distance place the small blasts. As the distance is drawn
      // evenly, they gather more thickly near the centre than at the rim.
      const float theta = R(0, 360), r = R(0, w.Explosion_Radius_Max);
      small->X = X - SinD(theta) * r;
      small->Y = Y + CosD(theta) * r;
      small->_delay = Rand(int(w.Explosion_Small_Delay_Min), int(w.Explosion_Small_Delay_Max));
    }
    CreateRippleEffect(int(X + BoundingBoxX + BoundingBoxWidth / 2.0f), int(Y + BoundingBoxY + BoundingBoxHeight / 2.0f),
                       LayerIndex, 5000, 1.0f, w.Explosion_Shockwave_Scale);
    WorldHost().ShakeCamera(5.0f, 500);
    // Other projectiles of this same weapon object inside the radius are removed without exploding
    // themselves. A radius of 0 turns this off.
    if (w.Explosion_Clearance_Radius != 0) {
      for (const EntityRef& e : EntityList.Items()) {
        if (e.get() == this || e->Disposed || !e->IsA<TProjectile>()) continue;
        auto& other = static_cast<TProjectile&>(*e);
        if (other._weapon == _weapon &&
            DistanceBetweenPoints(X, Y, other.X, other.Y) < w.Explosion_Clearance_Radius)
          other.Dispose();
      }
    }
  }
  _explodeTimer = now;
  _exploding = 1;
  Visible = 0;
  return 0;
}

int TProjectile::Update() {
  if (Disposed) return 0;
  // This strong reference keeps the shot alive to the end of the function, even if a hit or
  // Dispose drops the others.
  auto self = std::static_pointer_cast<TProjectile>(shared_from_this());
  const int now = MilliSecs();
  const bool explosive = _weapon && Explosive(*_weapon);
  bool dispose = false;

  // (0, 0) stands for no previous position yet. Taking the current one keeps the first wall sweep
  // from starting at the map's corner.
  if (previousX == 0 && previousY == 0) previousX = X, previousY = Y;
  if (_disposeOfThisFrame == 1) {
    _disposeOfThisFrame = 0;
    dispose = true;
  }

  if (_loopSoundChannel) SetChannelVolume(_loopSoundChannel, _victim ? 0.0f : WorkOutSoundVolume(128, 400));
  if (_pushBackChannel) SetChannelVolume(_pushBackChannel, _victim ? WorkOutSoundVolume(128, 400) : 0.0f);

  // An exploding shot no longer moves, hits or animates; it just waits out the delay, then deals
  // its damage and goes.
  if (_exploding == 1) {
    if (now - _explodeTimer > EXPLODE_DELAY) {
      CheckExplosionRadius();
      Dispose();
      return 0;
    }
  } else {
    // Height bounce.
    if (_useBouncing == 1 && Bouncing == 1) {
      // Height falls by a fixed step to 0, where StartHeight is cut by BOUNCE_REDUCTION, and then
      // climbs to that lower top. Bouncing stops on the ground once the next top would be below
      // BOUNCE_MINIMUM.
      if (BounceDirection == 0) {
        Height -= BOUNCE_ACCELERATION;
        if (Height <= 0) {
          Height = 0;
          StartHeight *= BOUNCE_REDUCTION;
          BounceDirection = 1;
          ++BounceCount;
          if (StartHeight < BOUNCE_MINIMUM) Bouncing = 0;
        }
      } else {
        Height += BOUNCE_ACCELERATION;
        if (Height >= StartHeight) {
          Height = StartHeight;
          BounceDirection = 0;
        }
      }
    }
    // Fuse.
    if (explosive && _fuseDelay != -1 && now - _fuseTimer > _fuseDelay) dispose = true;

    // Once the finish animation plays, the shot stands still and can hit nothing more; only the
    // animation block below still acts on it.
    if (!_animation || _animation != _finishAnimation) {
      // Movement.
      const float delta = Delta();
      // While a victim is carried, the shot moves with it in the carry step below instead of
      // flying on its own.
      if (!_victim) {
        X += _vectorX * _velocity * delta;
        Y += _vectorY * _velocity * delta;
      }
      _velocity *= _velocityDropOff;
      _initialScale *= _scaleIncrement;
      // The scale is multiplied up every update but shown no larger than _endScale. From 0.5 with
      // an increment of 1.5 it runs 0.75, 1.125, and an end scale of 1 caps the second.
      ScaleX = ScaleY = std::min(_endScale, _initialScale);
      if (IsClient() && _weapon && _weapon->Smoke_Trail_Image) SpawnSmokeTrail(*_weapon, X, Y, LayerIndex);

      // The carried victim.
      if (_victim) {
        // The local copy keeps the victim alive through this block, even after _victim is reset.
        EntityRef victim = _victim;
        const bool actor = IsZombie(*victim) || IsPlayer(*victim);
        if (actor) SetUnderOutsideControl(*victim, 1);
        const float stepX = _vectorX * _pushVictimBackSpeed * delta, stepY = _vectorY * _pushVictimBackSpeed * delta;
        // If the victim cannot move, the shot stays too, so the pair remain together against an
        // obstacle until the time runs out.
        if (victim->CanMoveTo(victim->X + stepX, victim->Y + stepY)) {
          victim->X += stepX, victim->Y += stepY;
          X += stepX, Y += stepY;
        }
        if (now - _pushVictimBackDamageIntervalTimer > _pushVictimBackDamageInterval) {
          _pushVictimBackDamageIntervalTimer = now;
          // The carry deals damage by interval, not by contact. The two -1 values take the place
          // of the nose position passed for an ordinary hit.
          victim->HitByProjectile(self, -1, -1);
          if (_gibOnPenetration == 1) SpawnGibOf(*victim, self);
        }
        // A dead or disposed victim is just dropped. One that outlasts the carry gets its own
        // control back, and since it stays in _penetrationList it is not caught again by this
        // shot.
        if (victim->Disposed || (actor && ActorDead(*victim))) {
          _victim.reset();
        } else if (now - _pushVictimBackMaxDurationTimer > _pushVictimBackMaxDuration) {
          if (actor) SetUnderOutsideControl(*victim, 0);
          _victim.reset();
        }
      }

      // A wall crossed on the way to the nose (the shot began inside a
      // closed door its shooter stands against, or flew past a thin one):
      // the nose goes back to the wall, so that nothing beyond it is hit and
      // the walls below end the shot there.
      if (!_victim && (_destroyOnCollision == 1 || _bounceOnCollision == 1 || _stopOnCollision == 1)) {
        // The reach must match the one in CollidingObject. Otherwise the nose put back at the wall
        // here would not be the point the wall code tests afterwards.
        const float reach = _animByDirection != 1 ? (explosive ? float(FrameHeight()) * 0.25f : float(FrameHeight())) : 0;
        const float ox = -SinD(Angle) * reach, oy = CosD(Angle) * reach;
        const float ax = previousX + ox, ay = previousY + oy, bx = X + ox, by = Y + oy;
        const float length = DistanceBetweenPoints(ax, ay, bx, by);
        // Probes lie no more than WALL_PROBE_STEP apart along the nose's path since the last
        // update. At least one step is taken, so a shot that has not moved is probed as well and
        // nothing divides by 0.
        const int steps = std::max(1, int(std::ceil(length / WALL_PROBE_STEP)));
        for (int i = 0; i <= steps; ++i) {
          const float t = float(i) / float(steps);
          const float px = ax + (bx - ax) * t, py = ay + (by - ay) * t;
          if (!WallAt(px, py)) continue;
          // Taking off the nose offset turns the wall point back into a shot position. A wall met
          // at the last probe needs no change, because the nose is already there.
          if (i < steps) X = px - ox, Y = py - oy;
          break;
        }
      }

      // Entity hits.
      if (_damage != 0 && !_victim && _stopOnCollision != 1) {
        const float ih = float(FrameHeight()), iw = float(FrameWidth());
        const bool friendly = FriendlyFire();
        EntityList.ForEach([&](const EntityRef& e) {
          // Tested again before each entity and once after the walk, so if a hit disposes of the
          // shot, it strikes nothing further and skips the wall code.
          if (Disposed) return false;
          if (e == _firer || e.get() == this) return true;
          if (e->InProjectileTargetList != 1) return true;
          const bool zombie = IsZombie(*e);
          if (zombie && IsDecapitatedZombie(*e)) return true;
          // A shot lasts many updates and can overlap the same target in several of them; this
          // list limits it to one hit per target.
          if (std::find(_penetrationList.begin(), _penetrationList.end(), e) != _penetrationList.end()) return true;
          if (e->Enabled != 1 || e->Visible != 1) return true;
          // Without friendly fire players are spared, except from a shot whose _clientID is 255.
          if (!friendly && _clientID != 255 && IsPlayer(*e)) return true;
          // For entity hits the nose is a full frame height out whatever the damage type, unlike
          // the quarter used for explosives against walls.
          const float noseX = X - SinD(Angle) * ih, noseY = Y + CosD(Angle) * ih;
          const int bx = int(e->X + e->BoundingBoxX), by = int(e->Y + e->BoundingBoxY);
          const bool overlap =
              _fullCollision == 1
                  ? RectsOverlap(int(X - ImageHandleX(Image)), int(Y - ImageHandleY(Image)), int(iw), int(ih), bx, by,
                                 e->BoundingBoxWidth, e->BoundingBoxHeight) == 1
                  : RectsOverlap(int(noseX), int(noseY), 1, 1, bx, by, e->BoundingBoxWidth, e->BoundingBoxHeight) == 1;
          if (!overlap) return true;
          // Catching a victim deals no damage at this point; the carry step does that from the
          // next update on. Listing it now keeps it from being hit again after its release.
          if (_pushVictimBack == 1) {
            _victim = e;
            _pushVictimBackMaxDurationTimer = now;
            _penetrationList.push_back(e);
            if (IsClient() && _loopSound) {
              StopChannel(_loopSoundChannel);
              _loopSoundChannel = ::PlaySound(_loopSound);
            }
            return true;
          }
          if (explosive && _onlyExplodeOnDestroy == 0) {
            // The shot explodes in passing and flies on. Explode shows the blast but also hides
            // the shot and starts the delay, so both are undone here and the damage is dealt at
            // once instead.
            Explode();
            _explodeTimer = now;
            _exploding = 0;
            Visible = 1;
            CheckExplosionRadius();
          } else {
            e->HitByProjectile(self, noseX, noseY);
          }
          if (_gibOnPenetration == 1) SpawnGibOf(*e, self);
          _penetrationList.push_back(e);
          // With a maximum of 2 the first target is passed through and the second ends the shot; 0
          // and 1 both end it at the first. dispose is just a mark, acted on after walls and
          // animation.
          if (int(_penetrationList.size()) >= _penetrationMax) dispose = true;
          return true;
        });
        if (Disposed) return 0;
      }

      // Walls.
      if (_destroyOnCollision == 1 || _bounceOnCollision == 1 || _stopOnCollision == 1) {
        ObjectRef o = CollidingObject();
        // A target the shot has already hit may also be solid. Without this check it would act as
        // a wall and stop a shot meant to pass through.
        const bool listed = o && std::find_if(_penetrationList.begin(), _penetrationList.end(), [&](const EntityRef& e) {
                                   return e.get() == o.get();
                                 }) != _penetrationList.end();
        if (o && !listed) {
          if (_stopOnCollision == 1) {
            // The shot stays at its last position with no speed or heading, but is not disposed
            // of; a fuse or the end of an animation can still finish it.
            X = previousX, Y = previousY;
            _velocity = 0;
            _vectorX = _vectorY = 0;
          } else if (_bounceOnCollision == 1) {
            X = previousX, Y = previousY;
            float rx = 0, ry = 0;
            if (auto* tile = dynamic_cast<TMapTile*>(o.get())) {
              // Tile coordinates are turned into pixels at 16 per tile, so tile (10, 10) gives
              // (160, 160).
              rx = float(tile->X) * 16, ry = float(tile->Y) * 16;
            } else if (auto* e = dynamic_cast<TEntity*>(o.get())) {
              rx = e->X + float(e->FrameWidth() / 2), ry = e->Y + float(e->FrameHeight() / 2);
            }
            // The axis with the larger distance is taken as the side that was struck. A shot at
            // (165, 140) against (160, 160) is 5 off in x and 20 in y, so it came from above and
            // its vertical heading flips. Equal distances also flip the vertical one.
            if (std::fabs(X - rx) <= std::fabs(Y - ry))
              _vectorY = -_vectorY;
            else
              _vectorX = -_vectorX;
            // The fuse starts again at each wall bounce, so its delay counts from the last
            // contact, and the shot stays on the ground from here on.
            _fuseTimer = now;
            Height = 0;
            Bouncing = 0;
          } else {
            if (!_finishAnimation || _ignoreFinishAnim == 1) {
              dispose = true;
            } else {
              // Backs out one pixel at a time until the nose is clear, so that the finish
              // animation plays at the wall's face and the ricochet probes start from open space.
              // The cap ends the loop if no clear spot turns up.
              for (int step = 0; step < MAX_STEP_BACK && (_vectorX != 0 || _vectorY != 0) && CollidingObject(); ++step)
                X -= _vectorX, Y -= _vectorY;
              const float savedX = X, savedY = Y;
              bool ricochet = false;
              // A larger _ricochetChance makes a ricochet rarer, and _maxRicochet limits how many
              // one shot can make.
              if (_ricochetCount < _maxRicochet && Rand(0, _ricochetChance) == 0) {
                const float w = float(FrameWidth());
                const bool both = std::fabs(_vectorX) > 0.1f && std::fabs(_vectorY) > 0.1f;
                // Stepping along y alone shows which way is blocked. A shot heading (0.7, 0.7)
                // into a wall on its right finds that step clear, so x flips to give (-0.7, 0.7).
                // If the step is blocked, y flips instead. Slanting shots are also moved one frame
                // width along the axis they keep.
                if (!CollidingObjectAt(X, Y + _vectorY)) {
                  _vectorX = -_vectorX;
                  if (both) Y += _vectorY > 0 ? w : -w;
                } else {
                  _vectorY = -_vectorY;
                  if (both) X += _vectorX > 0 ? w : -w;
                }
                // The shot angle of the new flight (its heading + 180), the
                // convention the nose probe and the drawing use.
                Angle = AngleBetweenPoints(X, Y, X - _vectorX, Y - _vectorY);
                // The ricochet counts only if the first step of the new heading is clear; in a
                // tight corner the shot ends here instead.
                if (!CollidingObjectAt(X + _vectorX, Y + _vectorY)) {
                  ricochet = true;
                  ++_ricochetCount;
                }
              }
              if (!ricochet) {
                // The attempt may have shifted the position by a frame width, so the finish
                // animation goes back to the spot at the wall.
                X = savedX, Y = savedY;
                _animation = _finishAnimation;
                _animation->Restart();
                Frame = _animation->StartFrame;
              }
            }
            _fuseTimer = now;
            Height = 0;
            Bouncing = 0;
          }
        }
      }

      // Off the map.
      MapRef map = WorldMap();
      // Without a map both sizes are 0, so a shot more than one frame beyond the origin counts as
      // off the map.
      const float mw = map ? float(GetMapWidth(*map, 1)) : 0, mh = map ? float(GetMapHeight(*map, 1)) : 0;
      const float iw = float(FrameWidth()), ih = float(FrameHeight());
      // The margin of one frame lets the image leave the map fully before the shot ends. An
      // explosive shot that gets this far explodes there, as with any other ending.
      if (X < -iw || Y < -ih || X > mw + iw || Y > mh + ih) dispose = true;
    }

    // Animation.
    if (_animation) {
      _animation->Update();
      Frame = _animation->Frame;
      if (_animation->Finished) {
        if (_animation == _beginAnimation) {
          // The idle animation may be missing. _animation is then null, the last begin frame
          // stays, and the shot keeps flying.
          _animation = _idleAnimation;
          if (_animation) {
            _animation->Restart();
            Frame = _animation->StartFrame;
          }
        } else if (_animation == _finishAnimation) {
          dispose = true;
        } else if (_animation == _idleAnimation && !_finishAnimation && _destroyOnAnimEnd == 1) {
          // An idle animation that runs out ends the shot only if the weapon asks for it and there
          // is no finish animation to play.
          dispose = true;
        }
      }
    }

    if (dispose) {
      // The game hears of a penetration only if more than one target was hit, and before the shot
      // is disposed of, while its weapon and list are still in place.
      if (_penetrationMax > 0 && _penetrationList.size() > 1)
        if (TGameState* game = CurrentGameState()) game->OnBulletPenetration(_weapon, self, _penetrationList);
      if (explosive) {
        // Explode leaves the shot undisposed: it waits in the exploding state until a later update
        // deals the damage. Other shots are gone at once.
        Explode();
      } else {
        Dispose();
        return 0;
      }
    }
  }

  // The distance flown decides when drawing begins, as Render and PreRender compare it with
  // _travelDistanceBeforeVisible.
  if (previousX != 0 && previousY != 0) _travelDistance += DistanceBetweenPoints(X, Y, previousX, previousY);
  if (IsClient() && _weapon && EqualsNoCase(_weapon->Settings_Damage_Type, "fire") && (X != previousX || Y != previousY) &&
      Rand(0, 40) == 0)
    CreateHeatHazeParticle(X, Y, LayerIndex, (ScaleX + ScaleY) / 2);
  // Set after all movement and collision work, since the wall sweep starts from this position and
  // the stop and bounce cases go back to it.
  previousX = X, previousY = Y;
  return TEntity::Update();
}

int TProjectile::DrawAt(int renderingLayer) {
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  int frame = Frame + _frameOffset;
  if (Image->UseMultiLayer) {
    // A multi-layer image spans its own layer and the four below, so d runs from -4 to 0 and the
    // base shifts it into the frame list. An entry of -1 means nothing is drawn on that layer.
    const int d = renderingLayer - LayerIndex;
    if (d < -4 || d > 0) return 0;
    const int f = Image->_multiLayerFrameList[size_t(d + MULTILAYER_FRAME_BASE)];
    if (f == -1) return 0;
    frame = f + _frameOffset;
  } else if (renderingLayer != LayerIndex) {
    return 0;
  }
  g->SetScale(ScaleX, ScaleY);
  g->SetRotation(Angle);
  ::SetBlend(BlendMode);
  // The shadow lies at ground level Y with half the alpha, while the image is drawn Height above
  // it, so the two meet as the shot comes down. When the bouncing ends, the shadow goes too.
  if (Bouncing == 1 && _useShadow == 1) {
    g->SetColor(0, 0, 0);
    ::SetAlpha(Alpha / 2);
    DrawImage(Image.get(), X, Y, frame);
  }
  g->SetColor(255, 255, 255);
  ::SetAlpha(Alpha);
  DrawImage(Image.get(), X, Y - Height, frame);
  // The drawing state is shared, so scale, rotation, colour, alpha and blend are set back for
  // whatever is drawn next.
  g->SetScale(1, 1);
  g->SetRotation(0);
  ::SetAlpha(1);
  g->SetColor(255, 255, 255);
  ::SetBlend(3);
  return 0;
}

int TProjectile::PreRender() {
  if (_travelDistance < _travelDistanceBeforeVisible) return 0;
  // Draws the part one layer below the shot's own. DrawAt returns without drawing for an image
  // that is not multi-layer, and the field goes back to -1 once the pass is over.
  FakeRenderingLayerIndex = LayerIndex - 1;
  DrawAt(FakeRenderingLayerIndex);
  FakeRenderingLayerIndex = -1;
  return 0;
}

int TProjectile::Render() {
  // Set before the visibility check, so the layer flags are right even while the shot is still in
  // its hidden stretch.
  if (Image) RenderOnAllLayers = RequirePreRender = Image->UseMultiLayer;
  if (_travelDistance < _travelDistanceBeforeVisible) return 0;
  return DrawAt(RenderingLayerIndex);
}

int TProjectile::Dispose() {
  // However the shot ends (alt-fire, fuse, off the map, its animation), a
  // carried victim is let go.
  if (_victim) {
    // The reference is cleared before control is given back, so a second Dispose finds no victim
    // and does not release it again.
    EntityRef victim = _victim;
    _victim.reset();
    if (IsZombie(*victim) || IsPlayer(*victim)) SetUnderOutsideControl(*victim, 0);
  }
  StopChannel(_loopSoundChannel);
  StopChannel(_pushBackChannel);
  _loopSoundChannel.reset();
  _pushBackChannel.reset();
  return TEntity::Dispose();
}

int TProjectile::Save(TStream& stream) { return TEntity::Save(stream); }
int TProjectile::Load(TStream& stream) { return TEntity::Load(stream); }
