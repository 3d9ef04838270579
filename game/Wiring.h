// What the game layer (actors, the game state, the HUD) puts in place at
// start-up; the program's composition root (programs/Program.cpp) calls each once.
#pragma once

void InstallItemsWiring();    // the profile's view of the item definitions
void InstallPlayerWiring();   // the avatar's joins to the network and the console
void InstallWeaponLookups();  // the profile's weapon and modifier look-ups
void InstallHUDWiring();      // the HUD, chat window and message boxes' joins
