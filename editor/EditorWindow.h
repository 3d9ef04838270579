// The map editor's main window: menus, toolbar, the left column (tileset
// palette, object and file trees, collision / colour / flip controls), the
// map canvas and the status line; the editor's modes and tools, the file
// commands (new, open, save with backups, render to PNG, play) and the
// canvas tools (select, paint, flood fill, move a block, erase, objects).
//
// Everything works on the map of MapEditor (editor/MapEditor.h). The
// dialog loop (ShowDialog) takes the toolkit's events one at a time and
// hands them to ProcessEvent; the commands are plain methods, so the
// editor's own automation and the tests call them directly.
//
// The canvases are drawn with the engine's OpenGL renderer into an
// offscreen window (EditorCanvasDraw.h) and shown as pictures.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Image.h"
#include "editor/EditorFiles.h"
#include "editor/EditorObjects.h"
#include "editor/ObjectProperties.h"
#include "platform/Gadgets.h"
#include "platform/Object.h"
#include "platform/Process.h"
#include "world/Entity.h"
#include "world/Map.h"

constexpr int EDIT_MODE_MAP = 0;
constexpr int EDIT_MODE_COLLISION = 1;
constexpr int EDIT_MODE_OBJECT = 2;

constexpr int EDIT_TOOL_SELECT = 0;
constexpr int EDIT_TOOL_PAINT = 1;
constexpr int EDIT_TOOL_FILL = 2;

constexpr int MENU_NEW = 1;
constexpr int MENU_OPEN = 2;
constexpr int MENU_SAVE = 3;
constexpr int MENU_SAVEAS = 4;
constexpr int MENU_EXIT = 5;
constexpr int MENU_LAYER_1 = 6;
constexpr int MENU_LAYER_2 = 7;
constexpr int MENU_LAYER_3 = 8;
constexpr int MENU_LAYER_4 = 9;
constexpr int MENU_LAYER_5 = 10;
constexpr int MENU_MODE_TILEMAP = 11;
constexpr int MENU_MODE_COLLISION = 12;
constexpr int MENU_MODE_OBJECT = 13;
constexpr int MENU_OBJECT_PROPERTIES = 14;
constexpr int MENU_DELETE_OBJECT = 15;
constexpr int MENU_MAP_PROPERTIES = 16;
constexpr int MENU_SHOW_ZONE_ENCAPSULATION = 17;
constexpr int MENU_SHOW_LIGHTING = 18;
constexpr int MENU_ABOUT = 19;
constexpr int MENU_PLAY_MAP = 20;
constexpr int MENU_TOOL_PAINT = 21;
constexpr int MENU_TOOL_FILL = 22;
constexpr int MENU_BUILD_MOD = 23;
constexpr int MENU_RENDER_MAP = 34;
constexpr int MENU_RANDOMISE_MAP = 35;
constexpr int MENU_TOOL_SELECT = 36;

// Toolbar item indexes.
constexpr int TOOLBAR_NEW = 0, TOOLBAR_OPEN = 1, TOOLBAR_SAVE = 2;
constexpr int TOOLBAR_MODE = 4;    // 4, 5, 6
constexpr int TOOLBAR_LAYER = 8;   // 8 .. 12
constexpr int TOOLBAR_TOOL = 14;   // 14, 15, 16
constexpr int TOOLBAR_MAP_PROPERTIES = 18, TOOLBAR_OBJECT_PROPERTIES = 20, TOOLBAR_DELETE_OBJECT = 21;
constexpr int TOOLBAR_ZONES = 23, TOOLBAR_LIGHTING = 24, TOOLBAR_PLAY = 26;

class TObjectPropertiesWindow;
class TEditorObject;

class TEditorWindow : public TObject {
  RF_CLASS(TEditorWindow, TObject)
 public:
  TEditorWindow();
  ~TEditorWindow() override;

  PixmapRef _folderIcon, _fileIcon;
  GadgetRef _window, _toolbar, _tilesetCanvas, _mapCanvas;
  GadgetRef _paintTimer;
  std::shared_ptr<TSplitter> _splitter;
  GadgetRef _collisionComboBox, _alphaComboBox, _flipComboBox, _objectTreeView, _colorPanel;
  int32_t _flipH = 0, _flipV = 0;
  std::shared_ptr<TSplitter> _splitter2;
  GadgetRef _fileTreeView;
  int32_t _tilesetCameraX = 0, _tilesetCameraY = 0, _mapCameraX = 0, _mapCameraY = 0;
  int32_t _movingMap = 0, _mapMoveX = 0, _mapMoveY = 0, _movingTileset = 0, _tilesetMoveX = 0, _tilesetMoveY = 0;
  ImageRef _mapFullTileset;
  std::string _mapURL;
  int32_t _mapModified = 0;
  // The local game of a Play Map: a server on a copy of the edited map and
  // a client that joins it. The server ends once the client has.
  ProcessRef _playServer, _playClient;
  int32_t _selectingTiles = 0, _tileSelectionStartX = 0, _tileSelectionStartY = 0, _tileSelectionEndX = 0,
          _tileSelectionEndY = 0;
  int32_t _selectingMap = 0, _mapSelectionStartX = 0, _mapSelectionStartY = 0, _mapSelectionEndX = 0,
          _mapSelectionEndY = 0;
  int32_t _inTilesetCanvas = 0, _inMapCanvas = 0;
  int32_t _editMode = EDIT_MODE_MAP, _editLayer = 2, _editTool = EDIT_TOOL_PAINT;
  EntityRef _selectedObject;
  int32_t _movingObject = 0, _movingObjectOffsetX = 0, _movingObjectOffsetY = 0, _resizingObject = 0;
  int32_t _gridSize = 4;
  int32_t _showAreaShading = 0, _showLighting = 0;
  int32_t _mapMouseX = 0, _mapMouseY = 0;
  int32_t _deletingTiles = 0;
  int32_t _selectedMap = 0, _draggingMapSelect = 0, _draggingMapStartX = 0, _draggingMapStartY = 0;
  int32_t _colorR = 255, _colorG = 255, _colorB = 255;
  std::shared_ptr<TObjectPropertiesWindow> _objectPropertiesWindow;
  // [layer][column][row] copies of the tiles when a block drag began.
  std::vector<std::vector<std::vector<MapTileRef>>> _shiftSnapshot;
  std::vector<EntityRef> _shiftSnapshotEntities;

  // Menu items that SyncWindow checks, enables and disables.
  std::vector<GadgetRef> _layerMenus, _modeMenus, _toolMenus;
  GadgetRef _objectPropertiesMenu, _deleteObjectMenu, _zoneMenu, _lightingMenu, _randomiseMenu;
  // Pointer state over the canvases, from their events.
  int32_t _leftDown = 0, _rightDown = 0;
  // A press seen since the canvas's last tick (a click shorter than a tick still counts).
  int32_t _mapPressed = 0, _tilesetPressed = 0;
  int32_t _tilesetMouseX = 0, _tilesetMouseY = 0;
  std::vector<int> _typedChars;  // characters typed on the map canvas since the last tick
  int32_t _closed = 0;           // the dialog loop ends
  PixmapRef _objectIconStrip;    // the palette's icons, 20 x 20 cells

  // Object palette (editor/EditorObjects.cpp).
  virtual int EnumObjects(const std::string& folder, std::vector<std::shared_ptr<TEditorObject>>& list);
  virtual int AddEditorObjects(const GadgetRef& node, const std::vector<std::shared_ptr<TEditorObject>>& list,
                               const std::string& selectClass);
  virtual PixmapRef CreateEditorObjectIconStrip();

  // File tree (editor/EditorFiles.cpp).
  virtual int GetEditorFiles(const std::string& folder, const EditorFileRef& parent);
  virtual int AddEditorFiles(const GadgetRef& node, const EditorFileRef& parent);
  // The files' 20 x 20 icons, cell = IconID, ICON_STRIP_ROW cells a row.
  static constexpr int ICON_STRIP_ROW = 256;
  virtual PixmapRef CreateEditorFileIconStrip();
  virtual PixmapRef CreateEditorToolbarIconStrip();
  // Canvas tools (editor/CanvasTools.cpp).
  virtual int PaintRect(int layer, int x1, int y1, int x2, int y2, int px1, int py1, int px2, int py2);
  virtual int TakeShiftSnapshot(int x, int y, int w, int h);
  virtual int ShiftMapRect(int x, int y, int w, int h, int dx, int dy);
  // The flood fill from a clicked cell with the palette rectangle as
  // pattern; visited is width x height (column-major), first 1 at the click.
  virtual int FillRect(int layer, int x, int y, int px, int py, int px1, int py1, int px2, int py2,
                       std::vector<uint8_t>& visited, int first, int& oldFrame, int& oldCollisionFrame);
  virtual int UpdateMap();
  virtual int DeleteTiles();
  virtual int UpdateTileset();
  // Window commands.
  virtual int SyncWindow(int quick);
  // 1 when the map may be let go (saved, or the user chose No); 0 keeps it
  // (Cancel, no answer, a save that failed or was cancelled).
  virtual int CheckSaveRequired();
  virtual int NewMap();
  virtual int OpenMap(const std::string& location);
  virtual int SaveMap(int saveAs);
  virtual int SaveRenderMap();
  virtual int ShowMapProperties();
  virtual int UpdatePropertiesWindow(const TGadgetEvent& event);
  virtual int ShowObjectProperties();
  virtual int ShowBuildMod();
  virtual int PlayMap();
  virtual int ProcessEvent(const TGadgetEvent& event);
  virtual int ToggleAreaShading();
  virtual int ToggleLighting();
  virtual int ShowDialog();

  // Builds the window (construction proper; the constructor only makes the record).
  int Create();
  // One pass of the dialog loop: every queued event, then the system's.
  // Returns 0 once the window was closed.
  int Pump();
  // Deletes the selected object (menu and toolbar).
  int DeleteSelectedObject();
  // Draws both canvases now (the paint timer's work).
  int DrawCanvases();
  int DrawTilesetCanvas();
  int DrawMapCanvas();
  // Renders the whole map into a PNG file; 1 on success.
  int RenderMapTo(const std::string& path);
  // The backup name SaveMap copies an existing file to: target + "." + N + ".bak".
  static std::string BackupName(const std::string& target);
  // Play Map saves the edited map under this name, which no archive holds,
  // so that the game reads the edited file and not a packed original.
  static constexpr int PLAY_SERVER_TIMEOUT = 30000;  // ms for the server to host
  static constexpr const char* PLAY_TEST_MAP = "Bin\\Maps\\editor_playtest.map";
  // The command lines of Play Map's local server (on port) and its client,
  // both with the editor's master server.
  std::vector<std::string> PlayServerCommand(int port) const;
  std::vector<std::string> PlayClientCommand(int port) const;
  // Once per pass of the dialog loop: drains the play test's server output
  // and ends the server once the client has gone.
  int UpdatePlayTest();
  // Ends both programs of a play test still running.
  int EndPlayTest();
  // Tile size of the map's tileset (0 without one).
  int TileWidth() const;
  int TileHeight() const;
  // Fill from a cell with the current palette selection (the fill tool's action).
  int FillFrom(int x, int y);
  // Writes a modified map to RecoveryName() (SIGTERM); 1 when written.
  int SaveRecoveryCopy();
  // Beside the map: its name without ".map" + ".recovery" (+ N) + ".map";
  // "untitled" in the working folder for a map never saved.
  std::string RecoveryName() const;
  // The title SyncWindow sets.
  std::string Title() const;

 private:
  int _created = 0;
};
using EditorWindowRef = std::shared_ptr<TEditorWindow>;
