// What the front end (the menu screens and the states that show them) puts
// in place at start-up; the program's composition root (programs/Program.cpp)
// calls each once.
#pragma once

#include <memory>

struct TEngineServices;
class TContentService;
class TStateService;

// The in-game state's joins to the network game and the engine's state and
// content services.
void InstallGameWiring(TEngineServices& services);
// The engine's content service (window pump, camera, widget toolkit, the
// profile's auto-save) and state service (first states, menu events and
// media, the loading screen) of the game; InstallGameWiring installs both.
std::shared_ptr<TContentService> CreateGameContentService();
std::shared_ptr<TStateService> CreateGameStateService();
