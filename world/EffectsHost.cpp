#include "world/EffectsHost.h"

#include <cmath>

#include "core/Engine.h"
#include "core/Utils.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

namespace {
TEffectsHost& Host() {
  static TEffectsHost host;
  return host;
}
struct TLoadedFont {
  FontRef font;
  bool tried = false;  // a missing file is reported once, not every frame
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

bool EffectsLocalPlayerExists() { return Host().LocalPlayerExists && Host().LocalPlayerExists(); }
MapRef EffectsGameMap() { return Host().GameMap ? Host().GameMap() : nullptr; }

FontRef EffectsConsoleFont() {
  if (Host().ConsoleFont) return Host().ConsoleFont();
  TLoadedFont& loaded = LoadedConsoleFont();
  if (!loaded.tried) {
    loaded.font = LoadFont("pak::Bin\\Fonts\\Console\\font.ini");
    loaded.tried = true;
  }
  return loaded.font;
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
  if (MapRef map = EffectsGameMap()) {
    MapTileRef tile = map->FindTileByPosition(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                                              self.LayerIndex);
    const auto& collide = WorldHost().RectCollide;
    // The module knows the tile's pixel mask; a tile alone stands for its whole cell.
    if (tile && tile->CollisionMode == 0 && (!collide || collide(self, x, y, 1.0f, 1.0f))) return tile;
  }
  if (objects == 0) return nullptr;
  const TWorldHost& host = WorldHost();
  return EntityList.Find([&](const TEntity& e) {
    if (&e == &self || e.Collision != 0 || e.LayerIndex != self.LayerIndex) return false;
    if (host.IsPlayer && host.IsPlayer(e)) return false;
    return RectsOverlap(static_cast<int>(x), static_cast<int>(y), 1, 1, static_cast<int>(e.X + e.CollisionBoxX),
                        static_cast<int>(e.Y + e.CollisionBoxY), e.CollisionBoxWidth, e.CollisionBoxHeight) != 0;
  });
}
