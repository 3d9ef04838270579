// The editor picture of one kind of map object.
//
// Each kind loads its picture through its description on the first
// construction and shares it between every instance; a missing
// description is logged once by the image loader and not retried:
//
//   static TKindImage icon("pak::Bin\\Graphics\\Objects\\Light\\Default.ini");
//   Image = icon.Get();
#pragma once

#include "core/Image.h"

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
