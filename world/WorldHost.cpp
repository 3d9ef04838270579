#include "world/WorldHost.h"

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "world/Camera.h"
#include "world/Entity.h"

namespace {
// The camera answers for itself unless a host installs other hooks.
TWorldHost WithCamera() {
  TWorldHost host;
  host.CameraTarget = [] { return GetCameraTarget(); };
  host.SetCameraTarget = [](const EntityRef& target, int snap) { SetCameraTarget(target, snap); };
  host.ShakeCamera = [](float amount, int ms) { ShakeCamera(amount, ms); };
  host.FlashCamera = [](int ms, int red, int green, int blue) { FlashCamera(ms, red, green, blue); };
  return host;
}

TWorldHost& Host() {
  static TWorldHost host = WithCamera();
  return host;
}

template <class R, class F>
R Ask(const F& f, R fallback) {
  return f ? static_cast<R>(f()) : fallback;
}
}  // namespace

TWorldHost& WorldHost() { return Host(); }
void ResetWorldHost() { Host() = WithCamera(); }

bool WorldIsServer() { return Ask(Host().IsServer, false); }
bool WorldIsEditor() { return Ask(Host().IsEditor, false); }
float WorldCameraX() { return Host().CameraX ? Host().CameraX() : GetCameraX(); }
float WorldCameraY() { return Host().CameraY ? Host().CameraY() : GetCameraY(); }
float WorldRenderX() { return Host().RenderX ? Host().RenderX() : GetCameraRenderX(); }
float WorldRenderY() { return Host().RenderY ? Host().RenderY() : GetCameraRenderY(); }

int WorldScreenWidth() { return Host().ScreenWidth ? Host().ScreenWidth() : GraphicsWidth(); }
int WorldScreenHeight() { return Host().ScreenHeight ? Host().ScreenHeight() : GraphicsHeight(); }
int WorldGameWidth() { return GameEngine ? GameEngine->Config().Graphics_GameWidth : GraphicsConfig().GameWidth; }
int WorldGameHeight() { return GameEngine ? GameEngine->Config().Graphics_GameHeight : GraphicsConfig().GameHeight; }
// Scripts switch the setting during a match; a new map puts it back.
bool WorldFriendlyFire() { return GameEngine && GameEngine->Config().Game_FriendlyFire != 0; }
float WorldSFXVolume() { return Ask(Host().SFXVolume, 1.0f); }
int WorldLocalClientID() { return Ask(Host().LocalClientID, -1); }
EntityRef WorldLocalAvatar() { return Host().LocalAvatar ? Host().LocalAvatar() : nullptr; }

std::optional<float> WorldLocalPlayerSpeed() {
  if (Host().LocalPlayerSpeed) return Host().LocalPlayerSpeed();
  EntityRef avatar = WorldLocalAvatar();
  if (!avatar) return std::nullopt;
  const TMethod* speed = avatar->GetType().FindMethod("GetSpeed");
  if (!speed) return std::nullopt;
  return float(ValueToDouble(speed->Invoke(*avatar, {})));
}
