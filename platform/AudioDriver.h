// The driver interface behind platform/Audio.h; one implementation per
// entry of AudioDrivers().
#pragma once

#include <memory>
#include <string>

#include "platform/Audio.h"
#include "platform/AudioDecode.h"

namespace detail {

class TAudioDriver {
 public:
  virtual ~TAudioDriver() = default;
  // Opens the output; false when it cannot, and then nothing stays open.
  virtual bool Startup() = 0;
  // Closes the output: channels fall silent, sounds become unplayable.
  virtual void Shutdown() = 0;
  // Takes a checked sound; raises TAudioError when the output refuses it.
  virtual AudioSoundRef CreateSound(TSoundData&& data) = 0;
  virtual AudioChannelRef AllocChannel() = 0;
  // The output device it opened; empty when it has none.
  virtual std::string DeviceName() const { return ""; }
};

std::unique_ptr<TAudioDriver> MakeNullAudioDriver();
std::unique_ptr<TAudioDriver> MakeOpenALAudioDriver();

// Clamps channel settings the same way in every driver.
float ClampVolume(float volume);
float ClampRate(float rate);
float ClampPan(float pan);

}  // namespace detail
