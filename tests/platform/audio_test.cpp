/*
 * Builds small WAV, Ogg and module files in memory, loads them with LoadAudioSound and checks the
 * output or the state of the resulting sounds and channels. The output tests use the "FMOD"
 * driver, which plays into a wave file that is complete only once the device is closed, so they
 * play, wait, switch to "Null" and then measure the capture. The loading and null-driver tests
 * select "Null" themselves and measure no output. The selected driver is shared by the whole
 * process, so a test must set the one it needs and not rely on what ran before.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Audio.h"
#include "support/audio_fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int RATE = 44100;

// At RATE the default 441 Hz makes one cycle exactly 100 frames long, and 0.25 seconds gives 11025
// frames.
std::vector<uint8_t> SineWav(int channels = 1, int bits = 16, double seconds = 0.25, double freq = 441) {
  return fixtures::MakeWav(fixtures::Sine(freq, RATE, seconds, channels), channels, RATE, bits);
}
std::vector<uint8_t> SineOgg(int channels = 2, double seconds = 0.25) {
  return fixtures::MakeOgg(fixtures::Sine(441, RATE, seconds, channels), channels, RATE);
}

// Overwrites four bytes, lowest first, as WAV fields are stored. Nothing checks the range, so at +
// 4 must not exceed the size of the buffer.
void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Patch16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xff;
  b[at + 1] = v >> 8;
}

// Polls until the channel stops and returns false after the limit, so a sound that never ends
// fails its test and does not hang it. A null channel counts as not playing and returns true at
// once.
bool WaitForEnd(const AudioChannelRef& ch, std::chrono::milliseconds limit = 5000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (ChannelPlaying(ch)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Plays through OpenAL Soft into the wave writer's file.
class AudioOutput : public ::testing::Test {
 protected:
  // Going through "Null" closes a device that is still open, so "FMOD" starts with a new one.
  // Tests that capture several times call this again for each round.
  void SetUp() override {
    fixtures::ProcessWaveOutput();
    ASSERT_EQ(SetAudioDriver("Null"), 1);
    ASSERT_EQ(SetAudioDriver("FMOD"), 1);
    ASSERT_EQ(AudioDriverName(), "FMOD");
  }
  // After Finish the driver is already "Null". This closes the device for tests that stop early or
  // do not call Finish.
  void TearDown() override { SetAudioDriver("Null"); }

  AudioSoundRef Load(const std::vector<uint8_t>& bytes, int flags = 0) {
    std::string why;
    AudioSoundRef s = LoadAudioSound(bytes, flags, &why);
    // ASSERT macros return without a value and cannot be used in this function, so a failed load
    // is reported but still returns null. Callers that go on to use the sound check it themselves.
    EXPECT_TRUE(s) << why;
    return s;
  }
  // Closes the device, which completes the file, and reads it back.
  fixtures::TCapture Finish() {
    EXPECT_EQ(SetAudioDriver("Null"), 1);
    return fixtures::ReadCapture(fixtures::ProcessWaveOutput());
  }
};

struct TFormatCase {
  const char* name;
  // Lambdas without captures convert to this plain function pointer, so the table holds only
  // recipes and the file data is built when a test runs.
  std::vector<uint8_t> (*make)();
  int flags;
  bool streamed;
};

const TFormatCase FORMAT_CASES[] = {
    {"Wav16Mono", [] { return SineWav(1, 16); }, 0, false},
    {"Wav8Stereo", [] { return SineWav(2, 8); }, 0, false},
    {"OggStereo", [] { return SineOgg(2); }, 0, false},
    {"OggMonoStreamed", [] { return SineOgg(1); }, SOUND_STREAM, true},
    {"Mod", [] { return fixtures::MakeMod(); }, 0, false},
    {"ModStreamed", [] { return fixtures::MakeMod(); }, SOUND_STREAM, true},
    {"S3m", [] { return fixtures::MakeS3m(); }, 0, false},
    {"ItStreamed", [] { return fixtures::MakeIt(); }, SOUND_STREAM, true},
};

// GoogleTest finds this by its name and argument type and prints the case's name with it, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.name; }

class AudioFormats : public AudioOutput, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(AudioFormats, PlaysAudiblyToTheEnd) {
  AudioSoundRef s = Load(GetParam().make(), GetParam().flags);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Streamed(), GetParam().streamed);
  AudioChannelRef ch = s->Play();
  ASSERT_TRUE(ch);
  EXPECT_TRUE(ChannelPlaying(ch));
  ASSERT_TRUE(WaitForEnd(ch));
  fixtures::TCapture c = Finish();
  // The capture has two channels whatever the source has, so the mono cases expect 2 as well.
  EXPECT_EQ(c.channels, 2);
  // A tenth of a second's worth of samples is a lower bound that even the shorter files pass, and
  // it rules out a capture that is nearly empty.
  EXPECT_GT(c.samples.size(), static_cast<size_t>(RATE / 10));
  EXPECT_GT(fixtures::Rms(c), 500.0);
}

TEST_P(AudioFormats, VolumeZeroIsSilent) {
  AudioSoundRef s = Load(GetParam().make(), GetParam().flags);
  ASSERT_TRUE(s);
  // Cue leaves the channel waiting, so the volume is 0 before the first sample is mixed. With
  // Play, a little sound could get out first and the peak would not be exactly 0.
  AudioChannelRef ch = s->Cue();
  ch->SetVolume(0);
  ch->Resume();
  ASSERT_TRUE(WaitForEnd(ch));
  fixtures::TCapture c = Finish();
  // An empty capture would have a peak of 0 too, so the length shows that something was really
  // written.
  EXPECT_GT(c.samples.size(), static_cast<size_t>(RATE / 10));
  EXPECT_EQ(fixtures::PeakAbs(c), 0);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, AudioFormats, ::testing::ValuesIn(FORMAT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioOutput, CuedChannelStaysSilentUntilResumed) {
  AudioSoundRef s = Load(SineWav());
  AudioChannelRef ch = s->Cue();
  EXPECT_TRUE(ch->Playing());
  // The sound lasts 250 ms, so had it been running silently it would be over by now. Still playing
  // after 300 ms means it has not left its start.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(ch->Playing());  // still waiting at its start
  fixtures::TCapture c = Finish();
  EXPECT_GT(c.samples.size(), static_cast<size_t>(RATE / 10));
  EXPECT_EQ(fixtures::PeakAbs(c), 0);
}

TEST_F(AudioOutput, RateChangesPitch) {
  for (float rate : {1.0f, 2.0f}) {
    SCOPED_TRACE(rate);
    // Finish closed the device in the previous round, so each round needs it opened again to get a
    // capture of its own.
    SetUp();
    AudioSoundRef s = Load(SineWav(1, 16, 0.5, 441));
    AudioChannelRef ch = s->Cue();
    ch->SetRate(rate);
    ch->Resume();
    ASSERT_TRUE(WaitForEnd(ch));
    double hz = fixtures::CrossingsPerSecond(Finish());
    // The tolerance is 5 percent: about 22 Hz around 441 at rate 1 and about 44 Hz around 882 at
    // rate 2.
    EXPECT_NEAR(hz, 441 * rate, 441 * rate * 0.05);
  }
}

TEST_F(AudioOutput, PanMovesMonoSoundsBetweenSpeakers) {
  for (float pan : {-1.0f, 1.0f}) {
    SCOPED_TRACE(pan);
    SetUp();
    AudioSoundRef s = Load(SineWav());
    AudioChannelRef ch = s->Cue();
    ch->SetPan(pan);
    ch->Resume();
    ASSERT_TRUE(WaitForEnd(ch));
    fixtures::TCapture c = Finish();
    // Channel 0 is the left speaker and 1 the right. The favoured side must have more than four
    // times the level of the other, so some leakage is accepted.
    double left = fixtures::Rms(c, 0), right = fixtures::Rms(c, 1);
    if (pan < 0) EXPECT_GT(left, 4 * right);
    else EXPECT_GT(right, 4 * left);
  }
}

// A sound played without keeping its channel plays to its end.
TEST_F(AudioOutput, DroppedChannelKeepsPlaying) {
  {
    // The sound and its channel are both released at the end of this block, while the sound has
    // only just begun.
    AudioSoundRef s = Load(SineWav(1, 16, 0.2));
    s->Play();
  }
  // No channel is left to ask, so the test waits a fixed time, twice the 200 ms the sound lasts.
  std::this_thread::sleep_for(400ms);
  EXPECT_GT(fixtures::Rms(Finish()), 500.0);
}

TEST_F(AudioOutput, LoopedSoundsPlayUntilStopped) {
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int flags;
  } cases[] = {
      {"wav", SineWav(1, 16, 0.1), SOUND_LOOP},
      {"ogg streamed", SineOgg(2, 0.1), SOUND_LOOP | SOUND_STREAM},
      {"mod streamed", fixtures::MakeMod(4, 1), SOUND_LOOP | SOUND_STREAM},
      {"it", fixtures::MakeIt(4, 1), SOUND_LOOP},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSoundRef s = Load(c.bytes, c.flags);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Looped());
    AudioChannelRef ch = s->Play();
    std::this_thread::sleep_for(350ms);  // several times the sound's length
    EXPECT_TRUE(ch->Playing());
    ch->Pause();
    // A paused channel still counts as playing. Only the end of the sound, a stop or the closing
    // of the driver makes this false.
    EXPECT_TRUE(ch->Playing());
    ch->Resume();
    ch->Stop();
    EXPECT_FALSE(ch->Playing());
    ch->Resume();  // nothing to resume after a stop
    EXPECT_FALSE(ch->Playing());
  }
  // The device stays open through all the cases, so this one capture covers the four of them
  // together.
  EXPECT_GT(fixtures::Rms(Finish()), 500.0);
}

// One channel plays one sound at a time: playing on it replaces the old one.
TEST_F(AudioOutput, GivenChannelIsReused) {
  AudioSoundRef loop = Load(SineWav(1, 16, 0.1), SOUND_LOOP);
  AudioSoundRef once = Load(SineWav(1, 16, 0.05));
  AudioChannelRef ch = AllocChannel();
  EXPECT_FALSE(ch->Playing());
  EXPECT_EQ(loop->Play(ch), ch);
  EXPECT_EQ(once->Play(ch), ch);
  // The looping sound would never end by itself, so this would run into the time limit if it were
  // still on the channel.
  EXPECT_TRUE(WaitForEnd(ch));  // the looping sound is gone
}

// OpenAL Soft has a fixed number of voices; past it channels are silent but real.
TEST_F(AudioOutput, RunningOutOfVoicesGivesSilentChannels) {
  AudioSoundRef s = Load(SineWav(1, 16, 0.05));
  std::vector<AudioChannelRef> held;
  // Every channel is held, so none of the voices can be handed out again while the loop runs. An
  // allocated channel must be non-null even when no voice is left for it.
  for (int i = 0; i < 600; ++i) {
    held.push_back(AllocChannel());
    ASSERT_TRUE(held.back());
  }
  AudioChannelRef spare = s->Play(held.back());
  EXPECT_EQ(spare, held.back());
  spare->SetVolume(0.5f);
  // Playing on a channel without a voice returns the channel as usual and accepts settings, but it
  // reports that nothing is playing.
  EXPECT_FALSE(spare->Playing());
  held.clear();
  // spare is a second reference to the last channel, so clearing the list alone would not release
  // that one. Once the channels are gone, their voices can be used again by the plain Play below.
  spare = nullptr;
  AudioChannelRef ch = s->Play();
  EXPECT_TRUE(ch->Playing());
  EXPECT_TRUE(WaitForEnd(ch));
}

// Closing the driver under held sounds and channels leaves them harmless.
TEST_F(AudioOutput, ShutdownSilencesHeldSoundsAndChannels) {
  // Both sounds loop, so when their channels report that they are not playing, the cause is the
  // closed driver and not the end of the sound.
  AudioSoundRef s = Load(SineWav(1, 16, 1.0), SOUND_LOOP);
  AudioSoundRef streamed = Load(SineOgg(), SOUND_LOOP | SOUND_STREAM);
  // Covers a sound held in memory, a streamed one and a channel still waiting at its start.
  AudioChannelRef a = s->Play(), b = streamed->Play(), cued = s->Cue();
  ASSERT_EQ(SetAudioDriver("Null"), 1);
  for (const AudioChannelRef& ch : {a, b, cued}) {
    EXPECT_FALSE(ch->Playing());
    ch->SetVolume(0.5f);
    ch->SetRate(2);
    ch->SetPan(1);
    ch->Resume();
    ch->Pause();
    ch->Stop();
  }
  // A sound made under the closed driver still returns a channel, never null, but it does not
  // play, even with another driver selected.
  AudioChannelRef again = s->Play();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->Playing());
  // The driver opens again and plays new sounds.
  ASSERT_EQ(SetAudioDriver("FMOD"), 1);
  AudioChannelRef fresh = Load(SineWav())->Play();
  EXPECT_TRUE(WaitForEnd(fresh));
  EXPECT_GT(fixtures::Rms(Finish()), 500.0);
}

// Without an output device the driver refuses to start and "Null" stays in
// place; runs in a fresh process because OpenAL Soft reads its set-up once.
TEST(AudioDriver, NoDeviceFailsGracefully) {
  // The style is a global setting of GoogleTest, so it is saved here and put back at the end for
  // the tests that follow.
  std::string style = GTEST_FLAG_GET(death_test_style);
  // This style starts the test program anew for the child, so OpenAL Soft has not yet read its
  // set-up there and the variables set in the block take effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the driver was refused, "Null" is still selected and a sound
  // loaded afterwards plays on it. The parent sees nothing but that exit code.
  EXPECT_EXIT(
      {
        setenv("ALSOFT_DRIVERS", "wave", 1);  // the wave writer without a file cannot open
        setenv("ALSOFT_CONF", "/dev/null", 1);
        setenv("ALSOFT_LOGLEVEL", "0", 1);
        int ok = SetAudioDriver("FMOD");
        AudioSoundRef s = LoadAudioSound(SineWav(), 0);
        bool fine = ok == 0 && AudioDriverName() == "Null" && s && s->Play()->Playing();
        std::exit(fine ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// A name is matched without regard to case but reported in the driver's own spelling. An unknown
// or empty name returns 0 and leaves the current driver in place.
TEST(AudioDriver, ListsDriversAndSelectsByNameWithoutCase) {
  EXPECT_EQ(AudioDrivers(), (std::vector<std::string>{"FMOD", "Null"}));
  EXPECT_EQ(SetAudioDriver("null"), 1);
  EXPECT_EQ(AudioDriverName(), "Null");
  EXPECT_EQ(SetAudioDriver("DirectSound"), 0);
  EXPECT_EQ(SetAudioDriver(""), 0);
  EXPECT_EQ(AudioDriverName(), "Null");
}

// --- Loading, on the "Null" driver (the same checks run for every driver) ---

TEST(AudioLoad, ReadsEveryFormat) {
  SetAudioDriver("Null");
  std::vector<uint8_t> dataFirst = SineWav(1, 16, 0.1);
  {
    // "data" before "fmt ", with an odd-sized unknown chunk and its pad byte between.
    std::vector<uint8_t> fmt(dataFirst.begin() + 12, dataFirst.begin() + 36);
    // The generated file has 12 bytes of RIFF header, then 24 bytes of "fmt " chunk (8 of header,
    // 16 of fields), then the data chunk from 36 to the end.
    std::vector<uint8_t> data(dataFirst.begin() + 36, dataFirst.end());
    std::vector<uint8_t> b(dataFirst.begin(), dataFirst.begin() + 12);
    b.insert(b.end(), data.begin(), data.end());
    // Chunks start at even offsets, so a size of 3 is followed by one pad byte that the size does
    // not count. A reader that forgot it would look for "fmt " one byte too early.
    const uint8_t odd[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    b.insert(b.end(), std::begin(odd), std::end(odd));
    b.insert(b.end(), fmt.begin(), fmt.end());
    dataFirst = b;
  }
  // The stream flag is a request: a short WAV stays in memory in spite of it, while the Ogg and
  // module cases follow it.
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int flags;
    int channels, rate;
    int64_t frames;  // -1: only check that it is positive
    bool loop, streamed;
  } cases[] = {
      {"wav 16 mono", SineWav(1, 16, 0.25), 0, 1, RATE, RATE / 4, false, false},
      {"wav 8 stereo looped", SineWav(2, 8, 0.25), SOUND_LOOP, 2, RATE, RATE / 4, true, false},
      {"wav chunks out of order", dataFirst, 0, 1, RATE, RATE / 10, false, false},
      {"wav not streamed on request", SineWav(), SOUND_STREAM | SOUND_HARDWARE, 1, RATE, RATE / 4, false, false},
      {"wav 22050 Hz", fixtures::MakeWav(fixtures::Sine(441, 22050, 0.1, 1), 1, 22050, 16), 0, 1, 22050, 2205, false, false},
      {"ogg stereo", SineOgg(2), 0, 2, RATE, RATE / 4, false, false},
      {"ogg streamed looped", SineOgg(1), SOUND_STREAM | SOUND_LOOP, 1, RATE, RATE / 4, true, true},
      {"mod", fixtures::MakeMod(8, 2), 0, 2, 44100, -1, false, false},
      {"mod streamed", fixtures::MakeMod(8, 2), SOUND_STREAM, 2, 44100, -1, false, true},
      {"s3m", fixtures::MakeS3m(8, 2), 0, 2, 44100, -1, false, false},
      {"it looped", fixtures::MakeIt(8, 2), SOUND_LOOP, 2, 44100, -1, true, false},
      {"it streamed", fixtures::MakeIt(8, 2), SOUND_STREAM, 2, 44100, -1, false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    AudioSoundRef s = LoadAudioSound(c.bytes, c.flags, &why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->Channels(), c.channels);
    EXPECT_EQ(s->Rate(), c.rate);
    // WAV and Ogg lengths are exact: 0.25 seconds at 44100 is 11025 frames, and 0.1 at 22050 is
    // 2205. Modules are rendered, so their length need only lie within 4410 frames of 17640.
    if (c.frames >= 0) EXPECT_EQ(s->Length(), c.frames);
    else EXPECT_NEAR(static_cast<double>(s->Length()), 0.4 * 44100, 0.1 * 44100);  // 8 rows, 2 ticks of 20 ms each, and a little
    EXPECT_EQ(s->Looped(), c.loop);
    EXPECT_EQ(s->Streamed(), c.streamed);
  }
}

TEST(AudioLoad, LongSoundsAreStreamed) {
  SetAudioDriver("Null");
  // 14 seconds of 44100 frames with two channels of two bytes make 2,469,600 bytes, over the
  // 2,097,152 of 2 MiB.
  std::vector<uint8_t> ogg = fixtures::MakeOgg(fixtures::Sine(441, 44100, 14, 2, 0.2f), 2, 44100);  // > 2 MiB as PCM
  AudioSoundRef s = LoadAudioSound(ogg, 0);
  ASSERT_TRUE(s);
  // No stream flag was given, so the size alone decided it. The length is still known exactly
  // without the whole sound being held in memory.
  EXPECT_TRUE(s->Streamed());
  EXPECT_EQ(s->Length(), 14 * 44100);
}

TEST(AudioLoad, RejectsDamagedFilesWithAReason) {
  SetAudioDriver("Null");
  std::vector<uint8_t> wav = SineWav(1, 16, 0.1);
  std::vector<uint8_t> ogg = SineOgg(1, 0.1);
  std::vector<uint8_t> mod = fixtures::MakeMod();
  // Offsets in the generated WAV: fmt chunk at 12, its fields from 20, data chunk at 36.
  auto wavWith = [&](auto change) {
    // Each case changes its own copy, so the patches do not add up and every refusal has a single
    // cause.
    std::vector<uint8_t> b = wav;
    change(b);
    return b;
  };
  // The length is limited to the size of the source, so asking for more than there is returns the
  // whole file and does not read past its end.
  auto prefix = [](const std::vector<uint8_t>& b, size_t n) { return std::vector<uint8_t>(b.begin(), b.begin() + std::min(n, b.size())); };
  std::vector<uint8_t> garbage(4096);
  uint32_t seed = 12345;
  // The fixed seed gives the same bytes in each run. The top byte is taken because the low bits of
  // such a generator repeat after a short period.
  for (auto& g : garbage) g = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);

  // The patched WAV fields are the chunk size at 16, format at 20, channels at 22, rate at 24,
  // block align at 32, bits at 34 and data size at 40. In a MOD file the song length is at 950,
  // the 128-entry order table starts at 952 and the format mark is at 1080, so a length of 200
  // runs past the table.
  struct {
    const char* name;
    // Sizes near the top of the 32-bit range test the bounds checks for overflow: the data starts
    // at 44, and 44 + 0xffffffff wraps to 43 in 32 bits, which would look like a valid end.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"RIFF only", prefix(wav, 4)},
      {"wav header only", prefix(wav, 12)},
      {"wav cut inside fmt", prefix(wav, 30)},
      {"wav cut inside data", prefix(wav, 100)},
      {"wav data size past the end", wavWith([](auto& b) { Patch32(b, 40, 0x7fffffff); })},
      {"wav data size all ones", wavWith([](auto& b) { Patch32(b, 40, 0xffffffff); })},
      {"wav fmt size past the end", wavWith([](auto& b) { Patch32(b, 16, 0xfffffff0); })},
      {"wav fmt too short", wavWith([](auto& b) { Patch32(b, 16, 8); })},
      {"wav float samples", wavWith([](auto& b) { Patch16(b, 20, 3); })},
      {"wav 24-bit", wavWith([](auto& b) { Patch16(b, 34, 24); })},
      {"wav 6 channels", wavWith([](auto& b) { Patch16(b, 22, 6); })},
      {"wav no channels", wavWith([](auto& b) { Patch16(b, 22, 0); })},
      {"wav rate 0", wavWith([](auto& b) { Patch32(b, 24, 0); })},
      {"wav rate huge", wavWith([](auto& b) { Patch32(b, 24, 0xffffffff); })},
      {"wav bad block align", wavWith([](auto& b) { Patch16(b, 32, 7); })},
      {"wav empty data", wavWith([](auto& b) { Patch32(b, 40, 0); b.resize(44); })},
      {"wav no data chunk", prefix(wav, 36)},
      {"wav no fmt chunk", wavWith([](auto& b) { std::memcpy(b.data() + 12, "junk", 4); })},
      {"wav two data chunks", wavWith([](auto& b) { std::vector<uint8_t> d(b.begin() + 36, b.end()); b.insert(b.end(), d.begin(), d.end()); })},
      {"riff of another kind", wavWith([](auto& b) { std::memcpy(b.data() + 8, "AVI ", 4); })},
      {"OggS only", prefix(ogg, 4)},
      {"ogg first page only", prefix(ogg, 58)},
      {"ogg headers cut", prefix(ogg, ogg.size() / 3)},
      {"ogg identification garbled", [&] { auto b = ogg; for (size_t i = 28; i < 58; ++i) b[i] ^= 0x5a; return b; }()},
      {"OggS then garbage", [&] { auto b = garbage; std::memcpy(b.data(), "OggS", 4); return b; }()},
      {"mod cut in the header", prefix(mod, 600)},
      {"mod magic garbled", [&] { auto b = mod; std::memset(b.data() + 1080, 0xff, 4); return b; }()},
      {"mod order past the patterns", [&] { auto b = mod; b[952] = 200; return b; }()},
      {"mod song length past the order table", [&] { auto b = mod; b[950] = 200; return b; }()},
      {"mod cut before the patterns", prefix(mod, 1084)},
      {"mod with no orders", [&] { auto b = mod; b[950] = 0; return b; }()},
      {"it cut in the header", prefix(fixtures::MakeIt(), 0x80)},
      {"s3m cut in the header", prefix(fixtures::MakeS3m(), 0x40)},
      {"IMPM then garbage", [&] { auto b = garbage; std::memcpy(b.data(), "IMPM", 4); return b; }()},
      {"garbage", garbage},
      {"text", [] { std::string t = "this is not a sound file at all\n"; return std::vector<uint8_t>(t.begin(), t.end()); }()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // Streaming must not put off the refusal: damage has to be found while loading, not later
    // during playback.
    for (int flags : {0, SOUND_STREAM | SOUND_LOOP}) {
      // Cleared for each pass, so a reason left by the first cannot satisfy the check in the
      // second.
      why.clear();
      EXPECT_EQ(LoadAudioSound(c.bytes, flags, &why), nullptr);
      EXPECT_FALSE(why.empty());
    }
  }
  EXPECT_EQ(LoadAudioSound(garbage, 0), nullptr);  // no error text wanted
}

// Every damaged copy of a good file either loads as a sane sound or is
// refused; decoding never reads outside the buffer (run under the sanitizers).
TEST(AudioLoad, SurvivesDamagedCopies) {
  SetAudioDriver("Null");
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } sources[] = {{"wav", SineWav(2, 16, 0.05)}, {"ogg", SineOgg(2, 0.05)}, {"mod", fixtures::MakeMod(4, 1)},
                 {"s3m", fixtures::MakeS3m(4, 1)}, {"it", fixtures::MakeIt(4, 1)}};
  // The seed is fixed, so a failing round can be repeated. The rounds of all five formats draw
  // from one sequence, so changing a source also changes the damage done to those after it.
  uint32_t seed = 99;
  // The lowest 8 bits are dropped as the least random, leaving values of 24 bits.
  auto next = [&] { return (seed = seed * 1664525 + 1013904223) >> 8; };
  for (auto& src : sources) {
    SCOPED_TRACE(src.name);
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> b = src.bytes;
      // One round in three also cuts the file. The new size can be anything from 0 to one less
      // than the old, so b may end up empty.
      if (round % 3 == 0) b.resize(next() % b.size());
      int hits = 1 + next() % 4;
      // The test for an empty buffer guards the remainder below, which would otherwise divide by
      // zero. Odd rounds hit anywhere in the file and even rounds the first 1100 bytes, enough to
      // cover the 1084-byte header of a MOD file.
      for (int i = 0; i < hits && !b.empty(); ++i) {
        // Mostly in the headers, where the lengths and counts are.
        size_t at = next() % (round % 2 ? b.size() : std::min<size_t>(b.size(), 1100));
        b[at] = static_cast<uint8_t>(next());
      }
      // One round in four asks for streaming, so damaged data also goes through that way of
      // loading.
      AudioSoundRef s = LoadAudioSound(b, round % 4 == 1 ? SOUND_STREAM : 0);
      if (!s) continue;
      EXPECT_TRUE(s->Channels() == 1 || s->Channels() == 2);
      EXPECT_GT(s->Rate(), 0);
    }
  }
}

TEST(AudioNullDriver, ChannelsKeepStateAndEndWithTheirSound) {
  SetAudioDriver("Null");
  AudioSoundRef shortSound = LoadAudioSound(SineWav(1, 16, 0.02), 0);
  AudioSoundRef looped = LoadAudioSound(SineWav(1, 16, 0.02), SOUND_LOOP);
  ASSERT_TRUE(shortSound && looped);

  AudioChannelRef a = shortSound->Play();
  AudioChannelRef b = looped->Play();
  AudioChannelRef cued = shortSound->Cue();
  // 80 ms is four times the length of the sounds, so the plain one must be over although no device
  // plays it. The looped and the cued ones must still count as playing.
  std::this_thread::sleep_for(80ms);
  EXPECT_FALSE(a->Playing());
  EXPECT_TRUE(b->Playing());
  EXPECT_TRUE(cued->Playing());
  b->Stop();
  EXPECT_FALSE(b->Playing());

  AudioChannelRef ch = AllocChannel();
  EXPECT_FALSE(ch->Playing());
  // One input goes to all three setters, each with its own range: volume 0 to 1, rate 1/64 to 16,
  // pan -1 to 1. So 2 becomes 1, 2 and 1, and -3 becomes 0, 1/64 and -1. NaN falls back to
  // silence, normal rate and centre.
  struct {
    float in, volume, rate, pan;
  } clamps[] = {{0.5f, 0.5f, 0.5f, 0.5f}, {2, 1, 2, 1}, {-3, 0, 1.0f / 64, -1}, {100, 1, 16, 1}, {NAN, 0, 1, 0}};
  for (auto& c : clamps) {
    SetChannelVolume(ch, c.in);
    SetChannelRate(ch, c.in);
    SetChannelPan(ch, c.in);
    // The values are compared exactly, which works because every expected number, 1/64 included,
    // has an exact float form.
    EXPECT_EQ(ch->Volume(), c.volume) << c.in;
    EXPECT_EQ(ch->Rate(), c.rate) << c.in;
    EXPECT_EQ(ch->Pan(), c.pan) << c.in;
  }
  // Null channels are tolerated by the helpers.
  AudioChannelRef none;
  StopChannel(none);
  PauseChannel(none);
  ResumeChannel(none);
  SetChannelVolume(none, 1);
  SetChannelRate(none, 1);
  SetChannelPan(none, 1);
  EXPECT_FALSE(ChannelPlaying(none));
}

TEST(AudioNullDriver, ChannelsAreRegisteredObjects) {
  SetAudioDriver("Null");
  // Held through the base reference, so the checks below depend on the type recorded in the object
  // at run time and not on the declared one.
  ObjectRef ch = AllocChannel();
  EXPECT_TRUE(ch->IsA<TAudioChannel>());
  EXPECT_TRUE(ObjectCast<TAudioChannel>(ch));
  // Looking the type up by name must give the very same type object, as the addresses are
  // compared.
  EXPECT_EQ(TTypeId::ForName("TAudioChannel"), &TAudioChannel::StaticType());
  ObjectRef s = LoadAudioSound(SineWav(), 0);
  EXPECT_TRUE(ObjectCast<TAudioSound>(s));
  // A cast to a class the object does not belong to gives null, so the two kinds cannot be
  // mistaken for each other.
  EXPECT_FALSE(ObjectCast<TAudioChannel>(s));
}

}  // namespace
