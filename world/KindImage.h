// The editor picture (and use sound) of one kind of map object.
//
// Each kind loads its picture through its description on the first
// construction and shares it between every instance; a missing
// description is logged once by the image loader and not retried:
//
//   static TKindImage icon("pak::Bin\\Graphics\\Objects\\Light\\Default.ini");
//   Image = icon.Get();
#pragma once

#include "core/Image.h"
#include "core/Sound.h"

class TKindImage {
 public:
  explicit TKindImage(const char* location) : _location(location) {}
  const ImageRef& Get() {
    if (!_tried) {
      _tried = true;
      _image = LoadINIImage(_location);
    }
    return _image;
  }

 private:
  const char* _location;
  bool _tried = false;
  ImageRef _image;
};

// The same for a kind's sound (flags as LoadSound takes them).
class TKindSound {
 public:
  explicit TKindSound(const char* location, int flags = 0) : _location(location), _flags(flags) {}
  const SoundRef& Get() {
    if (!_tried) {
      _tried = true;
      _sound = LoadSound(_location, _flags);
    }
    return _sound;
  }

 private:
  const char* _location;
  int _flags;
  bool _tried = false;
  SoundRef _sound;
};
