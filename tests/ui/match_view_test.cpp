// The client's world view in a real window (Xvfb and Mesa in the test run):
// the shipped hub loaded by the game state, one tick of the engine (the
// state's update with the menu's, then the camera) and one frame, read back
// after the HUD. The window is three times the game size, so a camera that
// clamps with the window's width looks past the map's left edge.
#include <SDL2/SDL.h>

#include "MatchFixture.h"
#include "game/Projectile.h"
#include "game/Weapon.h"
#include "core/GraphicsSetup.h"
#include "core/Shader.h"
#include "frontend/MainMenuState.h"
#include "game/HUD.h"
#include "game/Overlays.h"
#include "net/Chat.h"
#include "support/ReferencePicture.h"
#include "platform/Graphics.h"

using namespace match_fixture;

bool KeepNetworkWaiting();  // net/Network.cpp: the connect and handshake waits ask it

namespace {

// The game state, with the frame read back in its top layer.
class TShownGameState : public TGameState {
 public:
  int RenderOnTop() override {
    TGameState::RenderOnTop();
    if (GraphicsRef g = CurrentGraphics()) shown = g->GrabPixmap(0, 0, g->Width(), g->Height());
    return 0;
  }
  PixmapRef shown;
};

class MatchView : public MatchTest {
 protected:
  void SetUp() override {
    StartEngine(false);
    SetGraphics(nullptr);
    TGameINIFile& cfg = engine->Config();
    cfg.Graphics_Width = 960;
    cfg.Graphics_Height = 720;
    cfg.Graphics_Depth = 0;
    ASSERT_EQ(cfg.Graphics_GameWidth, 320);
    ASSERT_EQ(engine->SetupGraphics(), 1);
    GraphicsRef g = CurrentGraphics();
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    MatchTest::TearDown();
    ReleaseEngineRenderTargets();
    ClearShaderCache(1);
    SetGraphics(nullptr);
    ResetGraphicsState();
  }
  // Share of the frame's pixels that are not black.
  static double Lit(const PixmapRef& p) {
    if (!p) return -1;
    long lit = 0;
    for (int y = 0; y < p->Height(); y += 4)
      for (int x = 0; x < p->Width(); x += 4) lit += (p->ReadPixel(x, y) & 0xFFFFFF) != 0;
    return double(lit) / double(((p->Height() + 3) / 4) * ((p->Width() + 3) / 4));
  }
};

TEST_F(MatchView, TheWorldShowsAfterTheMenusUpdateAndGoesBlackAtAMapExit) {
  auto state = std::make_shared<TShownGameState>();
  state->Activate();
  state->LoadMap(HUB);
  GameStateHost().SetFirstStateArrived();  // what the server's first state does
  PositionCamera(160, 120);

  engine->UpdateWorld();
  EXPECT_EQ(GraphicsWidth(), 320) << "the tick ends at the game resolution";
  EXPECT_FLOAT_EQ(GetCameraX(), 160) << "inside the 640 pixel wide hub";
  EXPECT_FLOAT_EQ(GetCameraY(), 120);
  engine->RenderWorldOuter();
  EXPECT_GT(Lit(state->shown), 0.9) << "the hub's floor fills the view";

  // A map exit: after the first phase the view is black until the next map.
  state->FinishMap();
  engine->UpdateWorld();
  engine->RenderWorldOuter();
  EXPECT_GT(Lit(state->shown), 0.9) << "the first phase draws nothing";
  clock.Advance(TGameState::FINISH_MAP_FADE_INTERVAL + 1);
  engine->UpdateWorld();
  engine->RenderWorldOuter();
  EXPECT_EQ(Lit(state->shown), 0.0);
}

// A shot in flight is drawn: the spot ahead of the muzzle lightens in the
// frame while it passes and not otherwise. A pistol's bullet and a rocket,
// which must also still be flying some ticks after it left the muzzle.
TEST_F(MatchView, AFiredBulletIsDrawn) {
  auto state = std::make_shared<TShownGameState>();
  state->Activate();
  state->LoadMap(HUB);
  GameStateHost().SetFirstStateArrived();
  PositionCamera(160, 120);
  int layer = 0;
  EntityList.ForEachRaw([&](TEntity& e) {
    if (e.GetType().Name() == "TPlayerStart") layer = e.LayerIndex;
  });

  for (const char* name : {"Pistol", "Rocket Launcher"}) {
    SCOPED_TRACE(name);
    WeaponRef weapon = LoadWeaponDefinition(std::string("pak::Bin\\Config\\Weapons\\") + name + ".ini");
    ASSERT_NE(weapon, nullptr);
    ASSERT_NE(weapon->Projectile_Image, nullptr) << "the weapon names its projectile's picture";

    engine->UpdateWorld();
    engine->RenderWorldOuter();
    const PixmapRef before = state->shown;
    // East along the yard, from its west end (the view is x 160..480, y 120..360).
    ASSERT_EQ(SpawnProjectile(weapon->Copy(), 200, 300, layer, 270, 6, nullptr, 0, 200, 300, -1, -1, 1, nullptr), 1);
    ProjectileRef shot;
    EntityList.ForEachRaw([&](TEntity& e) {
      if (auto* p = dynamic_cast<TProjectile*>(&e)) shot = std::static_pointer_cast<TProjectile>(p->shared_from_this());
    });
    ASSERT_NE(shot, nullptr);
    engine->Delta = 1;  // one tick interval per update
    for (int i = 0; i < 3; ++i) {
      clock.Advance(16);
      shot->Update();
    }
    ASSERT_FALSE(shot->Disposed) << "still in the open yard";
    engine->RenderWorldOuter();
    const PixmapRef during = state->shown;
    ASSERT_TRUE(before && during);

    // Window pixels are three to a game pixel.
    const int bx = int((shot->X - GetCameraRenderX()) * 3), by = int((shot->Y - GetCameraRenderY()) * 3);
    auto brightness = [](uint32_t c) { return int((c >> 16) & 255) + int((c >> 8) & 255) + int(c & 255); };
    int lighter = 0, elsewhere = 0;
    for (int y = 0; y < during->Height(); ++y)
      for (int x = 0; x < during->Width(); ++x) {
        if (brightness(during->ReadPixel(x, y)) <= brightness(before->ReadPixel(x, y)) + 60) continue;
        if (std::abs(x - bx) <= 30 && std::abs(y - by) <= 30)
          ++lighter;
        else
          ++elsewhere;
      }
    EXPECT_GE(lighter, 12) << "the shot at (" << bx << ", " << by << ")";
    EXPECT_EQ(elsewhere, 0);
    shot->Dispose();
    EntityList.ForEachRaw([&](TEntity& e) {
      if (dynamic_cast<TProjectile*>(&e)) e.Dispose();
    });
    engine->UpdateWorld();
  }
  ResetWeapons();
}

// The map's background picture is tiled behind its layers: with every
// layer gone the view shows the picture, not black.
TEST_F(MatchView, TheParallaxBackgroundIsDrawnBehindTheMap) {
  auto state = std::make_shared<TShownGameState>();
  state->Activate();
  state->LoadMap(HUB);
  GameStateHost().SetFirstStateArrived();
  PositionCamera(160, 120);
  for (auto& layer : state->_map->Layers) layer.reset();
  engine->UpdateWorld();
  engine->RenderWorldOuter();
  EXPECT_LT(Lit(state->shown), 0.3) << "no background, no layers: the HUD alone";

  state->_backgroundImage = LoadImage("pak::Bin\\Graphics\\Menus\\Main\\bg_1.png", -1);
  ASSERT_NE(state->_backgroundImage, nullptr);
  engine->UpdateWorld();
  engine->RenderWorldOuter();
  EXPECT_GT(Lit(state->shown), 0.9) << "the picture tiles the whole view";
}

// The main menu lays the pause menu's dark backdrop over its picture.
TEST_F(MatchView, TheMainMenuDrawsThePauseBackdrop) {
  TMainMenuState menu;
  const ImageRef picture = TMainMenuState::BackgroundImage;
  TMainMenuState::BackgroundImage = nullptr;
  menu.RenderBackground();
  GraphicsRef g = CurrentGraphics();
  const PixmapRef frame = g->GrabPixmap(0, 0, g->Width(), g->Height());
  TMainMenuState::BackgroundImage = picture;
  ASSERT_NE(frame, nullptr);
  const uint32_t middle = frame->ReadPixel(frame->Width() / 2, frame->Height() / 2);
  EXPECT_LT(int((middle >> 8) & 255), 50) << "the grey clear colour (70) is darkened by the backdrop";
}

// The chat is drawn over the in-game menus and fades with the menu layer's
// alpha of the same frame: the first frame of a fully shown menu is the
// same as the next, the chat's lines gone rather than showing through the
// backdrop at the layer alpha of the frame before.
TEST_F(MatchView, TheChatIsGoneUnderAFullyShownMenuFromItsFirstFrame) {
  auto state = std::make_shared<TShownGameState>();
  state->Activate();
  state->LoadMap(HUB);
  GameStateHost().SetFirstStateArrived();
  PositionCamera(160, 120);
  engine->UpdateWorld();
  engine->RenderWorldOuter();
  const PixmapRef none = state->shown;
  for (int i = 0; i < 6; ++i) TChatMessage::Create("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", -1, -1, TChatMessage::ACTION_PLAIN);
  engine->RenderWorldOuter();
  ASSERT_TRUE(none && state->shown);
  ASSERT_GT(PixelMismatch(*state->shown, *none, 24), 0.0) << "the chat's lines are drawn";

  ToggleSubMenu(*state, std::make_shared<TMenuScreen>(), 0);
  for (int t = 0; t < TMenuScreen::TRANSITION_INTERVAL + 100; t += 16) {
    clock.Advance(16);
    engine->UpdateWorld();  // the menus' update moves the transition on
  }
  ASSERT_EQ(SubMenuLayerAlpha(), 0.0f) << "no frame with the menu yet";
  engine->RenderWorldOuter();
  const PixmapRef first = state->shown;
  ASSERT_EQ(SubMenuLayerAlpha(), 1.0f);
  engine->RenderWorldOuter();
  ASSERT_TRUE(first && state->shown);
  EXPECT_EQ(PixelMismatch(*first, *state->shown, 8), 0.0) << "the chat's lines show under the menu on its first frame";
  ToggleSubMenu(*state, nullptr, 0);
  TChatMessage::Reset();
}

// A long load keeps the window serviced: its close button is heard during it.
TEST_F(MatchView, TheWindowIsServicedWhileAMapLoads) {
  while (AppTerminate()) {
  }
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  auto map = NewObject<TMap>();
  ASSERT_EQ(map->Load(HUB), 1);
  EXPECT_EQ(AppTerminate(), 1) << "the close request arrived during the load";
}

// The network's blocking waits (connect, join handshake) service the window
// each round and end when it asks to close.
TEST_F(MatchView, NetworkWaitsServiceTheWindowAndEndWhenItCloses) {
  while (AppTerminate()) {
  }
  EXPECT_TRUE(KeepNetworkWaiting());
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_FALSE(KeepNetworkWaiting());
  EXPECT_EQ(AppTerminate(), 1);
}

}  // namespace
