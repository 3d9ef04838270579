#include "game/GameStateHost.h"

TGameStateHost& GameStateHost() {
  static TGameStateHost host;
  return host;
}

void ResetGameStateHost() { GameStateHost() = TGameStateHost(); }
