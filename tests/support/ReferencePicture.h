// Drawn frames against the reference pictures kept in the source tree.
#pragma once

#include <string>

#include "platform/Pixmap.h"

// Share of want's pixels that got misses by more than tolerance in a colour
// channel; inverted compares with want's negative.
double PixelMismatch(const TPixmap& got, const TPixmap& want, int tolerance = 24, bool inverted = false);
// The picture at a path below the source folder ("tests/ui/menu_screen.png");
// null when it is missing or no PNG.
PixmapRef LoadReferencePicture(const std::string& path);
// Writes the frame as a PNG file; false when it cannot.
bool SavePictureFile(const TPixmap& frame, const std::string& file);
// The frame has the reference's size and at most `allowed` of its pixels
// off. A non-empty out first receives the frame, to make a new reference.
void ExpectLikeReference(const PixmapRef& frame, const std::string& path, double allowed, const std::string& out = "");
