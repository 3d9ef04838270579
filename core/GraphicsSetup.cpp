/*
 * Opens the drawing context from a process-wide config and converts between a small virtual
 * resolution and real window pixels. CreateGLGraphics chooses the null driver or a window, records
 * the window size and applies the virtual resolution; CheckGraphicsCapabilities comes after it,
 * because the hardware report is read from the open window. The helpers share the globals below:
 * the virtual and window sizes give the scale, while the camera origin and global alpha are folded
 * into what the driver gets and kept out of what GetOrigin and GetAlpha return.
 */
#include "core/GraphicsSetup.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "core/GameINIFile.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Text.h"

// ResetGraphicsState repeats the starting values from here down to CustomBlendActive, so a changed
// default must be changed there too.
int VirtualWidth = 0, VirtualHeight = 0;
int WindowWidth = 0, WindowHeight = 0;
std::string GraphicsDriverName;
int GLExtensionsLoaded = 0;
float CameraOriginX = 0, CameraOriginY = 0;
float GlobalAlpha = 1, CurrentAlpha = 1;
int CustomBlendActive = 0;

std::string THardwareInfo::Vendor, THardwareInfo::Renderer, THardwareInfo::VersionText, THardwareInfo::Extensions;
int THardwareInfo::VersionMajor = 0, THardwareInfo::VersionMinor = 0;
float THardwareInfo::Version = 0;
// The three fields that start at -1 hold a position in the extension text and must be tested with
// < 0, since -1 counts as true in a plain condition. The others are 0 or 1 flags.
int THardwareInfo::HasVertexBufferObject = 0, THardwareInfo::HasTextureCompression = -1,
    THardwareInfo::HasTextureCompressionS3TC = 0, THardwareInfo::HasAnisotropicFilter = -1,
    THardwareInfo::HasMultitexture = 0, THardwareInfo::HasTextureEnvCombine = 0, THardwareInfo::HasCubeMap = 0,
    THardwareInfo::HasDepthTexture = 0, THardwareInfo::HasVertexProgram = 0, THardwareInfo::HasFragmentProgram = 0,
    THardwareInfo::HasShaderObjects = 0, THardwareInfo::HasVertexShader = 0, THardwareInfo::HasFragmentShader = 0,
    THardwareInfo::HasShadingLanguage100 = 0, THardwareInfo::HasFramebufferObject = -1;
int THardwareInfo::MaxTextureUnits = 0, THardwareInfo::MaxTextureSize = 0, THardwareInfo::MaxLights = 0;
int THardwareInfo::RenderTargetsEnabled = 0, THardwareInfo::ShadersEnabled = 0;

namespace {

// A function-local static is built on first use, so a log call made during another file's static
// initialisation still finds a constructed, empty sink.
TMediaLogSink& LogSink() {
  static TMediaLogSink sink;
  return sink;
}

// Window pixels per virtual pixel, inverted: virtual / window (1 without emulation).
float ScaleX() { return VirtualWidth > 0 && WindowWidth > 0 ? float(VirtualWidth) / float(WindowWidth) : 1.0f; }
float ScaleY() { return VirtualHeight > 0 && WindowHeight > 0 ? float(VirtualHeight) / float(WindowHeight) : 1.0f; }

// True only with a real window, so callers that passed this check may use CurrentGraphics() and
// its Window() without testing for null. The null driver fails it even when the config names
// "opengl".
bool IsOpenGL() {
  CheckGraphicsDriver();
  auto g = CurrentGraphics();
  return g && g->Window() && GraphicsDriverName == "opengl";
}

GraphicsRef TryOpenWindow(TGraphicsConfig& cfg) {
  TWindowSettings ws;
  ws.Title = cfg.Title;
  ws.Width = cfg.Width;
  ws.Height = cfg.Height;
  ws.Fullscreen = cfg.Depth != 0;
  ws.Hidden = cfg.Hidden;
  ws.SwapInterval = 0;
  std::string error;
  GraphicsRef g = ::CreateGLGraphics(ws, error);
  // A failed attempt is logged and reported as null, not thrown, which lets CreateGLGraphics go on
  // to its second attempt.
  if (!g) MediaLog("Unable to open a " + std::to_string(cfg.Width) + "x" + std::to_string(cfg.Height) +
                       " window: " + error, 2);
  return g;
}

// Nearest-neighbour copy of src at w x h.
PixmapRef ResizePixmap(const TPixmap& src, int w, int h) {
  auto out = TPixmap::Create(std::max(w, 0), std::max(h, 0));
  if (src.Width() == 0 || src.Height() == 0) return out;
  for (int y = 0; y < out->Height(); ++y) {
    int sy = int(int64_t(y) * src.Height() / std::max(h, 1));
    for (int x = 0; x < out->Width(); ++x) {
      int sx = int(int64_t(x) * src.Width() / std::max(w, 1));
      std::copy_n(src.PixelPtr(sx, sy), 4, out->PixelPtr(x, y));
    }
  }
  return out;
}

}  // namespace

TGraphicsConfig& GraphicsConfig() {
  static TGraphicsConfig config;
  return config;
}

void SetMediaLogSink(TMediaLogSink sink) { LogSink() = std::move(sink); }

void MediaLog(std::string_view text, int level) {
  if (LogSink())
    LogSink()(text, level);
  else
    Log(text, level);
}

// Hidden has no counterpart in the settings record, so a value the caller put in the config
// survives this call.
void ReadGraphicsConfig(const TGameINIFile& settings) {
  TGraphicsConfig& c = GraphicsConfig();
  c.IsServer = settings.Game_IsServer;
  c.Driver = settings.Graphics_Driver;
  c.Width = settings.Graphics_Width;
  c.Height = settings.Graphics_Height;
  c.Depth = settings.Graphics_Depth;
  c.GameWidth = settings.Graphics_GameWidth;
  c.GameHeight = settings.Graphics_GameHeight;
  c.Shaders = settings.Graphics_Shaders;
  c.IgnoreCheck = settings.Graphics_IgnoreCheck;
  c.Title = settings.Game_Name;
}

// Stores just the driver and window mode, the fields CreateGLGraphics may change. After the
// fallback this puts 640, 480 and depth 0 into the settings record.
void WriteGraphicsConfig(TGameINIFile& settings) {
  const TGraphicsConfig& c = GraphicsConfig();
  settings.Graphics_Driver = c.Driver;
  settings.Graphics_Width = c.Width;
  settings.Graphics_Height = c.Height;
  settings.Graphics_Depth = c.Depth;
}

// Touches the globals alone: the config, the log sink, the THardwareInfo fields and the current
// context keep their values.
void ResetGraphicsState() {
  VirtualWidth = VirtualHeight = 0;
  WindowWidth = WindowHeight = 0;
  GraphicsDriverName.clear();
  GLExtensionsLoaded = 0;
  CameraOriginX = CameraOriginY = 0;
  GlobalAlpha = CurrentAlpha = 1;
  CustomBlendActive = 0;
}

int CreateGLGraphics() {
  TGraphicsConfig& cfg = GraphicsConfig();
  try {
    // The server path returns before any window size is recorded. WindowWidth and WindowHeight are
    // not set here, and EmulateResolution falls back to the context's own size when they are 0.
    if (cfg.IsServer == 1) {
      SetGraphics(CreateNullGraphics());
      return 1;
    }
    SetGraphics(nullptr);  // one window at a time
    GraphicsRef g = TryOpenWindow(cfg);
    // The fallback overwrites the shared config, not a copy, so that WriteGraphicsConfig can store
    // the mode that really opened. The values stay changed even when the second attempt fails as
    // well.
    if (!g) {
      cfg.Width = 640;
      cfg.Height = 480;
      cfg.Depth = 0;
      g = TryOpenWindow(cfg);
    }
    if (!g) return 0;
    // The driver name and the current context must both be in place before EmulateResolution: it
    // calls CheckGraphicsDriver, which may take the name from the config, and it sets the
    // projection on CurrentGraphics().
    cfg.Driver = "opengl";
    SetGraphics(g);
    // The window size goes first: the projection's viewport is computed from it.
    WindowWidth = g->Width();
    WindowHeight = g->Height();
    EmulateResolution(cfg.GameWidth, cfg.GameHeight, 0);
    GraphicsDriverName = ToLower(cfg.Driver);
    // The window opened GLEW already; the entry points are there.
    GLExtensionsLoaded = 1;
    MediaLog("Initialized OpenGL graphics driver.", 3);
    return 1;
  } catch (const std::exception& e) {
    MediaLog(std::string("Graphics start-up failed: ") + e.what(), 1);
    return 0;
  }
}

int CheckGraphicsCapabilities() {
  TGraphicsConfig& cfg = GraphicsConfig();
  THardwareInfo::GetInfo();
  THardwareInfo::DisplayInfo();
  // Without a window GetInfo leaves Version as it was, 0 at start, and the check then fails unless
  // IgnoreCheck is set. A server passes with its fixed 9.9.
  if (THardwareInfo::Version < 2.1f && cfg.IgnoreCheck == 0) {
    MediaLog("Your graphics card does not support opengl version 2.1, unable to initialize graphics context.", 0);
    return 0;
  }
  // Both features start as wanted and are withdrawn by the tests below, so a missing capability
  // overrides the Shaders setting but the setting cannot override a missing capability.
  THardwareInfo::RenderTargetsEnabled = 1;
  THardwareInfo::ShadersEnabled = cfg.Shaders;
  // A position: -1 is absent, 0 is the first name of the list.
  if (THardwareInfo::HasFramebufferObject < 0) {
    // A server has no driver to ask; it never renders.
    if (cfg.IsServer != 1) MediaLog("Your graphics card does not support frame buffer objects (FBO's)!", 1);
    THardwareInfo::RenderTargetsEnabled = 0;
  }
  if (!THardwareInfo::CanUseShaders()) {
    if (cfg.IsServer != 1) MediaLog("Your graphics card does not support shader language 1.00! ", 1);
    THardwareInfo::ShadersEnabled = 0;
  }
  if (cfg.IsServer == 1) THardwareInfo::RenderTargetsEnabled = THardwareInfo::ShadersEnabled = 0;
  return 1;
}

// With temporary set, the projection changes but VirtualWidth and VirtualHeight do not, so mouse
// positions and scaled viewports go on using the remembered resolution.
void EmulateResolution(int width, int height, int temporary) {
  CheckGraphicsDriver();
  auto g = CurrentGraphics();
  if (g && GraphicsDriverName != "directx7") {
    g->SetVirtualResolution(float(width), float(height));
    // The whole window, in pixels: the virtual scale is changing here, so the
    // scaled SetViewport would use the old one. A context that opened no
    // window (server, tools) clips to its own size.
    g->SetViewport(0, 0, WindowWidth > 0 ? WindowWidth : g->Width(), WindowHeight > 0 ? WindowHeight : g->Height());
  }
  if (temporary == 0) {
    VirtualWidth = width;
    VirtualHeight = height;
  }
  SetAutoImageFlags(MASKEDIMAGE);
}

// Fills in the driver name lazily, for code that runs without CreateGLGraphics. Once set, the name
// is not read from the config again here, so a later change of GraphicsConfig().Driver has no
// effect until the name is cleared or graphics are opened anew.
void CheckGraphicsDriver() {
  if (GraphicsDriverName.empty()) GraphicsDriverName = ToLower(GraphicsConfig().Driver);
  if (!GLExtensionsLoaded && GraphicsDriverName == "opengl") {
    auto g = CurrentGraphics();
    // The window loads GLEW when its context is made.
    if (g && g->Window()) GLExtensionsLoaded = 1;
  }
}

// Gives the remembered virtual size, else the context's own size, else 0 without graphics;
// GraphicsHeight does the same for its axis.
int GraphicsWidth() {
  if (VirtualWidth != 0) return VirtualWidth;
  auto g = CurrentGraphics();
  return g ? g->Width() : 0;
}

int GraphicsHeight() {
  if (VirtualHeight != 0) return VirtualHeight;
  auto g = CurrentGraphics();
  return g ? g->Height() : 0;
}

int WindowToVirtualX(int x) {
  if (VirtualWidth == 0 || WindowWidth == 0) return x;
  // The double product cannot overflow int, and truncation keeps the last pixel in range: in an
  // 800 wide window showing 320, x = 799 gives 319.6 and so 319.
  return int(double(x) * VirtualWidth / WindowWidth);
}

int WindowToVirtualY(int y) {
  if (VirtualHeight == 0 || WindowHeight == 0) return y;
  return int(double(y) * VirtualHeight / WindowHeight);
}

int MouseX() {
  auto g = CurrentGraphics();
  return g && g->Window() ? WindowToVirtualX(g->Window()->MouseX()) : 0;
}

int MouseY() {
  auto g = CurrentGraphics();
  return g && g->Window() ? WindowToVirtualY(g->Window()->MouseY()) : 0;
}

void SetViewport(int x, int y, int w, int h) {
  auto g = CurrentGraphics();
  if (!g) return;
  // The scale is virtual over window, so dividing goes to window pixels and GetViewport multiplies
  // to come back. With 320 shown in 640 the scale is 0.5, and a virtual x of 100 becomes 200.
  float kx = ScaleX(), ky = ScaleY();
  g->SetViewport(int(x / kx), int(y / ky), int(w / kx), int(h / ky));
}

void GetViewport(int& x, int& y, int& w, int& h) {
  // Cleared first so that callers read a defined, empty rectangle when there is no context.
  x = y = w = h = 0;
  auto g = CurrentGraphics();
  if (!g) return;
  int px, py, pw, ph;
  g->GetViewport(px, py, pw, ph);
  float kx = ScaleX(), ky = ScaleY();
  x = int(px * kx), y = int(py * ky), w = int(pw * kx), h = int(ph * ky);
}

PixmapRef GrabPixmap(int x, int y, int w, int h) {
  auto g = CurrentGraphics();
  if (!g) return nullptr;
  float kx = ScaleX(), ky = ScaleY();
  PixmapRef p = g->GrabPixmap(int(x / kx), int(y / ky), int(w / kx), int(h / ky));
  // The grab is made in window pixels, so it usually differs in size from the request. A virtual
  // 100 x 50 area at scale 0.5 arrives as 200 x 100 and is shrunk again; a pixmap that already
  // fits is returned as it is.
  if (!p || (p->Width() == w && p->Height() == h)) return p;
  return ResizePixmap(*p, w, h);
}

// The driver holds origin plus camera, and GetOrigin subtracts the camera again, so callers see
// just the value they set.
void SetOrigin(float x, float y) {
  if (auto g = CurrentGraphics()) g->SetOrigin(x + CameraOriginX, y + CameraOriginY);
}

void GetOrigin(float& x, float& y) {
  x = y = 0;
  auto g = CurrentGraphics();
  if (!g) return;
  g->GetOrigin(x, y);
  x -= CameraOriginX;
  y -= CameraOriginY;
}

void SetCameraOrigin(float x, float y) {
  float ox, oy;
  // The origin has to be read while the old camera is still stored. With origin 5 and the camera
  // going from 10 to 30, the driver moves from 15 to 35; reading after the change would give 15 -
  // 30 = -15.
  GetOrigin(ox, oy);
  CameraOriginX = x;
  CameraOriginY = y;
  SetOrigin(ox, oy);
}

void GetCameraOrigin(float& x, float& y) {
  x = CameraOriginX;
  y = CameraOriginY;
  // This call also changes state: the drawing origin becomes (0, 0), which places the driver's
  // origin at the camera.
  SetOrigin(0, 0);
}

void SetAlpha(float alpha) {
  CurrentAlpha = alpha;
  // The driver gets the product while CurrentAlpha keeps the caller's value, so SetGlobalAlpha can
  // apply a new multiplier without compounding the old one. Alpha 0.5 under a global 0.5 draws at
  // 0.25.
  if (auto g = CurrentGraphics()) g->SetAlpha(alpha * GlobalAlpha);
}

float GetAlpha() { return CurrentAlpha; }

void SetGlobalAlpha(float alpha) {
  GlobalAlpha = alpha;
  SetAlpha(CurrentAlpha);
}

float GetGlobalAlpha() { return GlobalAlpha; }

void SetBlend(int mode) {
  CheckGraphicsDriver();
  auto g = CurrentGraphics();
  // Mode 99 is not passed to the driver's SetBlend; it sets raw factors and returns.
  // CustomBlendActive records it even without a context, and the next ordinary mode clears it.
  if (mode == 99) {
    if (g && GraphicsDriverName == "opengl") g->SetBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
    CustomBlendActive = 1;
    return;
  }
  CustomBlendActive = 0;
  // The driver re-applies a mode after raw factors even when it is the same mode.
  if (g) g->SetBlend(mode);
}

// Out-of-range parts are clamped so they cannot spill into a neighbouring byte. 255, 128, 0 at
// alpha 0.5 gives 0x7FFF8000, as 127.5 is cut to 127. The result is negative as an int once the
// alpha byte reaches 128.
int CombineColor(int r, int g, int b, float a) {
  uint32_t ua = uint32_t(int(255 * std::clamp(a, 0.0f, 1.0f)));
  uint32_t c = ua << 24 | uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
               uint32_t(std::clamp(b, 0, 255));
  return int(c);
}

void SplitColor(int color, int& r, int& g, int& b, int& a) {
  uint32_t c = uint32_t(color);
  a = int(c >> 24 & 255), r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
}

// Alpha and green stay in place while the outer two colour bytes trade places: 0x11223344 becomes
// 0x11443322. Applying it twice gives the first value back.
int SwapRBColor(int color) {
  uint32_t c = uint32_t(color);
  return int((c & 0xFF00FF00u) | (c >> 16 & 255) | (c & 255) << 16);
}

void DisableTexture(int flag) {
  if (!IsOpenGL()) return;
  auto g = CurrentGraphics();
  // Pending drawing is flushed before the switch, so that it is drawn with the texture state it
  // was issued under.
  g->Flush();
  if (flag == 1)
    glDisable(GL_TEXTURE_2D);
  else
    glEnable(GL_TEXTURE_2D);
}

void DrawRectWithVertColours(int x, int y, int w, int h, int c1, int c2, int c3, int c4) {
  if (!IsOpenGL()) return;
  // The last two colours are swapped because the driver takes the corners in order around the
  // rectangle, while this function takes them row by row.
  CurrentGraphics()->DrawRectColors(float(x), float(y), float(w), float(h), uint32_t(c1), uint32_t(c2),
                                    uint32_t(c4), uint32_t(c3));
}

void DrawHollowRect(int x, int y, int w, int h) {
  auto g = CurrentGraphics();
  if (!g) return;
  g->DrawRect(float(x), float(y), float(w), 1);
  g->DrawRect(float(x), float(y), 1, float(h));
  // The far edges sit at y + h - 1 and x + w - 1 so the outline stays inside the box: y = 10 with
  // h = 5 puts the bottom line on row 14.
  g->DrawRect(float(x), float(y + h - 1), float(w), 1);
  g->DrawRect(float(x + w - 1), float(y), 1, float(h));
}

// Uses about one segment per pixel of the two radii added together, at least 12, rounded down to a
// multiple of 4 so that vertices fall on the four extreme points. A 100 x 50 box gives 50 + 25 =
// 75, then 72.
int HollowOvalSegments(float w, float h) {
  int n = std::max(int(std::fabs(w / 2) + std::fabs(h / 2)), 12);
  return n & ~3;
}

void DrawHollowOval(float x, float y, float w, float h) {
  auto g = CurrentGraphics();
  if (!g) return;
  float rx = w / 2, ry = h / 2;
  int n = HollowOvalSegments(w, h);
  float cx = x + rx, cy = y + ry;
  // The outline starts at the rightmost point, angle 0, and each segment begins where the last one
  // ended. The sine is subtracted because y grows downwards.
  float px = cx + rx, py = cy;
  for (int i = 1; i <= n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    float nx = cx + float(std::cos(a)) * rx, ny = cy - float(std::sin(a)) * ry;
    g->DrawLine(px, py, nx, ny);
    px = nx, py = ny;
  }
}

// Draws the whole frame shifted by (-sx, -sy) and lets the viewport cut away the rest. At scale 1
// with no handle or origin, a part at (32, 0) drawn to (100, 50) puts the frame at (68, 50) and
// clips from (100, 50). The caller's viewport is read first and put back at the end.
void DrawPlatformImagePart(TPlatformImage& image, float x, float y, float sx, float sy, float w, float h,
                           int frame) {
  auto g = CurrentGraphics();
  if (!g) return;
  int vx, vy, vw, vh;
  GetViewport(vx, vy, vw, vh);
  float scaleX, scaleY;
  g->GetScale(scaleX, scaleY);
  int pw = int(w * scaleX), ph = int(h * scaleY);
  if (pw < 1) {
    pw = std::abs(pw);
    x -= float(pw);
    y -= float(ph);
  }
  float ox, oy;
  g->GetOrigin(ox, oy);
  // The clip rectangle is on screen, so it follows the drawing origin.
  SetViewport(int(x + ox - image.HandleX * scaleX), int(y + oy - image.HandleY * scaleY), pw, ph);
  g->DrawImage(image, x - sx, y - sy, frame);
  SetViewport(vx, vy, vw, vh);
}

int64_t GPUMemoryTotal() {
  if (!IsOpenGL()) return 0;
  // Widened to 64 bits before multiplying: a reading of 2097152 times 1024 is already one more
  // than an int can hold.
  return int64_t(CurrentGraphics()->Window()->GLInteger(36936)) * 1024;
}

int64_t GPUMemoryUsed() {
  if (!IsOpenGL()) return 0;
  return GPUMemoryTotal() - int64_t(CurrentGraphics()->Window()->GLInteger(36937)) * 1024;
}

// ---- Hardware report ----

void THardwareInfo::Parse(std::string_view vendor, std::string_view renderer, std::string_view version,
                          std::string_view extensions) {
  Vendor = vendor;
  Renderer = renderer;
  VersionText = version;
  Extensions = extensions;
  // Only the first two dot-separated parts count: "4.6.0" gives major 4, minor 6 and Version 4.6.
  // Missing parts read as 0, so an empty text gives version 0.
  auto parts = SplitString(VersionText, ".");
  VersionMajor = parts.size() > 0 ? TextToInt(parts[0]) : 0;
  VersionMinor = parts.size() > 1 ? TextToInt(parts[1]) : 0;
  Version = TextToFloat(std::to_string(VersionMajor) + "." + std::to_string(VersionMinor));
  auto found = [&](const char* name) { return Extensions.find(name) != std::string::npos ? 1 : 0; };
  auto pos = [&](const char* name) {
    size_t at = Extensions.find(name);
    return at == std::string::npos ? -1 : int(at);
  };
  HasVertexBufferObject = found("GL_ARB_vertex_buffer_object");
  HasTextureCompression = pos("GL_ARB_texture_compression");
  HasTextureCompressionS3TC = found("GL_EXT_texture_compression_s3tc");
  HasAnisotropicFilter = pos("GL_EXT_texture_filter_anisotropic");
  HasMultitexture = found("GL_ARB_multitexture");
  HasTextureEnvCombine = found("GL_EXT_texture_env_combine");
  HasCubeMap = found("GL_ARB_texture_cube_map");
  HasDepthTexture = found("GL_ARB_depth_texture");
  HasVertexProgram = found("GL_ARB_vertex_program");
  HasFragmentProgram = found("GL_ARB_fragment_program");
  HasShaderObjects = found("GL_ARB_shader_objects");
  HasVertexShader = found("GL_ARB_vertex_shader");
  HasFragmentShader = found("GL_ARB_fragment_shader");
  HasShadingLanguage100 = found("GL_ARB_shading_language_100");
  HasFramebufferObject = pos("GL_EXT_framebuffer_object");
  // Shader objects are of no use without both shader stages, so the flag is withdrawn when either
  // one is missing.
  if (HasVertexShader == 0 || HasFragmentShader == 0) HasShaderObjects = 0;
}

int THardwareInfo::GetInfo() {
  // A server has no window to question. The extension fields are left alone, and at their starting
  // values CanUseShaders is false.
  if (GraphicsConfig().IsServer == 1) {
    VersionMajor = 9;
    VersionMinor = 9;
    Version = 9.9f;
    return 0;
  }
  auto g = CurrentGraphics();
  if (!g || !g->Window()) return 0;
  TWindow& w = *g->Window();
  Parse(w.GLVendor(), w.GLRenderer(), w.GLVersion(), w.GLExtensions());
  MaxTextureUnits = w.GLInteger(GL_MAX_TEXTURE_UNITS);
  MaxTextureSize = w.GLInteger(GL_MAX_TEXTURE_SIZE);
  MaxLights = w.GLInteger(GL_MAX_LIGHTS);
  return 0;
}

int THardwareInfo::DisplayInfo() {
  MediaLog("Hardware Information:", 3);
  MediaLog("", 3);
  MediaLog("Vendor:         " + Vendor, 3);
  MediaLog("Renderer:       " + Renderer, 3);
  MediaLog("OpenGL-Version: " + VersionText, 3);
  MediaLog("", 3);
  MediaLog("Max Texture Units: " + std::to_string(MaxTextureUnits), 3);
  MediaLog("Max Texture Size:  " + std::to_string(MaxTextureSize), 3);
  MediaLog("Max Lights:        " + std::to_string(MaxLights), 3);
  MediaLog("", 3);
  MediaLog("OpenGL Extensions:", 3);
  size_t start = 0;
  for (size_t at = Extensions.find(' '); at != std::string::npos; at = Extensions.find(' ', start)) {
    MediaLog(std::string_view(Extensions).substr(start, at - start), 3);
    start = at + 1;
  }
  return 0;
}

bool THardwareInfo::CanUseShaders() {
  return HasVertexProgram && HasFragmentProgram && HasShaderObjects && HasVertexShader && HasFragmentShader &&
         HasShadingLanguage100;
}
