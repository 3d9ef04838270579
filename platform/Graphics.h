// The 2-D drawing layer: a graphics context with its drawing state (colour,
// alpha, blend, origin, handle, scale, rotation, viewport, virtual
// resolution) over a drawing driver, and the platform images drawn with it.
//
// The driver is chosen when graphics open: CreateGraphics(OpenGL) opens the
// game window and draws through OpenGL 2.1 (fixed function, batched quads);
// CreateGraphics(Null) makes a context that draws nothing and makes no GL
// call, for the dedicated server, whose images must still know their sizes
// and collision masks. Game code draws through a TGraphics; the process-wide
// current context (SetGraphics / CurrentGraphics) is what the game's global
// drawing functions use.
//
// Coordinates: drawing positions are logical units of the virtual
// resolution (window pixels when none is set, y downward). The viewport and
// GrabPixmap take window pixels; the game converts its virtual rectangles.
// Code that issues its own GL calls between drawing calls (projection, blend
// factors, shader programs, frame buffers) calls Flush first and
// ResetGLContext afterwards, so that the batch and the cached GL state stay
// right.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Pixmap.h"
#include "platform/Window.h"

// Blend modes.
constexpr int MASKBLEND = 1;   // no blending, pixels below half alpha dropped
constexpr int SOLIDBLEND = 2;  // pixels replace the screen
constexpr int ALPHABLEND = 3;  // source over destination by alpha
constexpr int LIGHTBLEND = 4;  // additive, weighted by alpha
constexpr int SHADEBLEND = 5;  // multiply: destination times source colour

// Image flags.
constexpr int MASKEDIMAGE = 1;     // the mask colour becomes transparent
constexpr int FILTEREDIMAGE = 2;   // bilinear filtering when scaled
constexpr int MIPMAPPEDIMAGE = 4;  // mipmaps for minification

// A colour with alpha as the driver takes it: bytes r, g, b, a in memory.
struct TRGBA {
  uint8_t r = 255, g = 255, b = 255, a = 255;
};

// One picture on the drawing device (a texture, or nothing for the null driver).
class TImageFrame {
 public:
  virtual ~TImageFrame() = default;
  // False once the device it lives on is gone (a closed GL context).
  virtual bool Valid() const { return true; }
  int Width = 0;  // pixels of the source picture
  int Height = 0;
};

struct TGraphicsMode {
  int Width = 0, Height = 0, Depth = 0, Hertz = 0;
};

struct TGraphicsSettings {
  int Width = 0, Height = 0;
  int Depth = 0;  // 0 windowed, else full screen
  int Hertz = 60;
  int Flags = 0;
};

// The device side of drawing. Points reach the driver already transformed,
// in logical units; colours per vertex. Implementations: the OpenGL driver
// and the null driver.
class TDrawDriver {
 public:
  virtual ~TDrawDriver() = default;
  virtual std::string ToString() const = 0;  // "OpenGL" or "Null"
  virtual std::vector<TGraphicsMode> GraphicsModes() = 0;

  // A device frame of the pixmap's pixels; flags are the image flags.
  virtual std::shared_ptr<TImageFrame> CreateFrameFromPixmap(const TPixmap& pixmap, int flags) = 0;
  // A frame showing the part (x, y, w, h) of parent; it keeps parent alive.
  virtual std::shared_ptr<TImageFrame> CreateSubFrame(std::shared_ptr<TImageFrame> parent, int x, int y, int w,
                                                      int h) = 0;
  // True when images should pack their frames into one device frame (fewer
  // texture switches while drawing).
  virtual bool PacksFrames() const = 0;

  virtual void SetBlend(int mode) = 0;
  // Raw blend factors (GL enums); blending on, alpha test off.
  virtual void SetBlendFunc(unsigned src, unsigned dst) = 0;
  virtual void SetClsColor(int r, int g, int b) = 0;
  virtual void SetViewport(int x, int y, int w, int h) = 0;  // window pixels
  virtual void SetResolution(float width, float height) = 0;  // logical size of the window
  virtual void SetLineWidth(float width) = 0;
  virtual void Cls() = 0;
  virtual void Plot(float x, float y, TRGBA c) = 0;
  virtual void DrawLine(float x0, float y0, float x1, float y1, TRGBA c) = 0;
  // A quad with corners in order top-left, top-right, bottom-right,
  // bottom-left (xy: 8 floats), one colour per corner.
  virtual void DrawQuad(const float* xy, const TRGBA* colors) = 0;
  // A convex polygon (xy: pairs).
  virtual void DrawPoly(std::span<const float> xy, TRGBA c) = 0;
  // Part (sx, sy, sw, sh) of a frame, in frame pixels, mapped onto the quad xy.
  virtual void DrawFrame(TImageFrame& frame, const float* xy, float sx, float sy, float sw, float sh, TRGBA c) = 0;
  // The w x h pixels at (x, y) of the surface drawn into, top row first;
  // pixels outside it come back transparent.
  virtual PixmapRef GrabPixmap(int x, int y, int w, int h) = 0;
  virtual void Flush() = 0;
  // Re-applies the cached GL state after outside GL calls.
  virtual void ResetGLContext() = 0;
};

class TPlatformImage;

class TGraphics {
 public:
  TGraphics(std::shared_ptr<TDrawDriver> driver, std::unique_ptr<TWindow> window, TGraphicsSettings settings);
  ~TGraphics();
  TGraphics(const TGraphics&) = delete;
  TGraphics& operator=(const TGraphics&) = delete;

  TDrawDriver& Driver() const { return *_driver; }
  std::shared_ptr<TDrawDriver> DriverRef() const { return _driver; }
  TWindow* Window() const { return _window.get(); }  // null under the null driver
  const TGraphicsSettings& GetSettings() const { return _settings; }
  int Seq() const { return _seq; }  // sequence number of this context
  int Width() const;                // window size in pixels (settings size without a window)
  int Height() const;

  void SetColor(int r, int g, int b);  // 0-255, clamped
  void GetColor(int& r, int& g, int& b) const;
  void SetAlpha(float alpha);  // 0-1, clamped
  float GetAlpha() const { return _alpha; }
  void SetBlend(int mode);
  int GetBlend() const { return _blend; }
  void SetBlendFunc(unsigned src, unsigned dst);
  void SetClsColor(int r, int g, int b);
  void SetOrigin(float x, float y);
  void GetOrigin(float& x, float& y) const;
  // Offset subtracted from the position of rectangles, ovals, lines and
  // polygons (images carry their own handle).
  void SetHandle(float x, float y);
  void GetHandle(float& x, float& y) const;
  void SetScale(float x, float y);
  void GetScale(float& x, float& y) const;
  void SetRotation(float degrees);
  float GetRotation() const { return _rotation; }
  void SetTransform(float degrees, float scaleX, float scaleY);
  void SetLineWidth(float width);
  float GetLineWidth() const { return _lineWidth; }
  // Clip rectangle in window pixels.
  void SetViewport(int x, int y, int w, int h);
  void GetViewport(int& x, int& y, int& w, int& h) const;
  // Logical size mapped onto the whole window (orthographic, y down).
  // 0 x 0 means window pixels.
  void SetVirtualResolution(float width, float height);
  float VirtualWidth() const;
  float VirtualHeight() const;
  // Colour that masked images lose (default black).
  void SetMaskColor(int r, int g, int b);
  uint32_t GetMaskColor() const { return _maskColor; }  // RGB

  void Cls();
  void Plot(float x, float y);
  void DrawLine(float x, float y, float x2, float y2);
  void DrawRect(float x, float y, float w, float h);
  // A rectangle with one ARGB colour per corner (alpha bits 24-31 times the current alpha).
  void DrawRectColors(float x, float y, float w, float h, uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                      uint32_t bottomLeft);
  void DrawOval(float x, float y, float w, float h);
  void DrawPoly(std::span<const float> xy);  // convex, pairs relative to the origin
  // Frame of an image with its corner handle at (x, y).
  void DrawImage(TPlatformImage& image, float x, float y, int frame = 0);
  // The frame stretched to w x h.
  void DrawImageRect(TPlatformImage& image, float x, float y, float w, float h, int frame = 0);
  // Part (sx, sy, sw, sh) of the frame into (x, y, w, h), handle (hx, hy) in part pixels.
  void DrawSubImageRect(TPlatformImage& image, float x, float y, float w, float h, float sx, float sy, float sw,
                        float sh, float hx = 0, float hy = 0, int frame = 0);
  // Repeats the frame over the whole viewport, one copy's corner at (x, y).
  void TileImage(TPlatformImage& image, float x, float y, int frame = 0);
  // A device frame (a render target's texture) stretched into (x, y, w, h)
  // with the current state; the part (sx, sy, sw, sh) of it, whole when sw is 0.
  void DrawFrameRect(TImageFrame& frame, float x, float y, float w, float h, float sx = 0, float sy = 0,
                     float sw = 0, float sh = 0);
  // A pixmap drawn once, unscaled and unrotated, corner at (x, y) plus the origin.
  void DrawPixmap(const TPixmap& pixmap, float x, float y);
  // Pixels of the surface drawn into, in window pixels.
  PixmapRef GrabPixmap(int x, int y, int w, int h);
  void Flush() { _driver->Flush(); }
  void ResetGLContext() { _driver->ResetGLContext(); }
  // Presents the frame (nothing under the null driver).
  void Flip(int sync);

 private:
  void Apply();
  TRGBA Color() const;
  // Corners of the local rectangle (x0, y0)-(x1, y1) placed at (tx, ty).
  void Corners(float x0, float y0, float x1, float y1, float tx, float ty, float* out) const;
  void UpdateMatrix();

  std::shared_ptr<TDrawDriver> _driver;
  std::unique_ptr<TWindow> _window;
  TGraphicsSettings _settings;
  int _seq = 0;

  int _r = 255, _g = 255, _b = 255;
  float _alpha = 1;
  int _blend = SOLIDBLEND;
  float _originX = 0, _originY = 0;
  float _handleX = 0, _handleY = 0;
  float _scaleX = 1, _scaleY = 1;
  float _rotation = 0;
  float _ix = 1, _iy = 0, _jx = 0, _jy = 1;  // rotation and scale matrix
  float _lineWidth = 1;
  int _vpX = 0, _vpY = 0, _vpW = 0, _vpH = 0;
  float _virtualW = 0, _virtualH = 0;
  uint32_t _maskColor = 0;
};

using GraphicsRef = std::shared_ptr<TGraphics>;

enum class TDriverKind { OpenGL, Null };

// Opens graphics with the chosen driver. OpenGL: a window of the settings
// (fullscreen when Depth is not 0), swap interval 1; null with error set on
// failure. Null: never fails; the context reports 640 x 480, depth 0, 60 Hz
// and flags 0 whatever was asked.
GraphicsRef CreateGraphics(TDriverKind kind, const TGraphicsSettings& settings, const std::string& title,
                           std::string& error);
// The same for a window of full settings (hidden windows for tools and tests).
GraphicsRef CreateGLGraphics(const TWindowSettings& window, std::string& error);
GraphicsRef CreateNullGraphics();

// The context the global drawing functions use; null clears it.
void SetGraphics(GraphicsRef graphics);
GraphicsRef CurrentGraphics();
// Sequence number of the context last created (0 before any).
int GraphicsSeq();
// Flags that images loaded with flags -1 take (masked and filtered at start).
void SetAutoImageFlags(int flags);
int AutoImageFlags();

// The null driver (one per process, made on first use).
class TNullDrawDriver : public TDrawDriver {
 public:
  std::string ToString() const override { return "Null"; }
  std::vector<TGraphicsMode> GraphicsModes() override { return {}; }
  std::shared_ptr<TImageFrame> CreateFrameFromPixmap(const TPixmap& pixmap, int flags) override;
  std::shared_ptr<TImageFrame> CreateSubFrame(std::shared_ptr<TImageFrame> parent, int x, int y, int w,
                                              int h) override;
  bool PacksFrames() const override { return false; }
  void SetBlend(int) override {}
  void SetBlendFunc(unsigned, unsigned) override {}
  void SetClsColor(int, int, int) override {}
  void SetViewport(int, int, int, int) override {}
  void SetResolution(float, float) override {}
  void SetLineWidth(float) override {}
  void Cls() override {}
  void Plot(float, float, TRGBA) override {}
  void DrawLine(float, float, float, float, TRGBA) override {}
  void DrawQuad(const float*, const TRGBA*) override {}
  void DrawPoly(std::span<const float>, TRGBA) override {}
  void DrawFrame(TImageFrame&, const float*, float, float, float, float, TRGBA) override {}
  // A w x h transparent pixmap; x and y do not matter.
  PixmapRef GrabPixmap(int x, int y, int w, int h) override;
  void Flush() override {}
  void ResetGLContext() override {}
};
std::shared_ptr<TNullDrawDriver> NullDrawDriver();

// A frame of the null driver: sizes and texture rectangle, no pixels.
class TNullImageFrame : public TImageFrame {
 public:
  static std::shared_ptr<TNullImageFrame> CreateFromPixmap(const TPixmap& pixmap, int flags);
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float uscale = 1, vscale = 1;
  int name = 0;  // no texture
  int seq = 0;   // GraphicsSeq() when made
};

// A texture of the OpenGL driver. Deleted with the frame while its context lives.
class TGLImageFrame : public TImageFrame {
 public:
  // A frame of the whole texture; owned frames delete the texture.
  TGLImageFrame(unsigned target, unsigned name, int width, int height, bool owned, bool flipY);
  // A frame of the part (x, y, w, h) of parent's texture.
  TGLImageFrame(std::shared_ptr<TGLImageFrame> parent, int x, int y, int w, int h);
  ~TGLImageFrame() override;
  bool Valid() const override;
  unsigned Target = 0;  // GL_TEXTURE_2D, or GL_TEXTURE_RECTANGLE for render targets
  unsigned Name = 0;    // texture name
  int TextureWidth = 0, TextureHeight = 0;
  int OffsetX = 0, OffsetY = 0;  // corner of this frame in the texture
  float UScale = 1, VScale = 1;  // texture units per pixel
  bool FlipY = false;   // rows stored bottom-up (frame buffer textures)
  int Seq = 0;          // GLContextSeq() when made
 private:
  bool _owned = true;
  std::shared_ptr<TGLImageFrame> _parent;
};

// An image of one or more equal frames: the pixmaps, the device frames made
// from them on first draw, a handle, the flags and per-frame collision masks.
// Flags -1 stand for AutoImageFlags().
class TPlatformImage {
 public:
  // frames blank frames of width x height.
  static std::shared_ptr<TPlatformImage> Create(int width, int height, int frames, int flags);
  // One frame from a pixmap (masked in a copy when flags has MASKEDIMAGE).
  static std::shared_ptr<TPlatformImage> FromPixmap(const TPixmap& pixmap, int flags, uint32_t maskRGB = 0);
  // count frames of frameWidth x frameHeight cut from the pixmap left to
  // right, then top to bottom, from frame first on, with gaps hSpace and
  // vSpace after each column and row. count < 0 takes every whole frame.
  static std::shared_ptr<TPlatformImage> FromAnimPixmap(const TPixmap& pixmap, int frameWidth, int frameHeight,
                                                        int first, int count, int flags, uint32_t maskRGB = 0,
                                                        int hSpace = 0, int vSpace = 0);
  // Decodes a PNG held in memory; null with error set on bad data.
  static std::shared_ptr<TPlatformImage> Load(std::span<const uint8_t> png, int flags, uint32_t maskRGB,
                                              std::string& error);

  int Width() const { return _width; }
  int Height() const { return _height; }
  int Flags() const { return _flags; }
  int FrameCount() const { return int(_pixmaps.size()); }
  uint32_t MaskColor() const { return _maskRGB; }
  float HandleX = 0, HandleY = 0;
  void MidHandle() { HandleX = _width / 2.0f, HandleY = _height / 2.0f; }

  // The pixels of a frame (null when out of range). After changing them call
  // Unlock so that the device frame and the collision mask are rebuilt.
  TPixmap* Lock(int frame);
  void Unlock(int frame);
  // The device frame for driver, made on first use; null when out of range.
  TImageFrame* Frame(int frame, TDrawDriver& driver);
  // The collision mask of a frame, built on first use; an empty mask when
  // out of range.
  const TCollisionMask& Mask(int frame);

 private:
  int _width = 0, _height = 0, _flags = 0;
  uint32_t _maskRGB = 0;
  void MakeFrames(TDrawDriver& driver);

  std::vector<PixmapRef> _pixmaps;
  std::vector<std::shared_ptr<TImageFrame>> _frames;
  std::vector<const TDrawDriver*> _frameDrivers;  // driver each frame was made for
  std::vector<std::unique_ptr<TCollisionMask>> _masks;
};

// True when frame fa of a at (ax, ay) and frame fb of b at (bx, by) share a
// solid pixel; handles are subtracted from the positions.
bool ImagesCollide(TPlatformImage& a, float ax, float ay, int fa, TPlatformImage& b, float bx, float by, int fb);
