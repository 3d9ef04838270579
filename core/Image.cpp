/*
 * Turns picture files and INI descriptions into drawable images made of numbered frames, with
 * animations that replace one frame by another at draw time. A picture goes from LoadImage or
 * LoadAnimImage to TImage::Load, an ".ini" through LoadFromINI and LoadDescription, and
 * RecalculateFrames works out the frames. Drawing goes the other way: ResolveFrame applies an
 * animation, ResolveRaw follows sub-images down to a platform image and its frame, and the current
 * graphics draws that. Pixels are shared between images through DriverImageCache, and so is the
 * handle stored with them. Frame size, spacing, flags and URL must be set before
 * RecalculateFrames, which uses them for the grid and the cache key.
 */
#include "core/Image.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/Text.h"

// The metadata name, not the member name, decides which line of a description fills a field:
// ParseText compares section and key without regard to case. A field added here must also be
// copied in LoadWithCaching, or LoadDescription sees its default.
RF_REGISTER(TImageConfig) {
  t.Field("Image_URL", &TImageConfig::Image_URL).Meta("name", "Image:URL");
  t.Field("Image_FrameWidth", &TImageConfig::Image_FrameWidth).Meta("name", "Image:FrameWidth");
  t.Field("Image_FrameHeight", &TImageConfig::Image_FrameHeight).Meta("name", "Image:FrameHeight");
  t.Field("Image_FrameHSpace", &TImageConfig::Image_FrameHSpace).Meta("name", "Image:FrameHSpace");
  t.Field("Image_FrameVSpace", &TImageConfig::Image_FrameVSpace).Meta("name", "Image:FrameVSpace");
  t.Field("Image_Flags", &TImageConfig::Image_Flags).Meta("name", "Image:Flags");
  t.Field("Image_DepthBias", &TImageConfig::Image_DepthBias).Meta("name", "Image:DepthBias");
  t.Field("SubImages_SubImage", &TImageConfig::SubImages_SubImage).Meta("name", "SubImages:SubImage");
  t.Field("MultiLayerFrames_FrameList", &TImageConfig::MultiLayerFrames_FrameList)
      .Meta("name", "MultiLayerFrames:Frame");
  t.Field("Animation_AnimationList", &TImageConfig::Animation_AnimationList).Meta("name", "Animations:Animation");
}

RF_REGISTER(TAnimation) {
  t.Field("StartFrame", &TAnimation::StartFrame);
  t.Field("EndFrame", &TAnimation::EndFrame);
  t.Field("FrameDelay", &TAnimation::FrameDelay);
  t.Field("Mode", &TAnimation::Mode);
  t.Field("Finished", &TAnimation::Finished);
  t.Field("Name", &TAnimation::Name);
  t.Field("Frame", &TAnimation::Frame);
}

// TINIFile::PersistentValue looks up the field called "URL" by that text when it saves an object
// field. Under another name, image settings would be written with an empty value.
RF_REGISTER(TImage) {
  t.Field("Width", &TImage::Width);
  t.Field("Height", &TImage::Height);
  t.Field("FullWidth", &TImage::FullWidth);
  t.Field("FullHeight", &TImage::FullHeight);
  t.Field("HSpace", &TImage::HSpace);
  t.Field("VSpace", &TImage::VSpace);
  t.Field("FrameCount", &TImage::FrameCount);
  t.Field("Flags", &TImage::Flags);
  t.Field("DepthBias", &TImage::DepthBias);
  t.Field("URL", &TImage::URL);
  t.Field("UseMultiLayer", &TImage::UseMultiLayer);
}

namespace {

constexpr uint32_t MAGENTA = 0xFF00FF;

// Image fields of INI records: a description when the value ends in ".ini",
// else the whole picture as one masked frame.
[[maybe_unused]] const bool ImageFieldLoader = [] {
  // Runs during static initialisation. The order among source files does not matter to the loader
  // table, because ObjectLoaders builds its map on first use.
  RegisterINIObjectLoader(TImage::StaticType(), [](const TField&, std::string_view value) -> ObjectRef {
    // Definitions come with mods: their pictures stay inside the game's content.
    if (!value.empty() && !IsContentLocation(value)) {
      MediaLog("Refused image \"" + std::string(value) + "\": not in the game's archives or content", 1);
      return nullptr;
    }
    return LoadImage(value, -1);
  });
  return true;
}();

// The length test comes first because size() - 4 would wrap round for a shorter text and substr
// would throw.
bool EndsWithIni(std::string_view location) {
  return location.size() >= 4 && EqualsNoCase(location.substr(location.size() - 4), ".ini");
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// Parses a description once per key and then copies the bound fields, so a caller may change its
// own copy without touching the cached one. Load throws for an unreadable location before anything
// is stored, so the next call tries again. The "_full" suffix keeps a separate entry for full
// loads of the same location.
void TImageConfig::LoadWithCaching(std::string_view location, int full) {
  std::string key = std::string(location) + (full == 1 ? "_full" : "");
  auto& cache = ImageConfigCache();
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto cfg = std::make_shared<TImageConfig>();
    cfg->Load(location);
    it = cache.emplace(key, cfg).first;
  }
  const TImageConfig& c = *it->second;
  Image_URL = c.Image_URL;
  Image_FrameWidth = c.Image_FrameWidth;
  Image_FrameHeight = c.Image_FrameHeight;
  Image_FrameHSpace = c.Image_FrameHSpace;
  Image_FrameVSpace = c.Image_FrameVSpace;
  Image_Flags = c.Image_Flags;
  Image_DepthBias = c.Image_DepthBias;
  SubImages_SubImage = c.SubImages_SubImage;
  MultiLayerFrames_FrameList = c.MultiLayerFrames_FrameList;
  Animation_AnimationList = c.Animation_AnimationList;
}

std::map<std::string, std::shared_ptr<TImageConfig>>& ImageConfigCache() {
  static std::map<std::string, std::shared_ptr<TImageConfig>> cache;
  return cache;
}

std::map<std::string, std::shared_ptr<TPlatformImage>>& DriverImageCache() {
  static std::map<std::string, std::shared_ptr<TPlatformImage>> cache;
  return cache;
}

// Images still in use keep their pixels through their own shared pointers; later loads read and
// decode the files again.
void ClearImageCaches() {
  ImageConfigCache().clear();
  DriverImageCache().clear();
}

// ---- Animations ----

TAnimation::TAnimation() : _timer(MilliSecs()) {}

AnimationRef TAnimation::Create(std::string_view name, int start, int end, int delay, int mode) {
  auto a = std::make_shared<TAnimation>();
  a->Name = name;
  a->StartFrame = start;
  a->EndFrame = end;
  a->FrameDelay = delay;
  a->Mode = mode;
  // The constructor ran before the range, delay and mode were known, so Restart is needed to place
  // the first frame and start the timer from them.
  a->Restart();
  return a;
}

AnimationRef TAnimation::Clone() const { return std::make_shared<TAnimation>(*this); }

// Frame is what gets drawn, while _animationFrame counts from StartFrame upwards even in a
// reversed animation. The first step is due one FrameDelay from now.
void TAnimation::Restart() {
  _animationFrame = StartFrame;
  Frame = (Mode & REVERSED) ? EndFrame : StartFrame;
  Finished = 0;
  _timer = MilliSecs() + FrameDelay;
}

// Moves on by at most one step per call and returns 1 when the delay had run out, 0 otherwise. The
// next delay counts from the present time, so after a long pause the animation continues from
// where it was and skips no frames. When several mode bits are set, LOOP is tested before
// PINGPONG, and PINGPONG before a plain ONCE.
int TAnimation::Update() {
  int now = MilliSecs();
  if (now <= _timer) return 0;
  _timer = now + FrameDelay;
  if (Mode & LOOP) {
    if (++_animationFrame > EndFrame) _animationFrame = StartFrame;
  } else if (Mode & PINGPONG) {
    // With frames 0 to 3 the steps show 1, 2, 3, 2, 1, 0, and reaching 0 counts one round trip.
    // With ONCE, Finished is set one step after that, so the last frame also gets its full delay.
    if ((Mode & ONCE) && _pingPongCount > 0) {
      Finished = 1;
    } else if (_pingPongDirection == 0) {
      if (++_animationFrame >= EndFrame) _pingPongDirection = 1;
    } else {
      if (--_animationFrame <= StartFrame) {
        _pingPongDirection = 0;
        _animationFrame = StartFrame;
        ++_pingPongCount;
      }
    }
  } else if (Mode & ONCE) {
    // The last frame is held for a delay of its own: with frames 0 to 3, the third step shows 3,
    // and the fourth goes to 4, is set back to 3 and marks the animation finished.
    if (Finished == 0 && ++_animationFrame > EndFrame) {
      _animationFrame = EndFrame;
      Finished = 1;
    }
  }
  // Mirrors the count within the range: for frames 2 to 5, a count of 3 shows 5 - (3 - 2) = 4.
  Frame = (Mode & REVERSED) ? EndFrame - (_animationFrame - StartFrame) : _animationFrame;
  return 1;
}

// ---- Images ----

void TImage::AddAnimation(const AnimationRef& anim) {
  if (!anim) return;
  _animationList.push_back(anim);
  SyncAnimationList();
}

void TImage::RemoveAnimation(const AnimationRef& anim) {
  std::erase(_animationList, anim);
  SyncAnimationList();
}

AnimationRef TImage::FindAnimation(std::string_view name) const {
  for (auto& a : _animationList)
    if (EqualsNoCase(a->Name, name)) return a;
  return nullptr;
}

// Builds the table ResolveFrame reads: one slot per image frame, holding the animation that starts
// there. If two animations share a start frame, the one added later takes the slot; a start
// outside the image gets none. It must run again whenever FrameCount or the list changes.
void TImage::SyncAnimationList() {
  _animationFrames.assign(size_t(std::max(FrameCount, 0)), nullptr);
  for (auto& a : _animationList)
    if (a->StartFrame >= 0 && a->StartFrame < FrameCount) _animationFrames[size_t(a->StartFrame)] = a;
}

// Sub-images take precedence over a source picture, and without either the image has no frames. A
// frame width or height of 0 or less makes the whole picture one frame. Otherwise the picture is
// cut into a grid, numbered row by row from the top left.
void TImage::RecalculateFrames() {
  if (!_subImagesByFrame.empty()) {
    FrameCount = int(_subImagesByFrame.size());
  } else if (!_sourceImage) {
    FrameCount = 0;
  } else if (Width <= 0 || Height <= 0) {
    Width = FullWidth = _sourceImage->Width();
    Height = FullHeight = _sourceImage->Height();
    FrameCount = 1;
    // The single frame is the source picture itself, not a copy, so a handle set on it also shows
    // on other images that took the same cached picture.
    _image = _sourceImage;
  } else {
    FullWidth = _sourceImage->Width();
    FullHeight = _sourceImage->Height();
    // Each frame must fit together with its spacing: 256 pixels at width 30 and spacing 2 give 256
    // / 32 = 8 columns, while 62 pixels give one. Negative spacing gives no columns or rows, which
    // also keeps the divisor above zero.
    int columns = HSpace >= 0 ? FullWidth / (Width + HSpace) : 0;
    int rows = VSpace >= 0 ? FullHeight / (Height + VSpace) : 0;
    // Sizes come from description files: refuse what a pixmap cannot hold.
    if (Width > MAX_PIXMAP_SIDE || Height > MAX_PIXMAP_SIDE) columns = rows = 0;
    // Multiplied in 64 bits, since the product of two int counts could overflow before it is
    // compared.
    if (int64_t(columns) * rows > MAX_IMAGE_FRAMES) {
      MediaLog("Too many frames in image \"" + URL + "\"", 1);
      columns = rows = 0;
    }
    FrameCount = columns * rows;
    // Cut sheets share the cache with the uncut pictures of TImage::Load, whose keys have the same
    // parts in the same order. Without "_cut", a load with explicit flags would build the same key
    // for both.
    std::string key = URL + "_" + std::to_string(Width) + "_" + std::to_string(Height) + "_" +
                      std::to_string(HSpace) + "_" + std::to_string(VSpace) + "_" + std::to_string(Flags) + "_cut";
    auto& cache = DriverImageCache();
    auto it = cache.find(key);
    // The frame count is compared as well, so an entry cut into a different number of frames is
    // replaced instead of used.
    if (it != cache.end() && it->second->FrameCount() == FrameCount) {
      _image = it->second;
    } else {
      auto cut = TPlatformImage::Create(Width, Height, FrameCount, Flags);
      const TPixmap* src = _sourceImage->Lock(0);
      for (int i = 0; src && i < FrameCount; ++i) {
        auto part = src->Window((i % columns) * (Width + HSpace), (i / columns) * (Height + VSpace), Width, Height);
        cut->Lock(i)->Paste(*part, 0, 0);
      }
      cut->HandleX = _sourceImage->HandleX;
      cut->HandleY = _sourceImage->HandleY;
      _image = cut;
      // Images without a URL are not cached, as different pictures with the same frame settings
      // would then share one key.
      if (!URL.empty()) cache[key] = cut;
    }
  }
  SyncAnimationList();
}

// Every call returns a new TImage, even when the pixels come from the cache, so the caller may
// change its frames, animations and depth bias without affecting other images. Returns null when
// the picture cannot be read or decoded.
ImageRef TImage::Load(std::string_view location, int frameWidth, int frameHeight, int hSpace, int vSpace,
                      int flags) {
  // The same colour as MAGENTA, which is passed to the decoder below; the two must stay equal.
  if (auto g = CurrentGraphics()) g->SetMaskColor(255, 0, 255);
  // Built before -1 is replaced, so a load with -1 and one with MASKEDIMAGE have separate entries.
  std::string key = std::string(location) + "_" + std::to_string(frameWidth) + "_" + std::to_string(frameHeight) +
                    "_" + std::to_string(hSpace) + "_" + std::to_string(vSpace) + "_" + std::to_string(flags);
  if (flags == -1) flags = MASKEDIMAGE;
  auto& cache = DriverImageCache();
  std::shared_ptr<TPlatformImage> source;
  if (auto it = cache.find(key); it != cache.end()) source = it->second;
  if (!source) {
    std::string error;
    try {
      if (StreamRef s = OpenStream(location, true, false)) {
        BankRef bytes = ReadAll(*s, MAX_MEDIA_FILE_BYTES);
        s->Close();
        if (static_cast<int64_t>(bytes->Data().size()) > MAX_MEDIA_FILE_BYTES)
          MediaLog("Image \"" + std::string(location) + "\" is larger than " + std::to_string(MAX_MEDIA_FILE_BYTES) + " bytes", 1);
        else
          source = TPlatformImage::Load(bytes->Bytes(), flags, MAGENTA, error);
      }
    } catch (const std::exception& e) {
      source = nullptr;
    }
    // A missing stream, an oversized file, an exception and undecodable data all end here. Nothing
    // is cached, so a later call tries the file again.
    if (!source) {
      MediaLog("Failed to load image " + Quoted(location), 1);
      return nullptr;
    }
    cache[key] = source;
  }
  auto img = std::make_shared<TImage>();
  img->_sourceImage = source;
  double started = HPMillisecs();
  img->Width = frameWidth;
  img->Height = frameHeight;
  img->HSpace = hSpace;
  img->VSpace = vSpace;
  img->Flags = flags;
  img->URL = location;
  img->RecalculateFrames();
  double ms = HPMillisecs() - started;
  MediaLog("Loaded driver image (frame size: " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
               ", frame spacing: " + std::to_string(hSpace) + "x" + std::to_string(vSpace) + ") in " +
               std::to_string(int(ms)) + "ms from: " + std::string(location),
           3);
  return img;
}

ImageRef TImage::LoadFromINI(std::string_view location, int full) {
  // Descriptions may name descriptions; a cycle among them must end.
  static int depth = 0;
  // This return comes before the counter goes up, so it needs no matching decrement.
  if (depth >= MAX_DESCRIPTION_DEPTH) {
    MediaLog("Failed to load image description " + Quoted(location) + ": descriptions nested too deeply", 1);
    return nullptr;
  }
  // The counter spans nested calls, as a sub-image entry may lead back here through LoadAnimImage.
  // The decrement below must be reached on every way out; that is why exceptions are caught in
  // between.
  ++depth;
  ImageRef img;
  try {
    // A missing or broken description is the content's fault: report it, go on without the image.
    img = LoadDescription(location, full);
  } catch (const std::exception& e) {
    MediaLog("Failed to load image description " + Quoted(location) + ": " + e.what(), 1);
    img = nullptr;
  }
  --depth;
  return img;
}

// Builds the image from an Image:URL picture or, when that is empty, from the SubImages entries,
// then adds depth bias, animations and multilayer frames. With full set to 1 the picture is loaded
// as a whole and the animations are left out. An unreadable description throws, and LoadFromINI
// turns that into null.
ImageRef TImage::LoadDescription(std::string_view location, int full) {
  double started = HPMillisecs();
  TImageConfig cfg;
  cfg.LoadWithCaching(location, full);

  // The pictures a description names stay inside the game's content too.
  auto allowed = [&](const std::string& picture) {
    if (IsContentLocation(picture)) return true;
    MediaLog("Refused picture \"" + picture + "\" of " + Quoted(location) + ": not in the game's archives or content", 1);
    return false;
  };
  std::vector<ImageRef> subImages, byFrame;
  std::vector<int> offsets;
  for (const std::string& entry : cfg.SubImages_SubImage) {
    if (!allowed(entry)) continue;
    ImageRef sub = LoadAnimImage(entry, cfg.Image_FrameWidth, cfg.Image_FrameHeight, cfg.Image_FrameHSpace,
                                 cfg.Image_FrameVSpace, cfg.Image_Flags);
    if (!sub) continue;
    // Each frame records the number at which its sheet begins. Sheets of 3 and 2 frames give the
    // offsets 0, 0, 0, 3, 3, so frame 4 is frame 4 - 3 = 1 of the second sheet. A refused or
    // failed entry takes no numbers, and later sheets move up.
    int start = int(byFrame.size());
    for (int i = 0; i < sub->FrameCount; ++i) {
      byFrame.push_back(sub);
      offsets.push_back(start);
    }
    subImages.push_back(sub);
  }

  ImageRef img;
  if (!cfg.Image_URL.empty()) {
    if (!allowed(cfg.Image_URL))
      img = nullptr;
    else if (full == 1)
      img = LoadImage(cfg.Image_URL, -1);
    else
      img = TImage::Load(cfg.Image_URL, cfg.Image_FrameWidth, cfg.Image_FrameHeight, cfg.Image_FrameHSpace,
                         cfg.Image_FrameVSpace, cfg.Image_Flags);
  } else {
    img = std::make_shared<TImage>();
    int flags = cfg.Image_Flags == -1 ? MASKEDIMAGE : cfg.Image_Flags;
    int bw = std::clamp(cfg.Image_FrameWidth + cfg.Image_FrameHSpace, 0, MAX_PIXMAP_SIDE);
    int bh = std::clamp(cfg.Image_FrameHeight + cfg.Image_FrameVSpace, 0, MAX_PIXMAP_SIDE);
    // With sub-images this picture is not drawn, but it gives the image a handle that
    // GetImageHandle can read. Without any it serves as the single frame. The sizes come from the
    // description, hence the clamping.
    img->_image = TPlatformImage::Create(bw, bh, 1, flags);
    img->_subImages = std::move(subImages);
    img->_subImagesByFrame = std::move(byFrame);
    img->_subImagesFrameOffset = std::move(offsets);
    img->Width = cfg.Image_FrameWidth;
    img->Height = cfg.Image_FrameHeight;
    img->HSpace = cfg.Image_FrameHSpace;
    img->VSpace = cfg.Image_FrameVSpace;
    img->Flags = flags;
    img->URL = "CreateImage";
    if (img->_subImagesByFrame.empty()) {
      img->FullWidth = bw, img->FullHeight = bh;
      img->FrameCount = 1;
      img->SyncAnimationList();
    } else {
      img->RecalculateFrames();
    }
  }
  if (!img) return nullptr;
  img->DepthBias = cfg.Image_DepthBias;

  int animations = 0;
  if (full == 0) {
    for (const std::string& entry : cfg.Animation_AnimationList) {
      auto p = SplitString(entry, ",");
      if (p.size() != 5) continue;
      int start = TextToInt(p[1]);
      // Besides dropping bad entries, this ensures that start is not above FrameCount - 1, which
      // the clamp below requires. With 8 frames, an entry from 2 to 20 becomes 2 to 7, and an end
      // below the start becomes the start.
      if (start < 0 || start >= img->FrameCount) continue;
      // The end is checked too: an animation must never step past the frames.
      int end = std::clamp(TextToInt(p[2]), start, img->FrameCount - 1);
      img->AddAnimation(TAnimation::Create(p[0], start, end, TextToInt(p[3]), TextToInt(p[4])));
      ++animations;
    }
  }
  MediaLog("Loaded image (frame size: " + std::to_string(img->Width) + "x" + std::to_string(img->Height) +
               ", frame spacing: " + std::to_string(img->HSpace) + "x" + std::to_string(img->VSpace) +
               ", animations: " + std::to_string(animations) + ") in " +
               std::to_string(int(HPMillisecs() - started)) + "ms from: " + std::string(location),
           3);
  for (const std::string& entry : cfg.MultiLayerFrames_FrameList) {
    auto p = SplitString(entry, ",");
    if (p.size() != 2) continue;
    int offset = TextToInt(p[0]), frame = TextToInt(p[1]);
    // Offsets from -3 to 3 are accepted; MULTILAYER_FRAME_BASE shifts the negative ones to usable
    // list positions.
    if (offset <= -4 || offset >= 4) continue;
    img->_multiLayerFrameList[size_t(offset + MULTILAYER_FRAME_BASE)] = frame;
    img->UseMultiLayer = 1;
    MediaLog(" - Image has multilayer frame (offset:" + std::to_string(offset) + " frame:" + std::to_string(frame) +
                 ")",
             3);
  }
  // Set last, as RecalculateFrames has already used the picture's own URL for its cache key. From
  // here the image carries its description's location, which is what TINIFile::PersistentValue
  // writes when a record holding this image is saved.
  img->URL = location;
  return img;
}

// Turns a frame number of this image into a platform image and a frame in it; the outputs are set
// only when it returns true. A number at which an animation starts stands for that animation's
// present frame: with an animation from 4 to 7 now at 6, asking for 4 draws 6, while asking for 5
// still draws 5.
bool TImage::ResolveFrame(int frame, TPlatformImage*& image, int& platformFrame) {
  if (frame < 0 || frame >= FrameCount) return false;
  if (_useAnimationList == 1 && size_t(frame) < _animationFrames.size() && _animationFrames[size_t(frame)]) {
    frame = _animationFrames[size_t(frame)]->Frame;
    // Animations made by hand may point anywhere.
    if (frame < 0 || frame >= FrameCount) return false;
  }
  return ResolveRaw(frame, image, platformFrame);
}

bool TImage::ResolveRaw(int frame, TPlatformImage*& image, int& platformFrame) {
  if (!_subImagesByFrame.empty()) {
    if (frame < 0 || size_t(frame) >= _subImagesByFrame.size()) return false;
    // Sub-sheets show their own frames; their animations do not apply here.
    return _subImagesByFrame[size_t(frame)]->ResolveRaw(frame - _subImagesFrameOffset[size_t(frame)], image,
                                                        platformFrame);
  }
  if (!_image || frame < 0 || frame >= _image->FrameCount()) return false;
  image = _image.get();
  platformFrame = frame;
  return true;
}

int TImage::Draw(float x, float y, int frame) {
  TPlatformImage* img;
  int f;
  auto g = CurrentGraphics();
  if (g && ResolveFrame(frame, img, f)) g->DrawImage(*img, x, y, f);
  return 0;
}

int TImage::DrawRect(float x, float y, float w, float h, int frame) {
  TPlatformImage* img;
  int f;
  auto g = CurrentGraphics();
  if (g && ResolveFrame(frame, img, f)) g->DrawImageRect(*img, x, y, w, h, f);
  return 0;
}

int TImage::DrawPart(float x, float y, float sx, float sy, float w, float h, int frame) {
  TPlatformImage* img;
  int f;
  if (CurrentGraphics() && ResolveFrame(frame, img, f)) DrawPlatformImagePart(*img, x, y, sx, sy, w, h, f);
  return 0;
}

// Fills the viewport with copies of a frame, lined up so that one of them falls on the given
// position. Rotation and scale are reset and stay so for later draws.
int TImage::Tile(float x, float y, int frame) {
  TPlatformImage* img;
  int f;
  auto g = CurrentGraphics();
  if (!g || !ResolveFrame(frame, img, f)) return 0;
  g->SetTransform(0, 1, 1);
  int vx, vy, vw, vh;
  ::GetViewport(vx, vy, vw, vh);
  float ox, oy;
  g->GetOrigin(ox, oy);
  float w = float(img->Width()), h = float(img->Height());
  // A zero size would make the loops below step by nothing and never end.
  if (w <= 0 || h <= 0) return 0;
  // The anchor lies just under one tile left of and above the viewport, and wrap moves the
  // position by whole tiles to within one tile of it. For a width of 64, a viewport at 0 and a
  // position of 200, the anchor is -63, fmod(263, 64) is 7 and tx is -56; four tiles further right
  // is 200 again.
  float ax = vx - w + 1, ay = vy - h + 1;
  float px = x + ox - img->HandleX, py = y + oy - img->HandleY;
  // The fraction is set aside while wrapping whole pixels and added back to each tile, so slow
  // scrolling stays smooth.
  float fx = px - std::floor(px), fy = py - std::floor(py);
  auto wrap = [](float t, float size, float anchor) {
    return t >= 0 ? std::fmod(t, size) + anchor : size - std::fmod(-t, size) + anchor;
  };
  float tx = wrap(std::floor(px) - ax, w, ax), ty = wrap(std::floor(py) - ay, h, ay);
  // Positions above are on screen: draw without the origin and the handle.
  float hx = img->HandleX, hy = img->HandleY;
  img->HandleX = img->HandleY = 0;
  g->SetOrigin(0, 0);
  for (float row = ty - h; row < vy + vh + 2 * h; row += h)
    for (float col = tx - w; col < vx + vw + 2 * w; col += w)
      g->DrawSubImageRect(*img, col + fx, row + fy, w, h, 0, 0, w, h, 0, 0, f);
  g->SetOrigin(ox, oy);
  // The handle belongs to the platform image, which other images may share, so it must be put back
  // along with the origin.
  img->HandleX = hx, img->HandleY = hy;
  return 0;
}

// Takes pixel coordinates within the whole sheet, not the screen. A point in the spacing belongs
// to no frame: with width 30 and spacing 2, x = 31 falls between the first two columns and gives
// -1.
int TImage::GetFrameByPosition(int x, int y) const {
  int pitchX = Width + HSpace, pitchY = Height + VSpace;
  if (pitchX <= 0 || pitchY <= 0) return -1;
  int columns = FullWidth / pitchX;
  if (columns <= 0) return -1;
  for (int i = 0; i < FrameCount; ++i)
    if (RectsOverlap((i % columns) * pitchX, (i / columns) * pitchY, Width, Height, x, y, 1, 1)) return i;
  return -1;
}

// ---- Global functions ----

ImageRef LoadImage(std::string_view location, int flags) {
  // A description brings its own flags, so those passed in apply to plain pictures only.
  if (EndsWithIni(location)) return LoadINIImage(location);
  return TImage::Load(location, 0, 0, 0, 0, flags);
}

ImageRef LoadAnimImage(std::string_view location, int frameWidth, int frameHeight, int hSpace, int vSpace,
                       int flags) {
  // For a description, the frame size, spacing and flags come from its file and the arguments are
  // ignored.
  if (EndsWithIni(location)) return LoadINIImage(location);
  return TImage::Load(location, frameWidth, frameHeight, hSpace, vSpace, flags);
}

ImageRef LoadINIImage(std::string_view location) { return TImage::LoadFromINI(location, 0); }

// Gives a range of a sheet's frames as an image of its own without copying pixels. The range is
// shortened to what the sheet has: 5 cells from frame 8 of a 10-frame sheet give 2. Null for a
// null sheet, an empty range or a start outside the sheet.
ImageRef ImageCells(const ImageRef& sheet, int first, int count) {
  if (!sheet || first < 0 || count <= 0 || first >= sheet->FrameCount) return nullptr;
  count = std::min(count, sheet->FrameCount - first);
  // The whole range returns the sheet itself, so changes to the result are then changes to the
  // sheet.
  if (first == 0 && count == sheet->FrameCount) return sheet;
  auto img = std::make_shared<TImage>();
  img->_subImages = {sheet};
  img->_subImagesByFrame.assign(size_t(count), sheet);
  // Frame i of the range is the sheet's frame i + first.
  img->_subImagesFrameOffset.assign(size_t(count), -first);
  img->Width = sheet->Width;
  img->Height = sheet->Height;
  img->FullWidth = sheet->FullWidth;
  img->FullHeight = sheet->FullHeight;
  img->HSpace = sheet->HSpace;
  img->VSpace = sheet->VSpace;
  img->Flags = sheet->Flags;
  img->DepthBias = sheet->DepthBias;
  img->URL = sheet->URL;
  img->RecalculateFrames();
  return img;
}

int ImageWidth(const TImage* image) { return image ? image->Width : 0; }
int ImageHeight(const TImage* image) { return image ? image->Height : 0; }
int ImageFrameCount(const TImage* image) { return image ? image->FrameCount : 0; }
std::vector<AnimationRef> ImageAnimations(const TImage* image) {
  return image ? image->_animationList : std::vector<AnimationRef>{};
}

int DrawImage(TImage* image, float x, float y, int frame) { return image ? image->Draw(x, y, frame) : 0; }

// Sub-images need the handle too, because ResolveRaw hands their platform images to the drawing
// calls. A range made by ImageCells therefore passes its handle on to the sheet it came from.
void SetImageHandle(TImage* image, float x, float y) {
  if (!image) return;
  if (image->_image) image->_image->HandleX = x, image->_image->HandleY = y;
  for (auto& sub : image->_subImages)
    if (sub.get() != image) SetImageHandle(sub.get(), x, y);
}

void GetImageHandle(const TImage* image, float& x, float& y) {
  x = y = 0;
  if (image && image->_image) x = image->_image->HandleX, y = image->_image->HandleY;
}

void MidHandleImage(TImage* image) {
  if (image) SetImageHandle(image, image->Width / 2.0f, image->Height / 2.0f);
}
int TileImage(TImage* image, float x, float y, int frame) { return image ? image->Tile(x, y, frame) : 0; }
int DrawImagePart(TImage* image, float x, float y, float sx, float sy, float w, float h, int frame) {
  return image ? image->DrawPart(x, y, sx, sy, w, h, frame) : 0;
}
int DrawImageRect(TImage* image, float x, float y, float w, float h, int frame) {
  return image ? image->DrawRect(x, y, w, h, frame) : 0;
}

// Frames 0 to 8 are the border's parts, row by row from the top left. Corners keep their size,
// edges stretch in one direction and the middle in both: with 16x16 frames, a 100x60 box gets
// horizontal edges 68 wide and a 68x28 middle. A frame the image lacks is simply not drawn.
int DrawBorderImage(TImage* image, int x, int y, int w, int h) {
  if (!image) return 0;
  float fw = float(image->Width), fh = float(image->Height);
  float X = float(x), Y = float(y), W = float(w), H = float(h);
  image->Draw(X, Y, 0);
  image->DrawRect(X + fw, Y, W - 2 * fw, fh, 1);
  image->Draw(X + W - fw, Y, 2);
  image->DrawRect(X, Y + fh, fw, H - 2 * fh, 3);
  image->DrawRect(X + fw, Y + fh, W - 2 * fw, H - 2 * fh, 4);
  image->DrawRect(X + W - fw, Y + fh, fw, H - 2 * fh, 5);
  image->Draw(X, Y + H - fh, 6);
  image->DrawRect(X + fw, Y + H - fh, W - 2 * fw, fh, 7);
  image->Draw(X + W - fw, Y + H - fh, 8);
  return 0;
}

void DrawBorder(TImage* image, int x, int y, int w, int h) { DrawBorderImage(image, x, y, w, h); }

// Draws frame 0 shifted by one unit in each of the eight directions, but not at the position
// itself; the caller draws the image on top. With alpha blending, the five passes make
// half-transparent edges nearly solid: a single layer of 0.5 repeated five times covers about
// 0.97.
void DrawOutlineImage(TImage* image, float x, float y) {
  if (!image) return;
  static const int d[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  for (int pass = 0; pass < 5; ++pass)
    for (auto& o : d) image->Draw(x + float(o[0]), y + float(o[1]), 0);
}
