// A placed map object marking water or a polished floor: while the game
// runs it keeps one reflection pass (world/ShaderEntity.h) over its
// rectangle, made at its first update and moved with it. It is seen only in
// the map editor; in the game it is invisible and collides with nothing.
//
// Its map record is the entity base record alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "world/Entity.h"

class TReflectionShaderEntity;

class TReflectionZone : public TEntity {
  RF_CLASS(TReflectionZone, TEntity)
 public:
  TReflectionZone();

  int32_t EditorEnabled = 1;
  std::string EditorName = "Reflection Zone";
  std::shared_ptr<TReflectionShaderEntity> _reflectionEntity;  // the pass it keeps alive

  // Not on the game server: makes the pass at the first update, then
  // copies position and bounding box to it.
  int Update() override;
  // Only the map editor draws the zone.
  int Render() override;
  int Save(TStream& stream) override;
  // Outside the editor the zone becomes invisible and passable.
  int Load(TStream& stream) override;
  // Disposes its pass, then itself.
  int Dispose() override;
};
using ReflectionZoneRef = std::shared_ptr<TReflectionZone>;

// The zone's editor picture, loaded once; ResetShaderEntityMedia forgets it.
ImageRef ReflectionZonePicture();
