#include "world/WorldHost.h"

#include "core/GraphicsSetup.h"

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
float WorldCameraX() { return Ask(Host().CameraX, 0.0f); }
float WorldCameraY() { return Ask(Host().CameraY, 0.0f); }
float WorldRenderX() { return Ask(Host().RenderX, 0.0f); }
float WorldRenderY() { return Ask(Host().RenderY, 0.0f); }

int WorldScreenWidth() { return Host().ScreenWidth ? Host().ScreenWidth() : GraphicsWidth(); }
int WorldScreenHeight() { return Host().ScreenHeight ? Host().ScreenHeight() : GraphicsHeight(); }
float WorldSFXVolume() { return Ask(Host().SFXVolume, 1.0f); }
int WorldLocalClientID() { return Ask(Host().LocalClientID, -1); }
EntityRef WorldLocalAvatar() { return Host().LocalAvatar ? Host().LocalAvatar() : nullptr; }
