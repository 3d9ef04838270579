// Pixel-art upscalers: each doubles a pixmap in both directions.
//
// All three share the Scale2x (EPX) core: a corner of a pixel's 2 x 2 block
// takes the colour of two matching neighbours, only for the first matching
// pair, and the corner is carried along lines of slope 2:1 by looking two
// pixels away. They differ in the luminance rules that may fill more
// corners when neighbours are close in brightness and the centre stands out:
//
//   ScaleEX      threshold 40
//   ScaleEX_HQ   as ScaleEX, and the corner's diagonal pixel must differ
//                from the centre
//   ScaleEX_SQ   threshold 70, the diagonal test, coarse colour classes and
//                the bottom corners only when the top ones stayed put
//
//   PixmapRef big = ScaleEX_SQ(*frame);   // 2w x 2h, caller owns it
//
// Pixels are compared as whole 32-bit words (alpha included). Luminance and
// colour classes read the channels c1 = blue, c2 = green, c3 = red (the
// word's bits 16-23, 8-15 and 0-7 for bytes red, green, blue, alpha in
// memory); alpha takes no part in them.
//
// The scan runs column by column. A pixel two steps away (LL, RR, UU, DD)
// that would lie outside the picture compares as the value that position
// last held during the call (0 before it was first read); a neighbour whose
// colour fits no class keeps the class that position last had (0 before
// any). Both stay within one call: calls are independent.
#pragma once

#include "platform/Pixmap.h"

// Each returns a new pixmap of twice the source's width and height; the
// source is not changed. A source of zero width or height gives an empty
// result. Throws std::invalid_argument when the doubled size is beyond the
// pixmap limits.
PixmapRef ScaleEX(const TPixmap& source);
PixmapRef ScaleEX_HQ(const TPixmap& source);
PixmapRef ScaleEX_SQ(const TPixmap& source);

// Colour class of a pixel word as ScaleEX_SQ uses it: 1 to 12 around the hue
// circle, 20 for grey, 0 when the colour fits no class.
int UpscaleColorClass(uint32_t word);
