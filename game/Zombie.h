// TZombie: the walking enemy and the base of every zombie kind.
//
// The server runs the chase (target choice, sight, paths, removal when
// forgotten); every machine swipes at barricades and props, slashes its
// target (the server deals the damage, clients play the sounds), animates
// from movement and draws the tinted overlay. Hits arrive through the four
// hit notifications on the machine that owns the weapon, which raises the
// damage world event; Damage, Kill, Decapitate, Ignite and Freeze then run
// on every machine (game/ZombieDamage.cpp). Spawning and the population
// cap are the class-wide functions (game/ZombieSpawn.cpp).
//
//   auto z = NewObject<TZombie>();   // joins ZombieList()
//   z->X = 100, z->Y = 40, z->LayerIndex = 2;
//   z->CreateOnClients(-1);
//
// Make zombies with NewObject or by class name, never with make_shared:
// the snapshot class and the lists are set up once the object is made.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/Weapon.h"
#include "net/NetworkEntity.h"

class TZombie;
using ZombieRef = std::shared_ptr<TZombie>;

class TZombieSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TZombieSnapshot, TNetworkEntitySnapshot)
 public:
  float X = 0, Y = 0;
  float _health = 0;
  uint8_t _direction = 0;
  uint8_t _hasBrokenBarricade = 0;
  uint8_t _crawlingUpFromGround = 0;
  uint8_t _fallingFromCeiling = 0;
};

class TZombie : public TNetworkEntity {
  RF_CLASS(TZombie, TNetworkEntity)
 public:
  static constexpr int MAX_ATTACKING_ZOMBIES = 5;
  static constexpr int CALM_ATTACK_INTERVAL = 10000;
  static constexpr float DISPOSE_DISTANCE = 3000.0f;
  static constexpr float MAX_SPAWN_DISTANCE = 1500.0f;
  static constexpr int SPAWN_CEILING_ZOMBIE_CHANCE = 2;
  static constexpr int OFFSCREEN_DISPOSE_TIME = 3600;
  static constexpr int WORLD_EVENT_ID_DAMAGE = 3;
  static constexpr int WORLD_EVENT_ID_KILL = 4;
  static constexpr int WORLD_EVENT_ID_DECAPITATE = 5;
  static constexpr int WORLD_EVENT_ID_IGNITE = 6;
  static constexpr int WORLD_EVENT_ID_FREEZE = 7;
  static constexpr int STATE_LURCHING = 1;
  static constexpr int STATE_ATTACKING = 2;
  static constexpr float LURCH_SPEED = 0.4f;
  static constexpr float LURCH_SPEED_RANDOM = 0.1f;
  static constexpr float LURCH_SPEED_MAX = 1.75f;
  static constexpr float ATTACK_SPEED = 0.8f;
  static constexpr float DECAPITATE_SPEED = 0.8f;
  static constexpr float IGNITE_SPEED = 0.8f;
  static constexpr float FREEZE_SPEED = 0.0f;
  static constexpr float LOS_SPEED_INCREASE = 1.0f;
  static constexpr int LURCH_CHANCE = 50;
  static constexpr int LURCH_AREA = 128;
  static constexpr int DISTURB_RADIUS = 75;
  static constexpr int CALM_RADIUS = 300;
  static constexpr float SWIPE_RADIUS = 30;
  static constexpr float BARRICADE_SWIPE_RADIUS = 12;
  static constexpr int IDLE_DISTANCE = 400;
  static constexpr float SLASH_BARRICADE_DAMAGE = 8.0f;
  static constexpr int FAST_ZOMBIE_CHANCE = 10;
  static constexpr float FAST_ZOMBIE_BOOST = 0.3f;
  static constexpr float PUSH_AWAY_DISTANCE = 18.0f;
  static constexpr int MINIMUM_TIME_BETWEEN_TARGET_CHANGES = 1000;
  static constexpr int ATTACK_SOUND_INTERVAL_MIN = 5000;
  static constexpr int ATTACK_SOUND_INTERVAL_MAX = 8000;
  static constexpr int DECAPITATE_BLEED_TIMER = 5000;
  static constexpr int IGNITE_SCORE_INTERVAL = 1000;
  static constexpr int FROZEN_GROW_INTERVAL = 250;
  static constexpr int FROZEN_SCORE_INTERVAL = 1000;
  static constexpr int DECAPITATE_GORE_INTERVAL = 100;
  static constexpr int LOS_MOVE_TOWARDS_INTERVAL = 200;
  static constexpr float DESTROYABLE_SWIPE_RADIUS = 34.0f;
  static constexpr float SLASH_DESTROYABLE_DAMAGE = 1.5f;
  static constexpr int CRAWL_AI_DELAY = 0;
  static constexpr int DELAY_BETWEEN_GROUND_SPAWNS_MIN = 1000;
  static constexpr int DELAY_BETWEEN_GROUND_SPAWNS_MAX = 3000;
  static constexpr int GROUND_SPAWN_CHANCE = 2;
  static constexpr int MAX_GROUND_DISTANCE_FROM_PLAYER = 600;
  static constexpr int MIN_GROUND_DISTANCE_FROM_PLAYER = 32;
  static constexpr float FALLING_FROM_CEILING_ACCEL_INC = 0.6f;
  static constexpr float FALLING_FROM_CEILING_YOFFSET = 128.0f;
  static constexpr float FALLING_FROM_CEILING_SPEED = 0.1f;

  TZombie();
  // Joins ZombieList and the projectile targets, loads the animations and
  // reads the difficulty of the running match.
  void Constructed() override;

  int32_t _offscreenTimer = 0;
  int32_t _underOutsideContol = 0;
  int32_t _lastAttackTimer = 0;
  int32_t _hasBeenOnScreen = 0;
  int32_t _interpolatePositions = 1;
  ImageRef _gibsImage;
  int32_t _killScore = 50, _hitScore = 5, _decapitateScore = 15, _igniteScore = 15, _freezeScore = 30;
  int32_t _dead = 0;
  int32_t _dontUpdateZombie = 0;
  int32_t OverlayRed = 255, OverlayGreen = 255, OverlayBlue = 255;
  std::array<AnimationRef, 8> _walkAnimations, _walkNoHeadAnimations, _attackAnimations, _hurtAnimations,
      _deadAnimations, _deadNoHeadAnimations, _deadBurntAnimations, _walkBurntAnimations;
  AnimationRef _riseFromGroundStartAnimation, _riseFromGroundEndAnimation;
  AnimationRef OverlayAnimation;
  float _lurchSpeed = 0;
  float _speedModifier = 1.0f;
  int32_t SLASH_INTERVAL = 750;
  float SLASH_DAMAGE = 4.5f;
  int32_t max_coins = 100, min_coins = 50;
  int32_t _spawnedCoins = 0;
  int32_t _state = STATE_LURCHING;
  int32_t _direction = 3;
  float _lastFrameX = 0, _lastFrameY = 0;
  int32_t _8directional = 1;
  EntityRef _currentTarget;
  float START_HEALTH = 35;
  float _maxHealth = 35, _health = 35;
  EntityRef _targetPlayer;
  int32_t _timeSinceLastTargetChange = 0;
  int32_t _attackSoundTimer = 0;
  int32_t _swiping = 0;
  int32_t _slashTimer = 0;
  int32_t _swipingBarricade = 0, _swipingPlayer = 0, _swipingDestroyable = 0;
  int32_t _decapitated = 0, _decapitateBleedOutTimer = 0;
  int32_t _ignited = 0, _ignitedScoreTimer = 0;
  WeaponRef _ignitedWeapon;
  float _burnDamage = 0.02f;
  int32_t _frozen = 0;
  WeaponRef _frozenWeapon;
  int32_t _frozenTimer = 0, _frozenScoreTimer = 0;
  float _frozenDamage = 0.02f;
  int32_t _playedUnfreezeSound = 0;
  int32_t _decapitateGoreTimer = 0;
  WeaponRef _decapitationWeapon;
  int32_t _inLOS = 0;
  int32_t _losTimer = 0;
  int32_t _hasBrokenBarricade = 0;
  float _playerOffsetX = 0, _playerOffsetY = 0;
  int32_t _ignitePredicted = 0, _ignitePredictedTimeout = 0, _decapPredicted = 0, _decapPredictedTimeout = 0,
          _killPredicted = 0, _killPredictedTimeout = 0;
  int32_t _predictingDamage = 0;
  int32_t _onZombieKilledTriggered = 0;
  int32_t _canDecapitate = 1, _canFreeze = 1, _canIgnite = 1;
  int32_t IsBoss = 0;
  int32_t _pickupDropChance = 3;
  std::vector<std::pair<std::string, std::string>> _pickupDropTable;  // (weight as text, class name)
  int32_t _rirochetKillEventFired = 0;
  int32_t _crawlingUpFromGround = 0, _playedCrawlUpFromGround = 0, _waitingForCrawlUpFromGroundEnd = 0,
          _finishCrawlingTimer = 0;
  int32_t _fallingFromCeiling = 0, _playedfallingFromCeiling = 0, _waitingForFallingFromCeilingEnd = 0,
          _renderOffsetY = 0;
  float _fallingFromCeilingAccel = 0;
  std::array<float, 3> _xMovementCount{}, _yMovementCount{};

  // Drawing
  virtual int RenderHealthBar(float x, float y, float width, float height);
  // Behaviour (game/Zombie.cpp)
  virtual int UpdateAI();
  virtual int UpdateAOEDamage();
  virtual int PushAwayFromZombies();
  virtual int SlashClosestTarget();
  // Nearest living player or following survivor by image centre; distance
  // 100000000 without one.
  virtual EntityRef FindClosestTarget(float& distance);
  virtual int IsTarget(const EntityRef& entity);
  // Nearest avatar of the player list, dead or alive.
  virtual EntityRef FindClosestPlayer(float& distance);
  virtual EntityRef FindClosestBarricade();
  virtual EntityRef FindClosestDestroyable();
  virtual int ChangeTarget(const EntityRef& entity);
  // Damage, status effects and death (game/ZombieDamage.cpp)
  virtual int InvokeDamage(float damage, float angle, const WeaponRef& weapon, int headshot, float x, float y);
  virtual int Damage(float damage, float angle, const WeaponRef& weapon, int headshot, float x, float y);
  virtual int InvokeKill(float angle, const WeaponRef& weapon, int headshot);
  virtual int Kill(int angle, const WeaponRef& weapon, int headshot);
  virtual int SpawnGib(const EntityRef& projectile);
  virtual int UndoKill();
  virtual int InvokeDecapitate(float angle, const WeaponRef& weapon);
  virtual int Decapitate(int angle, const WeaponRef& weapon);
  virtual int UndoDecapitate();
  virtual int InvokeFreeze(float angle, const WeaponRef& weapon);
  virtual int Freeze(int angle, const WeaponRef& weapon);
  virtual int InvokeIgnite(float angle, const WeaponRef& weapon);
  virtual int Ignite(int angle, const WeaponRef& weapon);
  virtual int UndoIgnite();
  virtual int LoadAnimations();

  // Population and spawning (game/ZombieSpawn.cpp), server side.
  static int CanSpawn();
  // Every zombie of ZombieList but the fodder ones.
  static int CountZombies();
  static ZombieRef FindFurthestOffScreenZombieFromPlayers();
  static ZombieRef CreateRandomZombieType(int noExploder);
  static ZombieRef SpawnRandom(int x, int y, int layer, int width, int height);
  static int SpawnFromCeiling();
  static int SpawnFromGround();
  // Turrets keep zombies from spawning close by. A spawn pass tests many
  // points, so it gathers the turrets once rather than walk every entity per point.
  struct TTurretCircle {
    float X, Y, Radius;
  };
  static std::vector<TTurretCircle> TurretCircles();
  static int InTurretRadius(float x, float y, const std::vector<TTurretCircle>& turrets);
  static int InTurretRadius(float x, float y);
  static int CalculateGroundZombiePosition(const ZombieRef& zombie, float& x, float& y, int& jitter);
  static EntityRef FindClosestPlayerToPosition(float x, float y, float& distance);
  static int ZombieOnPlayerScreen(const EntityRef& player, const TEntity& zombie, float x, float y, float margin);

  int Update() override;
  int Render() override;
  int PlayAnimation(const AnimationRef& animation, int restart) override;
  int CanMoveTo(float x, float y) override;
  int PaintCollision(int mask) override;
  int Dispose() override;
  // Record: float _health, then the network entity's record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int HitByProjectile(const EntityRef& projectile, float x, float y) override;
  int HitByAOE(const ObjectRef& weapon, float damage, float angle) override;
  int HitByExplosion(const EntityRef& projectile, float angle) override;
  int HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) override;

  // Image centre (X + frame width / 2, Y + frame height / 2).
  float CentreX() const { return X + FrameWidth() / 2; }
  float CentreY() const { return Y + FrameHeight() / 2; }
  // Whether this is exactly a fodder zombie (not counted, not reported).
  bool IsFodder() const;

 protected:
  // Reads the running match's difficulty into speed and health.
  virtual void ApplyDifficulty();
  // Fills the drop table (weight, class).
  void BuildPickupDropTable();
  // The server part of Kill: coins, the pickup roll, disposal.
  void ServerDeath(int dropPickup);
  // Shared first steps of every kind's Kill: 0 when the kill goes no further.
  int ReportKill(const WeaponRef& weapon, int headshot);
  // The plain death after ReportKill: clients show gibs and the corpse,
  // the server pays coins and rolls a pickup; gone on every machine.
  int Die(int angle, const WeaponRef& weapon);
};

// The class-wide media of TZombie, loaded by the first zombie made.
struct TZombieMedia {
  ImageRef Image, Gibs, Blood, Splat, Smoke;
  SoundRef Snarl, Attack, Die, Slash, Fall, HitGround;
  bool Loaded = false;
};
TZombieMedia& ZombieMedia();

// Every live zombie of every kind, in creation order.
std::vector<ZombieRef>& ZombieList();
// Before this game-clock time ground spawning waits.
extern int32_t NextGroundSpawnTime;
// Empties the zombie lists (map teardown); every zombie kind's list too.
void ResetZombieLists();
// ResetZombieLists, forgets the class media and the ground-spawn delay (tests).
void ResetZombies();
// Kinds with lists of their own register how to empty them.
std::vector<std::function<void()>>& ZombieListResetters();
