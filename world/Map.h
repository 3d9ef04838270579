// The tile map of a match: TMap with its editor properties and its layers,
// TMapLayer grids of TMapTile cells.
//
// Grid coordinates are tile columns (x) and rows (y); a layer's TileData
// holds one tile object per cell, and every tile knows its own cell, its
// layer and its eight neighbours. The game state owns the map of a match
// and the map editor the map being edited:
//
//   auto map = CreateMap();
//   auto layer = CreateLayer();      // 16 x 14 default tiles
//   map->AddLayer(layer);            // first empty slot of Layers
//   layer->Resize(40, 30);           // existing tiles keep their cells
//
// Map files, drawing, collision, zones and paths build on these records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EntityTimes.h"
#include "core/Image.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TMapTile;
class TMapLayer;
class TMap;
class TInsideMapMarker;
class TEntity;
class TRenderTarget;
using MapTileRef = std::shared_ptr<TMapTile>;
using MapLayerRef = std::shared_ptr<TMapLayer>;
using MapRef = std::shared_ptr<TMap>;

// Scratch of the map randomiser.
class TMapTileRandGenInfo : public TObject {
  RF_CLASS(TMapTileRandGenInfo, TObject)
 public:
  int32_t Visited = 0;
};

class TMapTile : public TObject {
  RF_CLASS(TMapTile, TObject)
 public:
  std::shared_ptr<TMapTileRandGenInfo> RandGenInfo;
  int32_t Frame = -1;  // tileset frame drawn; outside the frame range nothing
  float Alpha = 1.0f;
  uint8_t Red = 255, Green = 255, Blue = 255;
  uint8_t FlipHorizontal = 0, FlipVertical = 0;
  int32_t CollisionFrame = -1;  // tileset frame used as collision mask
  int32_t CollisionMode = -1;   // collision kind; -1 none
  uint16_t X = 0, Y = 0;        // own cell
  uint8_t Layer = 0;            // LayerIndex of the owning layer
  float FScore = 0, GScore = 0, HScore = 0;
  std::weak_ptr<TMapTile> Parent;  // path-search predecessor
  uint8_t InOpenList = 0, InClosedList = 0;
  // Neighbours[(dx + 1) * 3 + (dy + 1)] for offsets -1..1; the centre stays
  // empty. Weak: neighbours point at each other.
  std::array<std::weak_ptr<TMapTile>, 9> Neighbours;
  uint8_t Blocked = 0;
  uint16_t Weight = 0;  // extra path cost
  uint8_t InsideArea = 0;
  std::shared_ptr<TInsideMapMarker> InsideAreaMarker;
  uint8_t InsideAreaTested = 0;
  uint8_t StaticEntityOnTop = 0;
  uint8_t NoFodder = 0;

  // The neighbour at offset (dx, dy), each in -1..1; null at the border.
  MapTileRef Neighbour(int dx, int dy) const { return Neighbours[(dx + 1) * 3 + (dy + 1)].lock(); }
  int NeighbourCount() const;
  // A new tile with the drawing, collision, cell and layer values copied.
  virtual MapTileRef Copy() const;
};

// A Width x Height grid of tiles, column by column.
class TTileGrid {
 public:
  TTileGrid() = default;
  TTileGrid(int width, int height)
      : _width(width), _height(height), _cells(static_cast<size_t>(width) * height) {}
  int Width() const { return _width; }
  int Height() const { return _height; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < _width && y < _height; }
  MapTileRef& operator()(int x, int y) { return _cells[static_cast<size_t>(x) * _height + y]; }
  const MapTileRef& operator()(int x, int y) const { return _cells[static_cast<size_t>(x) * _height + y]; }

 private:
  int _width = 0, _height = 0;
  std::vector<MapTileRef> _cells;
};

class TMapLayer : public TObject {
  RF_CLASS(TMapLayer, TObject)
 public:
  TMapLayer();
  ~TMapLayer() override;

  int32_t LayerIndex = 0;  // slot in TMap::Layers; -1 once removed
  TTileGrid TileData;
  int32_t Width = 0, Height = 0;  // tiles
  float ParallaxX = 1.0f, ParallaxY = 1.0f;
  int32_t IsTiled = 0;      // 1: repeated endlessly when drawn
  int32_t PreRendered = 0;  // drawing calls PreRender while 0

  virtual int PreRender() { return 0; }
  virtual int Update() { return 0; }
  // New size; tiles inside both sizes stay the same objects in the same
  // cells, new cells get default tiles. Negative sizes count as 0.
  virtual int Resize(int width, int height);
  // Unlinks the grid's tiles (neighbours, zone marker, path parent) and
  // empties its cells.
  virtual int DisposeTileData(TTileGrid& grid);
  // Rebuilds every tile's neighbour links from its X and Y.
  virtual int UpdatePathNodes();
  // Rotates the content by (dx, dy) cells with wrap-around: the tile of
  // cell (i + dx, j + dy) moves to (i, j) and takes that cell as its X, Y.
  virtual int Shift(int dx, int dy);
  virtual int Dispose();
  // The tile of a cell, or null outside the grid.
  MapTileRef TileAt(int x, int y) const { return TileData.Contains(x, y) ? TileData(x, y) : nullptr; }
  // The layer record of map files (world/MapFile.cpp): header, then 21
  // bytes per tile, column by column. Load checks the stored size against
  // the bytes left before it allocates and throws TStreamReadException for
  // a short or malformed record.
  virtual int Save(TStream& stream);
  virtual int Load(TStream& stream);

  // Collision queries (world/Collision.cpp). Positions are world pixels;
  // results are tiles and entities.
  // The tile of a cell when it has a usable collision frame, else null.
  virtual MapTileRef CheckAndGetTile(TMap& map, int column, int row);
  // Paints the tiles and solid objects around the rectangle into the
  // collision layer (without clearing it).
  virtual int PaintRectCollision(TMap& map, float x, float y, float w, float h, int layerIndex, int skipTiles,
                                 int skipObjects);
  virtual std::vector<ObjectRef> RectCollide(TMap& map, float x, float y, float w, float h, int layerIndex,
                                             int skipTiles, int skipObjects);
  // Tiles with collision on the cells the line crosses, then the solid
  // path blockers it crosses.
  virtual std::vector<ObjectRef> LineCollide(TMap& map, float x1, float y1, float x2, float y2, int layerIndex);
  virtual int PaintCollision(TMap& map, int mask, int solidOnly);
  // Draws the layer at the camera's render position (world/MapRender.cpp):
  // in the colour pass (normalPass 0) its visible tiles, then the members of
  // RenderEntityList on this layer; in the normal-map pass (1) only the
  // objects' normal maps. A map without a tileset draws nothing in the
  // colour pass.
  virtual int Render(TMap& map, int normalPass);
};

class TMap : public TObject {
  RF_CLASS(TMap, TObject)
 public:
  static constexpr int AI_MODE_NONE = 0;
  static constexpr int CurrentMapFormatVersion = 4;

  int32_t MapVersion = 4;
  std::vector<MapLayerRef> Layers;  // a slot may be empty after RemoveLayer
  std::string Name;
  std::string Author = "Anonymous";
  ImageRef Tileset;  // its frame size is the tile size
  std::string BGMPath;
  std::string ScriptPath;
  std::string NextMapPath;
  std::string EndingSlogan = "The Zombies Were Not Happy :(";
  std::string BackgroundPath;
  float BackgroundParallaxX = 1.0f, BackgroundParallaxY = 1.0f;
  float BackgroundSpeedX = 0, BackgroundSpeedY = 0;
  std::string Comments;
  int32_t Width = 0, Height = 0;  // tiles, as the editor shows them
  int32_t NightTime = 0;
  int32_t GameMode = -1;  // legacy game-mode number
  std::string GameModeName = "Wave";
  int32_t SpawnZombies = 1;
  int32_t SpawnFodderZombies = 1;
  int32_t SpawnGroundZombies = 1;
  int32_t SpawnCeilingZombies = 0;
  int32_t ExploderZombiesEnabled = 1;
  int32_t TrailerZombiesEnabled = 1;
  int32_t ZombiesDropPickups = 0;
  int32_t StartScore = 2000;
  int32_t IntroDelay = -1;
  int32_t SpawnTime = 45000;  // ms
  float LightPercentage = 1.0f;        // 0 dark .. 1 full daylight
  float TargetLightPercentage = 1.0f;  // where LightPercentage moves to
  float LightPercentageIncrement = 0.05f;  // per update tick
  int32_t InsideAreaEncapsulated = 0;
  ImageRef LightImage;

  // The map's part of the game-state block: NightTime and GameMode, one
  // byte each; read back unsigned.
  virtual int SaveNetworkState(TStream& stream);
  virtual int LoadNetworkState(TStream& stream);
  // Disposes every layer and drops the images; entities are left alone.
  virtual int Dispose();
  // The editor's size fields: OnSet_Size resizes every layer to Width x
  // Height, OnGet_Size sets them to the largest layer size.
  virtual int OnSet_Size();
  virtual int OnGet_Size();
  // Puts the layer into the first empty slot (or a new last one) and sets
  // its LayerIndex.
  virtual int AddLayer(const MapLayerRef& layer);
  // Empties the layer's slots (Layers keeps its length); LayerIndex -1.
  virtual int RemoveLayer(const MapLayerRef& layer);
  // One update tick: every root entity, the tileset's animations, daylight.
  virtual int Update();
  // Rebuilds RenderEntityList: the visible root entities near the camera
  // view (all of them while RenderAllEntities is 1), sorted by depth with
  // equal depths kept in EntityList order.
  virtual int CalculateRenderEntities();
  virtual int Resize(int width, int height);
  // Layers are shifted one by one (ShiftLayer); the map does nothing.
  virtual int Shift(int dx, int dy) { return 0; }
  // The tile under world pixel (x, y) on a layer; null outside the layer,
  // without a tileset and for an index that names no layer.
  virtual MapTileRef FindTileByPosition(int x, int y, int layerIndex);
  // The layer of a slot, or null.
  MapLayerRef LayerAt(int index) const;
  // Flood-fills the zones that inside/outside markers and separating
  // entities describe (world/Zones.cpp); map loading calls it last.
  virtual int CalculateAreas();

  // Map files (world/MapFile.cpp). Save writes format version 4, to a
  // location only once the whole file is made (the old file survives a
  // failure). Load reads versions 1 to 4 from a location (opened read only)
  // or a stream, adds the entities to EntityList and does not remove the
  // ones already there. Both return 1, or 0 with the reason in *error; a
  // failed Load leaves the map and the entity list as they were.
  virtual int Save(std::string_view location, std::string* error = nullptr);
  virtual int Save(TStream& stream, std::string* error = nullptr);
  virtual int Load(std::string_view location, std::string* error = nullptr);
  virtual int Load(TStream& stream, std::string* error = nullptr);
  // Runs between the records of a load so that a long load keeps the
  // window and the network connection serviced.
  virtual int OnMapLoading();

  // Collision queries on the layer of an index (world/Collision.cpp).
  virtual int PaintRectCollision(float x, float y, float w, float h, int layerIndex, int skipTiles, int skipObjects);
  virtual std::vector<ObjectRef> RectCollide(float x, float y, float w, float h, int layerIndex, int skipTiles,
                                             int skipObjects);
  // Every layer's line query, later layers first.
  virtual std::vector<ObjectRef> LineCollide(float x1, float y1, float x2, float y2, int layerIndex);
  virtual int PaintCollision(int mask, int solidOnly);
  // Zones (world/Zones.cpp).
  virtual int ResetInsideArea(int layerIndex);
  virtual int CalculateInsideArea(const MapTileRef& tile, const std::shared_ptr<TInsideMapMarker>& marker);
  virtual int CalculateInsideAreaFloodFill(const MapTileRef& tile, const std::shared_ptr<TInsideMapMarker>& marker,
                                           int first);
  // Path search over a layer's cells (world/PathFinding.cpp): the tiles
  // from the start cell to the finish cell, empty when there is no path.
  virtual std::vector<MapTileRef> CalculatePath(float x1, float y1, float x2, float y2, int layerIndex,
                                                const std::vector<int>& blockingKinds, int flag, float budgetMs);
  virtual int ValidFinishTile(const MapLayerRef& layer, int column, int row);
  virtual int CalcGScore(const TMapTile& a, const TMapTile& b);
  virtual int CalcPathHeuristic(const TMapTile& a, const TMapTile& b);
  virtual MapTileRef FindPathLowestFScore(const MapLayerRef& layer, const std::vector<MapTileRef>& openList);
  virtual int FindPathNeighborNodes(std::vector<MapTileRef>& out, const MapTileRef& tile, const MapLayerRef& layer,
                                    const std::vector<int>& blockingKinds, int flag);
  virtual std::vector<MapTileRef> SimplifyPath(const std::vector<MapTileRef>& path, int n) { return path; }
  // Night lighting drawn on the GPU: GenerateLighting paints the lights into
  // this target, RenderLighting multiplies it over the scene. Made by the
  // first GenerateLighting under OpenGL, dropped by Dispose.
  std::shared_ptr<TRenderTarget> LightTarget;
  float LightTargetWidth = 0, LightTargetHeight = 0;  // part of the target holding the light image
  // One frame of the map (world/MapRender.cpp): CalculateRenderEntities,
  // then every layer's colour pass in index order.
  virtual int Render();
  // Before the map is drawn on a night map: the lights' glow into the light
  // image. Nothing without OpenGL graphics.
  virtual int GenerateLighting();
  // After the map is drawn: the light image multiplied over the screen;
  // before any GenerateLighting, a per-tile darkening by distance to lights.
  virtual int RenderLighting();
  // Distance from (x, y) to the centre of the nearest TLight (the first on
  // ties) and that light; 9999999 and null without lights.
  virtual float DistanceFromLight(float x, float y, std::shared_ptr<TEntity>& light);
};

// 1: every entity is drawn, without culling (the editor's whole-map picture).
extern int32_t RenderAllEntities;
// Editor views, 1 instead of the tiles and objects: each tile's collision
// frame in its collision mode's colour, or a square per tile of an inside zone.
extern int32_t ShowTileCollision;
extern int32_t ShowTileZones;
// Red, green, blue of collision modes 0 to 5 in the collision view.
extern const std::array<std::array<uint8_t, 3>, 6> CollisionModeColours;
// The map of the procedural functions (GetCurrentMap / SetCurrentMap).
extern MapRef CurrentMap;
// How map loading makes the image of an "image" property: LoadINIImage,
// unless a tool installs its own; null puts LoadINIImage back.
using MapImageLoader = ImageRef (*)(std::string_view location);
void SetMapImageLoader(MapImageLoader loader);
