/*
 * Gives three special zombies their pictures, boxes, numbers and deaths on top of the plain
 * zombie. Constructed runs the base set-up first and then overwrites parts of it, taking pictures
 * from a cache per kind that a list resetter empties. The server decides: it counts an exploder's
 * closeness to its target, drops the trailer's acid and pays coins, while clients show the warning
 * and the burst. A death goes through ReportKill first; the exploder and the boss then end in
 * BurstApart, the trailer in the plain Die.
 */
#include "game/ZombieKinds.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "game/ZombieLinks.h"
#include "core/Log.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "game/GameState.h"
#include "world/Camera.h"
#include "world/Gib.h"
#include "world/ShaderEntity.h"

// UpdateAI changes the counter in its server branch and only reads it in its client branch, so the
// snapshot has to carry it for the warning flashes to run.
RF_REGISTER(TExploderZombieSnapshot) {
  t.Field("_explodeCounter", &TExploderZombieSnapshot::_explodeCounter).Meta("Bits", "32").Meta("DoNotInterpolate", "1");
}
RF_REGISTER(TExploderZombie) {
  t.Field("_explodeCounter", &TExploderZombie::_explodeCounter);
  t.Field("_explodeFlashTimer", &TExploderZombie::_explodeFlashTimer);
}
RF_REGISTER(TTrailerZombieSnapshot) {}
RF_REGISTER(TTrailerZombie) {
  t.Field("_dropIntervalCounter", &TTrailerZombie::_dropIntervalCounter);
  t.Field("_lastX", &TTrailerZombie::_lastX);
  t.Field("_lastY", &TTrailerZombie::_lastY);
}
RF_REGISTER(TBossType1ZombieSnapshot) {
  t.Field("_insideExplodeRadius", &TBossType1ZombieSnapshot::_insideExplodeRadius).Meta("Bits", "32");
}
RF_REGISTER(TBossType1Zombie) {}

namespace {

// Indexed by _direction, so the order is part of the contract and does not run round the compass:
// 3 is south, for example. Reordering it would pair directions with the wrong charge animations.
const char* const DIRECTION_SUFFIX[8] = {"n", "ne", "nw", "s", "se", "sw", "e", "w"};

struct TKindMedia {
  bool Loaded = false;
  ImageRef Image, Gibs;
  SoundRef Countdown, Explode;
};

TKindMedia& ExploderMedia() {
  static TKindMedia m;
  return m;
}
TKindMedia& TrailerMedia() {
  static TKindMedia m;
  return m;
}
TKindMedia& BossMedia() {
  static TKindMedia m;
  return m;
}

// The variable exists for its initialiser, which adds the resetter during static initialisation.
// Assigning a fresh TKindMedia also clears Loaded, so the next zombie of each kind loads its
// pictures again.
const bool registered = [] {
  ZombieListResetters().push_back([] {
    ExploderMedia() = TKindMedia{};
    TrailerMedia() = TKindMedia{};
    BossMedia() = TKindMedia{};
  });
  return true;
}();

TKindMedia& LoadKind(TKindMedia& m, const char* folder) {
  if (m.Loaded) return m;
  // Set before loading, so a missing picture is tried once per reset and not again for every new
  // zombie.
  m.Loaded = true;
  const std::string base = std::string("pak::Bin\\Graphics\\Objects\\Enemies\\") + folder + "\\";
  m.Image = LoadINIImage(base + "Zombie.ini");
  m.Gibs = LoadINIImage(base + "Gibs.ini");
  if (m.Gibs && m.Gibs->_image) m.Gibs->_image->MidHandle();
  return m;
}

// Lurch speed of the exploder and the trailer: the plain zombie's, with
// the difficulty applied after the boost.
float SpecialLurchSpeed(float s) {
  // The random part leans upwards, from minus half the spread to the full spread, and s scales it
  // as well as the final sum. At s = 2 it runs from -LURCH_SPEED_RANDOM to twice that, and the
  // whole speed is then doubled.
  float speed = TZombie::LURCH_SPEED + float(Rnd(-(TZombie::LURCH_SPEED_RANDOM * s) / 2, TZombie::LURCH_SPEED_RANDOM * s));
  if (Rand(0, 10) == 0) speed += TZombie::FAST_ZOMBIE_BOOST;
  // The cap comes after the difficulty, so neither the boost nor a steep curve can exceed it.
  return std::min(TZombie::LURCH_SPEED_MAX, speed * s);
}

// The exploder and the trailer at the game's difficulty: their own start
// health under the health curve, the special lurch speed under the speed one.
void ApplySpecialDifficulty(TZombie& z, float startHealth) {
  z.START_HEALTH = startHealth;
  TGameState* game = ZombieGame();
  z._lurchSpeed = SpecialLurchSpeed(game ? game->_difficultyCurveSpeed : 1.0f);
  // Without a running match both curves count as 1. With a health curve of 1.5 an exploder's 100
  // becomes 150, and the zombie starts at that full health.
  z._maxHealth = z.START_HEALTH * (game ? game->_difficultyCurveHealth : 1.0f);
  z._health = z._maxHealth;
}

// The burst that ends the exploder and the boss. Clients show it (the
// ripple, `shake`, the gibs, blood and splatter), run `blast` (what only
// that kind does) and play `sound`; the server pays a random amount within
// `coins` once and logs `line`. Then it is gone on every machine: the
// server does not broadcast the disposal, as every client runs the same
// death itself.
void BurstApart(TZombie& z, float shake, void (*blast)(TZombie&), const SoundRef& sound, std::pair<int, int> coins,
                const std::string& line) {
  if (!ZombieIsServer()) {
    const float cx = z.CentreX(), cy = z.CentreY();
    CreateRippleEffect(int(cx), int(cy), z.LayerIndex, 8000, 0.3f, 0.8f);
    ShakeCamera(shake, 500);
    const TZombieMedia& m = ZombieMedia();
    const float bx = z.X + z.BoundingBoxX, by = z.Y + z.BoundingBoxY, bw = float(z.BoundingBoxWidth),
                bh = float(z.BoundingBoxHeight);
    if (const ImageRef& gibs = z._gibsImage)
      for (const char* part : {"head", "meat", "limbs"})
        CreateGibSplash(bx, by, bw, bh, z.LayerIndex, 7, float(Rand(0, 360)), gibs, gibs->FindAnimation(part),
                        m.Blood, -1, 12, 2);
    CreateBloodSplash(bx, by, bw, bh, z.LayerIndex, 6, m.Blood, 1.0f, 0, -1);
    CreateSplatterCloud(bx, by, bw, bh, z.LayerIndex, 12, m.Splat);
    // Null for a kind whose burst hurts nobody, as with the boss.
    if (blast) blast(z);
    PlayActorSound(z, sound);
  } else {
    // The flag on the zombie keeps a repeated burst from paying twice.
    if (z._spawnedCoins != 1) {
      z._spawnedCoins = 1;
      ZombieCoinSplash(z.X + z.BoundingBoxX, z.Y + z.BoundingBoxY, float(z.BoundingBoxWidth),
                       float(z.BoundingBoxHeight), z.LayerIndex, Rand(coins.first, coins.second), -1);
    }
    Log(line, 3);
    z._broadcastDispose = 0;
  }
  // The callers hold a shared_ptr to z across this call, so the write to _dead below touches a
  // live object even if disposal releases the last other reference.
  z.Dispose();
  z._dead = 1;
}

}  // namespace

// ---- exploder ----

TExploderZombie::TExploderZombie() {
  _explodeFlashTimer = MilliSecs();
  EditorName = "Exploder Zombie";
}

void TExploderZombie::Constructed() {
  TZombie::Constructed();
  TKindMedia& m = LoadKind(ExploderMedia(), "Exploder");
  // Tested apart from Loaded: as long as Countdown is null, each new exploder tries the sounds
  // again.
  if (!m.Countdown) {
    m.Countdown = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Enemies\\Exploder\\countdown.wav");
    m.Explode = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Enemies\\Exploder\\explode.wav");
  }
  if (m.Image) Image = m.Image;
  if (m.Gibs) _gibsImage = m.Gibs;
  const int w = FrameWidth(), h = FrameHeight();
  // A strip at the feet: a 64 by 64 frame gives a 16 by 8 box at 24, 54.
  CollisionBoxX = w / 2 - 8, CollisionBoxY = h - 10, CollisionBoxWidth = 16, CollisionBoxHeight = 8;
  BoundingBoxX = w / 2 - 8, BoundingBoxY = 0, BoundingBoxWidth = w - 16, BoundingBoxHeight = h;
  _8directional = 0;
  _speedModifier = 0.9f;
  SLASH_INTERVAL = 600, SLASH_DAMAGE = 2.0f;
  _killScore = 200, _hitScore = 1, _decapitateScore = 2, _igniteScore = 2;
  min_coins = 100, max_coins = 200;
  _hasBrokenBarricade = 1;
  // Has to follow the change of Image, because the animations are looked up in that picture.
  LoadAnimations();
}

void TExploderZombie::ApplyDifficulty() { ApplySpecialDifficulty(*this, 100); }

int TExploderZombie::LoadAnimations() {
  for (int d = 0; d < 8; ++d)
    _chargeAnimations[size_t(d)] = Image ? Image->FindAnimation(std::string("charge_") + DIRECTION_SUFFIX[d]) : nullptr;
  return TZombie::LoadAnimations();
}

// Does not burst the zombie directly: the event arrives in RecieveWorldEvent, which calls Explode.
// The _dead test keeps an already killed exploder from raising a second explosion.
int TExploderZombie::InvokeExplode() {
  if (!ZombieIsServer() || _dead == 1 || Disposed) return 0;
  TWorldEvent::Create(WORLD_EVENT_ID_EXPLODE, std::static_pointer_cast<TNetworkEntity>(shared_from_this()))
      ->ProcessAndSend();
  return 0;
}

int TExploderZombie::Explode() {
  // Once: the burst disposes it. Not `_dead`: the server's InvokeKill marks
  // the zombie dead before its kill event is handled, and a killed exploder
  // must still burst, or it stays in the world, counted among the living.
  if (Disposed) return 0;
  auto self = shared_from_this();
  // Each machine hurts its own player; the blast's weapon names what hit them.
  BurstApart(
      *this, 8.0f,
      [](TZombie& z) {
        // BurstApart takes a plain function pointer, so this lambda cannot capture and works on z.
        // If no weapon has that name the blast does no damage, but the effects still play.
        if (WeaponRef grenade = TWeapon::GetByName("Grenade Launcher"))
          ApplyExplosionDamage(z, EXPLODE_DAMAGE, EXPLOSION_DAMAGE_RADIUS, grenade->Copy());
      },
      ExploderMedia().Explode, {min_coins, max_coins}, "Exploder zombie(id:" + std::to_string(UniqueID) + ") exploded");
  return 0;
}

int TExploderZombie::Kill(int angle, const WeaponRef& weapon, int headshot) {
  (void)angle;
  // A kill that ReportKill turns down has no effect here. Otherwise the burst replaces Die
  // altogether.
  if (!ReportKill(weapon, headshot)) return 0;
  return Explode();
}

int TExploderZombie::RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) {
  if (!event || Disposed) return 0;
  if (event->ID == WORLD_EVENT_ID_EXPLODE) {
    return Explode();
  }
  return TZombie::RecieveWorldEvent(event);
}

int TExploderZombie::UpdateAI() {
  auto self = shared_from_this();
  if (ZombieIsServer()) {
    // Without a live target the counter keeps its value; it neither rises nor falls.
    if (_targetPlayer && !_targetPlayer->Disposed) {
      if (DistanceBetweenEntities(*this, *_targetPlayer) <= EXPLODE_RADIUS)
        ++_explodeCounter;
      else
        _explodeCounter = std::max(0, _explodeCounter - 1);
    }
    // The counter moves by one per update, so a target that stays within 70 sets it off on the
    // 181st. Losing the head or catching fire skips the wait.
    if (_explodeCounter > EXPLODE_MAX_COUNTER || _decapitated == 1 || _ignited == 1) {
      InvokeExplode();
      // The explosion may already have been handled inside the call, and a disposed zombie must
      // not go on to the base update.
      if (Disposed) return 0;
    }
  } else if (_explodeCounter > 0) {
    const int now = MilliSecs();
    // The flashes quicken as the counter rises: 45 gives 600 ms between them, 90 gives 400, 135
    // gives 200 and 180 gives 0.
    const float interval = (1.0f - float(_explodeCounter) / EXPLODE_MAX_COUNTER) * MAX_FLASH_INTERVAL;
    if (float(now - _explodeFlashTimer) > interval) {
      // Both animation arrays are indexed with this, so a direction outside 0 to 7 is pulled back
      // into range.
      const size_t d = size_t(std::clamp(_direction, 0, 7));
      // From 91 on, the hurt animation and the countdown sound replace the silent charge
      // animation.
      if (_explodeCounter > EXPLODE_MAX_COUNTER / 2) {
        PlayAnimation(_hurtAnimations[d], 1);
        PlayActorSound(*this, ExploderMedia().Countdown);
      } else {
        PlayAnimation(_chargeAnimations[d], 1);
      }
      _explodeFlashTimer = now;
    }
  }
  return TZombie::UpdateAI();
}

// ---- trailer ----

TTrailerZombie::TTrailerZombie() { EditorName = "Trailer Zombie"; }

void TTrailerZombie::Constructed() {
  TZombie::Constructed();
  TKindMedia& m = LoadKind(TrailerMedia(), "Trailer");
  // Same frame layout as the plain zombie: the animations carry over.
  if (m.Image) Image = m.Image;
  if (m.Gibs) _gibsImage = m.Gibs;
  _speedModifier = 1.0f;
  SLASH_INTERVAL = 600, SLASH_DAMAGE = 2.0f;
  _killScore = 200, _hitScore = 1, _decapitateScore = 2, _igniteScore = 2;
  min_coins = 100, max_coins = 200;
  _hasBrokenBarricade = 1;
  LoadAnimations();
}

void TTrailerZombie::ApplyDifficulty() { ApplySpecialDifficulty(*this, 50); }

int TTrailerZombie::DropAcid(int large) {
  if (!ZombieIsServer()) return 0;
  SpawnAcidPool(X + BoundingBoxX + BoundingBoxWidth / 2.0f, Y + BoundingBoxY + BoundingBoxHeight / 2.0f, LayerIndex,
                large == 1 ? LARGE_DROP_RANGE : SMALL_DROP_RANGE, DROP_DAMAGE_PER_SECOND, DROP_LIFETIME);
  // The ranges are spelled out as text here and have to follow SMALL_DROP_RANGE and
  // LARGE_DROP_RANGE if those change.
  Log("Trailer zombie(id:" + std::to_string(UniqueID) + ") left acid of range " + (large == 1 ? "32" : "16"), 3);
  return 0;
}

int TTrailerZombie::Kill(int angle, const WeaponRef& weapon, int headshot) {
  auto self = shared_from_this();
  if (!ReportKill(weapon, headshot)) return 0;
  // After ReportKill, so a refused kill leaves no pool, and before Die, while the zombie still
  // stands in place.
  DropAcid(1);
  return Die(angle, weapon);
}

int TTrailerZombie::UpdateAI() {
  // Without this first step a zombie placed at 300, 400 would seem to have walked 500 from the
  // origin and would drop acid at once.
  if (_trailStarted == 0) {
    _trailStarted = 1;
    _lastX = X, _lastY = Y;
  }
  // Adds up the path walked, not the distance from the last pool, so pacing to and fro counts too.
  // Clients add it up as well, but DropAcid returns at once there.
  _dropIntervalCounter += std::hypot(X - _lastX, Y - _lastY);
  if (_dropIntervalCounter > DROP_INTERVAL) {
    DropAcid(0);
    // The excess is dropped: a step from 60 to 70 leaves a pool and restarts at 0, not at 6.
    _dropIntervalCounter = 0;
  }
  _lastX = X, _lastY = Y;
  return TZombie::UpdateAI();
}

// ---- boss ----

TBossType1Zombie::TBossType1Zombie() { EditorName = "Boss Zombie"; }

void TBossType1Zombie::Constructed() {
  TZombie::Constructed();
  TKindMedia& m = LoadKind(BossMedia(), "Boss1");
  if (m.Image) Image = m.Image;
  if (m.Gibs) _gibsImage = m.Gibs;
  const int w = FrameWidth(), h = FrameHeight();
  CollisionBoxX = w / 2 - 10, CollisionBoxY = h - 16, CollisionBoxWidth = 20, CollisionBoxHeight = 16;
  BoundingBoxX = 0, BoundingBoxY = 0, BoundingBoxWidth = w, BoundingBoxHeight = h;
  _fallingFromCeiling = 1;
  _canDecapitate = _canFreeze = _canIgnite = 0;
  IsBoss = 1;
  _speedModifier = 0.5f;
  SLASH_INTERVAL = 600, SLASH_DAMAGE = 5.0f;
  _killScore = 2000, _hitScore = 2, _decapitateScore = 2, _igniteScore = 2;
  min_coins = 3000, max_coins = 6000;
  _hasBrokenBarricade = 1;
  LoadAnimations();
}

void TBossType1Zombie::ApplyDifficulty() {
  // The boss is as tough and as slow at every difficulty.
  START_HEALTH = 150;
  // Takes the base speed with no random part and no curve, so bosses all lurch alike.
  _lurchSpeed = LURCH_SPEED;
  _maxHealth = _health = START_HEALTH;
}

int TBossType1Zombie::Kill(int angle, const WeaponRef& weapon, int headshot) {
  (void)angle;
  auto self = shared_from_this();
  if (!ReportKill(weapon, headshot)) return 0;
  // The coin range is written out here rather than read from min_coins and max_coins, so a new
  // payout has to be set in both places.
  BurstApart(*this, 3.0f, nullptr, ZombieMedia().Die, {3000, 6000},
             "Killed boss zombie(id:" + std::to_string(UniqueID) + ")");
  return 0;
}
