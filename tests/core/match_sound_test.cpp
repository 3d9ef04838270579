// What a client hears of the world with the program's own world host joined
// and the effects volume read from the settings, recorded through OpenAL
// Soft's wave writer: a sound of the staged archive that an entity plays in
// the middle of the view, as every actor plays its shots, steps and cries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/GameINIFile.h"
#include "core/Pak.h"
#include "core/Sound.h"
#include "game/GameWorldHost.h"
#include "platform/Audio.h"
#include "support/audio_fixtures.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\rain.wav";

class MatchSound : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::ProcessWaveOutput();
    RegisterPakScheme();
    DisposeAllPakFiles();
    const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
    ASSERT_TRUE(LoadPakFile(archive)) << "no base archive at " << archive << " (built by the \"game\" target)";
    ResetWorldState();
    SetWorldHost(&world);
    SetSoundHost(&sound);
  }
  void TearDown() override {
    ResetSound();
    SetAudioDriver("Null");
    ResetWorldHost();
    ResetSoundHost();
    ResetWorldState();
    DisposeAllPakFiles();
  }
  // An entity in the middle of the view plays the sound; the wave file is
  // read back once it holds a good stretch after the start.
  fixtures::TCapture Play() {
    EXPECT_EQ(SetAudioDriver("Null"), 1);
    EXPECT_EQ(SetAudioDriver("FMOD"), 1);
    ResetSound();
    SoundRef sound = LoadSound(SOUND);
    EXPECT_TRUE(sound && sound->_sound);
    auto source = NewObject<TEntity>();
    source->X = WorldRenderX() + WorldScreenWidth() / 2.0f;
    source->Y = WorldRenderY() + WorldScreenHeight() / 2.0f;
    const std::string& file = fixtures::ProcessWaveOutput();
    const auto start = std::filesystem::file_size(file);
    EXPECT_TRUE(source->PlaySound(sound, 128, 400));
    // A fifth of a second of 44100 Hz 16-bit stereo after the start.
    const std::uintmax_t enough = 44100 * 4 / 5;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::file_size(file) < start + enough && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_GE(std::filesystem::file_size(file), start + enough) << "the wave writer stopped";
    EXPECT_EQ(SetAudioDriver("Null"), 1);
    source->Dispose();
    return fixtures::ReadCapture(file);
  }
  TGameWorldHost world;
  TGameINIFile settings;
  TSettingsSoundHost sound{settings};  // as the engine's start installs it
};

// Effects and music at 0 on the options screen: nothing of the world sounds.
// Effects at full: it is heard.
TEST_F(MatchSound, EffectsAtZeroSilenceTheWorld) {
  settings.Audio_SFXVolume = 1;
  EXPECT_GT(fixtures::PeakAbs(Play()), 1000);
  settings.Audio_SFXVolume = 0;
  settings.Audio_BGMVolume = 0;
  const fixtures::TCapture muted = Play();
  EXPECT_GT(muted.samples.size(), 44100u / 10);
  EXPECT_EQ(fixtures::PeakAbs(muted), 0);
}

}  // namespace
