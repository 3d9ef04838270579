/*
 * Registers TSound with its URL field and hands playback to the sound's audio data.
 */
#include "world/Media.h"

RF_REGISTER(TSound) { t.Field("URL", &TSound::URL); }

AudioChannelRef PlaySound(const SoundRef& sound, const AudioChannelRef& channel) {
  if (!sound || !sound->_sound) return nullptr;
  return sound->_sound->Play(channel);
}
