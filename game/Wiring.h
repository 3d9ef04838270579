// What the game layer puts in place at start-up; the program's composition
// root (programs/Program.cpp) calls it once.
#pragma once

void InstallPlayerWiring();  // the avatar's joins to the network game
