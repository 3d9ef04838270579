/*
 * Runs shader-driven effects as world entities and builds the distortion particles for shockwaves
 * and heat shimmer. Constructed puts a shader entity in ShaderEntityList and loads its kind's
 * shader, which arrives as the load's result or earlier through TWorldShaderWorld::TakeShader. For
 * each pass UpdateShaderVariablesInternal sets the common uniforms and then calls the kind's
 * UpdateShaderVariables, where the low-health kind also runs its timers, heartbeat and music
 * ducking. Pictures and the heartbeat sound sit in one shared TSharedMedia. Particles are first
 * filled in as plain TDistortionParticle values, then turned into entities by
 * SpawnDistortionParticle, which finds the decal class by name.
 */
#include "world/ShaderEntity.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "core/Sound.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "world/Map.h"
#include "world/ReflectionZone.h"
#include "world/WorldHost.h"

RF_REGISTER(TShaderEntity) {
  t.Field("Shader", &TShaderEntity::Shader);
  t.Field("PostProcess", &TShaderEntity::PostProcess);
  t.Field("Duration", &TShaderEntity::Duration);
  t.Field("StartTime", &TShaderEntity::StartTime);
  t.Method("BindShader", &TShaderEntity::BindShader);
  t.Method("UnbindShader", &TShaderEntity::UnbindShader);
  t.Method("UpdateShaderVariables", &TShaderEntity::UpdateShaderVariables);
}

RF_REGISTER(TLowHealthShaderEntity) {
  t.Field("_intensity", &TLowHealthShaderEntity::_intensity);
  t.Field("_targetIntensity", &TLowHealthShaderEntity::_targetIntensity);
  t.Field("_redIntensity", &TLowHealthShaderEntity::_redIntensity);
  t.Field("_heartbeatTimer", &TLowHealthShaderEntity::_heartbeatTimer);
  // Spelled like a constant but held per entity, which is what lets it be registered as a field.
  t.Field("MAX_INTENSITY_LINGER_INTERVAL", &TLowHealthShaderEntity::MAX_INTENSITY_LINGER_INTERVAL);
  t.Field("_redIntensityLingerTimer", &TLowHealthShaderEntity::_redIntensityLingerTimer);
  t.Method("FlashHurtOverlay", &TLowHealthShaderEntity::FlashHurtOverlay);
}

RF_REGISTER(TNormalMapShaderEntity) {}
RF_REGISTER(TReflectionShaderEntity) {}
RF_REGISTER(THL2XShaderEntity) {}
RF_REGISTER(TRippleShaderEntity) { t.Field("Intensity", &TRippleShaderEntity::Intensity); }
RF_REGISTER(TBloomShaderEntity) {}
RF_REGISTER(THeatHazeShaderEntity) { t.Field("Range", &THeatHazeShaderEntity::Range); }

namespace {

// The Tried flags record the attempt, not the success: a file that fails to load is not looked for
// again at every call.
struct TSharedMedia {
  bool pictureTried = false, zoneTried = false, shockwaveTried = false, shimmerTried = false, heartbeatTried = false;
  ImageRef picture, zone, shockwave, shimmer;
  SoundRef heartbeat;
};

TSharedMedia& Media() {
  static TSharedMedia media;
  return media;
}

// Window pixels per virtual pixel, as the shaders' common uniforms use them.
void WindowScale(float& kx, float& ky, float& windowHeight) {
  // Without a graphics context the window size variables stand in. A window 1280 wide over 320
  // virtual pixels gives kx 4; a virtual size of 0 gives 1 instead of dividing by zero.
  auto g = CurrentGraphics();
  float ww = float(g ? g->Width() : WindowWidth), wh = float(g ? g->Height() : WindowHeight);
  kx = GraphicsWidth() > 0 ? ww / float(GraphicsWidth()) : 1.0f;
  ky = GraphicsHeight() > 0 ? wh / float(GraphicsHeight()) : 1.0f;
  windowHeight = wh;
}

// Game clock plus an offset in ms, kept inside the int range.
int32_t ClockAfter(int now, double ms) {
  // The sum is clamped while still a double, because converting a double outside the int range is
  // undefined.
  return int32_t(std::clamp(std::trunc(double(now) + ms), double(INT_MIN), double(INT_MAX)));
}

// The shaders read the camera and the map size through core; the world
// answers, and a shader entity asked for a shader takes it when the
// shader first sets its variables.
void InstallShaderWorld() {
  // Static because SetShaderWorld is given its address, which must outlive this call; repeated
  // calls install the same object.
  static TWorldShaderWorld world;
  SetShaderWorld(&world);
}

// The boxes follow the picture, so an entity without one gets boxes of 0 by 0.
void TakePictureSize(TEntity& e, const ImageRef& picture) {
  e.Image = picture;
  int w = picture ? picture->Width : 0, h = picture ? picture->Height : 0;
  e.CollisionBoxWidth = e.BoundingBoxWidth = w;
  e.CollisionBoxHeight = e.BoundingBoxHeight = h;
}

}  // namespace

void TWorldShaderWorld::TakeShader(const ObjectRef& entity, const ShaderRef& shader) {
  if (auto e = ObjectCast<TShaderEntity>(entity)) {
    // The shader must be stored before the update, which returns at once while Shader is null.
    e->Shader = shader;
    e->UpdateShaderVariablesInternal(1);
  }
}

// The map counts as large as its widest and its tallest layer, which may be two different ones.
// Layers 40 and 64 tiles wide with 16-pixel tiles give a MapWidth of 1024. Without a map or
// tileset the view carries only the camera.
TShaderWorldView TWorldShaderWorld::View() {
  TShaderWorldView view;
  view.CameraX = WorldCameraX();
  view.CameraY = WorldCameraY();
  if (CurrentMap && CurrentMap->Tileset) {
    int widest = 0, tallest = 0;
    for (const MapLayerRef& layer : CurrentMap->Layers) {
      if (!layer) continue;
      widest = std::max(widest, int(layer->Width));
      tallest = std::max(tallest, int(layer->Height));
    }
    view.HasMap = true;
    view.MapWidth = float(widest * CurrentMap->Tileset->Width);
    view.MapHeight = float(tallest * CurrentMap->Tileset->Height);
  }
  return view;
}

ImageRef ShaderEntityPicture() {
  TSharedMedia& m = Media();
  if (!m.pictureTried) {
    m.pictureTried = true;
    m.picture = LoadINIImage("pak::Bin\\Graphics\\Objects\\Shaders\\Default.ini");
  }
  return m.picture;
}

ImageRef ReflectionZonePicture() {
  TSharedMedia& m = Media();
  if (!m.zoneTried) {
    m.zoneTried = true;
    m.zone = LoadINIImage("pak::Bin\\Graphics\\Objects\\Reflection Zone\\Default.ini");
  }
  return m.zone;
}

ImageRef ShockwavePicture() {
  TSharedMedia& m = Media();
  if (!m.shockwaveTried) {
    m.shockwaveTried = true;
    m.shockwave = LoadImage("pak::Bin\\graphics\\normal maps\\shockwave.png", -1);
    // The handle moves to the middle so that the ring scales about its position instead of growing
    // away from a corner. It is done inside the guard, once per load.
    if (m.shockwave && m.shockwave->_image) m.shockwave->_image->MidHandle();
  }
  return m.shockwave;
}

ImageRef HeatShimmerPicture() {
  TSharedMedia& m = Media();
  if (!m.shimmerTried) {
    m.shimmerTried = true;
    m.shimmer = LoadImage("pak::Bin\\graphics\\normal maps\\heatshimmer.png", -1);
    if (m.shimmer && m.shimmer->_image) m.shimmer->_image->MidHandle();
  }
  return m.shimmer;
}

SoundRef HeartbeatSound() {
  TSharedMedia& m = Media();
  if (!m.heartbeatTried) {
    m.heartbeatTried = true;
    m.heartbeat = LoadSound("pak::Bin\\Audio\\SFX\\Objects\\Avatars\\heartbeat.wav", 0);
  }
  return m.heartbeat;
}

// Clears the Tried flags along with the references, so the next request loads again, even for a
// file that failed before.
void ResetShaderEntityMedia() { Media() = TSharedMedia{}; }

// ---- TShaderEntity ----

TShaderEntity::TShaderEntity() : StartTime(MilliSecs()) {
  Anchored = 1;
  TakePictureSize(*this, ShaderEntityPicture());
}

// This work cannot move into the constructor: shared_from_this needs an owning pointer, and a
// virtual call there would reach the base FragmentShader, which is empty. The entity joins the
// list even when it has no shader or the load fails.
void TShaderEntity::Constructed() {
  TEntity::Constructed();
  auto self = std::static_pointer_cast<TShaderEntity>(shared_from_this());
  ShaderEntityList().push_back(self);
  std::string_view location = FragmentShader();
  if (location.empty()) return;
  PostProcess = 1;
  // Must come before the load, since the shader's first update asks the installed world for its
  // view and hands the shader over through it.
  InstallShaderWorld();
  ShaderRef shader = TShader::LoadShader(location, PassesEntity() ? ObjectRef(self) : ObjectRef());
  // A null result must not overwrite a shader that TakeShader has already stored.
  if (shader) Shader = shader;
}

int TShaderEntity::BindShader() {
  if (Shader) Shader->Bind();
  return 0;
}

int TShaderEntity::UnbindShader() {
  if (Shader) Shader->Unbind();
  return 0;
}

void TShaderEntity::UpdateShaderVariablesInternal(int first) {
  if (THardwareInfo::ShadersEnabled != 1 || !Shader) return;
  if (first == 0) Shader->UpdateVariables();
  if (TShaderMaterial* m = Shader->_material.get()) {
    float kx, ky, wh;
    WindowScale(kx, ky, wh);
    m->SetFloat("p_lifetimer", float(MilliSecs() - StartTime) / 1000.0f);
    // Relative to the camera, scaled to window pixels and measured from the bottom edge. In a
    // window 448 high at scale 2, an entity 56 below the camera's top gets 448 - 112 = 336.
    m->SetVec2("p_position", (X - WorldCameraX()) * kx, wh - (Y - WorldCameraY()) * ky);
    m->SetVec2("p_size", float(BoundingBoxWidth) * kx, float(BoundingBoxHeight) * ky);
  }
  UpdateShaderVariables();
}

int TShaderEntity::Render() {
  if (PostProcess != 0 || !Shader) return 0;
  UpdateShaderVariablesInternal(0);
  BindShader();
  TEntity::Render();
  UnbindShader();
  return 0;
}

// A Duration of 1000 still lives at exactly 1000 ms and ends at the first update after that.
int TShaderEntity::Update() {
  if (Duration != 0 && MilliSecs() - StartTime > Duration) Dispose();
  return 0;
}

int TShaderEntity::Dispose() {
  auto& list = ShaderEntityList();
  // The list holds IPostProcessEntity pointers. With two bases that part may lie at another
  // address than the object itself, so this is converted before comparing.
  const IPostProcessEntity* self = this;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const PostProcessEntityRef& e) { return e.get() == self; }),
             list.end());
  return TEntity::Dispose();
}

// ---- Kinds ----

TLowHealthShaderEntity::TLowHealthShaderEntity() {
  _heartbeatTimer = MilliSecs();
  _redIntensityLingerTimer = MilliSecs();
  // Loads the sound ahead, so that the first beat does not have to wait for the file.
  HeartbeatSound();
}

int TLowHealthShaderEntity::UpdateShaderVariables() {
  float health = 0, maximum = 0;
  // A missing or dead player gives a target of 1 as well, so the effect stays at full strength,
  // but aliveAndLow keeps the heart from beating then. At 30 of 100 health, 300 >= 300 holds and
  // the target is 0.
  const bool alive = WorldHost().LocalPlayerHealth(health, maximum);
  // 30 % compared exactly: 0.3 x 100 is a hair above 30 in binary.
  _targetIntensity = alive && double(health) * 10.0 >= double(maximum) * 3.0 ? 0.0f : 1.0f;
  const bool aliveAndLow = alive && _targetIntensity == 1.0f;

  // At the target the strength stays; stepping up from 0 whenever it
  // equals a target of 0 would flicker the effect and the music.
  if (_targetIntensity > _intensity)
    _intensity = std::min(_intensity + INTENSITY_INCREMENT, 1.0f);
  else if (_targetIntensity < _intensity)
    _intensity = std::max(_intensity - INTENSITY_INCREMENT, 0.0f);

  if (Shader && Shader->_material) {
    Shader->_material->SetFloat("p_intensity", _intensity);
    Shader->_material->SetFloat("p_red_intensity", _redIntensity);
  }

  const int now = MilliSecs();
  if (aliveAndLow && now > _heartbeatTimer) {
    ::PlaySound(HeartbeatSound());
    // Beats come faster as health falls: 400 ms at none, 1500 ms at the threshold.
    // A health outside 0..threshold must not make the heart race every pass.
    double part = maximum > 0 ? std::clamp(double(health) * 10.0 / (double(maximum) * 3.0), 0.0, 1.0) : 0.0;
    // With 15 of 100 health part is 150 / 300 = 0.5, so the next beat is due 950 ms from now.
    _heartbeatTimer = ClockAfter(now, HEARTBEAT_MIN_INTERVAL +
                                          double(HEARTBEAT_MAX_INTERVAL - HEARTBEAT_MIN_INTERVAL) * part);
    FlashHurtOverlay(0, 1);
  }
  // Runs after the heartbeat, so a flash started by a beat loses its first step in the same pass:
  // 0.5 becomes 0.48.
  if (_redIntensity > 0 && now >= _redIntensityLingerTimer)
    _redIntensity = std::max(_redIntensity - RED_INTENSITY_DECREMENT, 0.0f);
  // _intensity starts at 1, so with a healthy player the music rises from near silence over about
  // 100 passes after the entity is made.
  BGMDuckB = 1.0f - _intensity;
  return 0;
}

int TLowHealthShaderEntity::FlashHurtOverlay(float damage, int immediate) {
  // Written as a negation so that NaN is turned away together with negative damage.
  if (!(damage >= 0)) return 0;
  // Damage 10 gives 0.8 and a linger of 400 ms; damage 0 gives the minimum of 0.5. There is no
  // upper limit: damage 25 gives 2.0.
  const float f = std::max(2.0f * (damage - MIN_INTENSITY_DAMAGE) / MAX_INTENSITY_DAMAGE, MIN_INTENSITY);
  // Strength and linger only ever rise here, so a weak hit does not cut short a stronger flash
  // still showing.
  if (f > _redIntensity) _redIntensity = f;
  const int now = MilliSecs();
  const int32_t linger = ClockAfter(now, double(MAX_INTENSITY_LINGER_INTERVAL) * f);
  if (linger > _redIntensityLingerTimer) _redIntensityLingerTimer = linger;
  // A time already past, so the next pass starts the decay. This also ends a linger left by an
  // earlier hit.
  if (immediate == 1) _redIntensityLingerTimer = now - 1000;
  return 0;
}

TNormalMapShaderEntity::TNormalMapShaderEntity() = default;
TReflectionShaderEntity::TReflectionShaderEntity() = default;
TBloomShaderEntity::TBloomShaderEntity() = default;
TRippleShaderEntity::TRippleShaderEntity() = default;
THL2XShaderEntity::THL2XShaderEntity() = default;

// 1280 over 320 gives 3.5. A game width of 0 gives 0.5, the same as equal widths.
float THL2XShaderEntity::Factor(int windowWidth, int gameWidth) {
  return gameWidth > 0 ? float(windowWidth) / float(gameWidth) - 0.5f : 0.5f;
}

int THL2XShaderEntity::UpdateShaderVariables() {
  int width = GraphicsConfig().Width, gameWidth = GraphicsConfig().GameWidth;
  // The engine's own configuration takes precedence once its file is loaded; until then the
  // graphics setup supplies both widths.
  if (GameEngine && GameEngine->_configFile) {
    width = GameEngine->Config().Graphics_Width;
    gameWidth = GameEngine->Config().Graphics_GameWidth;
  }
  if (Shader && Shader->_material) Shader->_material->SetFloat("p_factor", Factor(width, gameWidth));
  return 0;
}

int TRippleShaderEntity::UpdateShaderVariables() {
  if (Shader && Shader->_material) {
    Shader->_material->SetVec3("p_shockparams", 10.0f, 0.5f, 0.12f);
    Shader->_material->SetFloat("p_intensity", Intensity);
  }
  return 0;
}

THeatHazeShaderEntity::THeatHazeShaderEntity() {
  Image = HeatShimmerPicture();
  Visible = 0;
}

// ---- Effect functions ----

TDistortionParticle RippleParticle(int x, int y, int layer, float scale, int ring) {
  // At scale 1 ring 0 grows from 0.1 to 2 and ring 1 from 0.2 to 4. Start and end positions are
  // equal so the ring stays in place, and the default alphas fade it from 1 to 0.
  TDistortionParticle p;
  p.X = p.StartX = p.EndX = float(x);
  p.Y = p.StartY = p.EndY = float(y);
  p.Layer = layer;
  p.NormalImage = ShockwavePicture();
  p.Duration = 500;
  p.StartScale = 0.1f * float(ring + 1) * scale;
  p.EndScale = 2.0f * float(ring + 1) * scale;
  return p;
}

TDistortionParticle HeatHazeParticle(float x, float y, int layer, float scale) {
  TDistortionParticle p;
  p.X = p.StartX = p.EndX = x;
  p.Y = p.StartY = y;
  // Y grows downwards, so a smaller EndY makes the shimmer rise: from 100 it ends between 68 and
  // 84.
  p.EndY = y - float(Rand(16, 32));
  p.Layer = layer;
  p.NormalImage = HeatShimmerPicture();
  p.Duration = 1000;
  // Start and end angles are drawn independently, so particles turn by different amounts and in
  // either direction.
  p.StartRotation = float(Rand(0, 360));
  p.EndRotation = float(Rand(0, 360));
  p.StartScale = scale + float(Rnd(0.2, 0.6));
  p.EndScale = scale + float(Rnd(-0.2, 0.2));
  return p;
}

EntityRef SpawnDistortionParticle(const TDistortionParticle& p) {
  const TTypeId* type = TTypeId::ForName("TParticleDecal");
  // Also refuses a registered class of that name that is not a TEntity, before an object is made.
  if (!type || !p.NormalImage || !type->IsType(TEntity::StaticType())) return nullptr;
  EntityRef e = ObjectCast<TEntity>(type->Create());
  if (!e) return nullptr;
  e->X = p.X;
  e->Y = p.Y;
  e->LayerIndex = p.Layer;
  e->Image = nullptr;
  e->NormalImage = p.NormalImage;
  e->HasNormalMap = 1;
  auto set = [&](const char* name, double value) {
    // A name the class lacks is skipped silently, so these strings must match the decal's
    // registered fields exactly.
    if (const TField* f = type->FindField(name)) f->Set(*e, value);
  };
  set("Duration", p.Duration);
  set("StartX", p.StartX);
  set("EndX", p.EndX);
  set("StartY", p.StartY);
  set("EndY", p.EndY);
  set("StartScale", p.StartScale);
  set("EndScale", p.EndScale);
  set("StartRotation", p.StartRotation);
  set("EndRotation", p.EndRotation);
  // Both ends of each colour are equal, so the tint does not change over the particle's life.
  for (const char* c : {"StartRed", "EndRed", "StartGreen", "EndGreen", "StartBlue", "EndBlue"}) set(c, 255.0);
  set("StartAlpha", p.StartAlpha);
  set("EndAlpha", p.EndAlpha);
  // Its pool takes it and its first update puts the start values in place.
  if (const TMethod* add = type->FindMethod("AddToList")) add->Invoke(*e, {});
  return e;
}

EntityRef CreateRippleEffect(int x, int y, int layer, int, float, float scale) {
  for (int ring = 0; ring < 2; ++ring) SpawnDistortionParticle(RippleParticle(x, y, layer, scale, ring));
  return nullptr;
}

EntityRef CreateHeatHazeParticle(float x, float y, int layer, float scale) {
  return SpawnDistortionParticle(HeatHazeParticle(x, y, layer, scale));
}

std::shared_ptr<TReflectionShaderEntity> CreateReflectionEffect(int x, int y, int) {
  auto e = NewObject<TReflectionShaderEntity>();
  e->X = float(x);
  e->Y = float(y);
  return e;
}
