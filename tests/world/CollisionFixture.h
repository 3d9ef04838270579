// Small maps drawn as text for the collision, zone and path tests.
//
//   '.' floor                     '#' wall: frame 0 (solid), kind 0
//   'h' half wall: frame 1 (left half solid), kind 0
//   'k' kind-2 obstacle: frame 0, kind 2
//   'o' frame 0 without a kind (CollisionMode -1)
//
// Tiles are 16 x 16 pixels; rows are listed top to bottom.
#pragma once

#include <string>
#include <vector>

#include "WorldFixture.h"
#include "platform/Graphics.h"
#include "platform/Pixmap.h"
#include "world/Collision.h"
#include "world/Map.h"
#include "world/MapFunctions.h"
#include "world/PathFinding.h"
#include "world/Zones.h"

#include "world/AreaMarkers.h"

constexpr int TILE = 16;

// Frames: 0 solid, 1 left half solid, 2 empty.
inline ImageRef MakeTileset() {
  TPixmap pixmap(TILE * 3, TILE);
  for (int y = 0; y < TILE; ++y) {
    for (int x = 0; x < TILE; ++x) {
      pixmap.WritePixel(x, y, 0xFFFFFFFF);
      if (x < TILE / 2) pixmap.WritePixel(TILE + x, y, 0xFFFFFFFF);
    }
  }
  auto image = NewObject<TImage>();
  image->_image = TPlatformImage::FromAnimPixmap(pixmap, TILE, TILE, 0, -1, 0);
  image->Width = TILE;
  image->Height = TILE;
  image->FrameCount = image->_image->FrameCount();
  return image;
}

inline void SetTile(TMapTile& tile, char c) {
  tile.CollisionFrame = -1;
  tile.CollisionMode = -1;
  switch (c) {
    case '#': tile.CollisionFrame = 0, tile.CollisionMode = 0; break;
    case 'h': tile.CollisionFrame = 1, tile.CollisionMode = 0; break;
    case 'k': tile.CollisionFrame = 0, tile.CollisionMode = 2; break;
    case 'o': tile.CollisionFrame = 0; break;
    default: break;
  }
}

inline MapLayerRef AddTextLayer(const MapRef& map, const std::vector<std::string>& rows) {
  auto layer = CreateLayer();
  map->AddLayer(layer);
  const int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
  layer->Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetTile(*layer->TileAt(x, y), rows[size_t(y)][size_t(x)]);
  return layer;
}

inline MapRef MakeTextMap(const std::vector<std::string>& rows) {
  auto map = CreateMap();
  map->Tileset = MakeTileset();
  AddTextLayer(map, rows);
  map->Width = map->Layers[0]->TileData.Width();
  map->Height = map->Layers[0]->TileData.Height();
  return map;
}

// An entity with a collision box at its corner.
inline EntityRef MakeBox(float x, float y, int w, int h, int collision = 1, int solid = 1, int pathBlocker = 0) {
  auto e = NewObject<TEntity>();
  e->X = x, e->Y = y;
  e->CollisionBoxWidth = w, e->CollisionBoxHeight = h;
  e->Collision = collision;
  e->IsSolid = solid;
  e->PathBlocker = pathBlocker;
  e->ZoneSeperator = 0;
  e->BlockZombieSpawns = 0;
  return e;
}

class CollisionTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetPathScratch();
    ClearCollisionLayer();
  }
  void TearDown() override {
    ClearCollisionLayer();
    ResetPathScratch();
    WorldTest::TearDown();
  }
  // Makes the map the one entities ask.
  MapRef Use(MapRef map) {
    CurrentMap = map;
    return map;
  }
};
