// Maps built in code for the drawing tests: a tileset of solid-colour
// frames, layers filled by a function of the cell, a probe entity that
// records when it is drawn, and a hidden GL window to draw them in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "core/GraphicsSetup.h"
#include "core/Image.h"
#include "platform/Pixmap.h"
#include "world/Map.h"
#include "world/MapFunctions.h"

namespace map_render {

// ARGB colours of the test tileset's frames.
inline const uint32_t TILE_COLOURS[] = {0xFFC82828, 0xFF28C828, 0xFF2828C8, 0xFFFFFFFF};
constexpr int TILE = 16;

// An image of solid frames of the given colours, side x side each, in one row.
inline ImageRef SolidFrames(const std::vector<uint32_t>& colours, int side, const std::string& url) {
  auto pixmap = TPixmap::Create(side * int(colours.size()), side);
  for (size_t f = 0; f < colours.size(); ++f)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) pixmap->WritePixel(int(f) * side + x, y, colours[f]);
  auto image = std::make_shared<TImage>();
  image->_sourceImage = TPlatformImage::FromPixmap(*pixmap, 0);
  image->URL = url;
  image->Width = image->Height = side;
  image->Flags = 0;
  image->RecalculateFrames();
  return image;
}

inline ImageRef TestTileset() {
  return SolidFrames({std::begin(TILE_COLOURS), std::end(TILE_COLOURS)}, TILE, "test:tileset");
}

// A map with one layer of width x height whose tiles show frame(x, y).
inline MapRef MakeMap(int width, int height, const std::function<int(int, int)>& frame) {
  auto map = NewObject<TMap>();
  map->Tileset = TestTileset();
  auto layer = NewObject<TMapLayer>();
  map->AddLayer(layer);
  layer->Resize(width, height);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) layer->TileAt(x, y)->Frame = frame(x, y);
  map->Width = width;
  map->Height = height;
  return map;
}

// A hidden 320 x 240 GL window, the virtual resolution its size; skipped
// without a display. A subclass's SetUp returns when this one skipped or
// failed.
class GLWindowTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetGraphicsState();
    ClearImageCaches();
    SetGraphics(nullptr);
    GraphicsConfig() = TGraphicsConfig{};
    GraphicsConfig().Width = 320;
    GraphicsConfig().Height = 240;
    GraphicsConfig().Hidden = true;
    GraphicsConfig().Title = "Rotfall drawing test";
    ASSERT_EQ(CreateGLGraphics(), 1);
    g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    EmulateResolution(320, 240, 0);
  }
  void TearDown() override {
    g.reset();
    SetGraphics(nullptr);
    ClearImageCaches();
    ResetGraphicsState();
    GraphicsConfig() = TGraphicsConfig{};
    WorldTest::TearDown();
  }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  GraphicsRef g;
};

}  // namespace map_render
