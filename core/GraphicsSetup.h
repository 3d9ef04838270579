// Graphics start-up, the virtual resolution and the game's drawing helpers.
//
// The game draws at a small virtual resolution ("Graphics:Game_Width" x
// "Graphics:Game_Height", 320 x 240 by default) that is projected onto the
// window ("Graphics:Width" x "Graphics:Height"). CreateGLGraphics opens the
// window (or, on a server, the null driver that draws nothing), and the
// helpers below express everything in virtual pixels: mouse, viewport,
// pixel grabs, origin offset by the camera, an alpha multiplier, the custom
// blend mode 99 (multiply), gradients and outlines.
//
//   GraphicsConfig() = {...from the settings record...};
//   if (!CreateGLGraphics()) ...;              // 640 x 480 windowed fallback inside
//   if (!CheckGraphicsCapabilities()) ...;     // hardware report, OpenGL 2.1 check
//   EmulateResolution(320, 240, 0);
//
// Everything here works on the process-wide current graphics context of
// platform/Graphics.h; without one the drawing helpers do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Graphics.h"

class TImage;

// The settings that graphics start-up reads and writes back (the fallback
// mode is stored here). The engine copies them from and to its settings
// record: "Game:IsServer", "Graphics:Driver", "Graphics:Width",
// "Graphics:Height", "Graphics:Depth", "Graphics:Game_Width",
// "Graphics:Game_Height", "Graphics:Shaders", "Graphics:IgnoreCheck".
struct TGraphicsConfig {
  int IsServer = 0;
  std::string Driver = "opengl";
  int Width = 800;
  int Height = 600;
  int Depth = 0;  // 0 windowed, else full screen
  int GameWidth = 320;
  int GameHeight = 240;
  int Shaders = 1;
  int IgnoreCheck = 0;
  std::string Title = "Rotfall";
  bool Hidden = false;  // a window off screen (tests and tools)
};
TGraphicsConfig& GraphicsConfig();
class TGameINIFile;
// Fills GraphicsConfig() from the settings record, and stores its window
// mode back (after the 640 x 480 fallback).
void ReadGraphicsConfig(const TGameINIFile& settings);
void WriteGraphicsConfig(TGameINIFile& settings);

// Where media code writes its log lines (text, level 0 fatal .. 3 info):
// the program's Log unless a sink is set (tests capture the lines).
using TMediaLogSink = std::function<void(std::string_view text, int level)>;
void SetMediaLogSink(TMediaLogSink sink);
void MediaLog(std::string_view text, int level);

// ---- Process-wide drawing state ----
extern int VirtualWidth, VirtualHeight;  // 0 = none (window pixels)
extern int WindowWidth, WindowHeight;    // the window size opened
extern std::string GraphicsDriverName;   // lower case once graphics are open
extern int GLExtensionsLoaded;
extern float CameraOriginX, CameraOriginY;
extern float GlobalAlpha, CurrentAlpha;
extern int CustomBlendActive;
// Puts every value above back to its start (between tests, before a new context).
void ResetGraphicsState();

// Opens graphics from GraphicsConfig(): the null driver on a server, else an
// OpenGL window; on failure stores 640 x 480 windowed in the config and tries
// once more. 1 on success, 0 on failure (no exception leaves it).
int CreateGLGraphics();
// The engine's start-up after CreateGLGraphics: the hardware report, the
// OpenGL 2.1 check (skipped with "Graphics:IgnoreCheck"), then which of
// render targets and shaders can be used. A failed check logs the fatal line
// and returns 0.
int CheckGraphicsCapabilities();

// Sets the projection to a virtual resolution; remembered unless temporary.
void EmulateResolution(int width, int height, int temporary);
void CheckGraphicsDriver();
int GraphicsWidth();
int GraphicsHeight();
// Mouse in virtual pixels (the window's mouse scaled down).
int MouseX();
int MouseY();
// The conversion MouseX and MouseY use, for a window position.
int WindowToVirtualX(int x);
int WindowToVirtualY(int y);
// Viewport in virtual pixels.
void SetViewport(int x, int y, int w, int h);
void GetViewport(int& x, int& y, int& w, int& h);
// The virtual rectangle's pixels, resized to w x h; null without graphics.
PixmapRef GrabPixmap(int x, int y, int w, int h);
void SetOrigin(float x, float y);
void GetOrigin(float& x, float& y);
void SetCameraOrigin(float x, float y);
void GetCameraOrigin(float& x, float& y);
void SetAlpha(float alpha);
float GetAlpha();
void SetGlobalAlpha(float alpha);
float GetGlobalAlpha();
// Platform blend modes 1-5, and 99: destination times source colour.
void SetBlend(int mode);
// Packed ARGB colours.
int CombineColor(int r, int g, int b, float a);
void SplitColor(int color, int& r, int& g, int& b, int& a);
int SwapRBColor(int color);
void DisableTexture(int flag);
// A rectangle with one ARGB colour per corner: c1 top-left, c2 top-right,
// c3 bottom-left, c4 bottom-right.
void DrawRectWithVertColours(int x, int y, int w, int h, int c1, int c2, int c3, int c4);
void DrawHollowRect(int x, int y, int w, int h);
void DrawHollowOval(float x, float y, float w, float h);
// Segments DrawHollowOval uses for a w x h box.
int HollowOvalSegments(float w, float h);
void DrawBorder(TImage* image, int x, int y, int w, int h);
void DrawOutlineImage(TImage* image, float x, float y);
// Draws the w x h part of a frame whose corner (sx, sy) lands on (x, y).
void DrawPlatformImagePart(TPlatformImage& image, float x, float y, float sx, float sy, float w, float h,
                           int frame);
// Video memory reported by NVIDIA drivers; 0 elsewhere.
int64_t GPUMemoryTotal();
int64_t GPUMemoryUsed();

// What the driver offers, filled by GetInfo after graphics open.
class THardwareInfo {
 public:
  static std::string Vendor, Renderer, VersionText, Extensions;
  static int VersionMajor, VersionMinor;
  static float Version;
  static int HasVertexBufferObject, HasTextureCompression, HasTextureCompressionS3TC, HasAnisotropicFilter,
      HasMultitexture, HasTextureEnvCombine, HasCubeMap, HasDepthTexture, HasVertexProgram, HasFragmentProgram,
      HasShaderObjects, HasVertexShader, HasFragmentShader, HasShadingLanguage100, HasFramebufferObject;
  static int MaxTextureUnits, MaxTextureSize, MaxLights;
  static int RenderTargetsEnabled, ShadersEnabled;

  // Reads the driver's strings and limits (on a server only the version 9.9). Returns 0.
  static int GetInfo();
  // Fills the fields from the given strings (GetInfo's parsing).
  static void Parse(std::string_view vendor, std::string_view renderer, std::string_view version,
                    std::string_view extensions);
  // Writes the hardware report to the log. Returns 0.
  static int DisplayInfo();
  // True when all six shader capabilities are there.
  static bool CanUseShaders();
};
