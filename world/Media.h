// The images, animations and sounds that world objects carry.
//
// World code includes this header rather than core/Image.h and core/Sound.h
// directly. Until those modules are part of the build, it declares the small
// part of their interface that the world uses (same names, same members), so
// the world builds and is tested on its own; once they are, this header
// becomes the two includes and Media.cpp goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Audio.h"
#include "platform/Object.h"

class TAnimation;
class TImage;
using ImageRef = std::shared_ptr<TImage>;
using AnimationRef = std::shared_ptr<TAnimation>;

// A named frame range played on the game clock.
class TAnimation : public TObject {
  RF_CLASS(TAnimation, TObject)
 public:
  enum : int { LOOP = 1, ONCE = 2, PINGPONG = 4, REVERSED = 8 };
  int32_t StartFrame = 0;
  int32_t EndFrame = 0;  // inclusive
  int32_t FrameDelay = 0;  // ms per frame
  int32_t Mode = 0;
  int32_t Finished = 0;
  std::string Name;
  int32_t Frame = 0;  // the frame to draw now

  static AnimationRef Create(std::string_view name, int start, int end, int delay, int mode);
  AnimationRef Clone() const;
  // One step when due on the game clock: 1 when a step was taken.
  int Update();
  void Restart();

  int32_t _timer = 0;
};

// A framed picture.
class TImage : public TObject {
  RF_CLASS(TImage, TObject)
 public:
  int32_t _useAnimationList = 1;
  int32_t Width = 0, Height = 0;  // frame size
  int32_t FrameCount = 0;
  int32_t DepthBias = 0;
  std::string URL;
  std::vector<AnimationRef> _animationList;
  // Draws nothing: there is no picture behind this declaration.
  int Draw(float x, float y, int frame) { return 0; }
};

int DrawImage(TImage* image, float x, float y, int frame = 0);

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
