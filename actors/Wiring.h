// What the actors put in place at start-up; the program's composition root
// (editor/Program.cpp) calls each once.
#pragma once

void InstallItemsWiring();    // the profile's view of the item definitions
void InstallPlayerWiring();   // the avatar's joins to the network, game state and world
void InstallShotsWiring();    // weapon owners and explosions for the world model
void InstallWeaponLookups();  // the profile's weapon and modifier look-ups
void InstallZombieHooks();    // what the world and the game state ask of zombies
