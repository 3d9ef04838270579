// Full-screen effects as world entities, and the distortion particles of
// the normal-map pass.
//
// A TShaderEntity carries a TShader. With PostProcess 1 the engine's frame
// applies it as one full-screen pass over the frame drawn so far, in the
// order of ShaderEntityList (core/Shader.h), which every shader entity joins
// when it is made and leaves when it is disposed. With PostProcess 0 it is
// drawn in the world as a shaded sprite. Without shaders ("Graphics:Shaders"
// 0, or no GLSL) Shader stays null: the entities exist and do nothing.
//
// Per map the game state makes the low-health and the normal-map pass, each
// reflection zone adds its reflection pass at its first update, and the
// frame appends the smoothing pass while "Graphics:Smooth" is 1:
//
//   auto lowHealth = NewObject<TLowHealthShaderEntity>();
//   auto normals = NewObject<TNormalMapShaderEntity>();
//   ...
//   lowHealth->FlashHurtOverlay(damage, 0);   // the player was hit
//
// The ripple and bloom passes and the heat-haze entity exist for content
// that asks for them by class name; the game makes none of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/Shader.h"
#include "world/Entity.h"

// The world's answer to core's shaders: the camera and map size, and the
// shader entity that asked for a shader takes it. Installed when the first
// shader entity is made.
class TWorldShaderWorld : public TShaderWorld {
 public:
  TShaderWorldView View() override;
  void TakeShader(const ObjectRef& entity, const ShaderRef& shader) override;
};

class TShaderEntity : public TEntity, public IPostProcessEntity {
  RF_CLASS(TShaderEntity, TEntity)
 public:
  TShaderEntity();
  // Joins ShaderEntityList; a kind with a fragment shader loads it here.
  void Constructed() override;

  ShaderRef Shader;           // null when shaders are disabled
  int32_t PostProcess = 0;    // 1: a full-screen pass of the frame
  int32_t Duration = 0;       // lifetime in ms; 0 unlimited
  int32_t StartTime = 0;      // game clock at creation

  virtual int BindShader();
  virtual int UnbindShader();
  // Common uniforms (with first 0; first 1 is the shader's own first
  // update, which has just set them), then p_lifetimer, p_position and
  // p_size, then the kind's own. Nothing without shaders or a shader.
  void UpdateShaderVariablesInternal(int first) override;
  // The kind's own uniforms and per-pass logic; nothing here.
  virtual int UpdateShaderVariables() { return 0; }

  int Save(TStream& stream) override { return TEntity::Save(stream); }
  int Load(TStream& stream) override { return TEntity::Load(stream); }
  // A shaded sprite only: a post-process entity is drawn by the frame.
  int Render() override;
  // Disposes itself once Duration has passed; no base update.
  int Update() override;
  // Leaves ShaderEntityList, then the entity lists.
  int Dispose() override;
  void Discard() override { Dispose(); }

  int IsPostProcess() const override { return PostProcess; }
  ShaderRef PassShader() const override { return Shader; }

 protected:
  // The fragment shader of the kind ("" for none), and whether the shader
  // is asked for on behalf of this entity (its first update sets our
  // uniforms).
  virtual std::string_view FragmentShader() const { return {}; }
  virtual bool PassesEntity() const { return true; }
};
using ShaderEntityRef = std::shared_ptr<TShaderEntity>;

class TLowHealthShaderEntity : public TShaderEntity {
  RF_CLASS(TLowHealthShaderEntity, TShaderEntity)
 public:
  static constexpr float INTENSITY_INCREMENT = 0.01f;
  static constexpr float RED_INTENSITY_DECREMENT = 0.02f;
  static constexpr int HEARTBEAT_MIN_INTERVAL = 400;   // ms, at zero health
  static constexpr int HEARTBEAT_MAX_INTERVAL = 1500;  // ms, at the threshold
  static constexpr float MIN_INTENSITY = 0.5f;         // weakest hurt flash
  static constexpr float MIN_INTENSITY_DAMAGE = 0;
  static constexpr float MAX_INTENSITY_DAMAGE = 25;

  TLowHealthShaderEntity();

  float _intensity = 1.0f;        // strength of the effect, 0..1
  float _targetIntensity = 1.0f;  // 0 or 1, set every pass
  float _redIntensity = 0;        // strength of the hurt flash
  int32_t _heartbeatTimer = 0;    // game clock of the next heartbeat
  int32_t MAX_INTENSITY_LINGER_INTERVAL = 500;  // ms a full-strength flash lingers
  int32_t _redIntensityLingerTimer = 0;         // the flash decays only after this

  // Every pass: follows the local player's health, beats the heart below
  // 30 %, decays the flash and ducks the music (BGMDuckB).
  int UpdateShaderVariables() override;
  // A hit of damage points: the flash jumps to 2 x damage / 25 (at least
  // 0.5) and lingers 500 ms per unit of strength; immediate 1 lets it
  // decay at once. A negative damage does nothing. Returns 0.
  virtual int FlashHurtOverlay(float damage, int immediate);

 protected:
  std::string_view FragmentShader() const override { return "pak::Bin\\shaders\\Postprocess\\lowhealth.glsl"; }
};

class TNormalMapShaderEntity : public TShaderEntity {
  RF_CLASS(TNormalMapShaderEntity, TShaderEntity)
 public:
  TNormalMapShaderEntity();

 protected:
  std::string_view FragmentShader() const override { return "pak::Bin\\shaders\\Postprocess\\normalmap.glsl"; }
};

class TReflectionShaderEntity : public TShaderEntity {
  RF_CLASS(TReflectionShaderEntity, TShaderEntity)
 public:
  TReflectionShaderEntity();

 protected:
  std::string_view FragmentShader() const override { return "pak::Bin\\shaders\\Postprocess\\reflection.glsl"; }
};

// The pixel-art smoothing pass the frame appends while "Graphics:Smooth" is 1.
class THL2XShaderEntity : public TShaderEntity {
  RF_CLASS(THL2XShaderEntity, TShaderEntity)
 public:
  THL2XShaderEntity();
  // p_factor = "Graphics:Width" / "Graphics:Game_Width" - 0.5.
  int UpdateShaderVariables() override;
  bool IsSmoothingPass() const override { return true; }
  static float Factor(int windowWidth, int gameWidth);

 protected:
  std::string_view FragmentShader() const override { return "pak::Bin\\shaders\\Postprocess\\hl2x.glsl"; }
  bool PassesEntity() const override { return false; }
};

class TRippleShaderEntity : public TShaderEntity {
  RF_CLASS(TRippleShaderEntity, TShaderEntity)
 public:
  TRippleShaderEntity();
  float Intensity = 0.5f;
  int UpdateShaderVariables() override;

 protected:
  std::string_view FragmentShader() const override { return "pak::Bin\\shaders\\Postprocess\\ripple.glsl"; }
};

class TBloomShaderEntity : public TShaderEntity {
  RF_CLASS(TBloomShaderEntity, TShaderEntity)
 public:
  TBloomShaderEntity();

 protected:
  std::string_view FragmentShader() const override { return "pak::Bin\\shaders\\Postprocess\\bloom.glsl"; }
};

// An invisible marker of a heat source; not a shader pass.
class THeatHazeShaderEntity : public TEntity {
  RF_CLASS(THeatHazeShaderEntity, TEntity)
 public:
  THeatHazeShaderEntity();
  float Range = 0;
  int Update() override { return 0; }
};

// One tweened particle decal of the normal-map pass: what the particle
// decal class is given.
struct TDistortionParticle {
  float X = 0, Y = 0;
  int32_t Layer = 0;
  ImageRef NormalImage;
  int32_t Duration = 0;  // ms
  float StartX = 0, EndX = 0, StartY = 0, EndY = 0;
  float StartScale = 1, EndScale = 1;
  float StartRotation = 0, EndRotation = 0;
  float StartAlpha = 1, EndAlpha = 0;
};

// Two shockwave rings at (x, y) on the layer growing over 500 ms; the two
// ignored arguments are the duration and strength callers pass. Returns null.
EntityRef CreateRippleEffect(int x, int y, int layer, int duration, float strength, float scale);
// One heat-shimmer particle rising 16 to 32 pixels over 1000 ms; returns it
// (null while no particle decal class is registered, or without the picture).
EntityRef CreateHeatHazeParticle(float x, float y, int layer, float scale);
// A reflection pass at (x, y).
std::shared_ptr<TReflectionShaderEntity> CreateReflectionEffect(int x, int y, int unused);

// The particles the two effect functions make (random values drawn here).
TDistortionParticle RippleParticle(int x, int y, int layer, float scale, int ring);
TDistortionParticle HeatHazeParticle(float x, float y, int layer, float scale);
// A "TParticleDecal" made by class name with the particle's values and the
// normal-map flag, added to its pool; null while that class is not
// registered or without a normal picture.
EntityRef SpawnDistortionParticle(const TDistortionParticle& particle);

// The pictures and the heartbeat loaded once for all shader entities.
ImageRef ShaderEntityPicture();
ImageRef ShockwavePicture();
ImageRef HeatShimmerPicture();
SoundRef HeartbeatSound();
// Forgets them (tests, between graphics contexts).
void ResetShaderEntityMedia();
