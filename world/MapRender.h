// Drawing a whole map into a picture, for tools and tests: the same frame
// the game draws (render list, every layer, night lighting) seen from a
// camera position, read back once from the window.
//
//   GraphicsConfig().Hidden = true; ... CreateGLGraphics(); EmulateResolution(320, 240, 0);
//   PixmapRef shot = RenderMapToPixmap(*map, {.CameraX = 64, .CameraY = 0, .Night = 1});
//
// The drawing itself is TMap::Render, TMapLayer::Render, TMap::GenerateLighting
// and TMap::RenderLighting (world/Map.h, world/MapRender.cpp).
#pragma once

#include <string>

#include "platform/Pixmap.h"
#include "world/Map.h"

struct TMapRenderOptions {
  float CameraX = 0, CameraY = 0;  // world pixel at the view's top-left corner
  int Night = 0;                   // 1: night lighting even on a day map
};

// Positions the camera, clears the screen as the game's frame does, draws
// the map (with night lighting when the map is a night map or Night is 1)
// and returns the GraphicsWidth x GraphicsHeight pixels. Null without
// OpenGL graphics (a null driver draws nothing to read back).
PixmapRef RenderMapToPixmap(TMap& map, const TMapRenderOptions& options);

// What the map tool's render command does with a loaded map: opens a
// hidden width x height window (virtual resolution the same) unless OpenGL
// graphics are current already, draws the map as RenderMapToPixmap does
// and writes the picture as a PNG file at path (a real file name). 1 on
// success; 0 with error set when there is no display or the file cannot
// be written.
int RenderMapToPNG(TMap& map, const TMapRenderOptions& options, int width, int height, const std::string& path,
                   std::string& error);
