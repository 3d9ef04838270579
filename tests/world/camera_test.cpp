// The camera under a fake clock on an 800 x 600 virtual screen: boundary
// clamp, follow with catch-up, MoveCamera trips, shake decay, flash and
// chained fades, as the overlays reach a recording driver.
#include <gtest/gtest.h>

#include <cmath>

#include "WorldFixture.h"
#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "platform/Random.h"
#include "world/Camera.h"

namespace {

// Remembers the colour of every filled quad and every blend mode set.
class TQuadDriver : public TNullDrawDriver {
 public:
  // Keeps the first corner's colour of each quad, in drawing order.
  std::vector<TRGBA> Quads;
  std::vector<int> Blends;
  void DrawQuad(const float*, const TRGBA* colors) override { Quads.push_back(colors[0]); }
  void SetBlend(int mode) override { Blends.push_back(mode); }
};

// An avatar whose speed the camera asks by method name.
class TSpeedyAvatar : public TEntity {
  RF_CLASS(TSpeedyAvatar, TEntity)
 public:
  float GetSpeed() { return 4.0f; }
};
// Registration is what lets the camera find GetSpeed by its name.
RF_REGISTER(TSpeedyAvatar) { t.Method("GetSpeed", &TSpeedyAvatar::GetSpeed); }

// A host that tells the local avatar's speed itself.
class TSpeedHost : public TFakeWorldHost {
 public:
  // Unset means the host tells no speed, which is not the same as a speed of 0.
  std::optional<float> speed;
  std::optional<float> LocalPlayerSpeed() override { return speed; }
};

// A host whose shakes go elsewhere than to the camera.
class TShakeCounter : public TFakeWorldHost {
 public:
  int shakes = 0;
  void ShakeCamera(float, int) override { ++shakes; }
};

// Gives each test an 800 x 600 view, on which the expected positions depend, and a driver that
// records the overlays.
class CameraTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetGraphicsState();
    driver = std::make_shared<TQuadDriver>();
    SetGraphics(std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{800, 600, 0, 60, 0}));
    VirtualWidth = 800;
    VirtualHeight = 600;
    // Spans -100000 to 100000 on both axes, so the clamp stays out of the way of tests that are
    // not about it.
    SetCameraBoundry(-100000, -100000, 200000, 200000);
  }
  void TearDown() override {
    // The follow test installs an engine with its own Delta, which must not reach the next test.
    GameEngine = nullptr;
    SetGraphics(nullptr);
    ResetGraphicsState();
    WorldTest::TearDown();
  }
  // The black overlay's alpha drawn by one RenderCamera, 0 when none was drawn.
  float RenderedFade() {
    // Drops the quads of earlier renders, so the last one left belongs to this call.
    driver->Quads.clear();
    RenderCamera();
    return driver->Quads.empty() ? 0.0f : driver->Quads.back().a / 255.0f;
  }
  std::shared_ptr<TQuadDriver> driver;
};

// In a 1000 x 1000 boundary the camera may range over x 0 to 200 and y 0 to 400, the boundary less
// the view. A boundary narrower than the view aligns the right edges, 600 - 800 = -200, while one
// that is too low aligns the tops at 0, whatever position was asked for.
TEST_F(CameraTest, BoundaryKeepsTheViewInsideOrAlignsItsEdges) {
  struct Case {
    float boundW, boundH, x, y, wantX, wantY;
  } cases[] = {
      {1000, 1000, -50, -50, 0, 0},     {1000, 1000, 500, 900, 200, 400}, {1000, 1000, 120, 30, 120, 30},
      {600, 1000, 0, 0, -200, 0},       {600, 1000, 500, 0, -200, 0},     {1000, 400, 0, 300, 0, 0},
      {1000, 400, 0, -300, 0, 0},       {600, 400, 77, 77, -200, 0},
  };
  for (const Case& c : cases) {
    SetCameraBoundry(0, 0, c.boundW, c.boundH);
    PositionCamera(c.x, c.y);
    UpdateCamera();
    EXPECT_FLOAT_EQ(GetCameraX(), c.wantX) << c.boundW << "x" << c.boundH << " at " << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(GetCameraY(), c.wantY) << c.boundW << "x" << c.boundH << " at " << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(GetCameraRenderX(), c.wantX);
  }
}

TEST_F(CameraTest, MoveCameraStepsThenSnapsAndIgnoresTheTarget) {
  auto target = NewObject<TEntity>();
  target->X = 5000;
  SetCameraTarget(target, 0);
  MoveCamera(10, 0, 3);
  // A third step of 3 would stop at 9, but the trip ends exactly on 10.
  const float expected[] = {3, 6, 10};
  for (float x : expected) {
    EXPECT_EQ(CameraMoving(), 1);
    UpdateCamera();
    EXPECT_FLOAT_EQ(GetCameraX(), x);
    EXPECT_FLOAT_EQ(GetCameraY(), 0);
  }
  EXPECT_EQ(CameraMoving(), 0);
  UpdateCamera();  // following again
  EXPECT_GT(GetCameraX(), 10);

  // A trip without speed, or to where the camera already is, ends at once.
  PositionCamera(0, 0);
  MoveCamera(0, 0, 3);
  UpdateCamera();
  EXPECT_EQ(CameraMoving(), 0);
  MoveCamera(40, 40, 0);
  // Without a target nothing but the trip can move the camera, so 40 shows that a trip at speed 0
  // jumps to its end.
  SetCameraTarget(nullptr, 0);
  UpdateCamera();
  EXPECT_EQ(CameraMoving(), 0);
  EXPECT_FLOAT_EQ(GetCameraX(), 40);
}

TEST_F(CameraTest, FollowScalesWithDeltaAndCatchesUpWithDistance) {
  auto target = NewObject<TEntity>();
  target->BoundingBoxWidth = target->BoundingBoxHeight = 20;
  // Target centre 300 pixels right of the view centre (400, 300).
  target->X = 700 - 10;
  target->Y = 300 - 10;
  SetCameraTarget(target, 0);
  // The step grows with distance: 300 pixels over 800 / 2.5 = 320 gives a factor of 1.9375, so the
  // first case moves 0.75 * 1.9375 = 1.453125.
  const float catchUp = 1.0f + 300.0f / (800 / 2.5f);
  struct Case {
    float delta, playerSpeed, step;
  } cases[] = {{1, 0, 0.75f * catchUp}, {2, 0, 1.5f * catchUp}, {1, 2, 1.5f * catchUp}};
  TSpeedHost host;
  SetWorldHost(&host);
  for (const Case& c : cases) {
    GameEngine = NewObject<TGameEngine>();
    GameEngine->Delta = c.delta;
    // A 0 in the table stands for no speed told, and the expected step then uses the plain 0.75.
    host.speed = c.playerSpeed == 0 ? std::nullopt : std::optional<float>(c.playerSpeed);
    PositionCamera(0, 0);
    UpdateCamera();
    EXPECT_NEAR(GetCameraX(), c.step, 1e-4) << "delta " << c.delta << " speed " << c.playerSpeed;
    EXPECT_NEAR(GetCameraY(), 0, 1e-4);
  }
  // Within twice the follow speed the camera stands still, also at speed 0.
  host.speed = 0.0f;
  // Puts the target's centre on the view's centre, so the distance is 0 and even a follow speed of
  // 0 counts as close enough.
  target->X = 400 - 10;
  PositionCamera(0, 0);
  UpdateCamera();
  EXPECT_FLOAT_EQ(GetCameraX(), 0);
  EXPECT_FLOAT_EQ(GetCameraY(), 0);
}

TEST_F(CameraTest, SnappingCentresAndNullOnlyClearsTheTarget) {
  auto target = NewObject<TEntity>();
  target->Image = MakeImage(32, 32);
  target->X = 1000;
  target->Y = 500;
  // Snapping moves the camera at once, with no UpdateCamera. Without a bounding box set, the
  // centre comes from the 32-pixel image: 1000 + 16 = 1016.
  SetCameraTarget(target, 1);
  EXPECT_FLOAT_EQ(GetCameraX(), 1016 - 400);
  EXPECT_FLOAT_EQ(GetCameraY(), 516 - 300);
  EXPECT_FLOAT_EQ(GetCameraRenderX(), GetCameraX());
  SetCameraTarget(nullptr, 1);
  EXPECT_FALSE(GetCameraTarget());
  EXPECT_FLOAT_EQ(GetCameraX(), 616);
  EXPECT_FLOAT_EQ(GetCameraY(), 216);
  // The world model sees the camera's values.
  EXPECT_FLOAT_EQ(WorldCameraX(), 616);
  EXPECT_FLOAT_EQ(WorldRenderY(), 216);
}

TEST_F(CameraTest, ShakeDecaysToNothing) {
  // A shake without strength or without duration never starts.
  ShakeCamera(0, 500);
  EXPECT_EQ(CameraShaking(), 0);
  ShakeCamera(10, 0);
  EXPECT_EQ(CameraShaking(), 0);

  // The check below wants the largest offset to equal the bound exactly, so a fixed seed makes the
  // 200 updates repeatable.
  SeedRnd(7);
  ShakeCamera(10, 1000);
  struct Phase {
    int at;
    float bound;
  } phases[] = {{0, 10}, {500, 5}, {900, 1}};
  // The bound shrinks linearly with time: 10 * (1 - 500 / 1000) = 5, and 1 at 900.
  for (const Phase& p : phases) {
    _clock.Set(1000 + p.at);
    float largest = 0;
    for (int i = 0; i < 200; ++i) {
      UpdateCamera();
      const float dx = GetCameraRenderX() - GetCameraX(), dy = GetCameraRenderY() - GetCameraY();
      EXPECT_LE(std::fabs(dx), p.bound);
      EXPECT_LE(std::fabs(dy), p.bound);
      largest = std::max({largest, std::fabs(dx), std::fabs(dy)});
    }
    EXPECT_EQ(largest, p.bound) << "at " << p.at;
  }
  // The shake began at 1000 and lasts 1000, so this is one millisecond past its end.
  _clock.Set(2001);
  UpdateCamera();
  EXPECT_EQ(CameraShaking(), 0);
  EXPECT_FLOAT_EQ(GetCameraRenderX(), GetCameraX());
  EXPECT_FLOAT_EQ(GetCameraRenderY(), GetCameraY());
}

TEST_F(CameraTest, FadeChainsIntoItsSecondFade) {
  // Fades from 0 to 1 in 1000 ms, then from 1 to 0 in 500 ms.
  FadeCamera(0, 1, 1000, 1, 0, 500);
  struct Step {
    int at;
    float alpha;
    // FadeChained is 1 just for the render that hands over, at 1000. The second fade counts from
    // there: at 1100 its alpha is 1 - 100 / 500 = 0.8.
    int chained;
  } steps[] = {{0, 0, 0}, {500, 0.5f, 0}, {1000, 1, 1}, {1100, 0.8f, 0}, {1250, 0.5f, 0}, {1500, 0, 0}, {3000, 0, 0}};
  for (const Step& s : steps) {
    _clock.Set(1000 + s.at);
    EXPECT_NEAR(RenderedFade(), s.alpha, 1.0f / 255) << "at " << s.at;
    EXPECT_EQ(Camera().FadeChained, s.chained) << "at " << s.at;
  }
  // -1 marks that no further fade is waiting.
  EXPECT_EQ(Camera().NextFadeTo, -1);
}

TEST_F(CameraTest, ZeroDurationFadeShowsItsEndValueWithoutDividingByZero) {
  FadeCamera(0, 1, 0, 1, 0.25f, 0);
  EXPECT_FLOAT_EQ(CameraFadeAlpha(MilliSecs()), 1.0f);
  // This render still shows the first fade's end and chains the second, whose own end value
  // appears a millisecond later.
  EXPECT_NEAR(RenderedFade(), 1.0f, 1.0f / 255);
  EXPECT_EQ(Camera().FadeChained, 1);
  _clock.Advance(1);
  EXPECT_NEAR(RenderedFade(), 0.25f, 1.0f / 255);
  EXPECT_FALSE(std::isnan(CameraFadeAlpha(MilliSecs())));
  // A negative duration counts as none.
  FadeCamera(1, 0, -50, 0, -1, 0);
  EXPECT_FLOAT_EQ(CameraFadeAlpha(MilliSecs()), 0.0f);
}

TEST_F(CameraTest, FlashFadesOutAdditively) {
  FlashCamera(1000, 255, 0, 0);
  _clock.Advance(250);
  UpdateCamera();
  EXPECT_FLOAT_EQ(Camera().FlashAlpha, 0.75f);
  // Leaves just the blend modes of the next render, which must switch to light for the flash and
  // back to alpha afterwards.
  driver->Blends.clear();
  RenderCamera();
  ASSERT_FALSE(driver->Quads.empty());
  const TRGBA c = driver->Quads.front();
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  // 0.75 * 255 = 191.25, with room for rounding.
  EXPECT_NEAR(c.a, 191, 1);
  EXPECT_EQ(driver->Blends, (std::vector<int>{LIGHTBLEND, ALPHABLEND}));
  // 250 + 751 = 1001, just past the flash's 1000 ms.
  _clock.Advance(751);
  UpdateCamera();
  EXPECT_EQ(CameraFlashing(), 0);
  EXPECT_EQ(Camera().FlashAlpha, 0.0f);

  // A flash of no duration never divides by zero.
  FlashCamera(0, 255, 255, 255);
  UpdateCamera();
  EXPECT_FALSE(std::isnan(Camera().FlashAlpha));
  _clock.Advance(1);
  UpdateCamera();
  EXPECT_EQ(CameraFlashing(), 0);
}

TEST_F(CameraTest, WorldHostReachesTheCameraUnlessAHostInstallsOwnHooks) {
  auto target = NewObject<TEntity>();
  WorldHost().SetCameraTarget(target, 0);
  EXPECT_EQ(WorldHost().CameraTarget(), target);
  EXPECT_EQ(GetCameraTarget(), target);
  WorldHost().ShakeCamera(10, 1000);
  EXPECT_EQ(CameraShaking(), 1);
  WorldHost().FlashCamera(500, 1, 2, 3);
  EXPECT_EQ(CameraFlashing(), 1);
  // Three different colour values would show a mix-up of the channels.
  EXPECT_EQ(Camera().FlashBlue, 3);

  // The local avatar's own speed sets the follow speed.
  auto avatar = NewObject<TSpeedyAvatar>();
  _host.avatar = avatar;
  UpdateCamera();
  // The avatar's speed of 4 times 0.75; _host tells no speed itself, so the avatar is asked.
  EXPECT_FLOAT_EQ(Camera().FollowSpeed, 3.0f);
  _host.avatar = NewObject<TEntity>();
  UpdateCamera();
  EXPECT_FLOAT_EQ(Camera().FollowSpeed, 0.75f) << "an avatar without a speed";

  TShakeCounter counter;
  SetWorldHost(&counter);
  // Ends the shake started above, which would otherwise make the check for no shaking fail.
  ResetCamera();
  WorldHost().ShakeCamera(10, 1000);
  EXPECT_EQ(counter.shakes, 1);
  EXPECT_EQ(CameraShaking(), 0);
  ResetWorldHost();
  WorldHost().ShakeCamera(10, 1000);
  EXPECT_EQ(CameraShaking(), 1) << "the camera again after a reset";
}

}  // namespace
