// The engine's frame through OpenGL (Xvfb and Mesa in the test run): the
// world into render target 0, the normal map into 2, the passes of
// ShaderEntityList ping-ponging between 0 and 1, and the straight path to
// the back buffer without targets or shaders. The picture is read back in
// the HUD step, after post-processing and before the flip.
#include <gtest/gtest.h>

#include <memory>

#include "MediaFixtures.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Services.h"

using media_fixtures::INVERT_SHADER;
using media_fixtures::StartFrameEngine;
using media_fixtures::VERTEX_SHADER;

namespace {

// The left half of the world red on the white canvas; the picture on
// screen is kept when the HUD is drawn.
struct TPictureState : TState {
  int worldRenders = 0, normalRenders = 0;
  PixmapRef shown;
  int Render() override {
    ++worldRenders;
    if (GraphicsRef g = CurrentGraphics()) {
      g->SetColor(200, 40, 40);
      g->DrawRect(0, 0, g->VirtualWidth() / 2, g->VirtualHeight());
      g->SetColor(255, 255, 255);
    }
    return 0;
  }
  int RenderNormalMap() override {
    ++normalRenders;
    return 0;
  }
  int RenderHUD() override {
    if (GraphicsRef g = CurrentGraphics()) shown = g->GrabPixmap(0, 0, g->Width(), g->Height());
    return 0;
  }
};

struct TTestPass : IPostProcessEntity {
  ShaderRef shader;
  int postProcess = 1, updates = 0;
  int IsPostProcess() const override { return postProcess; }
  ShaderRef PassShader() const override { return shader; }
  void UpdateShaderVariablesInternal(int first) override {
    EXPECT_EQ(first, 0);
    ++updates;
    if (shader) shader->UpdateVariables();
  }
};

class EngineFrameTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    ClearShaderEntityList();
    Put("bin/shaders/vert.glsl", VERTEX_SHADER);
    Put("bin/shaders/invert.glsl", INVERT_SHADER);
    int setup = 0;
    engine = StartFrameEngine(1, 0, setup);
    ASSERT_EQ(setup, 1);
    g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    ASSERT_EQ(THardwareInfo::RenderTargetsEnabled, 1);
    ASSERT_EQ(THardwareInfo::ShadersEnabled, 1) << "Mesa offers GLSL 1.20";
    ASSERT_TRUE(EngineRenderTargets()[0] && EngineRenderTargets()[1] && EngineRenderTargets()[2]);
    state = std::make_shared<TPictureState>();
    state->Activate();
  }
  void TearDown() override {
    ClearShaderEntityList();
    state.reset();
    g.reset();
    GameEngine = nullptr;
    engine.reset();
    ResetServices();
    MediaTest::TearDown();
  }
  std::shared_ptr<TTestPass> AddInvert() {
    auto pass = std::make_shared<TTestPass>();
    pass->shader = TShader::LoadShader("pak::bin\\shaders\\invert.glsl", nullptr);
    EXPECT_TRUE(pass->shader && pass->shader->Linked());
    ShaderEntityList().push_back(pass);
    return pass;
  }
  // The frame's colour at a point of the red half and of the white half.
  std::pair<uint32_t, uint32_t> Frame() {
    state->shown.reset();
    engine->RenderWorldOuter();
    EXPECT_TRUE(state->shown);
    if (!state->shown) return {0, 0};
    return {state->shown->ReadPixel(200, 300) & 0xFFFFFF, state->shown->ReadPixel(600, 300) & 0xFFFFFF};
  }

  GameEngineRef engine;
  GraphicsRef g;
  std::shared_ptr<TPictureState> state;
};

const uint32_t RED = 0xC82828, WHITE = 0xFFFFFF, CYAN = 0x37D7D7, BLACK = 0;

TEST_F(EngineFrameTest, PassesPingPongInListOrder) {
  struct Case {
    int passes;
    std::pair<uint32_t, uint32_t> want;
    int target;  // RenderTextureIndex after the frame (-1: not touched)
  } cases[] = {{0, {RED, WHITE}, -1}, {1, {CYAN, BLACK}, 1}, {2, {RED, WHITE}, 0}, {3, {CYAN, BLACK}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passes);
    ClearShaderEntityList();
    RenderTextureIndex = -1;
    std::vector<std::shared_ptr<TTestPass>> passes;
    for (int i = 0; i < c.passes; ++i) passes.push_back(AddInvert());
    EXPECT_EQ(Frame(), c.want);
    EXPECT_EQ(RenderTextureIndex, c.target);
    for (auto& p : passes) EXPECT_EQ(p->updates, 1);
  }
  EXPECT_EQ(state->normalRenders, 4) << "the normal map is drawn with every frame";
}

TEST_F(EngineFrameTest, EntriesWithoutShaderOrNotPostProcessAreSkipped) {
  auto sprite = AddInvert();
  sprite->postProcess = 0;
  auto empty = std::make_shared<TTestPass>();
  ShaderEntityList().push_back(empty);
  auto invert = AddInvert();
  EXPECT_EQ(Frame(), std::make_pair(CYAN, BLACK));
  EXPECT_EQ(sprite->updates, 0);
  EXPECT_EQ(empty->updates, 0);
  EXPECT_EQ(invert->updates, 1);
}

TEST_F(EngineFrameTest, ShadersSwitchedOffDrawStraightToTheBackBuffer) {
  auto invert = AddInvert();
  EXPECT_EQ(Frame(), std::make_pair(CYAN, BLACK));
  engine->Config().Graphics_Shaders = 0;
  EXPECT_EQ(Frame(), std::make_pair(RED, WHITE));
  EXPECT_EQ(THardwareInfo::ShadersEnabled, 0);
  EXPECT_EQ(invert->updates, 1);
  EXPECT_EQ(state->normalRenders, 1);
  // And back on at the next frame.
  engine->Config().Graphics_Shaders = 1;
  EXPECT_EQ(Frame(), std::make_pair(CYAN, BLACK));
}

TEST_F(EngineFrameTest, NormalMapShownOnRequest) {
  AddInvert();
  engine->RenderNormals = 1;
  // The flat normal of the empty normal map.
  EXPECT_EQ(Frame(), std::make_pair(0x808080u, 0x808080u));
}

TEST_F(EngineFrameTest, SmoothingPassAddedOnceWhileSmoothIsOn) {
  auto invert = AddInvert();
  engine->Config().Graphics_Smooth = 1;
  // Its shader is not among the content: it is added, and skipped.
  EXPECT_EQ(Frame(), std::make_pair(CYAN, BLACK));
  EXPECT_EQ(Frame(), std::make_pair(CYAN, BLACK));
  ASSERT_EQ(ShaderEntityList().size(), 2u);
  EXPECT_TRUE(ShaderEntityList()[1]->IsSmoothingPass());
  EXPECT_FALSE(ShaderEntityList()[1]->PassShader());
}

TEST_F(EngineFrameTest, SmoothingPassRunsItsShader) {
  // A stand-in smoothing shader that inverts: the frame shows it applied.
  Put("bin/shaders/postprocess/hl2x.glsl", std::string("uniform float p_factor;\n") + INVERT_SHADER);
  engine->Config().Graphics_Smooth = 1;
  EXPECT_EQ(Frame(), std::make_pair(CYAN, BLACK));
  ASSERT_EQ(ShaderEntityList().size(), 1u);
  ASSERT_TRUE(ShaderEntityList()[0]->PassShader());
  EXPECT_TRUE(ShaderEntityList()[0]->PassShader()->Linked());
}

TEST_F(EngineFrameTest, SetupGraphicsEmptiesTheListAndRemakesTheTargets) {
  AddInvert();
  auto before = EngineRenderTargets()[0];
  // Graphics opened anew, as when the options are applied.
  g.reset();
  SetGraphics(nullptr);
  ASSERT_EQ(engine->SetupGraphics(), 1);
  g = CurrentGraphics();
  ASSERT_TRUE(g && g->Window());
  EXPECT_TRUE(ShaderEntityList().empty());
  EXPECT_TRUE(ShaderCache().empty());
  ASSERT_TRUE(EngineRenderTargets()[0]);
  EXPECT_NE(EngineRenderTargets()[0], before);
  EXPECT_EQ(Frame(), std::make_pair(RED, WHITE));
}

}  // namespace
