// Shader entities and reflection zones: the low-health logic on a fake
// clock, the zone record and its pass, the list's life, the distortion
// particles, and the whole post-process frame through OpenGL (Xvfb and Mesa
// in the test run) with the content's own shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "FakeWorldHost.h"
#include "core/Engine.h"
#include "core/MediaFixtures.h"
#include "core/Services.h"
#include "core/Sound.h"
#include "platform/Clock.h"
#include "platform/Stream.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/MapRecord.h"
#include "world/ReflectionZone.h"
#include "world/ShaderEntity.h"
#include "world/WorldHost.h"

namespace fs = std::filesystem;

namespace {

// The local player's health; a negative maximum stands for no living player.
class TPlayerHealthHost : public TFakeWorldHost {
 public:
  float health = 0, maximum = -1;
  bool LocalPlayerHealth(float& h, float& m) override {
    if (maximum < 0) return false;
    h = health;
    m = maximum;
    return true;
  }
};

// World lists, host and shared media put back around each test; pictures
// come from the fixture's "pak::" folder through the recording driver.
class ShaderEntityTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    ResetWorldState();
    SetWorldHost(&host);
    SetEditorHost(&editor);
    ResetShaderEntityMedia();
    ClearShaderEntityList();
    BGMDuckB = 1;
  }
  void TearDown() override {
    ClearShaderEntityList();
    ResetWorldState();
    ResetWorldHost();
    ResetEditorHost();
    ResetShaderEntityMedia();
    BGMDuckB = 1;
    MediaTest::TearDown();
  }
  // The local player's health; a negative maximum stands for no living player.
  void SetPlayer(float health, float maximum) {
    host.health = health;
    host.maximum = maximum;
  }
  std::vector<std::string> ListKinds() const {
    std::vector<std::string> kinds;
    for (const PostProcessEntityRef& e : ShaderEntityList()) {
      auto* entity = dynamic_cast<TShaderEntity*>(e.get());
      kinds.push_back(entity ? entity->GetType().Name() : "?");
    }
    return kinds;
  }
  TFakeClock clock{10000};
  TPlayerHealthHost host;
  TFakeEditorHost editor;
};

TEST_F(ShaderEntityTest, HeartbeatFollowsHealthBelowThirtyPercent) {
  struct Case {
    float health, maximum;
    int interval;  // ms to the next beat; 0: no beat
  } cases[] = {
      {29, 100, 1463},  // 400 + 1100 x 29 / 30
      {15, 100, 950},   {0.001f, 100, 400}, {30, 100, 0}, {100, 100, 0},
      {5, -1, 0},                          // no living local player
      {-10, 100, 400},                     // never faster than at zero health
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.health << " of " << c.maximum);
    auto e = NewObject<TLowHealthShaderEntity>();
    SetPlayer(c.health, c.maximum);
    clock.Advance(1);
    int start = MilliSecs();
    e->UpdateShaderVariables();
    EXPECT_EQ(e->_targetIntensity, c.interval ? 1.0f : (c.maximum < 0 ? 1.0f : 0.0f));
    if (c.interval == 0) {
      EXPECT_EQ(e->_heartbeatTimer, start - 1);
      EXPECT_EQ(e->_redIntensity, 0);
      e->Dispose();
      continue;
    }
    // A beat flashes at the weakest strength, decaying at once.
    EXPECT_EQ(e->_heartbeatTimer, start + c.interval);
    EXPECT_FLOAT_EQ(e->_redIntensity, 0.5f - 0.02f);
    clock.Advance(c.interval);  // due, but not yet passed
    e->UpdateShaderVariables();
    EXPECT_EQ(e->_heartbeatTimer, start + c.interval);
    clock.Advance(1);
    e->UpdateShaderVariables();
    EXPECT_EQ(e->_heartbeatTimer, MilliSecs() + c.interval);
    e->Dispose();
  }
}

TEST_F(ShaderEntityTest, HurtFlashStrengthAndLinger) {
  struct Case {
    float damage;
    float red;   // after the hit; 0: none
    int linger;  // ms before it decays
  } cases[] = {{10, 0.8f, 400}, {5, 0.5f, 250}, {0, 0.5f, 250}, {25, 2.0f, 1000}, {-1, 0, 0}};
  SetPlayer(100, 100);  // healthy: no heartbeat in the way
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    auto e = NewObject<TLowHealthShaderEntity>();
    e->FlashHurtOverlay(c.damage, 0);
    EXPECT_FLOAT_EQ(e->_redIntensity, c.red);
    if (c.red == 0) continue;
    clock.Advance(c.linger - 1);
    e->UpdateShaderVariables();
    EXPECT_FLOAT_EQ(e->_redIntensity, c.red) << "still lingering";
    clock.Advance(1);
    e->UpdateShaderVariables();
    EXPECT_FLOAT_EQ(e->_redIntensity, c.red - 0.02f);
    e->UpdateShaderVariables();
    EXPECT_FLOAT_EQ(e->_redIntensity, c.red - 0.04f);
  }
  // A weaker hit neither lowers the flash nor shortens its linger; an
  // immediate one starts the decay at once.
  auto e = NewObject<TLowHealthShaderEntity>();
  e->FlashHurtOverlay(10, 0);
  e->FlashHurtOverlay(5, 0);
  EXPECT_FLOAT_EQ(e->_redIntensity, 0.8f);
  EXPECT_EQ(e->_redIntensityLingerTimer, MilliSecs() + 400);
  e->FlashHurtOverlay(5, 1);
  e->UpdateShaderVariables();
  EXPECT_FLOAT_EQ(e->_redIntensity, 0.78f);
  // A hit far beyond any health keeps the clock arithmetic in range.
  e->FlashHurtOverlay(1e12f, 0);
  EXPECT_GT(e->_redIntensityLingerTimer, MilliSecs());
}

TEST_F(ShaderEntityTest, IntensityFollowsHealthAndDucksTheMusic) {
  auto e = NewObject<TLowHealthShaderEntity>();
  SetPlayer(80, 100);
  for (int i = 0; i < 30; ++i) e->UpdateShaderVariables();
  EXPECT_NEAR(e->_intensity, 0.7f, 1e-4);
  EXPECT_NEAR(BGMDuckB, 0.3f, 1e-4);
  SetPlayer(10, 100);
  for (int i = 0; i < 50; ++i) e->UpdateShaderVariables();
  EXPECT_FLOAT_EQ(e->_intensity, 1.0f) << "capped";
  EXPECT_FLOAT_EQ(BGMDuckB, 0.0f);
  SetPlayer(80, 100);
  for (int i = 0; i < 150; ++i) e->UpdateShaderVariables();
  EXPECT_FLOAT_EQ(e->_intensity, 0.0f) << "floored";
  EXPECT_FLOAT_EQ(BGMDuckB, 1.0f);
  e->UpdateShaderVariables();
  EXPECT_FLOAT_EQ(e->_intensity, 0.0f) << "stays at its target";
  EXPECT_FLOAT_EQ(BGMDuckB, 1.0f);
}

TEST_F(ShaderEntityTest, ReflectionZoneRecordRoundTrips) {
  for (bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "editor" : "game");
    this->editor.editor = editor;
    auto zone = NewObject<TReflectionZone>();
    zone->Name = "pond";
    zone->X = 40;
    zone->Y = 96.5f;
    zone->BoundingBoxWidth = 80;
    zone->BoundingBoxHeight = 24;
    zone->Alpha = 0.5f;
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    zone->Save(out);
    auto base = std::make_shared<TBank>();
    TBankStream plain(base);
    static_cast<TEntity&>(*zone).TEntity::Save(plain);
    EXPECT_EQ(bank->Size(), base->Size()) << "the base record alone";

    TBankStream in(bank);
    EntityRef loaded = CreateEntityByName("treflectionzone");
    ASSERT_TRUE(loaded);
    loaded->Load(in);
    EXPECT_EQ(in.Pos(), in.Size());
    auto z = ObjectCast<TReflectionZone>(loaded);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->Name, "pond");
    EXPECT_FLOAT_EQ(z->Y, 96.5f);
    EXPECT_EQ(z->BoundingBoxWidth, 80);
    EXPECT_EQ(z->BoundingBoxHeight, 24);
    EXPECT_FLOAT_EQ(z->Alpha, 0.5f);
    EXPECT_EQ(z->EditorName, "Reflection Zone");
    EXPECT_EQ(z->Visible, editor ? 1 : 0);
    EXPECT_EQ(z->Collision, editor ? 0 : -1);
    EXPECT_EQ(z->IsSolid, 0);
    ResetWorldState();
  }
}

TEST_F(ShaderEntityTest, EachZoneKeepsOnePassThatFollowsIt) {
  auto a = NewObject<TReflectionZone>();
  auto b = NewObject<TReflectionZone>();
  a->X = 10.7f;
  a->Y = 20.2f;
  EntityList.ForEach([](const EntityRef& e) { e->Update(); });
  ASSERT_TRUE(a->_reflectionEntity && b->_reflectionEntity);
  EXPECT_NE(a->_reflectionEntity, b->_reflectionEntity);
  EXPECT_FLOAT_EQ(a->_reflectionEntity->X, 10.0f);
  EXPECT_FLOAT_EQ(a->_reflectionEntity->Y, 20.0f);
  EXPECT_EQ(ListKinds(), (std::vector<std::string>{"TReflectionShaderEntity", "TReflectionShaderEntity"}));

  a->X = 50.5f;
  a->BoundingBoxWidth = 70;
  a->BoundingBoxHeight = 30;
  auto pass = a->_reflectionEntity;
  a->Update();
  EXPECT_EQ(a->_reflectionEntity, pass) << "made once";
  EXPECT_FLOAT_EQ(pass->X, 50.5f);
  EXPECT_EQ(pass->BoundingBoxWidth, 70);
  EXPECT_EQ(pass->BoundingBoxHeight, 30);

  a->Dispose();
  EXPECT_EQ(pass->Disposed, 1);
  EXPECT_EQ(ShaderEntityList().size(), 1u);

  // The game server draws nothing and makes no pass.
  host.server = true;
  auto c = NewObject<TReflectionZone>();
  c->Update();
  EXPECT_FALSE(c->_reflectionEntity);
}

TEST_F(ShaderEntityTest, ListEmptiedByStateChangeAndTimedEntitiesExpire) {
  auto timed = NewObject<TBloomShaderEntity>();
  timed->Duration = 200;
  auto forever = NewObject<TRippleShaderEntity>();
  EXPECT_EQ(forever->PostProcess, 1);
  clock.Advance(200);
  timed->Update();
  forever->Update();
  EXPECT_EQ(timed->Disposed, 0) << "lives its whole duration";
  clock.Advance(1);
  timed->Update();
  EXPECT_EQ(timed->Disposed, 1);
  EXPECT_EQ(ListKinds(), std::vector<std::string>{"TRippleShaderEntity"});

  ResetServices();
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  std::make_shared<TState>()->Activate();
  auto normal = NewObject<TNormalMapShaderEntity>();
  ShaderCache()["pak::x.glsl"] = std::make_shared<TShader>();
  std::make_shared<TState>()->Activate();
  EXPECT_TRUE(ShaderEntityList().empty());
  EXPECT_TRUE(ShaderCache().empty());
  // The passes leave the world with the list: states changing back and
  // forth leave nothing behind.
  EXPECT_EQ(normal->Disposed, 1);
  EXPECT_EQ(forever->Disposed, 1);
  GameEngine = nullptr;
  ResetServices();
}

TEST_F(ShaderEntityTest, SmoothingFactorFromWindowOverGameWidth) {
  EXPECT_FLOAT_EQ(THL2XShaderEntity::Factor(800, 320), 2.0f);
  EXPECT_FLOAT_EQ(THL2XShaderEntity::Factor(960, 320), 2.5f);
  EXPECT_FLOAT_EQ(THL2XShaderEntity::Factor(800, 0), 0.5f) << "no game width: no division";
}

// Stands for the effects' particle decal while that class is not linked in:
// the same field names, made by class name.
class TStandInParticle : public TEntity {
  RF_CLASS(TStandInParticle, TEntity)
 public:
  int32_t Duration = 0;
  float StartScale = 1, EndScale = 1, StartRotation = 0, EndRotation = 0, StartAlpha = 1, EndAlpha = 1;
  float StartX = 0, EndX = 0, StartY = 0, EndY = 0;
  int32_t added = 0;
  int AddToList() {
    ++added;
    return 0;
  }
};

void DescribeStandIn(TTypeBuilder<TStandInParticle>& t) {
  t.Field("Duration", &TStandInParticle::Duration);
  t.Field("StartScale", &TStandInParticle::StartScale);
  t.Field("EndScale", &TStandInParticle::EndScale);
  t.Field("StartRotation", &TStandInParticle::StartRotation);
  t.Field("EndRotation", &TStandInParticle::EndRotation);
  t.Field("StartAlpha", &TStandInParticle::StartAlpha);
  t.Field("EndAlpha", &TStandInParticle::EndAlpha);
  t.Field("StartX", &TStandInParticle::StartX);
  t.Field("EndX", &TStandInParticle::EndX);
  t.Field("StartY", &TStandInParticle::StartY);
  t.Field("EndY", &TStandInParticle::EndY);
  t.Field("added", &TStandInParticle::added);
  t.Method("AddToList", &TStandInParticle::AddToList);
}

// Registered on first use only, and only while the real class is missing.
const TTypeId& TStandInParticle::StaticType() {
  static const TTypeId& type = detail::RegisterType<TStandInParticle>("TParticleDecal", &DescribeStandIn);
  return type;
}

TEST_F(ShaderEntityTest, DistortionParticlesLiveInTheNormalMapPass) {
  PutPNG("bin/graphics/normal maps/shockwave.png", *Picture(32, 32, [](int, int) { return 0xFF8080FFu; }));
  PutPNG("bin/graphics/normal maps/heatshimmer.png", *Picture(16, 16, [](int, int) { return 0xFF8080FFu; }));
  const TTypeId* type = TTypeId::ForName("TParticleDecal");
  const bool standIn = !type;
  if (standIn) type = &TStandInParticle::StaticType();
  auto field = [&](const EntityRef& e, const char* name) { return type->FindField(name)->GetDouble(*e); };

  // Two rings, the outer twice the inner, growing over half a second.
  EXPECT_EQ(CreateRippleEffect(100, 60, 2, 5000, 1.0f, 1.5f), nullptr);
  std::vector<EntityRef> rings;
  EntityList.ForEach([&](const EntityRef& e) {
    if (e->IsA(*type)) rings.push_back(e);
  });
  ASSERT_EQ(rings.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const EntityRef& r = rings[size_t(i)];
    EXPECT_EQ(r->HasNormalMap, 1);
    EXPECT_EQ(r->NormalImage, ShockwavePicture());
    EXPECT_FALSE(r->Image);
    EXPECT_EQ(r->LayerIndex, 2);
    EXPECT_EQ(field(r, "Duration"), 500);
    EXPECT_FLOAT_EQ(field(r, "StartScale"), 0.15f * (i + 1));
    EXPECT_FLOAT_EQ(field(r, "EndScale"), 3.0f * (i + 1));
    EXPECT_FLOAT_EQ(field(r, "StartAlpha"), 1);
    EXPECT_FLOAT_EQ(field(r, "EndAlpha"), 0);
    EXPECT_FLOAT_EQ(field(r, "EndX"), 100);
  }
  EXPECT_FLOAT_EQ(ShockwavePicture()->_image->HandleX, 16) << "drawn around its centre";

  EntityRef haze = CreateHeatHazeParticle(30.5f, 80, 1, 1.0f);
  ASSERT_TRUE(haze);
  EXPECT_EQ(haze->NormalImage, HeatShimmerPicture());
  EXPECT_EQ(field(haze, "Duration"), 1000);
  double rise = field(haze, "StartY") - field(haze, "EndY");
  EXPECT_TRUE(rise >= 16 && rise <= 32) << rise;
  EXPECT_TRUE(field(haze, "StartScale") >= 1.2 && field(haze, "StartScale") <= 1.6);
  EXPECT_TRUE(field(haze, "EndScale") >= 0.8 && field(haze, "EndScale") <= 1.2);
  if (standIn) {
    EXPECT_EQ(std::static_pointer_cast<TStandInParticle>(haze)->added, 1) << "handed to its pool";
  }

  // Without the picture nothing is made.
  ResetShaderEntityMedia();
  fs::remove(fs::path(root) / "bin/graphics/normal maps/heatshimmer.png");
  ClearImageCaches();
  EXPECT_FALSE(CreateHeatHazeParticle(0, 0, 0, 1));
}

// ---- The frame through OpenGL ----

// A red band over the zones' rows on the white canvas; the frame on screen
// is grabbed when the HUD is drawn.
struct TSceneState : TState {
  PixmapRef shown;
  int Render() override {
    if (GraphicsRef g = CurrentGraphics()) {
      g->SetColor(200, 40, 40);
      g->DrawRect(0, 60, g->VirtualWidth(), 40);
      g->SetColor(40, 40, 200);
      g->DrawRect(0, 0, 40, g->VirtualHeight());
      g->SetColor(255, 255, 255);
    }
    return 0;
  }
  int RenderHUD() override {
    if (GraphicsRef g = CurrentGraphics()) shown = g->GrabPixmap(0, 0, g->Width(), g->Height());
    return 0;
  }
};

class ShaderFrameTest : public ShaderEntityTest {
 protected:
  void SetUp() override {
    ShaderEntityTest::SetUp();
    // The built content, with the lower-case names the fixture's folder wants.
    fs::path from = fs::path(ROTFALL_BINARY_DIR) / "content";
    for (const auto& e : fs::recursive_directory_iterator(from / "Bin")) {
      if (!e.is_regular_file()) continue;
      fs::path to = fs::path(root) / ToLower(fs::relative(e.path(), from).string());
      fs::create_directories(to.parent_path());
      fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
    }
    int setup = 0;
    engine = media_fixtures::StartFrameEngine(1, 1, setup);
    ASSERT_EQ(setup, 1);
    g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
    ASSERT_EQ(THardwareInfo::ShadersEnabled, 1) << "Mesa offers GLSL 1.20";
    state = std::make_shared<TSceneState>();
    state->Activate();
  }
  void TearDown() override {
    ClearShaderEntityList();
    ResetWorldState();
    ResetShaderEntityMedia();
    ClearShaderCache(1);
    state.reset();
    g.reset();
    GameEngine = nullptr;
    engine.reset();
    ResetServices();
    ShaderEntityTest::TearDown();
  }
  PixmapRef Frame() {
    state->shown.reset();
    engine->RenderWorldOuter();
    return state->shown;
  }
  // What the game state's map load does, with a map file holding two zones.
  void LoadMapWithTwoZones() {
    auto bank = std::make_shared<TBank>();
    {
      auto map = NewObject<TMap>();
      auto layer = NewObject<TMapLayer>();
      map->AddLayer(layer);
      layer->Resize(20, 15);
      for (float x : {20.0f, 180.0f}) {
        auto zone = NewObject<TReflectionZone>();
        zone->X = x;
        zone->Y = 100;
        zone->BoundingBoxWidth = 100;
        zone->BoundingBoxHeight = 40;
      }
      TBankStream out(bank);
      std::string error;
      ASSERT_EQ(map->Save(out, &error), 1) << error;
      ResetWorldState();
    }
    auto map = NewObject<TMap>();
    TBankStream in(bank);
    std::string error;
    ASSERT_EQ(map->Load(in, &error), 1) << error;
    NewObject<TLowHealthShaderEntity>();
    NewObject<TNormalMapShaderEntity>();
    // Two ticks: the first makes each pass, the second sizes it.
    for (int i = 0; i < 2; ++i) EntityList.ForEach([](const EntityRef& e) { e->Update(); });
  }

  GameEngineRef engine;
  GraphicsRef g;
  std::shared_ptr<TSceneState> state;
};

TEST_F(ShaderFrameTest, TwoZonesAndSmoothingBuildTheListAndChangeTheFrame) {
  LoadMapWithTwoZones();
  if (HasFatalFailure()) return;
  engine->Config().Graphics_Shaders = 0;
  PixmapRef plain = Frame();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->ReadPixel(400, 50) & 0xFFFFFF, 0xFFFFFFu) << "the plain frame is the scene itself";
  EXPECT_EQ(ListKinds().size(), 4u) << "no smoothing pass without shaders";

  engine->Config().Graphics_Shaders = 1;
  PixmapRef shaded = Frame();
  ASSERT_TRUE(shaded);
  EXPECT_EQ(ListKinds(), (std::vector<std::string>{"TLowHealthShaderEntity", "TNormalMapShaderEntity",
                                                   "TReflectionShaderEntity", "TReflectionShaderEntity",
                                                   "THL2XShaderEntity"}));
  for (const PostProcessEntityRef& e : ShaderEntityList()) {
    ASSERT_TRUE(e->PassShader());
    EXPECT_TRUE(e->PassShader()->Linked());
  }
  for (auto& [text, level] : log) EXPECT_GT(level, 1) << text;

  int differ = 0;
  for (int y = 0; y < 600; y += 10)
    for (int x = 0; x < 800; x += 10)
      differ += (plain->ReadPixel(x, y) & 0xFFFFFF) != (shaded->ReadPixel(x, y) & 0xFFFFFF);
  EXPECT_GT(differ, 100);

  // The same frame again adds nothing; a state change empties the list.
  Frame();
  EXPECT_EQ(ListKinds().size(), 5u);
  std::make_shared<TSceneState>()->Activate();
  EXPECT_TRUE(ShaderEntityList().empty());
}

TEST_F(ShaderFrameTest, ReflectionMirrorsTheBandIntoItsZone) {
  // Only the reflection passes: below the band the zone shows it again.
  engine->Config().Graphics_Smooth = 0;
  for (float x : {20.0f, 180.0f}) {
    auto zone = NewObject<TReflectionZone>();
    zone->X = x;
    zone->Y = 100;
    zone->BoundingBoxWidth = 100;
    zone->BoundingBoxHeight = 40;
  }
  for (int i = 0; i < 2; ++i) EntityList.ForEach([](const EntityRef& e) { e->Update(); });
  PixmapRef shaded = Frame();
  ASSERT_TRUE(shaded);
  // Window pixels at 2.5 per virtual pixel: the zones span x 50-300 and
  // 450-700, y 250-350; the band ends at y 250.
  auto reddish = [](uint32_t c) { return ((c >> 16) & 0xFF) > ((c >> 8) & 0xFF) + 30; };
  EXPECT_TRUE(reddish(shaded->ReadPixel(150, 256))) << std::hex << shaded->ReadPixel(150, 256);
  EXPECT_TRUE(reddish(shaded->ReadPixel(600, 256)));
  EXPECT_EQ(shaded->ReadPixel(380, 256) & 0xFFFFFF, 0xFFFFFFu) << "between the zones";
  EXPECT_EQ(shaded->ReadPixel(150, 400) & 0xFFFFFF, 0xFFFFFFu) << "below them";
}

}  // namespace
