// The dedicated server's graphics: a context of the platform's null drawing
// driver. It opens no window and makes no GL call, yet images loaded under
// it keep their frame sizes and pixel collision masks in memory, so
// collision boxes taken from picture sizes stay right on the server.
#pragma once

#include "platform/Graphics.h"

// Makes a null-driver context current and returns it. Its settings are
// always 640 x 480, depth 0, 60 Hz and flags 0, whatever the settings file
// says. Never fails.
GraphicsRef OpenNullGraphics();
