/*
 * Turns angles into direction indices and gives flat access to tile, layer, map and entity
 * records. A direction lookup scans a candidate list against DirectionAngles, so the angle table,
 * the name table and the candidate lists share one index order. The other functions create a
 * record, read or write its fields, or forward to its methods, and the current map is kept in the
 * shared CurrentMap reference. Plain setters return 0 when done, while SaveMap and LoadMap return
 * 1 for success, so a 0 has to be read per function.
 */
#include "world/MapFunctions.h"

#include <algorithm>
#include <cmath>

#include "platform/Random.h"

// The position in this table is the direction index, so it must keep the same order as
// DirectionNames, and kCardinal must go on pointing at the entries for 0, 180, 90 and 270.
const std::array<int, 8> DirectionAngles = {0, 45, 315, 180, 135, 225, 90, 270};
const std::array<std::string, 8> DirectionNames = {"n", "ne", "nw", "s", "se", "sw", "e", "w"};

namespace {
// The candidate nearest to angle (+ offset); a later candidate wins only
// when it is nearer than the best distance so far cut to whole degrees.
template <size_t N>
int NearestDirection(float angle, const std::array<int, N>& candidates, int offset) {
  int best = candidates[0];
  // The distance is a plain difference with no wrap at 360: an angle of 350 is 350 away from north
  // but only 35 from north-west, so AngleToDir8 returns 2 for it.
  float bestDistance = std::fabs(angle - static_cast<float>(DirectionAngles[best] + offset));
  for (size_t i = 1; i < N; ++i) {
    const float d = std::fabs(angle - static_cast<float>(DirectionAngles[candidates[i]] + offset));
    // Cutting the best distance to whole degrees favours the earlier candidate: at 22.7, north is
    // 22.7 away and north-east 22.3, but 22.3 is not below 22, so north stays.
    if (d < static_cast<float>(static_cast<int>(bestDistance))) {
      best = candidates[i];
      bestDistance = d;
    }
  }
  return best;
}

constexpr std::array<int, 8> kAll = {0, 1, 2, 3, 4, 5, 6, 7};
// North comes first, so it wins an even split such as 45 degrees, halfway between north and east.
constexpr std::array<int, 4> kCardinal = {0, 3, 6, 7};
}  // namespace

// The roll picks a slot of kCardinal, not a direction, so its upper bound must stay at the array's
// size minus one.
int RndDir4() { return kCardinal[Rand(0, 3)]; }
int AngleToDir8(float angle) { return NearestDirection(angle, kAll, 0); }
int AngleToDir4(float angle) { return NearestDirection(angle, kCardinal, 0); }
int AngleToOppositeDir4(int angle) { return NearestDirection(static_cast<float>(angle), kCardinal, 180); }

MapRef CreateMap() { return NewObject<TMap>(); }
// Putting the new layer into a map is a separate step, done with AddLayerToMap.
MapLayerRef CreateLayer() { return NewObject<TMapLayer>(); }
MapTileRef CreateTile() { return NewObject<TMapTile>(); }

int SetTileColor(TMapTile& tile, int red, int green, int blue) {
  // The casts keep the low eight bits, so values outside 0 to 255 wrap rather than clamp: 300 is
  // stored as 44 and -1 as 255.
  tile.Red = static_cast<uint8_t>(red);
  tile.Green = static_cast<uint8_t>(green);
  tile.Blue = static_cast<uint8_t>(blue);
  return 0;
}
int GetTileColor(const TMapTile& tile, int& red, int& green, int& blue) {
  red = tile.Red;
  green = tile.Green;
  blue = tile.Blue;
  return 0;
}
int SetTileAlpha(TMapTile& tile, float alpha) {
  tile.Alpha = alpha;
  return 0;
}
float GetTileAlpha(const TMapTile& tile) { return tile.Alpha; }
int SetTileFlip(TMapTile& tile, int horizontal, int vertical) {
  // Flags are narrowed to eight bits too: 0 and 1 survive, but 256 would be stored as 0.
  tile.FlipHorizontal = static_cast<uint8_t>(horizontal);
  tile.FlipVertical = static_cast<uint8_t>(vertical);
  return 0;
}
int GetTileFlip(const TMapTile& tile, int& horizontal, int& vertical) {
  horizontal = tile.FlipHorizontal;
  vertical = tile.FlipVertical;
  return 0;
}
int SetTileFrame(TMapTile& tile, int frame) {
  tile.Frame = frame;
  return 0;
}
int GetTileFrame(const TMapTile& tile) { return tile.Frame; }
int SetTileCollision(TMapTile& tile, int frame) {
  tile.CollisionFrame = frame;
  return 0;
}
int GetTileCollision(const TMapTile& tile) { return tile.CollisionFrame; }

int AddLayerToMap(TMap& map, const MapLayerRef& layer) { return map.AddLayer(layer); }
int RemoveLayerFromMap(TMap& map, const MapLayerRef& layer) { return map.RemoveLayer(layer); }
int SetMapTileset(TMap& map, const ImageRef& image) {
  // Swapping the tileset also changes what GetMapWidth and GetMapHeight report in pixels, since
  // they read its frame size on each call.
  map.Tileset = image;
  return 0;
}
ImageRef GetMapTileset(const TMap& map) { return map.Tileset; }
int ResizeMap(TMap& map, int width, int height) { return map.Resize(width, height); }
int ShiftMap(TMap& map, int dx, int dy) { return map.Shift(dx, dy); }
int ResizeLayer(TMapLayer& layer, int width, int height) { return layer.Resize(width, height); }
int ShiftLayer(TMapLayer& layer, int dx, int dy) { return layer.Shift(dx, dy); }
int RenderMap(TMap& map) {
  map.Render();
  return 0;
}
int UpdateMap(TMap& map) { return map.Update(); }
int SetLayerParallax(TMapLayer& layer, float x, float y) {
  layer.ParallaxX = x;
  layer.ParallaxY = y;
  return 0;
}
int GetLayerParallax(const TMapLayer& layer, float& x, float& y) {
  x = layer.ParallaxX;
  y = layer.ParallaxY;
  return 0;
}
int SetLayerTiled(TMapLayer& layer, int tiled) {
  layer.IsTiled = tiled;
  return 0;
}
int GetLayerTiled(const TMapLayer& layer) { return layer.IsTiled; }

namespace {
// The largest layer's side in tiles, times scale.
int LargestSide(const TMap& map, int32_t TMapLayer::*side, int scale) {
  // Starting from zero makes a map without layers report a size of 0.
  int tiles = 0;
  for (const auto& layer : map.Layers) {
    // Slots in Layers can be null and are passed over.
    if (layer) tiles = std::max(tiles, (*layer).*side);
  }
  return tiles * scale;
}
}  // namespace

// In pixels the tileset's frame is the tile size.
int GetMapWidth(const TMap& map, int inPixels) {
  // Only the exact value 1 asks for pixels; any other value, or a map without a tileset, leaves
  // the scale at 1. With layers 16 and 20 tiles wide and a 32 pixel frame, the result is 20 * 32 =
  // 640, or 20 in tiles.
  return LargestSide(map, &TMapLayer::Width, inPixels == 1 && map.Tileset ? map.Tileset->Width : 1);
}
int GetMapHeight(const TMap& map, int inPixels) {
  return LargestSide(map, &TMapLayer::Height, inPixels == 1 && map.Tileset ? map.Tileset->Height : 1);
}

int GetLayerWidth(const TMapLayer& layer) { return layer.Width; }
int GetLayerHeight(const TMapLayer& layer) { return layer.Height; }
int GetMapLayerCount(const TMap& map) {
  // Null slots are left out, so the count can be smaller than Layers.size() and must not serve as
  // the upper bound for a slot index.
  return static_cast<int>(std::count_if(map.Layers.begin(), map.Layers.end(), [](const auto& l) { return l != nullptr; }));
}
// Any result of Save other than 1 is folded to 0, so callers have just two outcomes to test.
int SaveMap(TMap& map, std::string_view location) { return map.Save(location) == 1 ? 1 : 0; }
int LoadMap(TMap& map, std::string_view location) { return map.Load(location) == 1 ? 1 : 0; }
MapRef GetCurrentMap() { return CurrentMap; }
int SetCurrentMap(const MapRef& map) {
  // Replaces the shared reference that GetCurrentMap hands out; a null map is stored like any
  // other and leaves no current map.
  CurrentMap = map;
  return 0;
}

int MoveEntity(TEntity& entity, float dx, float dy, float dz) {
  // The offsets are added without a collision test; a caller that wants one asks CanEntityMoveTo
  // before moving.
  entity.X += dx;
  entity.Y += dy;
  entity.Z += dz;
  return 0;
}
int PositionEntity(TEntity& entity, float x, float y, float z) {
  entity.X = x;
  entity.Y = y;
  entity.Z = z;
  return 0;
}
int GetEntityPosition(const TEntity& entity, float& x, float& y, float& z) {
  x = entity.X;
  y = entity.Y;
  z = entity.Z;
  return 0;
}
int SetEntityLayerIndex(TEntity& entity, int index) {
  entity.LayerIndex = index;
  return 0;
}
int GetEntityLayerIndex(const TEntity& entity) { return entity.LayerIndex; }
int SetEntityColor(TEntity& entity, int red, int green, int blue) {
  entity.Red = red;
  entity.Green = green;
  entity.Blue = blue;
  return 0;
}
int GetEntityColor(const TEntity& entity, int& red, int& green, int& blue) {
  red = entity.Red;
  green = entity.Green;
  blue = entity.Blue;
  return 0;
}
int SetEntityAlpha(TEntity& entity, float alpha) {
  entity.Alpha = alpha;
  return 0;
}
float GetEntityAlpha(const TEntity& entity) { return entity.Alpha; }
int SetEntityBlendMode(TEntity& entity, int mode) {
  entity.BlendMode = mode;
  return 0;
}
int GetEntityBlendMode(const TEntity& entity) { return entity.BlendMode; }
int SetEntityEnabled(TEntity& entity, int enabled) {
  entity.Enabled = enabled;
  return 0;
}
int GetEntityEnabled(const TEntity& entity) { return entity.Enabled; }
int CanEntityMoveTo(TEntity& entity, float x, float y) { return entity.CanMoveTo(x, y); }
int SetEntityScale(TEntity& entity, float x, float y) {
  entity.ScaleX = x;
  entity.ScaleY = y;
  return 0;
}
int GetEntityScale(const TEntity& entity, float& x, float& y) {
  x = entity.ScaleX;
  y = entity.ScaleY;
  return 0;
}
int SetEntityAngle(TEntity& entity, float angle) {
  entity.Angle = angle;
  return 0;
}
float GetEntityAngle(const TEntity& entity) { return entity.Angle; }
int SetEntityParent(TEntity& entity, const EntityRef& parent) {
  // Only the link changes here; the entity's own X, Y and Z keep their numbers.
  entity.Parent = parent;
  return 0;
}
EntityRef GetEntityParent(const TEntity& entity) { return entity.Parent; }
int SetEntityImage(TEntity& entity, const ImageRef& image) {
  entity.Image = image;
  return 0;
}
ImageRef GetEntityImage(const TEntity& entity) { return entity.Image; }
int SetEntityFrame(TEntity& entity, int frame) {
  entity.Frame = frame;
  return 0;
}
int GetEntityFrame(const TEntity& entity) { return entity.Frame; }
int SetEntityCollision(TEntity& entity, int kind) {
  entity.Collision = kind;
  return 0;
}
int GetEntityCollision(const TEntity& entity) { return entity.Collision; }
int SetEntityCollisionBox(TEntity& entity, float x, float y, float width, float height) {
  // The casts cut toward zero, so 15.9 becomes 15 and -0.5 becomes 0, and GetEntityCollisionBox
  // returns the cut values. Inputs must fit a 32-bit integer, because C++ defines no result for a
  // float beyond that range.
  entity.CollisionBoxX = static_cast<int32_t>(x);
  entity.CollisionBoxY = static_cast<int32_t>(y);
  entity.CollisionBoxWidth = static_cast<int32_t>(width);
  entity.CollisionBoxHeight = static_cast<int32_t>(height);
  return 0;
}
int GetEntityCollisionBox(const TEntity& entity, float& x, float& y, float& width, float& height) {
  x = static_cast<float>(entity.CollisionBoxX);
  y = static_cast<float>(entity.CollisionBoxY);
  width = static_cast<float>(entity.CollisionBoxWidth);
  height = static_cast<float>(entity.CollisionBoxHeight);
  return 0;
}
int UpdateEntity(TEntity& entity) { return entity.Update(); }
int RenderEntity(TEntity& entity) { return entity.Render(); }
// Dispose runs on the object itself; the caller's own EntityRef is not cleared by this call.
int FreeEntity(TEntity& entity) { return entity.Dispose(); }
