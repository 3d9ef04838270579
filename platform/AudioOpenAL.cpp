// The "FMOD" driver: output through OpenAL Soft.
//
// One device and context at a time. Channels are AL sources; decoded sounds
// are AL buffers; streamed sounds get a small ring of buffers per channel,
// refilled by the feeder thread, which also lets go of channels whose sound
// has ended. Every AL call is made under one lock, so the game thread and the
// feeder never interleave.
#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/AudioDriver.h"

namespace detail {
namespace {

std::recursive_mutex& AudioLock() {
  static auto* lock = new std::recursive_mutex;  // never destroyed: used by destructors at exit
  return *lock;
}
using Lock = std::lock_guard<std::recursive_mutex>;

// The device the next start opens; empty: the system's default.
std::string& WantedDevice() {
  static auto* name = new std::string;
  return *name;
}

constexpr int STREAM_BUFFERS = 4;
constexpr size_t STREAM_FRAMES = 8192;  // per buffer: about 0.19 s at 44.1 kHz
constexpr auto FEED_PERIOD = std::chrono::milliseconds(20);

class TALChannel;

struct TALDevice {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool open = false;
  // Channels that are playing, unpaused: kept alive here so that a sound
  // plays to its end after its caller has dropped the channel.
  std::vector<std::shared_ptr<TALChannel>> active;
  std::thread feeder;
  std::condition_variable_any wake;
  bool quit = false;
};
using DeviceRef = std::shared_ptr<TALDevice>;

ALenum FormatOf(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

class TALSound final : public TAudioSound {
 public:
  TALSound(DeviceRef dev, TSoundData&& data) : _dev(std::move(dev)) {
    _channels = data.channels;
    _rate = data.rate;
    _length = data.frames;
    _loop = data.loop;
    _streamed = data.streamed;
    Lock lock(AudioLock());
    if (!_dev->open) return;
    if (_streamed) {
      _file = std::move(data.file);
      return;
    }
    alGetError();
    alGenBuffers(1, &_buffer);
    if (alGetError() != AL_NO_ERROR) {
      _buffer = 0;
      throw TAudioError("the audio device has no room for the sound");
    }
    size_t bytes = data.pcm.size() * sizeof(int16_t);
    if (bytes > 0x7fffffff) bytes = 0x7fffffff / (2 * _channels) * (2 * _channels);
    alBufferData(_buffer, FormatOf(_channels), data.pcm.data(), static_cast<ALsizei>(bytes), _rate);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &_buffer);
      _buffer = 0;
      throw TAudioError("the audio device refused the sound");
    }
  }
  ~TALSound() override {
    Lock lock(AudioLock());
    if (_dev->open && _buffer) alDeleteBuffers(1, &_buffer);
  }
  AudioChannelRef Cue(const AudioChannelRef& channel) override;

  const DeviceRef& Device() const { return _dev; }
  ALuint Buffer() const { return _buffer; }
  const std::shared_ptr<const std::vector<uint8_t>>& File() const { return _file; }

 private:
  DeviceRef _dev;
  ALuint _buffer = 0;
  std::shared_ptr<const std::vector<uint8_t>> _file;
};

class TALChannel final : public TAudioChannel {
 public:
  explicit TALChannel(DeviceRef dev) : _dev(std::move(dev)) {
    Lock lock(AudioLock());
    if (!_dev->open) return;
    alGetError();
    alGenSources(1, &_source);
    if (alGetError() != AL_NO_ERROR) {
      _source = 0;
      return;
    }
    // Plain stereo playback: no distance model, no Doppler, centred.
    alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(_source, AL_ROLLOFF_FACTOR, 0);
    alSource3f(_source, AL_POSITION, 0, 0, 0);
    alSourcef(_source, AL_GAIN, _volume);
    alSourcef(_source, AL_PITCH, _rate);
  }
  ~TALChannel() override {
    Lock lock(AudioLock());
    if (!_dev->open || !_source) return;
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    DropStream();
    alDeleteSources(1, &_source);
  }

  const DeviceRef& Device() const { return _dev; }
  bool HasSource() const { return _source != 0; }

  // Puts sound on the channel, paused at its start.
  void Start(std::shared_ptr<TALSound> sound) {
    Lock lock(AudioLock());
    StopLocked();
    if (!Usable()) return;
    if (sound->Streamed()) {
      try {
        _decoder = OpenAudioDecoder(*sound->File(), sound->Looped());
      } catch (const TAudioError&) {
        return;  // checked at load, so this is not expected; the channel stays idle
      }
      alSourcei(_source, AL_LOOPING, AL_FALSE);
      alGetError();
      ALuint buffers[STREAM_BUFFERS];
      alGenBuffers(STREAM_BUFFERS, buffers);
      if (alGetError() != AL_NO_ERROR) {
        _decoder = nullptr;
        return;
      }
      _free.assign(buffers, buffers + STREAM_BUFFERS);
      _owned = _free;
      _decoderDone = false;
      _scratch.resize(STREAM_FRAMES * sound->Channels());
      _sound = std::move(sound);
      Feed();
    } else {
      alSourcei(_source, AL_BUFFER, static_cast<ALint>(sound->Buffer()));
      alSourcei(_source, AL_LOOPING, sound->Looped() ? AL_TRUE : AL_FALSE);
      _sound = std::move(sound);
    }
    _paused = true;
  }

  void Stop() override {
    Lock lock(AudioLock());
    StopLocked();
  }
  void Pause() override {
    Lock lock(AudioLock());
    if (!_sound || _paused) return;
    // A sound that ended before the feeder noticed must not come back on Resume.
    if (!Usable() || !Poll()) return StopLocked();
    alSourcePause(_source);
    _paused = true;
    Forget();
  }
  void Resume() override {
    Lock lock(AudioLock());
    if (!_sound || !_paused) return;
    if (!Usable()) return StopLocked();
    alSourcePlay(_source);
    _paused = false;
    _dev->active.push_back(std::static_pointer_cast<TALChannel>(shared_from_this()));
  }
  void SetVolume(float volume) override {
    Lock lock(AudioLock());
    _volume = ClampVolume(volume);
    if (Usable()) alSourcef(_source, AL_GAIN, _volume);
  }
  void SetRate(float rate) override {
    Lock lock(AudioLock());
    _rate = ClampRate(rate);
    if (Usable()) alSourcef(_source, AL_PITCH, _rate);
  }
  void SetPan(float pan) override {
    Lock lock(AudioLock());
    _pan = ClampPan(pan);
    // On the unit circle in front of the listener, so only the direction changes.
    if (Usable()) alSource3f(_source, AL_POSITION, _pan, 0, -std::sqrt(1 - _pan * _pan));
  }
  bool Playing() override {
    Lock lock(AudioLock());
    if (!_sound) return false;
    if (!Usable()) {
      StopLocked();
      return false;
    }
    if (_paused) return true;
    if (!Poll()) StopLocked();
    return _sound != nullptr;
  }

  // Feeds a playing channel and tells whether it still sounds. Under the lock.
  bool Poll() {
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    if (!_decoder) return state != AL_STOPPED;
    Feed();
    if (state == AL_PLAYING) return true;
    ALint queued = 0;
    alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
    if (queued == 0) return false;
    alSourcePlay(_source);  // ran dry before the feeder came round: carry on
    return true;
  }

  void StopLocked() {
    if (!_sound) return;
    if (Usable()) {
      alSourceStop(_source);
      alSourcei(_source, AL_BUFFER, 0);
      DropStream();
    }
    _owned.clear();
    _free.clear();
    _decoder = nullptr;
    _sound = nullptr;
    _paused = false;
    Forget();
  }

 private:
  bool Usable() const { return _dev->open && _source != 0; }

  void Forget() {
    std::erase_if(_dev->active, [this](const std::shared_ptr<TALChannel>& c) { return c.get() == this; });
  }

  void DropStream() {
    if (!_owned.empty()) alDeleteBuffers(static_cast<ALsizei>(_owned.size()), _owned.data());
    _owned.clear();
    _free.clear();
  }

  // Takes back the buffers the source has played and refills them.
  void Feed() {
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
      ALuint b = 0;
      alSourceUnqueueBuffers(_source, 1, &b);
      _free.push_back(b);
    }
    while (!_decoderDone && !_free.empty()) {
      size_t got = 0;
      try {
        got = _decoder->Read(_scratch.data(), STREAM_FRAMES);
      } catch (const TAudioError&) {
        got = 0;  // damage later in the file ends the sound there
      }
      if (got < STREAM_FRAMES) _decoderDone = true;
      if (got == 0) break;
      ALuint b = _free.back();
      int channels = _decoder->Channels();
      alBufferData(b, FormatOf(channels), _scratch.data(), static_cast<ALsizei>(got * channels * sizeof(int16_t)), _decoder->Rate());
      alSourceQueueBuffers(_source, 1, &b);
      _free.pop_back();
    }
  }

  DeviceRef _dev;
  ALuint _source = 0;
  std::shared_ptr<TALSound> _sound;  // null when idle
  bool _paused = false;
  std::unique_ptr<TAudioDecoder> _decoder;  // streamed sounds only
  bool _decoderDone = false;
  std::vector<ALuint> _owned, _free;        // the stream's buffers, and those not queued
  std::vector<int16_t> _scratch;
};

AudioChannelRef TALSound::Cue(const AudioChannelRef& channel) {
  Lock lock(AudioLock());
  auto ch = std::dynamic_pointer_cast<TALChannel>(channel);
  if (!ch || ch->Device() != _dev) ch = std::make_shared<TALChannel>(_dev);
  ch->Start(std::static_pointer_cast<TALSound>(shared_from_this()));
  return ch;
}

// Polls every playing channel; those that ended are let go.
void Reap(TALDevice& dev) {
  auto playing = dev.active;
  for (auto& ch : playing)
    if (!ch->Poll()) ch->StopLocked();
}

void FeedLoop(TALDevice* dev) {
  std::unique_lock<std::recursive_mutex> lock(AudioLock());
  while (!dev->quit) {
    Reap(*dev);
    dev->wake.wait_for(lock, FEED_PERIOD, [dev] { return dev->quit; });
  }
}

class TOpenALAudioDriver final : public TAudioDriver {
 public:
  ~TOpenALAudioDriver() override { Shutdown(); }

  bool Startup() override {
    Lock lock(AudioLock());
    auto dev = std::make_shared<TALDevice>();
    const std::string& wanted = WantedDevice();
    if (!wanted.empty()) dev->device = alcOpenDevice(wanted.c_str());
    if (!dev->device) dev->device = alcOpenDevice(nullptr);
    if (!dev->device) return false;
    dev->context = alcCreateContext(dev->device, nullptr);
    if (!dev->context || !alcMakeContextCurrent(dev->context)) {
      if (dev->context) alcDestroyContext(dev->context);
      alcCloseDevice(dev->device);
      return false;
    }
    dev->open = true;
    dev->feeder = std::thread(FeedLoop, dev.get());
    _dev = std::move(dev);
    return true;
  }

  void Shutdown() override {
    if (!_dev) return;
    {
      Lock lock(AudioLock());
      _dev->quit = true;
    }
    _dev->wake.notify_all();
    if (_dev->feeder.joinable()) _dev->feeder.join();
    Lock lock(AudioLock());
    // Sounds and channels still held elsewhere see the device closed and stay
    // silent; the context and the device free their AL objects.
    auto playing = std::move(_dev->active);
    _dev->open = false;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(_dev->context);
    alcCloseDevice(_dev->device);
    _dev->context = nullptr;
    _dev->device = nullptr;
    playing.clear();
    _dev = nullptr;
  }

  std::string DeviceName() const override {
    Lock lock(AudioLock());
    if (!_dev || !_dev->device) return "";
    const ALCchar* name = alcIsExtensionPresent(_dev->device, "ALC_ENUMERATE_ALL_EXT")
                              ? alcGetString(_dev->device, ALC_ALL_DEVICES_SPECIFIER)
                              : alcGetString(_dev->device, ALC_DEVICE_SPECIFIER);
    return name ? name : "";
  }

  AudioSoundRef CreateSound(TSoundData&& data) override {
    if (!_dev) throw TAudioError("the audio driver is not started");
    return std::make_shared<TALSound>(_dev, std::move(data));
  }

  AudioChannelRef AllocChannel() override {
    if (!_dev) throw TAudioError("the audio driver is not started");
    Lock lock(AudioLock());
    auto ch = std::make_shared<TALChannel>(_dev);
    if (!ch->HasSource() && _dev->open) {
      Reap(*_dev);  // voices of sounds that ended since the feeder last looked
      ch = std::make_shared<TALChannel>(_dev);
    }
    return ch;
  }

 private:
  DeviceRef _dev;
};

}  // namespace

std::unique_ptr<TAudioDriver> MakeOpenALAudioDriver() { return std::make_unique<TOpenALAudioDriver>(); }

}  // namespace detail

std::vector<std::string> AudioOutputDevices() {
  detail::Lock lock(detail::AudioLock());
  // The full names where OpenAL Soft offers them, else the short list.
  const ALCchar* list = nullptr;
  if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT")) list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
  else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")) list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
  std::vector<std::string> names;
  // Names one after the other, each ended by a zero, the list by a second one.
  for (const ALCchar* name = list; name && *name; name += std::strlen(name) + 1) names.emplace_back(name);
  return names;
}

void SetAudioOutputDevice(std::string_view name) {
  detail::Lock lock(detail::AudioLock());
  detail::WantedDevice().assign(name);
}
