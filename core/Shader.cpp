/*
 * Compiles post-processing shaders, keeps their common uniforms current and runs the passes that
 * turn the drawn world into the shown frame. LoadShader fills the cache and calls Compile, which
 * links the program and sets the uniforms once through CompilingShader. For a frame,
 * ShaderEntityPasses turns the entity list into passes and PostProcessFrame runs them, using
 * RenderTextureIndex to tell UpdateVariables which target the shader reads. Cache, entity list,
 * targets and both globals are process-wide, and the targets must be created before any frame is
 * processed.
 */
#include "core/Shader.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/GraphicsSetup.h"
#include "platform/Clock.h"
#include "platform/Stream.h"

RF_REGISTER(TShader) {}

const char* const le = "\n";
const char* const shader_header =
    "// Shader header\n"
    "//@common\n"
    "#version 120\n"
    "#extension GL_ARB_texture_rectangle : enable\n"
    "\n"
    "uniform vec2 p_windowsize;\n"
    "uniform vec2 p_viewportposition;\n"
    "uniform sampler2DRect p_rendertexture;\n"
    "uniform sampler2DRect p_normaltexture;\n"
    "uniform vec2 p_viewportsize;\n"
    "uniform vec2 p_cameraposition;\n"
    "uniform vec2 p_mapsize;\n"
    "uniform float p_time;\n"
    "uniform float p_time_bounce;\n"
    "uniform float p_lifetimer;\n"
    "uniform vec2 p_position;\n"
    "uniform vec2 p_size;\n"
    "\n"
    "\n";

TShader* CompilingShader = nullptr;
int RenderTextureIndex = 0;

namespace {

// Returned by reference so that SetShaderWorld can overwrite it. The object is not owned: whoever
// installs it must withdraw it before destroying it.
TShaderWorld*& InstalledShaderWorld() {
  static TShaderWorld* world = nullptr;
  return world;
}

// Texture units of the two samplers; unit 0 carries each drawn quad's own texture.
constexpr int RENDER_TEXTURE_UNIT = 1;
constexpr int NORMAL_TEXTURE_UNIT = 2;

}  // namespace

TShaderWorld& ShaderWorld() {
  static TNoShaderWorld absent;
  TShaderWorld* world = InstalledShaderWorld();
  return world ? *world : absent;
}

void SetShaderWorld(TShaderWorld* world) { InstalledShaderWorld() = world; }
bool ShaderWorldInstalled() { return InstalledShaderWorld() != nullptr; }
void ResetShaderWorld() { SetShaderWorld(nullptr); }

std::map<std::string, ShaderRef>& ShaderCache() {
  static std::map<std::string, ShaderRef> cache;
  return cache;
}

void ClearShaderCache(int dispose) {
  // Other holders of a ShaderRef keep their object after the clear; with dispose 1 it has lost its
  // program, so its Bind does nothing.
  if (dispose == 1)
    for (auto& [location, shader] : ShaderCache()) shader->DIspose();
  ShaderCache().clear();
}

std::string& VertexShaderSource() {
  static std::string source;
  return source;
}

// Odd 5000 ms periods run backwards: clock 6000 gives t = 0.2 in period 1, so the result is 0.8,
// while 1000 gives 0.2.
float TimeBounce(int clock) {
  float t = float(clock % 5000) / 5000.0f;
  return (clock / 5000) % 2 == 1 ? 1.0f - t : t;
}

void TShader::DIspose() {
  if (_bound) Unbind();
  _shader.reset();
  _material.reset();
}

void TShader::Bind() {
  auto g = CurrentGraphics();
  if (THardwareInfo::ShadersEnabled != 1 || !g || !_shader) return;
  _shader->Activate(*g);
  _bound = true;
}

void TShader::Unbind() {
  auto g = CurrentGraphics();
  if (THardwareInfo::ShadersEnabled != 1 || !g) return;
  if (_bound) TShaderProgram::Deactivate(*g);
  _bound = false;
}

void TShader::UpdateVariables() {
  if (THardwareInfo::ShadersEnabled != 1 || !_material) return;
  auto g = CurrentGraphics();
  float ww = float(g ? g->Width() : WindowWidth), wh = float(g ? g->Height() : WindowHeight);
  // Scale from virtual to window pixels, for the camera position below: a 1600 wide window over
  // 800 virtual pixels gives 2, so camera x 100 is passed as 200. A zero virtual size falls back
  // to 1 instead of dividing by zero.
  float kx = GraphicsWidth() > 0 ? ww / float(GraphicsWidth()) : 1.0f;
  float ky = GraphicsHeight() > 0 ? wh / float(GraphicsHeight()) : 1.0f;
  TShaderMaterial& m = *_material;
  auto& targets = EngineRenderTargets();
  // The index is a writable global, so it is range-checked before use; a target not yet created
  // leaves the sampler unset.
  if (RenderTextureIndex >= 0 && RenderTextureIndex < 3 && targets[size_t(RenderTextureIndex)])
    m.SetTexture("p_rendertexture", *targets[size_t(RenderTextureIndex)], RENDER_TEXTURE_UNIT);
  if (targets[2]) m.SetTexture("p_normaltexture", *targets[2], NORMAL_TEXTURE_UNIT);
  m.SetVec2("p_windowsize", ww, wh);
  m.SetVec2("p_viewportposition", 0, 0);
  m.SetVec2("p_viewportsize", ww, wh);
  const TShaderWorldView view = ShaderWorld().View();
  if (view.HasMap)
    m.SetVec2("p_mapsize", view.MapWidth, view.MapHeight);
  else
    m.SetVec2("p_mapsize", ww, wh);
  m.SetVec2("p_cameraposition", view.CameraX * kx, view.CameraY * ky);
  int now = MilliSecs();
  m.SetFloat("p_time", float(now) / 1000.0f);
  m.SetVec2("p_position", 0, 0);
  m.SetFloat("p_time_bounce", TimeBounce(now));
  if (_shaderEntity) {
    // Moved out before the call, so an update triggered from inside TakeShader cannot hand the
    // shader over a second time. The entity is dropped even when no shared pointer owns this
    // shader.
    ObjectRef entity = std::move(_shaderEntity);
    _shaderEntity.reset();
    auto self = std::static_pointer_cast<TShader>(weak_from_this().lock());
    if (self) ShaderWorld().TakeShader(entity, self);
  }
  // An unbound shader only has its material filled here; PostProcessFrame updates first and binds
  // afterwards.
  if (_bound && _shader) _shader->ApplyMaterial();
}

void TShader::SetupVariables(TShaderMaterial&) {
  // Being static, this reaches the shader through CompilingShader and ignores its argument; with
  // no shader compiling it does nothing.
  if (CompilingShader) CompilingShader->UpdateVariables();
}

int TShader::Compile(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  if (THardwareInfo::ShadersEnabled != 1 || GraphicsConfig().IsServer == 1) return 0;
  _material = std::make_shared<TShaderMaterial>(std::string(name));
  try {
    std::string error;
    CompilingShader = this;
    auto program = TShaderProgram::Build(std::string(shader_header) + std::string(vertexSource),
                                         std::string(shader_header) + std::string(fragmentSource), error);
    if (!program) throw std::runtime_error(error);
    program->Material = _material;
    _shader = program;
    SetupVariables(*_material);
  } catch (const std::exception& e) {
    MediaLog(std::string("Failed to compile shader:\n\n") + e.what(), 1);
    std::fprintf(stderr, "Exception caught: %s\n", e.what());
  }
  CompilingShader = nullptr;
  return 0;
}

ShaderRef TShader::LoadShader(std::string_view location, const ObjectRef& entity) {
  if (THardwareInfo::ShadersEnabled != 1) return nullptr;
  auto& cache = ShaderCache();
  // On a hit the entity argument is ignored; only the entity of the call that created the shader
  // is remembered.
  if (auto it = cache.find(std::string(location)); it != cache.end()) return it->second;
  std::string fragment;
  try {
    if (VertexShaderSource().empty()) VertexShaderSource() = LoadText("pak::bin\\shaders\\vert.glsl");
    fragment = LoadText(location);
  } catch (const std::exception& e) {
    // Missing content must not end the game: the pass runs without a shader.
    MediaLog("Failed to load shader \"" + std::string(location) + "\": " + e.what(), 1);
    return nullptr;
  }
  auto shader = std::make_shared<TShader>();
  // Must be set before Compile, whose set-up runs the first variable update and hands the shader
  // to this entity.
  shader->_shaderEntity = entity;
  cache[std::string(location)] = shader;
  shader->Compile(location, VertexShaderSource(), fragment);
  return shader;
}

std::array<std::shared_ptr<TRenderTarget>, 3>& EngineRenderTargets() {
  static std::array<std::shared_ptr<TRenderTarget>, 3> targets;
  return targets;
}

void CreateEngineRenderTargets(int width, int height) {
  ReleaseEngineRenderTargets();
  for (auto& t : EngineRenderTargets()) {
    std::string error;
    t = TRenderTarget::Create(width, height, error);
    if (!t) {
      // Drops the targets already made, so a failure leaves none rather than a partial set.
      ReleaseEngineRenderTargets();
      throw std::runtime_error("Graphics context setup failed.");
    }
  }
}

void ReleaseEngineRenderTargets() {
  // Unbinds first, so that no target is still bound for drawing when it is released.
  if (auto g = CurrentGraphics(); g && g->Window()) TRenderTarget::Unbind(*g);
  for (auto& t : EngineRenderTargets()) t.reset();
}

int PostProcessFrame(TGraphics& g, const std::vector<TPostProcessPass>& passes, float width, float height,
                     int renderNormals) {
  auto& targets = EngineRenderTargets();
  // The normal target is required too, even when renderNormals is 0.
  if (!targets[0] || !targets[1] || !targets[2]) return -1;
  g.SetBlend(SOLIDBLEND);
  TRenderTarget::Unbind(g);
  targets[1]->Bind(g);
  targets[0]->Draw(g, 0, 0, width, height);
  int current = 0;
  for (const TPostProcessPass& pass : passes) {
    if (!pass.Shader) continue;
    // The first pass draws target 1 into 0, the second 0 into 1, and so on. A pass without a
    // shader is skipped without swapping, so the sequence stays intact.
    int next = (current + 1) % 2;
    RenderTextureIndex = next;
    targets[size_t(current)]->Bind(g);
    if (pass.UpdateVariables)
      pass.UpdateVariables();
    else
      pass.Shader->UpdateVariables();
    pass.Shader->Bind();
    targets[size_t(next)]->Draw(g, 0, 0, width, height);
    pass.Shader->Unbind();
    current = next;
  }
  TRenderTarget::Unbind(g);
  // After the loop current names the target the next pass would write, so the finished picture is
  // in the other one: 1 with no passes (the initial copy), 0 after one pass, 1 after two.
  int shown = renderNormals == 1 ? 2 : (current + 1) % 2;
  targets[size_t(shown)]->Draw(g, 0, 0, width, height);
  return shown;
}

std::vector<PostProcessEntityRef>& ShaderEntityList() {
  static std::vector<PostProcessEntityRef> list;
  return list;
}

void ClearShaderEntityList() {
  std::vector<PostProcessEntityRef> entries;
  // The list is emptied before any Discard runs, so an entry that changes the list does not
  // disturb this loop, and the local copy keeps the entries alive until it ends.
  entries.swap(ShaderEntityList());
  for (const auto& e : entries) e->Discard();
}

void AddSmoothingPass() {
  if (const TTypeId* type = TTypeId::ForName("THL2XShaderEntity")) type->Create();
}

std::vector<TPostProcessPass> ShaderEntityPasses() {
  std::vector<TPostProcessPass> passes;
  // A copy: a pass's variable update may change the list.
  std::vector<PostProcessEntityRef> entries = ShaderEntityList();
  for (const PostProcessEntityRef& entry : entries) {
    if (!entry || !entry->IsPostProcess()) continue;
    ShaderRef shader = entry->PassShader();
    if (!shader) continue;
    // The callback captures the shared pointer by value, so the entity lives as long as the pass
    // even if it leaves the list meanwhile.
    passes.push_back({shader, [entry] { entry->UpdateShaderVariablesInternal(0); }});
  }
  return passes;
}
