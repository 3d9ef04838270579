// Short-lived local debris: body parts and corpses (TGib), bullet casings
// (TCasingDecal), blood splats (TBloodDecal) and tweened particles
// (TParticleDecal), made by the effect functions below when something is
// shot, killed or moved. Nothing here is replicated or stored in a map.
//
// Each kind lives in a bounded pool besides EntityList; when a pool is full
// its oldest member is disposed. The limits are 50 gibs, 50 casings, 200
// particles and 200 blood splats, each times "Graphics:Game_Quality":
//
//   CreateBloodSplash(x, y, 16, 16, layer, 4, bloodImage, 1.0f, 0, -1);
//   CreateGibSplash(x, y, 16, 16, layer, 6, 0, gibImage, gibAnim, bloodImage, -1, 0, 1.0f);
//
// A gib flies and spins with falling speed, bounces up to five times
// (leaving a blood drop at each landing), slides leaving a trail, bounces
// off solid tiles, and fades out 5 to 6 seconds after it was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "core/Image.h"
#include "core/Sound.h"
#include "world/Entity.h"

struct TEffectPool;

class TGib : public TEntity {
  RF_CLASS(TGib, TEntity)
 public:
  static constexpr int MAXIMUM_GIBS = 50;
  static constexpr int FADE_OUT_DELAY = 5000;     // ms before the fade begins
  static constexpr int FADE_OUT_DURATION = 1000;  // ms
  static constexpr float BOUNCE_ACCELERATION_INC = 0.08f;
  static constexpr float BOUNCE_ACCELERATION_MIN = 0.08f;
  static constexpr float BOUNCE_ACCELERATION_END_MIN = 0.6f;
  static constexpr float BOUNCE_ACCELERATION_SOUND_MIN = 1.0f;
  static constexpr float BOUNCE_ACCELERATION_START = 1.5f;
  static constexpr float BOUNCE_ACCELERATION_START_RND = 1.5f;
  static constexpr float BLOOD_SCALE_MINIMUM = 0.35f;

  TGib();

  int32_t _useCollision = 1;  // 1: bounce off solid tiles
  float _vectorX = 0, _vectorY = 0;  // unit direction of travel
  float _velocity = 0;       // pixels per update tick
  float _angleVelocity = 0;  // degrees per update tick
  float _scaleVelocity = 0;  // added to both scales per update tick
  float _velocityFallout = 0.99f;
  float _angleVelocityFallout = 0.98f;
  float _scaleVelocityFallout = 0.8f;
  SoundRef _bounceSound;  // played when a landing is hard enough
  float Height = 0;       // above the ground; the image is drawn this far up
  int32_t BounceDirection = 1;  // 1 rising, 0 falling
  int32_t Bouncing = 0;
  int32_t BounceCount = 0;  // landings so far
  float _bloodSlideCounter = 0;
  int32_t BLOOD_SLIDE_INTERVAL = 70;  // counter value above which a trail drop is left
  float BloodScaleReduction = 0.01f;
  float _bloodScale = 1.0f;
  float BLOOD_SLIDE_MIN_VELOCITY = 0.2f;
  ImageRef BloodImage;  // null: no blood
  int32_t FadeOutTimer = 0;  // game clock at construction
  int32_t FadingOut = 0;
  int32_t DontUpdate = 1;  // 1: movement and bounce frozen; the fade still runs
  float previousX = 0, previousY = 0;  // restored on a collision
  float BounceAcceleration = 0;
  float BounceAccelerationStart = 0;  // upward speed after the first landing

  int Update() override;
  // The shadow on the ground while bouncing, then the image Height above it.
  int Render() override;
  int RenderNormalMap() override;
  // Leaves its pool, then the entity lists.
  int Dispose() override;
  // The first solid tile under (X, Y); gibs ignore entities.
  virtual ObjectRef CollidingObject();
  // Joins the gib pool (a plain TGib only, and only with an engine),
  // disposing the oldest members beyond the limit first.
  virtual int AddToList();

 protected:
  // Disposes the oldest members while the pool holds more than its limit
  // (only with an engine), then appends this gib.
  void EvictFrom(TEffectPool& pool);
  void JoinPool(TEffectPool& pool);

 private:
  friend void ClearEffectPools();
  static void DisposeOldest(TEffectPool& pool);
  TEffectPool* _pool = nullptr;
  std::list<std::shared_ptr<TGib>>::iterator _poolIt;
};

class TCasingDecal : public TGib {
  RF_CLASS(TCasingDecal, TGib)
 public:
  static constexpr int MAXIMUM_CASING = 50;
  int AddToList() override;
};

class TBloodDecal : public TGib {
  RF_CLASS(TBloodDecal, TGib)
 public:
  static constexpr int MAXIMUM_BLOOD = 200;
  int AddToList() override;
};

// A sprite tweened linearly from its start to its end values over Duration.
class TParticleDecal : public TGib {
  RF_CLASS(TParticleDecal, TGib)
 public:
  static constexpr int MAXIMUM_PARTICLE = 200;

  TParticleDecal();

  int32_t StartTimer = 0;  // game clock at construction
  int32_t Duration = 0;    // ms; set by every creator
  float StartScale = 1.0f, EndScale = 1.0f;
  float StartRotation = 0, EndRotation = 0;
  float StartRed = 255.0f, EndRed = 255.0f;
  float StartGreen = 255.0f, EndGreen = 255.0f;
  float StartBlue = 255.0f, EndBlue = 255.0f;
  float StartAlpha = 255.0f, EndAlpha = 255.0f;  // a fraction; creators set both
  float StartX = 0, EndX = 0;
  float StartY = 0, EndY = 0;

  // Disposed once Duration has passed; otherwise every value is the tween
  // at elapsed / Duration. No bounce, blood, fade or collision.
  int Update() override;
  // Joins the particle pool and takes its first tween values at once.
  int AddToList() override;
};

enum TEffectPoolKind : int { GIB_POOL = 0, CASING_POOL = 1, PARTICLE_POOL = 2, BLOOD_POOL = 3 };
// Members of a pool now, and its limit (base limit x quality).
size_t EffectPoolSize(int kind);
float EffectPoolLimit(int kind);
// Disposes every pool member (map disposal and tests).
void ClearEffectPools();

// The effect functions. A null image makes each of them do nothing; they
// return 0. Counts are random: a gib splash makes Rand(count / 2, count)
// gibs, a blood splash Rand(1, count) drops, a dirt cloud Rand(min, max).
int CreateGibSplash(float x, float y, float width, float height, int layer, int count, float unused,
                    const ImageRef& image, const AnimationRef& animation, const ImageRef& bloodImage,
                    float startHeight, float unused2, float speedFactor);
int CreateBloodSplash(float x, float y, float width, float height, int layer, int count, const ImageRef& image,
                      float scale, int moving, float angle);
int CreateCasingDecal(float x, float y, float width, float height, int layer, float angle, const ImageRef& image,
                      float startHeight, float unused, const SoundRef& bounceSound);
int CreateCorpseDecal(int x, int y, int depthBias, int layer, const ImageRef& image, int frame, float unused,
                      const ImageRef& bloodImage);
// count TDecal objects one layer up that play the image's "main" animation
// once and dispose themselves.
int CreateSplatterCloud(float x, float y, float width, float height, int layer, int count, const ImageRef& image);
int CreateDirtCloud(float x, float y, float width, float height, int layer, const ImageRef& image, int minCount,
                    int maxCount, int red, int green, int blue);
