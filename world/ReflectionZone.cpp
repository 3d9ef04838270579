/*
 * Keeps one reflection pass matched to a placed rectangle. The constructor sizes the zone from its
 * picture, Update creates the pass and later feeds it the zone's position and box, and Dispose
 * ends both.
 */
#include "world/ReflectionZone.h"

#include <cmath>

#include "world/ShaderEntity.h"
#include "world/WorldHost.h"

RF_REGISTER(TReflectionZone) {
  t.Field("EditorEnabled", &TReflectionZone::EditorEnabled);
  t.Field("EditorName", &TReflectionZone::EditorName);
  t.Field("_reflectionEntity", &TReflectionZone::_reflectionEntity);
}

TReflectionZone::TReflectionZone() {
  Anchored = 1;
  Image = ReflectionZonePicture();
  const int w = FrameWidth(), h = FrameHeight();
  CollisionBoxWidth = BoundingBoxWidth = w;
  CollisionBoxHeight = BoundingBoxHeight = h;
  Collision = 0;
  IsSolid = 0;
}

int TReflectionZone::Update() {
  if (WorldIsServer()) return 0;
  if (!_reflectionEntity) {
    // The pass starts at whole pixels, 10.9 becoming 10; the exact position and the box follow
    // from the next update.
    _reflectionEntity = CreateReflectionEffect(int(std::trunc(X)), int(std::trunc(Y)), 0);
    return 0;
  }
  TReflectionShaderEntity& pass = *_reflectionEntity;
  pass.X = X;
  pass.Y = Y;
  pass.BoundingBoxX = BoundingBoxX;
  pass.BoundingBoxY = BoundingBoxY;
  pass.BoundingBoxWidth = BoundingBoxWidth;
  pass.BoundingBoxHeight = BoundingBoxHeight;
  return 0;
}

int TReflectionZone::Render() {
  if (WorldIsEditor()) TEntity::Render();
  return 0;
}

int TReflectionZone::Save(TStream& stream) { return TEntity::Save(stream); }

int TReflectionZone::Load(TStream& stream) {
  TEntity::Load(stream);
  // Done after the base load, so that the record can't undo these values.
  if (!WorldIsEditor()) {
    Visible = 0;
    Collision = -1;
    IsSolid = 0;
  }
  return 0;
}

int TReflectionZone::Dispose() {
  if (_reflectionEntity) _reflectionEntity->Dispose();
  return TEntity::Dispose();
}
