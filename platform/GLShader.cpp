/*
 * Builds GLSL programs, feeds them named parameters and makes off-screen colour targets. Build
 * compiles and links two stages; Activate then makes the program current and sends its material's
 * values through cached uniform locations. Programs and targets remember the GLContextSeq they
 * were made under, and the code here binds or deletes their program and frame buffer names only
 * while that number still matches. Activate, Bind and their counterparts flush the drawing layer
 * before switching, so quads already queued are drawn under the old state.
 */
#include "platform/GLShader.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

// GL 3.0 and ARB_framebuffer_object share the core entry points; GL 2.1
// drivers without them offer only the EXT ones.
bool CoreFrameBuffers() { return GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object; }
bool AnyFrameBuffers() { return CoreFrameBuffers() || GLEW_EXT_framebuffer_object; }
bool RectangleTextures() { return GLEW_VERSION_3_1 || GLEW_ARB_texture_rectangle || GLEW_EXT_texture_rectangle; }

// Binds nothing when the driver has neither kind of frame buffer; Create refuses to make a target
// there.
void BindFrameBuffer(unsigned fbo) {
  if (CoreFrameBuffers())
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  else if (GLEW_EXT_framebuffer_object)
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
}

std::string ShaderLog(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  // GL's length counts the closing null and is 0 without a log, so the buffer keeps at least one
  // byte. A log of "ab" reports 3, and the cut at the first null leaves 2 characters.
  std::string log(size_t(std::max(len, 1)), '\0');
  glGetShaderInfoLog(shader, len, nullptr, log.data());
  log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  return log;
}

std::string ProgramLog(GLuint program) {
  GLint len = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
  std::string log(size_t(std::max(len, 1)), '\0');
  glGetProgramInfoLog(program, len, nullptr, log.data());
  log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  return log;
}

// Returns a shader the caller must delete, or 0 with error set and nothing left to free.
GLuint CompileStage(GLenum stage, std::string_view source, const char* what, std::string& error) {
  GLuint shader = glCreateShader(stage);
  const GLchar* text = source.data();
  // A string_view need not end in a null, so the length goes along with the pointer.
  GLint length = GLint(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    error = std::string(what) + " shader failed to compile:\n" + ShaderLog(shader);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

void TShaderMaterial::SetFloat(const std::string& name, float x) {
  // An existing parameter of this name is reset whole, so one that was a texture becomes a plain
  // float. The value reaches GL at the next ApplyMaterial.
  auto& p = _params[name];
  p = {};
  p.Size = 1;
  p.V[0] = x;
}

void TShaderMaterial::SetVec2(const std::string& name, float x, float y) {
  auto& p = _params[name];
  p = {};
  p.Size = 2;
  p.V[0] = x;
  p.V[1] = y;
}

void TShaderMaterial::SetVec3(const std::string& name, float x, float y, float z) {
  auto& p = _params[name];
  p = {};
  p.Size = 3;
  p.V[0] = x;
  p.V[1] = y;
  p.V[2] = z;
}

void TShaderMaterial::SetTexture(const std::string& name, unsigned target, unsigned texture, int unit) {
  auto& p = _params[name];
  // Size stays 0 after the reset, which is what sends ApplyMaterial to its texture branch.
  p = {};
  p.Target = target;
  p.Texture = texture;
  p.Unit = unit;
}

void TShaderMaterial::SetTexture(const std::string& name, const TRenderTarget& target, int unit) {
  // Copies the target's current texture name and does not keep the target alive; after replacing
  // the target, set the parameter again.
  SetTexture(name, target.TextureTarget(), target.Texture(), unit);
}

std::shared_ptr<TShaderProgram> TShaderProgram::Build(std::string_view vertexSource, std::string_view fragmentSource,
                                                      std::string& error) {
  if (GLContextSeq() == 0) {
    error = "no OpenGL context";
    return nullptr;
  }
  if (!GLEW_VERSION_2_0) {
    error = "the driver has no GLSL programs";
    return nullptr;
  }
  GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, "vertex", error);
  if (!vs) return nullptr;
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, "fragment", error);
  if (!fs) {
    glDeleteShader(vs);
    return nullptr;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // A deleted shader lives on while attached, so both are detached first. The linked program keeps
  // its own executable and needs neither.
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    error = "shader program failed to link:\n" + ProgramLog(program);
    glDeleteProgram(program);
    return nullptr;
  }
  std::shared_ptr<TShaderProgram> p(new TShaderProgram);
  p->_program = program;
  p->_seq = GLContextSeq();
  return p;
}

TShaderProgram::~TShaderProgram() {
  // Names die with their context, and a newer context may have given the same number to another
  // program.
  if (_program && _seq == GLContextSeq()) glDeleteProgram(_program);
}

int TShaderProgram::Uniform(const std::string& name) const {
  auto it = _locations.find(name);
  if (it != _locations.end()) return it->second;
  // A miss is cached as -1 too, so an unused name is looked up only once. Locations stay valid
  // because a program is never relinked after Build.
  int loc = _seq == GLContextSeq() ? glGetUniformLocation(_program, name.c_str()) : -1;
  _locations.emplace(name, loc);
  return loc;
}

void TShaderProgram::Activate(TGraphics& graphics) {
  graphics.Flush();
  if (_seq != GLContextSeq()) return;
  glUseProgram(_program);
  ApplyMaterial();
}

// glUniform calls act on the current program, so this one must be active.
void TShaderProgram::ApplyMaterial() {
  if (!Material || _seq != GLContextSeq()) return;
  bool units = false;
  for (const auto& [name, p] : Material->_params) {
    int loc = Uniform(name);
    // Skipping here also leaves the texture unit untouched when the program has no such sampler.
    if (loc < 0) continue;
    switch (p.Size) {
      case 1:
        glUniform1f(loc, p.V[0]);
        break;
      case 2:
        glUniform2f(loc, p.V[0], p.V[1]);
        break;
      case 3:
        glUniform3f(loc, p.V[0], p.V[1], p.V[2]);
        break;
      default:
        glActiveTexture(GL_TEXTURE0 + p.Unit);
        glBindTexture(p.Target, p.Texture);
        // The sampler takes the plain index, not the enum: for unit 1, GL_TEXTURE0 + 1 is
        // activated but 1 is sent.
        glUniform1i(loc, p.Unit);
        units = true;
        break;
    }
  }
  // The drawing layer binds its textures on unit 0.
  if (units) glActiveTexture(GL_TEXTURE0);
}

void TShaderProgram::Deactivate(TGraphics& graphics) {
  graphics.Flush();
  if (GLContextSeq() != 0) glUseProgram(0);
}

std::shared_ptr<TRenderTarget> TRenderTarget::Create(int width, int height, std::string& error) {
  if (GLContextSeq() == 0) {
    error = "no OpenGL context";
    return nullptr;
  }
  if (width <= 0 || height <= 0) {
    error = "bad render target size";
    return nullptr;
  }
  if (!AnyFrameBuffers()) {
    error = "the driver has no frame buffer objects";
    return nullptr;
  }
  if (!RectangleTextures()) {
    error = "the driver has no rectangle textures";
    return nullptr;
  }
  std::shared_ptr<TRenderTarget> t(new TRenderTarget);
  t->_seq = GLContextSeq();
  // Remembered so that the destructor deletes through the same family of entry points.
  t->_ext = !CoreFrameBuffers();
  if (auto g = CurrentGraphics()) g->Flush();

  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  // Frame buffer rows run bottom-up; the frame flips them back.
  t->_frame = std::make_shared<TGLImageFrame>(GL_TEXTURE_RECTANGLE_ARB, tex, width, height, true, true);

  // Put back below, so making a target while another is bound does not redirect drawing.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  GLenum status;
  if (!t->_ext) {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, tex, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  } else {
    glGenFramebuffersEXT(1, &fbo);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, tex, 0);
    status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  }
  // Stored before the status is judged, so the destructor can free it on failure.
  t->_fbo = fbo;
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    // A new target starts transparent, not with whatever memory held.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // glClear respects the scissor box and would otherwise clear only part of the texture.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (scissor) glEnable(GL_SCISSOR_TEST);
  }
  BindFrameBuffer(unsigned(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    error = "render target frame buffer incomplete (status " + std::to_string(status) + ")";
    return nullptr;  // the destructor gives the names back
  }
  return t;
}

namespace {
// Not owned; follows Bind and Unbind, and the destructor clears it so that Current never returns a
// destroyed target.
TRenderTarget* BoundTarget = nullptr;
}

TRenderTarget* TRenderTarget::Current() { return BoundTarget; }

TRenderTarget::~TRenderTarget() {
  if (BoundTarget == this) BoundTarget = nullptr;
  if (_fbo == 0 || _seq != GLContextSeq()) return;
  if (_ext)
    glDeleteFramebuffersEXT(1, &_fbo);
  else
    glDeleteFramebuffers(1, &_fbo);
}

void TRenderTarget::Bind(TGraphics& graphics) {
  graphics.Flush();
  if (_seq == GLContextSeq()) BindFrameBuffer(_fbo);
  BoundTarget = this;
}

// Targets do not nest: after binding A and then B, one Unbind returns to the window, not to A.
void TRenderTarget::Unbind(TGraphics& graphics) {
  graphics.Flush();
  if (GLContextSeq() != 0) BindFrameBuffer(0);
  BoundTarget = nullptr;
}

// Must not draw into this same target: GL leaves sampling a texture undefined while it is being
// rendered to.
void TRenderTarget::Draw(TGraphics& graphics, float x, float y, float w, float h) {
  graphics.DrawFrameRect(*_frame, x, y, w, h);
}
