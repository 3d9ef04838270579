// Rain with thunder, a property of a map.
//
// A designer places one TWeather and any number of TNoWeatherZone
// rectangles (interiors, covered areas). While the view overlaps no such
// zone, the weather spawns falling TWeatherRainDrop entities around the
// view every update tick, keeps a looping rain sound at half the effects
// volume and now and then strikes thunder: a white camera flash, a shake
// and a thunder sound. Under shelter the rain is silent and the thunder
// waits until the view leaves it. While it rains the screen is darkened.
// Everything runs on clients only; a server does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/Sound.h"
#include "world/Entity.h"

class TNoWeatherZone : public TEntity {
  RF_CLASS(TNoWeatherZone, TEntity)
 public:
  TNoWeatherZone();
  int32_t EditorEnabled = 1;
  std::string EditorName = "No Weather Zone";
  int Render() override;
};

class TWeather : public TEntity {
  RF_CLASS(TWeather, TEntity)
 public:
  static constexpr int WEATHER_TYPE_RAIN = 0;
  static constexpr int THUNDER_DELAY_MIN = 3000;  // ms
  static constexpr int THUNDER_DELAY_MAX = 15000;
  static constexpr int RAINDROP_SPAWN_MIN = 1;  // per update tick
  static constexpr int RAINDROP_SPAWN_MAX = 3;
  static constexpr float RAIN_VOLUME = 0.5f;  // times the effects volume

  TWeather();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Weather";
  int32_t WeatherType = WEATHER_TYPE_RAIN;  // any other value does nothing
  int32_t _thunderTimer = 0;                // game clock of the next thunder
  AudioChannelRef _rainChannel;

  int Update() override;
  // The darkening in screen coordinates; the icon in the editor.
  int Render() override;
  int Dispose() override;
  int Save(TStream& stream) override;
  int Load(TStream& stream) override;
  // 1 when a no-weather zone overlaps the view.
  static int ViewSheltered();
};

class TWeatherRainDrop : public TEntity {
  RF_CLASS(TWeatherRainDrop, TEntity)
 public:
  TWeatherRainDrop();
  AnimationRef _fallAnimation;  // kept; not played
  AnimationRef _splashAnimation;
  int32_t EditorEnabled = 0;
  std::string EditorName = "Weather Rain Drop";
  float StartX = 0, StartY = 0;  // world pixels
  float EndX = 0, EndY = 0;
  float FallDuration = 0;  // ms
  int32_t Splashing = 0;
  float StartTimer = 0;  // game clock at the start of the fall

  // Falls from start to end, splashes, then disposes itself.
  int Update() override;
  int Render() override;
};
