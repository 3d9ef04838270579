// What the game states, the HUD and the menus put in place at start-up; the
// program's composition root (editor/Program.cpp) calls each once.
#pragma once

struct TEngineServices;

// The in-game state's joins to the network game and the engine's state and
// content services.
void InstallGameWiring(TEngineServices& services);
void InstallHUDWiring();
void InstallMenusWiring();
