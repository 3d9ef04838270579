// What the decals, debris and score notices ask of the layers above the
// world model.
//
// The game state credits experience, the local profile holds the coins,
// and the actors know whether this machine has an avatar. Those subsystems
// install their answers at start-up, like TWorldHost:
//
//   EffectsHost().AddXP = [state](int xp) { state->AddXP(xp); };
//
// A member left empty reads as: an avatar exists when
// WorldHost().LocalPlayerHealth reports one, and experience and coins go
// nowhere. The map is the collision module's (WorldMap); the engine's
// quality setting and frame-time factor are read from GameEngine (quality 1
// and factor 1 without an engine).
#pragma once

#include <functional>
#include <memory>

#include "core/BitmapFont.h"
#include "platform/Object.h"

struct TEffectsHost {
  // The local client has a player avatar.
  std::function<bool()> LocalPlayerExists;
  // The game state credits experience (negative values take it away).
  std::function<void(int xp)> AddXP;
  // The local profile's SpendCoins: a positive amount spends coins, a
  // negative one gives them back.
  std::function<void(int amount)> SpendCoins;
};

TEffectsHost& EffectsHost();
void ResetEffectsHost();

// The answers with their defaults applied.
bool EffectsLocalPlayerExists();
// The console's font, initialising the console (once) when it has none.
FontRef EffectsConsoleFont();
// The engine object exists (it does not in the map editor).
bool EffectsEngineExists();
// "Graphics:Game_Quality"; a value that is not a finite number counts as 1.
float EffectsQuality();
// The engine's frame-time factor Delta; 1 without an engine.
float EffectsDelta();

class TEntity;
// What the one-pixel point (x, y) on the entity's layer hits in the match's
// map: the first solid tile (collision mode 0) or solid entity (Collision 0)
// other than self and the players. With objects 0 entities are left out of
// the query (debris bounces off walls only). Null when nothing.
ObjectRef EffectsSolidAt(const TEntity& self, float x, float y, int objects);
