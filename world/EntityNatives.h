// The script natives of entities and the camera.
#pragma once

// Registers the family alone: it needs no running game (an empty world
// without a map will do).
int RegisterEntityNatives();
