// Hosts of the world whose answers a test sets as plain values; what a test
// leaves unset answers as the absent host does (the view: the camera of
// world/Camera.h and the graphics' size).
#pragma once

#include <optional>
#include <vector>

#include "world/EffectsHost.h"
#include "world/WorldHost.h"

class TFakeWorldHost : public TNoWorldHost {
 public:
  bool server = false;
  std::optional<int> screenWidth, screenHeight;
  std::optional<float> cameraX, cameraY, renderX, renderY;
  float sfx = 1.0f;
  int localClientID = -1;
  EntityRef avatar;  // the local avatar
  std::vector<EntityRef> players;

  bool IsServer() override { return server; }
  int ScreenWidth() override { return screenWidth ? *screenWidth : TNoWorldHost::ScreenWidth(); }
  int ScreenHeight() override { return screenHeight ? *screenHeight : TNoWorldHost::ScreenHeight(); }
  float CameraX() override { return cameraX ? *cameraX : TNoWorldHost::CameraX(); }
  float CameraY() override { return cameraY ? *cameraY : TNoWorldHost::CameraY(); }
  float RenderX() override { return renderX ? *renderX : TNoWorldHost::RenderX(); }
  float RenderY() override { return renderY ? *renderY : TNoWorldHost::RenderY(); }
  float SFXVolume() override { return sfx; }
  int LocalClientID() override { return localClientID; }
  EntityRef LocalAvatar() override { return avatar; }
  std::vector<EntityRef> Players() override { return players; }
};

class TFakeEditorHost : public TNoEditorHost {
 public:
  bool editor = false;
  bool IsEditor() override { return editor; }
};

// Records the experience and coins that reach the game.
class TFakeEffectsHost : public TNoEffectsHost {
 public:
  std::optional<bool> localPlayer;  // unset: the absent host's answer
  std::vector<int> xp, coins;

  bool LocalPlayerExists() override { return localPlayer ? *localPlayer : TNoEffectsHost::LocalPlayerExists(); }
  void AddXP(int v) override { xp.push_back(v); }
  void SpendCoins(int v) override { coins.push_back(v); }
};
