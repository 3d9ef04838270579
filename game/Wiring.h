// What the game layer (actors, the game state, the HUD) puts in place at
// start-up; the program's composition root (programs/Program.cpp) calls each once.
#pragma once

void InstallPlayerWiring();   // the avatar's joins to the game state
void InstallZombieHooks();    // what the world and the game state ask of zombies
void InstallHUDWiring();      // the HUD, chat window and message boxes' joins
