/*
 * Checks how maps, layers and tiles behave in memory, without a map file. Layers are resized,
 * shifted, added and removed, and the grid is then read back through TileAt to see that a tile's
 * own X, Y and neighbour links agree with the cell it sits in. Other tests cover what is derived
 * from the layers, such as the map size and the tile under a position, along with the two-byte
 * network state and the field metadata behind the editor properties. Shared state such as the
 * current map is cleared by ResetWorldState.
 */
#include <gtest/gtest.h>

#include <set>

#include "WorldFixture.h"
#include "platform/Stream.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

namespace {

class MapTest : public WorldTest {};

TEST_F(MapTest, NewLayerIsSixteenByFourteenDefaultTiles) {
  auto layer = CreateLayer();
  EXPECT_EQ(layer->Width, 16);
  EXPECT_EQ(layer->Height, 14);
  EXPECT_FLOAT_EQ(layer->ParallaxX, 1.0f);
  EXPECT_FLOAT_EQ(layer->ParallaxY, 1.0f);
  EXPECT_EQ(layer->IsTiled, 0);
  for (int x = 0; x < 16; ++x) {
    for (int y = 0; y < 14; ++y) {
      auto t = layer->TileAt(x, y);
      ASSERT_TRUE(t);
      EXPECT_EQ(t->Frame, -1);
      EXPECT_EQ(t->CollisionFrame, -1);
      EXPECT_EQ(t->CollisionMode, -1);
      EXPECT_EQ(t->X, x);
      EXPECT_EQ(t->Y, y);
    }
  }
  // Columns run from 0 to 15, so 16 and -1 both give an empty reference: TileAt neither clamps nor
  // wraps.
  EXPECT_FALSE(layer->TileAt(16, 0));
  EXPECT_FALSE(layer->TileAt(-1, 0));
}

TEST_F(MapTest, ResizeKeepsTileObjectsAndRebuildsNeighbours) {
  auto map = CreateMap();
  map->AddLayer(CreateLayer());
  auto layer = CreateLayer();
  map->AddLayer(layer);  // LayerIndex 1
  // Holding a reference to each old tile lets the test compare identity after the resize and still
  // inspect tiles the grid has dropped.
  std::vector<std::vector<MapTileRef>> before(16, std::vector<MapTileRef>(14));
  for (int x = 0; x < 16; ++x) {
    for (int y = 0; y < 14; ++y) before[x][y] = layer->TileAt(x, y);
  }
  // One call widens 16 columns to 20 and cuts 14 rows to 10, so kept, new and dropped tiles all
  // occur together.
  layer->Resize(20, 10);
  ASSERT_EQ(layer->Width, 20);
  ASSERT_EQ(layer->Height, 10);
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 10; ++y) {
      auto t = layer->TileAt(x, y);
      ASSERT_TRUE(t);
      if (x < 16) {
        EXPECT_EQ(t, before[x][y]) << x << "," << y;
      } else {
        EXPECT_EQ(t->Frame, -1);
      }
      EXPECT_EQ(t->X, x);
      EXPECT_EQ(t->Y, y);
      EXPECT_EQ(t->Layer, 1);
      EXPECT_FALSE(t->Neighbour(0, 0));
    }
  }
  EXPECT_FALSE(layer->TileAt(0, 10));
  // Dropped rows lose their links, so they do not keep the grid alive.
  EXPECT_EQ(before[0][12]->NeighbourCount(), 0);

  // A corner has 3 neighbours, an edge cell 5 and an inner cell 8. Cell (16, 3) is in the first
  // new column, so its 8 links must join old tiles in column 15 with new ones in column 17.
  struct Case {
    int x, y, neighbours;
  } cases[] = {{0, 0, 3}, {19, 0, 3}, {0, 9, 3}, {19, 9, 3}, {5, 0, 5}, {0, 4, 5}, {19, 4, 5}, {7, 9, 5}, {5, 5, 8}, {16, 3, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(layer->TileAt(c.x, c.y)->NeighbourCount(), c.neighbours) << c.x << "," << c.y;
  }
  auto inner = layer->TileAt(5, 5);
  EXPECT_EQ(inner->Neighbour(-1, -1), layer->TileAt(4, 4));
  EXPECT_EQ(inner->Neighbour(1, 0), layer->TileAt(6, 5));
  EXPECT_EQ(inner->Neighbour(0, 1), layer->TileAt(5, 6));
}

TEST_F(MapTest, ShiftMovesEveryTileExactlyOnceAndUpdatesItsCell) {
  for (auto [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, -3}, {-17, 5}, {3, -2}}) {
    auto layer = CreateLayer();
    layer->Resize(5, 4);
    std::vector<MapTileRef> before;
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 4; ++y) {
        // The frame records the starting cell: (3, 2) gives 32, and no two cells share a value
        // because y stays below 10.
        layer->TileAt(x, y)->Frame = x * 10 + y;
        before.push_back(layer->TileAt(x, y));
      }
    }
    layer->Shift(dx, dy);
    std::set<TMapTile*> seen;
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 4; ++y) {
        auto t = layer->TileAt(x, y);
        ASSERT_TRUE(t);
        // insert returns false in second for a pointer already in the set, which would mean that
        // one tile object fills two cells.
        EXPECT_TRUE(seen.insert(t.get()).second) << "tile in two cells after Shift(" << dx << "," << dy << ")";
        // The tile now at x came from x + dx, so a positive shift moves tiles towards 0. C++ keeps
        // the sign in %, hence the extra step: for x = 0 and dx = -17, -17 % 5 is -2, and (-2 + 5)
        // % 5 gives source column 3.
        const int sx = ((x + dx) % 5 + 5) % 5, sy = ((y + dy) % 4 + 4) % 4;
        EXPECT_EQ(t->Frame, sx * 10 + sy);
        EXPECT_EQ(t->X, x);
        EXPECT_EQ(t->Y, y);
      }
    }
    // Links follow the new cells.
    EXPECT_EQ(layer->TileAt(1, 1)->Neighbour(1, 1), layer->TileAt(2, 2));
    // Shifted tiles wrap around the edges but links do not: a corner still has 3 neighbours.
    EXPECT_EQ(layer->TileAt(0, 0)->NeighbourCount(), 3);
  }
}

TEST_F(MapTest, RemovedLayerSlotIsReusedByTheNextAdd) {
  auto map = CreateMap();
  MapLayerRef l[3] = {CreateLayer(), CreateLayer(), CreateLayer()};
  for (auto& layer : l) AddLayerToMap(*map, layer);
  EXPECT_EQ(l[2]->LayerIndex, 2);
  RemoveLayerFromMap(*map, l[1]);
  // Removal empties the slot without shrinking the vector, so the layer behind it keeps index 2.
  // The layer count skips the empty slot and gives 2.
  ASSERT_EQ(map->Layers.size(), 3u);
  EXPECT_FALSE(map->Layers[1]);
  EXPECT_EQ(l[1]->LayerIndex, -1);
  EXPECT_EQ(GetMapLayerCount(*map), 2);
  auto fresh = CreateLayer();
  map->AddLayer(fresh);
  EXPECT_EQ(map->Layers.size(), 3u);
  EXPECT_EQ(map->Layers[1], fresh);
  EXPECT_EQ(fresh->LayerIndex, 1);
  // With slot 1 filled again there is no gap left, so this layer is appended as index 3.
  auto fourth = CreateLayer();
  map->AddLayer(fourth);
  EXPECT_EQ(fourth->LayerIndex, 3);
}

TEST_F(MapTest, SizeAccessorsUseTheLargestLayer) {
  auto map = CreateMap();
  EXPECT_EQ(GetMapWidth(*map, 0), 0);
  EXPECT_EQ(GetMapWidth(*map, 1), 0);
  auto a = CreateLayer(), b = CreateLayer();
  a->Resize(10, 5);
  b->Resize(12, 3);
  map->AddLayer(a);
  map->AddLayer(b);
  // Width and height are taken separately: 12 comes from b and 5 from a, so the result need not
  // match any single layer.
  map->OnGet_Size();
  EXPECT_EQ(map->Width, 12);
  EXPECT_EQ(map->Height, 5);

  b->Resize(20, 3);
  EXPECT_EQ(GetMapWidth(*map, 1), 20);  // no tileset: tiles
  map->Tileset = MakeImage(16, 8);
  // With a tileset the result is scaled by its 16 x 8 size: 20 * 16 = 320 and 5 * 8 = 40.
  EXPECT_EQ(GetMapWidth(*map, 1), 320);
  EXPECT_EQ(GetMapHeight(*map, 1), 40);

  map->Width = 7;
  map->Height = 9;
  // The method is looked up by the name in the field's OnSet metadata. Invoking it is what carries
  // the map's new Width and Height over to the layers.
  const TMethod* onSet = map->GetType().FindMethod(map->GetType().FindField("Width")->MetaData("OnSet"));
  ASSERT_TRUE(onSet);
  onSet->Invoke(*map, {});
  EXPECT_EQ(a->Width, 7);
  EXPECT_EQ(b->Height, 9);
}

TEST_F(MapTest, NetworkStateIsTwoUnsignedBytes) {
  auto map = CreateMap();
  map->NightTime = 1;
  map->GameMode = -1;
  TBankStream out;
  map->SaveNetworkState(out);
  ASSERT_EQ(out.Size(), 2);
  EXPECT_EQ(out.Bank()->PeekByte(0), 1);
  // A GameMode of -1 goes out as the single byte 255 and is read back unsigned, so the copy holds
  // 255 and not -1.
  EXPECT_EQ(out.Bank()->PeekByte(1), 255);
  auto copy = CreateMap();
  TBankStream in(out.Bank());
  copy->LoadNetworkState(in);
  EXPECT_EQ(copy->NightTime, 1);
  EXPECT_EQ(copy->GameMode, 255);
}

TEST_F(MapTest, FindTileByPositionTruncatesTowardZero) {
  auto map = CreateMap();
  map->AddLayer(CreateLayer());
  EXPECT_FALSE(map->FindTileByPosition(5, 5, 0)) << "no tileset";
  map->Tileset = MakeImage(16, 16);
  struct Case {
    int x, y, column, row;  // column -1: no tile
  } cases[] = {{-5, 3, 0, 0}, {-16, 3, -1, 0}, {3, -20, -1, 0}, {17, 33, 1, 2}, {255, 223, 15, 13}, {256, 0, -1, 0}};
  for (const Case& c : cases) {
    auto t = map->FindTileByPosition(c.x, c.y, 0);
    if (c.column < 0) {
      EXPECT_FALSE(t) << c.x << "," << c.y;
    } else {
      ASSERT_TRUE(t) << c.x << "," << c.y;
      EXPECT_EQ(t, map->Layers[0]->TileAt(c.column, c.row));
    }
  }
  EXPECT_FALSE(map->FindTileByPosition(5, 5, 1));
  EXPECT_FALSE(map->FindTileByPosition(5, 5, -1));
}

TEST_F(MapTest, TwentySevenEditorPropertiesInDeclarationOrder) {
  const char* expected[] = {"Name", "Author", "Tileset", "BGMPath", "ScriptPath", "NextMapPath", "EndingSlogan",
                            "BackgroundPath", "BackgroundParallaxX", "BackgroundParallaxY", "BackgroundSpeedX",
                            "BackgroundSpeedY", "Comments", "Width", "Height", "NightTime", "GameModeName",
                            "SpawnZombies", "SpawnFodderZombies", "SpawnGroundZombies", "SpawnCeilingZombies",
                            "ExploderZombiesEnabled", "TrailerZombiesEnabled", "ZombiesDropPickups", "StartScore",
                            "IntroDelay", "SpawnTime"};
  std::vector<std::string> named;
  // Only fields with a "name" entry in their metadata count as editor properties; others are
  // passed over. The order compared is the one in which Fields() yields them.
  for (const TField* f : TMap::StaticType().Fields()) {
    if (!f->MetaData("name").empty()) named.push_back(f->Name());
  }
  // This must stop the test on a mismatch, because the loop below indexes expected by
  // named.size().
  ASSERT_EQ(named.size(), 27u);
  for (size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i], expected[i]);

  struct Meta {
    const char* field;
    const char* key;
    const char* value;
  } metas[] = {{"Tileset", "mode", "image"},
               {"Tileset", "filter", "Image+Files:ini;All Files:*"},
               {"BGMPath", "name", "Background+BGM"},
               {"BGMPath", "filter", "Audio+Files:wav,ogg,it,mod,s3m;All+Files:*"},
               {"NextMapPath", "filter", "Map+Files:map;All Files:*"},
               {"NightTime", "name", "Night Time?"},
               {"GameModeName", "name", "Game Mode"},
               {"ZombiesDropPickups", "name", "Zombies+Drop+Pickups?"},
               {"IntroDelay", "name", "Spawn+Delay"},
               {"SpawnTime", "name", "Spawn+Timeslot"},
               {"Height", "OnGet", "OnGet_Size"},
               {"SpawnCeilingZombies", "items", "False,True"}};
  for (const Meta& m : metas) {
    const TField* f = TMap::StaticType().FindField(m.field);
    ASSERT_TRUE(f) << m.field;
    EXPECT_EQ(f->MetaData(m.key), m.value) << m.field << " " << m.key;
  }
  auto map = CreateMap();
  EXPECT_EQ(map->Author, "Anonymous");
  EXPECT_EQ(map->EndingSlogan, "The Zombies Were Not Happy :(");
  EXPECT_EQ(map->GameModeName, "Wave");
  EXPECT_EQ(map->SpawnTime, 45000);
  EXPECT_EQ(map->GameMode, -1);
}

TEST_F(MapTest, DaylightReachesItsTargetInTwentyTicks) {
  auto map = CreateMap();
  map->TargetLightPercentage = 0.0f;
  int ticks = 0;
  // The comparison is exact, so Update has to land on the target itself and not just near it. The
  // limit of 100 ends the loop if it never does.
  while (map->LightPercentage != 0.0f && ticks < 100) {
    map->Update();
    ++ticks;
  }
  EXPECT_EQ(ticks, 20);
}

TEST_F(MapTest, TileCopyKeepsLooksNotLinks) {
  auto layer = CreateLayer();
  auto t = layer->TileAt(3, 4);
  SetTileFrame(*t, 7);
  SetTileColor(*t, 1, 2, 3);
  SetTileFlip(*t, 1, 0);
  t->CollisionMode = 2;
  // Set to a value other than 0, so that the 0 in the copy shows the score was left behind.
  t->GScore = 5;
  auto c = t->Copy();
  EXPECT_NE(c, t);
  EXPECT_EQ(c->Frame, 7);
  EXPECT_EQ(c->Green, 2);
  EXPECT_EQ(c->FlipHorizontal, 1);
  EXPECT_EQ(c->CollisionMode, 2);
  EXPECT_EQ(c->X, 3);
  EXPECT_EQ(c->Y, 4);
  EXPECT_EQ(c->GScore, 0);
  EXPECT_EQ(c->NeighbourCount(), 0);
}

TEST_F(MapTest, MapDisposeDropsLayersAndImages) {
  auto map = CreateMap();
  auto layer = CreateLayer();
  map->AddLayer(layer);
  map->Tileset = MakeImage(16, 16);
  map->Dispose();
  EXPECT_TRUE(map->Layers.empty());
  EXPECT_FALSE(map->Tileset);
  // The test's own reference keeps the layer alive, which shows that disposing the map also
  // empties the grids of its layers.
  EXPECT_EQ(layer->TileData.Width(), 0);
}

TEST_F(MapTest, CurrentMapIsKeptByItsAccessors) {
  EXPECT_FALSE(GetCurrentMap());
  auto map = CreateMap();
  SetCurrentMap(map);
  EXPECT_EQ(GetCurrentMap(), map);
  ResetWorldState();
  EXPECT_FALSE(GetCurrentMap());
}

}  // namespace
