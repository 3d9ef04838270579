/*
 * Creates score notices, ticks them to their end and checks what they settle, where they move,
 * which sounds they load and how they draw. Results are read from recording fakes: the effects
 * host collects experience and coins, the sound cache shows the requested files, and the effects
 * driver keeps the draw calls. These records pile up across notices, so tests with several cases
 * clear them before each one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "EffectsFixture.h"
#include "core/SoundTestHost.h"

namespace {

// Cache keys keep the capitals and backslashes of the requested path, while SetUp puts the files
// under lower-case paths with forward slashes.
constexpr const char* INCREASE = "pak::Bin\\Audio\\SFX\\HUD\\score_increase.wav";
constexpr const char* DECREASE = "pak::Bin\\Audio\\SFX\\HUD\\score_decrease.wav";

class ScoreNoticeTest : public EffectsMediaTest {
 protected:
  void SetUp() override {
    EffectsMediaTest::SetUp();
    worldHost.screenWidth = 320;
    worldHost.screenHeight = 240;
    // Tests add to the camera position through a dereference, so it must hold a value first.
    worldHost.cameraX = 0;
    // Sounds load as silent objects, so the cache shows which were asked for.
    sound.serverSetting = true;
    SetSoundHost(&sound);
    Put("bin/audio/sfx/hud/score_increase.wav", "RIFF");
    Put("bin/audio/sfx/hud/score_decrease.wav", "RIFF");
  }
  void TearDown() override {
    ResetSoundHost();
    ResetSound();
    EffectsMediaTest::TearDown();
  }
  TFakeSoundHost sound;

  std::shared_ptr<TScoreNotice> Make(int removeCoins, int score, int fadeOut, int coin) {
    CreateScoreNotice(removeCoins, score, 100, 150, 1, nullptr, "", fadeOut, coin);
    // Takes the newest entity, which relies on new ones being appended at the back; the cast
    // itself checks nothing.
    return std::static_pointer_cast<TScoreNotice>(EntityList.Items().back());
  }
  // Ticks until the notice is gone (at most 500).
  int RunToEnd(const std::shared_ptr<TScoreNotice>& n, float cameraStep = 0) {
    // A notice that never ends leaves the loop at 500 ticks with Disposed still unset, so callers
    // test Disposed instead of hanging.
    int ticks = 0;
    while (!n->Disposed && ticks < 500) {
      *worldHost.cameraX += cameraStep;
      n->Update();
      ++ticks;
    }
    return ticks;
  }
};

TEST_F(ScoreNoticeTest, SettlesExperienceAndCoinsByKind) {
  struct Case {
    const char* what;
    int removeCoins, score, fadeOut, coin;
    int shown;
    std::vector<int> xp, coins;
  };
  // Experience gets the shown score unless coin is set, and coins get the negated score when
  // removeCoins is set. A purchase of -50 therefore settles -50 experience and 50 coins. INT_MIN
  // has no positive counterpart in an int, so it is shown as -INT_MAX.
  const Case cases[] = {
      {"zero counts as one", 0, 0, 0, 0, 1, {1}, {}},
      {"survivor killed", 0, -100, 0, 0, -100, {-100}, {}},
      {"local coin", 1, 25, 0, 1, 25, {}, {-25}},
      {"another player's coin", 0, 25, 0, 1, 25, {}, {}},
      {"local purchase", 1, -50, 0, 0, -50, {-50}, {50}},
      {"damage number", 0, 37, 1, 0, 37, {37}, {}},
      // Fading notices settle like flying ones.
      {"fading with coins", 1, 30, 1, 0, 30, {30}, {-30}},
      {"fading coin", 1, 30, 1, 1, 30, {}, {-30}},
      {"the lowest score", 0, INT_MIN, 0, 0, -INT_MAX, {-INT_MAX}, {}},
  };
  for (const Case& c : cases) {
    effectsHost.xp.clear();
    effectsHost.coins.clear();
    auto n = Make(c.removeCoins, c.score, c.fadeOut, c.coin);
    EXPECT_EQ(n->_score, c.shown) << c.what;
    RunToEnd(n);
    EXPECT_EQ(n->Disposed, 1) << c.what;
    EXPECT_EQ(effectsHost.xp, c.xp) << c.what;
    EXPECT_EQ(effectsHost.coins, c.coins) << c.what;
  }
}

TEST_F(ScoreNoticeTest, PopsOutThenFadesInPlaceOrFliesToTheTopCentre) {
  // A fading notice never moves once the pop-out has died down.
  auto fading = Make(0, 12, 1, 0);
  fading->_velocityFalloff = 0.8f;
  int pop = 0;
  while (fading->_state == TScoreNotice::STATE_RISING) {
    fading->Update();
    ++pop;
  }
  EXPECT_LE(pop, 26);
  // Taken only after the rising state has ended, since the notice still moves during the pop-out.
  const float x = fading->X, y = fading->Y;
  int fade = 0;
  while (!fading->Disposed) {
    fading->Update();
    EXPECT_FLOAT_EQ(fading->X, x);
    EXPECT_FLOAT_EQ(fading->Y, y);
    ++fade;
  }
  EXPECT_EQ(fade, 25);  // 0.04 a tick

  // A flying notice follows the moving camera until it is within 12 pixels.
  auto flying = Make(0, 5, 0, 0);
  float lastDistance = 0;
  int ticks = 0;
  while (!flying->Disposed && ticks < 500) {
    *worldHost.cameraX += 3;
    flying->Update();
    ++ticks;
    // The aim is the middle of the 320-pixel screen, 160 right of the camera, at height 5. The
    // distance is kept only while the notice lives, so it ends as the one before the closing tick.
    if (!flying->Disposed) lastDistance = DistanceBetweenPoints(flying->X, flying->Y, *worldHost.cameraX + 160, 5);
  }
  EXPECT_EQ(flying->Disposed, 1);
  // The 12-pixel arrival radius gets slack for that last tick: another 12 for the notice's own
  // step and 3 for the camera's, 27 in all.
  EXPECT_LT(lastDistance, 12.0f + 12.0f + 3.0f);
  // The host was not cleared in between, so the fading notice's 12 comes before the flying one's
  // 5.
  EXPECT_EQ(effectsHost.xp, (std::vector<int>{12, 5}));
  EXPECT_LT(ticks, 60);
}

TEST_F(ScoreNoticeTest, OnlyNoticesThatFlyPlayTheirSound) {
  struct Case {
    int score, fadeOut;
    bool increase, decrease;
  };
  // The last case plays the increase sound because a score of zero counts as one.
  const Case cases[] = {{10, 1, false, false}, {-100, 1, false, false}, {-100, 0, false, true}, {0, 0, true, false}};
  for (const Case& c : cases) {
    ResetSound();
    ResetScoreNoticeSounds();
    Make(0, c.score, c.fadeOut, 0);
    EXPECT_EQ(SoundCache.count(INCREASE) == 1, c.increase) << c.score << " " << c.fadeOut;
    EXPECT_EQ(SoundCache.count(DECREASE) == 1, c.decrease) << c.score << " " << c.fadeOut;
  }
  // A server makes no sound.
  ResetSound();
  ResetScoreNoticeSounds();
  worldHost.server = true;
  // A flying notice, the kind that does load a sound in the cases above, so the empty cache is
  // down to the server flag.
  Make(0, 10, 0, 0);
  EXPECT_TRUE(SoundCache.empty());
}

TEST_F(ScoreNoticeTest, DrawsTheDigitsInTheColourOfItsKind) {
  FontRef font = TestFont();
  ASSERT_TRUE(font);
  engine->_hudFont = engine->_defaultFont = font;
  struct Case {
    int score, coin;
    uint8_t r, g, b;
  };
  // The coin colour goes before the sign: -5 as a coin is drawn like 25, not in the red of -100.
  const Case cases[] = {{-100, 0, 255, 0, 0}, {25, 1, 255, 225, 53}, {-5, 1, 255, 225, 53}, {7, 0, 255, 255, 255}};
  for (const Case& c : cases) {
    auto n = Make(0, c.score, 1, c.coin);
    effectsDriver->Draws.clear();
    n->Render();
    const std::string digits = std::to_string(std::abs(n->_score));
    // One draw per digit, so -100 gives three.
    ASSERT_EQ(effectsDriver->Draws.size(), digits.size()) << c.score;  // no sign
    const int w = TextWidth(digits, font.get(), 0);
    // The text is centred on the notice, so its first digit starts half the text width to the
    // left; the tolerance covers rounding.
    EXPECT_NEAR(effectsDriver->Draws.front().X, n->X - w / 2, 1.5f) << c.score;
    for (const auto& d : effectsDriver->Draws) {
      EXPECT_EQ(d.Color.r, c.r) << c.score;
      EXPECT_EQ(d.Color.g, c.g) << c.score;
      EXPECT_EQ(d.Color.b, c.b) << c.score;
    }
    n->Dispose();
  }
}

}  // namespace
