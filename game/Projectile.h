// Firing and projectiles.
//
// Every shot of the game goes through SpawnProjectile: the player's
// trigger, turrets and projectile spawners call it with their own weapon
// copy. It does what the weapon's "Settings:Bullet_mode" says ("projectile"
// launches TProjectile entities, "turret" and "placeable" go to the handler
// their module installs in FireModes()), then, for a weapon with
// "Settings:Use_Aoe" 1, hits every target in a rectangle ahead of the muzzle.
//
// Firing runs on every machine for every shooter, but projectiles and the
// area test exist only on clients. A hit is reported to the entity struck
// (HitByProjectile, HitByAOE, HitByExplosionDamage), which decides where
// the damage is applied:
//
//   auto gun = TWeapon::GetByName("Shotgun")->Copy();
//   gun->Owner = myClient;
//   SpawnProjectile(gun, X, Y, LayerIndex, DirectionAngles[dir] + 180, dir,
//                   self, clientID, -1, -1, -1, -1, damageFactor, nullptr);
//
// Angles are compass degrees (0 north, clockwise); a shot at angle a flies
// along (-sin a, cos a).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Weapon.h"
#include "core/Sound.h"
#include "platform/Audio.h"
#include "world/Entity.h"

class TProjectile;
using ProjectileRef = std::shared_ptr<TProjectile>;

class TProjectile : public TEntity {
  RF_CLASS(TProjectile, TEntity)
 public:
  static constexpr float BOUNCE_ACCELERATION = 0.5f;  // height change per update, not scaled by Delta
  static constexpr float BOUNCE_REDUCTION = 0.9f;
  static constexpr float BOUNCE_MINIMUM = 3.0f;
  static constexpr int EXPLODE_DELAY = 0;  // ms after Explode before the damage

  float _vectorX = 0, _vectorY = 0;  // unit direction of flight
  float _velocity = 0;               // pixels per update at Delta 1
  float _velocityDropOff = 0;        // factor applied every update
  float _damage = 0;
  int32_t _clientID = 255;  // shooter's client, 255 for none
  WeaponRef _weapon;        // the shooter's own copy
  EntityRef _firer;         // never hit by its own projectiles
  int32_t _direction = 0;   // direction index of the shot
  int32_t _destroyOnCollision = 0, _destroyOnAnimEnd = 0, _stopOnCollision = 0, _ignoreFinishAnim = 0,
          _animByDirection = 0, _gibOnPenetration = 0, _onlyExplodeOnDestroy = 0, _bounceOnCollision = 0,
          _useShadow = 0, _useBouncing = 0;
  int32_t _fullCollision = 0;  // entity hits use the whole image rectangle
  AnimationRef _beginAnimation, _idleAnimation, _finishAnimation;
  std::array<AnimationRef, 8> _beginAnimations, _idleAnimations, _finishAnimations;
  AnimationRef _animation;  // the current phase
  int32_t _frameOffset = 0;
  std::vector<EntityRef> _penetrationList;  // hit already, each at most once
  int32_t _penetrationMax = 0;
  int32_t _pushVictimBack = 0;
  float _pushVictimBackSpeed = 0;
  int32_t _pushVictimBackDamageInterval = 0, _pushVictimBackMaxDuration = 0;  // ms
  int32_t _pushVictimBackDamageIntervalTimer = 0, _pushVictimBackMaxDurationTimer = 0;
  EntityRef _victim;  // being carried
  SoundRef _loopSound, _pushBackSound;
  AudioChannelRef _loopSoundChannel, _pushBackChannel;
  int32_t _maxRicochet = 0, _ricochetChance = 0, _ricochetCount = 0;
  float previousX = 0, previousY = 0;  // (0, 0): not yet set
  // Spacing of the points a shot's way is searched for walls at.
  static constexpr float WALL_PROBE_STEP = 4.0f;
  // A wall (a stopping tile, or a solid object that is no target) at a point.
  bool WallAt(float x, float y);
  float Height = 0, StartHeight = 0;
  int32_t BounceDirection = 0;  // 0 falling, 1 rising
  int32_t Bouncing = 0, BounceCount = 0;
  int32_t _fuseDelay = -1;  // ms; -1 none
  int32_t _fuseTimer = 0;   // creation, renewed at every wall contact
  int32_t _smallSpawnCount = 0;
  int32_t _exploding = 0, _explodeTimer = 0;
  float _travelDistance = 0, _travelDistanceBeforeVisible = 0;
  float _endScale = 1, _initialScale = 1, _scaleIncrement = 1, _scaleDropoff = 1;
  int32_t _disposeOfThisFrame = 0;  // set by the owner's alternate fire
  int32_t FakeRenderingLayerIndex = -1;

  TProjectile();

  // The first tile or entity at the probe point ahead of the projectile.
  virtual ObjectRef CollidingObject();
  // The same with the projectile moved to (x, y) for the test.
  virtual ObjectRef CollidingObjectAt(float x, float y);
  // Explosion damage around the projectile (Radius_Max of the weapon).
  virtual int CheckExplosionRadius();
  // Explosion effects (clients) and the start of the explosion.
  virtual int Explode();
  // The phase animations and the loop sounds.
  virtual int Initialize();

  int Update() override;
  int PreRender() override;
  int Render() override;
  // Stops both loop channels, then leaves the world.
  int Dispose() override;
  // Projectiles are never stored in maps: only the entity's record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;

 private:
  int DrawAt(int layerOffset);
};

// One shot: what SpawnProjectile passes on to a firing mode's handler.
struct TShot {
  WeaponRef Weapon;
  float X = 0, Y = 0;
  int Layer = 0;
  float Angle = 0;
  int Direction = 0;
  EntityRef Firer;
  int ClientID = 255;
  float StartX = -1, StartY = -1, AreaX = -1, AreaY = -1;
  float DamageFactor = 1;
  ObjectRef Meta;
};

// A firing mode other than "projectile": "turret" (game/Turret) and
// "placeable" (game/PlacedProjectile) install theirs at start-up.
struct TFireMode {
  // Places the object; 0 when it cannot be placed (the shot is refused).
  std::function<int(const TShot&)> Spawn;
  // 1 when the shot could be placed here.
  std::function<int(const TShot&)> CanPlace;
  // Draws where it would go; 1 when it can be placed.
  std::function<int(const TShot&)> DrawPreview;
};
// Handlers by lower-case mode name.
std::vector<std::pair<std::string, TFireMode>>& FireModes();
const TFireMode* FindFireMode(const std::string& mode);

// The shot of weapon (the caller's own copy) from the shooter at (x, y):
// the muzzle offset of direction is added; startX/startY (both not -1)
// give the projectiles' exact start, areaX/areaY (both not -1) the area
// test's anchor; damageFactor multiplies every damage; meta is the
// turret's TTurretMetaData or null. 0 when a turret or mine cannot be
// placed, else 1.
int SpawnProjectile(const WeaponRef& weapon, float x, float y, int layer, float angle, int direction,
                    const EntityRef& firer, int clientID, float startX, float startY, float areaX, float areaY,
                    float damageFactor, const ObjectRef& meta);
// For placing modes: 1 when the shot would be placed (always 1 for the others).
int CanPlace(const WeaponRef& weapon, float x, float y, int direction, float angle, int layer, int clientID);
// For placing modes: draws where the object would go; 1 otherwise.
int DrawPreview(const WeaponRef& weapon, float x, float y, int direction, float angle, int layer, int clientID);
