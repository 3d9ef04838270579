// The engine's answers to the sound functions, as a test sets them.
#pragma once

#include "core/Sound.h"

class TFakeSoundHost : public TNoSoundHost {
 public:
  bool engine = true, serverSetting = false, gameServer = false;
  float sfx = 1, bgm = 1;

  bool EngineExists() override { return engine; }
  bool ServerSetting() override { return serverSetting; }
  bool IsGameServer() override { return gameServer; }
  float SFXVolume() override { return sfx; }
  float BGMVolume() override { return bgm; }
};
