// The images, animations and sounds that world objects carry.
//
// World code includes this header rather than core/Sound.h directly. Until
// that module is part of the build, it declares the small part of its
// interface that the world uses (same names, same members), so the world
// builds and is tested on its own; once it is, this header becomes the
// include and Media.cpp goes.
#pragma once

#include <memory>
#include <string>

#include "core/Image.h"
#include "platform/Audio.h"
#include "platform/Object.h"

class TSound : public TObject {
  RF_CLASS(TSound, TObject)
 public:
  AudioSoundRef _sound;
  std::string URL;
};
using SoundRef = std::shared_ptr<TSound>;

// Plays the sound on a new channel of the current audio driver; null for a
// null sound or one without audio data.
AudioChannelRef PlaySound(const SoundRef& sound, const AudioChannelRef& channel = nullptr);
