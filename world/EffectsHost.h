// What the decals, debris and score notices ask of the layers above the
// world model.
//
// The game state owns the map of the running match and credits experience,
// the local profile holds the coins, the actors know whether this machine
// has an avatar, and the console owns its font. Those subsystems install
// their answers at start-up, like TWorldHost:
//
//   EffectsHost().AddXP = [state](int xp) { state->AddXP(xp); };
//
// A member left empty reads as: no local avatar, no map, experience and
// coins go nowhere, and the console font is loaded from its file. The
// engine's quality setting and frame-time factor are read from GameEngine
// (quality 1 and factor 1 without an engine).
#pragma once

#include <functional>
#include <memory>

#include "core/BitmapFont.h"
#include "world/Map.h"

struct TEffectsHost {
  // The local client has a player avatar.
  std::function<bool()> LocalPlayerExists;
  // The map of the running match (gib bounces, drifting decals leaving it).
  std::function<MapRef()> GameMap;
  // The game state credits experience (negative values take it away).
  std::function<void(int xp)> AddXP;
  // The local profile's SpendCoins: a positive amount spends coins, a
  // negative one gives them back.
  std::function<void(int amount)> SpendCoins;
  // The console's font, initialising the console when it is not.
  std::function<FontRef()> ConsoleFont;
};

TEffectsHost& EffectsHost();
void ResetEffectsHost();

// The answers with their defaults applied.
bool EffectsLocalPlayerExists();
MapRef EffectsGameMap();
FontRef EffectsConsoleFont();
// The engine object exists (it does not in the map editor).
bool EffectsEngineExists();
// "Graphics:Game_Quality"; a value that is not a finite number counts as 1.
float EffectsQuality();
// The engine's frame-time factor Delta; 1 without an engine.
float EffectsDelta();

class TEntity;
// What a debris or decal point at (x, y) on the entity's layer hits in the
// match's map: a solid tile (collision mode 0) under it, confirmed by the
// collision module when one is installed (WorldHost().RectCollide); with
// objects 1 also an entity other than self and the players whose collision
// is 0 (solid) and whose box holds the point. Null when nothing.
ObjectRef EffectsSolidAt(const TEntity& self, float x, float y, int objects);
