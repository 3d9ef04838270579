/*
 * Keeps one replaceable host pointer and answers the effects' questions through it, with fallbacks
 * when no host, engine or map is present. The short forms look up the host or the engine again on
 * every call, so installing or removing one takes effect at the next question. The host pointer
 * and the font flag live in function-local statics, created on first use.
 */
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
TEffectsHost*& Installed() {
  static TEffectsHost* host = nullptr;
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

bool TNoEffectsHost::LocalPlayerExists() {
  float health, maximum;
  return WorldHost().LocalPlayerHealth(health, maximum);
}

TEffectsHost& EffectsHost() {
  static TNoEffectsHost absent;
  TEffectsHost* host = Installed();
  return host ? *host : absent;
}
void SetEffectsHost(TEffectsHost* host) { Installed() = host; }
bool EffectsHostInstalled() { return Installed() != nullptr; }
void ResetEffectsHost() {
  SetEffectsHost(nullptr);
  LoadedConsoleFont() = TLoadedFont{};
}

bool EffectsLocalPlayerExists() { return EffectsHost().LocalPlayerExists(); }

FontRef EffectsConsoleFont() {
  TLoadedFont& loaded = LoadedConsoleFont();
  // The flag limits only the attempt to initialise; the font itself is asked for on each call, so
  // one that the console gains later is still returned.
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
  TWorldHost& host = WorldHost();
  for (const ObjectRef& hit : map->RectCollide(x, y, 1.0f, 1.0f, self.LayerIndex, 0, objects ? 0 : 1)) {
    if (!hit || hit.get() == &self) continue;
    // A tile hit is settled here: mode 0 ends the search, another mode is passed over without
    // trying the entity test. The first match in the map's own hit order wins, not the nearest.
    if (auto tile = ObjectCast<TMapTile>(hit)) {
      if (tile->CollisionMode == 0) return tile;
      continue;
    }
    auto e = ObjectCast<TEntity>(hit);
    if (!e || host.IsPlayer(*e)) continue;
    if (e->Collision == 0) return e;
  }
  return nullptr;
}
