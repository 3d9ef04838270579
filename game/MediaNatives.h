// The script natives of pictures, sounds, fonts, drawing and keys.
#pragma once

// Registers the family alone: it needs no running game.
int RegisterMediaNatives();
