#include "world/WorldHost.h"

#include "core/GraphicsSetup.h"
#include "world/Camera.h"

namespace {
TWorldHost& Host() {
  static TWorldHost host;
  return host;
}

template <class R, class F>
R Ask(const F& f, R fallback) {
  return f ? static_cast<R>(f()) : fallback;
}
}  // namespace

TWorldHost& WorldHost() { return Host(); }
void ResetWorldHost() { Host() = TWorldHost{}; }

bool WorldIsServer() { return Ask(Host().IsServer, false); }
bool WorldIsEditor() { return Ask(Host().IsEditor, false); }
float WorldCameraX() { return Host().CameraX ? Host().CameraX() : GetCameraX(); }
float WorldCameraY() { return Host().CameraY ? Host().CameraY() : GetCameraY(); }
float WorldRenderX() { return Host().RenderX ? Host().RenderX() : GetCameraRenderX(); }
float WorldRenderY() { return Host().RenderY ? Host().RenderY() : GetCameraRenderY(); }

int WorldScreenWidth() { return Host().ScreenWidth ? Host().ScreenWidth() : GraphicsWidth(); }
int WorldScreenHeight() { return Host().ScreenHeight ? Host().ScreenHeight() : GraphicsHeight(); }
float WorldSFXVolume() { return Ask(Host().SFXVolume, 1.0f); }
int WorldLocalClientID() { return Ask(Host().LocalClientID, -1); }
EntityRef WorldLocalAvatar() { return Host().LocalAvatar ? Host().LocalAvatar() : nullptr; }

std::optional<float> WorldLocalPlayerSpeed() {
  return Host().LocalPlayerSpeed ? Host().LocalPlayerSpeed() : std::nullopt;
}
