/*
 * Loads sounds once per location, plays them as effects and runs the background music, asking a
 * replaceable host for the volumes and the server role. LoadSound goes through TSound::Load, which
 * fills SoundCache; PlaySound cues a channel, settles its volume and only then resumes it. PlayBGM
 * and StopBGM hand the current channel to PreviousBGMList, and UpdateBGM then moves the volumes of
 * current and retired channels step by step. The music state sits in globals these functions
 * share, so a switch is heard only while UpdateBGM keeps being called.
 */
#include "core/Sound.h"

#include <algorithm>
#include <cmath>

#include "core/GameINIFile.h"
#include "core/Image.h"
#include "core/INIFile.h"
#include "core/Log.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/Text.h"

RF_REGISTER(TSound) {
  t.Field("_sound", &TSound::_sound);
  t.Field("URL", &TSound::URL);
}

RF_REGISTER(TPreviousBGM) {
  t.Field("_channel", &TPreviousBGM::_channel);
  t.Field("_volume", &TPreviousBGM::_volume);
}

// Sound fields of INI records load with the load flags of their "flags"
// metadata (0 when absent).
[[maybe_unused]] static const bool SoundFieldLoader = [] {
  // Registered as a side effect of initialising the constant, so no start-up code has to call it.
  // A refused location returns before LoadSound and therefore never enters SoundCache from here.
  RegisterINIObjectLoader(TSound::StaticType(), [](const TField& field, std::string_view value) -> ObjectRef {
    // Definitions come with mods: their sounds stay inside the game's content.
    if (!value.empty() && !IsContentLocation(value)) {
      Log("Refused sound \"" + std::string(value) + "\": not in the game's archives or content", 1);
      return nullptr;
    }
    return LoadSound(value, TextToInt(field.MetaData("flags")));
  });
  return true;
}();

std::map<std::string, SoundRef> SoundCache;
AudioChannelRef BGMChannel;
float BGMVolume = 1;
std::string BGMURL;
float BGMDuckA = 1;
float BGMDuckB = 1;
// Equal ends give a fade factor of 1 whatever the clock says, so the start time below has no
// effect until FadeBGM sets a real range.
float BGMFadeFrom = 1, BGMFadeTo = 1;
float BGMFadeDuration = 1;
double BGMFadeStart = MilliSecs();
float BGMFadeValue = 1;
std::list<PreviousBGMRef> PreviousBGMList;

namespace {

// Borrowed, not owned: a host must be taken out before it is destroyed, or SoundHost would return
// a dangling reference.
TSoundHost* Installed = nullptr;

// Built on first use, so SoundHost has an answer even for calls made while other static objects
// are still being initialised.
TSoundHost& Absent() {
  static TNoSoundHost host;
  return host;
}

bool IsGameServer() { return SoundHost().IsGameServer(); }

// A given channel keeps its owner's volume, but muted effects stay muted.
void ApplyEffectsVolume(const AudioChannelRef& made, bool newChannel) {
  if (newChannel) {
    SetChannelVolume(made, EffectsChannelVolume());
  } else {
    float sfx = SoundHost().SFXVolume();
    // The negated test also mutes when the volume is NaN, not just at zero or below.
    if (!(sfx > 0)) SetChannelVolume(made, 0);
  }
}

}  // namespace

TSoundHost& SoundHost() { return Installed ? *Installed : Absent(); }
void SetSoundHost(TSoundHost* host) { Installed = host; }
bool SoundHostInstalled() { return Installed != nullptr; }
void ResetSoundHost() { SetSoundHost(nullptr); }

// This setting decides in TSound::Load whether audio data is read at all; IsGameServer below
// decides whether anything is cued or played. The two come from different sources, so one does not
// stand in for the other.
bool TSettingsSoundHost::ServerSetting() { return _settings.Game_IsServer != 0; }
bool TSettingsSoundHost::IsGameServer() { return Services().Network->IsServer() != 0; }
float TSettingsSoundHost::SFXVolume() { return _settings.Audio_SFXVolume; }
float TSettingsSoundHost::BGMVolume() { return _settings.Audio_BGMVolume; }

float EffectsChannelVolume() { return SoundHost().SFXVolume() * 0.5f; }

// ---------------------------------------------------------------- TSound

AudioChannelRef TSound::Play(const AudioChannelRef& channel) {
  // Without audio data the given channel is ignored and left as it was.
  if (!_sound) return AllocChannel();
  return _sound->Play(channel);
}

AudioChannelRef TSound::Cue(const AudioChannelRef& channel) {
  if (!_sound) return AllocChannel();
  return _sound->Cue(channel);
}

SoundRef TSound::Load(std::string_view location, int flags) {
  std::string key(location);
  // The key is the exact location text and leaves the flags out: a hit returns the object as it
  // was first loaded, whatever flags are passed now.
  if (auto it = SoundCache.find(key); it != SoundCache.end()) {
    Log("Found sound in cache '" + key + "'.", 3);
    return it->second;
  }
  StreamRef stream;
  try {
    stream = OpenStream(location, true, false);
  } catch (const std::exception&) {
    stream = nullptr;
  }
  if (!stream) return nullptr;

  auto sound = std::make_shared<TSound>();
  sound->URL = key;
  bool engine = SoundHost().EngineExists();
  bool server = SoundHost().ServerSetting();
  // On a server the stream has been opened but is not read, so a missing file is still reported
  // there while no audio is decoded.
  if (engine && !server) {
    try {
      BankRef bytes = ReadAll(*stream, MAX_MEDIA_FILE_BYTES);
      sound->_sound = static_cast<int64_t>(bytes->Data().size()) > MAX_MEDIA_FILE_BYTES ? nullptr : LoadAudioSound(bytes->Bytes(), flags);
    } catch (const std::exception&) {
      sound->_sound = nullptr;  // a damaged archive entry reads as no sound
    }
  }
  stream->Close();
  // Two outcomes count as loaded: real audio, or a deliberately silent object on a server. Damaged
  // data or an absent engine gives null and caches nothing, so a later call tries the location
  // again.
  if (sound->_sound || (engine && server)) {
    SoundCache[key] = sound;
    return sound;
  }
  return nullptr;
}

// ---------------------------------------------------------------- effects

SoundRef LoadSound(std::string_view location, int flags) {
  SoundRef sound = TSound::Load(location, flags);
  if (!sound) Log("Unable to load sound \"" + std::string(location) + "\"", 1);
  else Log("Loaded sound file " + std::string(location), 3);
  return sound;
}

AudioChannelRef CueSound(const SoundRef& sound, const AudioChannelRef& channel) {
  if (IsGameServer() || !sound) return nullptr;
  AudioChannelRef made = sound->Cue(channel);
  ApplyEffectsVolume(made, !channel);
  return made;
}

AudioChannelRef PlaySound(const SoundRef& sound, const AudioChannelRef& channel) {
  if (IsGameServer() || !sound) return nullptr;
  AudioChannelRef made = CueSound(sound, channel);
  // Resumed last, after CueSound has set the volume, so the sound does not start at a wrong level.
  ResumeChannel(made);
  return made;
}

AudioChannelRef PlaySoundA(const SoundRef& sound, const AudioChannelRef& channel) {
  return PlaySound(sound, channel);
}

std::string AudioOutputOf(std::string_view setting) {
  // The first match wins, and the device's own spelling is returned rather than the setting's.
  for (const std::string& device : AudioOutputDevices())
    if (EqualsNoCase(device, setting)) return device;
  return "";
}

int CreateAudio(std::string_view driver) {
  try {
    SetAudioOutputDevice(AudioOutputOf(driver));
    return SetAudioDriver("FMOD") ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---------------------------------------------------------------- music

namespace {

// Queues the current channel to fade out from the volume it has reached: a track at 0.5 needs
// about 25 ticks. BGMChannel itself is left set, so the caller must replace or clear it, or the
// same channel would be both current and fading.
void RetireBGMChannel() {
  if (!BGMChannel) return;
  auto previous = std::make_shared<TPreviousBGM>();
  previous->_channel = BGMChannel;
  previous->_volume = BGMVolume;
  PreviousBGMList.push_back(std::move(previous));
}

}  // namespace

int PlayBGM(std::string_view location) {
  if (IsGameServer() || location.empty() || location == BGMURL) return 0;
  // Comes before the load so that the old track fades out whether or not the new one can be
  // opened.
  RetireBGMChannel();
  SoundRef sound = LoadSound(location, SOUND_LOOP);
  if (!sound) {
    // The old track is fading out already; leave no current track behind, so
    // that asking for it again starts it anew.
    BGMChannel = nullptr;
    BGMURL.clear();
    return 0;
  }
  // Cued and silenced before it starts, so that not even the first mixed
  // block sounds above the music volume.
  BGMChannel = CueSound(sound, nullptr);
  SetChannelVolume(BGMChannel, 0);
  ResumeChannel(BGMChannel);
  // May drop to 0 only now, since RetireBGMChannel has copied the old value as the start of the
  // fade-out. UpdateBGM raises it from here, reaching a music volume of 1 after about 50 ticks.
  BGMVolume = 0;
  BGMDuckA = 1;
  BGMURL = std::string(location);
  return 0;
}

int StopBGM() {
  RetireBGMChannel();
  BGMChannel = nullptr;
  // With the location cleared, PlayBGM accepts the same track again instead of taking it for the
  // current one.
  BGMURL.clear();
  BGMDuckA = 1;
  return 0;
}

// Replaces a fade still in progress; the factor jumps to the new start value rather than
// continuing from where it was.
int FadeBGM(float from, float to, int duration) {
  BGMFadeFrom = from;
  BGMFadeTo = to;
  BGMFadeDuration = static_cast<float>(duration);
  BGMFadeStart = MilliSecs();
  return 0;
}

void UpdateBGM() {
  if (IsGameServer()) return;
  float t = 1;
  // A script may ask for a fade of no length; that is the end value at once.
  if (BGMFadeDuration > 0) t = static_cast<float>((MilliSecs() - BGMFadeStart) / BGMFadeDuration);
  // Clamping holds the end value once the time is over. After FadeBGM(1, 0, 2000), 500 ms give t =
  // 0.25 and a factor of 0.75; from 2000 ms on it stays 0.
  t = std::clamp(t, 0.0f, 1.0f);
  BGMFadeValue = BGMFadeFrom + (BGMFadeTo - BGMFadeFrom) * t;

  if (BGMChannel) {
    // Rises by a step per tick but falls at once: if the setting drops from 1 to 0.3, the next
    // tick plays at 0.3.
    BGMVolume = std::min(BGMVolume + 0.02f, SoundHost().BGMVolume());
    SetChannelVolume(BGMChannel, BGMVolume * BGMFadeValue * BGMDuckA * BGMDuckB);
  }
  for (auto it = PreviousBGMList.begin(); it != PreviousBGMList.end();) {
    TPreviousBGM& previous = **it;
    previous._volume -= 0.02f;
    SetChannelVolume(previous._channel, std::max(previous._volume, 0.0f));
    // The channel is stopped before its entry goes, and erase returns the next entry, so the loop
    // must not advance again.
    if (previous._volume <= 0) {
      StopChannel(previous._channel);
      it = PreviousBGMList.erase(it);
    } else {
      ++it;
    }
  }
  // Ducking lasts for one update: whoever wants the music lowered must set its factor again before
  // each call.
  BGMDuckA = 1;
  BGMDuckB = 1;
}

void ResetSound() {
  // Channels are stopped first, while the globals still refer to them. The installed host stays in
  // place.
  StopChannel(BGMChannel);
  for (auto& previous : PreviousBGMList) StopChannel(previous->_channel);
  PreviousBGMList.clear();
  SoundCache.clear();
  BGMChannel = nullptr;
  BGMVolume = 1;
  BGMURL.clear();
  BGMDuckA = BGMDuckB = 1;
  BGMFadeFrom = BGMFadeTo = 1;
  BGMFadeDuration = 1;
  BGMFadeStart = MilliSecs();
  BGMFadeValue = 1;
}
