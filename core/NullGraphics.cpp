/*
 * Creates the null-driver context and makes it current before returning it.
 */
#include "core/NullGraphics.h"

GraphicsRef OpenNullGraphics() {
  GraphicsRef graphics = CreateNullGraphics();
  SetGraphics(graphics);
  return graphics;
}
