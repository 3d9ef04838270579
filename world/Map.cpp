/*
 * Keeps the tile map in memory: registers its field and method names, builds and rearranges the
 * layers' grids, and does the map's share of an update tick. Grid changes follow one path: Resize
 * and Shift put shared tile references into a new grid, DisposeTileData unlinks the old one, and
 * UpdatePathNodes links neighbours again from each tile's X and Y, which must be right by then.
 * Slots of Layers can be empty, so loops that call into a layer test for null first. Update and
 * CalculateRenderEntities walk the global EntityList, not anything the map owns, and the second
 * leaves its result in RenderEntityList.
 */
#include "world/Map.h"

#include <algorithm>
#include <cmath>

#include "core/Utils.h"
#include "platform/Clock.h"
#include "world/Entity.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

int32_t RenderAllEntities = 0;
MapRef CurrentMap;

RF_REGISTER(TMapTileRandGenInfo) { t.Field("Visited", &TMapTileRandGenInfo::Visited); }

// Layer records in map files do not go through this table: WriteLayerRecord and TMapLayer::Load
// pack a fixed set of tile values by hand. A field added here is not stored with the map until
// both of them and TILE_BYTES change together.
RF_REGISTER(TMapTile) {
  t.Field("RandGenInfo", &TMapTile::RandGenInfo);
  t.Field("Frame", &TMapTile::Frame);
  t.Field("Alpha", &TMapTile::Alpha);
  t.Field("Red", &TMapTile::Red);
  t.Field("Green", &TMapTile::Green);
  t.Field("Blue", &TMapTile::Blue);
  t.Field("FlipHorizontal", &TMapTile::FlipHorizontal);
  t.Field("FlipVertical", &TMapTile::FlipVertical);
  t.Field("CollisionFrame", &TMapTile::CollisionFrame);
  t.Field("CollisionMode", &TMapTile::CollisionMode);
  t.Field("X", &TMapTile::X);
  t.Field("Y", &TMapTile::Y);
  t.Field("Layer", &TMapTile::Layer);
  t.Field("FScore", &TMapTile::FScore);
  t.Field("GScore", &TMapTile::GScore);
  t.Field("HScore", &TMapTile::HScore);
  t.Field("Parent", &TMapTile::Parent);
  t.Field("InOpenList", &TMapTile::InOpenList);
  t.Field("InClosedList", &TMapTile::InClosedList);
  t.Field("Blocked", &TMapTile::Blocked);
  t.Field("Weight", &TMapTile::Weight);
  t.Field("InsideArea", &TMapTile::InsideArea);
  t.Field("InsideAreaTested", &TMapTile::InsideAreaTested);
  t.Field("StaticEntityOnTop", &TMapTile::StaticEntityOnTop);
  t.Field("NoFodder", &TMapTile::NoFodder);
}

// TileData has no entry, so code that works by field name sees a layer's size but not its tiles.
RF_REGISTER(TMapLayer) {
  t.Field("LayerIndex", &TMapLayer::LayerIndex);
  t.Field("Width", &TMapLayer::Width);
  t.Field("Height", &TMapLayer::Height);
  t.Field("ParallaxX", &TMapLayer::ParallaxX);
  t.Field("ParallaxY", &TMapLayer::ParallaxY);
  t.Field("IsTiled", &TMapLayer::IsTiled);
  t.Field("PreRendered", &TMapLayer::PreRendered);
  t.Method("PreRender", &TMapLayer::PreRender);
  t.Method("Update", &TMapLayer::Update);
  t.Method("Resize", &TMapLayer::Resize);
  t.Method("UpdatePathNodes", &TMapLayer::UpdatePathNodes);
  t.Method("Shift", &TMapLayer::Shift);
  t.Method("Dispose", &TMapLayer::Dispose);
}


// The metadata also shapes the map file: TMap::Save writes the fields that have a "name", and
// "mode" picks how the value is encoded. Load finds the field again by its registered name, so
// renaming one here makes the value in existing files go unused, and so does a mode that no longer
// fits the field's type.
RF_REGISTER(TMap) {
  auto combo = [](TField& f, const char* name) { f.Meta("name", name).Meta("mode", "combo").Meta("items", "False,True"); };
  t.Field("MapVersion", &TMap::MapVersion);
  t.Field("Name", &TMap::Name).Meta("name", "Name").Meta("mode", "string");
  t.Field("Author", &TMap::Author).Meta("name", "Author").Meta("mode", "string");
  t.Field("Tileset", &TMap::Tileset)
      .Meta("name", "Tileset")
      .Meta("mode", "image")
      .Meta("filter", "Image+Files:ini;All Files:*");
  t.Field("BGMPath", &TMap::BGMPath)
      .Meta("name", "Background+BGM")
      .Meta("mode", "file")
      .Meta("filter", "Audio+Files:wav,ogg,it,mod,s3m;All+Files:*");
  t.Field("ScriptPath", &TMap::ScriptPath)
      .Meta("name", "Map+Script")
      .Meta("mode", "file")
      .Meta("filter", "Script+Files:mc;All+Files:*");
  t.Field("NextMapPath", &TMap::NextMapPath)
      .Meta("name", "Next+Map")
      .Meta("mode", "file")
      .Meta("filter", "Map+Files:map;All Files:*");
  t.Field("EndingSlogan", &TMap::EndingSlogan).Meta("name", "Ending+Slogan").Meta("mode", "string");
  t.Field("BackgroundPath", &TMap::BackgroundPath)
      .Meta("name", "Background")
      .Meta("mode", "file")
      .Meta("filter", "Image+Files:ini;All Files:*");
  t.Field("BackgroundParallaxX", &TMap::BackgroundParallaxX).Meta("name", "BG+Parallax+X").Meta("mode", "float");
  t.Field("BackgroundParallaxY", &TMap::BackgroundParallaxY).Meta("name", "BG+Parallax+Y").Meta("mode", "float");
  t.Field("BackgroundSpeedX", &TMap::BackgroundSpeedX).Meta("name", "BG+Speed+X").Meta("mode", "float");
  t.Field("BackgroundSpeedY", &TMap::BackgroundSpeedY).Meta("name", "BG+Speed+Y").Meta("mode", "float");
  t.Field("Comments", &TMap::Comments).Meta("name", "Comments").Meta("mode", "string");
  // OnGet and OnSet hold method names as text; they must stay equal to the names registered below
  // for OnGet_Size and OnSet_Size.
  t.Field("Width", &TMap::Width)
      .Meta("name", "Width")
      .Meta("mode", "int")
      .Meta("OnGet", "OnGet_Size")
      .Meta("OnSet", "OnSet_Size");
  t.Field("Height", &TMap::Height)
      .Meta("name", "Height")
      .Meta("mode", "int")
      .Meta("OnGet", "OnGet_Size")
      .Meta("OnSet", "OnSet_Size");
  t.Field("NightTime", &TMap::NightTime).Meta("name", "Night Time?").Meta("mode", "combo").Meta("items", "False,True");
  // Without a "name" this is not written to map files. A file that does carry a GameMode property
  // still sets it, since loading looks through all registered fields, and Load then turns 0 or 1
  // into a script location in GameModeName.
  t.Field("GameMode", &TMap::GameMode);
  t.Field("GameModeName", &TMap::GameModeName)
      .Meta("name", "Game Mode")
      .Meta("mode", "file")
      .Meta("filter", "Script+Files:mc;All+Files:*");
  combo(t.Field("SpawnZombies", &TMap::SpawnZombies), "Spawn+Zombies");
  combo(t.Field("SpawnFodderZombies", &TMap::SpawnFodderZombies), "Spawn+Fodder+Zombies");
  combo(t.Field("SpawnGroundZombies", &TMap::SpawnGroundZombies), "Spawn+Ground+Zombies");
  combo(t.Field("SpawnCeilingZombies", &TMap::SpawnCeilingZombies), "Spawn+Ceiling+Zombies");
  combo(t.Field("ExploderZombiesEnabled", &TMap::ExploderZombiesEnabled), "Exploder+Zombies+Enabled");
  combo(t.Field("TrailerZombiesEnabled", &TMap::TrailerZombiesEnabled), "Trailer+Zombies+Enabled");
  combo(t.Field("ZombiesDropPickups", &TMap::ZombiesDropPickups), "Zombies+Drop+Pickups?");
  t.Field("StartScore", &TMap::StartScore).Meta("name", "Start+Score").Meta("mode", "int");
  t.Field("IntroDelay", &TMap::IntroDelay).Meta("name", "Spawn+Delay").Meta("mode", "int");
  t.Field("SpawnTime", &TMap::SpawnTime).Meta("name", "Spawn+Timeslot").Meta("mode", "int");
  t.Field("LightPercentage", &TMap::LightPercentage);
  t.Field("TargetLightPercentage", &TMap::TargetLightPercentage);
  t.Field("LightPercentageIncrement", &TMap::LightPercentageIncrement);
  t.Field("InsideAreaEncapsulated", &TMap::InsideAreaEncapsulated);
  t.Field("LightImage", &TMap::LightImage);

  t.Method("Dispose", &TMap::Dispose);
  t.Method("OnSet_Size", &TMap::OnSet_Size);
  t.Method("OnGet_Size", &TMap::OnGet_Size);
  t.Method("AddLayer", &TMap::AddLayer);
  t.Method("RemoveLayer", &TMap::RemoveLayer);
  t.Method("Update", &TMap::Update);
  t.Method("CalculateRenderEntities", &TMap::CalculateRenderEntities);
  t.Method("Resize", &TMap::Resize);
  t.Method("Shift", &TMap::Shift);
  t.Method("FindTileByPosition", &TMap::FindTileByPosition);
  t.Method("Render", &TMap::Render);
  t.Method("GenerateLighting", &TMap::GenerateLighting);
  t.Method("RenderLighting", &TMap::RenderLighting);
}

// ---- Tiles ----

int TMapTile::NeighbourCount() const {
  // Counts links whose tile still exists. In a 3 x 3 grid a corner tile has 3, an edge tile 5 and
  // the centre tile 8; after DisposeTileData the count is 0.
  int n = 0;
  for (const auto& w : Neighbours) n += w.expired() ? 0 : 1;
  return n;
}

// Neighbours, path-search values, zone data, Blocked, Weight and NoFodder start at their defaults.
// The copy belongs to no grid, so it has no neighbours until it is put into one and
// UpdatePathNodes runs there.
MapTileRef TMapTile::Copy() const {
  auto c = NewObject<TMapTile>();
  c->Frame = Frame;
  c->Alpha = Alpha;
  c->Red = Red;
  c->Green = Green;
  c->Blue = Blue;
  c->CollisionFrame = CollisionFrame;
  c->CollisionMode = CollisionMode;
  c->FlipHorizontal = FlipHorizontal;
  c->FlipVertical = FlipVertical;
  c->Layer = Layer;
  c->X = X;
  c->Y = Y;
  return c;
}

// ---- Layers ----

TMapLayer::TMapLayer() { Resize(16, 14); }

// Tiles can outlive the layer when something else holds a reference, such as a path result, so
// they are unlinked here and not just released.
TMapLayer::~TMapLayer() { DisposeTileData(TileData); }

int TMapLayer::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  TTileGrid grid(width, height);
  for (int i = 0; i < width; ++i) {
    for (int j = 0; j < height; ++j) {
      // Takes a second reference to a kept tile, so the object survives when the old grid is
      // emptied below. Growing 16 x 14 to 20 x 14 keeps 224 tiles and makes 56 new ones.
      MapTileRef tile = TileData.Contains(i, j) ? TileData(i, j) : nullptr;
      if (!tile) tile = NewObject<TMapTile>();
      tile->X = static_cast<uint16_t>(i);
      tile->Y = static_cast<uint16_t>(j);
      tile->Layer = static_cast<uint8_t>(LayerIndex);
      grid(i, j) = std::move(tile);
    }
  }
  // Must come before the new grid moves in. Kept tiles sit in both grids, so they lose their
  // neighbours, zone marker and path parent here too; UpdatePathNodes restores the neighbours,
  // while zone markers need a new zone calculation.
  DisposeTileData(TileData);
  TileData = std::move(grid);
  Width = width;
  Height = height;
  UpdatePathNodes();
  return 0;
}

int TMapLayer::DisposeTileData(TTileGrid& grid) {
  for (int i = 0; i < grid.Width(); ++i) {
    for (int j = 0; j < grid.Height(); ++j) {
      MapTileRef& tile = grid(i, j);
      if (!tile) continue;
      for (auto& n : tile->Neighbours) n.reset();
      tile->InsideAreaMarker.reset();
      tile->Parent.reset();
      tile.reset();
    }
  }
  return 0;
}

// Trusts X and Y rather than the loop position, so whoever moves a tile has to set them first.
// Links are cleared before they are filled, which makes repeated calls harmless.
int TMapLayer::UpdatePathNodes() {
  for (int i = 0; i < TileData.Width(); ++i) {
    for (int j = 0; j < TileData.Height(); ++j) {
      TMapTile* tile = TileData(i, j).get();
      if (!tile) continue;
      tile->Neighbours = {};
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          if (dx == 0 && dy == 0) continue;
          const int x = tile->X + dx, y = tile->Y + dy;
          // Offset (1, -1) goes to index 2 * 3 + 0 = 6, and the skipped centre would be index 4.
          // Positions outside the grid leave their entry empty.
          if (TileData.Contains(x, y)) tile->Neighbours[(dx + 1) * 3 + (dy + 1)] = TileData(x, y);
        }
      }
    }
  }
  return 0;
}

// A positive dx moves the content towards column 0. With a width of 4 and dx = 1, column 0 takes
// the old column 1 and column 3 wraps round to the old column 0; with dx = -1, column 0 takes
// column 3.
int TMapLayer::Shift(int dx, int dy) {
  const int w = TileData.Width(), h = TileData.Height();
  if (w == 0 || h == 0) return 0;
  // A true modulo: every source cell is used exactly once.
  auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
  TTileGrid grid(w, h);
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      MapTileRef tile = TileData(wrap(dx + i, w), wrap(dy + j, h));
      if (tile) {
        tile->X = static_cast<uint16_t>(i);
        tile->Y = static_cast<uint16_t>(j);
      }
      grid(i, j) = std::move(tile);
    }
  }
  DisposeTileData(TileData);
  TileData = std::move(grid);
  UpdatePathNodes();
  return 0;
}

// Afterwards TileAt answers null for any cell, and a following Resize finds no tile to keep and
// makes default ones throughout; TMapLayer::Load depends on that.
int TMapLayer::Dispose() {
  DisposeTileData(TileData);
  TileData = TTileGrid();
  return 0;
}

// ---- Map ----

MapLayerRef TMap::LayerAt(int index) const {
  if (index < 0 || index >= static_cast<int>(Layers.size())) return nullptr;
  return Layers[index];
}

int TMap::SaveNetworkState(TStream& stream) {
  // LoadNetworkState reads the same two bytes in the same order, so the two methods have to change
  // together.
  stream.WriteByte(NightTime);
  stream.WriteByte(GameMode);
  return 0;
}

int TMap::LoadNetworkState(TStream& stream) {
  NightTime = stream.ReadByte();
  GameMode = stream.ReadByte();
  return 0;
}

int TMap::Dispose() {
  // Layers are emptied before they are dropped, because a layer held elsewhere would otherwise
  // keep its tiles.
  for (auto& layer : Layers) {
    if (layer) layer->Dispose();
  }
  Layers.clear();
  Tileset.reset();
  LightImage.reset();
  LightTarget.reset();
  return 0;
}

int TMap::OnSet_Size() { return Resize(Width, Height); }

int TMap::OnGet_Size() {
  Width = GetMapWidth(*this, 0);
  Height = GetMapHeight(*this, 0);
  return 0;
}

// Reusing a gap leaves the other layers' numbers alone: with slots 0 and 2 taken the new layer
// becomes 1, with 0 to 2 taken it becomes 3. Only the layer's own index is set; its tiles take it
// over at the next Resize.
int TMap::AddLayer(const MapLayerRef& layer) {
  if (!layer) return 0;
  for (size_t i = 0; i < Layers.size(); ++i) {
    if (!Layers[i]) {
      Layers[i] = layer;
      layer->LayerIndex = static_cast<int32_t>(i);
      return 0;
    }
  }
  Layers.push_back(layer);
  layer->LayerIndex = static_cast<int32_t>(Layers.size() - 1);
  return 0;
}

// The slot is emptied, not erased, so later layers keep the indices that tiles and entities refer
// to. A layer that was added twice leaves both slots.
int TMap::RemoveLayer(const MapLayerRef& layer) {
  if (!layer) return 0;
  for (auto& slot : Layers) {
    if (slot == layer) slot.reset();
  }
  layer->LayerIndex = -1;
  return 0;
}

int TMap::Update() {
  const bool timing = CollectEntityFrameTimes == 1;
  // Cleared at the start of a tick so that update times do not add up from one tick to the next.
  // Within the tick they are summed per entity class.
  if (timing) EntityFrameTimes.clear();
  // Entities made during the pass are appended and updated in this pass.
  EntityList.ForEach([&](const EntityRef& e) {
    if (!e->Parent && e->Enabled) {
      const double t0 = timing ? HPMillisecs() : 0.0;
      e->Update();
      if (timing) {
        auto r = EntityFrameTimeOf(e->GetType());
        r->UpdateTime += static_cast<float>(HPMillisecs() - t0);
        ++r->UpdateInstances;
      }
    } else if (const TMethod* m = e->GetType().FindMethod("UpdateNetworkState")) {
      // A replicated entity keeps its network state while disabled or owned.
      m->Invoke(*e, {});
    }
  });
  if (Tileset) {
    for (const auto& anim : Tileset->_animationList) {
      if (anim) anim->Update();
    }
  }
  if (TargetLightPercentage != LightPercentage) {
    // The margin of one and a half steps stops the value from swinging around its target. With a
    // step of 0.05, going from 1.0 to 0.8 passes 0.95, 0.90 and 0.85, and the fourth tick lands
    // exactly on 0.8.
    if (std::fabs(TargetLightPercentage - LightPercentage) > LightPercentageIncrement * 1.5f) {
      LightPercentage += TargetLightPercentage > LightPercentage ? LightPercentageIncrement : -LightPercentageIncrement;
    } else {
      LightPercentage = TargetLightPercentage;
    }
  }
  return 0;
}

int TMap::CalculateRenderEntities() {
  std::vector<EntityRef> list;
  if (RenderAllEntities == 1) {
    list = EntityList.Items();
  } else {
    const int cx = static_cast<int>(WorldCameraX()), cy = static_cast<int>(WorldCameraY());
    const int sw = WorldScreenWidth(), sh = WorldScreenHeight();
    EntityList.ForEach([&](const EntityRef& e) {
      // Children are left out of the list, as are entities whose Visible is not 1. One without an
      // image has no size to test, so it is kept like one with ForceRender.
      if (e->Parent || e->Visible != 1) return;
      if (!e->Image || e->ForceRender == 1) {
        list.push_back(e);
        return;
      }
      // Grown by the image's own size, so rotated and scaled images are kept.
      const float w = static_cast<float>(e->FrameWidth()), h = static_cast<float>(e->FrameHeight());
      // A 64 x 32 image at (100, 100) gives m = 64 and a test rectangle from (36, 36) that is 192
      // wide and 160 high.
      const float m = std::max(w, h);
      if (RectsOverlap(static_cast<int>(e->X - m), static_cast<int>(e->Y - m), static_cast<int>(w + 2 * m),
                       static_cast<int>(h + 2 * m), cx, cy, sw, sh))
        list.push_back(e);
    });
  }
  RenderEntityList.Assign(list);
  // The arguments are swapped on purpose: a goes before b when comparing b with a gives 1. Equal
  // depths give no order either way, so the stable sort leaves them as they were.
  RenderEntityList.SortStable([](const TEntity& a, const TEntity& b) { return TEntity::DepthSortCompare(b, a) == 1; });
  return 0;
}

int TMap::Resize(int width, int height) {
  for (auto& layer : Layers) {
    if (layer) layer->Resize(width, height);
  }
  Width = width;
  Height = height;
  return 0;
}

MapTileRef TMap::FindTileByPosition(int x, int y, int layerIndex) {
  MapLayerRef layer = LayerAt(layerIndex);
  // The size test also protects the divisions below from a tileset with a zero frame size.
  if (!layer || !Tileset || Tileset->Width <= 0 || Tileset->Height <= 0) return nullptr;
  // Truncating division: a few pixels left of the origin still fall in column 0.
  const int column = x / Tileset->Width;
  // With 32-pixel tiles, y = 70 gives row 2, y = -31 gives row 0 and y = -32 gives row -1, for
  // which TileAt returns null.
  const int row = y / Tileset->Height;
  return layer->TileAt(column, row);
}
