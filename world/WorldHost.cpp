#include "world/WorldHost.h"

#include "platform/Graphics.h"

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

int WorldScreenWidth() {
  if (Host().ScreenWidth) return Host().ScreenWidth();
  auto g = CurrentGraphics();
  if (!g) return 0;
  return g->VirtualWidth() > 0 ? static_cast<int>(g->VirtualWidth()) : g->Width();
}

int WorldScreenHeight() {
  if (Host().ScreenHeight) return Host().ScreenHeight();
  auto g = CurrentGraphics();
  if (!g) return 0;
  return g->VirtualHeight() > 0 ? static_cast<int>(g->VirtualHeight()) : g->Height();
}
