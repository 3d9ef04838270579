// The trip mine: a weapon whose "Settings:Bullet_mode" is "placeable" sticks
// one on the wall in front of the shooter. Its laser beam grows out of the
// wall until it meets the opposite wall; a zombie (or, in player-against-
// player games, another client's player) crossing it trips the mine, which
// explodes at full strength within its radius and sets off mines near it.
// The server places mines and replicates them; a trip is world event 21.
#pragma once

#include <cstdint>

#include "game/Weapon.h"
#include "net/NetworkEntity.h"

class TPlaceableProjectile : public TNetworkEntity {
  RF_CLASS(TPlaceableProjectile, TNetworkEntity)
 public:
  static constexpr float BEAM_LENGTH_INCREMENT = 6.0f;
  static constexpr int WORLD_EVENT_ID_TRIPPED = 21;
  // No beam reaches further (a beam over open ground stops growing here).
  static constexpr int MAX_BEAM_LENGTH = 4096;

  TPlaceableProjectile();

  WeaponRef _weapon;
  EntityRef _firer;
  int32_t Direction = 0;  // the wall's side: 0, 3, 6 or 7
  int32_t _calculatingBeam = 1;
  int32_t _beamLength = 0;
  int32_t _initialBeamCollision = 0;
  int32_t _tripped = 0;
  float _damage = 0;

  virtual int RenderBeam();
  // A piece of the beam offset pixels from the mine, length long (-1: all of it).
  virtual void GetBeamPosition(float& x1, float& y1, float& x2, float& y2, int length, int offset);
  virtual void GetBeamBox(float& x, float& y, float& w, float& h);
  virtual int InvokeOnTripped();
  virtual int OnTripped();
  // 1 when a tile lies under the wall-side probe of a mine at (x, y).
  virtual int IsColliding(float x, float y);
  virtual int MoveOutOfCollision();

  int Initialize() override;
  int Update() override;
  int Render() override;
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& event) override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
};

class TPlaceableProjectileSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TPlaceableProjectileSnapshot, TNetworkEntitySnapshot)
};
