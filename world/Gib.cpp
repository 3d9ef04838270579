/*
 * Creates and ages short-lived debris. An effect function fills in a new object and, except for
 * splatter clouds, calls AddToList, which evicts old members over the limit of that kind's pool
 * and then appends the newcomer. From then on the object's own Update calls age it by the game
 * clock, move it and finally dispose it, which also unlinks it from the pool. Pools share
 * ownership of their members, so Update and Dispose hold a reference to their own object while
 * they run. Fields must be set before AddToList, since a particle computes its first values there.
 */
#include "world/Gib.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "world/Decal.h"
#include "world/EffectDraw.h"
#include "world/EffectsHost.h"
#include "world/Map.h"

// The pool link (_pool and _poolIt) is left out: a raw pointer and a list iterator mean something
// only for the object that holds them.
RF_REGISTER(TGib) {
  t.Field("_useCollision", &TGib::_useCollision);
  t.Field("_vectorX", &TGib::_vectorX);
  t.Field("_vectorY", &TGib::_vectorY);
  t.Field("_velocity", &TGib::_velocity);
  t.Field("_angleVelocity", &TGib::_angleVelocity);
  t.Field("_scaleVelocity", &TGib::_scaleVelocity);
  t.Field("_velocityFallout", &TGib::_velocityFallout);
  t.Field("_angleVelocityFallout", &TGib::_angleVelocityFallout);
  t.Field("_scaleVelocityFallout", &TGib::_scaleVelocityFallout);
  t.Field("_bounceSound", &TGib::_bounceSound);
  t.Field("Height", &TGib::Height);
  t.Field("BounceDirection", &TGib::BounceDirection);
  t.Field("Bouncing", &TGib::Bouncing);
  t.Field("BounceCount", &TGib::BounceCount);
  t.Field("_bloodSlideCounter", &TGib::_bloodSlideCounter);
  t.Field("BLOOD_SLIDE_INTERVAL", &TGib::BLOOD_SLIDE_INTERVAL);
  t.Field("BloodScaleReduction", &TGib::BloodScaleReduction);
  t.Field("_bloodScale", &TGib::_bloodScale);
  t.Field("BLOOD_SLIDE_MIN_VELOCITY", &TGib::BLOOD_SLIDE_MIN_VELOCITY);
  t.Field("BloodImage", &TGib::BloodImage);
  t.Field("FadeOutTimer", &TGib::FadeOutTimer);
  t.Field("FadingOut", &TGib::FadingOut);
  t.Field("DontUpdate", &TGib::DontUpdate);
  t.Field("previousX", &TGib::previousX);
  t.Field("previousY", &TGib::previousY);
  t.Field("BounceAcceleration", &TGib::BounceAcceleration);
  t.Field("BounceAccelerationStart", &TGib::BounceAccelerationStart);
  t.Method("CollidingObject", &TGib::CollidingObject);
  t.Method("AddToList", &TGib::AddToList);
}

RF_REGISTER(TCasingDecal) {}
RF_REGISTER(TBloodDecal) {}

RF_REGISTER(TParticleDecal) {
  t.Field("StartTimer", &TParticleDecal::StartTimer);
  t.Field("Duration", &TParticleDecal::Duration);
  t.Field("StartScale", &TParticleDecal::StartScale);
  t.Field("EndScale", &TParticleDecal::EndScale);
  t.Field("StartRotation", &TParticleDecal::StartRotation);
  t.Field("EndRotation", &TParticleDecal::EndRotation);
  t.Field("StartRed", &TParticleDecal::StartRed);
  t.Field("EndRed", &TParticleDecal::EndRed);
  t.Field("StartGreen", &TParticleDecal::StartGreen);
  t.Field("EndGreen", &TParticleDecal::EndGreen);
  t.Field("StartBlue", &TParticleDecal::StartBlue);
  t.Field("EndBlue", &TParticleDecal::EndBlue);
  t.Field("StartAlpha", &TParticleDecal::StartAlpha);
  t.Field("EndAlpha", &TParticleDecal::EndAlpha);
  t.Field("StartX", &TParticleDecal::StartX);
  t.Field("EndX", &TParticleDecal::EndX);
  t.Field("StartY", &TParticleDecal::StartY);
  t.Field("EndY", &TParticleDecal::EndY);
}

struct TEffectPool {
  // A std::list keeps the other members' stored iterators valid when one is erased, so a gib can
  // leave from the middle without a search.
  std::list<std::shared_ptr<TGib>> members;  // oldest first
  int baseLimit = 0;
};

namespace {
TEffectPool& Pool(int kind) {
  // The entries must stand in the order of TEffectPoolKind, since the kind is used as the index.
  static TEffectPool pools[4] = {{{}, TGib::MAXIMUM_GIBS},
                                 {{}, TCasingDecal::MAXIMUM_CASING},
                                 {{}, TParticleDecal::MAXIMUM_PARTICLE},
                                 {{}, TBloodDecal::MAXIMUM_BLOOD}};
  // An out-of-range kind picks the nearest pool: -1 gives the gibs, 7 the blood splats.
  return pools[std::clamp(kind, 0, 3)];
}

// The limit stays a fraction: 50 gibs at quality 0.25 give 12.5, so eviction stops at 12 members.
float Limit(const TEffectPool& pool) { return static_cast<float>(pool.baseLimit) * EffectsQuality(); }

constexpr float DEG = static_cast<float>(M_PI / 180.0);

// A random grey between half and full brightness.
void GreyTint(TEntity& e) {
  const int s = Rand(0, 128);
  e.Red = e.Green = e.Blue = 255 - s;
}
}  // namespace

size_t EffectPoolSize(int kind) { return Pool(kind).members.size(); }
float EffectPoolLimit(int kind) { return Limit(Pool(kind)); }

void ClearEffectPools() {
  for (int kind = 0; kind < 4; ++kind) {
    // Needs no engine, unlike EvictFrom. The loop ends because DisposeOldest removes the front
    // member even if its Dispose did not.
    auto& pool = Pool(kind);
    while (!pool.members.empty()) TGib::DisposeOldest(pool);
  }
}

// ---- TGib ----

TGib::TGib() { FadeOutTimer = MilliSecs(); }

// Runs before the newcomer joins and stops at the limit, so a pool with a limit of 50 can hold 51
// right after a join.
void TGib::EvictFrom(TEffectPool& pool) {
  if (!EffectsEngineExists()) return;
  const float limit = Limit(pool);
  while (!pool.members.empty() && static_cast<float>(pool.members.size()) > limit) DisposeOldest(pool);
}

void TGib::DisposeOldest(TEffectPool& pool) {
  // This copy keeps the object alive after the pool drops its own reference, so _pool can still be
  // read below.
  std::shared_ptr<TGib> oldest = pool.members.front();
  oldest->Dispose();  // leaves the pool
  // A subclass whose Dispose forgot its base must not keep the pool full for ever.
  if (oldest->_pool == &pool) {
    oldest->_pool = nullptr;
    pool.members.erase(oldest->_poolIt);
  }
}

void TGib::JoinPool(TEffectPool& pool) {
  // A gib belongs to one pool at most, and a disposed one is refused: a particle may already have
  // expired in the Update that AddToList runs first.
  if (_pool || Disposed) return;
  _pool = &pool;
  // Needs an object owned by a shared_ptr. Appending keeps the list oldest first, and the returned
  // iterator is what Dispose later erases by.
  _poolIt = pool.members.insert(pool.members.end(), std::static_pointer_cast<TGib>(shared_from_this()));
}

int TGib::AddToList() {
  // Subclasses keep their own pools.
  if (!EffectsEngineExists() || &GetType() != &TGib::StaticType()) return 0;
  EvictFrom(Pool(GIB_POOL));
  JoinPool(Pool(GIB_POOL));
  return 0;
}

int TCasingDecal::AddToList() {
  EvictFrom(Pool(CASING_POOL));
  JoinPool(Pool(CASING_POOL));
  return 0;
}

int TBloodDecal::AddToList() {
  EvictFrom(Pool(BLOOD_POOL));
  JoinPool(Pool(BLOOD_POOL));
  return 0;
}

int TParticleDecal::AddToList() {
  EvictFrom(Pool(PARTICLE_POOL));
  Update();  // valid tween values before the first frame
  JoinPool(Pool(PARTICLE_POOL));
  return 0;
}

int TGib::Dispose() {
  // The pool may hold the last reference, so erasing the entry could destroy this object in
  // mid-call. lock() gives null instead of throwing when no shared_ptr owns the object.
  auto self = weak_from_this().lock();
  if (_pool) {
    TEffectPool* pool = _pool;
    // Cleared before the erase, so a second Dispose finds no pool and does not use the dead
    // iterator again.
    _pool = nullptr;
    pool->members.erase(_poolIt);
  }
  return TEntity::Dispose();
}

int TGib::Update() {
  auto self = weak_from_this().lock();
  const int now = MilliSecs();
  if (FadingOut == 0) {
    if (now - FadeOutTimer > FADE_OUT_DELAY) {
      // The timer changes meaning here, from the start of the wait to the start of the fade. 250
      // ms later Alpha is 0.75, and past 1000 ms it turns negative and the gib is disposed.
      FadeOutTimer = now;
      FadingOut = 1;
    }
  } else {
    Alpha = 1.0f - static_cast<float>(now - FadeOutTimer) / static_cast<float>(FADE_OUT_DURATION);
    if (Alpha < 0) {
      Dispose();
      return 0;
    }
  }
  // Comes after the fade so that debris at rest still disappears.
  if (DontUpdate != 0) return 0;

  // Falls without a floor; the floor is applied where a drop is made. From 1.0 in steps of 0.01 it
  // reaches BLOOD_SCALE_MINIMUM after 65 updates.
  _bloodScale -= BloodScaleReduction;
  // Scales the bounce and the trail counter only. Position, angle, scale and their fallout advance
  // one step per call.
  const float delta = EffectsDelta();
  if (Bouncing == 1) {
    if (BounceDirection == 0) {
      BounceAcceleration += BOUNCE_ACCELERATION_INC * delta;
      Height -= BounceAcceleration * delta;
      // Also true for a NaN height, which therefore lands instead of falling for ever.
      if (!(Height > 0)) {
        Height = 0;
        BounceDirection = 1;
        ++BounceCount;
        // Each landing gives a weaker rebound. A start of 2.0 gives 2.0, 1.0, 0.67 and 0.5: the
        // first two are strong enough for the sound, and the fourth is below 0.6 and ends the
        // bouncing. BounceCount is raised first, so the divisor is at least 1.
        BounceAcceleration = BounceAccelerationStart / static_cast<float>(BounceCount);
        CreateBloodSplash(X, Y, 0, 0, LayerIndex, 1, BloodImage, std::max(BLOOD_SCALE_MINIMUM, _bloodScale), 0, -1);
        if (BounceAcceleration >= BOUNCE_ACCELERATION_SOUND_MIN && _bounceSound) PlaySound(_bounceSound, 128, 400);
        if (BounceAcceleration < BOUNCE_ACCELERATION_END_MIN) Bouncing = 0;
      }
    } else {
      BounceAcceleration -= BOUNCE_ACCELERATION_INC * delta;
      Height += BounceAcceleration * delta;
      // A new gib starts as rising with no speed, so its first update lands here and turns it to
      // falling. After a rebound of 1.5 at a delta of 1 the rise takes 18 updates.
      if (BounceAcceleration < BOUNCE_ACCELERATION_MIN) {
        BounceDirection = 0;
        BounceAcceleration = 0;
      }
    }
  } else if (BloodImage && std::fabs(_velocity) > BLOOD_SLIDE_MIN_VELOCITY) {
    _bloodSlideCounter += delta;
    if (_bloodSlideCounter > static_cast<float>(BLOOD_SLIDE_INTERVAL)) {
      _bloodSlideCounter = 0;
      const float trail = AngleBetweenPoints(0, 0, _vectorX * _velocity, _vectorY * _velocity) + 90;
      CreateBloodSplash(X + FrameWidth() / 2, Y + DepthBias, 0, 0, LayerIndex, 1, BloodImage,
                        std::max(BLOOD_SCALE_MINIMUM, _bloodScale), 0, trail);
    }
  }

  X += _vectorX * _velocity;
  Y += _vectorY * _velocity;
  Angle += _angleVelocity;
  ScaleX += _scaleVelocity;
  ScaleY += _scaleVelocity;
  // The fallout is applied after the move, so the first step uses the full starting speed. At 0.99
  // a speed of 1.0 drops below 0.1 after 230 updates.
  _velocity *= _velocityFallout;
  _angleVelocity *= _angleVelocityFallout;
  _scaleVelocity *= _scaleVelocityFallout;

  if (_velocity > 0 || _angleVelocity > 0) {
    if (_velocity < 0.1f) {
      // A gib still bouncing keeps bouncing in place.
      if (Bouncing == 0) {
        // Clearing all three speeds stops a remaining spin or growth along with the slide.
        _velocity = _angleVelocity = _scaleVelocity = 0;
        DontUpdate = 1;
      }
    } else if (_useCollision == 1) {
      if (ObjectRef hit = CollidingObject()) {
        // Steps back out of the obstacle before turning, otherwise the next update could start
        // inside it and flip the direction again.
        X = previousX;
        Y = previousY;
        float rx, ry;
        if (auto tile = ObjectCast<TMapTile>(hit)) {
          // Tile coordinates count cells of 16 pixels, so tile 5 gives 80.
          rx = static_cast<float>(tile->X) * 16.0f;
          ry = static_cast<float>(tile->Y) * 16.0f;
        } else {
          // The cast is unchecked: an override of CollidingObject must return a map tile or an
          // entity.
          auto e = std::static_pointer_cast<TEntity>(hit);
          rx = e->X + e->FrameWidth() / 2;
          ry = e->Y + e->FrameHeight() / 2;
        }
        // The axis with the larger distance is taken as the side that was hit. At (70, 42) against
        // (80, 40) the distances are 10 and 2, so the horizontal direction flips; a tie flips the
        // vertical one.
        if (std::fabs(X - rx) > std::fabs(Y - ry)) {
          _vectorX = -_vectorX;
        } else {
          _vectorY = -_vectorY;
        }
      }
    }
    // Saved after the collision test, so a hit keeps the earlier position, which X and Y were just
    // set back to.
    previousX = X;
    previousY = Y;
  } else {
    DontUpdate = 1;
  }
  return 0;
}

int TGib::Render() {
  auto g = CurrentGraphics();
  if (!Image || !g) return 0;
  TEffectDraw draw(*g, *this);
  if (Bouncing == 1) {
    // The shadow is drawn first so that the image covers it; colour and alpha are then put back
    // for the image.
    g->SetColor(0, 0, 0);
    ::SetAlpha(Alpha * 0.5f);
    DrawImage(Image.get(), X, Y, Frame);
    g->SetColor(Red, Green, Blue);
    ::SetAlpha(Alpha);
  }
  // Height counts only in drawing. Y stays the point on the ground, which collisions and blood
  // drops use.
  DrawImage(Image.get(), X, Y - Height, Frame);
  return 0;
}

int TGib::RenderNormalMap() {
  auto g = CurrentGraphics();
  if (!NormalImage || !g) return 0;
  TEffectDraw draw(*g, *this);
  // Uses the same lift as Render, so the normals stay aligned with the image; the shadow has none.
  DrawImage(NormalImage.get(), X, Y - Height, Frame);
  return 0;
}

ObjectRef TGib::CollidingObject() { return EffectsSolidAt(*this, X, Y, 0); }

// ---- TParticleDecal ----

TParticleDecal::TParticleDecal() { StartTimer = MilliSecs(); }

// Does not call TGib::Update, so DontUpdate, which is 1 by default, does not hold a particle
// still.
int TParticleDecal::Update() {
  auto self = weak_from_this().lock();
  const int elapsed = MilliSecs() - StartTimer;
  // At exactly Duration the end values are still shown; the particle goes on a later update.
  if (elapsed > Duration) {
    Dispose();
    return 0;
  }
  // A zero duration would divide by zero; such a particle shows its end.
  const float t = Duration > 0 ? static_cast<float>(elapsed) / static_cast<float>(Duration) : 1.0f;
  X = Interpolate(StartX, EndX, t);
  Y = Interpolate(StartY, EndY, t);
  ScaleX = ScaleY = Interpolate(StartScale, EndScale, t);
  Angle = Interpolate(StartRotation, EndRotation, t);
  Red = static_cast<int32_t>(Interpolate(StartRed, EndRed, t));
  Green = static_cast<int32_t>(Interpolate(StartGreen, EndGreen, t));
  Blue = static_cast<int32_t>(Interpolate(StartBlue, EndBlue, t));
  Alpha = Interpolate(StartAlpha, EndAlpha, t);
  return 0;
}

// ---- The effect functions ----

int CreateGibSplash(float x, float y, float width, float height, int layer, int count, float, const ImageRef& image,
                    const AnimationRef& animation, const ImageRef& bloodImage, float startHeight, float,
                    float speedFactor) {
  if (!image) return 0;
  // The half is rounded down: a count of 6 gives 3 to 6 gibs, and a count of 1 may give none.
  const int n = Rand(count / 2, count);
  for (int i = 0; i < n; ++i) {
    auto gib = NewObject<TGib>();
    gib->X = x + static_cast<float>(Rand(0, static_cast<int>(width)));
    // The ground is the lower edge of the box and Height lifts the gib back into it: with y 100,
    // height 16 and a lift of 10 it is drawn at 106.
    gib->Y = y + height;
    gib->previousX = gib->X;  // a first-tick collision puts it back here, not at (0, 0)
    gib->previousY = gib->Y;
    gib->Height = startHeight == -1 ? static_cast<float>(Rand(0, static_cast<int>(height))) : startHeight;
    gib->LayerIndex = layer;
    gib->Bouncing = 1;
    gib->BounceAcceleration = 0;
    gib->BounceAccelerationStart =
        TGib::BOUNCE_ACCELERATION_START + static_cast<float>(Rnd(0, TGib::BOUNCE_ACCELERATION_START_RND));
    GreyTint(*gib);
    gib->Angle = static_cast<float>(Rnd(0, 360));
    gib->_velocity = static_cast<float>(Rnd(0.9, 1.3)) * speedFactor;
    // Yields a unit vector: angle 0 gives (-1, 0), to the left, and angle 90 gives (0, -1), up the
    // screen.
    gib->_vectorX = -std::sin((gib->Angle + 90) * DEG);
    gib->_vectorY = std::cos((gib->Angle + 90) * DEG);
    gib->_angleVelocity = static_cast<float>(Rnd(-2, 2));
    gib->DontUpdate = 0;
    gib->BloodImage = bloodImage;
    gib->Image = image;
    // Without an animation any frame of the image will do.
    gib->Frame = animation ? Rand(animation->StartFrame, animation->EndFrame) : Rand(0, image->FrameCount - 1);
    gib->AddToList();
  }
  return 0;
}

int CreateBloodSplash(float x, float y, float width, float height, int layer, int count, const ImageRef& image,
                      float scale, int moving, float angle) {
  if (!image) return 0;
  const int n = Rand(1, count);
  for (int i = 0; i < n; ++i) {
    auto blood = NewObject<TBloodDecal>();
    blood->X = x + static_cast<float>(Rand(0, static_cast<int>(width)));
    blood->Y = y + static_cast<float>(Rand(0, static_cast<int>(height)));
    blood->previousX = blood->X;
    blood->previousY = blood->Y;
    blood->LayerIndex = layer;
    // -1 asks for a random angle, so it cannot be used as a real one.
    blood->Angle = angle == -1 ? static_cast<float>(Rnd(0, 360)) : angle;
    blood->DepthBias = -9999999.0f;  // under everything else of its layer
    blood->DontUpdate = 1;           // a lying splat
    blood->ScaleX = blood->ScaleY = scale;
    GreyTint(*blood);
    if (moving == 1) {  // a flying drop
      // 180 degrees points straight up here, as no 90 is added, so drops fly upwards within 25
      // degrees to either side.
      blood->Angle = 180 + static_cast<float>(Rnd(-25, 25));
      blood->_velocity = static_cast<float>(Rnd(1.0, 1.5));
      blood->_vectorX = -std::sin(blood->Angle * DEG);
      blood->_vectorY = std::cos(blood->Angle * DEG);
      blood->_angleVelocity = static_cast<float>(Rnd(5, 20));
      blood->_scaleVelocity = static_cast<float>(Rnd(0.05, 0.1));
      // Replaces the scale argument. The growth shrinks by 0.8 per update and adds up to about
      // five times its first value, so the drop ends between 0.75 and 1.0.
      blood->ScaleX = blood->ScaleY = 0.5f;
      blood->_useCollision = 0;
      blood->DontUpdate = 0;
    }
    // BloodImage stays null, so a drop leaves no drops of its own.
    blood->Image = image;
    blood->Frame = Rand(0, image->FrameCount - 1);
    blood->AddToList();
  }
  return 0;
}

int CreateCasingDecal(float x, float y, float width, float height, int layer, float angle, const ImageRef& image,
                      float startHeight, float, const SoundRef& bounceSound) {
  if (!image) return 0;
  auto casing = NewObject<TCasingDecal>();
  casing->X = x + static_cast<float>(Rand(0, static_cast<int>(width)));
  casing->Y = y + height;
  casing->previousX = casing->X;
  casing->previousY = casing->Y;
  casing->Height = startHeight == -1 ? static_cast<float>(Rand(0, static_cast<int>(height))) : 0.0f;
  casing->LayerIndex = layer;
  casing->Bouncing = 1;
  casing->BounceAcceleration = 0;
  casing->BounceAccelerationStart =
      TGib::BOUNCE_ACCELERATION_START + static_cast<float>(Rnd(0, TGib::BOUNCE_ACCELERATION_START_RND));
  casing->Angle = angle;
  casing->_velocity = static_cast<float>(Rnd(0.9, 1.3));
  casing->_vectorX = -std::sin((angle + 90) * DEG);
  casing->_vectorY = std::cos((angle + 90) * DEG);
  casing->_angleVelocity = static_cast<float>(Rnd(2, 3));
  // No BloodImage is set, so the splash call at each landing does nothing for a casing.
  casing->_bounceSound = bounceSound;
  casing->DontUpdate = 0;
  casing->Image = image;
  casing->AddToList();
  return 0;
}

int CreateCorpseDecal(int x, int y, int depthBias, int layer, const ImageRef& image, int frame, float,
                      const ImageRef& bloodImage) {
  if (!image) return 0;
  auto corpse = NewObject<TGib>();
  corpse->X = corpse->previousX = static_cast<float>(x);
  corpse->Y = corpse->previousY = static_cast<float>(y);
  corpse->DepthBias = static_cast<float>(depthBias);
  corpse->LayerIndex = layer;
  corpse->Image = image;
  corpse->Frame = frame;
  corpse->BloodImage = bloodImage;
  corpse->BloodScaleReduction = 0.0025f;
  corpse->BLOOD_SLIDE_INTERVAL = 10;
  // With the timer ahead of the clock the elapsed time starts at -25000, and it still has to pass
  // FADE_OUT_DELAY.
  corpse->FadeOutTimer = MilliSecs() + 25000;  // the fade begins 30 s after creation
  corpse->DontUpdate = 0;
  corpse->AddToList();
  return 0;
}

int CreateSplatterCloud(float x, float y, float width, float height, int layer, int count, const ImageRef& image) {
  if (!image) return 0;
  for (int i = 0; i < count; ++i) {
    // These decals join no pool, so the pool limits do not hold down their number.
    auto decal = NewObject<TDecal>();
    decal->X = x + static_cast<float>(Rand(0, static_cast<int>(width)));
    decal->Y = y + static_cast<float>(Rand(0, static_cast<int>(height)));
    decal->LayerIndex = layer + 1;
    decal->DepthBias = 999999.0f;  // over everything of that layer
    decal->Image = image;
    decal->_destroyOnAnimationEnd = 1;
    // Null when the image has none: the decal then goes on its first update.
    decal->_defaultAnimation = image->FindAnimation("main");
    GreyTint(*decal);
  }
  return 0;
}

int CreateDirtCloud(float x, float y, float width, float height, int layer, const ImageRef& image, int minCount,
                    int maxCount, int red, int green, int blue) {
  if (!image) return 0;
  const float cx = x + width / 2, cy = y + height / 2;
  const int n = Rand(minCount, maxCount);
  for (int i = 0; i < n; ++i) {
    const float a = static_cast<float>(Rand(0, 360)) * DEG;
    const float r1 = static_cast<float>(Rand(5, 10)), r2 = static_cast<float>(Rand(20, 30));
    auto p = NewObject<TParticleDecal>();
    // Start and end share one angle, so the particle moves straight outwards: with cx 100, an
    // angle of 90 and radii 5 and 20, x goes from 105 to 120.
    p->StartX = static_cast<float>(static_cast<int>(cx + std::sin(a) * r1));
    p->StartY = static_cast<float>(static_cast<int>(cy - std::cos(a) * r1));
    p->EndX = static_cast<float>(static_cast<int>(cx + std::sin(a) * r2));
    p->EndY = static_cast<float>(static_cast<int>(cy - std::cos(a) * r2));
    p->Image = image;
    p->StartScale = static_cast<float>(Rnd(0.5, 0.8));
    p->EndScale = static_cast<float>(Rnd(0.8, 1.2));
    p->StartRotation = static_cast<float>(Rand(0, 360));
    p->EndRotation = static_cast<float>(Rand(0, 360));
    p->Duration = Rand(500, 1000);
    // One factor for all three channels dims the colour by up to a fifth without changing its hue.
    const float s = static_cast<float>(Rnd(0.8, 1.0));
    p->StartAlpha = 0.75f;
    p->EndAlpha = 0;
    p->StartRed = p->EndRed = static_cast<float>(red) * s;
    p->StartGreen = p->EndGreen = static_cast<float>(green) * s;
    p->StartBlue = p->EndBlue = static_cast<float>(blue) * s;
    p->LayerIndex = layer;
    p->_useCollision = 0;
    p->AddToList();
  }
  return 0;
}
