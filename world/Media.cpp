#include "world/Media.h"

#include "platform/Clock.h"

RF_REGISTER(TAnimation) {
  t.Field("StartFrame", &TAnimation::StartFrame);
  t.Field("EndFrame", &TAnimation::EndFrame);
  t.Field("FrameDelay", &TAnimation::FrameDelay);
  t.Field("Mode", &TAnimation::Mode);
  t.Field("Finished", &TAnimation::Finished);
  t.Field("Name", &TAnimation::Name);
  t.Field("Frame", &TAnimation::Frame);
}

RF_REGISTER(TImage) {
  t.Field("Width", &TImage::Width);
  t.Field("Height", &TImage::Height);
  t.Field("FrameCount", &TImage::FrameCount);
  t.Field("DepthBias", &TImage::DepthBias);
  t.Field("URL", &TImage::URL);
}

AnimationRef TAnimation::Create(std::string_view name, int start, int end, int delay, int mode) {
  auto a = NewObject<TAnimation>();
  a->Name = std::string(name);
  a->StartFrame = start;
  a->EndFrame = end;
  a->FrameDelay = delay;
  a->Mode = mode;
  a->Restart();
  return a;
}

AnimationRef TAnimation::Clone() const {
  auto a = NewObject<TAnimation>();
  a->StartFrame = StartFrame;
  a->EndFrame = EndFrame;
  a->FrameDelay = FrameDelay;
  a->Mode = Mode;
  a->Name = Name;
  a->Frame = Frame;
  a->Finished = Finished;
  a->_timer = _timer;
  return a;
}

int TAnimation::Update() {
  if (Finished) return 0;
  const int now = MilliSecs();
  if (now < _timer) return 0;
  _timer = now + FrameDelay;
  if (Frame < EndFrame) {
    ++Frame;
  } else if (Mode & ONCE) {
    Finished = 1;
  } else {
    Frame = StartFrame;
  }
  return 1;
}

void TAnimation::Restart() {
  Frame = StartFrame;
  Finished = 0;
  _timer = MilliSecs() + FrameDelay;
}

int DrawImage(TImage* image, float x, float y, int frame) { return image ? image->Draw(x, y, frame) : 0; }

RF_REGISTER(TSound) { t.Field("URL", &TSound::URL); }

AudioChannelRef PlaySound(const SoundRef& sound, const AudioChannelRef& channel) {
  if (!sound || !sound->_sound) return nullptr;
  return sound->_sound->Play(channel);
}
