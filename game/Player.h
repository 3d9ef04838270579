// TPlayer: the avatar of one participant of the networked game.
//
// The avatar moves on its owner's machine: the owning client samples the
// bound actions, walks the avatar locally and sends its input bits,
// position and facing to the server (packet 14); the server takes the
// position from each packet and walks by the last bits in between. Remote
// clients take it from snapshots (TPlayerSnapshot). Networked actions are
// InvokeX / X pairs: InvokeX raises a world event where the decision is
// taken, X applies it on every machine.
//
//   auto p = NewObject<TPlayer>();      // joins PlayerList()
//   p->_clientID = client->_id;
//   p->Initialize();                     // body set, starting weapons, health
//
// Shots, casings, buffs, worn items, carried props, turrets and pickups are
// direct calls of their modules, and so is the in-game panel (TInGameUI).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/Weapon.h"
#include "net/NetworkEntity.h"

class TPlayer;
class TMapTile;
class TNetworkClient;
class TProfile;
class TRankStatistic;
using PlayerRef = std::shared_ptr<TPlayer>;

// The snapshot fields of a player; RemoteOnly ones are left alone on the
// player the receiving machine owns.
class TPlayerSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TPlayerSnapshot, TNetworkEntitySnapshot)
 public:
  float X = 0, Y = 0;
  float _health = 0, _armour = 0;
  uint8_t LayerIndex = 0;
  uint8_t _direction = 0;
  uint8_t _readingMessageBox = 0;
  uint8_t _typingMessage = 0;
  uint8_t _reloading = 0;
  uint8_t _placingGrenade = 0;
};

class TPlayer : public TNetworkEntity {
  RF_CLASS(TPlayer, TNetworkEntity)
 public:
  static constexpr int STATE_WALKING = 1;
  static constexpr float WALKING_SPEED = 1.0f;
  static constexpr float MAX_HEALTH_SPEED_LOSS = 0.3f;
  static constexpr float HEALTH_SPEED_LOSS_THRESHOLD = 0.5f;
  static constexpr int WEAPON_SLOT_COUNT = 6;
  static constexpr int OBJECTIVE_FLASH_DURATION = 500;
  static constexpr int MESSAGE_SHOW_DURATION = 10000;
  static constexpr int MOVE_OBJECT_END_DELAY = 500;
  static constexpr float JUMP_DURATION_PER_PIXEL = 8.0f;
  static constexpr int JUMP_DELAY = 350;
  static constexpr int BODY_SET_COUNT = 4;
  static constexpr int KEY_F12 = 123;

  static constexpr int WORLD_EVENT_ID_START_FIRE = 1;
  static constexpr int WORLD_EVENT_ID_STOP_FIRE = 2;
  static constexpr int WORLD_EVENT_ID_CHANGE_WEAPON = 3;
  static constexpr int WORLD_EVENT_ID_CHANGE_WEAPON_MODIFIER = 4;
  static constexpr int WORLD_EVENT_ID_DROP_WEAPON = 5;
  static constexpr int WORLD_EVENT_ID_DAMAGE = 6;
  static constexpr int WORLD_EVENT_ID_GIVE_HEALTH = 7;
  static constexpr int WORLD_EVENT_ID_KILL = 8;
  static constexpr int WORLD_EVENT_ID_CHANGE_AMMO = 9;
  static constexpr int WORLD_EVENT_ID_CHANGE_WEAPON_SLOT = 10;
  static constexpr int WORLD_EVENT_ID_FIRE_WEAPON_SLOT = 11;
  static constexpr int WORLD_EVENT_ID_FORCE_FIRE = 12;
  static constexpr int WORLD_EVENT_ID_JUMP = 13;
  static constexpr int WORLD_EVENT_ID_GIVE_BUFF = 14;
  static constexpr int WORLD_EVENT_ID_GIVE_ARMOUR = 15;
  static constexpr int WORLD_EVENT_ID_MOVE_OBJECT = 16;
  static constexpr int WORLD_EVENT_ID_END_MOVE_OBJECT = 17;
  // Server to everyone: the server's position of the avatar, after it
  // refused one its owner reported; the owner snaps to it.
  static constexpr int WORLD_EVENT_ID_CORRECT_POSITION = 18;

  // Input bits of packet 14.
  enum : int {
    INPUT_LEFT = 1,
    INPUT_RIGHT = 2,
    INPUT_UP = 4,
    INPUT_DOWN = 8,
    INPUT_FIRE = 16,
    INPUT_INTERACT = 32,
    INPUT_STRAFE = 64,
    INPUT_ALTFIRE = 128,
  };

  TPlayer();
  // Joins PlayerList and the projectile targets once the object is made.
  void Constructed() override;

  float JUMP_SHADOW_SCALE = 0.3f;

  int32_t _dieScore = -1000;
  int32_t _underOutsideContol = 0;  // another object moves the avatar; blocks input
  int32_t _spawnTimer = 0, _spawnFrame = 0;
  float _spawnX = 0, _spawnY = 0;
  ImageRef _headImage, _legsImage, _gibsImage;
  std::array<AnimationRef, 8> _headImage_WeaponWalkAnimations{}, _headImage_WeaponFireAnimations{},
      _headImage_IdleWalkAnimations{}, _legsImage_WalkAnimations{};
  int32_t _state = STATE_WALKING;
  int32_t _direction = 3;
  AnimationRef _headAnimation;
  int32_t _headAnimationImportant = 0;
  AnimationRef _legsAnimation;
  int32_t _legsAnimationImportant = 0;
  int32_t _headFrame = 0, _legsFrame = 0;
  float _lastFrameX = 0, _lastFrameY = 0;
  int32_t _idleFrameCount = 0;
  float _maxHealth = 100, _health = 100, _maxArmour = 100, _armour = 100;
  WeaponRef _currentWeapon;  // the active slot's shared definition
  WeaponRef _activeWeapon;   // the private copy that fires
  int32_t _firingLastFrame = 0, _altFiringLastFrame = 0, _fireIntervalTimer = 0;
  AudioChannelRef _firingChannel;
  int32_t _muzzleFlashDuration = 0;
  float _muzzleFlashScale = 1.0f;
  int32_t _muzzleFlashTimer = 0, _reloadTimer = 0, _reloading = 0, _firing = 0, _dead = 0;
  std::array<WeaponRef, WEAPON_SLOT_COUNT> _oldWeaponSlots{}, _oldWeaponModifiersSlots{};
  std::array<int32_t, WEAPON_SLOT_COUNT> _oldWeaponAmmoSlots{}, _oldWeaponReloadCounter{};
  std::array<WeaponRef, WEAPON_SLOT_COUNT> _weaponSlots{}, _weaponModifiersSlots{};
  std::array<int32_t, WEAPON_SLOT_COUNT> _weaponAmmoSlots{}, _weaponReloadCounter{};
  int32_t _activeWeaponSlot = 0, _placingGrenade = 0, _grenadeWeaponPlaceable = 0;
  ObjectRef _weaponMetaData, _oldWeaponMetaData;
  int32_t _reloadingState = 0, _reloadingStateOld = 0;
  int32_t _initialZoneActivated = 0;
  int32_t _aimbotEnabled = 0, _aimbotFiring = 0;
  EntityRef _aimbotTarget;
  int32_t _moveBotUp = 0, _moveBotDown = 0, _moveBotLeft = 0, _moveBotRight = 0;
  std::vector<std::shared_ptr<TMapTile>> _moveBotPath;
  int32_t _moveBotPathIndex = 0, _moveBotHeadingForPickup = 0;
  float _moveBotPathDist = 0;
  int32_t _leftDown = 0, _rightDown = 0, _upDown = 0, _downDown = 0, _fireDown = 0, _altFireDown = 0,
          _interactDown = 0, _strafeDown = 0;
  int32_t _timeSinceLastInputSend = 0;  // time of the last packet 14
  int32_t _readingMessageBox = 0, _typingMessage = 0, _readingMessageBoxOld = 0, _typingMessageOld = 0;
  std::string _lastMessageText;  // markup: the chat line escaped, its players' names coloured
  int32_t _lastMessageAction = 0, _lastMessageTimer = 0;
  ObjectRef _buff;  // TBuff
  float _buffDamageModifier = 1.0f;
  int32_t _buffUnlimitedAmmo = 0;
  float _buffStrengthModifier = 1.0f, _buffSpeedModifier = 1.0f;
  WeaponRef _buffWeaponModifier;
  float _buffMaxHealthModifier = 1.0f;
  EntityRef _movingObject;  // TDestroyable being carried
  int32_t _movingObjectStart = 0, _movingObjectEnd = 0;
  int32_t _playedSpawnSound = 0;
  float _jumpDuration = 0, _jumpStartX = 0, _jumpStartY = 0, _jumpEndX = 0, _jumpEndY = 0;
  int32_t _jumping = 0, _jumpingTimer = 0;
  float _jumpDelta = 0;
  int32_t _jumpDelayTimer = 0, _jumpCollisionThisFrame = 0;

  // ---- TNetworkEntity / TEntity ----
  int Initialize() override;
  int Update() override;
  int CanMoveTo(float x, float y) override;
  int Dispose() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int SaveState(TStream& stream) override;
  int LoadState(TStream& stream) override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int HitByProjectile(const EntityRef& projectile, float x, float y) override;
  int HitByAOE(const ObjectRef& weapon, float damage, float angle) override;
  int HitByExplosion(const EntityRef& projectile, float damage) override;
  int HitByExplosionDamage(float damage, float angle, const ObjectRef& weapon) override;
  int SlashedByZombie(float damage, const EntityRef& zombie) override;
  int Render() override;
  int RenderHUD() override;
  // The owner's three worn items over the body (each slot's equipped item,
  // else the slot's default for this player's body set).
  void DrawWornItems(int facing);
  int RenderLighting() override;

  // ---- movement (Player.cpp) ----
  // Walking speed in pixels per unit of Delta.
  virtual float GetSpeed();
  // One walking step from the held direction flags, sliding along walls.
  virtual int MoveBasedOnDelta(float delta);
  virtual int RequestMovement(float x, float y, int layer);
  virtual int TeleportTo(float x, float y, int layer, int direction, int unused);
  virtual int OnMapChanged() { return 0; }
  virtual int Jump(float sx, float sy, float ex, float ey);
  virtual int CalculateJump();
  virtual int UpdateJumping();
  virtual int InvokeMoveObject(const EntityRef& prop);
  virtual int MoveObject(const EntityRef& prop);
  virtual int InvokeEndMoveObject(float x, float y);
  virtual int EndMoveObject(float x, float y);
  virtual int UpdateMovingObject(int interactDown);
  virtual int UpdateSpawnEffect();
  // Developer bots (Bot.cpp).
  virtual int UpdateMovementBot();
  virtual int UpdateAimbot();

  // ---- weapons, health and death (PlayerWeapons.cpp) ----
  virtual int InvokeDamage(float damage, const EntityRef& zombie, const WeaponRef& weapon, float dirX, float dirY);
  virtual int Damage(float damage, const EntityRef& zombie, const WeaponRef& weapon, float dirX, float dirY);
  virtual int ReduceHealth(float damage, const WeaponRef& weapon, const EntityRef& zombie);
  virtual int InvokeGiveBuff(const ObjectRef& buff);
  virtual int GiveBuff(const ObjectRef& buff);
  virtual int InvokeGiveHealth(float amount);
  virtual int GiveHealth(float amount);
  virtual int InvokeGiveArmour(float amount);
  virtual int GiveArmour(float amount);
  virtual int InvokeKill(const WeaponRef& weapon, const EntityRef& zombie);
  virtual int Kill(float angle, const WeaponRef& weapon, const EntityRef& zombie);
  virtual int SpawnGib(const EntityRef& projectile);
  virtual int InvokeStopFiring();
  virtual int StopFiring();
  virtual int CanFire();
  virtual int InvokeForceFire(int value);
  virtual int InvokeStartFiring();
  virtual int FireWeapon();
  virtual int StartAltFireWeapon();
  virtual int AltFireWeapon();
  virtual int InvokeEmptyWeaponChange();
  virtual int InvokeDropWeapon(int slot);
  virtual int DropWeapon(int slot);
  virtual int InvokeChangeWeapon(const std::string& name, int keepOld);
  virtual int ChangeWeapon(const std::string& name, int keepOld);
  virtual int InvokeChangeWeaponSlot(int slot);
  virtual int ChangeWeaponSlot(int slot);
  virtual int CycleWeapon(int step);
  virtual int InvokeFireWeaponSlot(int slot, int alt);
  virtual int FireWeaponSlot(int slot, int alt);
  virtual int InvokeChangeWeaponModifier(const std::string& name);
  virtual int ChangeWeaponModifier(const std::string& name, int slot);
  virtual int BuildActiveWeapon();
  virtual int InvokeChangeAmmo(int amount);
  virtual int ChangeAmmo(int amount, int slot);
  virtual int GetAmmoForWeapon(const WeaponRef& weapon);
  virtual int GetAmmoForWeaponModifier(const WeaponRef& modifier);

  // ---- animations (PlayerDraw.cpp) ----
  virtual int PlayHeadAnimation(const AnimationRef& animation, int important);
  virtual int StopHeadAnimation();
  virtual int RestartHeadAnimation();
  virtual int PlayLegsAnimation(const AnimationRef& animation, int important);
  virtual int StopLegsAnimation();
  virtual int RestartLegsAnimation();

  // ---- helpers ----
  // The owning network client, null without one.
  std::shared_ptr<TNetworkClient> Client() const;
  // The owner's account name ("" without one).
  std::string OwnerName() const;
  // The owner's progress profile: the client's, or the local profile for
  // this process's own client; null without one.
  std::shared_ptr<TProfile> OwnerProfile() const;
  // The owner's rank perks (all factors 1 without a profile).
  float RankHealthModifier() const;
  float RankSpeedModifier() const;
  float RankRateOfFireModifier() const;
  float RankDamageModifier() const;
  float RankReloadSpeedModifier() const;
  float RankAmmoCapacityModifier() const;
  // This player belongs to this process's own client.
  bool IsLocalPlayer() const;
  // The starting weapons (the server's part of Initialize).
  void InitializeWeapons();
  // The weapon definition in slot, null for an empty or invalid slot.
  WeaponRef SlotWeapon(int slot) const;
  static bool ValidSlot(int slot) { return slot >= 0 && slot < WEAPON_SLOT_COUNT; }
  // Packet 14 and 15 payloads (owner to server) and their server side.
  void WriteInputPacket(TStream& stream) const;
  void ReadInputPacket(TStream& stream);
  void WriteStatePacket(TStream& stream) const;
  void ReadStatePacket(TStream& stream);
  // While the spawn effect's "begin" frames run.
  bool IsSpawning() const;
  // The name bubble's text (markup): activity, a recent chat line or the name.
  std::string BubbleText(int now) const;
  // How far this frame's name bubble is lifted to clear the bubbles of the
  // players beside it (drawing pixels; LayOutNameTags sets it).
  float _tagLift = 0;
  // The sampled input of the last update (all machines sample).
  int SampledInputBits() const { return _sampledBits; }
  // Server: true when the owner's reported position could be reached from
  // the last one it took, at the avatar's walking speed with the lag
  // allowance, without passing a wall; false sends a correction.
  bool AcceptReportedPosition(float x, float y);
  // The health left after damage, armour counted first.
  float HealthAfter(float damage) const;
  // Server: tells everyone the server's position of the avatar.
  void InvokeCorrectPosition();
  // Server: the positions refused so far.
  int PositionCorrections() const { return _moveCheck.Corrections; }
  // Server: why the last reported position was refused (None when taken),
  // and the map samples its path test took.
  enum class TPositionRefusal { None, NotANumber, OffTheMap, TooFar, ThroughAWall };
  TPositionRefusal LastPositionRefusal() const { return _moveCheck.Refused; }
  int LastPathSamples() const { return _moveCheck.Samples; }

 protected:
  int _sampledBits = 0;
  int _initialized = 0;  // Initialize ran once (health and starting weapons)
  // The shot itself through the firing module (1 when it fired).
  int SpawnShot(float angle);
  void SendInputPacket();
  void SendStatePacket();
  void UpdateZone();
  void UpdateFacingAndAnimation(bool moved, float dx, float dy, int left, int right, int up, int down);
  // Speed loss from health, buff and carrying applied to s.
  float ApplySpeedModifiers(float s) const;
  bool LocalOwnerSide() const;  // the owner's client, or the server
  // The fastest the owner may walk in any direction (no health loss
  // counted) in pixels per millisecond, recoil included.
  float MostWalkingPixelsPerMs() const;
  // The most the move zones the avatar's box passes on its way from
  // (fromX, fromY) to (x, y), and the projectiles carrying it, push it in
  // pixels per millisecond.
  float MostPushPixelsPerMs(float fromX, float fromY, float x, float y) const;
  // The server's record of the owner's reported positions.
  struct TMoveCheck {
    bool Started = false;
    float X = 0, Y = 0;     // the last position taken
    float Budget = 0;       // pixels the owner may still cover
    int Time = 0;           // when the budget was last filled
    int GraceUntil = 0;     // reports still on their way before a correction arrived
    int Corrections = 0;
    int Samples = 0;  // of the last report's path test
    TPositionRefusal Refused = TPositionRefusal::None;
  } _moveCheck;
};

// Every live player in creation order. A player whose creation failed half
// way is disposed without its own Dispose and lingers here until the next
// player is made; LivePlayers leaves such entries out.
std::vector<PlayerRef>& PlayerList();
std::vector<PlayerRef> LivePlayers();

// The process-wide default weapon ("Pistol") and modifier (""); a new
// player starts with them and the game state's mode reset sets them back.
std::string& DefaultWeaponName();
std::string& DefaultWeaponModifierName();
void ResetDefaultWeapon();

// The avatars' shared media, loaded once per process by the first player.
struct TPlayerMedia {
  bool Loaded = false;
  std::array<ImageRef, TPlayer::BODY_SET_COUNT> Heads{}, Legs{}, Gibs{};
  ImageRef Blood, Splat, Flashlight, BubbleBorders, BubbleArrow, SpawnBottom, SpawnTop, Smoke;
  AnimationRef SpawnBegin;
  SoundRef Die, Spawn;
  std::array<SoundRef, 3> Hurt{};
};
TPlayerMedia& PlayerMedia();
void LoadPlayerMedia();
void ResetPlayerMedia();

// Other actors the avatar touches: carried props (TDestroyable), its
// client's turrets, the common inventory's pickups it holds, and the
// active in-game panel (TInGameUI), which damage closes.
void PropBeginMove(const EntityRef& prop, TPlayer& player);
void PropEndMove(const EntityRef& prop, TPlayer& player);
void PropDestroy(const EntityRef& prop, TPlayer& player);
bool PropDestroyed(const EntityRef& prop);
bool PropCanBePlaced(const EntityRef& prop);
void DisposeTurretsOf(int clientID);
// The time the owner's machine keeps between two presses of the slot when it
// fires one at a time (the grenade slot: grenades, turrets, mines): the
// weapon's interval as its modifier and the rank change it; 0 for the others.
float SlotPressInterval(const TPlayer& player, int slot);
void RespawnInventoryOf(TPlayer& player);
std::vector<std::pair<ImageRef, int>> CarriedIcons(const TPlayer& player);
// Before the HUD's entities draw: the name bubbles of the players drawn this
// frame, in PlayerList order, each lifted above any earlier one it would
// cover, so that the bubbles of players side by side stack, and the order is
// the same from frame to frame.
void LayOutNameTags();
// Moves a name bubble's text box (drawing pixels, tw x th at left, top) as
// little as needs be for the bubble's frame to lie within the view.
void KeepTagInView(float& left, float& top, int tw, int th);
void ClosePanel();


// Class checks of other actors; survivors are not built yet and are
// recognised by class name once they are.
bool IsZombieEntity(const TObject* entity);
bool IsSurvivorEntity(const TObject* entity);
bool IsTurretEntity(const TObject* entity);
// The entity as a zombie (null when it is none).
EntityRef AsZombie(const EntityRef& entity);
