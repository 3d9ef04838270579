// Image-based world objects without gameplay of their own.
//
// TDecal is an image or animation placed in the editor or spawned by
// gameplay (explosions, muzzle flashes, smoke): after an optional delay it
// plays its sound and animation once, may drift and come to rest, fades by
// its distance from the view, and can dispose itself when its animation
// ends. Gameplay makes them directly and sets what the effect needs:
//
//   auto boom = NewObject<TDecal>();
//   boom->Image = explosionImage;
//   boom->_defaultAnimation = explosionImage->FindAnimation("main");
//   boom->_destroyOnAnimationEnd = 1;
//   boom->_playSound = blastSound;
//
// TNote is a text note that exists only in the map editor; TParallaxOverlay
// tiles an image over its rectangle with its own parallax factor;
// TMovingDecal (at most 21 live) and TBulletDecal (at most 100 live) are
// bounded kinds made by class name. All of them are local to each machine.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/Image.h"
#include "core/Sound.h"
#include "world/Entity.h"

class TDecal : public TEntity {
  RF_CLASS(TDecal, TEntity)
 public:
  static constexpr int USE_COLLISION = 0;
  static constexpr int MAX_COLLISION_STEPS = 5;
  static constexpr float REST_DEPTH_BIAS = -9999999.0f;  // under everything on its layer

  TDecal();

  int32_t EditorEnabled = 1;
  std::string EditorName = "Decal";
  int32_t _timer = 0;   // game clock at construction: start of the delay
  int32_t _delay = -1;  // ms after _timer before it draws and updates; -1 none
  int32_t _soundPlayed = 0;
  SoundRef _playSound;  // played once when the delay has passed
  AnimationRef _defaultAnimation;  // played once after the delay
  int32_t _destroyOnAnimationEnd = 0;
  ObjectRef _smokePuffWeapon;  // set by creators; the decal only flags it
  int32_t _smokePuff = 0;
  int32_t CenterImage = 1;  // 1: the image is centred on the bounding box
  float _fadeDistanceMin = 0;  // opaque within this distance of the view centre
  float _fadeDistanceMax = 0;  // transparent from here on; both 0: no fading
  SoundRef _bounceSound;       // played when the drift comes to rest
  float _vectorX = 0, _vectorY = 0;
  float _velocity = 0;       // pixels per update tick along the vector
  float _angleVelocity = 0;  // degrees per update tick
  float _velocityFallout = 0.9f;
  float _angleVelocityFallout = 0.9f;
  int32_t _playedAnimation = 0;

  // Image location, animation name, dispose flag, the two fade distances
  // (read only from map files of version 2 on), then the base record.
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Update() override;
  int Render() override;
  // A solid tile or a solid entity (not a player) under the decal's
  // corner; null when there is none.
  virtual ObjectRef CollidingObject();

  // 1 once the delay has passed.
  int DelayPassed() const;
};

class TNote : public TEntity {
  RF_CLASS(TNote, TEntity)
 public:
  TNote();
  // Outside the map editor a note disposes itself at once.
  void Constructed() override;

  int32_t EditorEnabled = 1;
  std::string EditorName = "Note";
  std::string _text = "Insert Text Here";

  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Update() override { return 0; }
  // Editor only: the wrapped text inside a black frame 5 pixels out.
  int Render() override;
};

class TParallaxOverlay : public TEntity {
  RF_CLASS(TParallaxOverlay, TEntity)
 public:
  TParallaxOverlay();

  int32_t EditorEnabled = 1;
  std::string EditorName = "Parallax Overlay";
  AnimationRef _defaultAnimation;
  int32_t _destroyOnAnimationEnd = 0;
  float _overlayScaleX = 0.8f;  // how far the tiling follows the camera
  float _overlayScaleY = 0.8f;

  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  int Update() override;
  // The image tiled over the bounding box, offset by the camera times the
  // scale factors.
  int Render() override;
};

class TMovingDecal : public TEntity {
  RF_CLASS(TMovingDecal, TEntity)
 public:
  static constexpr int MAXIMUM_DECALS = 20;
  static constexpr int USE_COLLISION = 0;
  static constexpr int MAX_COLLISION_STEPS = 5;

  // Evicts the oldest while more than 20 live, then joins the list.
  void Constructed() override;

  SoundRef _bounceSound;
  float _vectorX = 0, _vectorY = 0;
  float _velocity = 0;
  float _angleVelocity = 0;
  float _velocityFallout = 0.9f;
  float _angleVelocityFallout = 0.9f;

  int Update() override;
  int Render() override;
  int Dispose() override;
  virtual ObjectRef CollidingObject();

 private:
  std::list<std::shared_ptr<TMovingDecal>>::iterator _listIt;
  bool _listed = false;
};

class TBulletDecal : public TEntity {
  RF_CLASS(TBulletDecal, TEntity)
 public:
  static constexpr int MAXIMUM_BULLET_DECALS = 100;

  // Disposes the oldest bullet decals of EntityList until 100 remain.
  void Constructed() override;
  int Render() override;
};

// The live moving decals, oldest first.
const std::list<std::shared_ptr<TMovingDecal>>& MovingDecals();
// The shared default images ("Bin\Graphics\Objects\Decal\Default.ini"):
// one for decals and notes, its own copy for overlays. Loaded on first use.
ImageRef DefaultDecalImage();
ImageRef DefaultOverlayImage();
// Disposes the moving decals (map disposal).
void ClearDecals();
// Forgets the default images, to be loaded again on next use (tests).
void ResetDecalImages();
