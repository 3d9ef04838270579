// Shader programs for post-processing passes and shaded sprites, and the
// render targets the frame ping-pongs between.
//
// A TShader is a fragment shader file from the content, compiled with the
// common vertex shader "pak::bin\shaders\vert.glsl"; both get the common
// uniform header (shader_header) in front, so a fragment shader may use
// p_rendertexture, p_time, p_time_bounce, ... without declaring them.
// Shaders are cached by location in ShaderCache. Every operation does
// nothing unless THardwareInfo::ShadersEnabled is 1, and a server builds
// none.
//
// The frame (client): the world is drawn into render target 0 (normals into
// 2), then PostProcessFrame runs the passes, each drawing the other
// target's picture through its shader, and puts the result on the screen:
//
//   EngineRenderTargets()[0]->Bind(*g);  ...draw the world...
//   PostProcessFrame(*g, passes, GraphicsWidth(), GraphicsHeight(), 0);
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GLShader.h"
#include "platform/Object.h"

class TShader;
using ShaderRef = std::shared_ptr<TShader>;

// The text put in front of the vertex and the fragment source.
extern const char* const shader_header;
// A line feed.
extern const char* const le;

class TShader : public TObject {
  RF_CLASS(TShader, TObject)
 public:
  std::shared_ptr<TShaderMaterial> _material;
  std::shared_ptr<TShaderProgram> _shader;
  ObjectRef _shaderEntity;  // the entity that asked first; cleared after its first update

  // Destroys the program and drops program and material.
  virtual void DIspose();
  // Activates the program on the current graphics (nothing without one).
  virtual void Bind();
  virtual void Unbind();
  // Sets the common uniforms.
  virtual void UpdateVariables();
  // The set-up run once after linking: UpdateVariables of CompilingShader.
  static void SetupVariables(TShaderMaterial& material);
  // Builds the program; errors are logged and leave no program. Returns 0.
  virtual int Compile(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
  // The cached shader of location, or a new one compiled and cached (also
  // when compiling failed). Null when shaders are off, or (logged) when the
  // vertex or fragment file cannot be read.
  static ShaderRef LoadShader(std::string_view location, const ObjectRef& entity);

  bool Linked() const { return _shader != nullptr; }

 private:
  bool _bound = false;
};

std::map<std::string, ShaderRef>& ShaderCache();
// Empties the cache; with dispose 1 every shader is disposed first.
void ClearShaderCache(int dispose);
// The text of "pak::bin\shaders\vert.glsl", read on first use.
std::string& VertexShaderSource();
extern TShader* CompilingShader;
// Index of the engine render target that holds the frame drawn so far.
extern int RenderTextureIndex;

// Triangle wave of the game clock: 0 -> 1 over 5 s, back to 0 over the next 5 s.
float TimeBounce(int clock);

// What shaders read of the world: the camera position (virtual pixels) and,
// while a match runs, the map size in pixels.
struct TShaderWorldView {
  float CameraX = 0, CameraY = 0;
  bool HasMap = false;
  float MapWidth = 0, MapHeight = 0;
};
// What core's shaders ask of the world above. The world's shader entities
// install its answer when the first one is made (world/ShaderEntity.cpp).
class TShaderWorld {
 public:
  virtual ~TShaderWorld() = default;
  // At every variable update of a shader: the camera and the map size.
  virtual TShaderWorldView View() = 0;
  // At a shader's first variable update, for the entity that asked for it:
  // the entity takes the shader and sets its own uniforms (first = 1).
  virtual void TakeShader(const ObjectRef& entity, const ShaderRef& shader) = 0;
};
// The absent world: the camera at 0, 0, the map the window, no entity takes
// its shader. Used until the world installs its own, and by core's tests.
class TNoShaderWorld : public TShaderWorld {
 public:
  TShaderWorldView View() override { return {}; }
  void TakeShader(const ObjectRef&, const ShaderRef&) override {}
};
TShaderWorld& ShaderWorld();              // the installed world, else the absent one
void SetShaderWorld(TShaderWorld* world);  // not owned; nullptr puts the absent one back
bool ShaderWorldInstalled();
void ResetShaderWorld();

// The engine's three render targets of the window size: 0 and 1 for the
// frame and its post-processing, 2 for the normal map.
std::array<std::shared_ptr<TRenderTarget>, 3>& EngineRenderTargets();
// Makes the three targets anew; throws std::runtime_error("Graphics context
// setup failed.") when one cannot be made.
void CreateEngineRenderTargets(int width, int height);
void ReleaseEngineRenderTargets();

// One post-process pass: its shader and what sets its uniforms before it draws.
struct TPostProcessPass {
  ShaderRef Shader;
  std::function<void()> UpdateVariables;  // per-pass callback; may be empty: the shader's own then
};
// With the world drawn into target 0: copies it into target 1, runs the
// passes ping-ponging between 0 and 1, then draws the result (target 2 when
// renderNormals is 1) into (0, 0, width, height) of the window. Returns the
// target index shown.
int PostProcessFrame(TGraphics& graphics, const std::vector<TPostProcessPass>& passes, float width, float height,
                     int renderNormals);

// An entry of ShaderEntityList as the frame sees it. The world's shader
// entities implement it; the frame applies every entry that is a
// post-process pass with a shader, in list order.
class IPostProcessEntity {
 public:
  virtual ~IPostProcessEntity() = default;
  virtual int IsPostProcess() const = 0;
  virtual ShaderRef PassShader() const = 0;
  // Sets the common uniforms (first = 0) and the entry's own.
  virtual void UpdateShaderVariablesInternal(int first) = 0;
  // The smoothing pass the frame adds while "Graphics:Smooth" is 1.
  virtual bool IsSmoothingPass() const { return false; }
  // The list was emptied under it (a state change, the graphics options):
  // the entry leaves the world too, so state changes do not pile up passes.
  virtual void Discard() {}
};
using PostProcessEntityRef = std::shared_ptr<IPostProcessEntity>;

// Every shader entity, in creation order.
std::vector<PostProcessEntityRef>& ShaderEntityList();
void ClearShaderEntityList();

// Appends the smoothing pass: the world's "THL2XShaderEntity", made by
// class name (it joins the list itself); nothing when that class is not
// linked in.
void AddSmoothingPass();

// The passes of ShaderEntityList that the frame runs: post-process entries
// with a shader, in list order.
std::vector<TPostProcessPass> ShaderEntityPasses();
