// Sound sources: volume by the distance to the view, and the music sources'
// cross-fade with the map's background music.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Sound.h"
#include "platform/Audio.h"
#include "world/SoundSource.h"
#include "WorldFixture.h"

namespace {

// Sets up a silent audio driver, a view centred on the origin and an avatar, without which no
// source plays. With the view there, a source's distance is simply the position of its box centre.
class SoundSourceTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SetAudioDriver("Null");
    ResetSound();
    // The view's centre is the world's origin.
    _host.screenWidth = 320;
    _host.screenHeight = 240;
    _host.renderX = -160.0f;
    _host.renderY = -120.0f;
    _host.avatar = NewObject<TEntity>();
  }
  void TearDown() override {
    ResetSound();
    WorldTest::TearDown();
  }
  // A source whose collision box is centred d pixels right of the view's centre.
  template <class T>
  std::shared_ptr<T> At(float d, int inner, int outer) {
    auto s = NewObject<T>();
    s->CollisionBoxWidth = s->CollisionBoxHeight = 16;
    // X and Y are the box's top left corner, so half of its 16 pixels comes off: for d 125, X is
    // 117 and the centre lies at 125, 0.
    s->X = d - 8, s->Y = -8;
    s->_minimumDistance = inner, s->_maximumDistance = outer;
    return s;
  }

  SoundRef sound = std::make_shared<TSound>();
};

TEST_F(SoundSourceTest, VolumeFollowsTheDistanceToTheView) {
  struct Case {
    float d;
    int inner, outer;
    float volume;
  };
  // Between the limits the volume falls in a straight line: at 125 it is (200 - 125) / (200 - 50)
  // = 0.5. Equal limits leave no span to divide by, so the volume jumps from 1 to 0 at the limit
  // itself. With the limits swapped the inner one decides: 80 is still full although it lies
  // beyond the outer 50.
  const Case cases[] = {
      {0, 50, 200, 1},   {49, 50, 200, 1},  {125, 50, 200, 0.5f}, {200, 50, 200, 0},
      {900, 50, 200, 0}, {50, 100, 100, 1}, {100, 100, 100, 0},   {150, 100, 100, 0},
      {0, 0, 0, 0},      {10, 200, 50, 1},  {80, 200, 50, 1},     {250, 200, 50, 0},
  };
  for (const Case& c : cases) {
    auto s = At<TSoundSource>(c.d, c.inner, c.outer);
    s->TSoundSource::_sound = sound;
    s->Update();
    ASSERT_TRUE(s->_channel) << c.d;
    const float v = s->_channel->Volume();
    EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(v, c.volume, 1e-4) << "d " << c.d << " between " << c.inner << " and " << c.outer;
    s->Dispose();
  }
}

TEST_F(SoundSourceTest, VolumeIsScaledByTheEffectsVolumeAndKeepsItsChannel) {
  auto s = At<TSoundSource>(125, 50, 200);
  s->TSoundSource::_sound = sound;
  _host.sfx = 0.5f;
  s->Update();
  AudioChannelRef channel = s->_channel;
  EXPECT_NEAR(channel->Volume(), 0.25f, 1e-4);
  // Walking away silences it without stopping it.
  s->X = 1000;
  s->Update();
  EXPECT_EQ(s->_channel, channel);
  EXPECT_EQ(channel->Volume(), 0);
  s->Dispose();
  EXPECT_FALSE(s->_channel);
}

TEST_F(SoundSourceTest, OnlyAClientWithAnAvatarPlays) {
  auto s = At<TSoundSource>(0, 50, 200);
  s->TSoundSource::_sound = sound;
  _host.avatar = nullptr;
  s->Update();
  EXPECT_FALSE(s->_channel);
  // The avatar is put back so that only the server flag can keep the source silent.
  _host.avatar = NewObject<TEntity>();
  _host.server = true;
  s->Update();
  EXPECT_FALSE(s->_channel);
  // Without a sound there is nothing to play.
  _host.server = false;
  s->TSoundSource::_sound = nullptr;
  s->Update();
  EXPECT_FALSE(s->_channel);
}

TEST_F(SoundSourceTest, MusicSourcesDuckTheBackgroundMusicByTheirLoudness) {
  // Half the distances: full within 25, silent from 100.
  struct Case {
    float d;
    float volume, duck;
  };
  // The duck is one minus the volume: at 62.5 the volume is (100 - 62.5) / 75 = 0.5, and at 99 it
  // is 1 / 75, leaving 0.9867 for the background.
  const Case cases[] = {{10, 1, 0}, {62.5f, 0.5f, 0.5f}, {99, 0.0133f, 0.9867f}, {100, 0, 1}, {300, 0, 1}};
  for (const Case& c : cases) {
    auto s = At<TBGMSoundSource>(c.d, 50, 200);
    s->_sound = sound;
    s->Update();
    ASSERT_TRUE(s->_channel) << c.d;
    // Music sources have a channel field of their own that hides the base one, which must stay
    // empty or the sound would play twice.
    EXPECT_FALSE(s->TSoundSource::_channel);
    EXPECT_NEAR(s->_channel->Volume(), c.volume, 1e-3) << c.d;
    EXPECT_NEAR(BGMDuckA, c.duck, 1e-3) << c.d;
    // Puts the duck back to 1, so the next case's source is not quietened by this one.
    UpdateBGM();
    EXPECT_EQ(BGMDuckA, 1);
    s->Dispose();
  }
}

TEST_F(SoundSourceTest, TheLaterMusicSourceWinsAndHearsTheEarlierOnesDuck) {
  auto first = At<TBGMSoundSource>(62.5f, 50, 200);   // v 0.5
  auto second = At<TBGMSoundSource>(43.75f, 50, 200);  // v 0.75
  first->_sound = second->_sound = sound;
  BGMDuckB = 0.8f;
  first->Update();
  second->Update();
  EXPECT_NEAR(first->_channel->Volume(), 0.5f * 0.8f, 1e-4);
  // The second source is scaled by the 0.5 the first left in BGMDuckA and by BGMDuckB: 0.75 x 0.5
  // x 0.8 = 0.3.
  EXPECT_NEAR(second->_channel->Volume(), 0.75f * 0.5f * 0.8f, 1e-4);
  // The later source overwrites the duck with 1 - 0.75 from its unscaled loudness; it does not
  // multiply it into the earlier 0.5.
  EXPECT_NEAR(BGMDuckA, 0.25f, 1e-4);
  // Held separately because Dispose clears the field, and the channel must also be seen to have
  // stopped.
  AudioChannelRef channel = second->_channel;
  second->Dispose();
  EXPECT_FALSE(second->_channel);
  EXPECT_FALSE(channel->Playing());
}

}  // namespace
