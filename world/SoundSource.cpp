/*
 * Plays placed looping sounds and music whose loudness follows their distance from the centre of
 * the view. Load reads the distances and path and fetches the sound; Update then starts the
 * channel once and sets its volume on every audible tick, and Dispose stops it. The music variant
 * reuses the distance code but keeps its own sound and channel, and writes BGMDuckA so that the
 * map's music gives way.
 */
#include "world/SoundSource.h"

#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Graphics.h"
#include "world/KindImage.h"
#include "world/MapRecord.h"
#include "world/WorldHost.h"

RF_REGISTER(TSoundSource) {
  t.Field("EditorEnabled", &TSoundSource::EditorEnabled);
  t.Field("EditorName", &TSoundSource::EditorName);
  t.Field("_minimumDistance", &TSoundSource::_minimumDistance).Meta("name", "Minimum Distance").Meta("mode", "int");
  t.Field("_maximumDistance", &TSoundSource::_maximumDistance).Meta("name", "Maximum Distance").Meta("mode", "int");
  t.Field("_soundPath", &TSoundSource::_soundPath)
      .Meta("name", "Sound File")
      .Meta("mode", "file")
      .Meta("filter", "Audio+Files:wav,ogg,it,mod,s3m;All+Files:*");
  t.Field("_sound", &TSoundSource::_sound);
}

RF_REGISTER(TBGMSoundSource) {
  // These members hide the base's members of the same name, so the pointers must name the derived
  // class to reach the ones it uses.
  t.Field("EditorEnabled", &TBGMSoundSource::EditorEnabled);
  t.Field("EditorName", &TBGMSoundSource::EditorName);
  t.Field("_sound", &TBGMSoundSource::_sound);
}

namespace {
void UseIcon(TEntity& e, TKindImage& icon) {
  e.Image = icon.Get();
  // The box does more than frame the icon: DistanceToView measures from its centre.
  e.CollisionBoxWidth = ImageWidth(e.Image.get());
  e.CollisionBoxHeight = ImageHeight(e.Image.get());
  e.ZoneSeperator = 0;
  e.Anchored = 1;
}

float MusicVolume() { return SoundHost().BGMVolume(); }
}  // namespace

TSoundSource::TSoundSource() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Sound Source\\Default.ini");
  UseIcon(*this, icon);
}

float TSoundSource::VolumeByDistance(float d, float inner, float outer) {
  if (d < inner) return 1.0f;
  // Equal distances would divide by zero: beyond the inner one is silence.
  if (!(outer > inner)) return 0.0f;
  // With distances 50 and 200, d = 125 gives 1 - 75 / 150 = 0.5.
  const float v = 1.0f - (d - inner) / (outer - inner);
  // A NaN distance fails both tests above and ends here as silence.
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

float TSoundSource::DistanceToView() const {
  const float cx = X + CollisionBoxWidth / 2, cy = Y + CollisionBoxHeight / 2;
  const float vx = WorldRenderX() + WorldScreenWidth() / 2, vy = WorldRenderY() + WorldScreenHeight() / 2;
  return DistanceBetweenPoints(cx, cy, vx, vy);
}

int TSoundSource::Audible() { return !WorldIsServer() && WorldLocalAvatar() ? 1 : 0; }

int TSoundSource::Update() {
  if (!Audible()) return 0;
  const float v = VolumeByDistance(DistanceToView(), static_cast<float>(_minimumDistance),
                                   static_cast<float>(_maximumDistance));
  if (!_sound) return 0;
  // The global PlaySound is named explicitly because TEntity has a member of the same name.
  if (!_channel) _channel = ::PlaySound(_sound);
  if (_channel) _channel->SetVolume(v * WorldSFXVolume());
  return 0;
}

int TSoundSource::Render() {
  if (!WorldIsEditor()) return 0;
  TEntity::Render();
  auto g = CurrentGraphics();
  if (!g || !EditorHost().EditorSelected(*this)) return 0;
  const float cx = X + CollisionBoxWidth / 2, cy = Y + CollisionBoxHeight / 2;
  g->SetLineWidth(2);
  ::SetAlpha(0.25f);
  auto disc = [&](int diameter, int r, int gr, int b) {
    if (diameter == 0) return;
    g->SetColor(r, gr, b);
    g->DrawOval(cx - diameter / 2.0f, cy - diameter / 2.0f, static_cast<float>(diameter), static_cast<float>(diameter));
  };
  disc(_minimumDistance, 255, 0, 0);
  disc(_maximumDistance, 0, 255, 0);
  ::SetAlpha(1);
  // Line width, alpha and colour are shared drawing state, so they are put back for whatever is
  // drawn next.
  g->SetLineWidth(1);
  g->SetColor(255, 255, 255);
  return 0;
}

int TSoundSource::Dispose() {
  // The sound loops, so without this it would play on after the source is gone.
  if (_channel) {
    _channel->Stop();
    _channel = nullptr;
  }
  return TEntity::Dispose();
}

// Load reads in this same order, the source's own values before the base record; the two must
// change together.
int TSoundSource::Save(TStream& s) {
  s.WriteInt(_minimumDistance);
  s.WriteInt(_maximumDistance);
  WriteMapText(s, _soundPath);
  return TEntity::Save(s);
}

int TSoundSource::Load(TStream& s) {
  _minimumDistance = s.ReadInt();
  _maximumDistance = s.ReadInt();
  _soundPath = ReadMapText(s);
  TEntity::Load(s);
  _sound = _soundPath.empty() ? nullptr : LoadSound(_soundPath, SOUND_LOOP);
  return 0;
}

TBGMSoundSource::TBGMSoundSource() {
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Sound Source\\Default.ini");
  UseIcon(*this, icon);
}

int TBGMSoundSource::Update() {
  if (!Audible()) return 0;
  // Halved to match the editor's discs, whose diameters are the stored distances: 50 and 200
  // become radii of 25 and 100.
  const float inner = static_cast<float>(_minimumDistance / 2), outer = static_cast<float>(_maximumDistance / 2);
  const float d = DistanceToView();
  const float v = VolumeByDistance(d, inner, outer);
  if (!_sound) return 0;
  const float m = v * MusicVolume() * BGMFadeValue * BGMDuckA * BGMDuckB;
  if (!_channel) {
    _channel = TEntity::PlaySound(_sound, 128, 400);
    if (_channel) {
      // The volume is set before Resume so that playback begins at the right loudness.
      _channel->SetVolume(m);
      _channel->Resume();
    }
  } else {
    _channel->SetVolume(m);
  }
  // The map's music gives way by the source's own loudness this tick.
  if (d < outer) BGMDuckA = 1.0f - v;
  return 0;
}

int TBGMSoundSource::Dispose() {
  // This is the derived channel; the base Dispose sees only its own.
  if (_channel) {
    _channel->Stop();
    _channel = nullptr;
  }
  return TSoundSource::Dispose();
}

int TBGMSoundSource::Load(TStream& s) {
  TSoundSource::Load(s);
  // The base load filled only its own _sound, while this class's Update reads the one declared
  // here.
  _sound = _soundPath.empty() ? nullptr : LoadSound(_soundPath, SOUND_LOOP);
  return 0;
}
