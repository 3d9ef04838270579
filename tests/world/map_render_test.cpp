// Layer drawing as it reaches the drawing driver: the visible range, tiled
// repetition, flips, tint times daylight, the editor views, the objects of
// each layer and pass, and per-class timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MapRenderFixture.h"
#include "world/AreaMarkers.h"
#include "world/Camera.h"
#include "world/MapRender.h"

using namespace map_render;

namespace {

// Records every textured quad (with its corners) and every filled quad.
class TTileDriver : public TNullDrawDriver {
 public:
  // XY keeps the corners as x, y pairs in the order the driver got them, so a flip stays visible
  // there. X0, Y0, W and H describe the bounding box, which is the same for a flipped and a plain
  // tile.
  struct TQuad {
    const TImageFrame* Frame;  // null for a filled quad
    float XY[8];
    TRGBA Color;
    float X0() const { return std::min({XY[0], XY[2], XY[4], XY[6]}); }
    float Y0() const { return std::min({XY[1], XY[3], XY[5], XY[7]}); }
    float W() const { return std::max({XY[0], XY[2], XY[4], XY[6]}) - X0(); }
    float H() const { return std::max({XY[1], XY[3], XY[5], XY[7]}) - Y0(); }
  };
  std::vector<TQuad> Quads;
  // The four unnamed floats are not recorded, so tests see a flip only through the order of the
  // corners. The frame pointer is kept for comparing identity, not for ownership.
  void DrawFrame(TImageFrame& frame, const float* xy, float, float, float, float, TRGBA c) override {
    TQuad q{&frame, {}, c};
    std::copy(xy, xy + 8, q.XY);
    Quads.push_back(q);
  }
  // Only the first colour is kept, and Frame stays null, which is how Tiles() tells these quads
  // from textured ones.
  void DrawQuad(const float* xy, const TRGBA* c) override {
    TQuad q{nullptr, {}, c[0]};
    std::copy(xy, xy + 8, q.XY);
    Quads.push_back(q);
  }
};

// Logs its drawing calls with the layer it is drawn on.
class TRenderProbe : public TEntity {
  RF_CLASS(TRenderProbe, TEntity)
 public:
  // One log is shared by all probes and outlives each test, so SetUp has to clear it. The order of
  // its entries is the order of the calls.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  int PreRender() override {
    Log().push_back(Name + " pre");
    return 0;
  }
  int Render() override {
    // The origin is read during the call, because the layer puts it back once drawing is over.
    float ox, oy;
    CurrentGraphics()->GetOrigin(ox, oy);
    Log().push_back(Name + " colour " + std::to_string(RenderingLayerIndex) + " at " + std::to_string(int(ox)) +
                    "," + std::to_string(int(oy)));
    return 0;
  }
  int RenderNormalMap() override {
    Log().push_back(Name + " normal " + std::to_string(RenderingLayerIndex));
    return 0;
  }
};
RF_REGISTER(TRenderProbe) {}

class MapRenderTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetGraphicsState();
    ClearImageCaches();
    TRenderProbe::Log().clear();
    driver = std::make_shared<TTileDriver>();
    SetGraphics(std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{640, 480, 0, 60, 0}));
    // The virtual size matches the 640 by 480 graphics, so the expected ranges can be worked out
    // in plain pixels.
    VirtualWidth = 640;
    VirtualHeight = 480;
  }
  void TearDown() override {
    SetGraphics(nullptr);
    ResetGraphicsState();
    ClearImageCaches();
    WorldTest::TearDown();
  }
  // The device frame that tileset frame f draws.
  const TImageFrame* FrameOf(TMap& map, int f) {
    // Goes from a tileset frame to its platform image and the frame number within it, then to the
    // frame made for this driver. Tests compare the result by pointer with what DrawFrame
    // received. A frame the tileset cannot resolve gives null.
    TPlatformImage* image;
    int pf;
    if (!map.Tileset->ResolveFrame(f, image, pf)) return nullptr;
    return image->Frame(pf, *driver);
  }
  // Copies the textured quads in drawing order and leaves out the filled ones.
  std::vector<TTileDriver::TQuad> Tiles() const {
    std::vector<TTileDriver::TQuad> out;
    for (const auto& q : driver->Quads)
      if (q.Frame) out.push_back(q);
    return out;
  }
  std::shared_ptr<TTileDriver> driver;
};

// With 16 pixel tiles, a camera at x 160 has column 10 at its left edge. The range starts one
// earlier, at 9, and ends 42 later, at 51. At 1560 the first column is 97 - 1 = 96, and the end is
// clamped to 99, the last column of the map.
TEST_F(MapRenderTest, VisibleRangeFollowsTheRenderPosition) {
  auto map = MakeMap(100, 100, [](int, int) { return 0; });
  struct Case {
    float camX, camY;
    int c0, c1, r0, r1;
  } cases[] = {
      {0, 0, 0, 42, 0, 32},          // 0 + 640 / 16 + 2, 0 + 480 / 16 + 2
      {160, 32, 9, 51, 1, 33},       // one column and row back from the view's first
      {1560, 1560, 96, 99, 96, 99},  // clamped at the far edges
      {-500, -500, 0, 42, 0, 32},
  };
  for (const Case& c : cases) {
    driver->Quads.clear();
    PositionCamera(c.camX, c.camY);
    map->Layers[0]->Render(*map, 0);
    const auto tiles = Tiles();
    ASSERT_EQ(int(tiles.size()), (c.c1 - c.c0 + 1) * (c.r1 - c.r0 + 1)) << c.camX << "," << c.camY;
    // Tiles are drawn row by row, so the first quad is the top left cell of the range and the last
    // one the bottom right. Together with the count, they pin down the whole range.
    EXPECT_FLOAT_EQ(tiles.front().X0(), c.c0 * TILE - c.camX);
    EXPECT_FLOAT_EQ(tiles.front().Y0(), c.r0 * TILE - c.camY);
    EXPECT_FLOAT_EQ(tiles.back().X0(), c.c1 * TILE - c.camX);
    EXPECT_FLOAT_EQ(tiles.back().Y0(), c.r1 * TILE - c.camY);
  }
}

TEST_F(MapRenderTest, TiledLayerRepeatsOverTheWholeScreen) {
  // Column x shows frame x, so every copy can be told by its frame.
  auto map = MakeMap(4, 4, [](int x, int) { return x; });
  auto& layer = *map->Layers[0];
  layer.IsTiled = 1;
  struct Case {
    float camX, camY, parallax;
  } cases[] = {{-10, -10, 1}, {0, 0, 1}, {1000, -333, 1}, {250, 90, 0.5f}, {-70000, 12345, 1}};
  for (const Case& c : cases) {
    driver->Quads.clear();
    layer.ParallaxX = layer.ParallaxY = c.parallax;
    PositionCamera(c.camX, c.camY);
    layer.Render(*map, 0);
    const auto tiles = Tiles();
    // This is where column 0 of the map lands on the screen. A camera at 250 with parallax 0.5
    // puts it at -125.
    const float ox = -(c.camX * c.parallax);
    bool leftOfOrigin = false;
    for (const auto& q : tiles) {
      const int column = int(std::lround((q.X0() - ox) / TILE));
      // The remainder of a negative number is negative in C++, so 4 is added before the second
      // remainder. Column -1 gives -1, then 3, the last column of the map.
      const int wrapped = ((column % 4) + 4) % 4;
      EXPECT_EQ(q.Frame, FrameOf(*map, wrapped)) << "column " << column;
      leftOfOrigin |= column < 0;
    }
    // Every point of the screen lies in some copy.
    for (int y = 0; y < 480; y += 7) {
      // A step of 7 is smaller than a 16 pixel tile, so a missing tile cannot slip between the
      // sampled points.
      for (int x = 0; x < 640; x += 7) {
        const bool covered = std::any_of(tiles.begin(), tiles.end(), [&](const auto& q) {
          return x >= q.X0() && x < q.X0() + q.W() && y >= q.Y0() && y < q.Y0() + q.H();
        });
        ASSERT_TRUE(covered) << x << "," << y << " camera " << c.camX << "," << c.camY;
      }
    }
    // Only a camera left of the map has a positive ox, as at -10 and -70000; the screen then
    // begins before column 0 and needs copies with negative columns.
    if (ox > 0) {
      EXPECT_TRUE(leftOfOrigin) << "copies left of the map origin";
    }
    // No copy lies wholly outside the screen but the one step the range keeps back.
    EXPECT_LE(tiles.size(), size_t((640 / TILE + 3) * (480 / TILE + 3)));
  }
}

TEST_F(MapRenderTest, FlippedTilesStayInTheirCell) {
  auto map = MakeMap(8, 8, [](int, int) { return 1; });
  map->Layers[0]->TileAt(3, 0)->FlipHorizontal = 1;
  map->Layers[0]->TileAt(0, 3)->FlipVertical = 1;
  map->Layers[0]->Render(*map, 0);
  const auto tiles = Tiles();
  // Finds a tile by the top left of its bounding box, so a flipped tile is still found at its own
  // cell. A miss records a failure and returns an empty quad, letting the remaining checks run.
  auto at = [&](float x, float y) {
    for (const auto& q : tiles)
      if (q.X0() == x && q.Y0() == y) return q;
    ADD_FAILURE() << "no tile at " << x << "," << y;
    return TTileDriver::TQuad{};
  };
  const auto h = at(48, 0);
  EXPECT_FLOAT_EQ(h.W(), 16);
  EXPECT_FLOAT_EQ(h.XY[0], 64) << "the image's left edge is drawn at the cell's right edge";
  EXPECT_FLOAT_EQ(h.XY[1], 0);
  // Row 3 spans y 48 to 64. The vertical flip puts the image's first corner at the bottom, 64, and
  // leaves its x alone.
  const auto v = at(0, 48);
  EXPECT_FLOAT_EQ(v.XY[0], 0);
  EXPECT_FLOAT_EQ(v.XY[1], 64);
  const auto plain = at(16, 16);
  EXPECT_FLOAT_EQ(plain.XY[0], 16);
  EXPECT_FLOAT_EQ(plain.XY[1], 16);
}

// Each channel is multiplied by the daylight and cut to a whole number: 200 gives 100, and 51
// gives 25.5, stored as 25. Alpha comes from the tile alone, so the untouched second tile stays at
// 255 while its white drops to 127.
TEST_F(MapRenderTest, TileColourIsTintTimesDaylight) {
  auto map = MakeMap(2, 1, [](int, int) { return 3; });
  auto tile = map->Layers[0]->TileAt(0, 0);
  tile->Red = 200, tile->Green = 100, tile->Blue = 51;
  tile->Alpha = 0.5f;
  map->LightPercentage = 0.5f;
  map->Layers[0]->Render(*map, 0);
  const auto tiles = Tiles();
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].Color.r, 100);
  EXPECT_EQ(tiles[0].Color.g, 50);
  EXPECT_EQ(tiles[0].Color.b, 25);
  EXPECT_NEAR(tiles[0].Color.a, 127, 1);
  EXPECT_EQ(tiles[1].Color.r, 127);  // white at half daylight
  EXPECT_EQ(tiles[1].Color.a, 255);
}

TEST_F(MapRenderTest, FramesOutsideTheTilesetDrawNothing) {
  auto map = MakeMap(6, 1, [](int x, int) { return x - 1; });  // -1 .. 4; the tileset has 0 .. 3
  map->Layers[0]->Render(*map, 0);
  EXPECT_EQ(Tiles().size(), 4u);
}

// Render stops without a tileset before it reaches any object. Rendering the layer directly with 1
// as the last argument takes the normal-map pass, which still visits objects but calls only those
// with HasNormalMap set.
TEST_F(MapRenderTest, MapWithoutTilesetDrawsNothingNotEvenItsObjects) {
  auto map = MakeMap(4, 4, [](int, int) { return 0; });
  map->Tileset.reset();
  auto probe = NewObject<TRenderProbe>();
  probe->Name = "probe";
  map->Render();
  EXPECT_TRUE(driver->Quads.empty());
  EXPECT_TRUE(TRenderProbe::Log().empty());
  // The normal-map pass needs no tileset.
  map->Layers[0]->Render(*map, 1);
  EXPECT_TRUE(TRenderProbe::Log().empty()) << "the probe has no normal map";
  probe->HasNormalMap = 1;
  map->Layers[0]->Render(*map, 1);
  EXPECT_EQ(TRenderProbe::Log(), (std::vector<std::string>{"probe normal 0"}));
}

TEST_F(MapRenderTest, ObjectsDrawOnTheirLayerInWorldCoordinatesAfterTheTiles) {
  auto map = MakeMap(4, 4, [](int, int) { return 0; });
  auto upper = NewObject<TMapLayer>();
  map->AddLayer(upper);
  upper->Resize(4, 4);
  // The upper layer's parallax must not move its objects: they are still logged at -30, where half
  // the camera offset would give -15.
  upper->ParallaxX = 0.5f;
  auto low = NewObject<TRenderProbe>(), high = NewObject<TRenderProbe>(), all = NewObject<TRenderProbe>();
  low->Name = "low", high->Name = "high", all->Name = "all";
  low->RequirePreRender = 1;
  high->LayerIndex = 1;
  // There is no layer 7. RenderOnAllLayers takes precedence over the index, so this probe appears
  // once on each of the two layers.
  all->LayerIndex = 7;
  all->RenderOnAllLayers = 1;
  all->Y = 1;  // deeper than the others: drawn last
  PositionCamera(30, 20);
  map->Render();
  EXPECT_EQ(TRenderProbe::Log(), (std::vector<std::string>{"low pre", "low colour 0 at -30,-20", "all colour 0 at -30,-20",
                                                           "high colour 1 at -30,-20", "all colour 1 at -30,-20"}));
  // The field keeps the last layer the object was drawn on; it is not reset after the frame.
  EXPECT_EQ(all->RenderingLayerIndex, 1);
  float ox, oy;
  CurrentGraphics()->GetOrigin(ox, oy);
  // The camera offset must be undone after the map, or whatever is drawn next would be shifted by
  // it.
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  EXPECT_EQ(CameraOriginX, 0);
}

TEST_F(MapRenderTest, CollisionViewShowsModesInsteadOfTilesAndObjects) {
  auto map = MakeMap(3, 1, [](int, int) { return 0; });
  auto& layer = *map->Layers[0];
  layer.TileAt(0, 0)->CollisionFrame = 2;  // mode -1
  layer.TileAt(1, 0)->CollisionFrame = 2;
  layer.TileAt(1, 0)->CollisionMode = 4;
  layer.TileAt(2, 0)->CollisionFrame = 2;
  layer.TileAt(2, 0)->CollisionMode = 9;  // beyond the table
  auto probe = NewObject<TRenderProbe>();
  ShowTileCollision = 1;
  layer.Render(*map, 0);
  // Drawing this view changes the tile: a mode of -1 is replaced by 0, and the colour checked for
  // the first tile is that of mode 0.
  EXPECT_EQ(layer.TileAt(0, 0)->CollisionMode, 0);
  const auto tiles = Tiles();
  // The tile with mode 9 has no entry in the colour table but is still drawn, so all three quads
  // appear, each showing the collision frame 2 instead of the tile's own frame 0.
  ASSERT_EQ(tiles.size(), 3u);
  for (const auto& q : tiles) {
    EXPECT_EQ(q.Frame, FrameOf(*map, 2));
    EXPECT_NEAR(q.Color.a, 127, 1);
  }
  EXPECT_EQ(tiles[0].Color.r, 111);
  EXPECT_EQ(tiles[0].Color.g, 49);
  EXPECT_EQ(tiles[0].Color.b, 152);
  EXPECT_EQ(tiles[1].Color.b, 255);
  EXPECT_EQ(tiles[1].Color.r, 0);
  EXPECT_TRUE(TRenderProbe::Log().empty());
}

// Only tiles with InsideArea set get a square, in their marker's colour. A tile with
// StaticEntityOnTop gets a red one in its place, not a second one over it, so three tiles make two
// quads.
TEST_F(MapRenderTest, ZoneViewSquaresInsideTiles) {
  auto map = MakeMap(3, 1, [](int, int) { return 0; });
  auto& layer = *map->Layers[0];
  auto marker = NewObject<TInsideMapMarker>();
  marker->AreaColorRed = 10, marker->AreaColorGreen = 20, marker->AreaColorBlue = 30;
  for (int x = 0; x < 2; ++x) {
    layer.TileAt(x, 0)->InsideArea = 1;
    layer.TileAt(x, 0)->InsideAreaMarker = marker;
  }
  layer.TileAt(1, 0)->StaticEntityOnTop = 1;
  ShowTileZones = 1;
  layer.Render(*map, 0);
  // The markers are released before the first ASSERT, since a failed one returns at once and would
  // skip this.
  for (int x = 0; x < 3; ++x) layer.TileAt(x, 0)->InsideAreaMarker.reset();
  EXPECT_TRUE(Tiles().empty());
  ASSERT_EQ(driver->Quads.size(), 2u);
  const auto& zone = driver->Quads[0];
  EXPECT_EQ(zone.Color.r, 10);
  EXPECT_EQ(zone.Color.b, 30);
  EXPECT_NEAR(zone.Color.a, 178, 1);
  EXPECT_FLOAT_EQ(zone.W(), 16);
  EXPECT_EQ(driver->Quads[1].Color.r, 255);
  EXPECT_EQ(driver->Quads[1].Color.g, 0);
  EXPECT_FLOAT_EQ(driver->Quads[1].X0(), 16);
}

// The first Render runs with timing off and must leave no records. The later Update and Render
// share one record per class, so the three probes count as 3 in both fields and the plain entity
// as 1.
TEST_F(MapRenderTest, DrawTimesAreSummedPerClassWhileTimingIsOn) {
  auto map = MakeMap(2, 2, [](int, int) { return 0; });
  for (int i = 0; i < 3; ++i) NewObject<TRenderProbe>();
  NewObject<TEntity>();
  map->Render();
  EXPECT_TRUE(EntityFrameTimes.empty());
  CollectEntityFrameTimes = 1;
  map->Update();
  map->Render();
  ASSERT_EQ(EntityFrameTimes.size(), 2u);
  for (const auto& r : EntityFrameTimes) {
    // Types are told apart by the address of their descriptor, so the order of the records does
    // not matter.
    const int expected = r->EntityType == &TRenderProbe::StaticType() ? 3 : 1;
    EXPECT_EQ(r->RenderInstances, expected);
    EXPECT_EQ(r->UpdateInstances, expected);
    EXPECT_GE(r->RenderTime, 0);
  }
}

// Even a night map makes neither a render target nor a light image here, because the test driver
// is not an OpenGL one. RenderMapToPixmap then has nothing to read back and returns null.
TEST_F(MapRenderTest, LightingWithoutOpenGLMakesNothing) {
  auto map = MakeMap(4, 4, [](int, int) { return 0; });
  map->NightTime = 1;
  map->GenerateLighting();
  EXPECT_FALSE(map->LightTarget);
  EXPECT_FALSE(map->LightImage);
  EXPECT_FALSE(RenderMapToPixmap(*map, {}));
}

}  // namespace
