// GLSL programs, their named parameters and render targets: what the game's
// post-processing and shaded sprites stand on.
//
// A TShaderProgram is built from vertex and fragment source texts (GLSL
// 1.20; the fixed-function attributes gl_Vertex, gl_MultiTexCoord0 and
// gl_Color carry the drawing layer's quads). Errors of compiling and linking
// come back as the driver's log text. A TShaderMaterial holds named
// parameters (float, vec2, vec3, texture) and is applied to the program each
// time it is activated. A TRenderTarget is a rectangle texture of the window
// size with a frame buffer that draws into it; binding it sends every later
// drawing there until Unbind, and its texture is drawn onto the screen like
// any image frame. Everything here needs an OpenGL context; under the null
// driver the game makes none of these objects.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Graphics.h"

class TRenderTarget;

class TShaderMaterial {
 public:
  explicit TShaderMaterial(std::string name = "") : Name(std::move(name)) {}
  std::string Name;

  void SetFloat(const std::string& name, float x);
  void SetVec2(const std::string& name, float x, float y);
  void SetVec3(const std::string& name, float x, float y, float z);
  // A sampler: texture (GL target and name) bound to unit while the program
  // is active, and the sampler set to that unit. Unit 0 is also where the
  // drawing layer binds the texture of each quad it draws, so a texture
  // meant to stay bound beside the drawn one takes unit 1 or above.
  void SetTexture(const std::string& name, unsigned target, unsigned texture, int unit);
  void SetTexture(const std::string& name, const TRenderTarget& target, int unit);
  // Removes every parameter.
  void Clear() { _params.clear(); }
  bool Has(const std::string& name) const { return _params.count(name) != 0; }

 private:
  friend class TShaderProgram;
  struct TParam {
    int Size = 0;  // 1-3 float components, 0 texture
    float V[3] = {0, 0, 0};
    unsigned Target = 0;
    unsigned Texture = 0;
    int Unit = 0;
  };
  std::map<std::string, TParam> _params;
};

class TShaderProgram {
 public:
  // Compiles and links. Returns null with error holding the compiler or
  // linker log (prefixed with the stage that failed) when that fails, or when
  // the driver has no GLSL programs.
  static std::shared_ptr<TShaderProgram> Build(std::string_view vertexSource, std::string_view fragmentSource,
                                               std::string& error);
  ~TShaderProgram();
  TShaderProgram(const TShaderProgram&) = delete;
  TShaderProgram& operator=(const TShaderProgram&) = delete;

  unsigned Name() const { return _program; }
  // Location of a uniform; -1 when the program has none of that name
  // (unused uniforms are dropped by the compiler).
  int Uniform(const std::string& name) const;

  // Parameters applied at every Activate; may be null.
  std::shared_ptr<TShaderMaterial> Material;

  // Sends the pending drawing, makes this program current and applies the
  // material. Drawing afterwards goes through the program until Deactivate.
  void Activate(TGraphics& graphics);
  // Applies the material again while active (after changing parameters).
  void ApplyMaterial();
  // Sends the pending drawing and returns to fixed-function drawing.
  static void Deactivate(TGraphics& graphics);

 private:
  TShaderProgram() = default;
  unsigned _program = 0;
  int _seq = 0;  // GLContextSeq() when built
  mutable std::map<std::string, int> _locations;
};

class TRenderTarget {
 public:
  // A width x height target (the window size for the game's targets).
  // Null with error set when the driver has no frame buffers or rectangle
  // textures, or the frame buffer is incomplete.
  static std::shared_ptr<TRenderTarget> Create(int width, int height, std::string& error);
  ~TRenderTarget();
  TRenderTarget(const TRenderTarget&) = delete;
  TRenderTarget& operator=(const TRenderTarget&) = delete;

  int Width() const { return _frame->Width; }
  int Height() const { return _frame->Height; }
  unsigned Texture() const { return _frame->Name; }
  unsigned TextureTarget() const { return _frame->Target; }
  unsigned FrameBuffer() const { return _fbo; }
  // The texture as a frame the drawing layer draws (rows upright).
  TImageFrame& Frame() const { return *_frame; }

  // Sends the pending drawing, then draws into this target.
  void Bind(TGraphics& graphics);
  // Sends the pending drawing, then draws into the window again.
  static void Unbind(TGraphics& graphics);
  // The target drawing goes to now, or null for the window.
  static TRenderTarget* Current();
  // Draws the target's texture into (x, y, w, h) with the current drawing state.
  void Draw(TGraphics& graphics, float x, float y, float w, float h);

 private:
  TRenderTarget() = default;
  std::shared_ptr<TGLImageFrame> _frame;
  unsigned _fbo = 0;
  bool _ext = false;  // made through GL_EXT_framebuffer_object
  int _seq = 0;
};
