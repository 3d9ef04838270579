// Flat functions over maps, layers, tiles and entities, and the direction
// helpers.
//
// Most are thin forwards to the records' fields and methods; the map editor
// makes its maps and layers with CreateMap and CreateLayer, and many parts
// read the map size with GetMapWidth and GetMapHeight. The object arguments
// must not be null.
//
// Direction indices: 0 north, 1 north-east, 2 north-west, 3 south,
// 4 south-east, 5 south-west, 6 east, 7 west.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "world/Entity.h"
#include "world/Map.h"

// Compass degrees of each direction index.
extern const std::array<int, 8> DirectionAngles;
// Short names of each direction index: "n", "ne", "nw", "s", "se", "sw", "e", "w".
extern const std::array<std::string, 8> DirectionNames;

// A random cardinal direction (0, 3, 6 or 7).
int RndDir4();
// The index whose angle is nearest (no wrap-around at 360; ties and near
// ties within a degree go to the lower index).
int AngleToDir8(float angle);
// The same over the cardinal indices only.
int AngleToDir4(float angle);
// The cardinal index whose angle + 180 is nearest.
int AngleToOppositeDir4(int angle);

MapRef CreateMap();
MapLayerRef CreateLayer();  // 16 x 14 default tiles
MapTileRef CreateTile();

int SetTileColor(TMapTile& tile, int red, int green, int blue);
int GetTileColor(const TMapTile& tile, int& red, int& green, int& blue);
int SetTileAlpha(TMapTile& tile, float alpha);
float GetTileAlpha(const TMapTile& tile);
int SetTileFlip(TMapTile& tile, int horizontal, int vertical);
int GetTileFlip(const TMapTile& tile, int& horizontal, int& vertical);
int SetTileFrame(TMapTile& tile, int frame);
int GetTileFrame(const TMapTile& tile);
// The collision frame (not the collision mode).
int SetTileCollision(TMapTile& tile, int frame);
int GetTileCollision(const TMapTile& tile);

int AddLayerToMap(TMap& map, const MapLayerRef& layer);
int RemoveLayerFromMap(TMap& map, const MapLayerRef& layer);
int SetMapTileset(TMap& map, const ImageRef& image);
ImageRef GetMapTileset(const TMap& map);
int ResizeMap(TMap& map, int width, int height);
int ShiftMap(TMap& map, int dx, int dy);
int ResizeLayer(TMapLayer& layer, int width, int height);
int ShiftLayer(TMapLayer& layer, int dx, int dy);
int RenderMap(TMap& map);
int UpdateMap(TMap& map);
int SetLayerParallax(TMapLayer& layer, float x, float y);
int GetLayerParallax(const TMapLayer& layer, float& x, float& y);
int SetLayerTiled(TMapLayer& layer, int tiled);
int GetLayerTiled(const TMapLayer& layer);
// The largest layer width (height) in tiles; in pixels (inPixels 1) when
// the map has a tileset.
int GetMapWidth(const TMap& map, int inPixels);
int GetMapHeight(const TMap& map, int inPixels);
int GetLayerWidth(const TMapLayer& layer);
int GetLayerHeight(const TMapLayer& layer);
// Non-empty layer slots.
int GetMapLayerCount(const TMap& map);
// The map's Save and Load over a location: 1 on success, 0 on failure (a
// failed load leaves the map as it was).
int SaveMap(TMap& map, std::string_view location);
int LoadMap(TMap& map, std::string_view location);
MapRef GetCurrentMap();
int SetCurrentMap(const MapRef& map);

int MoveEntity(TEntity& entity, float dx, float dy, float dz);
int PositionEntity(TEntity& entity, float x, float y, float z);
int GetEntityPosition(const TEntity& entity, float& x, float& y, float& z);
int SetEntityLayerIndex(TEntity& entity, int index);
int GetEntityLayerIndex(const TEntity& entity);
int SetEntityColor(TEntity& entity, int red, int green, int blue);
int GetEntityColor(const TEntity& entity, int& red, int& green, int& blue);
int SetEntityAlpha(TEntity& entity, float alpha);
float GetEntityAlpha(const TEntity& entity);
int SetEntityBlendMode(TEntity& entity, int mode);
int GetEntityBlendMode(const TEntity& entity);
int SetEntityEnabled(TEntity& entity, int enabled);
int GetEntityEnabled(const TEntity& entity);
int CanEntityMoveTo(TEntity& entity, float x, float y);
int SetEntityScale(TEntity& entity, float x, float y);
int GetEntityScale(const TEntity& entity, float& x, float& y);
int SetEntityAngle(TEntity& entity, float angle);
float GetEntityAngle(const TEntity& entity);
int SetEntityParent(TEntity& entity, const EntityRef& parent);
EntityRef GetEntityParent(const TEntity& entity);
int SetEntityImage(TEntity& entity, const ImageRef& image);
ImageRef GetEntityImage(const TEntity& entity);
int SetEntityFrame(TEntity& entity, int frame);
int GetEntityFrame(const TEntity& entity);
int SetEntityCollision(TEntity& entity, int kind);
int GetEntityCollision(const TEntity& entity);
// Each value truncated to an integer.
int SetEntityCollisionBox(TEntity& entity, float x, float y, float width, float height);
int GetEntityCollisionBox(const TEntity& entity, float& x, float& y, float& width, float& height);
int UpdateEntity(TEntity& entity);
int RenderEntity(TEntity& entity);
int FreeEntity(TEntity& entity);
