// Developer aids on the player: the aim bot (F12 for the "DEVELOPER" user
// group) and the movement bot, which nothing in the game starts.
#include <algorithm>
#include <cmath>
#include <set>

#include "game/Player.h"
#include "core/Utils.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "world/Collision.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

namespace {

constexpr float BEAM_LENGTH = 80.0f;
constexpr float BEAM_WIDTH = 5.0f;
// Larger than any distance a beam can yield, so the first zombie found replaces it.
constexpr float NO_TARGET_DISTANCE = 9999999.0f;
// Tiles are 16 pixels; the bot counts a path tile as reached this many
// walking steps from its centre.
constexpr float ARRIVAL_STEPS = 4.0f;
constexpr int TILE_SIZE = 16;

float CollisionCentreX(const TEntity& e) { return e.X + e.CollisionBoxX + e.CollisionBoxWidth / 2.0f; }
float CollisionCentreY(const TEntity& e) { return e.Y + e.CollisionBoxY + e.CollisionBoxHeight / 2.0f; }

// The zombies touching a beam from (x, y) along the facing: the beam is
// tested as beam-wide squares along its length, which covers the diagonal
// facings as closely as the straight ones.
std::vector<EntityRef> ZombiesOnBeam(TMap& map, float x, float y, int facing, int layer) {
  const float a = float(DirectionAngles[facing]) * float(M_PI) / 180.0f;
  // Angle 0 points up: dx is 0 and dy is -1, because y grows downwards.
  const float dx = std::sin(a), dy = -std::cos(a);
  std::vector<EntityRef> found;
  std::set<const TObject*> seen;
  // Sixteen squares are tested, with centres from 2.5 to 77.5 pixels along the beam.
  for (float t = 0; t < BEAM_LENGTH; t += BEAM_WIDTH) {
    const float cx = x + dx * (t + BEAM_WIDTH / 2), cy = y + dy * (t + BEAM_WIDTH / 2);
    for (const ObjectRef& hit :
         map.RectCollide(cx - BEAM_WIDTH / 2, cy - BEAM_WIDTH / 2, BEAM_WIDTH, BEAM_WIDTH, layer, 1, 0)) {
      // A zombie wider than one square is hit by several neighbours; the set lets it into the
      // result once.
      if (!IsZombieEntity(hit.get()) || !seen.insert(hit.get()).second) continue;
      if (auto zombie = std::dynamic_pointer_cast<TEntity>(hit)) found.push_back(zombie);
    }
  }
  return found;
}

bool ZombieDead(const EntityRef& zombie) {
  // A missing or disposed zombie counts as dead, so the aim bot lets go of it.
  if (!zombie || zombie->Disposed) return true;
  // Looked up by field name, so it works for any entity class. A class without a _dead field
  // counts as alive.
  const TField* dead = zombie->GetType().FindField("_dead");
  return dead && dead->GetLong(*zombie) == 1;
}

}  // namespace

// Searches all eight facings for zombies, notes the nearest, and then sets the facing and the
// trigger flag. The target is kept between updates while some beam still touches it; otherwise the
// nearest zombie takes its place.
int TPlayer::UpdateAimbot() {
  MapRef map = WorldMap();
  EntityRef best;
  int bestFacing = -1;
  float bestDistance = NO_TARGET_DISTANCE;
  bool targetSeen = false;
  if (map) {
    const float px = CollisionCentreX(*this), py = CollisionCentreY(*this);
    for (int i = 0; i < 8; ++i) {
      float ox = X, oy = Y;
      if (_activeWeapon) {
        // The muzzle sits elsewhere for each facing, so the beam starts at that facing's own
        // offset.
        ox += _activeWeapon->Settings_Muzzle_Offset_X[i];
        oy += _activeWeapon->Settings_Muzzle_Offset_Y[i];
      }
      for (const EntityRef& zombie : ZombiesOnBeam(*map, ox, oy, i, LayerIndex)) {
        if (zombie == _aimbotTarget) targetSeen = true;
        const float d = DistanceBetweenPoints(px, py, CollisionCentreX(*zombie), CollisionCentreY(*zombie));
        if (d < bestDistance) {
          bestDistance = d;
          best = zombie;
          bestFacing = i;
        }
      }
    }
  }
  if (_aimbotTarget && targetSeen) {
    _direction = bestFacing;
    _lastFrameX = X;
    _lastFrameY = Y;
  } else {
    _aimbotTarget = nullptr;
    if (best) {
      _aimbotTarget = best;
      _direction = bestFacing;
      _lastFrameX = X;
      _lastFrameY = Y;
    }
  }
  if (!_aimbotTarget) {
    // Releases the trigger, or an automatic weapon would go on firing after its last target is
    // gone.
    _aimbotFiring = 0;
    return 0;
  }
  if (_activeWeapon && ToLower(_activeWeapon->Settings_Fire_Mode) == "auto") _aimbotFiring = 1;
  else _aimbotFiring = _aimbotFiring ? 0 : 1;  // press and release for single shots
  // Tested after the trigger is set; the next update then picks a new target.
  if (ZombieDead(_aimbotTarget)) _aimbotTarget = nullptr;
  return 0;
}

int TPlayer::UpdateMovementBot() {
  MapRef map = WorldMap();
  // Cleared first, so each early return below leaves the bot standing still for this update.
  _moveBotUp = _moveBotDown = _moveBotLeft = _moveBotRight = 0;
  if (!map) return 0;
  const float px = CollisionCentreX(*this), py = CollisionCentreY(*this);
  if (_moveBotPath.empty()) {
    MapLayerRef layer = map->LayerAt(LayerIndex);
    if (!layer || layer->Width <= 0 || layer->Height <= 0) return 0;
    // A random tile may be blocked or out of reach, so up to six are tried; if none gives a path,
    // the next update tries again.
    for (int attempt = 0; attempt < 6 && _moveBotPath.empty(); ++attempt) {
      MapTileRef tile = layer->TileAt(Rand(0, layer->Width - 1), Rand(0, layer->Height - 1));
      if (!tile || tile->CollisionMode != -1 || tile->InsideArea != 1 || tile->StaticEntityOnTop) continue;
      // The centre of the tile in pixels: tile 3 gives 3 * 16 + 8 = 56.
      const float tx = float(tile->X * TILE_SIZE + TILE_SIZE / 2), ty = float(tile->Y * TILE_SIZE + TILE_SIZE / 2);
      _moveBotPath = map->CalculatePath(px, py, tx, ty, LayerIndex, {0, 1, 2, 3, 4, 5}, 1, 5.0f);
      _moveBotPathIndex = 0;
      _moveBotPathDist = 0;
    }
    if (_moveBotPath.empty()) return 0;
  }
  if (_moveBotPathIndex < 0 || _moveBotPathIndex >= static_cast<int>(_moveBotPath.size())) {
    _moveBotPath.clear();
    _moveBotHeadingForPickup = 0;
    return 0;
  }
  const MapTileRef& node = _moveBotPath[size_t(_moveBotPathIndex)];
  const float tx = float(node->X * TILE_SIZE + TILE_SIZE / 2), ty = float(node->Y * TILE_SIZE + TILE_SIZE / 2);
  const float d = DistanceBetweenPoints(px, py, tx, ty);
  // A distance exactly equal to the last one means the bot did not move, so it is stuck; the tile
  // is then skipped as if reached. Otherwise it could push against an obstacle for good.
  if (d < GetSpeed() * ARRIVAL_STEPS || d == _moveBotPathDist) {
    ++_moveBotPathIndex;
    _moveBotPathDist = 0;
    if (_moveBotPathIndex >= static_cast<int>(_moveBotPath.size())) {
      _moveBotPath.clear();
      _moveBotHeadingForPickup = 0;
    }
    return 0;
  }
  _moveBotPathDist = d;
  // The one pixel of slack stops the bot from swinging left and right around the centre. Both axes
  // can be set at once, which walks diagonally.
  _moveBotLeft = tx < px - 1 ? 1 : 0;
  _moveBotRight = tx > px + 1 ? 1 : 0;
  _moveBotUp = ty < py - 1 ? 1 : 0;
  _moveBotDown = ty > py + 1 ? 1 : 0;
  return 0;
}
