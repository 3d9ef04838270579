// Sound effects and background music over the platform audio layer.
//
// Every effect is a TSound, loaded once per location and shared through
// SoundCache; game code plays it with PlaySound (a new channel starts at the
// effects volume) or CueSound (a paused channel to start later). The music
// is one looping channel switched with PlayBGM / StopBGM; the old track
// fades out while the new one fades in, both by 0.02 per update tick, which
// the engine drives by calling UpdateBGM once per tick on clients:
//
//   SoundRef shot = LoadSound("pak::Bin\\sfx\\shot.wav", 0);   // null + log when missing
//   PlaySound(shot);                                           // at "Audio:SFX_Volume" x 0.5
//   PlayBGM("pak::Bin\\music\\menu.it");
//   ... each update tick: UpdateBGM();
//
// A game server makes no sound: its sounds load as silent cached objects and
// every play request gives no channel. What the engine and the network layer
// decide (does the engine exist, is this the server, the two volumes) is read
// through TSoundHost, which the engine installs at start-up.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Audio.h"
#include "platform/Object.h"

// What the sound functions ask of the engine, on every load and play.
class TSoundHost {
 public:
  virtual ~TSoundHost() = default;
  virtual bool EngineExists() = 0;   // the engine object has been created
  virtual bool ServerSetting() = 0;  // "Game:IsServer" is set (sounds load silent)
  virtual bool IsGameServer() = 0;   // the process holds the server role (nothing plays)
  virtual float SFXVolume() = 0;     // "Audio:SFX_Volume", 0..1
  virtual float BGMVolume() = 0;     // "Audio:BGM_Volume", 0..1
};
// The absent host: no engine, not a server, both volumes 1. Used until the
// engine installs its own, and as a base for test fakes.
class TNoSoundHost : public TSoundHost {
 public:
  bool EngineExists() override { return false; }
  bool ServerSetting() override { return false; }
  bool IsGameServer() override { return false; }
  float SFXVolume() override { return 1.0f; }
  float BGMVolume() override { return 1.0f; }
};
// The installed host, else the absent one.
TSoundHost& SoundHost();
// The engine installs its host before it loads any sound and removes it when
// it goes away; tests install fakes. Not owned; nullptr puts the absent host back.
void SetSoundHost(TSoundHost* host);
bool SoundHostInstalled();
void ResetSoundHost();

class TGameINIFile;
// The host of a running engine: the volumes and "Game:IsServer" are read
// from settings whenever asked (settings must outlive the host); the server
// role is the network service's.
class TSettingsSoundHost : public TSoundHost {
 public:
  explicit TSettingsSoundHost(const TGameINIFile& settings) : _settings(settings) {}
  bool EngineExists() override { return true; }
  bool ServerSetting() override;
  bool IsGameServer() override;
  float SFXVolume() override;
  float BGMVolume() override;

 private:
  const TGameINIFile& _settings;
};

class TSound : public TObject {
  RF_CLASS(TSound, TObject)
 public:
  AudioSoundRef _sound;  // the loaded audio; null on a server or without an engine
  std::string URL;       // the location it was loaded from

  // Starts the sound on channel (null: a new one) and returns the channel.
  // Without audio data a new silent channel comes back. This is the raw
  // operation: it sets no volume; effects go through PlaySound / CueSound.
  virtual AudioChannelRef Play(const AudioChannelRef& channel = nullptr);
  // The same, left paused until the channel is resumed.
  virtual AudioChannelRef Cue(const AudioChannelRef& channel = nullptr);

  // The cached sound of location, or a new one read whole through the stream
  // layer ("pak::" locations included) and cached. Null, and nothing cached,
  // when the location cannot be opened or its data is no sound; logs nothing
  // (LoadSound does). flags are SOUND_* of platform/Audio.h.
  static std::shared_ptr<TSound> Load(std::string_view location, int flags);
};
using SoundRef = std::shared_ptr<TSound>;

// A music channel fading out after the track changed.
class TPreviousBGM : public TObject {
  RF_CLASS(TPreviousBGM, TObject)
 public:
  AudioChannelRef _channel;
  float _volume = 0;  // current volume, 0..1
};
using PreviousBGMRef = std::shared_ptr<TPreviousBGM>;

// Process-wide sound state.
extern std::map<std::string, SoundRef> SoundCache;  // location text -> sound
extern AudioChannelRef BGMChannel;                   // the current music channel, or null
extern float BGMVolume;                              // music volume before fade and ducking
extern std::string BGMURL;                           // location of the current music
extern float BGMDuckA;  // lowered for one tick by positional music sources
extern float BGMDuckB;  // lowered for one tick by the low-health effect
extern float BGMFadeFrom, BGMFadeTo;
extern float BGMFadeDuration;  // ms
extern double BGMFadeStart;    // game clock, ms
extern float BGMFadeValue;     // fade factor of the last UpdateBGM
extern std::list<PreviousBGMRef> PreviousBGMList;

// TSound::Load with logging: "Unable to load sound "<location>"" at level 1
// when it gives null, else "Loaded sound file <location>" at level 3.
SoundRef LoadSound(std::string_view location, int flags = 0);
// Cues the sound on channel and resumes it. A new channel (channel null)
// starts at "Audio:SFX_Volume" x 0.5; a given channel keeps the volume its
// owner set, except that it is silenced while the effects volume is 0.
// Null on the game server or for a null sound.
AudioChannelRef PlaySound(const SoundRef& sound, const AudioChannelRef& channel = nullptr);
AudioChannelRef PlaySoundA(const SoundRef& sound, const AudioChannelRef& channel = nullptr);
// A paused channel ready to start, with the same volume rules as PlaySound.
// Null on the game server or for a null sound.
AudioChannelRef CueSound(const SoundRef& sound, const AudioChannelRef& channel = nullptr);
// The effects volume of a new effect channel: "Audio:SFX_Volume" x 0.5.
float EffectsChannelVolume();

// Selects the real audio driver ("FMOD") on the output named by "Audio:Driver"
// when this machine has a device of that name, else on the system's default
// output (the setting's default "audio" and older names mean the default).
// 1 on success; 0 when it is refused (no output device) or fails, and then
// the silent driver stays current, so the program can go on without sound.
int CreateAudio(std::string_view driver);
// The output device a setting of "Audio:Driver" names on this machine: the
// device of that name among AudioOutputDevices(), else empty (the default).
std::string AudioOutputOf(std::string_view setting);

// Switches the music to location (loaded looping); the old track fades out.
// Nothing happens on the game server, for an empty location or the current
// one (compared exactly). When the new track cannot be loaded the old one
// still fades out and no music is current. Returns 0.
int PlayBGM(std::string_view location);
// Fades the current music out. Returns 0.
int StopBGM();
// Sets the script fade: from from to to over duration ms starting now; a
// duration of 0 or less reaches to at once. Returns 0.
int FadeBGM(float from, float to, int duration);
// One update tick of the music volumes (fade in, fade outs, ducking); the
// engine calls it once per update tick on clients.
void UpdateBGM();

// Empties the cache and puts every music value back to its start (tests, and
// the engine's shutdown); stops every music channel.
void ResetSound();
