// TEntity: the base class of every world object.
//
// Passive map objects, replicated objects and every gameplay actor derive
// from it. It carries the editor-visible properties and the common drawing
// transform, a frame animation slot with an "important" lock, movement
// toward a point, the objective flash, lookups by name and unique id, the
// depth key the render list is sorted by, positional sound and explosion
// damage to the entities of ProjectileTargetList. Hooks that subclasses
// override do nothing here and return 0.
//
// An entity joins EntityList in its constructor (world/EntityList.h); make
// entities with NewObject<T>() or by class name through the type registry:
//
//   auto crate = NewObject<TEntity>();
//   crate->MoveTo(100, 40, 2.0f);   // moves 2 pixels per update tick
//
// Dispose takes it out of the three lists; references held elsewhere stay
// valid objects with Disposed = 1, to be treated as gone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "core/Sound.h"
#include "platform/Object.h"
#include "platform/Stream.h"
#include "world/EntityList.h"

class TMapTile;
class TInsideMapMarker;
using MapTileRef = std::shared_ptr<TMapTile>;

class TEntity : public TObject {
  RF_CLASS(TEntity, TObject)
 public:
  static constexpr int OBJECTIVE_FLASH_INTERVAL = 100;  // ms between flash phase toggles
  static constexpr float MIN_DISTANCE_BETWEEN_PATH_REGENS = 32.0f;
  static constexpr int MIN_PATH_DELAY_TIME = 1000;
  static constexpr int MAX_PATH_DELAY_TIME = 5000;

  TEntity();
  ~TEntity() override;
  // The lists take ownership here; an override calls TEntity::Constructed first.
  void Constructed() override;

  int32_t HasNormalMap = 0;
  int32_t InProjectileTargetList = 0;
  int32_t PathBlocker = 0;
  int32_t RequirePreRender = 0;
  int32_t ForceRender = 0;
  int32_t RenderOnAllLayers = 0;
  int32_t RenderingLayerIndex = 0;  // layer being drawn when Render runs
  std::string Name;
  std::string Event;  // name of the objects this one triggers
  std::string DynamicGroup;
  std::string ExceptDynamicGroups;
  int32_t IsSolid = 0;
  int32_t Enabled = 1;
  int32_t Visible = 1;
  float X = 0, Y = 0;  // top-left corner of the image, world pixels
  float Z = 0;
  float DepthBias = 0;
  int32_t LayerIndex = 0;
  float ScaleX = 1.0f, ScaleY = 1.0f;
  float Angle = 0;  // degrees
  int32_t Red = 255, Green = 255, Blue = 255;
  float Alpha = 1.0f;
  int32_t BlendMode = 3;  // 3 alpha, 4 additive light
  ImageRef NormalImage;
  ImageRef Image;
  int32_t Frame = 0;
  int32_t ZoneSeperator = 1;
  int32_t BlockZombieSpawns = 1;
  int32_t BlockFodderSpawns = 0;
  std::shared_ptr<TInsideMapMarker> Zone;
  EntityRef Parent;  // children are stored and updated by their parent
  int32_t Collision = -1;  // kind returned by collision tests; -1 none
  int32_t CollisionBoxX = 0, CollisionBoxY = 0, CollisionBoxWidth = 0, CollisionBoxHeight = 0;
  int32_t BoundingBoxX = 0, BoundingBoxY = 0, BoundingBoxWidth = 0, BoundingBoxHeight = 0;
  int32_t IsMoving = 0;
  float MoveSpeed = 0;  // pixels per update tick
  float MoveTargetX = 0, MoveTargetY = 0;
  AnimationRef Animation;  // a private copy of the animation playing
  int32_t AnimationImportant = 0;
  int32_t UniqueID = 0;
  int32_t _objectiveFlash = 0;
  int32_t _objectiveFlashDurationTimer = 0;  // game clock, ms
  int32_t _objectiveFlashDuration = 0;       // ms
  int32_t _objectiveFlashTimer = 0;          // game clock, ms
  ObjectRef _aoeWeaponLastFrame;             // area weapon that hit recently
  int32_t _aoeWeaponLastFrameCounter = 0;    // ticks since
  int32_t DoNotUpdateBase = 0;
  std::vector<MapTileRef> _currentPath;
  int32_t _currentPathIndex = -1;
  float _currentPathSpeed = 1.0f;
  std::weak_ptr<TEntity> _pathTarget;
  float _targetPositionX = 0, _targetPositionY = 0;
  int32_t _lastMoveRequest = 0;
  float _moveVectorX = 0, _moveVectorY = 0;
  float _moveVelocity = 0;
  int32_t _disposeOnNoPath = 0;
  int32_t DoNotUpdatePaths = 0;
  int32_t _pathRegenFailedTimer = 0;
  int32_t Disposed = 0;
  // Placed map furniture (starts, markers, lights, zones): move zones leave it be.
  int32_t Anchored = 0;

  // Direction index (0 n, 1 ne, 2 nw, 3 s, 4 se, 5 sw, 6 e, 7 w) of a
  // velocity; components below 0.1 count as 0; eight 0 gives one of the
  // four cardinal indices. No movement keeps current (eight-way only).
  static int DetermineDirection(int current, float vx, float vy, int eight);
  // 1 when the rectangle overlaps any live player's screen.
  static int RectOnPlayerScreen(float x, float y, float w, float h);
  // 1 when the entity is on the screen of player (any player when null),
  // each screen grown by margin on every side.
  virtual int OnPlayerScreen(const EntityRef& player, float margin);
  // 1 when the entity overlaps the local camera view grown by margin.
  virtual int OnScreen(float margin);
  // First entity of EntityList whose Name equals name ignoring case.
  static EntityRef EntityByName(std::string_view name);
  static EntityRef EntityByUID(int id);

  virtual int HitByProjectile(const EntityRef& projectile, float x, float y) { return 0; }
  virtual int HitByAOE(const ObjectRef& weapon, float damage, float angle) { return 0; }
  virtual int HitByExplosion(const EntityRef& projectile, float damage) { return 0; }
  virtual int HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) { return 0; }
  virtual int SlashedByZombie(float damage, const EntityRef& zombie) { return 0; }

  // Plays a private copy of animation; refused while an important one is
  // unfinished (or, once it was stopped, until AnimationImportant is
  // cleared) and when one of the same name plays.
  virtual int PlayAnimation(const AnimationRef& animation, int important);
  virtual int StopAnimation();
  virtual int RestartAnimation();

  virtual int PreRender() { return 0; }
  // Draws Image frame Frame at (X, Y) with the entity's transform; nothing
  // without an image.
  virtual int Render();
  virtual int RenderNormalMap();
  virtual int RenderHUD() { return 0; }
  // Editor aid: lines to the entities that Event names.
  virtual int DrawEventLines();
  virtual int SnapshotSent() { return 0; }
  virtual int GenerateLighting() { return 0; }
  virtual int RenderLighting() { return 0; }
  // One update tick: path following on the server, MoveTo movement, the
  // animation, the objective flash and the area-weapon memory.
  virtual int Update();
  // Path following on the server (world/PathFinding.cpp).
  virtual int UpdatePath();
  virtual int FlashObjective(int ms);
  // Moves to (x, y), else along one axis only (wall sliding); 1 when moved.
  virtual int MoveToWithCollision(float x, float y);
  virtual int PostLoad() { return 0; }
  // The map record (world/MapRecord.h): a subclass writes its own fields,
  // then calls its base class's Save; TEntity writes the base record and
  // the children last. Load reads the same order and throws
  // TStreamReadException on a short or malformed record.
  virtual int Save(TStream& stream);
  virtual int Load(TStream& stream);
  // 1 when anything but this entity collides with the rectangle on its layer
  // of the running match's map (WorldMap); 0 without a map.
  virtual int RectCollide(float x, float y, float w, float h);
  // 1 when the collision boxes overlap.
  virtual int CollidesWith(const TEntity& other);
  virtual int CanMoveTo(float x, float y);
  // Starts a movement of speed pixels per tick; Update carries it out.
  virtual int MoveTo(float x, float y, float speed);
  virtual int CanMoveToRelative(float dx, float dy) { return CanMoveTo(X + dx, Y + dy); }
  virtual int MoveToRelative(float dx, float dy, float speed) { return MoveTo(X + dx, Y + dy, speed); }
  // Leaves the three lists; Disposed = 1.
  virtual int Dispose();
  // 1 when a is deeper than b (drawn later).
  static int DepthSortCompare(const TEntity& a, const TEntity& b);
  // The depth key DepthSortCompare compares.
  float DepthKey() const;
  virtual int OnTriggered(const EntityRef& source) { return 0; }
  virtual int GenerateDynamicID();
  // Plays sound at the volume of WorkOutSoundVolume on a new channel; null
  // on the server and for a null sound.
  virtual AudioChannelRef PlaySound(const SoundRef& sound, float nearDistance, float farDistance);
  // 1 within nearDistance of the view centre, falling linearly to 0 at
  // farDistance, times the effects volume.
  virtual float WorkOutSoundVolume(float nearDistance, float farDistance);
  static float DistanceBetweenEntities(const TEntity& a, const TEntity& b);
  // Damage falling off with distance to every target within 2 x radius.
  static void ApplyExplosionDamage(const TEntity& source, float damage, float radius, const ObjectRef& weapon);

  // Image frame size, or 0 without an image.
  int FrameWidth() const;
  int FrameHeight() const;

  // Collision and sight (world/Collision.cpp) against the running match's
  // map; kinds are tile CollisionMode and entity Collision values.
  // The kinds of everything but this entity under the rectangle, in hit order.
  virtual std::vector<int> CollisionTypes(float x, float y, float w, float h);
  // 1 when something is hit and kinds is empty or names one of its kinds.
  virtual int CheckForCollision(float x, float y, float w, float h, const std::vector<int>& kinds);
  // Writes the collision box into the collision layer when solid.
  virtual int PaintCollision(int mask);
  // 1 when no hit on the line (other than this entity) has a blocking kind;
  // an empty blockingKinds blocks on every kind. The flag is unused.
  virtual int InLineOfSight(float x1, float y1, float x2, float y2, const std::vector<int>& blockingKinds, int flag);
  // The four corner lines (boxes inset by one pixel) between a's collision
  // box and b's, or a rectangle, are all clear.
  static int InLineOfSightEntities(TEntity& a, const TEntity& b, const std::vector<int>& blockingKinds, int flag);
  static int InLineOfSightEntityRect(TEntity& a, float x, float y, float w, float h,
                                     const std::vector<int>& blockingKinds, int flag);
  // Path following (world/PathFinding.cpp).
  virtual int ClearPath();
  virtual int SetPath(const std::vector<MapTileRef>& path, float speed, const EntityRef& target, int retryFlag);
  virtual int PathExists();
  virtual int NextPathNode();
  virtual int RegeneratePath(const EntityRef& target, float speed, int retryFlag);
  virtual int RequestMoveTo(float x, float y, float speed);
  virtual int CancelMoveTo();

 private:
  friend class TEntityList;
  std::array<int32_t, 3> _listSlot{-1, -1, -1};  // position in each of the three lists
};
