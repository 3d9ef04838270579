// A night map inside the engine's frame through OpenGL (Xvfb and Mesa in
// the test run): the world goes into render target 0 at the game size
// projected onto the 800 x 600 window, the light image is painted on the
// GPU and multiplied over it, and the camera's fade covers the HUD. The
// picture is read back in the state's top layer, after the camera overlay.
#include <gtest/gtest.h>

#include "../core/MediaFixtures.h"
#include "MapRenderFixture.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "world/Camera.h"
#include "frontend/Wiring.h"

using namespace map_render;

namespace {

class TFrameLight : public TEntity {
  RF_CLASS(TFrameLight, TEntity)
 public:
  int RenderLighting() override {
    SetBlend(LIGHTBLEND);
    CurrentGraphics()->SetColor(255, 255, 255);
    CurrentGraphics()->DrawRect(X, Y, 32, 32);
    SetBlend(ALPHABLEND);
    return 0;
  }
};
RF_REGISTER(TFrameLight) {}

// Draws the map as the game state does on a night map.
struct TMapState : TState {
  MapRef map;
  PixmapRef shown;
  int Render() override {
    map->GenerateLighting();
    map->Render();
    map->RenderLighting();
    return 0;
  }
  int RenderOnTop() override {
    if (GraphicsRef g = CurrentGraphics()) shown = g->GrabPixmap(0, 0, g->Width(), g->Height());
    return 0;
  }
};

class EngineMapFrameTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    ResetWorldState();
    int setup = 0;
    engine = media_fixtures::StartFrameEngine(1, 0, setup);
    ASSERT_EQ(setup, 1);
    Services().Content = CreateGameContentService();  // the camera's overlay in the frame
    g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    state = std::make_shared<TMapState>();
    state->map = MakeMap(40, 30, [](int, int) { return 3; });
    state->map->NightTime = 1;
    state->Activate();
    PositionCamera(0, 0);
  }
  void TearDown() override {
    state.reset();
    g.reset();
    GameEngine = nullptr;
    engine.reset();
    ResetServices();
    ResetWorldState();
    MediaTest::TearDown();
  }
  // The frame's colour at a window pixel.
  uint32_t At(int x, int y) { return state->shown ? state->shown->ReadPixel(x, y) & 0xFFFFFF : 0xDEAD; }

  TFakeClock _clock{1000};
  GameEngineRef engine;
  GraphicsRef g;
  std::shared_ptr<TMapState> state;
};

TEST_F(EngineMapFrameTest, NightLightsAndCameraFadeInTheEnginesFrame) {
  auto light = NewObject<TFrameLight>();
  light->X = 100, light->Y = 80;  // window pixels 250..330 x 200..280
  for (int targets : {1, 0}) {
    SCOPED_TRACE(targets ? "render targets" : "back buffer");
    engine->Config().Graphics_Shaders = targets;
    engine->RenderWorldOuter();
    ASSERT_TRUE(state->shown);
    EXPECT_EQ(At(290, 240), 0xFFFFFFu) << "lit";
    EXPECT_EQ(At(240, 240), 0u) << "dark beside the light";
    EXPECT_EQ(At(20, 20), 0u);
    EXPECT_EQ(GraphicsWidth(), 320) << "the game resolution is back";
  }
  ASSERT_TRUE(state->map->LightTarget);

  // Half-way through a fade to black the lit square is half dark.
  FadeCamera(0, 1, 1000, 0, -1, 0);
  _clock.Advance(500);
  engine->RenderWorldOuter();
  EXPECT_NEAR(int(At(290, 240) & 255), 127, 3);
  EXPECT_EQ(At(240, 240), 0u);
}

}  // namespace
