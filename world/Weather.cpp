/*
 * Makes rain: a looping sound, thunder with camera flash and shake, a darkened view and falling
 * drops. TWeather::Update drives it on clients and first asks ViewSheltered whether a
 * TNoWeatherZone touches the view, which mutes the rain and holds back thunder and new drops. Each
 * TWeatherRainDrop gets its path and fall time from that update, then moves, splashes and disposes
 * itself on its own. The rain and thunder sounds are shared by all weather entities.
 */
#include "world/Weather.h"

#include <algorithm>

#include "core/GraphicsSetup.h"
#include "core/Utils.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Random.h"
#include "world/KindImage.h"
#include "world/WorldHost.h"

RF_REGISTER(TNoWeatherZone) {
  t.Field("EditorEnabled", &TNoWeatherZone::EditorEnabled);
  t.Field("EditorName", &TNoWeatherZone::EditorName);
}

RF_REGISTER(TWeather) {
  t.Field("EditorEnabled", &TWeather::EditorEnabled);
  t.Field("EditorName", &TWeather::EditorName);
  t.Field("WeatherType", &TWeather::WeatherType)
      .Meta("name", "Weather+Type")
      .Meta("mode", "combo")
      .Meta("items", "Rain");
  t.Field("_thunderTimer", &TWeather::_thunderTimer);
}

RF_REGISTER(TWeatherRainDrop) {
  t.Field("_fallAnimation", &TWeatherRainDrop::_fallAnimation);
  t.Field("_splashAnimation", &TWeatherRainDrop::_splashAnimation);
  t.Field("EditorEnabled", &TWeatherRainDrop::EditorEnabled);
  t.Field("EditorName", &TWeatherRainDrop::EditorName);
  t.Field("StartX", &TWeatherRainDrop::StartX);
  t.Field("StartY", &TWeatherRainDrop::StartY);
  t.Field("EndX", &TWeatherRainDrop::EndX);
  t.Field("EndY", &TWeatherRainDrop::EndY);
  t.Field("FallDuration", &TWeatherRainDrop::FallDuration);
  t.Field("Splashing", &TWeatherRainDrop::Splashing);
  t.Field("StartTimer", &TWeatherRainDrop::StartTimer);
}

namespace {
constexpr const char* RAIN_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\rain.wav";
constexpr const char* THUNDER_SOUND = "pak::Bin\\Audio\\SFX\\Objects\\Weather\\Rain\\thunder.wav";

// Weather areas: not solid, on the top layer, a screen-sized box.
void MakeArea(TEntity& e) {
  e.Collision = -1;
  e.LayerIndex = 2;
  e.IsSolid = 0;
  e.CollisionBoxWidth = e.BoundingBoxWidth = 256;
  e.CollisionBoxHeight = e.BoundingBoxHeight = 224;
  e.ZoneSeperator = 0;
  e.Anchored = 1;
}

// The kind's sounds, loaded once; again when the sound cache was emptied.
SoundRef KindSound(SoundRef& slot, const char* location, int flags) {
  // Both tests are needed: after the cache is emptied the slot still holds a sound, but its
  // location is no longer listed.
  if (!slot || !SoundCache.count(location)) slot = LoadSound(location, flags);
  return slot;
}
SoundRef RainSound, ThunderSound;
}  // namespace

TNoWeatherZone::TNoWeatherZone() {
  MakeArea(*this);
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Weather\\nozone.ini");
  // The picture is an editor marker only, so in the game the area carries no image.
  if (WorldIsEditor()) Image = icon.Get();
}

int TNoWeatherZone::Render() { return WorldIsEditor() ? TEntity::Render() : 0; }

TWeather::TWeather() {
  MakeArea(*this);
  static TKindImage icon("pak::Bin\\Graphics\\Objects\\Weather\\default.ini");
  if (WorldIsEditor()) Image = icon.Get();
  KindSound(RainSound, RAIN_SOUND, SOUND_LOOP);
  KindSound(ThunderSound, THUNDER_SOUND, 0);
  // Already due, so the first unsheltered update in rain brings thunder at once.
  _thunderTimer = MilliSecs();
}

int TWeather::ViewSheltered() {
  const int cx = static_cast<int>(WorldCameraX()), cy = static_cast<int>(WorldCameraY());
  const int w = WorldScreenWidth(), h = WorldScreenHeight();
  // The whole view counts as sheltered as soon as one zone overlaps part of it, so the first match
  // is enough.
  EntityRef zone = EntityList.Find([&](const TEntity& e) {
    return e.IsA<TNoWeatherZone>() && RectsOverlap(static_cast<int>(e.X), static_cast<int>(e.Y), e.CollisionBoxWidth,
                                                  e.CollisionBoxHeight, cx, cy, w, h);
  });
  return zone ? 1 : 0;
}

int TWeather::Update() {
  if (WorldIsServer()) return 0;
  const bool sheltered = ViewSheltered() != 0;
  if (WeatherType != WEATHER_TYPE_RAIN) return 0;

  const int now = MilliSecs();
  // The timer stands still while sheltered, so thunder that fell due meanwhile strikes as soon as
  // the view leaves the zone.
  if (now >= _thunderTimer && !sheltered) {
    TWorldHost& host = WorldHost();
    host.FlashCamera(400, 255, 255, 255);
    host.ShakeCamera(3.0f, 800);
    ::PlaySound(ThunderSound);
    _thunderTimer = now + Rand(THUNDER_DELAY_MIN, THUNDER_DELAY_MAX);
  }

  // The rain follows the effects volume, so muted effects mute it too.
  const float volume = sheltered ? 0.0f : RAIN_VOLUME * WorldSFXVolume();
  // The channel is made even while sheltered, then at volume 0, and kept so the loop runs on. If
  // none could be made, the next update tries again.
  if (!_rainChannel) {
    // Cued, so not even its first block sounds above the volume set here.
    _rainChannel = CueSound(RainSound);
    if (_rainChannel) {
      _rainChannel->SetVolume(volume);
      _rainChannel->Resume();
    }
  }
  if (_rainChannel) _rainChannel->SetVolume(volume);

  // Only new drops stop here; those already falling finish on their own.
  if (sheltered) return 0;
  const int w = WorldScreenWidth(), h = WorldScreenHeight();
  const float cx = WorldCameraX(), cy = WorldCameraY();
  const int n = Rand(RAINDROP_SPAWN_MIN, RAINDROP_SPAWN_MAX);
  for (int i = 0; i < n; ++i) {
    // For a screen 224 high the fall is 112 to 448 pixels, so drops land at many different
    // heights.
    const int fall = Rand(static_cast<int>(h * 0.5), static_cast<int>(h * 2.0));
    auto drop = NewObject<TWeatherRainDrop>();
    drop->StartY = cy + Rand(-(h / 2) - 16, -(h / 2));
    // Spread a full screen beyond either side, because drops drift left as they fall and those
    // starting right of the view still blow into it.
    drop->StartX = cx + Rand(-w, 2 * w);
    // Half a pixel left for each pixel down, the same slant for every drop.
    drop->EndX = drop->StartX - fall / 2.0f;
    drop->EndY = drop->StartY + fall;
    // A fixed 3.5 ms per pixel of path, so long and short falls move at the same speed. A fall of
    // 200 covers about 224 pixels and takes about 783 ms.
    drop->FallDuration = DistanceBetweenPoints(drop->StartX, drop->StartY, drop->EndX, drop->EndY) * 3.5f;
    drop->X = drop->StartX;
    drop->Y = drop->StartY;
    drop->LayerIndex = LayerIndex;
  }
  return 0;
}

int TWeather::Render() {
  if (WorldIsEditor()) return TEntity::Render();
  auto g = CurrentGraphics();
  if (!g) return 0;
  float ox, oy;
  GetCameraOrigin(ox, oy);
  // With the origin at zero the dark rectangle is placed in screen coordinates and covers the view
  // wherever the camera is. The old origin is restored below.
  SetCameraOrigin(0, 0);
  if (WeatherType == WEATHER_TYPE_RAIN) {
    const int w = WorldScreenWidth(), h = WorldScreenHeight();
    ::SetAlpha(0.6f);
    g->SetColor(0, 0, 0);
    ::SetViewport(-5, -5, w + 10, h + 10);
    g->DrawRect(-5, -5, static_cast<float>(w + 10), static_cast<float>(h + 10));
    ::SetViewport(0, 0, w, h);
    ::SetAlpha(1);
    g->SetColor(255, 255, 255);
  }
  SetCameraOrigin(ox, oy);
  return 0;
}

int TWeather::Dispose() {
  if (_rainChannel) {
    _rainChannel->Stop();
    _rainChannel = nullptr;
  }
  return TEntity::Dispose();
}

int TWeather::Save(TStream& s) {
  // Stored as a single byte ahead of the base record; Load must read it the same way.
  s.WriteByte(WeatherType);
  return TEntity::Save(s);
}

int TWeather::Load(TStream& s) {
  WeatherType = s.ReadByte();
  return TEntity::Load(s);
}

TWeatherRainDrop::TWeatherRainDrop() {
  static TKindImage picture("pak::Bin\\Graphics\\Objects\\Weather\\Rain\\rain.ini");
  // All drops share one picture, so its handles are centred once and not for each drop made.
  static bool centred = false;
  Image = picture.Get();
  if (Image && !centred) {
    centred = true;
    // The frames are drawn around the drop's position.
    if (Image->_image) Image->_image->MidHandle();
    for (const ImageRef& sub : Image->_subImages)
      if (sub && sub->_image) sub->_image->MidHandle();
  }
  _fallAnimation = Image ? Image->FindAnimation("fall") : nullptr;
  _splashAnimation = Image ? Image->FindAnimation("splash") : nullptr;
  Collision = -1;
  IsSolid = 0;
  CollisionBoxWidth = CollisionBoxHeight = BoundingBoxWidth = BoundingBoxHeight = 16;
  StartTimer = static_cast<float>(MilliSecs());
}

int TWeatherRainDrop::Update() {
  // A drop of no fall time has landed at once.
  float t = FallDuration > 0 ? (MilliSecs() - StartTimer) / FallDuration : 1.0f;
  // Holds the drop at its end point while the splash plays.
  t = std::min(t, 1.0f);
  X = Interpolate(StartX, EndX, t);
  Y = Interpolate(StartY, EndY, t);
  if (t >= 1.0f) {
    // Landing takes two stages: the first update at t = 1 starts the splash and sets Splashing,
    // and later ones wait for it to finish. Without the flag the splash would restart on every
    // update.
    if (Splashing == 1) {
      // Without a splash to play the drop would never go away.
      if (!Animation || Animation->Finished) {
        Dispose();
        // Returns so that a disposed drop is not animated further.
        return 0;
      }
    } else {
      PlayAnimation(_splashAnimation, 0);
      Splashing = 1;
    }
  }
  // Runs in the landing update too, so the splash's frame is taken over at once.
  if (Animation) {
    Animation->Update();
    if (Image) Image->_useAnimationList = 0;
    Frame = Animation->Frame;
  }
  return 0;
}

int TWeatherRainDrop::Render() {
  auto g = CurrentGraphics();
  if (!g || !Image) return 0;
  ::SetBlend(LIGHTBLEND);
  g->SetColor(255, 255, 255);
  DrawImage(Image.get(), X, Y, Frame);
  g->SetColor(255, 255, 255);
  ::SetBlend(ALPHABLEND);
  return 0;
}
