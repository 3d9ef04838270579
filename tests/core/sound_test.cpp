/*
 * Checks how sounds load, at what volume they play and how music fades, first without a device and
 * then through real output. SoundTest runs on the Null driver, with a fake host for the settings
 * and a fake archive for the files. The music tests run tables of steps, in which UpdateBGM moves
 * the fades by one tick per call. The output tests run in a process of their own, record what
 * OpenAL Soft plays into a wave file and measure it after the device is closed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core/GameINIFile.h"
#include "core/INIFile.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Sound.h"
#include "core/SoundTestHost.h"
#include "platform/Clock.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"
#include "support/audio_fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int RATE = 44100;

std::vector<uint8_t> SineWav(double seconds = 0.25) {
  return fixtures::MakeWav(fixtures::Sine(441, RATE, seconds, 1), 1, RATE, 16);
}
// Two channels, unlike SineWav; the archive test relies on this when it checks the channel count
// of the loaded sound.
std::vector<uint8_t> SineOgg(double seconds = 0.25) {
  return fixtures::MakeOgg(fixtures::Sine(441, RATE, seconds, 2), 2, RATE);
}

// Serves "pak::" locations from memory, as the archives would.
class TFakePak {
 public:
  // The factory keeps a pointer to this object, so the object must not move or be copied, and the
  // destructor has to unregister it. Locations are matched by their exact text, with the scheme
  // included, and a request to write gets null.
  TFakePak() {
    _id = RegisterStreamFactory("pak", [this](std::string_view location, std::string_view, std::string_view,
                                              bool readable, bool writeable) -> StreamRef {
      auto it = _files.find(std::string(location));
      if (it == _files.end() || writeable) return nullptr;
      return std::make_shared<TBankStream>(std::make_shared<TBank>(it->second), true, false);
    });
  }
  ~TFakePak() { UnregisterStreamFactory(_id); }
  // A second call with the same location replaces the earlier bytes.
  void Add(const std::string& location, std::vector<uint8_t> bytes) { _files[location] = std::move(bytes); }

 private:
  int _id;
  std::map<std::string, std::vector<uint8_t>> _files;
};

// The engine's answers, as the tests set them.
using THostValues = TFakeSoundHost;

// Passes on only the address, so the host has to outlive its use by the sound code.
void InstallHost(THostValues& v) { SetSoundHost(&v); }

class SoundTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The base set-up comes first because LogLines later reads this file back from the test's
    // temporary folder.
    InitializeLog("sound.Log");
    SetAudioDriver("Null");
    ResetSound();
    InstallHost(host);
    pak.Add("pak::Bin\\sfx\\shot.wav", SineWav());
    pak.Add("pak::Bin\\music\\a.ogg", SineOgg());
    pak.Add("pak::Bin\\music\\b.mod", fixtures::MakeMod());
    pak.Add("pak::Bin\\sfx\\broken.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  }
  void TearDown() override {
    // The sounds go while the host and the log are still there, and the log closes before the base
    // class tears down its folder. The host is a member of the fixture, so it has to be taken out
    // before the fixture is destroyed.
    ResetSound();
    ResetSoundHost();
    DeinitializeLog();
    TempDirTest::TearDown();
  }
  // The log's lines after its header.
  std::vector<std::string> LogLines() {
    std::string text = Get("sound.Log");
    std::vector<std::string> lines;
    // Skips to the line after the one that says the log was opened, so that the lines before it
    // and the opening line itself do not reach the comparisons.
    size_t start = text.find("\r\n", text.find("Log initalized"));
    for (size_t at = start + 2; at < text.size();) {
      size_t end = text.find("\r\n", at);
      // Text without a closing line break is an unfinished line and is left out.
      if (end == std::string::npos) break;
      std::string line = text.substr(at, end - at);
      // These lines repeat the program's arguments and would differ with the way the tests are
      // started.
      if (line.rfind("AppArgs[", 0) != 0) lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  THostValues host;
  TFakePak pak;
};

TEST_F(SoundTest, LoadsOncePerLocationThroughTheStreamLayer) {
  SoundRef a = LoadSound("pak::Bin\\sfx\\shot.wav");
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->_sound);
  EXPECT_EQ(a->URL, "pak::Bin\\sfx\\shot.wav");
  EXPECT_EQ(LoadSound("pak::Bin\\sfx\\shot.wav"), a);
  EXPECT_EQ(SoundCache.size(), 1u);
  // The cache key is the text as given.
  SoundRef other = LoadSound("pak::Bin\\SFX\\shot.wav");
  EXPECT_FALSE(other);
  // The hit on the second call logs two lines, its own and the usual loaded line, so two good
  // loads give three lines. The location in other case misses both the cache and the fake archive
  // and adds the error.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Loaded sound file pak::Bin\\sfx\\shot.wav",
                            "Found sound in cache 'pak::Bin\\sfx\\shot.wav'.",
                            "Loaded sound file pak::Bin\\sfx\\shot.wav",
                            "[ERROR]Unable to load sound \"pak::Bin\\SFX\\shot.wav\"",
                        }));
}

// The game's archives serve sounds by location, compressed or not, with the
// location's case as the archive ignores it.
TEST_F(SoundTest, LoadsFromAMountedArchive) {
  RegisterPakScheme();
  DisposeAllPakFiles();
  // Hides the fixture's fake archive, which is still registered for the same scheme. The fake
  // holds none of the locations used below, so a sound that loads must come from the saved file.
  PakRef pak = TPakFile::New();
  pak->AddFile("Bin\\Music\\Theme.ogg", std::make_shared<TBank>(SineOgg()));
  pak->AddFile("Bin\\Sfx\\Cut.wav", std::make_shared<TBank>(std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
  pak->Compressed = 1;
  ASSERT_EQ(pak->Save("game.dat"), 1);
  // The archive that was built in memory goes before the file is loaded, so it cannot answer in
  // place of the file.
  pak->Dispose();
  ASSERT_EQ(TPakFile::New()->Load("game.dat"), 1);

  SoundRef theme = LoadSound("pak::bin\\music\\theme.ogg", SOUND_LOOP);
  ASSERT_TRUE(theme);
  ASSERT_TRUE(theme->_sound);
  EXPECT_TRUE(theme->_sound->Looped());
  EXPECT_EQ(theme->_sound->Channels(), 2);
  // Cut.wav is in the archive but ends after its first four bytes, and None.wav is not there at
  // all. Both give null, so a caller cannot tell damaged from missing by the result.
  EXPECT_FALSE(LoadSound("pak::Bin\\Sfx\\Cut.wav"));
  EXPECT_FALSE(LoadSound("pak::Bin\\Sfx\\None.wav"));
  EXPECT_EQ(PlayBGM("pak::bin\\music\\theme.ogg"), 0);
  EXPECT_TRUE(BGMChannel && BGMChannel->Playing());
  // Mounted archives are shared by the whole process and would still answer in later tests.
  DisposeAllPakFiles();
}

// An INI record's sound fields load with the flags of their metadata.
class TSoundRecord : public TINIFile {
  RF_CLASS(TSoundRecord, TINIFile)
 public:
  SoundRef Shot;
  SoundRef Loop;
  SoundRef Missing;
};

// The "flags" text becomes the load flags of the sound: 1 makes Loop repeat, and Shot, which has
// none, plays once.
RF_REGISTER(TSoundRecord) {
  t.Field("Shot", &TSoundRecord::Shot).Meta("name", "Sounds:Shot");
  t.Field("Loop", &TSoundRecord::Loop).Meta("name", "Sounds:Loop").Meta("flags", "1");
  t.Field("Missing", &TSoundRecord::Missing).Meta("name", "Sounds:Missing").Meta("flags", "");
}

TEST_F(SoundTest, INIRecordsLoadSoundFields) {
  TSoundRecord r;
  r.ParseText("[Sounds]\nShot=pak::Bin\\sfx\\shot.wav\nLoop=pak::Bin\\music\\a.ogg\nMissing=pak::x.wav\n");
  ASSERT_TRUE(r.Shot);
  ASSERT_TRUE(r.Loop);
  EXPECT_FALSE(r.Missing);
  EXPECT_FALSE(r.Shot->_sound->Looped());
  EXPECT_TRUE(r.Loop->_sound->Looped());
  // A sound field is saved as the location it was loaded from, under its key in lower case.
  EXPECT_NE(r.SaveText().find("shot=pak::Bin\\sfx\\shot.wav\r\n"), std::string::npos);
}

TEST_F(SoundTest, FailedLoadsGiveNullAndCacheNothing) {
  struct TCase {
    const char* name;
    const char* location;
    bool engine;
  } cases[] = {
      {"missing file", "pak::Bin\\sfx\\nothere.wav", true},
      {"damaged data", "pak::Bin\\sfx\\broken.wav", true},
      {"file on disk that is absent", "no/such/file.wav", true},
      {"no engine", "pak::Bin\\sfx\\shot.wav", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the cache for each case, so that an empty cache afterwards speaks for this load
    // alone.
    ResetSound();
    // Without an engine even a good file gives null, unlike on a server, where the load succeeds
    // with a silent sound.
    host.engine = c.engine;
    EXPECT_FALSE(LoadSound(c.location));
    EXPECT_TRUE(SoundCache.empty());
  }
}

TEST_F(SoundTest, ServerLoadsSilentSoundsAndPlaysNone) {
  // Two separate answers of the host are at work. The server setting decides at load time and
  // gives a cached sound object without data; the game server role decides at play time and gives
  // no channel at all.
  host.serverSetting = true;
  SoundRef s = LoadSound("pak::Bin\\sfx\\shot.wav");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->_sound);
  EXPECT_EQ(SoundCache.count("pak::Bin\\sfx\\shot.wav"), 1u);
  // Before the server role is taken a play request gives a silent channel...
  AudioChannelRef ch = PlaySound(s);
  ASSERT_TRUE(ch);
  EXPECT_FALSE(ch->Playing());
  // ...and none at all once it is.
  host.gameServer = true;
  EXPECT_FALSE(PlaySound(s));
  EXPECT_FALSE(CueSound(s));
  EXPECT_FALSE(PlaySoundA(s));
  // Missing files are still missing on a server.
  EXPECT_FALSE(LoadSound("pak::Bin\\sfx\\nothere.wav"));
}

TEST_F(SoundTest, NullSoundPlaysNothing) {
  EXPECT_FALSE(PlaySound(nullptr));
  EXPECT_FALSE(CueSound(nullptr));
}

TEST_F(SoundTest, EffectVolumes) {
  struct TCase {
    const char* name;
    float sfx;
    bool givenChannel;
    float ownerVolume;
    float expected;
  } cases[] = {
      {"new channel at half the effects volume", 0.8f, false, 0, 0.4f},
      {"new channel, effects muted", 0.0f, false, 0, 0.0f},
      {"given channel keeps its owner's volume", 0.8f, true, 0.3f, 0.3f},
      {"given channel silenced while effects are muted", 0.0f, true, 0.3f, 0.0f},
  };
  SoundRef s = LoadSound("pak::Bin\\sfx\\shot.wav");
  ASSERT_TRUE(s);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    host.sfx = c.sfx;
    // Both calls have to set the same volume, so each case runs through both. The given channel is
    // allocated anew each time, because muting changes its volume.
    for (bool cue : {false, true}) {
      SCOPED_TRACE(cue ? "CueSound" : "PlaySound");
      AudioChannelRef given;
      if (c.givenChannel) {
        given = AllocChannel();
        given->SetVolume(c.ownerVolume);
      }
      AudioChannelRef ch = cue ? CueSound(s, given) : PlaySound(s, given);
      ASSERT_TRUE(ch);
      if (given) {
        EXPECT_EQ(ch, given);
      }
      EXPECT_FLOAT_EQ(ch->Volume(), c.expected);
      EXPECT_TRUE(ch->Playing());
      ch->Stop();
    }
  }
}

// The engine's host reads the settings record as it stands.
TEST_F(SoundTest, SettingsRecordDrivesTheHost) {
  TGameINIFile cfg;
  cfg.ParseText("[Audio]\nSFX_Volume=0.6\nBGM_Volume=0.1\n");
  // Overrides just the role, so the test can become a server without a network game, while the
  // volumes and the server setting still come from cfg.
  struct TRoleHost : TSettingsSoundHost {
    using TSettingsSoundHost::TSettingsSoundHost;
    bool role = false;
    bool IsGameServer() override { return role; }
  } settingsHost(cfg);
  SetSoundHost(&settingsHost);
  SoundRef s = LoadSound("pak::Bin\\sfx\\shot.wav");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->_sound);
  // A new channel plays at half the effects volume: 0.6 x 0.5 = 0.3.
  EXPECT_FLOAT_EQ(PlaySound(s)->Volume(), 0.3f);
  // The host looks at the record on each call, so a changed value reaches the next sound without
  // installing the host again.
  cfg.Audio_SFXVolume = 0;  // the options screen's slider
  EXPECT_FLOAT_EQ(PlaySound(s)->Volume(), 0.0f);
  PlayBGM("pak::Bin\\music\\a.ogg");
  for (int i = 0; i < 10; ++i) UpdateBGM();
  // Ten ticks of 0.02 would reach 0.2, but the rise stops at the music volume of 0.1.
  EXPECT_NEAR(BGMChannel->Volume(), 0.1f, 1e-5);
  settingsHost.role = true;
  EXPECT_FALSE(PlaySound(s));
  // "-server 1": sounds load silent.
  ResetSound();
  // The cache was emptied just before this; otherwise the load would return the earlier sound,
  // which has its data.
  cfg.Game_IsServer = 1;
  SoundRef silent = LoadSound("pak::Bin\\sfx\\shot.wav");
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->_sound);
}

// ---------------------------------------------------------------- music

enum class Op { Play, Stop, Fade, Tick, Advance, DuckA, DuckB, Current, Previous, Server, BGMVolume };

// One step of a music case, where op decides which of the other fields count. Current and Previous
// check the state and the rest change it. A negative a means for Current that there is no track,
// and for Previous that the volume is not looked at.
struct TStep {
  Op op;
  const char* text = "";  // Play: location
  float a = 0, b = 0;     // Fade: from, to; Current / Previous: expected volume (-1: none)
  int n = 1;              // Tick: ticks; Fade: duration; Advance: ms; Previous: entries expected
};

TStep Play(const char* url) { return {Op::Play, url}; }
TStep Stop() { return {Op::Stop}; }
TStep Fade(float from, float to, int ms) { return {Op::Fade, "", from, to, ms}; }
TStep Ticks(int n) { return {Op::Tick, "", 0, 0, n}; }
TStep Advance(int ms) { return {Op::Advance, "", 0, 0, ms}; }
TStep DuckA(float v) { return {Op::DuckA, "", v}; }
TStep DuckB(float v) { return {Op::DuckB, "", v}; }
TStep Current(float v) { return {Op::Current, "", v}; }
TStep Previous(int count, float frontVolume = -1) { return {Op::Previous, "", frontVolume, 0, count}; }
TStep Server() { return {Op::Server}; }
TStep MusicVolume(float v) { return {Op::BGMVolume, "", v}; }

struct TMusicCase {
  const char* name;
  std::vector<TStep> steps;
};

const char* A = "pak::Bin\\music\\a.ogg";
const char* B = "pak::Bin\\music\\b.mod";
const char* MISSING = "pak::Bin\\music\\none.it";

// Volumes move by 0.02 per tick, and a case can be checked by counting. In
// SwitchFadesTheOldTrackOut, A stands at 0.5 after 25 ticks when B starts at 0. After 24 more
// ticks A is at 0.02 and B at 0.48; two ticks later A has run out and left the list, and B is at
// 26 x 0.02 = 0.52. Stop moves the track to the same list, so it fades in the same way.
const TMusicCase MUSIC_CASES[] = {
    {"FadesInByTwoHundredthsPerTick",
     {Play(A), Current(0), Ticks(1), Current(0.02f), Ticks(9), Current(0.2f), Ticks(40), Current(1), Ticks(5),
      Current(1)}},
    {"StopsRisingAtTheMusicVolume",
     {MusicVolume(0.3f), Play(A), Ticks(10), Current(0.2f), Ticks(10), Current(0.3f)}},
    {"MutedMusicStaysSilent", {MusicVolume(0), Play(A), Ticks(30), Current(0)}},
    {"LoweringTheMusicVolumeTakesEffectAtOnce",
     {Play(A), Ticks(50), Current(1), MusicVolume(0.25f), Ticks(1), Current(0.25f)}},
    {"SwitchFadesTheOldTrackOut",
     {Play(A), Ticks(25), Current(0.5f), Play(B), Previous(1, 0.5f), Current(0), Ticks(1), Previous(1, 0.48f),
      Current(0.02f), Ticks(23), Previous(1, 0.02f), Current(0.48f), Ticks(2), Previous(0), Current(0.52f)}},
    {"SameTrackAgainChangesNothing", {Play(A), Ticks(10), Play(A), Previous(0), Current(0.2f)}},
    {"StopFadesOut",
     {Play(A), Ticks(50), Stop(), Current(-1), Previous(1, 1), Ticks(10), Previous(1, 0.8f), Ticks(45), Previous(0)}},
    {"DucksLastOneTick",
     {Play(A), Ticks(50), DuckA(0.5f), Ticks(1), Current(0.5f), Ticks(1), Current(1), DuckB(0.25f), Ticks(1),
      Current(0.25f), DuckA(0.5f), DuckB(0.5f), Ticks(1), Current(0.25f), Ticks(1), Current(1)}},
    {"ScriptFadeFollowsTheGameClock",
     {Play(A), Ticks(50), Fade(1, 0, 1000), Ticks(1), Current(1), Advance(250), Ticks(1), Current(0.75f),
      Advance(500), Ticks(1), Current(0.25f), Advance(5000), Ticks(1), Current(0)}},
    {"FadeOfNoLengthReachesItsEndAtOnce", {Play(A), Ticks(50), Fade(1, 0.5f, 0), Ticks(1), Current(0.5f)}},
    {"FadeAppliesToTheNextTrackToo",
     {Fade(0.5f, 0.5f, 100), Play(A), Ticks(50), Current(0.5f), Play(B), Ticks(50), Current(0.5f)}},
    {"UnloadableTrackLeavesSilenceAndTheOldOneCanComeBack",
     {Play(A), Ticks(50), Play(MISSING), Current(-1), Previous(1, 1), Ticks(51), Previous(0), Play(A), Current(0),
      Ticks(5), Current(0.1f)}},
    {"TwoSwitchesLeaveTwoTracksFadingOut",
     {Play(A), Ticks(50), Play(B), Ticks(10), Previous(1, 0.8f), Play(A), Previous(2, 0.8f), Ticks(1),
      Previous(2, 0.78f), Current(0.02f), Ticks(5), Previous(2, 0.68f), Ticks(5), Previous(1, 0.58f), Ticks(30),
      Previous(0), Current(0.82f)}},
    {"StopThenPlayTheSameTrackStartsItAgain",
     {Play(A), Ticks(50), Stop(), Play(A), Previous(1, 1), Current(0), Ticks(1), Current(0.02f)}},
    {"ServerPlaysNoMusic", {Server(), Play(A), Current(-1), Ticks(5), Current(-1)}},
};

// googletest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const TMusicCase& c, std::ostream* os) { *os << c.name; }

class MusicTest : public SoundTest, public ::testing::WithParamInterface<TMusicCase> {};

TEST_P(MusicTest, FollowsItsSteps) {
  // Has to live through all the steps, so that the Advance steps and not the speed of the machine
  // decide how far a fade has come.
  TFakeClock clock(100000);
  ResetSound();  // the fade starts from the fake clock
  int index = 0;
  for (const TStep& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (step.op) {
      case Op::Play: EXPECT_EQ(PlayBGM(step.text), 0); break;
      case Op::Stop: EXPECT_EQ(StopBGM(), 0); break;
      case Op::Fade: EXPECT_EQ(FadeBGM(step.a, step.b, step.n), 0); break;
      case Op::Tick:
        for (int i = 0; i < step.n; ++i) {
          UpdateBGM();
          // A duck holds for one tick: UpdateBGM multiplies the volume by both values and puts
          // them back to 1. Two ducks of 0.5 therefore give 0.25, and the next tick is at full
          // volume again.
          EXPECT_EQ(BGMDuckA, 1);
          EXPECT_EQ(BGMDuckB, 1);
        }
        break;
      // Script fades follow this clock, while the 0.02 steps count calls. After Fade(1, 0, 1000),
      // 250 ms give 1 - 250 / 1000 = 0.75, and any time past the end stays at the end value.
      case Op::Advance: clock.Advance(step.n); break;
      case Op::DuckA: BGMDuckA = step.a; break;
      case Op::DuckB: BGMDuckB = step.a; break;
      case Op::Server: host.gameServer = true; break;
      case Op::BGMVolume: host.bgm = step.a; break;
      case Op::Current:
        if (step.a < 0) {
          EXPECT_FALSE(BGMChannel);
        } else {
          ASSERT_TRUE(BGMChannel);
          EXPECT_TRUE(BGMChannel->Playing());
          // The volume is a sum of many float steps, so small rounding errors have to be allowed.
          EXPECT_NEAR(BGMChannel->Volume(), step.a, 1e-4);
        }
        break;
      case Op::Previous:
        ASSERT_EQ(PreviousBGMList.size(), static_cast<size_t>(step.n));
        if (step.n > 0 && step.a >= 0) {
          // The front is the track that was replaced first. In TwoSwitchesLeaveTwoTracksFadingOut
          // it is A at 0.8, with B at 0.2 behind it, so B runs out first and A is still the front
          // at 0.58.
          const TPreviousBGM& p = *PreviousBGMList.front();
          EXPECT_TRUE(p._channel->Playing());
          EXPECT_NEAR(p._volume, step.a, 1e-4);
          if (p._volume < 1 - 1e-4) {
            EXPECT_NEAR(p._channel->Volume(), step.a, 1e-4);
          }
        }
        break;
    }
  }
}

// The case names become parts of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, MusicTest, ::testing::ValuesIn(MUSIC_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, FadedOutTracksAreStopped) {
  ASSERT_EQ(PlayBGM(A), 0);
  // Keeps the channel alive after the list has dropped it, so the test can see that it was really
  // stopped and not just forgotten.
  AudioChannelRef first = BGMChannel;
  for (int i = 0; i < 50; ++i) UpdateBGM();
  ASSERT_EQ(PlayBGM(B), 0);
  EXPECT_TRUE(first->Playing());
  // Fading out from 1 takes 50 ticks, so 60 are enough to end it.
  for (int i = 0; i < 60; ++i) UpdateBGM();
  EXPECT_FALSE(first->Playing());
  EXPECT_TRUE(BGMChannel->Playing());
  EXPECT_EQ(BGMURL, B);
}

// ---------------------------------------------------------------- real output

// Runs f in a fresh process of this test program (OpenAL Soft reads its
// set-up once per process) with OpenAL Soft writing its output into a wave
// file; f gets the file's path and returns what went wrong, "" when nothing.
[[noreturn]] void RunWithWaveOutput(const std::function<std::string(const std::string&)>& f) {
  std::string pattern = (fs::temp_directory_path() / "rotfall-sound-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so from here on pattern is the name of the new
  // folder.
  if (!mkdtemp(pattern.data())) std::exit(2);
  fs::path dir(pattern);
  // Must come before anything touches OpenAL Soft in this process, as later changes to its set-up
  // would not be read.
  const std::string file = fixtures::UseWaveOutput(pattern, RATE);
  std::string error;
  // An exception is turned into a message here, so the folder is still removed and the process
  // ends with code 1.
  try {
    error = f(file);
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::error_code ec;
  // With the error code version a folder that cannot be removed does not throw and does not change
  // the result.
  fs::remove_all(dir, ec);
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  std::exit(error.empty() ? 0 : 1);
}

// Runs f in a fresh process of this test program (OpenAL Soft reads its
// set-up once per process) with OpenAL Soft writing its output into a wave
// file; f gets the file's path and returns what went wrong, "" when nothing.
void InFreshAudioProcess(const std::function<std::string(const std::string&)>& f) {
  std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style googletest starts the test program anew for the child instead of only forking,
  // so no audio state is inherited. The parent sees just the exit code and the error text; changes
  // that f makes to captured variables stay in the child. The old style is put back for the tests
  // that follow.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithWaveOutput(f), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// Waits in real time for a sound to finish and gives up with false after five seconds, so a
// channel that never ends fails the test and does not hang it.
bool WaitForEnd(const AudioChannelRef& ch) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (ChannelPlaying(ch)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct TOutputCase {
  const char* name;
  // A function and not the bytes, so the sound data is made in the child process when the case
  // runs and not while the table is set up.
  std::vector<uint8_t> (*make)();
  float sfx;
  bool audible;
};

const TOutputCase OUTPUT_CASES[] = {
    {"Wav", [] { return SineWav(); }, 1, true},
    {"Ogg", [] { return SineOgg(); }, 1, true},
    {"Mod", [] { return fixtures::MakeMod(); }, 1, true},
    {"WavMuted", [] { return SineWav(); }, 0, false},
    {"OggMuted", [] { return SineOgg(); }, 0, false},
    {"ModMuted", [] { return fixtures::MakeMod(); }, 0, false},
};

void PrintTo(const TOutputCase& c, std::ostream* os) { *os << c.name; }

class SoundOutput : public ::testing::TestWithParam<TOutputCase> {};

TEST_P(SoundOutput, PlaysAtTheEffectsVolume) {
  const TOutputCase& c = GetParam();
  InFreshAudioProcess([&c](const std::string& wave) -> std::string {
    THostValues host;
    host.sfx = c.sfx;
    InstallHost(host);
    TFakePak pak;
    // The location has no extension, so the loader has to tell wave, Ogg and module data apart by
    // their content.
    pak.Add("pak::Bin\\sfx\\effect", c.make());
    if (CreateAudio("ignored") != 1) return "no audio driver";
    SoundRef s = LoadSound("pak::Bin\\sfx\\effect", 0);
    if (!s || !s->_sound) return "not loaded";
    AudioChannelRef ch = PlaySound(s);
    // An exact comparison works because the factors 1 and 0 give 0.5 and 0, which a float holds
    // without rounding.
    if (!ch || ch->Volume() != c.sfx * 0.5f) return "wrong channel volume";
    if (!WaitForEnd(ch)) return "never ended";
    SetAudioDriver("Null");  // closes the device, which completes the file
    fixtures::TCapture capture = fixtures::ReadCapture(wave);
    // Asks for at least 4410 samples. An empty capture has a peak of 0 and would otherwise pass as
    // correctly muted.
    if (capture.samples.size() < static_cast<size_t>(RATE / 10)) return "output too short";
    double rms = fixtures::Rms(capture);
    int peak = fixtures::PeakAbs(capture);
    if (c.audible && rms < 500) return "silent output, rms " + std::to_string(rms);
    // Muted means that every sample is zero, so the peak is tested and not the average, which a
    // short click would hardly move.
    if (!c.audible && peak != 0) return "sound while muted, peak " + std::to_string(peak);
    ResetSoundHost();
    return "";
  });
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundOutput, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Music fades in through the real output while muted effects stay silent.
TEST(SoundOutputMusic, MusicIsAudibleWhileEffectsAreMuted) {
  InFreshAudioProcess([](const std::string& wave) -> std::string {
    THostValues host;
    host.sfx = 0;
    InstallHost(host);
    TFakePak pak;
    pak.Add("pak::music", SineWav(0.1));
    if (CreateAudio("FMOD") != 1) return "no audio driver";
    PlayBGM("pak::music");
    if (!BGMChannel) return "no music channel";
    // Thirty ticks bring the volume to 30 x 0.02 = 0.6. The pauses are needed because the output
    // runs in real time and would otherwise record next to nothing.
    for (int i = 0; i < 30; ++i) {
      UpdateBGM();
      std::this_thread::sleep_for(10ms);
    }
    ResetSound();
    // The capture is complete only after the device is closed, so this has to come before the file
    // is read.
    SetAudioDriver("Null");
    double rms = fixtures::Rms(fixtures::ReadCapture(wave));
    if (rms < 200) return "music silent, rms " + std::to_string(rms);
    ResetSoundHost();
    return "";
  });
}

// Muted music never sounds, not even while it starts.
TEST(SoundOutputMusic, MutedMusicIsSilent) {
  InFreshAudioProcess([](const std::string& wave) -> std::string {
    THostValues host;
    host.bgm = 0;
    InstallHost(host);
    TFakePak pak;
    pak.Add("pak::music", SineWav(0.1));
    if (CreateAudio("FMOD") != 1) return "no audio driver";
    // Starts a track, switches to another and goes back, so new channels and tracks that are
    // fading out are both covered.
    for (const char* track : {"pak::music", "pak::music2", "pak::music"}) {
      pak.Add("pak::music2", SineWav(0.2));
      PlayBGM(track);
      for (int i = 0; i < 10; ++i) {
        UpdateBGM();
        std::this_thread::sleep_for(10ms);
      }
    }
    ResetSound();
    SetAudioDriver("Null");
    fixtures::TCapture capture = fixtures::ReadCapture(wave);
    if (capture.samples.size() < static_cast<size_t>(RATE / 10)) return "output too short";
    // A single sample above zero fails, so a new music channel must already be at volume 0 when it
    // starts to play.
    if (int peak = fixtures::PeakAbs(capture); peak != 0) return "music while muted, peak " + std::to_string(peak);
    ResetSoundHost();
    return "";
  });
}

// "Audio:Driver" names the output: a device of this machine (in any case)
// is opened; the setting's default "audio", an older driver's name or a
// device the machine lacks open the default output.
TEST(SoundOutputDevice, TheSettingNamesTheOutputAndUnknownNamesAreTheDefault) {
  InFreshAudioProcess([](const std::string&) -> std::string {
    THostValues host;
    InstallHost(host);
    const std::vector<std::string> devices = AudioOutputDevices();
    if (devices.empty()) return "no device listed";
    const std::string device = devices[0];
    std::string upper = device;
    // toupper is undefined for negative values, which a plain char can hold for letters outside
    // ASCII.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& setting : {device, upper, std::string("audio"), std::string("FMOD"), std::string("No Such Device")}) {
      // A match in any case gives the device's name as the system lists it, and an empty result
      // stands for the default output.
      if (AudioOutputOf(setting) != (setting == device || setting == upper ? device : "")) return "output of " + setting;
      if (CreateAudio(setting) != 1) return "no audio for " + setting;
      if (AudioOutputDeviceName().empty()) return "no device open for " + setting;
      // Closes the device after each setting, so the next CreateAudio has to open one itself and
      // cannot pass on a device left from the round before.
      SetAudioDriver("Null");
      if (!AudioOutputDeviceName().empty()) return "a device left open";
    }
    ResetSoundHost();
    return "";
  });
}

// Without an output device the game goes on without sound.
TEST(SoundNoDevice, CreateAudioFailsAndSoundsStaySilent) {
  std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The environment is changed inside the child, before its first use of OpenAL Soft, and so does
  // not reach the other tests. When no device opens, CreateAudio returns 0 and the driver is
  // "Null", yet sounds still load and their channels still report that they play, so callers need
  // no separate path for a machine without sound.
  EXPECT_EXIT(
      {
        setenv("ALSOFT_DRIVERS", "wave", 1);  // the wave writer without a file cannot open
        setenv("ALSOFT_CONF", "/dev/null", 1);
        setenv("ALSOFT_LOGLEVEL", "0", 1);
        THostValues host;
        InstallHost(host);
        TFakePak pak;
        pak.Add("pak::x.wav", SineWav());
        int created = CreateAudio("FMOD");
        SoundRef s = LoadSound("pak::x.wav");
        AudioChannelRef ch = PlaySound(s);
        bool fine = created == 0 && AudioDriverName() == "Null" && s && ch && ch->Playing();
        ResetSoundHost();
        std::exit(fine ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
