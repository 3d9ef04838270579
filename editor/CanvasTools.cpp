// The two canvases of the main window: the tools that change the map and
// the drawing of the palette and the map (TEditorWindow, EditorWindow.h).
#include <algorithm>
#include <cmath>

#include "core/GraphicsSetup.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/System.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "world/AreaMarkers.h"
#include "world/Camera.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"

namespace {

// Null when there is no editor yet or it has no map, so the callers below test the result before
// using it.
MapRef CurrentEditedMap() { return MapEditor ? MapEditor->_map : nullptr; }

// A missing combo box and an empty selection (a negative index) both count as item 0, which
// WriteTile takes as "no collision".
int CollisionItem(TEditorWindow& w) {
  return w._collisionComboBox ? std::max(0, SelectedGadgetItem(*w._collisionComboBox)) : 0;
}

// The slider counts in percent: 50 gives 0.5. Without the slider, tiles are painted opaque.
float TileAlpha(TEditorWindow& w) { return w._alphaComboBox ? SliderValue(*w._alphaComboBox) / 100.0f : 1.0f; }

// Writes the paint state of the left column into one tile.
void WriteTile(TEditorWindow& w, TMapTile& tile, int frame) {
  // Collision mode touches only the collision fields and the other modes only the look of the
  // tile, so painting one leaves the other as it was.
  if (w._editMode == EDIT_MODE_COLLISION) {
    const int item = CollisionItem(w);
    // Item 0 erases: frame and mode both become -1. The other items are stored one lower, so item
    // 3 becomes mode 2.
    tile.CollisionFrame = item == 0 ? -1 : frame;
    tile.CollisionMode = item == 0 ? -1 : item - 1;
  } else {
    tile.Frame = frame;
    tile.Red = uint8_t(w._colorR), tile.Green = uint8_t(w._colorG), tile.Blue = uint8_t(w._colorB);
    tile.Alpha = TileAlpha(w);
    tile.FlipHorizontal = uint8_t(w._flipH), tile.FlipVertical = uint8_t(w._flipV);
  }
}

// The step from one palette cell to the next, gap included. The same step turns a mouse position
// into a cell and a cell back into the pixel position given to GetFrameByPosition, so both
// directions must keep using it.
int PaletteCellWidth(const TImage& tileset) { return tileset.Width + tileset.HSpace; }
int PaletteCellHeight(const TImage& tileset) { return tileset.Height + tileset.VSpace; }

// Falls back to the width of a single frame when the image has no full width set.
int ImageFullWidth(const TImage& image) { return image.FullWidth > 0 ? image.FullWidth : image.Width; }
int ImageFullHeight(const TImage& image) { return image.FullHeight > 0 ? image.FullHeight : image.Height; }

// Offscreen OpenGL drawing for the canvases: a hidden window of the engine's
// renderer at least as large as the canvas, one pixel per unit.
bool BeginCanvasDraw(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  GraphicsRef g = CurrentGraphics();
  // A window that is already OpenGL and large enough is used again, so the two canvases take turns
  // in one window. Anything else leads to a new one.
  if (!g || g->Driver().ToString() != "OpenGL" || g->Width() < w || g->Height() < h) {
    // Holds the size of the last failed attempt. After a failure at 800 by 600, a request for 640
    // by 480 is turned down at once, while 900 by 600 is tried again because it is larger in one
    // direction.
    static int failedW = 0, failedH = 0;
    if (w <= failedW && h <= failedH) return false;  // no display: do not retry every tick
    TGraphicsConfig& cfg = GraphicsConfig();
    cfg.IsServer = 0;
    cfg.Depth = 0;
    cfg.Hidden = true;
    cfg.Title = "Rotfall Editor canvas";
    // Large enough for both canvases of a usual window at once: a new
    // window loses every picture's texture.
    cfg.Width = std::max({w, g ? g->Width() : 0, 1024});
    // The old window's size is part of the maximum, so a replacement is not asked to be smaller
    // than what it replaces. This reads g and therefore has to come before the reset below.
    cfg.Height = std::max({h, g ? g->Height() : 0, 768});
    g.reset();  // one window at a time: the old one closes first
    cfg.GameWidth = cfg.Width;
    cfg.GameHeight = cfg.Height;
    // The new window is fetched again and measured, because success alone does not prove that it
    // got the size asked for.
    if (!CreateGLGraphics() || !(g = CurrentGraphics()) || g->Width() < w || g->Height() < h) {
      failedW = w, failedH = h;
      return false;
    }
  }
  // Emulating the window's own size keeps one unit equal to one pixel. The viewport, origin and
  // camera are set again each time because the drawing of the other canvas and of RenderMapTo
  // moves them.
  EmulateResolution(g->Width(), g->Height(), 0);
  SetViewport(0, 0, g->Width(), g->Height());
  SetOrigin(0, 0);
  SetCameraOrigin(0, 0);
  // The clear runs with solid blending, and alpha blending is switched on afterwards for the
  // drawing that follows.
  SetBlend(SOLIDBLEND);
  g->SetClsColor(0, 0, 0);
  g->Cls();
  SetBlend(ALPHABLEND);
  SetAlpha(1);
  g->SetColor(255, 255, 255);
  g->SetRotation(0);
  g->SetScale(1, 1);
  g->SetHandle(0, 0);
  return true;
}

// Ends what BeginCanvasDraw started. The window may be larger than the canvas, so only its top
// left part of w by h pixels is read back. The result is null without graphics, and callers then
// leave the canvas picture alone.
PixmapRef EndCanvasDraw(int w, int h) {
  GraphicsRef g = CurrentGraphics();
  if (!g) return nullptr;
  g->Flush();
  return g->GrabPixmap(0, 0, w, h);
}

// Leaves its alpha and colour set. Code that draws pictures after it has to set both again, as the
// canvas methods below do.
void FillRect(float x, float y, float w, float h, int r, int g, int b, float alpha = 1) {
  GraphicsRef gr = CurrentGraphics();
  SetAlpha(alpha);
  gr->SetColor(r, g, b);
  gr->DrawRect(x, y, w, h);
}

// Positions and sizes lose their fractions here, since the hollow rectangle is drawn on whole
// pixels.
void Outline(float x, float y, float w, float h, int r, int g, int b) {
  GraphicsRef gr = CurrentGraphics();
  SetAlpha(1);
  gr->SetColor(r, g, b);
  DrawHollowRect(int(x), int(y), int(w), int(h));
}

void Line(float x0, float y0, float x1, float y1, int r, int g, int b) {
  GraphicsRef gr = CurrentGraphics();
  SetAlpha(1);
  gr->SetColor(r, g, b);
  gr->DrawLine(x0, y0, x1, y1);
}

// Draws from back to front: three grey steps offset by 6, 4 and 2 pixels, then the blue ground
// itself at 0, 0. The origin must already stand on the top left corner of the picture or map.
void Shadow(float w, float h) {
  FillRect(6, 6, w, h, 160, 160, 160);
  FillRect(4, 4, w, h, 128, 128, 128);
  FillRect(2, 2, w, h, 64, 64, 64);
  FillRect(0, 0, w, h, 0, 128, 255);
}

void DrawLayers(TMap& map) {
  // Layers are drawn in list order, so a later one covers an earlier one. What they show besides
  // their tiles depends on ShowTileCollision and ShowTileZones, which the caller sets first.
  for (const MapLayerRef& layer : map.Layers)
    if (layer) layer->Render(map, 0);
}

}  // namespace

// Covers the map cells x1..x2, y1..y2 of one layer with the palette cells px1..px2, py1..py2,
// repeating the palette block as often as needed. Both ranges include their ends, and a start
// beyond its end paints nothing.
int TEditorWindow::PaintRect(int layer, int x1, int y1, int x2, int y2, int px1, int py1, int px2, int py2) {
  MapRef map = CurrentEditedMap();
  if (!map || !map->Tileset) return 0;
  MapLayerRef l = map->LayerAt(layer);
  if (!l) return 0;
  // At least 1, because both sizes are divisors in the remainder below.
  const int pw = std::max(1, px2 - px1 + 1), ph = std::max(1, py2 - py1 + 1);
  const int cellW = PaletteCellWidth(*map->Tileset), cellH = PaletteCellHeight(*map->Tileset);
  for (int i = x1; i <= x2; ++i)
    for (int j = y1; j <= y2; ++j) {
      MapTileRef tile = l->TileAt(i, j);
      if (!tile) continue;
      // With palette columns 2 to 4 (pw 3) and x1 = 10, map column 14 takes palette column 2 + 4 %
      // 3 = 3. The pattern is thus aligned to the corner of the painted rectangle, not to the map.
      const int pcx = px1 + (i - x1) % pw, pcy = py1 + (j - y1) % ph;
      WriteTile(*this, *tile, map->Tileset->GetFrameByPosition(pcx * cellW, pcy * cellH));
    }
  _mapModified = 1;
  SyncWindow(1);
  return 0;
}

// Flood fill over the four direct neighbours. With first set to 1 the start cell supplies the
// frames to be replaced and hands them back through oldFrame and oldCollisionFrame; otherwise the
// caller's values are used. Each pending cell carries its own palette position, so a block of
// several palette cells becomes a repeating pattern.
int TEditorWindow::FillRect(int layer, int x, int y, int px, int py, int px1, int py1, int px2, int py2,
                            std::vector<uint8_t>& visited, int first, int& oldFrame, int& oldCollisionFrame) {
  MapRef map = CurrentEditedMap();
  if (!map || !map->Tileset) return 0;
  MapLayerRef l = map->LayerAt(layer);
  if (!l) return 0;
  const int mapW = GetMapWidth(*map, 0), mapH = GetMapHeight(*map, 0);
  // A list too small for the map is replaced by a cleared one; a list that is large enough keeps
  // its marks.
  if (int64_t(visited.size()) < int64_t(mapW) * mapH) visited.assign(size_t(mapW) * mapH, 0);
  const int cellW = PaletteCellWidth(*map->Tileset), cellH = PaletteCellHeight(*map->Tileset);
  // Pending cells on an explicit stack: a whole layer of a large map must not
  // run out of call depth.
  struct Cell {
    int x, y, px, py;
  };
  std::vector<Cell> pending{{x, y, px, py}};
  bool isFirst = first == 1;
  while (!pending.empty()) {
    Cell c = pending.back();
    pending.pop_back();
    // Neighbours are pushed without a check, so cells beyond the edge arrive here. The test has to
    // stand before the visited index is formed.
    if (c.x < 0 || c.y < 0 || c.x >= mapW || c.y >= mapH) continue;
    MapTileRef tile = l->TileAt(c.x, c.y);
    // Stored column by column: on a map 50 cells high, cell (2, 3) has index 103.
    uint8_t& seen = visited[size_t(c.x) * mapH + c.y];
    if (!tile || seen) continue;
    // Marked before the frames are compared. The mark is also what ends the fill when the new
    // frame equals the old one, since such a cell would still match after being painted.
    seen = 1;
    // Steps are one cell long, so leaving the palette block on one side means entering it on the
    // other: with columns 2 to 4, column 5 becomes 2 and column 1 becomes 4.
    if (c.px < px1) c.px = px2;
    if (c.py < py1) c.py = py2;
    if (c.px > px2) c.px = px1;
    if (c.py > py2) c.py = py1;
    // The start cell is compared with nothing; it defines what counts as the same area. In
    // collision mode the area follows the collision frame, in map mode the visible frame.
    if (isFirst) {
      oldFrame = tile->Frame;
      oldCollisionFrame = tile->CollisionFrame;
      isFirst = false;
    } else if ((_editMode == EDIT_MODE_COLLISION && tile->CollisionFrame != oldCollisionFrame) ||
               (_editMode == EDIT_MODE_MAP && tile->Frame != oldFrame)) {
      continue;
    }
    const int frame = map->Tileset->GetFrameByPosition(c.px * cellW, c.py * cellH);
    if (_editMode == EDIT_MODE_COLLISION) {
      tile->CollisionFrame = frame;
      tile->CollisionMode = CollisionItem(*this) - 1;
    } else if (_editMode == EDIT_MODE_MAP) {
      WriteTile(*this, *tile, frame);
    }
    _mapModified = 1;
    // The palette position moves along with the map position. It therefore depends only on the
    // distance from the start cell, and the order in which cells leave the stack does not change
    // the pattern.
    pending.push_back({c.x, c.y + 1, c.px, c.py + 1});
    pending.push_back({c.x, c.y - 1, c.px, c.py - 1});
    pending.push_back({c.x + 1, c.y, c.px + 1, c.py});
    pending.push_back({c.x - 1, c.y, c.px - 1, c.py});
  }
  return 0;
}

// Starts a fill at the clicked cell, which receives the top left cell of the palette selection.
// The two old frames are placeholders that the first cell overwrites.
int TEditorWindow::FillFrom(int x, int y) {
  MapRef map = CurrentEditedMap();
  if (!map) return 0;
  std::vector<uint8_t> visited(size_t(GetMapWidth(*map, 0)) * GetMapHeight(*map, 0), 0);
  int oldFrame = -1, oldCollision = -1;
  return FillRect(_editLayer, x, y, _tileSelectionStartX, _tileSelectionStartY, _tileSelectionStartX,
                  _tileSelectionStartY, _tileSelectionEndX, _tileSelectionEndY, visited, 1, oldFrame, oldCollision);
}

// Called once when a drag of the selection begins. It keeps what ShiftMapRect needs during the
// whole drag: the tiles of the map as they were, and the objects that lie on the block. The
// rectangle is given in cells.
int TEditorWindow::TakeShiftSnapshot(int x, int y, int w, int h) {
  MapRef map = CurrentEditedMap();
  // Emptied before the early return, so that nothing from an earlier drag is left if no map is
  // open.
  _shiftSnapshot.clear();
  _shiftSnapshotEntities.clear();
  if (!map || !map->Tileset) return 0;
  const int mapW = GetMapWidth(*map, 0), mapH = GetMapHeight(*map, 0);
  // Indexed by layer, column and row. Where a layer or tile is missing the entry stays null, which
  // ShiftMapRect takes as an empty cell.
  _shiftSnapshot.assign(5, std::vector<std::vector<MapTileRef>>(size_t(mapW), std::vector<MapTileRef>(size_t(mapH))));
  for (int l = 0; l < 5; ++l) {
    MapLayerRef layer = map->LayerAt(l);
    if (!layer) continue;
    // Copies are needed because ShiftMapRect writes into the live tiles, which would change the
    // snapshot as well.
    for (int i = 0; i < mapW; ++i)
      for (int j = 0; j < mapH; ++j)
        if (MapTileRef tile = layer->TileAt(i, j)) _shiftSnapshot[l][i][j] = tile->Copy();
  }
  const int tw = TileWidth(), th = TileHeight();
  // Cells to pixels, as objects are placed in pixels: with tiles of 16, cell 3 starts at 48.
  const int rx = x * tw, ry = y * th, rw = w * tw, rh = h * th;
  // The list is made at the start of the drag only, so objects that the block passes over later
  // are not picked up. An object with an image is measured by the image, otherwise by its bounding
  // box.
  EntityList.ForEach([&](const EntityRef& e) {
    const int ew = e->Image ? e->Image->Width : e->BoundingBoxWidth;
    const int eh = e->Image ? e->Image->Height : e->BoundingBoxHeight;
    if (RectsOverlap(int(e->X), int(e->Y), ew, eh, rx, ry, rw, rh)) _shiftSnapshotEntities.push_back(e);
  });
  return 0;
}

// Shifts the block at x, y by dx, dy cells on the five layers, together with the objects in the
// snapshot. It may run many times in one drag, each time from the block's present place, and needs
// TakeShiftSnapshot to have run before the first.
int TEditorWindow::ShiftMapRect(int x, int y, int w, int h, int dx, int dy) {
  MapRef map = CurrentEditedMap();
  if (!map || !map->Tileset) return 0;
  const int mapW = GetMapWidth(*map, 0), mapH = GetMapHeight(*map, 0);
  auto inside = [&](int i, int j) { return i >= 0 && j >= 0 && i < mapW && j < mapH; };
  // A null source empties the cell by setting frame, collision frame and collision mode to -1.
  auto copyInto = [](TMapTile& to, const TMapTile* from) {
    to.Frame = from ? from->Frame : -1;
    to.CollisionFrame = from ? from->CollisionFrame : -1;
    to.CollisionMode = from ? from->CollisionMode : -1;
    if (from) {
      to.FlipHorizontal = from->FlipHorizontal;
      to.FlipVertical = from->FlipVertical;
      to.Alpha = from->Alpha;
    }
  };
  for (int l = 0; l < 5; ++l) {
    MapLayerRef layer = map->LayerAt(l);
    if (!layer) continue;
    // 1. The block as it is now.
    std::vector<MapTileRef> block(size_t(std::max(0, w)) * std::max(0, h));
    // The block is read completely before anything is written. A shift shorter than the block
    // makes the old and new places overlap, and a direct copy would read cells it had already
    // overwritten.
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < h; ++j)
        if (MapTileRef t = layer->TileAt(x + i, y + j)) block[size_t(i) * h + j] = t->Copy();
    // 2. Into its new place.
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < h; ++j) {
        MapTileRef target = layer->TileAt(x + i + dx, y + j + dy);
        if (target && inside(x + i + dx, y + j + dy)) copyInto(*target, block[size_t(i) * h + j].get());
      }
    // 3. What the block uncovered, as it was when the drag began.
    for (int i = x; i < x + w; ++i)
      for (int j = y; j < y + h; ++j) {
        if (!inside(i, j)) continue;
        // Cells still covered by the block in its new place are left alone. A block 3 wide at x =
        // 5, shifted by 1, covers columns 6 to 8, so only column 5 is treated as uncovered.
        if (i >= x + dx && i < x + dx + w && j >= y + dy && j < y + dy + h) continue;
        MapTileRef cell = layer->TileAt(i, j);
        if (!cell) continue;
        const TMapTile* before = nullptr;
        // The snapshot's size is checked at each level. If it holds nothing for this cell, the
        // cell is emptied.
        if (l < int(_shiftSnapshot.size()) && i < int(_shiftSnapshot[l].size()) && j < int(_shiftSnapshot[l][i].size()))
          before = _shiftSnapshot[l][i][j].get();
        copyInto(*cell, before);
      }
  }
  // 4. The objects on the block move with it.
  const float mx = float(dx * TileWidth()), my = float(dy * TileHeight());
  for (const EntityRef& e : _shiftSnapshotEntities) {
    e->X += mx;
    e->Y += my;
  }
  _mapModified = 1;
  SyncWindow(0);
  return 0;
}

// Clears the one cell under the mouse on the edited layer, and does nothing when the mouse is off
// the map.
int TEditorWindow::DeleteTiles() {
  MapRef map = CurrentEditedMap();
  const int tw = TileWidth(), th = TileHeight();
  if (!map || tw <= 0 || th <= 0) return 0;
  // The camera offset is where the map's corner lies on the canvas, so it is taken off first:
  // mouse 100, camera -60 and tiles of 16 give cell 10.
  const int cx = (_mapMouseX - _mapCameraX) / tw, cy = (_mapMouseY - _mapCameraY) / th;
  if (cx < 0 || cy < 0 || cx >= GetMapWidth(*map, 0) || cy >= GetMapHeight(*map, 0)) return 0;
  MapLayerRef layer = map->LayerAt(_editLayer);
  MapTileRef tile = layer ? layer->TileAt(cx, cy) : nullptr;
  if (!tile) return 0;
  if (_editMode == EDIT_MODE_COLLISION) {
    tile->CollisionFrame = -1;
    tile->CollisionMode = -1;
  } else {
    tile->Frame = -1;
    tile->Alpha = 1.0f;
    tile->FlipHorizontal = tile->FlipVertical = 0;
  }
  _mapModified = 1;
  return 0;
}

int TEditorWindow::UpdateTileset() {
  // A noted press counts as held for one update even if the button is already up. It is used up
  // before the early returns, so a press that cannot be handled now does not act later.
  const int held = _leftDown || _tilesetPressed;
  _tilesetPressed = 0;
  MapRef map = CurrentEditedMap();
  if (!_inTilesetCanvas || !_mapFullTileset || !map || !map->Tileset) return 0;
  const int cellW = PaletteCellWidth(*map->Tileset), cellH = PaletteCellHeight(*map->Tileset);
  if (cellW <= 0 || cellH <= 0) return 0;
  const int cx = (_tilesetMouseX - _tilesetCameraX) / cellW, cy = (_tilesetMouseY - _tilesetCameraY) / cellH;
  // The palette's size is divided down to whole cells; a partial cell at the right or bottom edge
  // cannot be selected.
  const bool inside = cx >= 0 && cy >= 0 && cx < ImageFullWidth(*_mapFullTileset) / cellW &&
                      cy < ImageFullHeight(*_mapFullTileset) / cellH;
  if (!_selectingTiles) {
    if (held && inside) {
      // A press starts with a single cell. While the button is held the end follows the pointer,
      // and the release only closes the selection, which stays in use for painting.
      _tileSelectionStartX = _tileSelectionEndX = cx;
      _tileSelectionStartY = _tileSelectionEndY = cy;
      _selectingTiles = 1;
    }
  } else if (!held) {
    _selectingTiles = 0;
  } else if (inside) {
    // The end does not go before the start, which PaintRect and the fill rely on: starting in
    // column 3 and dragging to column 1 keeps column 3 alone.
    _tileSelectionEndX = std::max(cx, _tileSelectionStartX);
    _tileSelectionEndY = std::max(cy, _tileSelectionStartY);
  }
  return 0;
}

// One step of the map tools. Mouse state becomes a cell, then the edit mode and tool decide what
// happens; selections and drags are carried from one call to the next by flags in the window. Tile
// tools finish in the first half, object placing and moving in the second.
int TEditorWindow::UpdateMap() {
  const int held = _leftDown || _mapPressed;
  _mapPressed = 0;
  std::vector<int> typed;
  // Taken out before the early returns, so keys typed while no note can receive them are dropped
  // and do not turn up in a note later.
  typed.swap(_typedChars);
  MapRef map = CurrentEditedMap();
  if (!_inMapCanvas || !map || !map->Tileset) return 0;
  for (const AnimationRef& anim : map->Tileset->_animationList)
    if (anim) anim->Update();
  const int tw = TileWidth(), th = TileHeight();
  // The tile size is a divisor just below.
  if (tw <= 0 || th <= 0) return 0;
  const int mapW = GetMapWidth(*map, 0), mapH = GetMapHeight(*map, 0);
  const int cx = (_mapMouseX - _mapCameraX) / tw, cy = (_mapMouseY - _mapCameraY) / th;
  const bool inside = cx >= 0 && cy >= 0 && cx < mapW && cy < mapH;

  if (_editMode == EDIT_MODE_MAP || _editMode == EDIT_MODE_COLLISION ||
      (_editMode == EDIT_MODE_OBJECT && _editTool == EDIT_TOOL_SELECT)) {
    if (_editTool == EDIT_TOOL_SELECT) {
      // The select tool goes through stages: nothing, pulling up a rectangle (_selectingMap), a
      // finished rectangle (_selectedMap as well), and dragging it (_draggingMapSelect as well).
      // One call makes at most one change of stage.
      if (!_selectingMap) {
        if (held && inside) {
          _mapSelectionStartX = _mapSelectionEndX = cx;
          _mapSelectionStartY = _mapSelectionEndY = cy;
          _selectingMap = 1;
          _selectedMap = 0;
        }
      } else if (!_selectedMap) {
        if (held) {
          if (inside) {
            _mapSelectionEndX = std::max(cx, _mapSelectionStartX);
            _mapSelectionEndY = std::max(cy, _mapSelectionStartY);
          }
        } else {
          _selectedMap = 1;
          SyncWindow(0);
        }
      } else if (!_draggingMapSelect) {
        if (held) {
          const int px = _mapMouseX - _mapCameraX, py = _mapMouseY - _mapCameraY;
          // The end cell belongs to the selection, hence the + 1: cells 2 to 3 with tiles of 16
          // cover pixels 32 to 63.
          const bool inSelection = px >= _mapSelectionStartX * tw && py >= _mapSelectionStartY * th &&
                                   px < (_mapSelectionEndX + 1) * tw && py < (_mapSelectionEndY + 1) * th;
          if (inSelection && inside) {
            _draggingMapSelect = 1;
            _draggingMapStartX = cx;
            _draggingMapStartY = cy;
            TakeShiftSnapshot(_mapSelectionStartX, _mapSelectionStartY, _mapSelectionEndX - _mapSelectionStartX + 1,
                              _mapSelectionEndY - _mapSelectionStartY + 1);
          } else {
            // A press outside the rectangle only drops it. If the button is still down at the next
            // update, a new selection starts there.
            _selectingMap = 0;
            _selectedMap = 0;
          }
        }
      } else if (!held) {
        // Letting go ends the drag but keeps the rectangle selected, so it can be taken up again.
        _draggingMapSelect = 0;
      } else if (inside && (cx != _draggingMapStartX || cy != _draggingMapStartY)) {
        // Measured from the cell of the last accepted move, not from where the drag began, because
        // the block has already been shifted that far.
        const int dx = cx - _draggingMapStartX, dy = cy - _draggingMapStartY;
        const int sx = _mapSelectionStartX + dx, sy = _mapSelectionStartY + dy;
        const int ex = _mapSelectionEndX + dx, ey = _mapSelectionEndY + dy;
        // A move that would push a corner off the map is refused.
        if (sx >= 0 && sy >= 0 && ex < mapW && ey < mapH) {
          ShiftMapRect(_mapSelectionStartX, _mapSelectionStartY, _mapSelectionEndX - _mapSelectionStartX + 1,
                       _mapSelectionEndY - _mapSelectionStartY + 1, dx, dy);
          // Moves on only with an accepted shift. After a refusal the old start stays, so the next
          // accepted move also makes up for the part refused.
          _draggingMapStartX = cx;
          _draggingMapStartY = cy;
          _mapSelectionStartX = sx, _mapSelectionStartY = sy;
          _mapSelectionEndX = ex, _mapSelectionEndY = ey;
        }
      }
    } else if (_editTool == EDIT_TOOL_PAINT) {
      // A finished rectangle left by the select tool counts as idle here, so a press replaces it
      // with a new one.
      if (!_selectingMap || _selectedMap) {
        if (held && inside) {
          _mapSelectionStartX = _mapSelectionEndX = cx;
          _mapSelectionStartY = _mapSelectionEndY = cy;
          _selectingMap = 1;
          _selectedMap = 0;
        }
      } else if (held) {
        if (inside) {
          _mapSelectionEndX = std::max(cx, _mapSelectionStartX);
          _mapSelectionEndY = std::max(cy, _mapSelectionStartY);
        }
      } else {
        // Nothing is written while the rectangle is being pulled up. The release paints it in one
        // go with the palette selection.
        PaintRect(_editLayer, _mapSelectionStartX, _mapSelectionStartY, _mapSelectionEndX, _mapSelectionEndY,
                  _tileSelectionStartX, _tileSelectionStartY, _tileSelectionEndX, _tileSelectionEndY);
        _selectingMap = 0;
        SyncWindow(0);
      }
    } else if (_editTool == EDIT_TOOL_FILL && _editMode != EDIT_MODE_OBJECT) {
      if (held && inside) {
        FillFrom(cx, cy);
        SyncWindow(0);
      }
    }
    return 0;
  }

  // Object mode with the paint or fill tool.
  if (auto note = std::dynamic_pointer_cast<TNote>(_selectedObject)) {
    // Code 8 is backspace and removes the last byte, if there is one; code 13 is Enter and becomes
    // a line break.
    for (int c : typed) {
      if (c == 8) {
        if (!note->_text.empty()) note->_text.pop_back();
      } else if (c == 13) {
        note->_text += "\n";
      } else {
        note->_text += char(c);
      }
      _mapModified = 1;
    }
  }
  const int mx = _mapMouseX - _mapCameraX, my = _mapMouseY - _mapCameraY;
  if (_movingObject) {
    if (held && _selectedObject) {
      if (_resizingObject) {
        // Each update adds the movement since the last one and then moves the reference point. The
        // size is left unrounded until the release, so movements smaller than the grid still add
        // up.
        _selectedObject->BoundingBoxWidth += mx - _movingObjectOffsetX;
        _selectedObject->BoundingBoxHeight += my - _movingObjectOffsetY;
        _movingObjectOffsetX = mx;
        _movingObjectOffsetY = my;
      } else {
        // The integer division snaps to the grid: with a grid of 8, position 21 becomes 16.
        // _gridSize must not be 0.
        _selectedObject->X = float(((mx - _movingObjectOffsetX) / _gridSize) * _gridSize);
        _selectedObject->Y = float(((my - _movingObjectOffsetY) / _gridSize) * _gridSize);
      }
      _mapModified = 1;
      SyncWindow(1);
    } else if (!held) {
      if (_resizingObject && _selectedObject) {
        _selectedObject->BoundingBoxWidth = (_selectedObject->BoundingBoxWidth / _gridSize) * _gridSize;
        _selectedObject->BoundingBoxHeight = (_selectedObject->BoundingBoxHeight / _gridSize) * _gridSize;
      }
      _movingObject = 0;
      _resizingObject = 0;
    }
    return 0;
  }
  if (!held) return 0;
  _selectedObject = nullptr;
  _resizingObject = 0;
  // The walk does not stop at a hit, so of several objects under the pointer the last in the list
  // wins. Objects without an image or on another layer cannot be picked.
  EntityList.ForEach([&](const EntityRef& e) {
    if (!e->Image || e->LayerIndex != _editLayer) return;
    const int hx = int(e->X - 2 + _mapCameraX) + e->BoundingBoxWidth - 1;
    const int hy = int(e->Y - 2 + _mapCameraY) + e->BoundingBoxHeight - 1;
    const int bx = int(e->X + _mapCameraX), by = int(e->Y + _mapCameraY);
    // The resize handle, 7 pixels square around the lower right corner, is tested before the body
    // because the two overlap. An object at x = 100, 32 wide, with the camera at 0, has its handle
    // on 129 to 135.
    if (_mapMouseX >= hx && _mapMouseX < hx + 7 && _mapMouseY >= hy && _mapMouseY < hy + 7) {
      _selectedObject = e;
      _resizingObject = 1;
      // The offset means two things: for resizing it is the last pointer position on the map, for
      // moving (below) the distance from the object's corner to the pointer.
      _movingObjectOffsetX = mx;
      _movingObjectOffsetY = my;
    } else if (_mapMouseX >= bx && _mapMouseX < bx + e->BoundingBoxWidth && _mapMouseY >= by &&
               _mapMouseY < by + e->BoundingBoxHeight) {
      _selectedObject = e;
      _resizingObject = 0;
      _movingObjectOffsetX = _mapMouseX - bx;
      _movingObjectOffsetY = _mapMouseY - by;
    }
  });
  // A miss places the palette's chosen object, centred under the pointer.
  if (!_selectedObject && _objectTreeView) {
    GadgetRef node = SelectedTreeViewNode(*_objectTreeView);
    // A tree node that carries no TEditorObject, or a disabled one, places nothing.
    auto entry = node ? std::dynamic_pointer_cast<TEditorObject>(node->Extra) : nullptr;
    EntityRef placed = entry && entry->Enabled ? entry->CreateObject(this) : nullptr;
    if (placed) {
      _selectedObject = placed;
      _resizingObject = 0;
      // Half the image size serves as the grip point, so dragging can go on in the same press
      // without a jump.
      _movingObjectOffsetX = placed->Image ? ImageWidth(placed->Image.get()) / 2 : 0;
      _movingObjectOffsetY = placed->Image ? ImageHeight(placed->Image.get()) / 2 : 0;
      placed->X = float(((_mapMouseX - _mapCameraX - _movingObjectOffsetX) / _gridSize) * _gridSize);
      placed->Y = float(((_mapMouseY - _mapCameraY - _movingObjectOffsetY) / _gridSize) * _gridSize);
      placed->LayerIndex = _editLayer;
      _mapModified = 1;
      SyncWindow(1);
    }
  }
  if (_objectPropertiesWindow) _objectPropertiesWindow->SetObject(_selectedObject, 0);
  // Set even if nothing was hit or placed. The rest of the press then goes to the branch above,
  // which keeps a held button from placing a new object on each update.
  _movingObject = 1;
  SyncWindow(0);
  return 0;
}

// ---- drawing -----------------------------------------------------------------

int TEditorWindow::DrawCanvases() {
  // Both canvases share the offscreen window, so each is drawn and read back completely before the
  // next one starts.
  if (_tilesetCanvas && !GadgetHidden(*_tilesetCanvas)) DrawTilesetCanvas();
  if (_mapCanvas) DrawMapCanvas();
  return 0;
}

int TEditorWindow::DrawTilesetCanvas() {
  const int w = ClientWidth(*_tilesetCanvas), h = ClientHeight(*_tilesetCanvas);
  if (!BeginCanvasDraw(w, h)) return 0;
  GraphicsRef g = CurrentGraphics();
  MapRef map = CurrentEditedMap();
  if (_mapFullTileset && map && map->Tileset) {
    const float pw = float(ImageFullWidth(*_mapFullTileset)), ph = float(ImageFullHeight(*_mapFullTileset));
    SetOrigin(float(_tilesetCameraX), float(_tilesetCameraY));
    Shadow(pw, ph);
    SetAlpha(TileAlpha(*this));
    // The palette is shown in the paint colour and alpha, as a preview of what the brush will put
    // down. This has to follow Shadow, which changes both.
    g->SetColor(_colorR, _colorG, _colorB);
    _mapFullTileset->Draw(0, 0, 0);
    const int cellW = PaletteCellWidth(*map->Tileset), cellH = PaletteCellHeight(*map->Tileset);
    const float sx = float(_tileSelectionStartX * cellW), sy = float(_tileSelectionStartY * cellH);
    const float sw = float((_tileSelectionEndX - _tileSelectionStartX + 1) * cellW);
    const float sh = float((_tileSelectionEndY - _tileSelectionStartY + 1) * cellH);
    ::FillRect(sx, sy, sw, sh, 0, 255, 0, 0.5f);
    // A black frame one pixel outside the white one keeps the selection visible on light and dark
    // tiles alike.
    Outline(sx - 1, sy - 1, sw + 2, sh + 2, 0, 0, 0);
    Outline(sx, sy, sw, sh, 255, 255, 255);
    // The edge lines span the canvas and not the picture, so they are drawn without the origin and
    // add the camera offset themselves.
    SetOrigin(0, 0);
    const float right = _tilesetCameraX + pw, bottom = _tilesetCameraY + ph;
    Line(float(_tilesetCameraX), 0, float(_tilesetCameraX), float(h), 255, 0, 0);
    Line(right, 0, right, float(h), 255, 0, 0);
    Line(0, bottom, float(w), bottom, 255, 0, 0);
  }
  SetOrigin(0, 0);
  Outline(0, 0, float(w), float(h), 0, 0, 0);
  if (PixmapRef shot = EndCanvasDraw(w, h)) SetCanvasPixmap(*_tilesetCanvas, *shot);
  return 1;
}

int TEditorWindow::DrawMapCanvas() {
  const int w = ClientWidth(*_mapCanvas), h = ClientHeight(*_mapCanvas);
  if (!BeginCanvasDraw(w, h)) return 0;
  GraphicsRef g = CurrentGraphics();
  MapRef map = CurrentEditedMap();
  if (map) {
    map->CalculateRenderEntities();
    // Asked with 1, the size comes in pixels; the tools above ask with 0 and use the result as a
    // number of cells.
    const float mw = float(GetMapWidth(*map, 1)), mh = float(GetMapHeight(*map, 1));
    SetOrigin(float(_mapCameraX), float(_mapCameraY));
    Shadow(mw, mh);
    SetOrigin(0, 0);
    // The layers get their offset from the camera, the overlays from the origin, with opposite
    // signs. The origin goes back to 0 first, so the offset is not applied twice.
    PositionCamera(float(-_mapCameraX), float(-_mapCameraY));
    const bool night = map->NightTime == 1 && _showLighting == 1;
    // The lighting is generated before the layers are drawn and laid over them further down. The
    // selection and the object frames come after it and are not darkened.
    if (night) map->GenerateLighting();
    // These flags are global. The first pass runs with both off for the plain map, a second pass
    // adds the overlays, and both are cleared again for whoever draws next.
    ShowTileCollision = 0;
    ShowTileZones = 0;
    SetAlpha(1);
    g->SetColor(255, 255, 255);
    DrawLayers(*map);
    if (_editMode == EDIT_MODE_COLLISION || _showAreaShading) {
      ShowTileCollision = _editMode == EDIT_MODE_COLLISION ? 1 : 0;
      ShowTileZones = _showAreaShading ? 1 : 0;
      DrawLayers(*map);
      ShowTileCollision = 0;
      ShowTileZones = 0;
      SetOrigin(float(_mapCameraX), float(_mapCameraY));
      if (_editMode == EDIT_MODE_COLLISION) {
        RenderEntityList.ForEach([&](const EntityRef& e) {
          if (e->IsSolid)
            Outline(e->X + e->CollisionBoxX, e->Y + e->CollisionBoxY, float(e->CollisionBoxWidth),
                    float(e->CollisionBoxHeight), 255, 0, 0);
        });
      }
      if (_showAreaShading) {
        const float tx = float(_mapMouseX - _mapCameraX), ty = float(_mapMouseY - _mapCameraY);
        EntityList.ForEach([&](const EntityRef& e) {
          if (!std::dynamic_pointer_cast<TInsideMapMarker>(e)) return;
          // Shows the path from each such marker to the pointer. Its tiles are laid on a grid of
          // 16 pixels, so tile 5 is drawn at 80, and the 8 moves the start to the middle of such a
          // square.
          for (const MapTileRef& t : map->CalculatePath(e->X + 8, e->Y + 8, tx, ty, e->LayerIndex, {0}, 1, 1000))
            ::FillRect(float(t->X * 16), float(t->Y * 16), 16, 16, 0, 255, 0, 0.5f);
        });
      }
      SetOrigin(0, 0);
    }
    if (night) map->RenderLighting();
    SetOrigin(float(_mapCameraX), float(_mapCameraY));
    const int tw = TileWidth(), th = TileHeight();
    if (tw > 0 && th > 0) {
      if (_selectingMap) {
        ::FillRect(float(_mapSelectionStartX * tw), float(_mapSelectionStartY * th),
                   float((_mapSelectionEndX - _mapSelectionStartX + 1) * tw),
                   float((_mapSelectionEndY - _mapSelectionStartY + 1) * th), 0, 255, 0, 0.5f);
      } else if (_inMapCanvas) {
        // With no selection under way, the single cell below the pointer is highlighted instead.
        const int cx = (_mapMouseX - _mapCameraX) / tw, cy = (_mapMouseY - _mapCameraY) / th;
        ::FillRect(float(cx * tw), float(cy * th), float(tw), float(th), 0, 255, 0, 0.5f);
      }
    }
    if (_editMode == EDIT_MODE_OBJECT) {
      EntityList.ForEach([&](const EntityRef& e) {
        if (e->LayerIndex != _editLayer) return;
        // The selected object is filled and gets its resize handle; the others on the layer are
        // only outlined.
        if (e == _selectedObject) {
          ::FillRect(e->X, e->Y, float(e->BoundingBoxWidth), float(e->BoundingBoxHeight), 0, 255, 0, 0.5f);
          const float hx = e->X + e->BoundingBoxWidth - 4, hy = e->Y + e->BoundingBoxHeight - 4;
          ::FillRect(hx, hy, 7, 7, 255, 128, 128);
          Outline(hx, hy, 7, 7, 0, 0, 0);
        } else {
          Outline(e->X, e->Y, float(e->BoundingBoxWidth), float(e->BoundingBoxHeight), 0, 255, 0);
        }
      });
    }
    SetOrigin(0, 0);
    const float left = float(_mapCameraX), top = float(_mapCameraY);
    Line(left, 0, left, float(h), 255, 0, 0);
    Line(left + mw, 0, left + mw, float(h), 255, 0, 0);
    Line(0, top, float(w), top, 255, 0, 0);
    Line(0, top + mh, float(w), top + mh, 255, 0, 0);
  }
  SetOrigin(0, 0);
  Outline(0, 0, float(w), float(h), 0, 0, 0);
  if (PixmapRef shot = EndCanvasDraw(w, h)) SetCanvasPixmap(*_mapCanvas, *shot);
  return 1;
}

// Renders the map in blocks the size of the map canvas, pastes them into one picture and saves it
// as PNG. Returns 1 only once the file is written and closed.
int TEditorWindow::RenderMapTo(const std::string& path) {
  MapRef map = CurrentEditedMap();
  if (!map || !_mapCanvas) return 0;
  const int w = GetMapWidth(*map, 1), h = GetMapHeight(*map, 1);
  const int gw = std::max(1, ClientWidth(*_mapCanvas)), gh = std::max(1, ClientHeight(*_mapCanvas));
  if (w <= 0 || h <= 0 || !BeginCanvasDraw(gw, gh)) {
    Notify("Unable to render the map: it is empty or nothing can be drawn here.", true);
    return 0;
  }
  // Global like the overlay flags, and set back to 0 after the loop. A new early return in between
  // would have to do that too.
  RenderAllEntities = 1;
  map->CalculateRenderEntities();
  GraphicsRef g = CurrentGraphics();
  auto picture = TPixmap::Create(w, h);
  // The same blue as the clear colour below, fully opaque, so a block that cannot be read back
  // leaves plain ground.
  picture->ClearPixels(0xFF0080FF);
  const float oldX = GetCameraX(), oldY = GetCameraY();
  // Rounded up so the remainder gets a block of its own: a map 1000 wide with blocks of 400 takes
  // 3 columns, the last one only 200 wide.
  for (int i = 0; i < (w + gw - 1) / gw; ++i)
    for (int j = 0; j < (h + gh - 1) / gh; ++j) {
      PositionCamera(float(i * gw), float(j * gh));
      SetBlend(SOLIDBLEND);
      g->SetClsColor(0, 128, 255);
      g->Cls();
      SetBlend(ALPHABLEND);
      ShowTileCollision = 0;
      ShowTileZones = 0;
      SetOrigin(0, 0);
      SetAlpha(1);
      g->SetColor(255, 255, 255);
      // Worked out again for each block, after the camera has moved there.
      map->CalculateRenderEntities();
      DrawLayers(*map);
      g->Flush();
      PixmapRef block = g->GrabPixmap(0, 0, std::min(w - i * gw, gw), std::min(h - j * gh, gh));
      if (block) picture->Paste(*block, i * gw, j * gh);
    }
  g->Cls();
  PositionCamera(oldX, oldY);
  RenderAllEntities = 0;
  std::vector<uint8_t> png;
  std::string error;
  // Encoded in memory before the file is opened, so a failed encoding leaves an existing picture
  // untouched.
  if (!SavePNG(*picture, png, error)) {
    Notify("Unable to render the map: " + error, true);
    return 0;
  }
  auto file = TFileStream::Open(path, false, true);
  if (!file) {
    Notify("Unable to write the picture '" + path + "'.", true);
    return 0;
  }
  try {
    file->WriteBytes(png.data(), int64_t(png.size()));
    file->Close();
  } catch (const std::exception& e) {
    Notify("Unable to write the picture '" + path + "': " + e.what(), true);
    return 0;
  }
  return 1;
}

int TEditorWindow::SaveRenderMap() {
  const std::string path = RequestFile("Render Map...", "PNG Files:png;All Files:*", true, CurrentDir() + "\\");
  // No path was chosen, so it ends without a message.
  if (path.empty()) return 0;
  return RenderMapTo(path);
}
