// What the decals, debris and score notices ask of the layers above the
// world model.
//
// The game state credits experience, the local profile holds the coins,
// and the actors know whether this machine has an avatar. The game
// implements TEffectsHost and the program installs it at start-up, like
// TWorldHost:
//
//   static TGameEffectsHost effects;
//   SetEffectsHost(&effects);
//
// Until then the absent host answers: an avatar exists when
// WorldHost().LocalPlayerHealth reports one, and experience and coins go
// nowhere. The map is the collision module's (WorldMap); the engine's
// quality setting and frame-time factor are read from GameEngine (quality 1
// and factor 1 without an engine).
#pragma once

#include <memory>

#include "core/BitmapFont.h"
#include "platform/Object.h"

class TEffectsHost {
 public:
  virtual ~TEffectsHost() = default;
  // The local client has a living player avatar: blood decals and debris are
  // made only where someone sees them.
  virtual bool LocalPlayerExists() = 0;
  // A settled score notice credits experience (negative values take it away).
  virtual void AddXP(int xp) = 0;
  // The local profile's SpendCoins: a positive amount spends coins, a
  // negative one gives them back.
  virtual void SpendCoins(int amount) = 0;
};

// The absent host, for the world alone and as a base for test fakes.
class TNoEffectsHost : public TEffectsHost {
 public:
  bool LocalPlayerExists() override;  // WorldHost().LocalPlayerHealth reports an avatar
  void AddXP(int) override {}
  void SpendCoins(int) override {}
};

TEffectsHost& EffectsHost();  // the installed host, else the absent one
// The composition root and tests; not owned; nullptr puts the absent host back.
void SetEffectsHost(TEffectsHost* host);
bool EffectsHostInstalled();
// SetEffectsHost(nullptr), and the console font is looked for again.
void ResetEffectsHost();

// Short forms of the answers.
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
