/*
 * Turns 2-D drawing calls with origin, handle, scale and rotation into screen-space vertices and
 * sends them to OpenGL, or to a driver that draws nothing. TGraphics holds the drawing state and
 * computes corners; its driver batches them and talks to the device. Images keep their pixels in
 * memory and make textures on the first draw, and again when the driver or context has changed. A
 * batch goes out when state changes, before pixels are read back and at Flip, so code that alters
 * GL state has to flush first. The window must outlive the last GL call, which is why TGraphics
 * detaches its driver before the window goes.
 */
#include "platform/Graphics.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Counts up with each TGraphics built, so the first one gets 1. Null frames are stamped with it.
int LastGraphicsSeq = 0;
// Stands in wherever an image is created with flags -1.
int AutoFlags = MASKEDIMAGE | FILTEREDIMAGE;
GraphicsRef Current;

// Adding 0.5 before the cast rounds to nearest: 127.5 becomes 128, while 255.5 still truncates to
// 255 and so cannot wrap.
uint8_t ClampByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// Splits 0xAARRGGBB into bytes and scales only the alpha: 0x80FF0000 with alpha 0.5 gives red 255
// and alpha 64.
TRGBA FromARGB(uint32_t argb, float alpha) {
  return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), ClampByte(float(argb >> 24) * alpha)};
}

class TGLDrawDriver;
// The driver of the live context; textures deleted mid-frame flush it first
// so that a pending batch never draws with a deleted name.
TGLDrawDriver* LiveGLDriver = nullptr;

// One interleaved vertex. Flush hands OpenGL pointers to x, u and c with sizeof(TVertex) as the
// stride, so the position and texture pairs must stay adjacent floats and the colour four bytes in
// RGBA order.
struct TVertex {
  float x, y, u, v;
  TRGBA c;
};

// Fixed-function OpenGL 2.1, quads batched in client-side vertex arrays and
// sent when the texture, primitive or device state changes.
class TGLDrawDriver : public TDrawDriver {
 public:
  // Needs the window's context to be current, since ResetGLContext issues GL calls at once. The
  // viewport and resolution are filled in first because that call applies them.
  explicit TGLDrawDriver(TWindow* window) : _window(window) {
    LiveGLDriver = this;
    _vpW = window->Width();
    _vpH = window->Height();
    _resW = float(_vpW);
    _resH = float(_vpH);
    ResetGLContext();
  }
  ~TGLDrawDriver() override {
    if (LiveGLDriver == this) LiveGLDriver = nullptr;
  }
  // The context goes with the window; nothing is drawn after this.
  void Detach() {
    // Flush drops its vertices once _window is null, so the last batch has to be sent before the
    // pointer is cleared. From then on Live() is false and the drawing methods reach no GL call.
    if (_window) Flush();
    _window = nullptr;
    if (LiveGLDriver == this) LiveGLDriver = nullptr;
  }

  std::string ToString() const override { return "OpenGL"; }

  std::vector<TGraphicsMode> GraphicsModes() override {
    std::vector<TGraphicsMode> modes;
    // SDL reports a failed display lookup as a negative index, which falls back to display 0. A
    // negative mode count simply leaves the list empty.
    int display = _window ? std::max(0, SDL_GetWindowDisplayIndex(_window->Handle())) : 0;
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) == 0)
        modes.push_back({m.w, m.h, int(SDL_BITSPERPIXEL(m.format)), m.refresh_rate});
    }
    return modes;
  }

  // Uploads the pixmap into a texture of its own, owned by the returned frame. An empty pixmap
  // yields a frame with name 0, which DrawFrame skips; without a window the result is null.
  std::shared_ptr<TImageFrame> CreateFrameFromPixmap(const TPixmap& pixmap, int flags) override {
    if (!Live()) return nullptr;
    Flush();
    GLuint name = 0;
    if (pixmap.Width() > 0 && pixmap.Height() > 0) {
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      bool filtered = flags & FILTEREDIMAGE;
      GLint mag = filtered ? GL_LINEAR : GL_NEAREST;
      GLint min = mag;
      if (flags & MIPMAPPEDIMAGE) {
        min = filtered ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
        // Has to be set before glTexImage2D, as the upload of level 0 is what triggers the
        // building of the smaller levels.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // Row length counts pixels, hence the pitch in bytes divided by 4. This lets a pixmap whose
      // rows are wider than its visible part upload correctly; it is put back to 0 below so that
      // other uploads are not skewed.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, pixmap.Pitch() / 4);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixmap.Width(), pixmap.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   pixmap.Pixels());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      // Unbinding does not disturb the batch, because Flush binds its own texture again each time
      // it draws.
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    return std::make_shared<TGLImageFrame>(GL_TEXTURE_2D, name, pixmap.Width(), pixmap.Height(), true, false);
  }

  // The result refers to a rectangle of the parent's texture and creates no GL object. A parent
  // that is null or not a GL frame gives null.
  std::shared_ptr<TImageFrame> CreateSubFrame(std::shared_ptr<TImageFrame> parent, int x, int y, int w,
                                              int h) override {
    auto gl = std::dynamic_pointer_cast<TGLImageFrame>(parent);
    if (!gl) return nullptr;
    return std::make_shared<TGLImageFrame>(std::move(gl), x, y, w, h);
  }

  // Lets TPlatformImage::MakeFrames put several frames into one texture, so that drawing different
  // frames of an image can stay in one batch.
  bool PacksFrames() const override { return true; }

  void SetBlend(int mode) override {
    // While a custom function is active _blend no longer describes the device, so setting the same
    // mode again must still go through. The flush sends queued vertices under the blending they
    // were drawn with.
    if (mode == _blend && !_custom) return;
    Flush();
    _blend = mode;
    _custom = false;
    ApplyBlend();
  }

  // Overrides the blend mode until the next SetBlend. _blend keeps its old value meanwhile.
  void SetBlendFunc(unsigned src, unsigned dst) override {
    if (_custom && src == _src && dst == _dst) return;
    Flush();
    _custom = true;
    _src = src;
    _dst = dst;
    ApplyBlend();
  }

  void SetClsColor(int r, int g, int b) override {
    _clsR = r / 255.0f;
    _clsG = g / 255.0f;
    _clsB = b / 255.0f;
  }

  void SetViewport(int x, int y, int w, int h) override {
    // Negative sizes are clamped before the comparison, since glScissor rejects them and the
    // stored values have to match what was applied.
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (x == _vpX && y == _vpY && w == _vpW && h == _vpH) return;
    Flush();
    _vpX = x, _vpY = y, _vpW = w, _vpH = h;
    ApplyViewport();
  }

  void SetResolution(float width, float height) override {
    // Queued vertices are in units of the old resolution, so they must be sent before the
    // projection changes.
    Flush();
    _resW = width;
    _resH = height;
    ApplyProjection();
  }

  void SetLineWidth(float width) override {
    if (width == _lineWidth) return;
    Flush();
    _lineWidth = width;
    if (Live()) glLineWidth(width);
  }

  void Cls() override {
    if (!Live()) return;
    Flush();
    glClearColor(_clsR, _clsG, _clsB, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Target and texture 0 mark an untextured batch; the texture coordinates are then unused.
  void Plot(float x, float y, TRGBA c) override {
    Begin(GL_POINTS, 0, 0);
    _verts.push_back({x, y, 0, 0, c});
  }

  void DrawLine(float x0, float y0, float x1, float y1, TRGBA c) override {
    Begin(GL_LINES, 0, 0);
    _verts.push_back({x0, y0, 0, 0, c});
    _verts.push_back({x1, y1, 0, 0, c});
  }

  void DrawQuad(const float* xy, const TRGBA* colors) override {
    Begin(GL_QUADS, 0, 0);
    for (int i = 0; i < 4; ++i) _verts.push_back({xy[i * 2], xy[i * 2 + 1], 0, 0, colors[i]});
  }

  // Cuts the outline into a fan around its first point, which fills convex shapes correctly. Four
  // points give the triangles 0-1-2 and 0-2-3, six vertices in all. Separate triangles are used so
  // that several polygons can share a batch. Fewer than three points draw nothing.
  void DrawPoly(std::span<const float> xy, TRGBA c) override {
    size_t n = xy.size() / 2;
    if (n < 3) return;
    Begin(GL_TRIANGLES, 0, 0);
    for (size_t i = 1; i + 1 < n; ++i) {
      _verts.push_back({xy[0], xy[1], 0, 0, c});
      _verts.push_back({xy[i * 2], xy[i * 2 + 1], 0, 0, c});
      _verts.push_back({xy[i * 2 + 2], xy[i * 2 + 3], 0, 0, c});
    }
  }

  // xy holds the corners in the order top left, top right, bottom right, bottom left; sx, sy, sw
  // and sh are pixels within the frame. Frames of another driver, without a texture or from a
  // context that is gone are skipped.
  void DrawFrame(TImageFrame& frame, const float* xy, float sx, float sy, float sw, float sh, TRGBA c) override {
    auto* f = dynamic_cast<TGLImageFrame*>(&frame);
    if (!f || f->Name == 0 || !f->Valid()) return;
    Begin(GL_QUADS, f->Target, f->Name);
    // The frame's offset moves the source into the shared texture before scaling: offset 67, sx 0
    // and sw 64 in a texture 256 wide give u from 67/256 to 131/256.
    float u0 = (f->OffsetX + sx) * f->UScale, u1 = (f->OffsetX + sx + sw) * f->UScale;
    float v0 = f->OffsetY + sy, v1 = f->OffsetY + sy + sh;
    // Mirrors while still in texels: in a texture 100 high, rows 10 to 30 become 90 to 70, so the
    // first corner still gets the picture's top.
    if (f->FlipY) v0 = f->TextureHeight - v0, v1 = f->TextureHeight - v1;
    v0 *= f->VScale;
    v1 *= f->VScale;
    _verts.push_back({xy[0], xy[1], u0, v0, c});
    _verts.push_back({xy[2], xy[3], u1, v0, c});
    _verts.push_back({xy[4], xy[5], u1, v1, c});
    _verts.push_back({xy[6], xy[7], u0, v1, c});
  }

  // Returns a pixmap of the requested size even if none of it can be read; negative sizes count as
  // 0.
  PixmapRef GrabPixmap(int x, int y, int w, int h) override {
    auto out = TPixmap::Create(std::max(w, 0), std::max(h, 0));
    if (!Live() || w <= 0 || h <= 0) return out;
    // Queued drawing has to reach the surface first, or it would be absent from the picture.
    Flush();
    GLint fb = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    int surfW = _window->Width(), surfH = _window->Height();
    // The back buffer is chosen only for the window's own surface; a bound framebuffer object
    // keeps its own read buffer.
    if (fb == 0) glReadBuffer(GL_BACK);
    // Only the part on the surface is read; the rest stays transparent.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, surfW), y1 = std::min(y + h, surfH);
    if (x0 >= x1 || y0 >= y1) return out;
    TPixmap part(x1 - x0, y1 - y0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // GL measures y from the bottom: on a surface 480 high, a grab of rows 10 to 30 starts reading
    // at 450.
    glReadPixels(x0, surfH - y1, part.Width(), part.Height(), GL_RGBA, GL_UNSIGNED_BYTE, part.Pixels());
    // GL rows run bottom-up.
    for (int row = 0; row < part.Height(); ++row)
      std::memcpy(out->PixelPtr(x0 - x, y0 - y + row), part.PixelPtr(0, part.Height() - 1 - row),
                  size_t(part.Width()) * 4);
    return out;
  }

  // Sends the batch and empties it, keeping the vector's memory for the next one. The arrays are
  // read from _verts during glDrawArrays, so the vertices must not change between the pointer
  // calls and the draw.
  void Flush() override {
    if (_verts.empty()) return;
    if (!Live()) {
      _verts.clear();
      return;
    }
    // Texturing is switched only when the target differs from the one enabled. The old target is
    // disabled first, because a 2-D and a rectangle target enabled together would compete for the
    // same unit.
    if (_batchTarget != _enabledTarget) {
      if (_enabledTarget) glDisable(_enabledTarget);
      if (_batchTarget) glEnable(_batchTarget);
      _enabledTarget = _batchTarget;
    }
    if (_batchTarget) glBindTexture(_batchTarget, _batchTexture);
    const TVertex* v = _verts.data();
    glVertexPointer(2, GL_FLOAT, sizeof(TVertex), &v->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TVertex), &v->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TVertex), &v->c);
    glDrawArrays(_batchPrim, 0, GLsizei(_verts.size()));
    _verts.clear();
  }

  // Puts the whole fixed-function state back to what the batches rely on; meant to be called after
  // other code has used the context.
  void ResetGLContext() override {
    if (!Live()) return;
    Flush();  // drawing queued before the outside calls is not dropped
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // Without the extension this target is an invalid enum and would raise a GL error.
    if (GLEW_ARB_texture_rectangle) glDisable(GL_TEXTURE_RECTANGLE_ARB);
    // Must agree with the disables above. If it kept the old target, Flush would think texturing
    // still on and draw the next images as plain colour.
    _enabledTarget = 0;
    // Modulate multiplies each texel by the vertex colour, which is how the drawing colour tints
    // images and the alpha fades them.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glLineWidth(_lineWidth);
    ApplyBlend();
    ApplyViewport();
    ApplyProjection();
  }

 private:
  bool Live() const { return _window != nullptr; }

  // Call before adding vertices: it closes the batch if the new primitive cannot join it. The size
  // is tested between primitives, so a quad or triangle is not split; one call may still push the
  // batch past 60000.
  void Begin(GLenum prim, GLenum target, GLuint texture) {
    if (prim != _batchPrim || target != _batchTarget || texture != _batchTexture || _verts.size() > 60000) {
      Flush();
      _batchPrim = prim;
      _batchTarget = target;
      _batchTexture = texture;
    }
  }

  // Alpha test and blending are both set in each branch, so nothing is left over from the mode
  // before.
  void ApplyBlend() {
    if (!Live()) return;
    if (_custom) {
      glEnable(GL_BLEND);
      glBlendFunc(_src, _dst);
      glDisable(GL_ALPHA_TEST);
      return;
    }
    switch (_blend) {
      case MASKBLEND:
        glDisable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        // Pixels are either drawn whole or dropped. The alpha tested is texel times vertex alpha:
        // 128/255 is about 0.502 and passes, 127/255 is about 0.498 and fails.
        glAlphaFunc(GL_GEQUAL, 0.5f);
        break;
      case ALPHABLEND:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_ALPHA_TEST);
        break;
      case LIGHTBLEND:
        glEnable(GL_BLEND);
        // Adds the source, weighted by its alpha, to what is already there, so it can only
        // brighten.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDisable(GL_ALPHA_TEST);
        break;
      case SHADEBLEND:
        glEnable(GL_BLEND);
        // Multiplies the surface by the source colour: 200 under a source of 128 becomes about
        // 100. Source alpha has no influence here.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glDisable(GL_ALPHA_TEST);
        break;
      default:  // SOLIDBLEND and unknown modes
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        break;
    }
  }

  // The GL viewport covers the whole window and the requested rectangle only clips, so drawing
  // coordinates do not shift with it. The scissor counts from the bottom: height 600, y 50 and h
  // 100 give 450.
  void ApplyViewport() {
    if (!Live()) return;
    int surfH = _window->Height();
    glViewport(0, 0, _window->Width(), surfH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(_vpX, surfH - _vpY - _vpH, _vpW, _vpH);
  }

  void ApplyProjection() {
    if (!Live()) return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards from the top-left corner. A resolution
    // of 320 x 240 in a 640 x 480 window draws everything at double size.
    glOrtho(0, _resW, _resH, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  // Borrowed from TGraphics and cleared by Detach; null means that no GL call may be made.
  TWindow* _window;
  std::vector<TVertex> _verts;
  // These three describe the vertices now in _verts. Begin changes them only after a flush.
  GLenum _batchPrim = GL_QUADS;
  GLenum _batchTarget = 0;
  GLuint _batchTexture = 0;
  // The texture target enabled on the device, which may differ from _batchTarget until the next
  // Flush.
  GLenum _enabledTarget = 0;
  int _blend = SOLIDBLEND;
  bool _custom = false;
  unsigned _src = GL_ONE, _dst = GL_ZERO;
  float _clsR = 0, _clsG = 0, _clsB = 0;
  int _vpX = 0, _vpY = 0, _vpW = 0, _vpH = 0;
  float _resW = 1, _resH = 1;
  float _lineWidth = 1;
};

}  // namespace

// --- frames -----------------------------------------------------------------

TGLImageFrame::TGLImageFrame(unsigned target, unsigned name, int width, int height, bool owned, bool flipY)
    : Target(target), Name(name), TextureWidth(width), TextureHeight(height), FlipY(flipY), Seq(GLContextSeq()),
      _owned(owned) {
  Width = width;
  Height = height;
  // Rectangle textures address texels, 2-D textures run 0..1.
  bool rect = target != GL_TEXTURE_2D;
  // A width of 0 gets scale 1 to avoid dividing by zero.
  UScale = rect || width == 0 ? 1.0f : 1.0f / width;
  VScale = rect || height == 0 ? 1.0f : 1.0f / height;
}

// Offsets add up, so a frame cut from a sub-frame still addresses the real texture. Holding
// _parent keeps that texture alive. Members initialise in declaration order, so _parent has to be
// declared after the fields that read from parent.
TGLImageFrame::TGLImageFrame(std::shared_ptr<TGLImageFrame> parent, int x, int y, int w, int h)
    : Target(parent->Target), Name(parent->Name), TextureWidth(parent->TextureWidth),
      TextureHeight(parent->TextureHeight), OffsetX(parent->OffsetX + x), OffsetY(parent->OffsetY + y),
      UScale(parent->UScale), VScale(parent->VScale), FlipY(parent->FlipY), Seq(parent->Seq), _owned(false),
      _parent(std::move(parent)) {
  Width = w;
  Height = h;
}

TGLImageFrame::~TGLImageFrame() {
  // A name from an earlier context must not be deleted: the new context may have given the same
  // number to another texture.
  if (!_owned || Name == 0 || !Valid()) return;
  if (LiveGLDriver) LiveGLDriver->Flush();
  GLuint n = Name;
  glDeleteTextures(1, &n);
}

// Context number 0 counts as no context.
bool TGLImageFrame::Valid() const { return Seq != 0 && Seq == GLContextSeq(); }

std::shared_ptr<TNullImageFrame> TNullImageFrame::CreateFromPixmap(const TPixmap& pixmap, int flags) {
  auto f = std::make_shared<TNullImageFrame>();
  f->Width = pixmap.Width();
  // Null frames keep their texture coordinates in pixels, not in the range 0 to 1.
  f->Height = pixmap.Height();
  f->u1 = float(pixmap.Width());
  f->v1 = float(pixmap.Height());
  f->seq = GraphicsSeq();
  return f;
}

std::shared_ptr<TImageFrame> TNullDrawDriver::CreateFrameFromPixmap(const TPixmap& pixmap, int flags) {
  return TNullImageFrame::CreateFromPixmap(pixmap, flags);
}

// Takes the rectangle as given and does not look at the parent, so nested offsets do not add up
// here as they do for GL frames.
std::shared_ptr<TImageFrame> TNullDrawDriver::CreateSubFrame(std::shared_ptr<TImageFrame> parent, int x, int y,
                                                             int w, int h) {
  auto f = std::make_shared<TNullImageFrame>();
  f->Width = w;
  f->Height = h;
  f->u0 = float(x);
  f->v0 = float(y);
  f->u1 = float(x + w);
  f->v1 = float(y + h);
  f->seq = GraphicsSeq();
  return f;
}

PixmapRef TNullDrawDriver::GrabPixmap(int x, int y, int w, int h) {
  return TPixmap::Create(std::max(w, 0), std::max(h, 0));
}

// One driver is shared by all null graphics and made on first use.
std::shared_ptr<TNullDrawDriver> NullDrawDriver() {
  static auto driver = std::make_shared<TNullDrawDriver>();
  return driver;
}

// --- graphics contexts ------------------------------------------------------

TGraphics::TGraphics(std::shared_ptr<TDrawDriver> driver, std::unique_ptr<TWindow> window,
                     TGraphicsSettings settings)
    : _driver(std::move(driver)), _window(std::move(window)), _settings(settings), _seq(++LastGraphicsSeq) {
  // The size comes from the window or the settings, both of which are in place by now. The
  // viewport starts as the full surface and Apply then brings the driver in line with the fields.
  _vpW = Width();
  _vpH = Height();
  Apply();
}

// Runs before the members are destroyed, so the window still exists for the final flush. Others
// may hold the driver longer; after Detach it no longer touches the window.
TGraphics::~TGraphics() {
  if (auto* gl = dynamic_cast<TGLDrawDriver*>(_driver.get())) gl->Detach();
}

int TGraphics::Width() const { return _window ? _window->Width() : _settings.Width; }
int TGraphics::Height() const { return _window ? _window->Height() : _settings.Height; }

void TGraphics::Apply() {
  _driver->SetBlend(_blend);
  _driver->SetViewport(_vpX, _vpY, _vpW, _vpH);
  _driver->SetResolution(VirtualWidth(), VirtualHeight());
  _driver->SetLineWidth(_lineWidth);
}

TRGBA TGraphics::Color() const {
  // The channels were clamped in SetColor, so the narrowing casts cannot wrap.
  return {uint8_t(_r), uint8_t(_g), uint8_t(_b), ClampByte(_alpha * 255.0f)};
}

void TGraphics::SetColor(int r, int g, int b) {
  _r = std::clamp(r, 0, 255);
  _g = std::clamp(g, 0, 255);
  _b = std::clamp(b, 0, 255);
}

void TGraphics::GetColor(int& r, int& g, int& b) const {
  r = _r;
  g = _g;
  b = _b;
}

// NaN would pass through std::clamp unchanged, and turning it into a byte is undefined, so it
// becomes 0.
void TGraphics::SetAlpha(float alpha) { _alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f); }

void TGraphics::SetBlend(int mode) {
  _blend = mode;
  _driver->SetBlend(mode);
}

// The pair is not remembered here; the next SetBlend replaces it in the driver.
void TGraphics::SetBlendFunc(unsigned src, unsigned dst) { _driver->SetBlendFunc(src, dst); }

void TGraphics::SetClsColor(int r, int g, int b) {
  _driver->SetClsColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

void TGraphics::SetOrigin(float x, float y) {
  _originX = x;
  _originY = y;
}

void TGraphics::GetOrigin(float& x, float& y) const {
  x = _originX;
  y = _originY;
}

void TGraphics::SetHandle(float x, float y) {
  _handleX = x;
  _handleY = y;
}

void TGraphics::GetHandle(float& x, float& y) const {
  x = _handleX;
  y = _handleY;
}

void TGraphics::SetScale(float x, float y) {
  _scaleX = x;
  _scaleY = y;
  UpdateMatrix();
}

void TGraphics::GetScale(float& x, float& y) const {
  x = _scaleX;
  y = _scaleY;
}

void TGraphics::SetRotation(float degrees) {
  _rotation = degrees;
  UpdateMatrix();
}

void TGraphics::SetTransform(float degrees, float scaleX, float scaleY) {
  _rotation = degrees;
  _scaleX = scaleX;
  _scaleY = scaleY;
  UpdateMatrix();
}

// Builds the matrix that scales first and then rotates; a local point maps to (lx * _ix + ly *
// _iy, lx * _jx + ly * _jy). At 90 degrees and scale 1, (10, 0) becomes (0, 10), a clockwise turn
// because y grows downwards. Each setter of scale or rotation has to call this.
void TGraphics::UpdateMatrix() {
  double r = _rotation * std::numbers::pi / 180.0;
  float c = float(std::cos(r)), s = float(std::sin(r));
  _ix = c * _scaleX;
  _iy = -s * _scaleY;
  _jx = s * _scaleX;
  _jy = c * _scaleY;
}

void TGraphics::SetLineWidth(float width) {
  _lineWidth = width;
  _driver->SetLineWidth(width);
}

void TGraphics::SetViewport(int x, int y, int w, int h) {
  _vpX = x, _vpY = y, _vpW = std::max(w, 0), _vpH = std::max(h, 0);
  _driver->SetViewport(_vpX, _vpY, _vpW, _vpH);
}

void TGraphics::GetViewport(int& x, int& y, int& w, int& h) const {
  x = _vpX, y = _vpY, w = _vpW, h = _vpH;
}

// Both sizes must be positive. Otherwise both are stored as 0, which makes VirtualWidth and
// VirtualHeight fall back to the real size.
void TGraphics::SetVirtualResolution(float width, float height) {
  _virtualW = width > 0 && height > 0 ? width : 0;
  _virtualH = width > 0 && height > 0 ? height : 0;
  _driver->SetResolution(VirtualWidth(), VirtualHeight());
}

float TGraphics::VirtualWidth() const { return _virtualW > 0 ? _virtualW : float(Width()); }
float TGraphics::VirtualHeight() const { return _virtualH > 0 ? _virtualH : float(Height()); }

void TGraphics::SetMaskColor(int r, int g, int b) {
  // Packed as 0xRRGGBB: 255, 0, 128 gives 0xFF0080.
  _maskColor = uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
               uint32_t(std::clamp(b, 0, 255));
}

// Transforms a local rectangle into four x, y pairs, clockwise from the top left when unrotated,
// the order DrawFrame assigns texture corners in. The translation comes after the matrix, so local
// (0, 0) is the pivot; callers shift the rectangle by the handle to place it.
void TGraphics::Corners(float x0, float y0, float x1, float y1, float tx, float ty, float* out) const {
  const float lx[4] = {x0, x1, x1, x0}, ly[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    out[i * 2] = lx[i] * _ix + ly[i] * _iy + tx;
    out[i * 2 + 1] = lx[i] * _jx + ly[i] * _jy + ty;
  }
}

void TGraphics::Cls() { _driver->Cls(); }

// The half moves the point to the pixel's centre, so rounding cannot put it on a neighbour.
// Handle, scale and rotation do not apply.
void TGraphics::Plot(float x, float y) { _driver->Plot(x + _originX + 0.5f, y + _originY + 0.5f, Color()); }

// The end is taken relative to the start, so with handle 0 the line turns about its start: (10,
// 10) to (20, 10) rotated by 90 degrees ends at (10, 20), before the half-pixel shift.
void TGraphics::DrawLine(float x, float y, float x2, float y2) {
  float lx0 = -_handleX, ly0 = -_handleY, lx1 = x2 - x - _handleX, ly1 = y2 - y - _handleY;
  float tx = x + _originX + 0.5f, ty = y + _originY + 0.5f;
  _driver->DrawLine(lx0 * _ix + ly0 * _iy + tx, lx0 * _jx + ly0 * _jy + ty, lx1 * _ix + ly1 * _iy + tx,
                    lx1 * _jx + ly1 * _jy + ty, Color());
}

void TGraphics::DrawRect(float x, float y, float w, float h) {
  float xy[8];
  Corners(-_handleX, -_handleY, -_handleX + w, -_handleY + h, x + _originX, y + _originY, xy);
  TRGBA c = Color();
  const TRGBA cs[4] = {c, c, c, c};
  _driver->DrawQuad(xy, cs);
}

// Corner colours are 0xAARRGGBB and replace the current colour; the current alpha still multiplies
// theirs.
void TGraphics::DrawRectColors(float x, float y, float w, float h, uint32_t topLeft, uint32_t topRight,
                               uint32_t bottomRight, uint32_t bottomLeft) {
  float xy[8];
  Corners(-_handleX, -_handleY, -_handleX + w, -_handleY + h, x + _originX, y + _originY, xy);
  const TRGBA cs[4] = {FromARGB(topLeft, _alpha), FromARGB(topRight, _alpha), FromARGB(bottomRight, _alpha),
                       FromARGB(bottomLeft, _alpha)};
  _driver->DrawQuad(xy, cs);
}

void TGraphics::DrawOval(float x, float y, float w, float h) {
  float rx = w / 2, ry = h / 2;
  float cx = -_handleX + rx, cy = -_handleY + ry;
  // The number of sides follows the radii before scaling: 100 x 60 gives 50 + 30 = 80 sides, while
  // 8 x 8 gives 8 and is raised to 12.
  int n = std::clamp(int(std::fabs(rx) + std::fabs(ry)), 12, 512);
  std::vector<float> xy;
  xy.reserve(size_t(n) * 2);
  float tx = x + _originX, ty = y + _originY;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    float lx = cx + float(std::cos(a)) * rx, ly = cy + float(std::sin(a)) * ry;
    xy.push_back(lx * _ix + ly * _iy + tx);
    xy.push_back(lx * _jx + ly * _jy + ty);
  }
  _driver->DrawPoly(xy, Color());
}

// Points are x, y pairs moved by the handle, the matrix and the origin. A last value without a
// partner is ignored.
void TGraphics::DrawPoly(std::span<const float> points) {
  std::vector<float> xy;
  xy.reserve(points.size());
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    float lx = points[i] - _handleX, ly = points[i + 1] - _handleY;
    xy.push_back(lx * _ix + ly * _iy + _originX);
    xy.push_back(lx * _jx + ly * _jy + _originY);
  }
  _driver->DrawPoly(xy, Color());
}

// Uses the image's own handle rather than the one set by SetHandle. The frame pointer belongs to
// the image and is used just for this call.
void TGraphics::DrawImage(TPlatformImage& image, float x, float y, int frame) {
  TImageFrame* f = image.Frame(frame, *_driver);
  if (!f) return;
  float xy[8];
  float x0 = -image.HandleX, y0 = -image.HandleY;
  Corners(x0, y0, x0 + image.Width(), y0 + image.Height(), x + _originX, y + _originY, xy);
  _driver->DrawFrame(*f, xy, 0, 0, float(image.Width()), float(image.Height()), Color());
}

void TGraphics::DrawImageRect(TPlatformImage& image, float x, float y, float w, float h, int frame) {
  TImageFrame* f = image.Frame(frame, *_driver);
  if (!f || image.Width() == 0 || image.Height() == 0) return;
  float xy[8];
  // The handle is in image pixels and stretches with the picture: handle 16 in an image 32 wide,
  // drawn 64 wide, gives -32. The zero check above guards this division.
  float x0 = -image.HandleX * w / image.Width(), y0 = -image.HandleY * h / image.Height();
  Corners(x0, y0, x0 + w, y0 + h, x + _originX, y + _originY, xy);
  _driver->DrawFrame(*f, xy, 0, 0, float(image.Width()), float(image.Height()), Color());
}

// sx, sy, sw and sh select the source within the frame, and hx, hy is the pivot in source pixels:
// hx 8 with sw 16 drawn 48 wide puts the left edge at -24.
void TGraphics::DrawSubImageRect(TPlatformImage& image, float x, float y, float w, float h, float sx, float sy,
                                 float sw, float sh, float hx, float hy, int frame) {
  TImageFrame* f = image.Frame(frame, *_driver);
  if (!f || sw == 0 || sh == 0) return;
  float xy[8];
  float x0 = -hx * w / sw, y0 = -hy * h / sh;
  Corners(x0, y0, x0 + w, y0 + h, x + _originX, y + _originY, xy);
  _driver->DrawFrame(*f, xy, sx, sy, sw, sh, Color());
}

// Fills the viewport with copies aligned to x, y. Scale and rotation are ignored.
void TGraphics::TileImage(TPlatformImage& image, float x, float y, int frame) {
  TImageFrame* f = image.Frame(frame, *_driver);
  int w = image.Width(), h = image.Height();
  if (!f || w <= 0 || h <= 0) return;
  // The viewport in logical units.
  float kx = VirtualWidth() / std::max(Width(), 1), ky = VirtualHeight() / std::max(Height(), 1);
  float vx0 = _vpX * kx, vy0 = _vpY * ky, vx1 = (_vpX + _vpW) * kx, vy1 = (_vpY + _vpH) * ky;
  float startX = x + _originX - image.HandleX, startY = y + _originY - image.HandleY;
  // Steps back by whole tiles to the last start at or before the viewport's left edge, so no gap
  // shows there. With the edge at 0 and tiles 64 wide, a start of 100 takes ceil(1.56) = 2 steps
  // to -28.
  startX -= std::ceil((startX - vx0) / w) * w;
  startY -= std::ceil((startY - vy0) / h) * h;
  TRGBA c = Color();
  for (float ty = startY; ty < vy1; ty += h)
    for (float tx = startX; tx < vx1; tx += w) {
      const float xy[8] = {tx, ty, tx + w, ty, tx + w, ty + h, tx, ty + h};
      _driver->DrawFrame(*f, xy, 0, 0, float(w), float(h), c);
    }
}

void TGraphics::DrawFrameRect(TImageFrame& frame, float x, float y, float w, float h, float sx, float sy, float sw,
                              float sh) {
  // A zero source width or height selects the whole frame, and sx and sy are then dropped too.
  if (sw == 0 || sh == 0) sx = 0, sy = 0, sw = float(frame.Width), sh = float(frame.Height);
  float xy[8];
  Corners(-_handleX, -_handleY, -_handleX + w, -_handleY + h, x + _originX, y + _originY, xy);
  _driver->DrawFrame(frame, xy, sx, sy, sw, sh, Color());
}

// Makes a texture for this one draw. The frame's destructor flushes before deleting it, so the
// quad is drawn in time, but each call costs an upload and breaks the batch. Handle, scale and
// rotation are not applied.
void TGraphics::DrawPixmap(const TPixmap& pixmap, float x, float y) {
  auto frame = _driver->CreateFrameFromPixmap(pixmap, 0);
  if (!frame) return;
  float x0 = x + _originX, y0 = y + _originY;
  float x1 = x0 + pixmap.Width(), y1 = y0 + pixmap.Height();
  const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  _driver->DrawFrame(*frame, xy, 0, 0, float(pixmap.Width()), float(pixmap.Height()), Color());
}

PixmapRef TGraphics::GrabPixmap(int x, int y, int w, int h) { return _driver->GrabPixmap(x, y, w, h); }

void TGraphics::Flip(int sync) {
  // What is still batched belongs to this picture and must be sent before the buffers swap.
  _driver->Flush();
  if (_window) _window->Flip(sync);
}

GraphicsRef CreateGLGraphics(const TWindowSettings& settings, std::string& error) {
  auto window = TWindow::Open(settings, error);
  if (!window) return nullptr;
  // The window comes first because the driver's constructor already makes GL calls. The driver
  // keeps a plain pointer, which stays good when ownership moves into TGraphics.
  auto driver = std::make_shared<TGLDrawDriver>(window.get());
  TGraphicsSettings gs{window->Width(), window->Height(), settings.Fullscreen ? 32 : 0, 60, 0};
  return std::make_shared<TGraphics>(std::move(driver), std::move(window), gs);
}

GraphicsRef CreateNullGraphics() {
  return std::make_shared<TGraphics>(NullDrawDriver(), nullptr, TGraphicsSettings{640, 480, 0, 60, 0});
}

GraphicsRef CreateGraphics(TDriverKind kind, const TGraphicsSettings& settings, const std::string& title,
                           std::string& error) {
  if (kind == TDriverKind::Null) return CreateNullGraphics();
  TWindowSettings ws;
  ws.Title = title;
  ws.Width = settings.Width;
  ws.Height = settings.Height;
  // Any depth other than 0 asks for full screen; the depth value itself is not passed on.
  ws.Fullscreen = settings.Depth != 0;
  return CreateGLGraphics(ws, error);
}

// The graphics replaced here are destroyed, window included, if nobody else holds them.
void SetGraphics(GraphicsRef graphics) { Current = std::move(graphics); }
GraphicsRef CurrentGraphics() { return Current; }
// The number of the newest graphics made, which need not be the current one.
int GraphicsSeq() { return LastGraphicsSeq; }
void SetAutoImageFlags(int flags) { AutoFlags = flags; }
int AutoImageFlags() { return AutoFlags; }

// --- images -----------------------------------------------------------------

std::shared_ptr<TPlatformImage> TPlatformImage::Create(int width, int height, int frames, int flags) {
  if (flags == -1) flags = AutoImageFlags();
  auto img = std::make_shared<TPlatformImage>();
  img->_width = width;
  img->_height = height;
  img->_flags = flags;
  for (int i = 0; i < std::max(frames, 0); ++i) img->_pixmaps.push_back(TPixmap::Create(width, height));
  // _pixmaps, _frames, _frameDrivers and _masks run in parallel by frame index and must keep the
  // same length. Textures and masks start empty and are made on demand.
  img->_frames.resize(img->_pixmaps.size());
  img->_frameDrivers.resize(img->_pixmaps.size());
  img->_masks.resize(img->_pixmaps.size());
  return img;
}

std::shared_ptr<TPlatformImage> TPlatformImage::FromPixmap(const TPixmap& pixmap, int flags, uint32_t maskRGB) {
  if (flags == -1) flags = AutoImageFlags();
  // Zero frames sets up only the size and flags; the single pixmap is added below and the parallel
  // lists are sized to it.
  auto img = Create(pixmap.Width(), pixmap.Height(), 0, flags);
  img->_maskRGB = maskRGB;
  img->_pixmaps.push_back(pixmap.Copy());
  img->_frames.resize(1);
  img->_frameDrivers.resize(1);
  img->_masks.resize(1);
  if (flags & MASKEDIMAGE) img->_pixmaps[0]->MaskColor(maskRGB >> 16 & 255, maskRGB >> 8 & 255, maskRGB & 255);
  return img;
}

std::shared_ptr<TPlatformImage> TPlatformImage::FromAnimPixmap(const TPixmap& pixmap, int frameWidth,
                                                                int frameHeight, int first, int count, int flags,
                                                                uint32_t maskRGB, int hSpace, int vSpace) {
  // Sizes come from description files: anything beyond a pixmap's limits is refused.
  if (frameWidth <= 0 || frameHeight <= 0 || first < 0 || hSpace < 0 || vSpace < 0 ||
      frameWidth > MAX_PIXMAP_SIDE || frameHeight > MAX_PIXMAP_SIDE || hSpace > MAX_PIXMAP_SIDE ||
      vSpace > MAX_PIXMAP_SIDE)
    return nullptr;
  if (flags == -1) flags = AutoImageFlags();
  // This counts cells with their gap included: a sheet 98 wide with frames of 32 and a gap of 1
  // gives 98 / 33 = 2. The check for the last column finds 3 * 33 - 1 = 98, which fits, and makes
  // it 3.
  int columns = pixmap.Width() / (frameWidth + hSpace);
  int rows = pixmap.Height() / (frameHeight + vSpace);
  // A last column or row needs no gap after it.
  if ((columns + 1) * (frameWidth + hSpace) - hSpace <= pixmap.Width()) ++columns;
  if ((rows + 1) * (frameHeight + vSpace) - vSpace <= pixmap.Height()) ++rows;
  int total = columns * rows;
  // A negative count takes all frames from first onwards.
  if (count < 0) count = std::max(total - first, 0);
  // The sum is made in 64 bits so that large inputs cannot overflow past the check. It also keeps
  // the loop from dividing by zero columns: the total is then 0, so count can only be 0.
  if (int64_t(first) + count > total) return nullptr;
  auto img = Create(frameWidth, frameHeight, 0, flags);
  img->_maskRGB = maskRGB;
  for (int i = first; i < first + count; ++i) {
    // Cells are numbered row by row: with 3 columns, frame 5 is column 2 of row 1.
    auto p = pixmap.Window((i % columns) * (frameWidth + hSpace), (i / columns) * (frameHeight + vSpace),
                           frameWidth, frameHeight);
    if (flags & MASKEDIMAGE) p->MaskColor(maskRGB >> 16 & 255, maskRGB >> 8 & 255, maskRGB & 255);
    img->_pixmaps.push_back(std::move(p));
  }
  img->_frames.resize(img->_pixmaps.size());
  img->_frameDrivers.resize(img->_pixmaps.size());
  img->_masks.resize(img->_pixmaps.size());
  return img;
}

std::shared_ptr<TPlatformImage> TPlatformImage::Load(std::span<const uint8_t> png, int flags, uint32_t maskRGB,
                                                     std::string& error) {
  auto pixmap = LoadPNG(png, error);
  if (!pixmap) return nullptr;
  return FromPixmap(*pixmap, flags, maskRGB);
}

// The pixmap stays owned by the image. After changing its pixels call Unlock, or the old texture
// and collision mask remain in use.
TPixmap* TPlatformImage::Lock(int frame) {
  if (frame < 0 || frame >= FrameCount()) return nullptr;
  return _pixmaps[frame].get();
}

void TPlatformImage::Unlock(int frame) {
  if (frame < 0 || frame >= FrameCount()) return;
  // Frames may share one texture; all are made again on the next draw.
  for (auto& f : _frames) f.reset();
  for (auto& d : _frameDrivers) d = nullptr;
  // Masks are separate for each frame, so the others stay usable.
  _masks[frame].reset();
}

// Returns the frame's texture for this driver, making it if it is missing, was made for another
// driver or belongs to a lost context. Null for an index out of range or when the driver cannot
// make one.
TImageFrame* TPlatformImage::Frame(int frame, TDrawDriver& driver) {
  if (frame < 0 || frame >= FrameCount()) return nullptr;
  auto& f = _frames[frame];
  // MakeFrames replaces elements without resizing _frames, so the reference f stays good and sees
  // the new frame.
  if (!f || _frameDrivers[frame] != &driver || !f->Valid()) MakeFrames(driver);
  return f.get();
}

void TPlatformImage::MakeFrames(TDrawDriver& driver) {
  int n = FrameCount();
  // Frames of one image packed into one texture draw without texture
  // switches. Each cell has a one-pixel border repeating the frame's edge,
  // so filtering samples what a texture of its own would. Mipmaps would mix
  // neighbouring cells, so mipmapped images keep a texture per frame.
  const int cellW = _width + 2, cellH = _height + 2;
  // A nearly square grid keeps both sides short: 5 frames give 3 columns and 2 rows.
  int columns = std::max(1, int(std::ceil(std::sqrt(double(n)))));
  int rows = (n + columns - 1) / columns;
  bool pack = n > 1 && driver.PacksFrames() && !(_flags & MIPMAPPEDIMAGE) && _width > 0 && _height > 0 &&
              int64_t(cellW) * columns <= 4096 && int64_t(cellH) * rows <= 4096;
  if (!pack) {
    for (int i = 0; i < n; ++i) {
      // Frames that are still good for this driver are kept, so a single missing one does not
      // cause all to be uploaded again.
      if (_frames[i] && _frameDrivers[i] == &driver && _frames[i]->Valid()) continue;
      _frames[i] = driver.CreateFrameFromPixmap(*_pixmaps[i], _flags);
      _frameDrivers[i] = &driver;
    }
    return;
  }
  TPixmap atlas(cellW * columns, cellH * rows);
  for (int i = 0; i < n; ++i) {
    const TPixmap& p = *_pixmaps[i];
    int cx = (i % columns) * cellW, cy = (i / columns) * cellH;
    for (int y = -1; y <= _height; ++y) {
      // The loops run one pixel past each side, and clamping repeats the nearest edge pixel there:
      // x = -1 fills the cell's first column from source column 0.
      int sy = std::clamp(y, 0, _height - 1);
      for (int x = -1; x <= _width; ++x) {
        int sx = std::clamp(x, 0, _width - 1);
        std::memcpy(atlas.PixelPtr(cx + 1 + x, cy + 1 + y), p.PixelPtr(sx, sy), 4);
      }
    }
  }
  // The sub-frames share ownership of the atlas, so its texture goes when the last of them does.
  auto parent = driver.CreateFrameFromPixmap(atlas, _flags);
  for (int i = 0; i < n; ++i) {
    // The 1 skips the border. With frames 32 x 32, cells are 34 wide, and frame 4 of 5 sits in
    // column 1, row 1, at 35, 35.
    _frames[i] = driver.CreateSubFrame(parent, (i % columns) * cellW + 1, (i / columns) * cellH + 1, _width, _height);
    _frameDrivers[i] = &driver;
  }
}

// Built from the pixels on first use and kept until Unlock; no driver is needed. An index out of
// range gives an empty mask that is shared by all images.
const TCollisionMask& TPlatformImage::Mask(int frame) {
  static const TCollisionMask empty;
  if (frame < 0 || frame >= FrameCount()) return empty;
  if (!_masks[frame]) _masks[frame] = std::make_unique<TCollisionMask>(TCollisionMask::FromPixmap(*_pixmaps[frame]));
  return *_masks[frame];
}

// Compares the masks at whole-pixel positions with each image's handle taken off; scale and
// rotation play no part. floor keeps the rounding even across zero: -0.5 becomes -1, where a plain
// cast would give 0.
bool ImagesCollide(TPlatformImage& a, float ax, float ay, int fa, TPlatformImage& b, float bx, float by, int fb) {
  if (fa < 0 || fa >= a.FrameCount() || fb < 0 || fb >= b.FrameCount()) return false;
  return TCollisionMask::Overlap(a.Mask(fa), int(std::floor(ax - a.HandleX)), int(std::floor(ay - a.HandleY)),
                                 b.Mask(fb), int(std::floor(bx - b.HandleX)), int(std::floor(by - b.HandleY)));
}
