// Weather: the shelter test, thunder, rain drops, the rain loop and the
// darkening; and what the rain sounds like through OpenAL's wave writer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/GraphicsSetup.h"
#include "core/Pak.h"
#include "core/Sound.h"
#include "core/SoundTestHost.h"
#include "platform/Audio.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "support/audio_fixtures.h"
#include "world/Map.h"
#include "world/Weather.h"
#include "WorldFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both strings serve as sound locations and as keys of the files map. The stream factory compares
// them verbatim, so one that differs in case, slash or the "pak::" prefix finds nothing and opens
// no stream.
constexpr const char* RAIN = "pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\rain.wav";
constexpr const char* THUNDER = "pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\thunder.wav";

// Records rectangles and viewports of the darkening.
class TRectDriver : public TNullDrawDriver {
 public:
  struct TQuad {
    float X0, Y0, X1, Y1;
    TRGBA Color;
  };
  std::vector<TQuad> Quads;
  std::vector<std::string> Viewports;
  void DrawQuad(const float* xy, const TRGBA* c) override {
    // Minimum and maximum over all four corners make the recorded rectangle independent of the
    // order in which the corners arrive. Only the first corner's colour is kept, so a gradient
    // would go unnoticed.
    Quads.push_back({std::min({xy[0], xy[2], xy[4], xy[6]}), std::min({xy[1], xy[3], xy[5], xy[7]}),
                     std::max({xy[0], xy[2], xy[4], xy[6]}), std::max({xy[1], xy[3], xy[5], xy[7]}), c[0]});
  }
  void SetViewport(int x, int y, int w, int h) override {
    Viewports.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
  }
};

// Runs the weather on the Null audio driver, with sounds served from memory and a host whose
// camera each test can move. Thunder is observed through the shakes and flashes it asks of that
// host, not through its sound.
class WeatherTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SetAudioDriver("Null");
    ResetSound();
    SetSoundHost(&sound);
    files[RAIN] = fixtures::MakeWav(fixtures::Sine(441, 22050, 0.2, 1), 1, 22050, 16);
    // Thunder shares the rain's bytes, since the tests need both locations to open but never
    // compare what they contain.
    files[THUNDER] = files[RAIN];
    factory = RegisterStreamFactory("pak", [this](std::string_view location, std::string_view, std::string_view,
                                                  bool, bool writeable) -> StreamRef {
      auto it = files.find(std::string(location));
      // An unknown name or a request to write gives a null stream, so a test cannot alter the
      // stored sounds.
      if (it == files.end() || writeable) return nullptr;
      // Every opening gets a bank and a stream of its own, so two channels reading the same sound
      // do not move each other's position.
      return std::make_shared<TBankStream>(std::make_shared<TBank>(it->second), true, false);
    });
    // The expected numbers below build on this size: with the camera at (1000, 500) the view ends
    // at (1320, 740), and the darkening is measured against 320 x 240.
    sky.screenWidth = 320;
    sky.screenHeight = 240;
    SetWorldHost(&sky);
  }
  // The view over the rain, and the thunder's camera shakes and flashes.
  class TSkyHost : public TFakeWorldHost {
   public:
    // Holds a reference to the fixture rather than copies of its values, so a test that assigns
    // cameraX moves the view from the next call on.
    explicit TSkyHost(WeatherTest& test) : test(test) {}
    float CameraX() override { return test.cameraX; }
    float CameraY() override { return test.cameraY; }
    void ShakeCamera(float amount, int ms) override { test.shakes.emplace_back(amount, ms); }
    void FlashCamera(int ms, int r, int g, int b) override { test.flashes.push_back({ms, r, g, b}); }
    WeatherTest& test;
  };
  void TearDown() override {
    // The factory's lambda captures this fixture, so it has to be unregistered before the fixture
    // is destroyed; a later lookup would otherwise reach a dead object.
    UnregisterStreamFactory(factory);
    ResetSound();
    ResetSoundHost();
    SetGraphics(nullptr);
    WorldTest::TearDown();
  }
  // Walks the entity list and counts the drops in it, whether falling or splashing. Tests compare
  // two counts to learn how many a tick has added.
  int Drops() {
    int n = 0;
    EntityList.ForEach([&](const EntityRef& e) { n += e->IsA<TWeatherRainDrop>() ? 1 : 0; });
    return n;
  }
  // Makes a zone whose box starts at (x, y) in world pixels. It goes on sheltering until disposed,
  // so a test that needs open sky again must dispose it or move the camera away.
  std::shared_ptr<TNoWeatherZone> Shelter(float x, float y, int w, int h) {
    auto z = NewObject<TNoWeatherZone>();
    z->X = x, z->Y = y, z->CollisionBoxWidth = w, z->CollisionBoxHeight = h;
    return z;
  }

  std::map<std::string, std::vector<uint8_t>> files;
  int factory = 0;
  float cameraX = 1000, cameraY = 500;
  std::vector<std::pair<float, int>> shakes;
  std::vector<std::array<int, 4>> flashes;
  // Passing *this while the fixture is still being constructed works because the host only stores
  // the reference; it reads members when called.
  TSkyHost sky{*this};
  TFakeSoundHost sound;
};

// Overlap must be strict. A zone at x 744 with width 257 ends at 1001 and covers one column of the
// view, while width 256 ends at 1000, exactly on the left edge, and does not count.
TEST_F(WeatherTest, ShelterIsAnyNoWeatherZoneOverlappingTheView) {
  struct Case {
    const char* what;
    float x, y;
    int w, h;
    bool sheltered;
  };
  // The view is (1000, 500) to (1320, 740).
  const Case cases[] = {
      {"view wholly inside", 900, 400, 600, 400, true},
      {"zone inside the view", 1100, 600, 16, 16, true},
      {"one pixel in from the left", 744, 500, 257, 224, true},
      {"touching the left edge", 744, 500, 256, 224, false},
      {"touching the bottom edge", 1000, 740, 256, 224, false},
      {"far away", 0, 0, 256, 224, false},
  };
  for (const Case& c : cases) {
    auto zone = Shelter(c.x, c.y, c.w, c.h);
    EXPECT_EQ(TWeather::ViewSheltered(), c.sheltered ? 1 : 0) << c.what;
    // Each case must see its own zone alone. The check after the loop also relies on this: once
    // the last zone is disposed, nothing shelters the view.
    zone->Dispose();
  }
  EXPECT_EQ(TWeather::ViewSheltered(), 0);
  // Other kinds of entity give no shelter.
  auto plain = NewObject<TEntity>();
  // The box lies wholly inside the view, so only the entity's type can be the reason it gives no
  // shelter.
  plain->X = 1100, plain->Y = 600, plain->CollisionBoxWidth = plain->CollisionBoxHeight = 64;
  EXPECT_EQ(TWeather::ViewSheltered(), 0);
}

TEST_F(WeatherTest, RainFallsAroundTheViewAndThunderStrikesWhenDue) {
  auto weather = NewObject<TWeather>();
  // A fixed seed keeps the run repeatable, yet the checks below test ranges and not exact draws,
  // so they do not depend on the order in which random numbers are used.
  SeedRnd(3);
  weather->Update();
  // The first thunder may strike at once: its timer starts at creation.
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], (std::array<int, 4>{400, 255, 255, 255}));
  EXPECT_EQ(shakes, (std::vector<std::pair<float, int>>{{3.0f, 800}}));
  // The test clock has not moved since Update, so MilliSecs() here is the moment the timer was set
  // again, and both bounds hold without any slack.
  EXPECT_GE(weather->_thunderTimer, MilliSecs() + TWeather::THUNDER_DELAY_MIN);
  EXPECT_LE(weather->_thunderTimer, MilliSecs() + TWeather::THUNDER_DELAY_MAX);
  ASSERT_TRUE(weather->_rainChannel);
  EXPECT_FLOAT_EQ(weather->_rainChannel->Volume(), 0.5f);

  int last = Drops();
  EXPECT_GE(last, 1);
  EXPECT_LE(last, 3);
  // Only the weather is updated, so no drop falls or lands meanwhile and the difference between
  // two counts is exactly what one tick spawned: one to three.
  for (int tick = 0; tick < 100; ++tick) {
    weather->Update();
    const int now = Drops();
    EXPECT_GE(now - last, 1);
    EXPECT_LE(now - last, 3);
    last = now;
  }
  EXPECT_EQ(flashes.size(), 1u);  // the clock stood still
  EntityList.ForEach([&](const EntityRef& e) {
    auto d = ObjectCast<TWeatherRainDrop>(e);
    if (!d) return;
    // With the camera at (1000, 500) drops start at x 680 to 1640 and y 364 to 380, above the
    // view. The strip reaches far to the right because a drop falling 480 pixels drifts 240 to the
    // left.
    EXPECT_GE(d->StartX, cameraX - 320);
    EXPECT_LE(d->StartX, cameraX + 640);
    EXPECT_GE(d->StartY, cameraY - 120 - 16);
    EXPECT_LE(d->StartY, cameraY - 120);
    // Down and to the left, half as far across as down.
    EXPECT_FLOAT_EQ(d->EndX - d->StartX, -(d->EndY - d->StartY) / 2);
    EXPECT_GE(d->EndY - d->StartY, 120);
    EXPECT_LE(d->EndY - d->StartY, 480);
    EXPECT_EQ(d->LayerIndex, weather->LayerIndex);
  });
}

TEST_F(WeatherTest, ShelterSilencesTheRainAndDefersThunder) {
  auto weather = NewObject<TWeather>();
  auto roof = Shelter(900, 400, 600, 400);
  _clock.Advance(100000);
  for (int tick = 0; tick < 10; ++tick) weather->Update();
  EXPECT_EQ(Drops(), 0);
  EXPECT_TRUE(flashes.empty());
  EXPECT_TRUE(shakes.empty());
  // Under shelter the channel still exists and merely has volume 0, which lets the rain return by
  // a volume change alone.
  ASSERT_TRUE(weather->_rainChannel);
  EXPECT_EQ(weather->_rainChannel->Volume(), 0);
  // Stepping out: the thunder that waited strikes at once.
  cameraX = 3000;
  weather->Update();
  EXPECT_EQ(flashes.size(), 1u);
  EXPECT_FLOAT_EQ(weather->_rainChannel->Volume(), 0.5f);
  EXPECT_GE(Drops(), 1);
}

TEST_F(WeatherTest, RainFollowsTheEffectsVolume) {
  sky.sfx = 0.4f;
  auto weather = NewObject<TWeather>();
  weather->Update();
  // The rain plays at half the effects volume: 0.4 gives 0.2 here, and the 0.5 seen in the other
  // tests is the same half at full volume.
  EXPECT_FLOAT_EQ(weather->_rainChannel->Volume(), 0.2f);
  sky.sfx = 0;
  weather->Update();
  EXPECT_EQ(weather->_rainChannel->Volume(), 0);
  // Dispose clears the weather's own reference, so a second one is kept to check that the channel
  // was really stopped and not just forgotten.
  AudioChannelRef channel = weather->_rainChannel;
  weather->Dispose();
  EXPECT_FALSE(weather->_rainChannel);
  EXPECT_FALSE(channel->Playing());
}

TEST_F(WeatherTest, OtherWeatherTypesAndServersDoNothing) {
  SetGraphics(std::make_shared<TGraphics>(std::make_shared<TRectDriver>(), nullptr, TGraphicsSettings{320, 240}));
  struct Case {
    const char* what;
    int type;
    bool server;
  };
  for (const Case& c : {Case{"weather type 1", 1, false}, Case{"weather type 255", 255, false},
                        Case{"rain on the server", 0, true}}) {
    SCOPED_TRACE(c.what);
    sky.server = c.server;
    auto weather = NewObject<TWeather>();
    weather->WeatherType = c.type;
    // Moves time well past the creation of the weather, so that a missing flash is due to the type
    // or the server flag and not to a thunder timer still running.
    _clock.Advance(20000);
    for (int tick = 0; tick < 5; ++tick) weather->Update();
    EXPECT_EQ(Drops(), 0);
    EXPECT_FALSE(weather->_rainChannel);
    EXPECT_TRUE(flashes.empty());
    EXPECT_TRUE(shakes.empty());
    weather->Dispose();
  }
  // An inert type draws no darkening either.
  auto driver = std::make_shared<TRectDriver>();
  SetGraphics(std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{320, 240}));
  auto weather = NewObject<TWeather>();
  weather->WeatherType = 1;
  weather->Render();
  EXPECT_TRUE(driver->Quads.empty());
}

TEST_F(WeatherTest, RainDarkensTheWholeScreenAndRestoresTheOrigin) {
  auto driver = std::make_shared<TRectDriver>();
  SetGraphics(std::make_shared<TGraphics>(driver, nullptr, TGraphicsSettings{320, 240}));
  SetCameraOrigin(-1000, -500);
  auto weather = NewObject<TWeather>();
  auto roof = Shelter(900, 400, 600, 400);  // sheltered or not, it is dark
  weather->Render();
  ASSERT_EQ(driver->Quads.size(), 1u);
  const auto& q = driver->Quads[0];
  // The rectangle overshoots the 320 x 240 screen by five pixels on each side, giving -5 to 325
  // and -5 to 245. The camera origin of (-1000, -500) must not shift it.
  EXPECT_FLOAT_EQ(q.X0, -5);
  EXPECT_FLOAT_EQ(q.Y0, -5);
  EXPECT_FLOAT_EQ(q.X1, 325);
  EXPECT_FLOAT_EQ(q.Y1, 245);
  EXPECT_EQ(q.Color.r, 0);
  // 0.6 of 255 is 153; the tolerance of one leaves the rounding open.
  EXPECT_NEAR(q.Color.a, 0.6f * 255, 1);
  // Drawing the darkening must leave the origin as it found it, or whatever is drawn next would be
  // displaced.
  float ox, oy;
  GetCameraOrigin(ox, oy);
  EXPECT_FLOAT_EQ(ox, -1000);
  EXPECT_FLOAT_EQ(oy, -500);
}

TEST_F(WeatherTest, DropsLandAndGoAway) {
  auto drop = NewObject<TWeatherRainDrop>();
  drop->StartX = 100, drop->StartY = 0, drop->EndX = 50, drop->EndY = 100;
  drop->FallDuration = 400;
  // Half of the 400 fall time has passed, so the drop is halfway between start and end: x = 100 -
  // 25 = 75 and y = 50. The next step reaches 500, past the end, and the position must stop at
  // (50, 100).
  _clock.Advance(200);
  drop->Update();
  EXPECT_FLOAT_EQ(drop->X, 75);
  EXPECT_FLOAT_EQ(drop->Y, 50);
  EXPECT_EQ(drop->Splashing, 0);
  _clock.Advance(300);
  drop->Update();
  EXPECT_FLOAT_EQ(drop->X, 50);
  EXPECT_FLOAT_EQ(drop->Y, 100);
  EXPECT_EQ(drop->Splashing, 1);
  // Without a splash animation in its picture the drop still goes away.
  drop->Update();
  EXPECT_EQ(drop->Disposed, 1);

  // One of no fall time lands at once instead of dividing by zero.
  auto instant = NewObject<TWeatherRainDrop>();
  instant->StartX = instant->EndX = 5;
  instant->Update();
  EXPECT_FLOAT_EQ(instant->X, 5);
  EXPECT_EQ(instant->Splashing, 1);
}

TEST_F(WeatherTest, DropsPlayTheirSplashBeforeGoingAway) {
  auto drop = NewObject<TWeatherRainDrop>();
  drop->Image = MakeImage(16, 16);
  drop->Image->FrameCount = 4;
  drop->_splashAnimation = TAnimation::Create("splash", 1, 3, 50, TAnimation::ONCE);
  drop->FallDuration = 10;
  _clock.Advance(20);
  drop->Update();
  EXPECT_EQ(drop->Splashing, 1);
  EXPECT_EQ(drop->Frame, 1);
  // No time passes between landing and this update, so the splash has just begun and the drop must
  // survive it.
  drop->Update();
  EXPECT_EQ(drop->Disposed, 0);
  // The limit of 20 turns makes a drop that never goes away fail the check below instead of
  // hanging the test.
  for (int tick = 0; tick < 20 && !drop->Disposed; ++tick) {
    _clock.Advance(50);
    drop->Update();
  }
  EXPECT_EQ(drop->Disposed, 1);
}

// ---- The rain yard of the staged archive, through OpenAL Soft's wave writer ----

constexpr int RATE = 44100;

// Loads the real map and sounds from the built archive and judges the rain by the samples written
// to a wave file, where the other fixture only looks at channel settings.
class RainOutputTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    fixtures::ProcessWaveOutput();
    RegisterPakScheme();
    DisposeAllPakFiles();
    const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, which
    // therefore has to cope with a setup that stopped here.
    ASSERT_TRUE(LoadPakFile(archive)) << "no base archive at " << archive << " (built by the \"game\" target)";
    SetSoundHost(&sound);
    _host.cameraX = 0.0f;
    _host.cameraY = 0.0f;
    _host.screenWidth = 320;
    _host.screenHeight = 240;
  }
  void TearDown() override {
    ResetSound();
    SetAudioDriver("Null");
    ResetSoundHost();
    DisposeAllPakFiles();
    WorldTest::TearDown();
  }
  // Rains over the rain yard for a while, the view out in the yard or
  // under the hut's roof, into a fresh wave file, and reads it back.
  fixtures::TCapture Rain(bool sheltered, bool thunder) {
    // Going through Null first forces the output to be closed and opened again, so each call
    // records into a new capture and not behind the previous one.
    EXPECT_EQ(SetAudioDriver("Null"), 1);
    EXPECT_EQ(SetAudioDriver("FMOD"), 1);
    ResetSound();
    // Removes the entities of the previous call, so that the weather found below belongs to the
    // map loaded now.
    ResetWorldState();
    _host.cameraX = sheltered ? 700.0f : 0.0f;
    auto map = NewObject<TMap>();
    std::string error;
    EXPECT_EQ(map->Load("pak::Bin\\Maps\\rain.map", &error), 1) << error;
    std::shared_ptr<TWeather> weather;
    EntityList.ForEach([&](const EntityRef& e) {
      if (auto w = ObjectCast<TWeather>(e)) weather = w;
    });
    // ASSERT macros need a function returning void, so this only records the failure, and the
    // lines below test weather themselves before using it.
    EXPECT_TRUE(weather);
    // Puts the next strike 1000 seconds ahead, far beyond the run, so that the capture holds rain
    // alone.
    if (weather && !thunder) weather->_thunderTimer = MilliSecs() + 1000000;
    for (int tick = 0; tick < 20 && weather; ++tick) {
      weather->Update();
      // The wave writer mixes in real time on its own, so the test has to wait: 20 turns of 15 ms
      // give at least 0.3 seconds of sound.
      std::this_thread::sleep_for(15ms);
    }
    // Leaves the wave writer before its file is read, so that the capture is no longer being
    // written to.
    EXPECT_EQ(SetAudioDriver("Null"), 1);
    return fixtures::ReadCapture(fixtures::ProcessWaveOutput());
  }
  TFakeSoundHost sound;  // its effects volume is the world's too
};

TEST_F(RainOutputTest, AudibleOutsideSilentUnderShelterOrMuted) {
  fixtures::TCapture outside = Rain(false, false);
  // At least 4410 samples are required in all three runs. A peak of 0 would prove nothing if the
  // capture were empty.
  EXPECT_GT(outside.samples.size(), static_cast<size_t>(RATE / 10));
  EXPECT_GT(fixtures::Rms(outside), 300.0);

  // Thunder stays enabled in the two silent runs, so a strike that ignored shelter or volume would
  // show up in the peak.
  fixtures::TCapture sheltered = Rain(true, true);
  EXPECT_GT(sheltered.samples.size(), static_cast<size_t>(RATE / 10));
  EXPECT_EQ(fixtures::PeakAbs(sheltered), 0);

  // World and sound code each ask their own host for the effects volume, so both have to be set to
  // 0.
  sound.sfx = _host.sfx = 0;
  fixtures::TCapture muted = Rain(false, true);
  EXPECT_GT(muted.samples.size(), static_cast<size_t>(RATE / 10));
  EXPECT_EQ(fixtures::PeakAbs(muted), 0);
}

}  // namespace
