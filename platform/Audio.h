// Audio drivers, sounds and channels.
//
// The game selects a driver once at start-up by name ("FMOD" is the real
// output, over OpenAL Soft; "Null" plays nothing), loads sounds from whole
// files it has read itself (WAV, Ogg Vorbis, and the tracker modules IT, MOD
// and S3M) and plays or cues them on channels:
//
//   if (!SetAudioDriver("FMOD")) Log("no sound");        // stays on "Null"
//   std::string why;
//   auto sound = LoadAudioSound(bytes, SOUND_LOOP, &why);  // null + why on bad data
//   auto channel = sound->Cue();                            // paused, ready to start
//   channel->SetVolume(0.5f);
//   channel->Resume();
//
// Until a driver is selected, and when selecting one fails, the "Null" driver
// is current: sounds still load (their data is checked) and channels take
// every call but stay silent. A channel keeps playing after the caller drops
// it, until its sound ends or it is stopped. Everything here is called from
// the game's one thread; streamed sounds are fed by the driver's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

// Sound load flags; other bits are accepted and ignored.
constexpr int SOUND_LOOP = 1;       // the sound repeats until its channel is stopped
constexpr int SOUND_HARDWARE = 2;   // accepted for old data; means nothing here
constexpr int SOUND_STREAM = 4;     // decode while playing instead of at load

// Decoded sounds larger than this many bytes of 16-bit PCM are streamed.
constexpr size_t AUDIO_STREAM_THRESHOLD = 2u << 20;

class TAudioChannel;
using AudioChannelRef = std::shared_ptr<TAudioChannel>;

// A loaded sound of the current driver; shared by every channel playing it.
class TAudioSound : public TObject {
  RF_CLASS(TAudioSound, TObject)
 public:
  // Starts the sound on channel (null: a new channel) and returns the channel
  // it plays on. A channel of another driver is left alone and a new one is
  // used. Whatever the channel played before is stopped.
  AudioChannelRef Play(const AudioChannelRef& channel = nullptr);
  // The same, but the channel stays paused until Resume.
  virtual AudioChannelRef Cue(const AudioChannelRef& channel = nullptr) = 0;

  int Channels() const { return _channels; }      // 1 or 2
  int Rate() const { return _rate; }              // sample frames per second
  int64_t Length() const { return _length; }      // sample frames of one pass (estimated for streamed modules), -1 when unknown
  bool Looped() const { return _loop; }
  bool Streamed() const { return _streamed; }

 protected:
  int _channels = 0, _rate = 0;
  int64_t _length = -1;
  bool _loop = false, _streamed = false;
};
using AudioSoundRef = std::shared_ptr<TAudioSound>;

// A voice of the current driver. All calls are harmless on a channel that
// has nothing to play or whose driver has been shut down.
class TAudioChannel : public TObject {
  RF_CLASS(TAudioChannel, TObject)
 public:
  // Ends what the channel plays; the channel can be used again.
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // 0 (silent) .. 1 (as recorded); values outside are clamped, NaN is 0.
  virtual void SetVolume(float volume) = 0;
  // Playback rate: 1 as recorded, 2 an octave up and twice as fast; clamped
  // to 1/64 .. 16.
  virtual void SetRate(float rate) = 0;
  // -1 left .. 0 centre .. 1 right. Only mono sounds move; stereo sounds
  // keep their own channels.
  virtual void SetPan(float pan) = 0;
  // True while a sound is on the channel and has not ended or been stopped;
  // a paused or cued channel counts as playing.
  virtual bool Playing() = 0;
  float Volume() const { return _volume; }
  float Rate() const { return _rate; }
  float Pan() const { return _pan; }

 protected:
  float _volume = 1, _rate = 1, _pan = 0;
};

// Driver names in the order the audio options list them: "FMOD", "Null".
std::vector<std::string> AudioDrivers();
// Makes the named driver (without regard to case) current; the previous one
// is shut down first, which silences its channels and leaves its sounds
// unplayable; selecting the current driver again changes nothing. 1 on
// success; 0 for an unknown name (nothing changes) or when the output device
// cannot be opened (then "Null" is current).
int SetAudioDriver(std::string_view name);
// Name of the current driver ("Null" before any was set).
std::string AudioDriverName();
// The output devices OpenAL Soft reports on this machine, by name, in its
// order; empty when it reports none.
std::vector<std::string> AudioOutputDevices();
// The device the "FMOD" driver opens when it next starts: a name from
// AudioOutputDevices(), or empty for the system's default. When the named
// device cannot be opened the default is opened instead.
void SetAudioOutputDevice(std::string_view name);
// The device the running "FMOD" driver opened; empty when it is not running.
std::string AudioOutputDeviceName();

// Loads a sound from a whole WAV (PCM 8 or 16 bit, mono or stereo), Ogg
// Vorbis or IT/MOD/S3M file held in memory; flags are SOUND_*. Bad or
// unsupported data gives null with the reason in *error (when not null).
AudioSoundRef LoadAudioSound(std::span<const uint8_t> data, int flags, std::string* error = nullptr);
// A new idle channel of the current driver; never null (a silent channel
// when the driver has run out of voices).
AudioChannelRef AllocChannel();

// The channel calls, for callers that hold a channel that may be null
// (they do nothing then; ChannelPlaying gives false).
void StopChannel(const AudioChannelRef& channel);
void PauseChannel(const AudioChannelRef& channel);
void ResumeChannel(const AudioChannelRef& channel);
void SetChannelVolume(const AudioChannelRef& channel, float volume);
void SetChannelRate(const AudioChannelRef& channel, float rate);
void SetChannelPan(const AudioChannelRef& channel, float pan);
bool ChannelPlaying(const AudioChannelRef& channel);
