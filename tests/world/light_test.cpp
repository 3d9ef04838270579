// Lights: the flicker phases and the glow they draw into the light map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/Graphics.h"
#include "platform/Random.h"
#include "world/Light.h"
#include "WorldFixture.h"

namespace {

// Records the polygons (the glow's ellipses) and blend changes.
class TOvalDriver : public TNullDrawDriver {
 public:
  // A recorded polygon is reduced to its bounding box and colour, which is enough to check the
  // centre and radius of an ellipse.
  struct TPoly {
    float X0, Y0, X1, Y1;
    TRGBA Color;
  };
  std::vector<TPoly> Polys;
  std::vector<int> Blends;
  void DrawPoly(std::span<const float> xy, TRGBA c) override {
    // The box starts at the first vertex and grows from there, so a polygon needs at least one
    // point.
    TPoly p{xy[0], xy[1], xy[0], xy[1], c};
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
      p.X0 = std::min(p.X0, xy[i]), p.X1 = std::max(p.X1, xy[i]);
      p.Y0 = std::min(p.Y0, xy[i + 1]), p.Y1 = std::max(p.Y1, xy[i + 1]);
    }
    Polys.push_back(p);
  }
  // The modes are kept in call order, so the last entry is the blend the drawing leaves behind.
  void SetBlend(int mode) override { Blends.push_back(mode); }
};

class LightTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SetGraphics(graphics);
  }
  void TearDown() override {
    SetGraphics(nullptr);
    WorldTest::TearDown();
  }
  std::shared_ptr<TOvalDriver> driver = std::make_shared<TOvalDriver>();
  // Built from driver, so it must stay declared after it: members are initialised in declaration
  // order.
  GraphicsRef graphics = std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{800, 600, 0, 60, 0});
};

TEST_F(LightTest, GlowUsesFixedRadiiAndKeepsTheStoredOnes) {
  auto light = NewObject<TLight>();
  light->X = 100, light->Y = 50;
  light->CollisionBoxWidth = light->CollisionBoxHeight = 16;
  light->_outerRadius = 200, light->_innerRadius = 150, light->_falloff = 0.9f;
  SeedRnd(7);
  // The drawn radius varies from frame to frame, so one frame would prove little; the fixed seed
  // makes all 50 repeatable.
  for (int frame = 0; frame < 50; ++frame) {
    driver->Polys.clear();
    light->RenderLighting();
    ASSERT_EQ(driver->Polys.size(), 2u);
    const TOvalDriver::TPoly& outer = driver->Polys[0];
    const TOvalDriver::TPoly& inner = driver->Polys[1];
    EXPECT_EQ(outer.Color.r, TLight::OUTER_GREY);
    EXPECT_EQ(inner.Color.r, 255);
    // Centred on the box's centre (108, 58), radius plus up to 4 either way.
    for (const auto& [p, radius] : {std::pair{outer, 84.0f}, std::pair{inner, 64.0f}}) {
      EXPECT_NEAR((p.X0 + p.X1) / 2, 108, 0.5f);
      EXPECT_NEAR((p.Y0 + p.Y1) / 2, 58, 0.5f);
      // Half the box's width is the radius. For the outer glow it must lie from 79.5 to 88.5: 84,
      // give or take 4, with half a pixel of slack.
      EXPECT_GE((p.X1 - p.X0) / 2, radius - 4 - 0.5f);
      EXPECT_LE((p.X1 - p.X0) / 2, radius + 4 + 0.5f);
      EXPECT_GE((p.Y1 - p.Y0) / 2, radius - 4 - 0.5f);
      EXPECT_LE((p.Y1 - p.Y0) / 2, radius + 4 + 0.5f);
    }
  }
  // Additive for the glow, alpha blending after.
  EXPECT_EQ(driver->Blends.back(), ALPHABLEND);
  EXPECT_NE(std::find(driver->Blends.begin(), driver->Blends.end(), LIGHTBLEND), driver->Blends.end());
  // The stored radii of 200 and 150 are far from the drawn 84 and 64, so a glow that used them or
  // wrote back to them would show.
  EXPECT_FLOAT_EQ(light->_outerRadius, 200);
  EXPECT_FLOAT_EQ(light->_innerRadius, 150);
  EXPECT_FLOAT_EQ(light->_falloff, 0.9f);
}

TEST_F(LightTest, FlickerPhasesStayWithinTheirBounds) {
  struct Case {
    float flickering;
    int interval;
  };
  // The intervals cover a long phase, a short one, none at all and a negative one; the light with
  // flickering 0 must never change.
  for (const Case& c : {Case{1, 1000}, Case{1, 80}, Case{1, 0}, Case{0, 1000}, Case{1, -50}}) {
    SCOPED_TRACE(testing::Message() << "flickering " << c.flickering << " interval " << c.interval);
    auto light = NewObject<TLight>();
    light->_flickering = c.flickering;
    light->_flickerInterval = c.interval;
    SeedRnd(11);
    int changes = 0;
    for (int tick = 0; tick < 2000; ++tick) {
      _clock.Advance(1);
      const int before = light->_flickerOn;
      light->Update();
      // The timer is checked only on the tick where the state flips, while it still holds the
      // whole length of the new phase. With interval 80 that is at most 80 lit or 10 dark; with 0
      // or -50 both limits are 0.
      if (light->_flickerOn == before) continue;
      ++changes;
      // A lit phase lasts up to the interval, a dark one up to an eighth.
      const int phase = light->_flickerTimer - MilliSecs();
      EXPECT_GE(phase, 0);
      EXPECT_LE(phase, light->_flickerOn ? std::max(0, c.interval) : std::max(0, c.interval) / 8);
      driver->Polys.clear();
      light->RenderLighting();
      EXPECT_EQ(driver->Polys.size(), light->_flickerOn ? 2u : 0u);
    }
    if (c.flickering == 1)
      EXPECT_GT(changes, c.interval <= 0 ? 900 : 2);
    else
      EXPECT_EQ(changes, 0);
    light->Dispose();
  }
}

// New lights enter EntityList by themselves. Each draws an outer and an inner polygon, so two
// lights in the same place give four, with none merged or skipped.
TEST_F(LightTest, TwoLightsInOnePlaceAddUp) {
  for (int i = 0; i < 2; ++i) NewObject<TLight>();
  EntityList.ForEach([](const EntityRef& e) { e->RenderLighting(); });
  EXPECT_EQ(driver->Polys.size(), 4u);
}

}  // namespace
