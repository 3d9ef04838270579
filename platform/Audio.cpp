/*
 * Holds the program's one current audio driver and sends sound loading and channel allocation to
 * it, while the free channel functions forward to whatever channel they are given and accept null.
 * A silent driver is built in as both starting state and fallback: its channels measure playing
 * time against a steady clock, so sounds still end on schedule. SetAudioDriver swaps the driver;
 * sounds and channels stay tied to the one that made them.
 */
#include "platform/Audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/AudioDriver.h"
#include "platform/Text.h"

RF_REGISTER(TAudioSound) {}
RF_REGISTER(TAudioChannel) {}

AudioChannelRef TAudioSound::Play(const AudioChannelRef& channel) {
  AudioChannelRef used = Cue(channel);
  used->Resume();
  return used;
}

namespace detail {

float ClampVolume(float volume) {
  if (!(volume > 0)) return 0;  // NaN too
  return volume > 1 ? 1 : volume;
}

float ClampRate(float rate) {
  // std::clamp would hand NaN back, since its comparisons are all false, so NaN is turned into the
  // normal rate first.
  if (std::isnan(rate)) return 1;
  return std::clamp(rate, 1.0f / 64, 16.0f);
}

float ClampPan(float pan) {
  if (std::isnan(pan)) return 0;
  return std::clamp(pan, -1.0f, 1.0f);
}

namespace {

// --- The "Null" driver: keeps every channel's state, plays nothing. -------

using Clock = std::chrono::steady_clock;

class TNullChannel final : public TAudioChannel {
 public:
  void Start(AudioSoundRef sound) {
    _sound = std::move(sound);
    // Cueing leaves the clock stopped; Resume sets _since before any time is counted. Volume, rate
    // and pan carry over from the previous sound.
    _paused = true;
    _played = 0;
  }
  void Stop() override {
    _sound = nullptr;
    _paused = false;
  }
  void Pause() override {
    if (!_sound || _paused) return;
    Advance();
    _paused = true;
  }
  void Resume() override {
    if (!_sound || !_paused) return;
    _since = Clock::now();
    _paused = false;
  }
  void SetVolume(float volume) override { _volume = ClampVolume(volume); }
  void SetRate(float rate) override {
    // Time already elapsed is counted at the old rate: 2 s at rate 1 followed by 1 s at rate 2
    // make _played 4.
    if (_sound && !_paused) Advance();
    _rate = ClampRate(rate);
  }
  void SetPan(float pan) override { _pan = ClampPan(pan); }
  // Ends when the sound's length has passed in playing time, as a real voice would.
  bool Playing() override {
    if (!_sound) return false;
    if (!_paused) Advance();
    // _played is in seconds, so multiplying by the sound's own rate gives frames: 44100 frames at
    // 22050 per second and channel rate 2 end after 1 s, as 2 * 22050 reaches 44100. Looped sounds
    // and those of unknown length (-1) stay until stopped or replaced. The end is noticed only
    // when Playing is called.
    if (!_sound->Looped() && _sound->Length() >= 0 && _played * _sound->Rate() >= static_cast<double>(_sound->Length()))
      _sound = nullptr;
    return _sound != nullptr;
  }

 private:
  void Advance() {
    Clock::time_point now = Clock::now();
    _played += std::chrono::duration<double>(now - _since).count() * _rate;
    _since = now;
  }
  AudioSoundRef _sound;
  bool _paused = false;
  double _played = 0;  // seconds of the sound played so far
  Clock::time_point _since;
};

class TNullSound final : public TAudioSound {
 public:
  explicit TNullSound(const TSoundData& data) {
    _channels = data.channels;
    _rate = data.rate;
    _length = data.frames;
    _loop = data.loop;
    _streamed = data.streamed;
  }
  AudioChannelRef Cue(const AudioChannelRef& channel) override {
    auto ch = std::dynamic_pointer_cast<TNullChannel>(channel);
    if (!ch) ch = std::make_shared<TNullChannel>();
    // The channel shares ownership, so the sound lives on when the caller drops it;
    // shared_from_this needs a sound owned by a shared_ptr, as CreateSound makes it.
    ch->Start(std::static_pointer_cast<TAudioSound>(shared_from_this()));
    return ch;
  }
};

class TNullAudioDriver final : public TAudioDriver {
 public:
  bool Startup() override { return true; }
  void Shutdown() override {}
  AudioSoundRef CreateSound(TSoundData&& data) override { return std::make_shared<TNullSound>(data); }
  AudioChannelRef AllocChannel() override { return std::make_shared<TNullChannel>(); }
};

// --- Driver selection ------------------------------------------------------

struct TDriverEntry {
  const char* name;
  std::unique_ptr<TAudioDriver> (*make)();
};
// "FMOD" is the name the game's settings and options screen use for real output.
constexpr TDriverEntry DRIVERS[] = {{"FMOD", &MakeOpenALAudioDriver}, {"Null", &MakeNullAudioDriver}};
// Must stay the position of "Null" in DRIVERS, because it is paired with drivers from
// MakeNullAudioDriver.
constexpr size_t NULL_DRIVER = 1;

struct TCurrentDriver {
  std::unique_ptr<TAudioDriver> driver = MakeNullAudioDriver();
  size_t index = NULL_DRIVER;
  ~TCurrentDriver() {
    if (driver) driver->Shutdown();
  }
};

TCurrentDriver& Current() {
  // Built on first use, so static initialisation order does not matter; its destructor shuts the
  // driver down at exit.
  static TCurrentDriver current;
  return current;
}

}  // namespace

std::unique_ptr<TAudioDriver> MakeNullAudioDriver() { return std::make_unique<TNullAudioDriver>(); }

}  // namespace detail

std::vector<std::string> AudioDrivers() {
  std::vector<std::string> names;
  for (const auto& d : detail::DRIVERS) names.emplace_back(d.name);
  return names;
}

int SetAudioDriver(std::string_view name) {
  auto& cur = detail::Current();
  size_t index = std::size(detail::DRIVERS);
  for (size_t i = 0; i < std::size(detail::DRIVERS); ++i)
    if (EqualsNoCase(name, detail::DRIVERS[i].name)) index = i;
  if (index == std::size(detail::DRIVERS)) return 0;
  if (index == cur.index) return 1;
  // The old driver is shut down before the new one starts, and Null takes its place at once, so a
  // failed Startup or an exception below leaves driver and index in agreement. A driver whose
  // Startup fails is destroyed without a Shutdown call.
  cur.driver->Shutdown();
  cur.driver = detail::MakeNullAudioDriver();
  cur.index = detail::NULL_DRIVER;
  try {
    auto driver = detail::DRIVERS[index].make();
    if (!driver->Startup()) return 0;
    cur.driver = std::move(driver);
    cur.index = index;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string AudioDriverName() { return detail::DRIVERS[detail::Current().index].name; }

std::string AudioOutputDeviceName() { return detail::Current().driver->DeviceName(); }

AudioSoundRef LoadAudioSound(std::span<const uint8_t> data, int flags, std::string* error) {
  // Failures end here as null plus a message; bad_alloc is caught ahead of its base std::exception
  // to keep its own text. On success *error is left untouched.
  try {
    return detail::Current().driver->CreateSound(detail::PrepareSound(data, flags));
  } catch (const detail::TAudioError& e) {
    if (error) *error = e.what();
  } catch (const std::bad_alloc&) {
    if (error) *error = "not enough memory for the sound";
  } catch (const std::exception& e) {
    if (error) *error = std::string("sound could not be loaded: ") + e.what();
  }
  return nullptr;
}

AudioChannelRef AllocChannel() { return detail::Current().driver->AllocChannel(); }

void StopChannel(const AudioChannelRef& channel) {
  if (channel) channel->Stop();
}
void PauseChannel(const AudioChannelRef& channel) {
  if (channel) channel->Pause();
}
void ResumeChannel(const AudioChannelRef& channel) {
  if (channel) channel->Resume();
}
void SetChannelVolume(const AudioChannelRef& channel, float volume) {
  if (channel) channel->SetVolume(volume);
}
void SetChannelRate(const AudioChannelRef& channel, float rate) {
  if (channel) channel->SetRate(rate);
}
void SetChannelPan(const AudioChannelRef& channel, float pan) {
  if (channel) channel->SetPan(pan);
}
bool ChannelPlaying(const AudioChannelRef& channel) { return channel && channel->Playing(); }
