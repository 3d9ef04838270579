// Drawing the map: layers with their tiles and objects, and night lighting.
#include "world/MapRender.h"

#include <algorithm>
#include <cmath>

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "platform/Clock.h"
#include "platform/GLShader.h"
#include "platform/Stream.h"
#include "world/AreaMarkers.h"
#include "world/Camera.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

// At 1, tiles show their collision frames in place of their pictures and entities are hidden.
int32_t ShowTileCollision = 0;
// At 1, tiles inside an area get a coloured square instead of their picture, and entities are
// hidden.
int32_t ShowTileZones = 0;
// Red, green and blue, indexed by a tile's CollisionMode; the drawing code checks the index
// against the table's size.
const std::array<std::array<uint8_t, 3>, 6> CollisionModeColours = {{
    {111, 49, 152},
    {255, 0, 200},
    {255, 0, 0},
    {0, 255, 0},
    {0, 0, 255},
    {255, 255, 0},
}};

namespace {

// Grid index of a possibly negative repeated column or row.
int Wrap(int i, int n) { return i >= 0 ? i % n : (n - (-i % n)) % n; }

// while (c * step + offset > limit) c -= by: jumps most of the way first, so
// a camera far from the origin costs no more than one near it.
int StepDownWhileAbove(int c, float step, float offset, float limit, int by) {
  const float over = c * step + offset - limit;
  // Jumps one time fewer than the estimate, so rounding cannot overshoot and the loop makes the
  // last steps. With c 10, step 32, offset and limit 0 and by 2, over is 320: five jumps less one
  // take c to 2, and the loop ends at 0. An infinite offset skips the jump but would keep the loop
  // running, so callers must rule it out first.
  if (over > 0 && std::isfinite(over)) c -= by * std::max(0, int(over / (step * by)) - 1);
  while (c * step + offset > limit) c -= by;
  return c;
}
int StepUpWhileBelow(int c, float step, float offset, float limit) {
  const float under = limit - (c * step + offset);
  // The same shortcut upwards: from c 2 with step 32, offset 0 and limit 320, under is 256, c
  // jumps by 7 to 9 and the loop stops at 10.
  if (under > 0 && std::isfinite(under)) c += std::max(0, int(under / step) - 1);
  while (c * step + offset < limit) c += 1;
  return c;
}

// Runs f, adding its time to the class's render record while timing is on.
template <class F>
void TimedRender(TEntity& e, F&& f) {
  // Both branches run f exactly once, so timing does not change what is drawn.
  if (CollectEntityFrameTimes != 1) {
    f();
    return;
  }
  const double t0 = HPMillisecs();
  f();
  auto r = EntityFrameTimeOf(e.GetType());
  r->RenderTime += float(HPMillisecs() - t0);
  ++r->RenderInstances;
}

// Tiles and entities change scale, alpha, rotation and colour as they draw, and whatever is drawn
// next would inherit those values.
void ResetDrawState(TGraphics& g) {
  g.SetScale(1, 1);
  SetAlpha(1);
  g.SetRotation(0);
  g.SetColor(255, 255, 255);
}

bool DrawsWithOpenGL(const GraphicsRef& g) { return g && g->Window() && g->Driver().ToString() == "OpenGL"; }

}  // namespace

// ---- Layers ----

int TMapLayer::Render(TMap& map, int normalPass) {
  // Pass 0 draws tiles and then entities; pass 1 skips the tiles and asks entities that have a
  // normal map to draw that instead.
  auto g = CurrentGraphics();
  if (!g) return 0;
  const float renderX = WorldRenderX(), renderY = WorldRenderY();
  const int screenW = WorldScreenWidth(), screenH = WorldScreenHeight();

  if (normalPass == 0) {
    // Without a tileset pass 0 ends here, so the layer's entities are not drawn either.
    if (!map.Tileset) return 0;
    if (PreRendered == 0) PreRender();
    TImage& tileset = *map.Tileset;
    const int tw = tileset.Width, th = tileset.Height;
    // A tileset without a frame size or an empty grid has no tiles to place.
    if (tw > 0 && th > 0 && Width > 0 && Height > 0 && TileData.Width() == Width && TileData.Height() == Height) {
      // Starts one column before the camera and clamps to the grid. With the camera at 100 and
      // tiles 32 wide, 100 / 32 - 1 is 2.125, so c0 is 2; a 640 pixel screen then gives c1 = 2 +
      // 20 + 2 = 24, or the last column if that comes first.
      int c0 = int(std::min(float(Width - 1), std::max(0.0f, renderX / tw - 1.0f)));
      int r0 = int(std::min(float(Height - 1), std::max(0.0f, renderY / th - 1.0f)));
      int c1 = std::min(Width - 1, std::max(0, c0 + screenW / tw + 2));
      int r1 = std::min(Height - 1, std::max(0, r0 + screenH / th + 2));
      // Parallax scales how far the layer shifts with the camera: at 0.5 a camera at 100 moves it
      // by 50 pixels.
      const float ox = -(renderX * ParallaxX), oy = -(renderY * ParallaxY);
      // A camera thrown out to infinity (or beyond any map) draws no tiles.
      const bool sane = std::fabs(ox) < 1e8f && std::fabs(oy) < 1e8f;
      // An end before the start makes the column loop run zero times.
      if (!sane) c1 = c0 - 1;
      // A tiled layer may use columns and rows outside the grid, which Wrap folds back into it.
      // The first four calls widen the range until it covers the screen, the last four trim what
      // lies wholly outside. With tiles 32 wide, ox -50, a 640 pixel screen and a start of 2 to
      // 24, c0 drops to 0, c1 is cut to 21 (left edge at 622) and c0 rises to 1 (left edge at
      // -18).
      if (IsTiled == 1 && sane) {
        c0 = StepDownWhileAbove(c0, float(tw), ox, 0, 2);
        r0 = StepDownWhileAbove(r0, float(th), oy, 0, 2);
        c1 = StepUpWhileBelow(c1, float(tw), ox, float(screenW));
        r1 = StepUpWhileBelow(r1, float(th), oy, float(screenH));
        c1 = StepDownWhileAbove(c1, float(tw), ox, float(screenW), 1);
        r1 = StepDownWhileAbove(r1, float(th), oy, float(screenH), 1);
        c0 = StepUpWhileBelow(c0, float(tw), ox, float(-tw));
        r0 = StepUpWhileBelow(r0, float(th), oy, float(-th));
      }
      const float light = map.LightPercentage;
      const int frames = tileset.FrameCount;
      for (int i = c0; i <= c1; ++i) {
        for (int j = r0; j <= r1; ++j) {
          TMapTile* tile = TileData(Wrap(i, Width), Wrap(j, Height)).get();
          if (!tile) continue;
          // Computed from the unwrapped i and j, so repeated copies land side by side rather than
          // on top of one another.
          const float cellX = ox + float(tw) * i, cellY = oy + float(th) * j;
          float x = cellX, y = cellY, sx = 1, sy = 1;
          // A negative scale draws backwards from x, so x moves to the cell's far edge to keep the
          // mirrored tile inside its own cell.
          if (tile->FlipHorizontal == 1) sx = -1, x += tw;
          if (tile->FlipVertical == 1) sy = -1, y += th;
          g->SetScale(sx, sy);
          SetAlpha(tile->Alpha);
          // Daylight darkens the tile's own tint: red 200 at a light of 0.5 is drawn as 100.
          g->SetColor(int(tile->Red * light), int(tile->Green * light), int(tile->Blue * light));
          if (tile->Frame >= 0 && tile->Frame < frames && ShowTileCollision != 1 && ShowTileZones != 1) {
            tileset.Draw(x, y, tile->Frame);
          }
          if (tile->CollisionFrame >= 0 && tile->CollisionFrame < frames && ShowTileCollision == 1) {
            // Keeps the table index from going negative. The 0 is written to the tile itself, so
            // this view changes map data.
            if (tile->CollisionMode < 0) tile->CollisionMode = 0;
            SetAlpha(0.5f);
            // Modes beyond the table show white.
            if (tile->CollisionMode < int(CollisionModeColours.size())) {
              const auto& c = CollisionModeColours[tile->CollisionMode];
              g->SetColor(c[0], c[1], c[2]);
            } else {
              g->SetColor(255, 255, 255);
            }
            tileset.Draw(x, y, tile->CollisionFrame);
            g->SetColor(255, 255, 255);
            SetAlpha(1);
          }
          if (ShowTileZones == 1 && tile->InsideArea == 1 && tile->InsideAreaMarker) {
            int red, green, blue;
            // A static entity standing on the tile shows as red, overriding the area's own colour.
            if (tile->StaticEntityOnTop == 1) {
              red = 255, green = 0, blue = 0;
            } else {
              red = tile->InsideAreaMarker->AreaColorRed;
              green = tile->InsideAreaMarker->AreaColorGreen;
              blue = tile->InsideAreaMarker->AreaColorBlue;
            }
            // The square uses the unflipped cell corner, so the mirrored scale has to be undone
            // first or it would land in a neighbouring cell.
            g->SetScale(1, 1);
            g->SetColor(red, green, blue);
            SetAlpha(0.7f);
            g->DrawRect(cellX, cellY, 16, 16);
          }
        }
      }
    }
  }

  ResetDrawState(*g);
  // Tiles had the camera subtracted through ox and oy; entities draw at world positions and get
  // the same shift from the origin.
  SetCameraOrigin(-renderX, -renderY);
  if (ShowTileCollision != 1 && ShowTileZones != 1) {
    if (normalPass == 0) {
      // A separate walk, so the layer's pre-rendering is finished before the first of its entities
      // draws.
      RenderEntityList.ForEach([&](const EntityRef& e) {
        if (e->RequirePreRender == 1 && e->LayerIndex == LayerIndex) e->PreRender();
      });
    }
    RenderEntityList.ForEach([&](const EntityRef& e) {
      // An entity with RenderOnAllLayers set draws once per layer, and RenderingLayerIndex tells
      // it which layer is being drawn.
      if (e->LayerIndex != LayerIndex && e->RenderOnAllLayers != 1) return;
      if (normalPass == 1 && e->HasNormalMap != 1) return;
      e->RenderingLayerIndex = LayerIndex;
      TimedRender(*e, [&] {
        if (normalPass == 1)
          e->RenderNormalMap();
        else
          e->Render();
      });
    });
  }
  ResetDrawState(*g);
  SetCameraOrigin(0, 0);
  return 0;
}

// ---- Map ----

int TMap::Render() {
  // Rebuilds the render list first, because the layers take their entities from it.
  CalculateRenderEntities();
  // Layers draw in index order, so later ones cover earlier ones. The copied reference keeps a
  // layer alive while it draws.
  for (size_t i = 0; i < Layers.size(); ++i) {
    if (MapLayerRef layer = Layers[i]) layer->Render(*this, 0);
  }
  return 0;
}

// Draws the entities' lights into a texture of the window's size, for RenderLighting to lay over
// the finished frame.
int TMap::GenerateLighting() {
  auto g = CurrentGraphics();
  // The server's null driver has nothing to light, and makes no GL objects.
  if (!DrawsWithOpenGL(g)) return 0;
  const int windowW = g->Width(), windowH = g->Height();
  // A resized window makes the old texture the wrong size, so a new one replaces it.
  if (!LightTarget || !LightTarget->Frame().Valid() || LightTarget->Width() != windowW ||
      LightTarget->Height() != windowH) {
    std::string error;
    LightTarget = TRenderTarget::Create(windowW, windowH, error);
    if (!LightTarget) {
      // Said once: the next frames try again quietly.
      static bool told = false;
      if (!told) MediaLog("Night lighting is off: " + error, 2);
      told = true;
      return 0;
    }
  }
  // The lights go into the texture on the GPU; the frame being drawn (the
  // window or the engine's render target) is bound again afterwards.
  TRenderTarget* previous = TRenderTarget::Current();
  LightTarget->Bind(*g);

  const TCameraState& camera = Camera();
  // The clear colour is the light level where no lamp reaches: black normally, and 64 per channel
  // for a flash with alpha 0.5.
  const float ambient = camera.FlashActive ? 128.0f * camera.FlashAlpha : 0.0f;
  g->SetClsColor(int(ambient), int(ambient), int(ambient));
  g->Cls();

  // With an engine the lights are drawn one window pixel per virtual pixel,
  // so the light image has the virtual screen's size.
  const bool engine = GameEngine != nullptr;
  if (engine) {
    EmulateResolution(WindowWidth > 0 ? WindowWidth : windowW, WindowHeight > 0 ? WindowHeight : windowH, 1);
    // Records how much of the texture was used, since RenderLighting samples just that part; the
    // minimum keeps it inside the texture.
    LightTargetWidth = float(std::min(GraphicsWidth(), windowW));
    LightTargetHeight = float(std::min(GraphicsHeight(), windowH));
  } else {
    LightTargetWidth = float(windowW);
    LightTargetHeight = float(windowH);
  }
  SetCameraOrigin(-WorldRenderX(), -WorldRenderY());
  EntityList.ForEach([](const EntityRef& e) { e->RenderLighting(); });
  SetCameraOrigin(0, 0);
  SetBlend(ALPHABLEND);
  ResetDrawState(*g);
  // Restores the game's virtual resolution, which the rest of the frame is drawn in.
  if (engine) EmulateResolution(GraphicsConfig().GameWidth, GraphicsConfig().GameHeight, 0);

  if (previous)
    previous->Bind(*g);
  else
    TRenderTarget::Unbind(*g);
  return 0;
}

// Darkens what is already on screen, so it must follow Render. It uses the light texture if there
// is one, then a ready-made light image, and otherwise shades the tiles by distance.
int TMap::RenderLighting() {
  auto g = CurrentGraphics();
  if (!g) return 0;
  if (LightTarget && LightTarget->Frame().Valid()) {
    SetBlend(99);
    g->SetColor(255, 255, 255);
    SetAlpha(1);
    // Stretches the used part of the texture over the whole virtual screen.
    g->DrawFrameRect(LightTarget->Frame(), 0, 0, float(GraphicsWidth()), float(GraphicsHeight()), 0, 0,
                     LightTargetWidth, LightTargetHeight);
    SetBlend(ALPHABLEND);
    return 0;
  }
  if (LightImage) {
    SetBlend(99);
    DrawImage(LightImage.get(), 0, 0, 0);
    SetBlend(ALPHABLEND);
    return 0;
  }
  MapLayerRef layer = LayerAt(0);
  if (!Tileset || !layer || Tileset->Width <= 0 || Tileset->Height <= 0 || layer->Width <= 0 || layer->Height <= 0)
    return 0;
  // No light image yet: darken each visible tile of layer 0 by its corners'
  // distance to the nearest light.
  const int tw = Tileset->Width, th = Tileset->Height;
  const float renderX = WorldRenderX(), renderY = WorldRenderY();
  SetBlend(ALPHABLEND);
  const int c0 = int(std::min(float(layer->Width - 1), std::max(0.0f, renderX / tw - 1.0f)));
  const int r0 = int(std::min(float(layer->Height - 1), std::max(0.0f, renderY / th - 1.0f)));
  const int c1 = std::min(layer->Width - 1, std::max(0, c0 + WorldScreenWidth() / tw + 2));
  const int r1 = std::min(layer->Height - 1, std::max(0, r0 + WorldScreenHeight() / th + 2));
  auto darkness = [this](float x, float y) {
    EntityRef light;
    // A corner right on a light would divide by zero: it is fully lit.
    const int d = std::max(1, int(DistanceFromLight(x, y, light)));
    // The black grows more opaque with distance: 0.2 at 4 pixels, 0.9 at 32 and 0.99 at 320.
    // Without a light the huge default distance makes it practically solid.
    return CombineColor(0, 0, 0, 1.0f - (32.0f / float(d)) * 0.1f);
  };
  for (int i = c0; i <= c1; ++i) {
    for (int j = r0; j <= r1; ++j) {
      const float x = float(i * tw), y = float(j * th);
      // Neighbouring tiles compute the same value at a shared corner, so the shading runs on
      // without seams.
      DrawRectWithVertColours(int(x - renderX), int(y - renderY), tw, th, darkness(x, y), darkness(x + tw, y),
                              darkness(x, y + th), darkness(x + tw, y + th));
    }
  }
  return 0;
}

// Leaves light null and returns 9999999 when there is no light. On equal distances the first one
// in the list is kept.
float TMap::DistanceFromLight(float x, float y, EntityRef& light) {
  light.reset();
  float best = 9999999.0f;
  // Looked up by name; if the class is not registered, the map counts as having no lights.
  const TTypeId* lightType = TTypeId::ForName("TLight");
  if (!lightType) return best;
  EntityList.ForEach([&](const EntityRef& e) {
    if (!e->IsA(*lightType)) return;
    const float dx = e->X + e->CollisionBoxWidth / 2 - x, dy = e->Y + e->CollisionBoxHeight / 2 - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < best) {
      best = d;
      light = e;
    }
  });
  return best;
}

// ---- Pictures of a map ----

PixmapRef RenderMapToPixmap(TMap& map, const TMapRenderOptions& options) {
  auto g = CurrentGraphics();
  if (!DrawsWithOpenGL(g)) return nullptr;
  // Must come first, because both the lighting and the layers read the camera's position.
  PositionCamera(options.CameraX, options.CameraY);
  // The game's frame: everything starts from a white screen.
  SetBlend(SOLIDBLEND);
  g->SetClsColor(255, 255, 255);
  g->Cls();
  SetBlend(ALPHABLEND);
  ResetDrawState(*g);
  g->SetOrigin(0, 0);
  const bool night = map.NightTime == 1 || options.Night == 1;
  // Fills the separate light texture before the map is drawn; its contents go on top afterwards.
  if (night) map.GenerateLighting();
  map.Render();
  if (night) map.RenderLighting();
  // Drawing still queued has to reach the frame before its pixels are read.
  g->Flush();
  return GrabPixmap(0, 0, GraphicsWidth(), GraphicsHeight());
}

int RenderMapToPNG(TMap& map, const TMapRenderOptions& options, int width, int height, const std::string& path,
                   std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "bad picture size " + std::to_string(width) + "x" + std::to_string(height);
    return 0;
  }
  // Current OpenGL graphics are used as they are; otherwise the global graphics settings are
  // overwritten and stay so after the call.
  if (!DrawsWithOpenGL(CurrentGraphics())) {
    GraphicsConfig().Width = width;
    GraphicsConfig().Height = height;
    GraphicsConfig().Depth = 0;
    GraphicsConfig().IsServer = 0;
    GraphicsConfig().Hidden = true;
    GraphicsConfig().Title = "Rotfall map render";
    // The fallback window size would give a picture of another size.
    if (!CreateGLGraphics() || !DrawsWithOpenGL(CurrentGraphics()) || CurrentGraphics()->Width() != width ||
        CurrentGraphics()->Height() != height) {
      error = "cannot open a " + std::to_string(width) + "x" + std::to_string(height) + " OpenGL window (no display?)";
      return 0;
    }
  }
  EmulateResolution(width, height, 0);
  // The emulation sets the viewport in the units of the one before it.
  SetViewport(0, 0, width, height);
  PixmapRef shot = RenderMapToPixmap(map, options);
  if (!shot) {
    error = "nothing was drawn";
    return 0;
  }
  std::vector<uint8_t> png;
  // Encoding comes before opening the file, so a failed encoding does not touch what is at path.
  if (!SavePNG(*shot, png, error)) return 0;
  auto file = TFileStream::Open(path, false, true);
  if (!file) {
    error = "cannot write " + path;
    return 0;
  }
  try {
    file->WriteBytes(png.data(), int64_t(png.size()));
    // Closed inside the try, so an error raised while finishing the file is reported as well.
    file->Close();
  } catch (const std::exception& e) {
    error = "cannot write " + path + ": " + e.what();
    return 0;
  }
  return 1;
}
