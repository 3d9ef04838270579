/*
 * Runs a zombie from its creation to its disposal: entrance, target choice, pursuit, slashing,
 * animation and drawing. Constructed loads the shared media, puts the zombie in ZombieList and
 * sets its speed and health; from then on Update first finishes a crawl or a fall, then lets
 * UpdateAI steer, and picks the walking animation from the distance really moved. Movement
 * requests, crowd spreading and damage to barricades and props happen on the server only, while
 * slash sounds and the crawl decal belong to the clients. UpdateAI can dispose the zombie, so its
 * callers hold a reference and test Disposed afterwards. Two caches, one of zombies by cell and
 * one of entities by class, follow the change count of EntityList and hold raw pointers, so they
 * must be refreshed before they are read.
 */
#include "game/Zombie.h"
#include "game/Barricade.h"
#include "game/Destroyable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "game/Player.h"
#include "game/Survivor.h"
#include "game/ZombieLinks.h"
#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "game/GameState.h"
#include "world/Collision.h"
#include "world/Decal.h"
#include "world/Gib.h"
#include "world/Map.h"

// The bit counts give the size of the fields in a snapshot. Four bits hold the eight directions, 0
// to 7. A direction must not be interpolated because the numbers are not in compass order: midway
// between 0 (n) and 2 (nw) lies 1 (ne).
RF_REGISTER(TZombieSnapshot) {
  t.Field("X", &TZombieSnapshot::X).Meta("Bits", "32");
  t.Field("Y", &TZombieSnapshot::Y).Meta("Bits", "32");
  t.Field("_health", &TZombieSnapshot::_health).Meta("Bits", "32");
  t.Field("_direction", &TZombieSnapshot::_direction).Meta("Bits", "4").Meta("DoNotInterpolate", "1");
  t.Field("_hasBrokenBarricade", &TZombieSnapshot::_hasBrokenBarricade).Meta("Bits", "1");
  t.Field("_crawlingUpFromGround", &TZombieSnapshot::_crawlingUpFromGround).Meta("Bits", "1");
  t.Field("_fallingFromCeiling", &TZombieSnapshot::_fallingFromCeiling).Meta("Bits", "1");
}

// Fields and methods are registered under the quoted names, so the string, not the C++ member, is
// what a lookup by name has to match. Renaming a member leaves such lookups working only if its
// string stays as it is.
RF_REGISTER(TZombie) {
  t.Field("_offscreenTimer", &TZombie::_offscreenTimer);
  t.Field("_underOutsideContol", &TZombie::_underOutsideContol);
  t.Field("_hasBeenOnScreen", &TZombie::_hasBeenOnScreen);
  t.Field("_gibsImage", &TZombie::_gibsImage);
  t.Field("_killScore", &TZombie::_killScore);
  t.Field("_hitScore", &TZombie::_hitScore);
  t.Field("_decapitateScore", &TZombie::_decapitateScore);
  t.Field("_igniteScore", &TZombie::_igniteScore);
  t.Field("_freezeScore", &TZombie::_freezeScore);
  t.Field("_dead", &TZombie::_dead);
  t.Field("_dontUpdateZombie", &TZombie::_dontUpdateZombie);
  t.Field("OverlayRed", &TZombie::OverlayRed);
  t.Field("OverlayGreen", &TZombie::OverlayGreen);
  t.Field("OverlayBlue", &TZombie::OverlayBlue);
  t.Field("_lurchSpeed", &TZombie::_lurchSpeed);
  t.Field("_speedModifier", &TZombie::_speedModifier);
  t.Field("SLASH_INTERVAL", &TZombie::SLASH_INTERVAL);
  t.Field("SLASH_DAMAGE", &TZombie::SLASH_DAMAGE);
  t.Field("max_coins", &TZombie::max_coins);
  t.Field("min_coins", &TZombie::min_coins);
  t.Field("_state", &TZombie::_state);
  t.Field("_direction", &TZombie::_direction);
  t.Field("START_HEALTH", &TZombie::START_HEALTH);
  t.Field("_maxHealth", &TZombie::_maxHealth);
  t.Field("_health", &TZombie::_health);
  t.Field("_targetPlayer", &TZombie::_targetPlayer);
  t.Field("_decapitated", &TZombie::_decapitated);
  t.Field("_ignited", &TZombie::_ignited);
  t.Field("_frozen", &TZombie::_frozen);
  t.Field("_hasBrokenBarricade", &TZombie::_hasBrokenBarricade);
  t.Field("_canDecapitate", &TZombie::_canDecapitate);
  t.Field("_canFreeze", &TZombie::_canFreeze);
  t.Field("_canIgnite", &TZombie::_canIgnite);
  t.Field("IsBoss", &TZombie::IsBoss);
  t.Field("_pickupDropChance", &TZombie::_pickupDropChance);
  t.Field("_crawlingUpFromGround", &TZombie::_crawlingUpFromGround);
  t.Field("_fallingFromCeiling", &TZombie::_fallingFromCeiling);
  t.Field("_renderOffsetY", &TZombie::_renderOffsetY);
  t.Method("Kill", &TZombie::Kill);
  t.Method("InvokeKill", &TZombie::InvokeKill);
  t.Method("InvokeDamage", &TZombie::InvokeDamage);
}

namespace {

constexpr const char* ZOMBIE_IMAGE = "pak::Bin\\Graphics\\Objects\\Enemies\\Zombie\\Zombie.ini";
constexpr const char* ZOMBIE_GIBS = "pak::Bin\\Graphics\\Objects\\Enemies\\Zombie\\Gibs.ini";
constexpr const char* ZOMBIE_BLOOD = "pak::Bin\\Graphics\\Objects\\Enemies\\Zombie\\Blood.ini";
constexpr const char* ZOMBIE_SPLAT = "pak::Bin\\Graphics\\Objects\\Enemies\\Zombie\\Splat.ini";
constexpr const char* SMOKE_IMAGE = "pak::Bin\\Graphics\\Objects\\Weapons\\Generic\\smoke.ini";
constexpr const char* SNARL_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Enemies\\Zombie\\snarl.wav";
constexpr const char* ATTACK_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Enemies\\Zombie\\attack.wav";
constexpr const char* DIE_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Enemies\\Zombie\\die.wav";
constexpr const char* SLASH_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Enemies\\Zombie\\slash.wav";
constexpr const char* FALL_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Enemies\\fall.wav";
constexpr const char* HIT_GROUND_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Enemies\\hit_ground.wav";

// The order is the numbering of _direction, which indexes the animation arrays directly: 0 is n, 3
// is s, 7 is w. Reordering it would make zombies face the wrong way.
const char* const DIRECTION_SUFFIX[8] = {"n", "ne", "nw", "s", "se", "sw", "e", "w"};

// Moves the handle to the middle of the image, so that it is drawn around its position. An image
// that failed to load is passed on as null.
ImageRef MidHandled(const char* location) {
  ImageRef image = LoadINIImage(location);
  if (image && image->_image) image->_image->MidHandle();
  return image;
}

void LoadZombieMedia() {
  TZombieMedia& m = ZombieMedia();
  if (m.Loaded) return;
  // Set before loading, so a file that fails to load is not tried again for the next zombie.
  // ResetZombies clears it by replacing the whole media object.
  m.Loaded = true;
  m.Image = LoadINIImage(ZOMBIE_IMAGE);
  m.Gibs = MidHandled(ZOMBIE_GIBS);
  m.Blood = MidHandled(ZOMBIE_BLOOD);
  m.Splat = MidHandled(ZOMBIE_SPLAT);
  m.Smoke = MidHandled(SMOKE_IMAGE);
  m.Snarl = LoadSound(SNARL_SOUND);
  m.Attack = LoadSound(ATTACK_SOUND);
  m.Die = LoadSound(DIE_SOUND);
  m.Slash = LoadSound(SLASH_SOUND);
  m.Fall = LoadSound(FALL_SOUND);
  m.HitGround = LoadSound(HIT_GROUND_SOUND);
}

// Null for a null image, so the animation tables can be filled even when the zombie's picture did
// not load.
AnimationRef FindAnim(const ImageRef& image, const std::string& name) {
  return image ? image->FindAnimation(name) : nullptr;
}

}  // namespace

TZombieMedia& ZombieMedia() {
  static TZombieMedia media;
  return media;
}

// The list holds owning references, so a zombie stays alive here until Dispose or ResetZombieLists
// takes it out. Its order matters: the push logic picks the first zombie in list order.
std::vector<ZombieRef>& ZombieList() {
  static std::vector<ZombieRef> list;
  return list;
}

// Timers begin at the present time, so their intervals count from creation. One effect is that
// ChangeTarget refuses a first target until MINIMUM_TIME_BETWEEN_TARGET_CHANGES has passed.
TZombie::TZombie() {
  const int now = MilliSecs();
  _offscreenTimer = now;
  _timeSinceLastTargetChange = now;
  _attackSoundTimer = now;
  _slashTimer = now;
  _losTimer = now;
  _ignitePredictedTimeout = _decapPredictedTimeout = _killPredictedTimeout = now;
  _finishCrawlingTimer = now;
  EditorName = "Zombie";
}

// This part of the set-up cannot move into the constructor, because shared_from_this works only
// once a shared pointer owns the object.
void TZombie::Constructed() {
  TNetworkEntity::Constructed();
  LoadZombieMedia();
  TZombieMedia& m = ZombieMedia();
  _gibsImage = m.Gibs;
  Image = m.Image;
  // The collision box is a small strip at the feet and the bounding box covers the body. For a
  // frame 32 wide and 32 high the first starts at (10, 24) and the second at (8, 0).
  const int w = FrameWidth(), h = FrameHeight();
  CollisionBoxX = w / 2 - 6, CollisionBoxY = h - 8, CollisionBoxWidth = 12, CollisionBoxHeight = 8;
  BoundingBoxX = w / 2 - 8, BoundingBoxY = 0, BoundingBoxWidth = 17, BoundingBoxHeight = 32;
  Collision = 0;
  // Hidden until the first Update that runs the zombie, which sets it back to 1.
  Visible = 0;
  OverlayRed = Rand(40, 200);
  OverlayGreen = Rand(40, 200);
  OverlayBlue = Rand(40, 200);
  ProjectileTargetList.Add(this);
  InProjectileTargetList = 1;
  LoadAnimations();
  ZombieList().push_back(std::static_pointer_cast<TZombie>(shared_from_this()));
  BuildPickupDropTable();
  ApplyDifficulty();
}

// Takes speed and health from the difficulty curves of the running game. With no game the speed
// gets a plain random addition, and health and maximum are left as they were.
void TZombie::ApplyDifficulty() {
  if (TGameState* game = ZombieGame()) {
    const float s = game->_difficultyCurveSpeed;
    // The random part runs from minus half to plus the whole of the scaled spread, so it leans
    // towards faster zombies. With a curve of 2 the base is twice LURCH_SPEED and the addition
    // lies between -1 and +2 times LURCH_SPEED_RANDOM.
    _lurchSpeed = LURCH_SPEED * s + float(Rnd(-(LURCH_SPEED_RANDOM * s) / 2, LURCH_SPEED_RANDOM * s));
    if (Rand(0, FAST_ZOMBIE_CHANCE) == 0) _lurchSpeed += FAST_ZOMBIE_BOOST;
    // The cap comes after the boost, so a fast zombie on a steep curve is held to it too.
    _lurchSpeed = std::min(_lurchSpeed, LURCH_SPEED_MAX);
    _maxHealth = START_HEALTH * game->_difficultyCurveHealth;
    _health = _maxHealth;
  } else {
    _lurchSpeed = LURCH_SPEED + float(Rnd(0, LURCH_SPEED_RANDOM));
  }
}

// Compares the exact type, so a class derived from TFodderZombie does not count. The lookup by
// name spares this code the class itself; an unknown name gives false.
bool TZombie::IsFodder() const {
  const TTypeId* fodder = TTypeId::ForName("TFodderZombie");
  return fodder && &GetType() == fodder;
}

// Builds names such as "walk_burnt_se" and looks them up in Image, so it must run after Image is
// set and again if Image is replaced.
int TZombie::LoadAnimations() {
  for (int d = 0; d < 8; ++d) {
    const std::string s = DIRECTION_SUFFIX[d];
    _walkAnimations[size_t(d)] = FindAnim(Image, "walk_" + s);
    _walkNoHeadAnimations[size_t(d)] = FindAnim(Image, "walk_nohead_" + s);
    _attackAnimations[size_t(d)] = FindAnim(Image, "attack_" + s);
    _hurtAnimations[size_t(d)] = FindAnim(Image, "hurt_" + s);
    _deadAnimations[size_t(d)] = FindAnim(Image, "dead_" + s);
    _deadNoHeadAnimations[size_t(d)] = FindAnim(Image, "dead_nohead_" + s);
    _deadBurntAnimations[size_t(d)] = FindAnim(Image, "dead_burnt_" + s);
    _walkBurntAnimations[size_t(d)] = FindAnim(Image, "walk_burnt_" + s);
  }
  _riseFromGroundStartAnimation = FindAnim(Image, "rise_from_ground_start");
  _riseFromGroundEndAnimation = FindAnim(Image, "rise_from_ground_end");
  return 0;
}

// The overlay is looked up from the animation the base class ended up with, which need not be the
// one asked for. Render relies on the two belonging together when it matches their frames.
int TZombie::PlayAnimation(const AnimationRef& animation, int restart) {
  TEntity::PlayAnimation(animation, restart);
  OverlayAnimation = Animation ? FindAnim(Image, "overlay_" + Animation->Name) : nullptr;
  return 0;
}

// The order is entrance, AI, area damage, then animation. An entrance in progress ends the update
// early, so a zombie that is still rising or falling neither thinks nor takes area damage from
// here.
int TZombie::Update() {
  if (_dontUpdateZombie == 1) return TNetworkEntity::Update();
  auto self = shared_from_this();  // the AI may dispose us
  const int now = MilliSecs();
  const bool server = ZombieIsServer();
  Visible = 1;

  // Crawling out of the ground.
  if (_crawlingUpFromGround == 1 && _playedCrawlUpFromGround == 0) {
    PlayAnimation(_riseFromGroundStartAnimation, 1);
    _playedCrawlUpFromGround = 1;
    _waitingForCrawlUpFromGroundEnd = 1;
    DepthBias = -99999;
  }
  if (_waitingForCrawlUpFromGroundEnd == 1 && (!Animation || Animation->Finished)) {
    // A missing animation counts as finished, so the zombie is never stuck underground.
    _waitingForCrawlUpFromGroundEnd = 0;
    // AI waits another CRAWL_AI_DELAY from this moment. _crawlingUpFromGround stays 1, which is
    // why the test further down looks at the timer as well as the flag.
    _finishCrawlingTimer = now;
    DepthBias = 0;
    // The second half of the rise plays on a decal left at the spot, so the zombie itself is free
    // to walk off. The decal removes itself when the animation ends.
    if (!server && Image) {
      auto decal = NewObject<TDecal>();
      decal->Image = Image;
      decal->X = X, decal->Y = Y, decal->LayerIndex = LayerIndex;
      decal->CenterImage = 0;
      decal->DepthBias = -99999;
      decal->_defaultAnimation = Image->FindAnimation("rise_from_ground_end");
      decal->_destroyOnAnimationEnd = 1;
    }
  }

  // Dropping from the ceiling.
  if (_fallingFromCeiling == 1 && _playedfallingFromCeiling == 0) {
    PlayAnimation(_walkAnimations[3], 0);
    _playedfallingFromCeiling = 1;
    _waitingForFallingFromCeilingEnd = 1;
    // While in the air the zombie is drawn this far above its real position, sits one layer higher
    // and cannot be found in the projectile target list. The landing below undoes all three, so a
    // change to one side needs the same on the other.
    _renderOffsetY = int(FALLING_FROM_CEILING_YOFFSET);
    LayerIndex += 1;
    ProjectileTargetList.Remove(this);
    InProjectileTargetList = 0;
    PlayActorSound(*this, ZombieMedia().Fall);
  }
  if (_waitingForFallingFromCeilingEnd == 1) {
    // The step down grows with each update by FALLING_FROM_CEILING_SPEED times the increment. The
    // clamp to zero makes the offset land on exactly 0, which the landing test needs.
    _fallingFromCeilingAccel += FALLING_FROM_CEILING_ACCEL_INC;
    _renderOffsetY =
        int(std::max(float(_renderOffsetY) - FALLING_FROM_CEILING_SPEED * _fallingFromCeilingAccel, 0.0f));
    if (_renderOffsetY == 0) {
      _waitingForFallingFromCeilingEnd = 0;
      LayerIndex -= 1;
      PlayActorSound(*this, ZombieMedia().HitGround);
      CreateDirtCloud(X + CollisionBoxX, Y + CollisionBoxY, float(CollisionBoxWidth), float(CollisionBoxHeight),
                      LayerIndex, ZombieMedia().Smoke, 20, 50, 255, 196, 158);
      ProjectileTargetList.Add(this);
      InProjectileTargetList = 1;
    }
  }

  if (_waitingForCrawlUpFromGroundEnd == 1 || _waitingForFallingFromCeilingEnd == 1) return TNetworkEntity::Update();

  if (_crawlingUpFromGround == 0 || now - _finishCrawlingTimer >= CRAWL_AI_DELAY) UpdateAI();
  if (Disposed) return 0;
  UpdateAOEDamage();
  if (Disposed) return 0;

  if (_underOutsideContol == 0) {
    const size_t d = size_t(std::clamp(_direction, 0, 7));
    PlayAnimation(_decapitated ? _walkNoHeadAnimations[d] : _ignited ? _walkBurntAnimations[d] : _walkAnimations[d],
                  0);
    // Keeps the movement of the last three updates and turns by their sum, so a single jerk counts
    // for less. At 0.1 pixel an update the sum is 0.3 and the zombie turns; at 0.05 it is 0.15,
    // which counts as standing still and restarts the animation.
    for (size_t i = 0; i + 1 < 3; ++i) {
      _xMovementCount[i] = _xMovementCount[i + 1];
      _yMovementCount[i] = _yMovementCount[i + 1];
    }
    _xMovementCount[2] = X - _lastFrameX;
    _yMovementCount[2] = Y - _lastFrameY;
    const float sx = _xMovementCount[0] + _xMovementCount[1] + _xMovementCount[2];
    const float sy = _yMovementCount[0] + _yMovementCount[1] + _yMovementCount[2];
    if (std::fabs(sx) > 0.2f || std::fabs(sy) > 0.2f)
      _direction = DetermineDirection(_direction, sx, sy, _8directional);
    else
      RestartAnimation();
  }
  // Noted under outside control as well, so that the first difference after it ends covers one
  // update and not the whole stretch.
  _lastFrameX = X, _lastFrameY = Y;
  return TNetworkEntity::Update();
}

// Works through obstacles first, then movement on the server, then the slash at a target, and last
// the disposal of distant zombies. The obstacle steps set the _swiping flags that the later steps
// read, so the order matters.
int TZombie::UpdateAI() {
  auto self = shared_from_this();
  const int now = MilliSecs();
  const bool server = ZombieIsServer();
  const size_t dir = size_t(std::clamp(_direction, 0, 7));

  // Barricades stand between a fresh zombie and the players.
  _swipingBarricade = 0;
  // Once _hasBrokenBarricade is 1 this zombie ignores barricades for good. It is set when the
  // nearest one is within reach and has no health left, whoever broke it.
  if (_hasBrokenBarricade == 0) {
    if (EntityRef barricade = FindClosestBarricade()) {
      if (CentreDistance(*this, *barricade) > BARRICADE_SWIPE_RADIUS) {
        _swiping = 0;
      } else if (FloatField(*barricade, "_health") > 0) {
        _swiping = 1;
        _swipingBarricade = 1;
        PlayAnimation(_attackAnimations[dir], 1);
        // Both sides keep the slash timer, so the server's damage and the client's sound follow
        // the same rhythm without a message for each blow.
        if (now > _slashTimer) {
          if (server)
            DamageBarricade(barricade, SLASH_BARRICADE_DAMAGE);
          else
            PlayActorSound(*this, ZombieMedia().Slash);
          _slashTimer = now + SLASH_INTERVAL;
        }
      } else {
        _hasBrokenBarricade = 1;
      }
    } else {
      // A map without a zombie barricade holds nobody back: the zombie is
      // free at once, and forgotten off screen like any other.
      _hasBrokenBarricade = 1;
    }
  }

  // Props in the way.
  if (_swipingPlayer == 0) {
    _swipingDestroyable = 0;
    if (EntityRef prop = FindClosestDestroyable()) {
      if (CentreDistance(*this, *prop) > DESTROYABLE_SWIPE_RADIUS) {
        _swiping = 0;
      } else if (FloatField(*prop, "_health") >= 0) {
        _swiping = 1;
        _swipingDestroyable = 1;
        PlayAnimation(_attackAnimations[dir], 1);
        if (now > _slashTimer) {
          if (server)
            DamageDestroyable(prop, SLASH_DESTROYABLE_DAMAGE, TWeapon::GetByName("pistol"));
          else
            PlayActorSound(*this, ZombieMedia().Slash);
          _slashTimer = now + SLASH_INTERVAL;
        }
      }
    }
  }

  // A zombie tearing at a barricade stands still: both its path and its current move are dropped,
  // and no new target is sought.
  if (_swipingBarricade == 1) {
    ClearPath();
    CancelMoveTo();
  } else if (server && _state == STATE_LURCHING) {
    // These states replace the hunt. A headless or burning zombie stumbles to a random point, a
    // new one after more than 300 ms, while one that is only frozen keeps its move at
    // FREEZE_SPEED.
    if (_decapitated == 1 || _ignited == 1 || _frozen == 1) {
      if (_decapitated == 1 || _ignited == 1) {
        if (now - _lastMoveRequest > 300) {
          // Each axis shifts by 64 to 128 pixels either way, so from X 500 the goal lies in 372 to
          // 436 or 564 to 628 and never close to where the zombie stands.
          int dx = Rand(64, 128), dy = Rand(64, 128);
          if (Rand(0, 1) == 0) dx = -dx;
          if (Rand(0, 1) == 0) dy = -dy;
          RequestMoveTo(float(int(X + dx)), float(int(Y + dy)), _decapitated ? DECAPITATE_SPEED : IGNITE_SPEED);
          _swiping = 0;
          _lastMoveRequest = now;
        }
      } else {
        _moveVelocity = FREEZE_SPEED;
      }
      ClearPath();
    } else {
      float qd = 0;
      EntityRef q = FindClosestTarget(qd);
      const bool currentValid = _targetPlayer && IsTarget(_targetPlayer);
      // A valid target is given up only for one less than half as far away, which stops zombies
      // from wavering between two players. With the current one at 100, a rival at 40 wins (80 <
      // 100) and one at 60 does not (120).
      if ((q && q != _targetPlayer) || !currentValid) {
        if (!currentValid)
          ChangeTarget(q);
        else if (2 * DistanceBetweenEntities(*this, *q) < DistanceBetweenEntities(*this, *_targetPlayer))
          ChangeTarget(q);
      }
      if (EntityRef target = _targetPlayer) {
        const int wasInLOS = _inLOS;
        _inLOS = InLineOfSightEntities(*this, *target, {0}, 1);
        // On gaining sight the zombie picks a fresh aim point up to 9 pixels off the target's
        // centre on each axis, and keeps it while it sees the target. A crowd thus does not head
        // for one single point.
        if (_inLOS == 1 && wasInLOS == 0) {
          _playerOffsetX = float(Rnd(-9, 9));
          _playerOffsetY = float(Rnd(-9, 9));
        }
        const float aimX = float(int(ImageCentreX(*target) + _playerOffsetX));
        const float aimY = float(int(ImageCentreY(*target) + _playerOffsetY));
        const float speed = _lurchSpeed * LOS_SPEED_INCREASE * _speedModifier;
        if (_inLOS == 1) {
          ClearPath();
          // _losTimer is renewed while the target is hidden, so the straight chase starts only
          // after it has been in sight for longer than the interval. After that the move is
          // requested anew on every update to follow the target.
          if (now - _losTimer > LOS_MOVE_TOWARDS_INTERVAL) RequestMoveTo(aimX, aimY, speed);
        } else {
          _losTimer = now;
          // Only asked when no path is left, so a path is walked to its end before another is
          // sought. The straight move is requested along with it.
          if (PathExists() == 0) {
            RequestMoveTo(aimX, aimY, speed);
            RegeneratePath(target, _lurchSpeed, 1);
          }
        }
      }
    }

    // Forgotten zombies go once they are past their barricade.
    if (OnPlayerScreen(nullptr, 0) == 1 || _hasBrokenBarricade == 0) {
      _offscreenTimer = now;
      if (OnPlayerScreen(nullptr, 0) == 1) _hasBeenOnScreen = 1;
    } else if (now - _offscreenTimer > OFFSCREEN_DISPOSE_TIME && _hasBeenOnScreen == 1) {
      // The game is told before Dispose, while the zombie is still in its lists. Fodder zombies go
      // without a report.
      if (TGameState* game = ZombieGame(); game && !IsFodder())
        game->OnDisposeOffscreenZombie(std::static_pointer_cast<TEntity>(self));
      Dispose();
      return 0;
    }
  }

  SlashClosestTarget();
  if (Disposed) return 0;
  if (server && IsBoss == 0) PushAwayFromZombies();

  float farDistance = 0;
  // With no valid target there is no distance to judge by, so the zombie stays. Clients also drop
  // their copy here, but only the server reports it to the game.
  if (FindClosestTarget(farDistance) && farDistance > DISPOSE_DISTANCE) {
    if (TGameState* game = ZombieGame(); server && game && !IsFodder())
      game->OnDisposeOffscreenZombie(std::static_pointer_cast<TEntity>(self));
    Dispose();
  }
  return 0;
}

// Runs on server and clients alike. Headless, burning and frozen zombies do not slash.
int TZombie::SlashClosestTarget() {
  if (_dead == 1) return 0;
  float distance = 0;
  EntityRef target = FindClosestTarget(distance);
  if (!target || _decapitated == 1 || _ignited == 1 || _frozen == 1) return 0;
  const int now = MilliSecs();
  if (distance > SWIPE_RADIUS) {
    // _swiping is shared with barricades and props, so a target out of reach clears it only when
    // neither of those is being hit.
    if (_swipingBarricade == 0 && _swipingDestroyable == 0) _swiping = 0;
    _swipingPlayer = 0;
    return 0;
  }
  // The first blow comes after half an interval, giving the target a moment to step away. With an
  // interval of 1000 ms it falls after 500, the next ones 1000 apart. A zombie already swiping at
  // something keeps its running timer.
  if (_swiping == 0) _slashTimer = now + SLASH_INTERVAL / 2;
  _swiping = 1;
  _swipingPlayer = 1;
  PlayAnimation(_attackAnimations[size_t(std::clamp(_direction, 0, 7))], 1);
  if (now > _slashTimer) {
    if (!ZombieIsServer()) PlayActorSound(*this, ZombieMedia().Slash);
    target->SlashedByZombie(SLASH_DAMAGE, std::static_pointer_cast<TEntity>(shared_from_this()));
    _slashTimer = now + SLASH_INTERVAL;
  }
  return 0;
}

namespace {

// Where the zombies stand, by cells of CELL pixels, so that one parting from
// its neighbours looks at the nine cells around it instead of every zombie.
// The cells are made again whenever the zombie list or the game clock's
// millisecond changes, and a zombie moves its own entry when it moves
// itself. A cell is wider than the push distance, so a zombie nudged by
// something else since the cells were made is still among the candidates;
// distances are always measured where the zombies stand now, and the first
// in list order wins as in a walk over the whole list.
class TZombieCells {
 public:
  static constexpr float CELL = 32;

  // The first zombie of the list (of the asker's class, not the asker)
  // closer than reach to the asker's centre (cx, cy); null when none.
  TZombie* FirstWithin(TZombie& asker, float cx, float cy, float reach) {
    // Sync comes first because it may rebuild the index that Moved reads. Moved then refiles the
    // asker in case something else has shifted it since the cells were made.
    Sync();
    Moved(asker);
    uint32_t best = NONE;
    auto consider = [&](uint32_t i) {
      TZombie* z = _listed[i];
      // Numbers follow list order, so the lowest number that is close enough is the answer
      // whatever order the cells are visited in. Anything past the best so far is skipped before
      // its distance is measured.
      if (i >= best || z == &asker || &z->GetType() != &asker.GetType()) return;
      const float dx = cx - z->CentreX(), dy = cy - z->CentreY();
      // Not "d < reach": a position that is not a number is near everyone.
      if (!(std::sqrt(dx * dx + dy * dy) >= reach)) best = i;
    };
    // A centre that is not finite has no neighbouring cells, so the whole list is tried.
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
      for (uint32_t i = 0; i < _listed.size(); ++i) consider(i);
    } else {
      const int64_t col = Cell(cx), row = Cell(cy);
      for (int64_t r = row - 1; r <= row + 1; ++r)
        for (int64_t c = col - 1; c <= col + 1; ++c)
          if (auto it = _cells.find(Key(c, r)); it != _cells.end())
            for (uint32_t i : it->second) consider(i);
      // Zombies without a proper cell are tried for every asker, since one at a position that is
      // not a number counts as near.
      for (uint32_t i : _odd) consider(i);
    }
    return best == NONE ? nullptr : _listed[best];
  }

  // Files the zombie under where it stands now.
  void Moved(TZombie& z) {
    const auto at = _index.find(&z);
    if (at == _index.end()) return;
    const uint32_t i = at->second;
    const int64_t key = KeyOf(z);
    if (key == _keys[i]) return;
    Unfile(i);
    File(i, key);
  }

 private:
  static constexpr uint32_t NONE = UINT32_MAX;
  static constexpr int64_t ODD = INT64_MIN;  // centre not a number or infinite

  // Rounds down rather than towards zero, so the cells on both sides of 0 stay equally wide: 70
  // falls in cell 2 and -1 in cell -1. The clamp keeps huge coordinates within what the key can
  // hold.
  static int64_t Cell(float v) {
    return int64_t(std::clamp(std::floor(v / CELL), float(INT32_MIN), float(INT32_MAX)));
  }
  // Column in the upper half, row in the lower. The mask strips the sign bits of a negative row,
  // which would otherwise flip the column: column 1, row -1 gives 0x1ffffffff.
  static int64_t Key(int64_t col, int64_t row) { return (col << 32) ^ (row & 0xffffffff); }
  static int64_t KeyOf(const TZombie& z) {
    const float cx = z.CentreX(), cy = z.CentreY();
    if (!std::isfinite(cx) || !std::isfinite(cy)) return ODD;
    return Key(Cell(cx), Cell(cy));
  }

  // Keeps _keys in step with the bucket the number is put in. Unfile depends on that to find the
  // number again, so it must run before File stores a new key.
  void File(uint32_t i, int64_t key) {
    _keys[i] = key;
    if (key == ODD)
      _odd.push_back(i);
    else
      _cells[key].push_back(i);
  }
  void Unfile(uint32_t i) {
    std::vector<uint32_t>& from = _keys[i] == ODD ? _odd : _cells[_keys[i]];
    from.erase(std::find(from.begin(), from.end(), i));
  }

  void Sync() {
    const std::vector<ZombieRef>& list = ZombieList();
    const int now = MilliSecs();
    // A change of clock or length settles it at once. A null entry in the list is never copied to
    // _listed, so it makes the lengths differ and forces a rebuild.
    if (now != _madeAt || list.size() != _listed.size()) return Make(list, now);
    // A zombie joins or leaves the entity list as it joins or leaves this one.
    if (EntityList.Changes() == _entitiesSeen) return;
    _entitiesSeen = EntityList.Changes();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].get() != _listed[i]) return Make(list, now);
  }

  // Numbers are handed out in list order, which is what lets FirstWithin prefer the earlier zombie
  // by comparing numbers.
  void Make(const std::vector<ZombieRef>& list, int now) {
    _madeAt = now;
    _entitiesSeen = EntityList.Changes();
    _listed.clear();
    _keys.clear();
    _index.clear();
    _odd.clear();
    // Emptied cells are kept so their storage can be used again, but zombies that roam leave ever
    // more of them behind. With 10 zombies the map is dropped once it holds more than 104 cells.
    if (_cells.size() > 4 * list.size() + 64) _cells.clear();
    for (auto& [key, members] : _cells) members.clear();
    for (const ZombieRef& z : list) {
      if (!z) continue;
      const uint32_t i = uint32_t(_listed.size());
      _listed.push_back(z.get());
      // A placeholder that gives the zombie its slot; File writes the real key into it.
      _keys.push_back(ODD);
      _index.emplace(z.get(), i);
      File(i, KeyOf(*z));
    }
  }

  int _madeAt = 0;
  uint64_t _entitiesSeen = 0;
  // Raw pointers that own nothing: they are good only right after Sync has compared them with the
  // live list.
  std::vector<TZombie*> _listed;  // the zombie list when the cells were made
  std::vector<int64_t> _keys;     // each listed zombie's cell
  // From a zombie to its number, which is its position in _listed and _keys. The cells and _odd
  // hold the same numbers.
  std::unordered_map<const TZombie*, uint32_t> _index;
  std::unordered_map<int64_t, std::vector<uint32_t>> _cells;
  std::vector<uint32_t> _odd;
};

TZombieCells& ZombieCells() {
  static TZombieCells cells;
  return cells;
}

}  // namespace

// Moves this zombie one pixel straight away from the first one of its class that is too close.
// Only the asker moves; the other parts in its own turn. With an offset of (3, 4) the distance is
// 5 and the step (0.6, 0.8).
int TZombie::PushAwayFromZombies() {
  const float cx = CentreX(), cy = CentreY();
  TZombie* other = ZombieCells().FirstWithin(*this, cx, cy, PUSH_AWAY_DISTANCE);
  if (!other) return 0;
  const float dx = cx - other->CentreX(), dy = cy - other->CentreY();
  const float d = std::sqrt(dx * dx + dy * dy);
  // Two zombies on the very same spot have no direction to part in: stay.
  if (d <= 0) return 0;
  const float nx = X + dx / d, ny = Y + dy / d;
  if (CanMoveTo(nx, ny) == 1) {
    X = nx, Y = ny;
    // Refiled at once, so that zombies updated later in the same millisecond look for it in the
    // right cell.
    ZombieCells().Moved(*this);
  }
  return 0;
}

namespace {
// Held still by a message box its owner reads (a briefing as it joins a
// fight, a notice) and doing nothing: the game has taken the controls, so
// the dead pass it by. An owner that says it reads while it walks or fires
// is playing.
bool HeldReading(const TPlayer& p) {
  return p._readingMessageBox == 1 && !p._leftDown && !p._rightDown && !p._upDown && !p._downDown && !p._fireDown &&
         !p._firing;
}
}  // namespace

// Living players count unless they are held reading, and survivors only while they follow someone.
// Everything else, null and disposed entities included, is no target.
int TZombie::IsTarget(const EntityRef& entity) {
  if (!entity || entity->Disposed) return 0;
  if (const auto* player = dynamic_cast<const TPlayer*>(entity.get()))
    return player->_dead == 0 && !HeldReading(*player) ? 1 : 0;
  if (const auto* survivor = dynamic_cast<const TSurvivor*>(entity.get())) return survivor->IsFollowing() ? 1 : 0;
  return 0;
}

// Players are tried before survivors and only a strictly smaller distance wins, so on a tie the
// player is taken. With no target the result is null and distance keeps its huge starting value,
// so callers must test the result first.
EntityRef TZombie::FindClosestTarget(float& distance) {
  distance = 100000000.0f;
  EntityRef best;
  auto consider = [&](const EntityRef& e) {
    if (!IsTarget(e)) return;
    const float d = CentreDistance(*this, *e);
    if (!best || d < distance) best = e, distance = d;
  };
  // The player list is short: no walk over every entity for them.
  for (const PlayerRef& p : PlayerList())
    if (p && !p->Disposed) consider(p);
  for (const SurvivorRef& s : SurvivorList())
    if (s && s->IsFollowing()) consider(s);
  return best;
}

// Unlike FindClosestTarget it leaves out survivors and does not ask IsTarget; whoever
// ZombiePlayers lists is considered.
EntityRef TZombie::FindClosestPlayer(float& distance) {
  distance = 100000000.0f;
  EntityRef best;
  for (const EntityRef& p : ZombiePlayers()) {
    const float d = CentreDistance(*this, *p);
    if (!best || d < distance) best = p, distance = d;
  }
  return best;
}

namespace {
// The live entities of one class in list order, as the entity list last
// stood: made again only when the list has changed since.
const std::vector<TEntity*>& MembersOf(const TTypeId& type) {
  struct TScan {
    const TTypeId* type;
    uint64_t changes;
    std::vector<TEntity*> members;
  };
  static std::vector<TScan> scans;
  auto it = std::find_if(scans.begin(), scans.end(), [&](const TScan& s) { return s.type == &type; });
  // The count is set one behind, so the new entry is stale on purpose and gets filled by the test
  // that follows.
  if (it == scans.end()) it = scans.insert(scans.end(), TScan{&type, EntityList.Changes() - 1, {}});
  if (it->changes != EntityList.Changes()) {
    it->changes = EntityList.Changes();
    it->members.clear();
    EntityList.ForEachRaw([&](TEntity& e) {
      if (e.IsA(type)) it->members.push_back(&e);
    });
  }
  return it->members;
}

EntityRef NearestOfClass(const TEntity& from, const TTypeId* type) {
  if (!type) return nullptr;
  TEntity* best = nullptr;
  float bestDistance = 0;
  for (TEntity* e : MembersOf(*type)) {
    // Disposal alone need not have changed the entity list, so the cached members are tested again
    // on each search.
    if (e->Disposed) continue;
    const float d = CentreDistance(from, *e);
    if (!best || d < bestDistance) best = e, bestDistance = d;
  }
  return best ? std::static_pointer_cast<TEntity>(best->shared_from_this()) : nullptr;
}
}  // namespace

EntityRef TZombie::FindClosestBarricade() { return NearestOfClass(*this, &TZombieBarricade::StaticType()); }

EntityRef TZombie::FindClosestDestroyable() { return NearestOfClass(*this, &TDestroyable::StaticType()); }

// Too soon after the last change the request is dropped and the old target stays, even when the
// new one is null. The caller simply asks again on a later update.
int TZombie::ChangeTarget(const EntityRef& entity) {
  const int now = MilliSecs();
  if (now - _timeSinceLastTargetChange < MINIMUM_TIME_BETWEEN_TARGET_CHANGES) return 0;
  _targetPlayer = entity;
  // Sight is tested at once, so that a path is worked out only for a target the zombie cannot see.
  _inLOS = entity ? InLineOfSightEntities(*this, *entity, {0}, 1) : 0;
  if (entity && _inLOS == 0) RegeneratePath(entity, _lurchSpeed, 1);
  Log("Zombie " + std::to_string(UniqueID) + " changed target to another target.", 3);
  _timeSinceLastTargetChange = now;
  return 0;
}

// Tries the feet box at the new position. For tiles and entities alike a collision value of 0
// blocks, yet other zombies and survivors are let through, since a packed crowd could otherwise
// never push itself apart. With no map nothing blocks.
int TZombie::CanMoveTo(float x, float y) {
  MapRef map = ZombieMap();
  if (!map) return 1;
  const std::vector<ObjectRef> hits =
      map->RectCollide(x + CollisionBoxX, y + CollisionBoxY, float(CollisionBoxWidth), float(CollisionBoxHeight),
                       LayerIndex, 0, 0);
  for (const ObjectRef& hit : hits) {
    if (!hit || hit.get() == this) continue;
    if (auto tile = std::dynamic_pointer_cast<TMapTile>(hit)) {
      if (tile->CollisionMode == 0) return 0;
    } else if (auto e = std::dynamic_pointer_cast<TEntity>(hit)) {
      if (e->Collision == 0 && !e->IsA<TZombie>() && !dynamic_cast<const TSurvivor*>(e.get())) return 0;
    }
  }
  return 1;
}

// Paints the body box, not the smaller feet box that CanMoveTo tests, so that hits on the upper
// body count.
int TZombie::PaintCollision(int mask) {
  CollideRect(X + BoundingBoxX, Y + BoundingBoxY, float(BoundingBoxWidth), float(BoundingBoxHeight), 1, mask,
              shared_from_this());
  return 0;
}

int TZombie::Dispose() {
  // The list may hold the last reference; without this one, erasing the entry could destroy the
  // zombie in the middle of its own method.
  auto self = shared_from_this();
  auto& list = ZombieList();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const ZombieRef& z) { return z.get() == this; }),
             list.end());
  return TNetworkEntity::Dispose();
}

// Health goes ahead of the base class data, and Load must read in that same order.
int TZombie::Save(TStream& stream) {
  stream.WriteFloat(_health);
  return TNetworkEntity::Save(stream);
}

int TZombie::Load(TStream& stream) {
  _health = stream.ReadFloat();
  return TNetworkEntity::Load(stream);
}

// Draws the shadow, the body, its coloured overlay and any ice, in that order, so that each covers
// the one before.
int TZombie::Render() {
  auto g = CurrentGraphics();
  if (!g) return 0;
  // The fraction of the fall still to go, 1 at an offset of 128 and 0 on the ground. At 64 it is
  // 0.5: the shadow is at 0.625 of its full size, the body at alpha 0.5 and scale 1.25.
  const float fall = float(_renderOffsetY) / 128.0f;
  // Shadow on the ground, growing as a falling zombie comes down.
  const float f = 0.25f + 0.75f * (1 - fall);
  const float sw = CollisionBoxWidth * 1.75f * f, sh = CollisionBoxHeight * 1.75f * f;
  const float ccx = X + CollisionBoxX + CollisionBoxWidth / 2.0f, ccy = Y + CollisionBoxY + CollisionBoxHeight / 2.0f;
  g->SetColor(0, 0, 0);
  ::SetAlpha(0.2f);
  g->DrawOval(ccx - sw / 2, ccy - sh / 2, sw, sh);
  g->SetColor(255, 255, 255);

  const float alpha = 1 - fall, scale = 1.5f - 0.5f * alpha;
  // The base class draws from these fields, so they are changed for the drawing and put back
  // below. Leaving early in between would shift the real position of a falling zombie.
  const float oldX = X, oldY = Y, oldAlpha = Alpha, oldSX = ScaleX, oldSY = ScaleY;
  Y = oldY - float(_renderOffsetY);
  Alpha = alpha, ScaleX = scale, ScaleY = scale;
  TNetworkEntity::Render();
  if (Animation && OverlayAnimation && Image) {
    // Takes the overlay frame at the same step as the body frame. With the body at 12 of an
    // animation starting at 10, an overlay starting at 40 shows frame 42.
    const int overlayFrame = OverlayAnimation->StartFrame + (Frame - Animation->StartFrame);
    const int r = Red, gr = Green, b = Blue;
    Red = OverlayRed, Green = OverlayGreen, Blue = OverlayBlue;
    const int frame = Frame;
    Frame = overlayFrame;
    TNetworkEntity::Render();
    Frame = frame;
    Red = r, Green = gr, Blue = b;
  }
  X = oldX, Y = oldY, Alpha = oldAlpha, ScaleX = oldSX, ScaleY = oldSY;
  ::SetAlpha(1);
  g->SetScale(1, 1);

  // A frozen zombie is encased in ice that grows in and melts away.
  if (_frozen == 1 && _frozenWeapon && _frozenWeapon->Projectile_Fire_Image) {
    TImage& ice = *_frozenWeapon->Projectile_Fire_Image;
    const int now = MilliSecs();
    float q = std::clamp(float(now - _frozenTimer) / FROZEN_GROW_INTERVAL, 0.0f, 1.0f);
    // Positive once the last FROZEN_GROW_INTERVAL of the freeze has begun, and then the ice
    // shrinks. With a grow time of 500 ms and a freeze of 3000, the size is 0.5 after 250 ms, full
    // from 500 to 2500, 0.5 again at 2750 and 0 at 3000.
    const int l = now + FROZEN_GROW_INTERVAL - _frozenTimer - _frozenWeapon->Settings_Freeze_Duration;
    if (l > 0) q = std::clamp(1 - float(l) / FROZEN_GROW_INTERVAL, 0.0f, 1.0f);
    // The image belongs to the weapon and is shared, so its handle is restored afterwards. At the
    // bottom middle it makes the ice stand at the feet and grow upwards.
    float hx = 0, hy = 0;
    if (ice._image) {
      hx = ice._image->HandleX, hy = ice._image->HandleY;
      ice._image->HandleX = ice.Width / 2.0f, ice._image->HandleY = ice.Height - 1.0f;
    }
    g->SetColor(255, 255, 255);
    ::SetAlpha(1);
    g->SetScale(q, q);
    DrawImage(&ice, ccx, Y + CollisionBoxY + CollisionBoxHeight, 0);
    g->SetScale(1, 1);
    if (ice._image) ice._image->HandleX = hx, ice._image->HandleY = hy;
  }
  return 0;
}

// Nested rectangles, each a pixel further in, make a black and a white frame around the bar. A
// half transparent fill shows the full length and the solid one the health left.
int TZombie::RenderHealthBar(float x, float y, float width, float height) {
  auto g = CurrentGraphics();
  if (!g) return 0;
  g->SetColor(0, 0, 0);
  g->DrawRect(x, y, width, height);
  g->SetColor(255, 255, 255);
  g->DrawRect(x + 1, y + 1, width - 2, height - 2);
  g->SetColor(0, 0, 0);
  g->DrawRect(x + 2, y + 2, width - 4, height - 4);
  g->SetColor(214, 65, 33);
  ::SetAlpha(0.5f);
  g->DrawRect(x + 2, y + 2, width - 4, height - 4);
  ::SetAlpha(1);
  // With a width of 54 and 25 of 100 health the solid part is 50 / 100 * 25 = 12.5 pixels. The
  // test avoids dividing by a maximum of zero.
  if (_maxHealth > 0) g->DrawRect(x + 2, y + 2, (width - 4) / _maxHealth * _health, height - 4);
  g->SetColor(255, 255, 255);
  return 0;
}

// Callbacks for lists kept elsewhere that must be emptied along with ZombieList. ResetZombieLists
// runs them in the order they were added, after clearing its own list.
std::vector<std::function<void()>>& ZombieListResetters() {
  static std::vector<std::function<void()>> resetters;
  return resetters;
}

// Only lets go of the references; Dispose is not called on the zombies.
void ResetZombieLists() {
  ZombieList().clear();
  for (const auto& reset : ZombieListResetters()) reset();
}

// Replacing the media clears its Loaded flag as well, so the next zombie constructed loads
// everything afresh.
void ResetZombies() {
  ResetZombieLists();
  ZombieMedia() = TZombieMedia{};
  NextGroundSpawnTime = 0;
}
