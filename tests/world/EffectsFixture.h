// Fixtures of the effect tests: the world, the effect pools, an engine
// (quality and frame-time factor) and a fake clock, put back around each
// test; the media variant adds a temporary "pak::" folder and a recording
// drawing driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CollisionFixture.h"
#include "WorldFixture.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/MediaFixtures.h"
#include "core/Sound.h"
#include "platform/Random.h"
#include "world/Decal.h"
#include "world/EffectsHost.h"
#include "world/Gib.h"
#include "world/MapFunctions.h"
#include "world/ScoreNotice.h"

inline void ResetEffects() {
  ClearEffectPools();
  ClearDecals();
  ResetDecalImages();
  ResetScoreNoticeSounds();
  ResetEffectsHost();
  TConsole::Reset();
}

// The world with an engine of quality 1 and frame-time factor 1.
class EffectsWorld {
 public:
  void Begin() {
    ResetWorldState();
    ResetEffects();
    SetWorldHost(&worldHost);
    SetEditorHost(&editorHost);
    SetEffectsHost(&effectsHost);
    SeedRnd(7);
    engine = std::make_shared<TGameEngine>();
    engine->Delta = 1.0f;
    GameEngine = engine;
  }
  void End() {
    ResetEffects();
    GameEngine = nullptr;
    ResetWorldState();
    ResetWorldHost();
    ResetEditorHost();
  }
  // n update ticks of every entity, ms apart on the fake clock.
  void Tick(int n = 1, int ms = 16) {
    for (int i = 0; i < n; ++i) {
      clock.Advance(ms);
      EntityList.ForEach([](const EntityRef& e) { e->Update(); });
    }
  }
  // A 16 x 14 tile map of 16 x 16 tiles on layer 0 (walls drawn as text,
  // see CollisionFixture.h), installed as the match's map.
  MapRef InstallMap(std::vector<std::string> rows = {}) {
    rows.resize(14);
    for (std::string& row : rows) row.resize(16, '.');
    auto map = CreateMap();
    map->Tileset = MakeTileset();
    AddTextLayer(map, rows);
    CurrentMap = map;
    return map;
  }

  TFakeClock clock{1000};
  std::shared_ptr<TGameEngine> engine;
  TFakeWorldHost worldHost;
  TFakeEditorHost editorHost;
  TFakeEffectsHost effectsHost;
};

class EffectsTest : public ::testing::Test, public EffectsWorld {
 protected:
  void SetUp() override { Begin(); }
  void TearDown() override { End(); }
};

// The same with media: a temporary "pak::" folder and a driver that also
// records filled rectangles.
class TEffectsDriver : public TRecordingDriver {
 public:
  struct TQuad {
    float X, Y, W, H;
    TRGBA Color;
  };
  std::vector<TQuad> Quads;
  void DrawQuad(const float* xy, const TRGBA* colors) override {
    float x0 = std::min({xy[0], xy[2], xy[4], xy[6]}), x1 = std::max({xy[0], xy[2], xy[4], xy[6]});
    float y0 = std::min({xy[1], xy[3], xy[5], xy[7]}), y1 = std::max({xy[1], xy[3], xy[5], xy[7]});
    Quads.push_back({x0, y0, x1 - x0, y1 - y0, colors[0]});
  }
};

class EffectsMediaTest : public MediaTest, public EffectsWorld {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    Begin();
    driver = effectsDriver = std::make_shared<TEffectsDriver>();
    graphics = std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{800, 600, 0, 60, 0});
    SetGraphics(graphics);
  }
  void TearDown() override {
    End();
    MediaTest::TearDown();
  }
  // An image of frames blank w x h frames that draws through the driver.
  static ImageRef FramedImage(int w, int h, int frames) {
    auto image = MakeImage(w, h);
    image->_image = TPlatformImage::Create(w, h, frames, 0);
    image->FrameCount = frames;
    image->FullWidth = w * frames;
    image->FullHeight = h;
    return image;
  }
  // The device frame an image's frame draws with.
  TImageFrame* DeviceFrame(const ImageRef& image, int frame) { return image->_image->Frame(frame, *driver); }
  // The generated test font, put in the pak folder at folder\font.ini and loaded.
  FontRef TestFont(const std::string& folder = "fonts") {
    const char* files[] = {"normal.png", "bold.png", "italic.png", "bolditalic.png"};
    for (int s = 0; s < 4; ++s) PutPNG(folder + "/" + files[s], *media_fixtures::FontSheet(s));
    std::string pak = "pak::" + folder + "\\";
    for (char& c : pak) c = c == '/' ? '\\' : c;
    Put(folder + "/font.ini", media_fixtures::FontDescription(pak));
    return LoadFont(pak + "font.ini");
  }

  std::shared_ptr<TEffectsDriver> effectsDriver;
};
