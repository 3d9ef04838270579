// Placed sounds of the world.
//
// TSoundSource loops a sound whose volume follows the distance between the
// source and the centre of the view: full within _minimumDistance, fading
// linearly to silence at _maximumDistance. TBGMSoundSource plays a music
// track the same way over half those distances (the editor draws them as
// diameters) and lowers the map's music by its own loudness for the tick
// (BGMDuckA), so the two cross-fade. Only a client whose local player has
// an avatar plays them; a silent source keeps its channel at volume 0.
#pragma once

#include <cstdint>
#include <string>

#include "core/Sound.h"
#include "world/Entity.h"

class TSoundSource : public TEntity {
  RF_CLASS(TSoundSource, TEntity)
 public:
  TSoundSource();
  int32_t EditorEnabled = 1;
  std::string EditorName = "Sound Source";
  int32_t _minimumDistance = 50;   // pixels: full volume inside
  int32_t _maximumDistance = 200;  // pixels: silent from here on
  std::string _soundPath;          // normally a "pak::" location
  SoundRef _sound;
  AudioChannelRef _channel;  // made on the first audible update

  // 1 when d is below inner, else falling linearly to 0 at outer; with no
  // fall-off range (outer not above inner) 0 from inner on. Never NaN.
  static float VolumeByDistance(float d, float inner, float outer);
  // Distance from the centre of the collision box to the centre of the view.
  float DistanceToView() const;

  int Update() override;
  // The icon, and in object mode the two ranges, only in the editor.
  int Render() override;
  int Dispose() override;
  int Save(TStream& stream) override;
  // Reads the record and loads the sound looping (shared through the cache).
  int Load(TStream& stream) override;
  // 1 when this process should play: a client whose player has an avatar.
  static int Audible();
};

class TBGMSoundSource : public TSoundSource {
  RF_CLASS(TBGMSoundSource, TSoundSource)
 public:
  TBGMSoundSource();
  int32_t EditorEnabled = 1;
  std::string EditorName = "BGM Sound Source";
  // The music track and its channel, apart from the base's.
  SoundRef _sound;
  AudioChannelRef _channel;

  int Update() override;
  int Dispose() override;
  int Load(TStream& stream) override;
};
