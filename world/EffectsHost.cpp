#include "world/EffectsHost.h"

#include <cmath>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Utils.h"
#include "world/Entity.h"
#include "world/Collision.h"
#include "world/EntityList.h"
#include "world/Map.h"
#include "world/WorldHost.h"

namespace {
TEffectsHost& Host() {
  static TEffectsHost host;
  return host;
}
struct TLoadedFont {
  bool tried = false;  // a missing font is reported once, not every frame
};
TLoadedFont& LoadedConsoleFont() {
  static TLoadedFont font;
  return font;
}
}  // namespace

TEffectsHost& EffectsHost() { return Host(); }
void ResetEffectsHost() {
  Host() = TEffectsHost{};
  LoadedConsoleFont() = TLoadedFont{};
}

bool EffectsLocalPlayerExists() {
  if (Host().LocalPlayerExists) return Host().LocalPlayerExists();
  float health, maximum;
  const auto& living = WorldHost().LocalPlayerHealth;
  return living && living(health, maximum);
}

FontRef EffectsConsoleFont() {
  TLoadedFont& loaded = LoadedConsoleFont();
  if (!TConsole::Font() && !loaded.tried) {
    TConsole::Initialize();
    loaded.tried = true;
  }
  return TConsole::Font();
}

bool EffectsEngineExists() { return GameEngine != nullptr; }

float EffectsQuality() {
  if (!GameEngine) return 1.0f;
  const float q = GameEngine->Config().Graphics_Quality;
  // An infinite or undefined limit would let the pools grow without end.
  return std::isfinite(q) ? q : 1.0f;
}

float EffectsDelta() { return GameEngine ? GameEngine->Delta : 1.0f; }

ObjectRef EffectsSolidAt(const TEntity& self, float x, float y, int objects) {
  MapRef map = WorldMap();
  if (!map) return nullptr;
  const TWorldHost& host = WorldHost();
  for (const ObjectRef& hit : map->RectCollide(x, y, 1.0f, 1.0f, self.LayerIndex, 0, objects ? 0 : 1)) {
    if (!hit || hit.get() == &self) continue;
    if (auto tile = ObjectCast<TMapTile>(hit)) {
      if (tile->CollisionMode == 0) return tile;
      continue;
    }
    auto e = ObjectCast<TEntity>(hit);
    if (!e || (host.IsPlayer && host.IsPlayer(*e))) continue;
    if (e->Collision == 0) return e;
  }
  return nullptr;
}
