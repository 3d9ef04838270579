// Screen movies and the pixmap delta coding they are stored with.
//
// A movie archive holds the frames of a recording at 24 frames per second:
// each frame either as a PNG picture or as a delta against the frame before,
// whichever is smaller. A delta is CompressBank (level 5) over width x
// height x 3 bytes: per pixel, row by row, the new red, green and blue, or
// 1, 1, 1 for a pixel that did not change.
//
//   BankRef d = CalculatePixmapDelta(*previous, *next);  // null: no change
//   if (d && !ApplyPixmapDelta(*shown, *d)) ...           // rejected, shown untouched
//
// Deltas read back from an archive come from outside: ApplyPixmapDelta
// checks the announced size against the pixmap before inflating anything
// and rejects damaged data without touching the pixmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/Graphics.h"
#include "platform/Pixmap.h"
#include "platform/Stream.h"

// ---- Pixmap deltas and companions ----

// Level CompressBank packs deltas with.
constexpr int DELTA_COMPRESSION_LEVEL = 5;
// The three bytes that stand for an unchanged pixel.
constexpr uint8_t DELTA_UNCHANGED = 1;

// The compressed delta turning previous into next, or null when every
// pixel is unchanged (whole ARGB words compared). Alpha is not stored: a
// changed pixel comes back opaque, and one that changes to exactly
// 1, 1, 1 comes back unchanged (DeltaIsExact tells). Throws
// std::invalid_argument when the sizes differ: a delta cannot say that.
BankRef CalculatePixmapDelta(const TPixmap& previous, const TPixmap& next);
// True when applying the delta of previous -> next to previous gives next
// exactly: the sizes agree and every changed pixel is opaque and not
// 1, 1, 1. The recorder stores a picture where this fails.
bool DeltaIsExact(const TPixmap& previous, const TPixmap& next);
// Writes the changed pixels of delta into pixmap as opaque colours (timed
// under " - Applying"). Returns 1; 0 with error set (when not null) for a
// delta that is truncated, corrupt or made for another size, in which case
// the pixmap is left as it was.
int ApplyPixmapDelta(TPixmap& pixmap, const TBank& delta, std::string* error = nullptr);

// 1 when both have the same size and every pixel (ARGB) is equal.
int PixmapsEqual(const TPixmap& a, const TPixmap& b);
// The ARGB pixel, or 0x00010101 (alpha 0, red, green, blue 1) outside.
uint32_t ReadPixelWrapped(const TPixmap& pixmap, int x, int y);
// Moves x and y once by the width or height into range and writes there;
// a position still outside after that one move writes nothing.
void WritePixelWrapped(TPixmap& pixmap, int x, int y, uint32_t argb);
// The fraction of a's pixels that equal b's pixel at (x + dx, y + dy) or
// whose shifted position falls outside a's size. Pixels beyond b's size
// read as 0. An empty a gives 1.
float CalculatePixmapSimilarity(const TPixmap& a, const TPixmap& b, int dx, int dy);
