// Images and animations: every picture the game draws.
//
// A TImage is a sheet cut into equal frames, or sub-sheets joined into one
// frame sequence, with named frame animations (TAnimation) and an optional
// table of frames for neighbouring map layers. It is described by a picture
// location (PNG, usually "pak::...") or by an INI description (".ini"):
//
//   [Image]            URL, FrameWidth, FrameHeight, FrameHSpace, FrameVSpace, Flags, DepthBias
//   [SubImages]        SubImage=location (repeated)
//   [MultiLayerFrames] Frame=offset,frame (repeated)
//   [Animations]       Animation=name,start,end,delay,mode (repeated)
//
//   ImageRef img = LoadImage("pak::gfx\\zombie.ini", -1);
//   DrawImage(img.get(), x, y, frame);
//
// Descriptions and decoded pictures are cached by location for the whole
// process; every load still returns a new TImage with its own animations.
// Under the null driver (server) images know their frame sizes and pixel
// masks but make no device textures. A picture or description that cannot
// be read is logged and gives null; drawing a null image does nothing.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/INIFile.h"
#include "platform/Graphics.h"
#include "platform/Object.h"

class TAnimation;
class TImage;
using ImageRef = std::shared_ptr<TImage>;
using AnimationRef = std::shared_ptr<TAnimation>;

// The INI description of an image.
class TImageConfig : public TINIFile {
  RF_CLASS(TImageConfig, TINIFile)
 public:
  std::string Image_URL;
  int32_t Image_FrameWidth = 0;
  int32_t Image_FrameHeight = 0;
  int32_t Image_FrameHSpace = 0;
  int32_t Image_FrameVSpace = 0;
  int32_t Image_Flags = -1;
  int32_t Image_DepthBias = 0;
  std::vector<std::string> SubImages_SubImage;
  std::vector<std::string> MultiLayerFrames_FrameList;
  std::vector<std::string> Animation_AnimationList;

  // Fills this record from the cache (key: location, plus "_full" when
  // full is 1) or by parsing the file, which is then cached. A file that
  // cannot be read throws TStreamReadException and caches nothing.
  void LoadWithCaching(std::string_view location, int full);
};

class TAnimation : public TObject {
  RF_CLASS(TAnimation, TObject)
 public:
  enum : int { LOOP = 1, ONCE = 2, PINGPONG = 4, REVERSED = 8 };

  TAnimation();
  int32_t StartFrame = 0;
  int32_t EndFrame = 0;  // inclusive
  int32_t FrameDelay = 0;  // ms per frame
  int32_t Mode = 0;  // LOOP | ONCE | PINGPONG | REVERSED
  int32_t Finished = 0;
  std::string Name;
  int32_t Frame = 0;  // the frame to draw now

  static AnimationRef Create(std::string_view name, int start, int end, int delay, int mode);
  AnimationRef Clone() const;
  // One step when due on the game clock: 1 when a step was taken.
  int Update();
  void Restart();

  int32_t _timer = 0;  // MilliSecs() when the next step is due
  int32_t _animationFrame = 0;
  int32_t _pingPongDirection = 0;  // 0 forward, 1 backward
  int32_t _pingPongCount = 0;
};

constexpr int MULTILAYER_FRAME_BASE = 4;
// Limits on what a description may ask for.
constexpr int MAX_IMAGE_FRAMES = 65536;
// Bytes of one picture or sound file read before it is decoded.
constexpr int64_t MAX_MEDIA_FILE_BYTES = int64_t(64) << 20;
constexpr int MAX_DESCRIPTION_DEPTH = 8;

class TImage : public TObject {
  RF_CLASS(TImage, TObject)
 public:
  int32_t _useAnimationList = 1;
  std::shared_ptr<TPlatformImage> _image;
  std::vector<ImageRef> _subImages;
  std::vector<ImageRef> _subImagesByFrame;
  std::vector<int> _subImagesFrameOffset;
  int32_t Width = 0, Height = 0;  // frame size
  int32_t FullWidth = 0, FullHeight = 0;  // source picture size
  int32_t HSpace = 0, VSpace = 0;
  int32_t FrameCount = 0;
  int32_t Flags = 0;
  int32_t DepthBias = 0;
  std::string URL;
  std::vector<AnimationRef> _animationList;
  std::vector<AnimationRef> _animationFrames;  // per frame: the animation that starts there
  std::array<int, 9> _multiLayerFrameList{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t UseMultiLayer = 0;

  void AddAnimation(const AnimationRef& anim);
  void RemoveAnimation(const AnimationRef& anim);
  AnimationRef FindAnimation(std::string_view name) const;
  // Drawing with the current drawing state; a frame out of range draws nothing. Return 0.
  int Draw(float x, float y, int frame);
  int DrawRect(float x, float y, float w, float h, int frame);
  int DrawPart(float x, float y, float sx, float sy, float w, float h, int frame);
  int Tile(float x, float y, int frame);
  void RecalculateFrames();
  int GetFrameByPosition(int x, int y) const;
  void SyncAnimationList();

  // The platform image and frame that a frame of the sequence draws
  // (animation and sub-sheet resolved); false when there is none.
  bool ResolveFrame(int frame, TPlatformImage*& image, int& platformFrame);

  // A picture cut into frames; null (logged) when it cannot be loaded.
  static ImageRef Load(std::string_view location, int frameWidth, int frameHeight, int hSpace, int vSpace,
                       int flags);
  // An image from its description; null (logged) when the description or
  // its picture cannot be loaded.
  static ImageRef LoadFromINI(std::string_view location, int full);

  std::shared_ptr<TPlatformImage> _sourceImage;  // the whole picture, uncut

 private:
  static ImageRef LoadDescription(std::string_view location, int full);
  bool ResolveRaw(int frame, TPlatformImage*& image, int& platformFrame);
};

// Process-wide caches (never emptied by the game; tests clear them).
std::map<std::string, std::shared_ptr<TImageConfig>>& ImageConfigCache();
std::map<std::string, std::shared_ptr<TPlatformImage>>& DriverImageCache();
void ClearImageCaches();

ImageRef LoadImage(std::string_view location, int flags);
ImageRef LoadAnimImage(std::string_view location, int frameWidth, int frameHeight, int hSpace, int vSpace,
                       int flags);
ImageRef LoadINIImage(std::string_view location);
// The cells first .. first + count - 1 of a sheet as an image of their own
// (its frame 0 is the sheet's cell first), sharing the sheet's pictures; a
// count past the sheet's end stops there. Null when no cell is in range.
ImageRef ImageCells(const ImageRef& sheet, int first, int count);
int ImageWidth(const TImage* image);
int ImageHeight(const TImage* image);
int ImageFrameCount(const TImage* image);
std::vector<AnimationRef> ImageAnimations(const TImage* image);
int DrawImage(TImage* image, float x, float y, int frame = 0);
// The drawing handle of an image (every sheet of it): images draw from their
// own handle, not the graphics' one.
void SetImageHandle(TImage* image, float x, float y);
void GetImageHandle(const TImage* image, float& x, float& y);
void MidHandleImage(TImage* image);
int TileImage(TImage* image, float x, float y, int frame = 0);
int DrawImagePart(TImage* image, float x, float y, float sx, float sy, float w, float h, int frame = 0);
int DrawImageRect(TImage* image, float x, float y, float w, float h, int frame = 0);
// A nine-slice box from frames 0..8 (corners unscaled, edges and middle stretched).
int DrawBorderImage(TImage* image, int x, int y, int w, int h);
