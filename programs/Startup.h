// The start of the game program (client, server, editor and developer
// modes): main calls StartupProgram once.
#pragma once

// Registers the archives' scheme, the script host and natives, puts the
// program together (InstallSubsystemServices) and stops with status 1 when
// a seam was left open; then runs the mode the first argument selects. Does
// nothing when it ran before. Returns 0 when the mode ended normally.
int StartupProgram();
