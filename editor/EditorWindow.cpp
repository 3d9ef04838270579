/*
 * Builds the main window of the map editor and runs it until it is closed. ShowDialog calls Create
 * once, starts with a new map and then repeats Pump, which takes events from the queue and hands
 * them to ProcessEvent. Handlers change plain state fields, such as mode, layer, tool and cameras,
 * or call the file, property and play test methods; SyncWindow then carries that state to the
 * gadgets. The map and the settings belong to MapEditor and are reached through EditedMap and
 * Settings, while the map's objects live in the global EntityList, so replacing a map means
 * replacing both.
 */
#include "editor/EditorWindow.h"

#include <algorithm>
#include <cstdlib>

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Startup.h"
#include "core/Version.h"
#include "editor/BuildMod.h"
#include "editor/MapEditor.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"
#include "world/MapRandomiser.h"

RF_REGISTER(TEditorWindow) {
  t.Field("_mapURL", &TEditorWindow::_mapURL);
  t.Field("_mapModified", &TEditorWindow::_mapModified);
  t.Field("_editMode", &TEditorWindow::_editMode);
  t.Field("_editLayer", &TEditorWindow::_editLayer);
  t.Field("_editTool", &TEditorWindow::_editTool);
  t.Method("SyncWindow", &TEditorWindow::SyncWindow);
  t.Method("CheckSaveRequired", &TEditorWindow::CheckSaveRequired);
  t.Method("NewMap", &TEditorWindow::NewMap);
  t.Method("OpenMap", &TEditorWindow::OpenMap);
  t.Method("SaveMap", &TEditorWindow::SaveMap);
  t.Method("SaveRenderMap", &TEditorWindow::SaveRenderMap);
  t.Method("PlayMap", &TEditorWindow::PlayMap);
  t.Method("ToggleAreaShading", &TEditorWindow::ToggleAreaShading);
  t.Method("ToggleLighting", &TEditorWindow::ToggleLighting);
  t.Method("ShowDialog", &TEditorWindow::ShowDialog);
}

namespace {

// Pairs of label and extension, separated by semicolons; the open and the save requester share
// them.
const char* const MAP_FILTER = "Map Files:map;All Files:*";

// Changes the letters A to Z only and leaves other bytes alone, so the result has the length of
// the input. RecoveryName relies on that when it cuts an extension by length.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// A location on disk: "pak::" is how the game names files of the
// installation, and with no archive open it reads the loose file.
std::string DiskPath(const std::string& location) {
  // On a text shorter than five characters substr returns what there is, so short names simply
  // fail the comparison. The prefix counts in any case: "PAK::Bin\a.map" becomes "Bin\a.map".
  if (Lower(location.substr(0, 5)) == "pak::") return location.substr(5);
  return location;
}

// A missing file gives null instead of a read attempt. CreateEditorToolbarIconStrip needs that
// null to find the end of its numbered pictures.
PixmapRef LoadPicture(const std::string& location) { return FileExists(location) ? ReadPicture(location) : nullptr; }

PixmapRef MenuIcon(const std::string& name) { return LoadPicture("pak::Bin\\Graphics\\Editor\\menu\\" + name); }

// Without a MapEditor the settings come from one default object that lives as long as the program,
// so the window can be built and used on its own. The reference is to the live settings, not to a
// copy.
TEditorINIFile& Settings() {
  static TEditorINIFile fallback;
  return MapEditor ? *MapEditor->_configFile : fallback;
}

// Returns the slot that holds the map, not just the map: NewMap and OpenMap replace the edited map
// by assigning to the result. The fallback map is created on the first call, even when MapEditor
// exists.
MapRef& EditedMap() {
  static MapRef fallback = CreateMap();
  return MapEditor ? MapEditor->_map : fallback;
}

}  // namespace


TEditorWindow::TEditorWindow() = default;

// The property sheet was initialised with a reference to this window, so it is released while the
// window still exists. The timer and the window are tested because Create may never have run.
TEditorWindow::~TEditorWindow() {
  _objectPropertiesWindow.reset();
  if (_paintTimer) FreeGadget(_paintTimer);
  if (_window) FreeGadget(_window);
}

// Joins the pictures 0.png, 1.png and so on into one row of 16 pixel cells. The first missing
// number ends the search, so a gap in the numbering drops all later icons. 27 pictures give a
// strip of 432 by 16; none at all still give a blank one of 16 by 16, never a width of zero.
PixmapRef TEditorWindow::CreateEditorToolbarIconStrip() {
  std::vector<PixmapRef> icons;
  for (int n = 0;; ++n) {
    PixmapRef icon = LoadPicture("pak::Bin\\Graphics\\Editor\\toolbar\\" + std::to_string(n) + ".png");
    if (!icon) break;
    icons.push_back(icon);
  }
  auto strip = TPixmap::Create(std::max<int>(1, int(icons.size())) * 16, 16);
  for (size_t i = 0; i < icons.size(); ++i) strip->Paste(*icons[i], int(i) * 16, 0);
  return strip;
}

// Builds the gadgets from top to bottom and leaves the window hidden; ShowDialog shows it. The
// flag is set before any work, so a second call returns at once. The object and file lists are
// filled first because the trees are made from them, and the first SyncWindow(0) comes after the
// last menu because it uses the menus, canvases and trees without testing them for null.
int TEditorWindow::Create() {
  if (_created) return 0;
  _created = 1;
  TEditorINIFile& cfg = Settings();

  // 1. Icons and the file list.
  _folderIcon = LoadPicture("pak::Bin\\Graphics\\Editor\\folder.png");
  _fileIcon = LoadPicture("pak::Bin\\Graphics\\Editor\\file.png");
  // The palette lists are shared by the whole program, so they are emptied before the scan;
  // otherwise a second window would list the objects twice.
  ClearEditorObjects();
  EnumObjects("Bin\\Objects", TopLevelEditorObjects());
  PixmapRef objectStrip = CreateEditorObjectIconStrip();
  // The loop walks a copy of the list, so a Dispose that takes its entry out of EditorFiles()
  // cannot disturb the iteration.
  for (const EditorFileRef& f : std::vector<EditorFileRef>(EditorFiles())) f->Dispose();
  GetEditorFiles("Bin", nullptr);
  PixmapRef fileStrip = CreateEditorFileIconStrip();

  // 2. Window.
  _window = CreateWindowGadget(cfg.Game_Name + " SDK", 0, 0, 1024, 600, nullptr,
                               WINDOW_DEFAULT | WINDOW_HIDDEN | WINDOW_CLIENTCOORDS);

  // 3. Toolbar.
  static const std::vector<std::string> tips = {
      "New Map", "Open Map", "Save Map", "", "Edit Map", "Edit Collision", "Edit Objects", "",
      "Edit Layer 1", "Edit Layer 2", "Edit Layer 3", "Edit Layer 4", "Edit Layer 5", "",
      "Select", "Paint", "Fill", "", "Map Properties", "", "Object Properties", "Delete Object", "",
      "Show Map Zones", "Show Lighting", "", "Play Map"};
  PixmapRef toolbarStrip = CreateEditorToolbarIconStrip();
  std::vector<PixmapRef> icons;
  // Cuts the strip back into 16 pixel icons: a width of 432 gives 27. A strip of a single cell
  // gives none, because that is also how the blank strip looks when no picture was found.
  for (int x = 0; x + 16 <= toolbarStrip->Width() && toolbarStrip->Width() > 16; x += 16)
    icons.push_back(toolbarStrip->Window(x, 0, 16, 16));
  _toolbar = CreateToolbar(icons, tips, _window);

  // 4. Panels.
  const int cw = ClientWidth(*_window), ch = ClientHeight(*_window);
  GadgetRef mainPanel = CreatePanel(0, 0, cw, ch, _window);
  SetGadgetLayout(*mainPanel, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED);
  GadgetRef left = CreatePanel(0, 0, 206, ch, mainPanel);
  const int controlsHeight = 156;
  // The controls keep their fixed height and the trees get the rest, but at least 60 pixels. A
  // client height of 600 leaves 600 - 156 = 444, which makes the tileset canvas 210 high and the
  // file tree 294.
  const int treesHeight = std::max(60, ch - controlsHeight);
  _tilesetCanvas = CreateCanvas(0, 0, 206, std::min(210, treesHeight), left);
  SetGadgetLayout(*_tilesetCanvas, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED);
  // This panel covers the same corner as the tileset canvas. The two are not meant to be seen
  // together: SyncWindow shows the trees in object mode and the canvas in the other modes.
  GadgetRef trees = CreatePanel(0, 0, 206, treesHeight, left);
  SetGadgetLayout(*trees, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED);
  _objectTreeView = CreateTreeView(0, 0, 206, 145, trees);
  _fileTreeView = CreateTreeView(0, 150, 206, treesHeight - 150, trees);
  SetTreeViewIcons(*_fileTreeView, fileStrip, 20);
  GadgetRef fileRoot = AddTreeViewNode("Bin", TreeViewRoot(*_fileTreeView), 0);
  AddEditorFiles(fileRoot, nullptr);
  SetTreeViewIcons(*_objectTreeView, objectStrip, 20);
  AddEditorObjects(TreeViewRoot(*_objectTreeView), TopLevelEditorObjects(), "");

  GadgetRef controls = CreatePanel(0, treesHeight, 206, controlsHeight, left);
  SetGadgetLayout(*controls, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_CENTERED, EDGE_ALIGNED);
  CreateLabel("Collision Type", 4, 2, 198, 16, controls);
  _collisionComboBox = CreateComboBox(4, 18, 198, 30, controls);
  for (const char* item : {"None", "Solid", "Player Only", "Jump Down", "Jump Up", "Jump Left", "Jump Right"})
    AddGadgetItem(*_collisionComboBox, item);
  SelectGadgetItem(*_collisionComboBox, 0);
  CreateLabel("Colour", 4, 52, 198, 16, controls);
  // Despite its name this member holds a slider, not a combo box.
  _alphaComboBox = CreateSlider(4, 68, 168, 34, controls, 0, 100, 100);
  // Shows the current colour and is also the button for it: ProcessEvent answers a mouse press
  // here with the colour requester.
  _colorPanel = CreatePanel(178, 74, 24, 20, controls, PANEL_ACTIVE | PANEL_BORDER);
  SetGadgetColor(*_colorPanel, 255, 255, 255);
  CreateLabel("Flip Mode", 4, 106, 198, 16, controls);
  _flipComboBox = CreateComboBox(4, 122, 198, 30, controls);
  // The item index is a code shared with SyncWindow and ProcessEvent: 1 is horizontal, 2 vertical,
  // 3 both. Reordering the items means changing both of them.
  for (const char* item : {"None", "Horizontal", "Vertical", "Both"}) AddGadgetItem(*_flipComboBox, item);
  SelectGadgetItem(*_flipComboBox, 0);

  // The map canvas takes what is right of the left panel, 1024 - 223 = 801 pixels for a client
  // width of 1024, and never less than one pixel.
  _mapCanvas = CreateCanvas(223, 0, std::max(1, cw - 223), ch, mainPanel);
  _splitter = TSplitter::Create(TSplitter::VERTICAL, 223, 0, left, _mapCanvas);
  // This splitter lies between the two trees, so SyncWindow shows and hides its panel together
  // with them.
  _splitter2 = TSplitter::Create(TSplitter::HORIZONTAL, 300, 0, _fileTreeView, _objectTreeView);

  // 5. Hot keys, timer, menus.
  SetHotKeyEvent(*_window, 'S', MODIFIER_CONTROL);
  // H and V need no modifier; ProcessEvent tells the hot keys apart by the key in event.Data.
  SetHotKeyEvent(*_window, 'H', 0);
  SetHotKeyEvent(*_window, 'V', 0);
  // The menu's "F5", also while a canvas or a tree has the keyboard.
  SetHotKeyEvent(*_window, HOTKEY_F5, 0);
  // The ticks of this timer, not the mouse events, make ProcessEvent update and draw the canvases.
  _paintTimer = CreateTimer(60);

  GadgetRef file = CreateMenu("&File", 0, _window);
  CreateMenu("&New", MENU_NEW, file, "Ctrl+N", MenuIcon("new.png"));
  CreateMenu("&Open", MENU_OPEN, file, "Ctrl+O", MenuIcon("open.png"));
  CreateMenu("", 0, file);
  CreateMenu("&Save", MENU_SAVE, file, "Ctrl+S", MenuIcon("save.png"));
  CreateMenu("Save &As", MENU_SAVEAS, file, "Ctrl+Shift+S", MenuIcon("saveas.png"));
  CreateMenu("", 0, file);
  CreateMenu("Play Map", MENU_PLAY_MAP, file, "F5", MenuIcon("play.png"));
  CreateMenu("", 0, file);
  CreateMenu("E&xit", MENU_EXIT, file, "Ctrl+F4");

  GadgetRef edit = CreateMenu("&Edit", 0, _window);
  GadgetRef layers = CreateMenu("&Change Layer", 0, edit);
  // The position in _layerMenus is the value of _editLayer that SyncWindow checks, and the command
  // number is MENU_LAYER_1 plus that position. ProcessEvent subtracts it again, so the five
  // numbers must stay consecutive.
  for (int i = 0; i < 5; ++i)
    _layerMenus.push_back(
        CreateMenu("Layer " + std::to_string(i + 1), MENU_LAYER_1 + i, layers, {}, MenuIcon("layer.png")));
  GadgetRef modes = CreateMenu("&Change Mode", 0, edit);
  // SyncWindow compares the position in this list with _editMode, so the order of the three
  // entries must follow the mode values.
  _modeMenus.push_back(CreateMenu("Tilemap", MENU_MODE_TILEMAP, modes, {}, MenuIcon("tilemap.png")));
  _modeMenus.push_back(CreateMenu("Collision", MENU_MODE_COLLISION, modes, {}, MenuIcon("collision.png")));
  _modeMenus.push_back(CreateMenu("Object", MENU_MODE_OBJECT, modes, {}, MenuIcon("object_properties.png")));
  GadgetRef tools = CreateMenu("&Change Tool", 0, edit);
  // As with the modes, the position in the list is compared with _editTool.
  _toolMenus.push_back(CreateMenu("Select", MENU_TOOL_SELECT, tools, {}, MenuIcon("select.png")));
  _toolMenus.push_back(CreateMenu("Paint", MENU_TOOL_PAINT, tools, {}, MenuIcon("paint.png")));
  _toolMenus.push_back(CreateMenu("Flood", MENU_TOOL_FILL, tools, {}, MenuIcon("fill.png")));
  CreateMenu("", 0, edit);
  _objectPropertiesMenu =
      CreateMenu("Object Properties", MENU_OBJECT_PROPERTIES, edit, "Ctrl+L", MenuIcon("object_properties.png"));
  CreateMenu("", 0, edit);
  _deleteObjectMenu = CreateMenu("Delete Object", MENU_DELETE_OBJECT, edit, "Delete", MenuIcon("object_delete.png"));

  GadgetRef map = CreateMenu("&Map", 0, _window);
  CreateMenu("&Map Properties", MENU_MAP_PROPERTIES, map, "Ctrl+P", MenuIcon("map_properties.png"));
  CreateMenu("", 0, map);
  _zoneMenu = CreateMenu("Toggle Zone Encapsulation", MENU_SHOW_ZONE_ENCAPSULATION, map, {}, MenuIcon("zone.png"));
  _lightingMenu = CreateMenu("Toggle Lighting", MENU_SHOW_LIGHTING, map, {}, MenuIcon("about.png"));

  GadgetRef toolsMenu = CreateMenu("&Tools", 0, _window);
  CreateMenu("Build Mod File ...", MENU_BUILD_MOD, toolsMenu, {}, MenuIcon("build.png"));
  CreateMenu("", 0, toolsMenu);
  CreateMenu("Render Map ...", MENU_RENDER_MAP, toolsMenu, {}, MenuIcon("tilemap.png"));
  CreateMenu("", 0, toolsMenu);
  _randomiseMenu = CreateMenu("Randomise Map ...", MENU_RANDOMISE_MAP, toolsMenu, {}, MenuIcon("random.png"));
  // The entry starts out disabled, and ProcessEvent asks for its enabled state again before it
  // generates anything, so a command that arrives regardless changes nothing.
  DisableMenu(*_randomiseMenu);

  GadgetRef help = CreateMenu("&Help", 0, _window);
  CreateMenu("&About RF SDK ...", MENU_ABOUT, help, {}, MenuIcon("about.png"));

  // 6. State, then the menu bar with its check marks.
  SyncWindow(0);
  UpdateWindowMenu(*_window);
  SetGadgetShape(*_window, 0, 0, 1024, 600);
  CenterGadget(*_window);
  return 0;
}

// A changed map "maps/a.map" with the game name "Game" gives "Game SDK - a.map*". A map without a
// file shows no name, but still gets the star.
std::string TEditorWindow::Title() const {
  std::string title = Settings().Game_Name + " SDK";
  if (!_mapURL.empty()) title += " - " + StripDir(_mapURL);
  if (_mapModified == 1) title += "*";
  return title;
}

// Returns 0 when there is no map or no tileset, so a caller must test the result before dividing
// by it.
int TEditorWindow::TileWidth() const {
  const MapRef& map = EditedMap();
  return map && map->Tileset ? map->Tileset->Width : 0;
}

int TEditorWindow::TileHeight() const {
  const MapRef& map = EditedMap();
  return map && map->Tileset ? map->Tileset->Height : 0;
}

// Carries the state fields to the gadgets, never the other way. With quick at 0 it refreshes
// menus, toolbar, panels and status line; any other value limits it to the title and the status
// line, which is cheap enough to do after each event. Before Create there is no window and the
// call does nothing, so the file methods may call it at any time.
int TEditorWindow::SyncWindow(int quick) {
  if (!_window) return 0;
  SetGadgetText(*_window, Title());
  if (quick == 0) {
    for (size_t i = 0; i < _layerMenus.size(); ++i) {
      if (int(i) == _editLayer) CheckMenu(*_layerMenus[i]); else UncheckMenu(*_layerMenus[i]);
    }
    for (size_t i = 0; i < _modeMenus.size(); ++i) {
      if (int(i) == _editMode) CheckMenu(*_modeMenus[i]); else UncheckMenu(*_modeMenus[i]);
    }
    for (size_t i = 0; i < _toolMenus.size(); ++i) {
      if (int(i) == _editTool) CheckMenu(*_toolMenus[i]); else UncheckMenu(*_toolMenus[i]);
    }
    if (_toolbar) {
      // By the order of the tips in Create, items 4 to 17 hold the mode, layer and tool buttons
      // with the gaps between them. All are released first, then one of each group is pressed. The
      // range is written as plain numbers and must follow when buttons are added or moved.
      for (int i = 4; i <= 17; ++i) DeselectGadgetItem(*_toolbar, i);
      SelectGadgetItem(*_toolbar, _editMode + TOOLBAR_MODE);
      SelectGadgetItem(*_toolbar, _editLayer + TOOLBAR_LAYER);
      SelectGadgetItem(*_toolbar, _editTool + TOOLBAR_TOOL);
      DisableGadgetItem(*_toolbar, TOOLBAR_OBJECT_PROPERTIES);
      DisableGadgetItem(*_toolbar, TOOLBAR_DELETE_OBJECT);
    }
    // From here everything that depends on the mode is put into one base state, and the switch
    // below then enables only what the current mode uses. A new mode therefore needs no code to
    // undo what another one enabled.
    DisableMenu(*_objectPropertiesMenu);
    DisableMenu(*_deleteObjectMenu);
    ShowGadget(*_tilesetCanvas);
    HideGadget(*_objectTreeView);
    HideGadget(*_fileTreeView);
    HideGadget(*_splitter2->panel);
    DisableGadget(*_collisionComboBox);
    DisableGadget(*_alphaComboBox);
    DisableGadget(*_flipComboBox);
    switch (_editMode) {
      case EDIT_MODE_MAP:
        EnableGadget(*_alphaComboBox);
        EnableGadget(*_flipComboBox);
        break;
      case EDIT_MODE_COLLISION:
        EnableGadget(*_collisionComboBox);
        break;
      case EDIT_MODE_OBJECT:
        // The selection may outlive a change of mode. The two object commands are enabled only
        // here, so they stay off in the other modes even with an object selected.
        if (_selectedObject) {
          if (_toolbar) {
            EnableGadgetItem(*_toolbar, TOOLBAR_OBJECT_PROPERTIES);
            EnableGadgetItem(*_toolbar, TOOLBAR_DELETE_OBJECT);
          }
          EnableMenu(*_objectPropertiesMenu);
          EnableMenu(*_deleteObjectMenu);
        }
        ShowGadget(*_objectTreeView);
        ShowGadget(*_fileTreeView);
        ShowGadget(*_splitter2->panel);
        HideGadget(*_tilesetCanvas);
        break;
    }
    // Packs the two flags into the item index: only _flipV set gives 2, both set give 3.
    // ProcessEvent unpacks it the same way.
    SelectGadgetItem(*_flipComboBox, _flipH && _flipV ? 3 : _flipV ? 2 : _flipH ? 1 : 0);
    if (_toolbar) {
      if (_showAreaShading) SelectGadgetItem(*_toolbar, TOOLBAR_ZONES); else DeselectGadgetItem(*_toolbar, TOOLBAR_ZONES);
      if (_showLighting) SelectGadgetItem(*_toolbar, TOOLBAR_LIGHTING); else DeselectGadgetItem(*_toolbar, TOOLBAR_LIGHTING);
    }
    if (_showAreaShading) CheckMenu(*_zoneMenu); else UncheckMenu(*_zoneMenu);
    if (_showLighting) CheckMenu(*_lightingMenu); else UncheckMenu(*_lightingMenu);
  }
  const MapRef& map = EditedMap();
  // The tile sizes are divisors below, so a tileset without a size shows no position at all.
  if (map && map->Tileset && map->Tileset->Width > 0 && map->Tileset->Height > 0) {
    // The camera is the offset of the map on the canvas, so subtracting it turns a canvas position
    // into a map position. With the mouse at 100, the camera at -60 and tiles 32 wide, px is 160
    // and the tile is 5.
    const int px = _mapMouseX - _mapCameraX, py = _mapMouseY - _mapCameraY;
    SetStatusText(*_window, "Tile Position:{" + std::to_string(px / map->Tileset->Width) + "," +
                                std::to_string(py / map->Tileset->Height) + "} Pixel Position:{" +
                                std::to_string(px) + "," + std::to_string(py) + "} Camera Position:{" +
                                std::to_string(_mapCameraX) + "," + std::to_string(_mapCameraY) +
                                "}      H/V=Flip Tiles, Shift+RMB=Delete Tile");
  }
  return 0;
}

// Returns 1 when the current map may be given up. NewMap, OpenMap, the exit command and the
// window's close button ask here first and stop on 0.
int TEditorWindow::CheckSaveRequired() {
  // Edits still waiting in the property sheet belong to the map.
  if (_objectPropertiesWindow && _objectPropertiesWindow->_applyTimer != 0) _objectPropertiesWindow->ApplyChanges();
  int go = 1;
  // Read only after the waiting edits have gone in, so a change they mark is asked about as well.
  if (_mapModified == 1) {
    // Only Yes with a save that worked, or No, may let the map go; Cancel
    // and a question nobody can answer keep it.
    const int answer = Proceed("The current map has been modified, would you like to save first?");
    // SaveMap returns 0 when the file requester is cancelled, the backup fails or the map cannot
    // be written. In each case the answer Yes has saved nothing, so the map is kept.
    if (answer == 1) go = SaveMap(0) == 1 ? 1 : 0;
    else if (answer == 0) go = 1;
    else go = 0;
  }
  SyncWindow(0);
  return go;
}

// Finds a name beside the map that no file has yet. For "maps/a.map" it tries
// "maps/a.recovery.map", then "maps/a.recovery1.map", "maps/a.recovery2.map" and so on. A map that
// was never saved starts from "untitled" in the current folder.
std::string TEditorWindow::RecoveryName() const {
  std::string base = _mapURL.empty() ? CurrentDir() + "/untitled" : DiskPath(_mapURL);
  // Cuts the four characters of ".map", in any case, so that the extension does not end up in the
  // middle of the new name.
  if (Lower(ExtractExt(base)) == "map") base = base.substr(0, base.size() - 4);
  for (int n = 0;; ++n) {
    std::string name = base + ".recovery" + (n ? std::to_string(n) : std::string()) + ".map";
    if (FileType(name) == 0) return name;
  }
}

// Writes the changed map without asking anything and returns 1 only when the copy exists. _mapURL
// and _mapModified stay as they are, since the map's own file has not been saved. Failure goes to
// the log, because Pump calls this when the program is told to end.
int TEditorWindow::SaveRecoveryCopy() {
  if (_mapModified != 1) return 0;
  if (_objectPropertiesWindow) _objectPropertiesWindow->ApplyChanges();
  const std::string target = RecoveryName();
  std::string error;
  if (!EditedMap()->Save(target, &error)) {
    Log("Unable to write the recovery copy '" + target + "': " + error, 1);
    return 0;
  }
  Log("The unsaved map was written to '" + target + "'.", 1);
  return 1;
}

namespace {
// The whole-picture palette of a map's tileset.
ImageRef FullTileset(const MapRef& map) {
  if (!map || !map->Tileset || map->Tileset->URL.empty()) return nullptr;
  return TImage::LoadFromINI(map->Tileset->URL, 1);
}
}  // namespace

// Replaces the edited map and its objects by an empty map. The result is 0 whether or not the user
// let the old map go, so it tells the caller nothing.
int TEditorWindow::NewMap() {
  if (!CheckSaveRequired()) return 0;
  // Must come after the question above: from here on the old map's objects are gone from the list.
  EntityList.Clear();
  MapRef map = CreateMap();
  EditedMap() = map;
  _mapFullTileset = nullptr;
  // Without a configured tileset, or when it cannot be loaded, the map stays without one and the
  // palette picture stays null.
  if (!Settings().Tileset_URL.empty()) {
    map->Tileset = LoadINIImage(Settings().Tileset_URL);
    if (map->Tileset) _mapFullTileset = TImage::LoadFromINI(map->Tileset->URL, 1);
  }
  // One layer for each of the five layer buttons and menu entries.
  for (int i = 0; i < 5; ++i) map->AddLayer(CreateLayer());
  _tilesetCameraX = _tilesetCameraY = _mapCameraX = _mapCameraY = 0;
  _mapModified = 0;
  // An empty location makes the next SaveMap ask for a file name.
  _mapURL = "";
  _selectedObject = nullptr;
  _selectedMap = _selectingMap = _draggingMapSelect = 0;
  SyncWindow(0);
  // An open property sheet would otherwise go on showing and editing something of the old map.
  if (_objectPropertiesWindow) _objectPropertiesWindow->SetObject(nullptr, 0);
  return 0;
}

// Returns 1 only when the new map has become the edited one; a refused question, a cancelled
// requester and a failed load return 0. An empty location opens the requester.
int TEditorWindow::OpenMap(const std::string& location) {
  if (!CheckSaveRequired()) return 0;
  std::string path = location;
  if (path.empty()) {
    path = RequestFile("Open map ...", MAP_FILTER, false, CurrentDir() + "\\");
    if (path.empty()) return 0;
  }
  // The old map's objects stay aside until the new map has loaded: a file
  // that cannot be read leaves the edited map as it was.
  const std::vector<EntityRef> previous = EntityList.Items();
  // Loading fills the global list, so it has to be empty, or the objects of both maps would mix.
  EntityList.Clear();
  MapRef map = CreateMap();
  std::string error;
  const int loaded = map->Load(path, &error);
  // A map without layers counts as failed too, since the code below takes the size of layer 0.
  if (!loaded || GetMapLayerCount(*map) == 0) {
    // Objects that a failed load had already added are disposed first; then the saved list goes
    // back in, so none of them stay among the old map's objects.
    for (const EntityRef& e : EntityList.Items()) e->Dispose();
    EntityList.Assign(previous);
    Log("Unable to load map '" + path + "': " + (error.empty() ? "no layers" : error), 1);
    Notify("Unable to load map, the file was either corrupted or unaccessable.", true);
    SyncWindow(0);
    return 0;
  }
  // The editor works on five layers; a map saved with fewer gets empty ones
  // of its size, so every layer button has a layer to paint on.
  while (GetMapLayerCount(*map) < 5) {
    MapLayerRef layer = CreateLayer();
    layer->Resize(GetMapWidth(*map, 0), GetMapHeight(*map, 0));
    map->AddLayer(layer);
  }
  // The old map is let go only here, after the last point at which the load can be rejected.
  EditedMap() = map;
  Log("Opened map '" + path + "'.", 3);
  _mapFullTileset = FullTileset(map);
  // PostLoad runs once the list is complete and EditedMap() already returns the new map, so an
  // object that looks for either finds the new one.
  EntityList.ForEach([](const EntityRef& e) { e->PostLoad(); });
  _tilesetCameraX = _tilesetCameraY = _mapCameraX = _mapCameraY = 0;
  _mapModified = 0;
  // Kept as it was given, even with "pak::" in front; SaveMap and RecoveryName turn it into a disk
  // path when they need one.
  _mapURL = path;
  _selectedObject = nullptr;
  _selectedMap = _selectingMap = _draggingMapSelect = 0;
  _shiftSnapshot.clear();
  _shiftSnapshotEntities.clear();
  SyncWindow(0);
  if (_objectPropertiesWindow) _objectPropertiesWindow->SetObject(nullptr, 0);
  return 1;
}

// Takes the first free number, so earlier backups are not overwritten: "a.map.0.bak", then
// "a.map.1.bak". Each save over an existing file thus adds one more file beside it.
std::string TEditorWindow::BackupName(const std::string& target) {
  const std::string disk = DiskPath(target);
  for (int n = 0;; ++n) {
    std::string name = disk + "." + std::to_string(n) + ".bak";
    if (FileType(name) == 0) return name;
  }
}

// Returns 1 only when the map was written. With saveAs at 1, or for a map without a file, it asks
// for the name. An existing file is copied to a backup before it is overwritten.
int TEditorWindow::SaveMap(int saveAs) {
  if (_objectPropertiesWindow && _objectPropertiesWindow->_applyTimer != 0) _objectPropertiesWindow->ApplyChanges();
  std::string target = _mapURL;
  if (saveAs == 1 || target.empty()) {
    target = RequestFile("Save map ...", MAP_FILTER, true, CurrentDir() + "\\");
    if (target.empty()) return 0;
  }
  // A new name has no old file to protect, so the backup is skipped.
  if (FileType(DiskPath(target)) == 1) {
    const std::string backup = BackupName(target);
    if (!CopyFile(DiskPath(target), backup)) {
      // Without its backup the old file is not overwritten.
      Notify("Unable to save map, the backup '" + backup + "' could not be written.", true);
      return 0;
    }
  }
  std::string error;
  if (!EditedMap()->Save(DiskPath(target), &error)) {
    // The map stays marked as changed, so closing still offers to save it.
    Log("Unable to save map '" + target + "': " + error, 1);
    Notify("Unable to save map to '" + target + "'.\n\n" + error, true);
    SyncWindow(0);
    return 0;
  }
  // Name and flag change only after the write has worked; a failed Save As leaves the map under
  // its old name.
  _mapModified = 0;
  _mapURL = target;
  SyncWindow(0);
  return 1;
}

namespace {
// Makes the property sheet on first use and keeps it for the life of the window. Until then the
// pointer is null, which is why the other methods test it.
void EnsureSheet(TEditorWindow& w) {
  if (w._objectPropertiesWindow) return;
  w._objectPropertiesWindow = NewObject<TObjectPropertiesWindow>();
  w._objectPropertiesWindow->Initialize(w);
}
}  // namespace

int TEditorWindow::ShowMapProperties() {
  EnsureSheet(*this);
  // Set again on each opening, because NewMap and OpenMap replace the map object.
  _objectPropertiesWindow->SetObject(EditedMap(), 0);
  _objectPropertiesWindow->ShowDialog();
  return 0;
}

int TEditorWindow::ShowObjectProperties() {
  if (!_selectedObject) return 0;
  EnsureSheet(*this);
  _objectPropertiesWindow->SetObject(_selectedObject, 0);
  _objectPropertiesWindow->ShowDialog();
  return 0;
}

int TEditorWindow::UpdatePropertiesWindow(const TGadgetEvent& event) {
  if (!_objectPropertiesWindow || !_objectPropertiesWindow->Visible()) return 0;
  // Read before the event is processed, so the test below is about the object the event was meant
  // for, even if the sheet changes its object meanwhile.
  ObjectRef shown = _objectPropertiesWindow->Object();
  // A change to the map itself may have given it another tileset, so the palette picture is loaded
  // again. Changes to a placed object skip this.
  if (_objectPropertiesWindow->ProcessEvent(event) == 1 && shown == EditedMap() && EditedMap()->Tileset)
    _mapFullTileset = FullTileset(EditedMap());
  return 0;
}

int TEditorWindow::ShowBuildMod() {
  // Made anew for each use, unlike the property sheet, which EnsureSheet keeps.
  auto dialog = NewObject<TBuildModWindow>();
  dialog->Initialize(*this);
  dialog->ShowDialog();
  return 0;
}

// The program starts itself as a server: its own file comes first, then option names and values in
// turn. The map named here is the copy that PlayMap writes, not the file being edited.
std::vector<std::string> TEditorWindow::PlayServerCommand(int port) const {
  const TEditorINIFile& cfg = Settings();
  return {ProgramFile(), "-server", "1", "-map", std::string("pak::") + PLAY_TEST_MAP, "-port", std::to_string(port),
          "-msthost", cfg.Master_Hostname, "-mstport", std::to_string(cfg.Master_Port)};
}

// Connects to this computer on the port that PlayServerCommand was given; the two must get the
// same number.
std::vector<std::string> TEditorWindow::PlayClientCommand(int port) const {
  const TEditorINIFile& cfg = Settings();
  return {ProgramFile(), "-skipintro", "1", "-autoconnect", "127.0.0.1:" + std::to_string(port),
          "-msthost", cfg.Master_Hostname, "-mstport", std::to_string(cfg.Master_Port)};
}

// Saves the map, writes a second copy for the test, starts a server on it, waits until that
// reports hosting and only then starts the client. Returns 1 when both have been started. The
// editor goes on meanwhile, and UpdatePlayTest watches the processes from Pump.
int TEditorWindow::PlayMap() {
  SaveMap(0);
  // An empty name means the requester was cancelled, and a map still marked as changed means the
  // save failed; neither is played.
  if (_mapURL.empty() || _mapModified == 1) return 0;
  // An earlier test ends before its map copy is overwritten and its process handles are replaced.
  EndPlayTest();
  std::string copy = PLAY_TEST_MAP;
  std::replace(copy.begin(), copy.end(), '\\', '/');
  copy = ProgramFolder() + "/" + copy;
  std::string error;
  CreateDir(ExtractDir(copy), true);
  if (!EditedMap()->Save(DiskPath(copy), &error)) {
    Notify("Unable to save the map to play it to '" + copy + "'.\n\n" + error, true);
    return 0;
  }
  const int port = ENet_FreeUDPPort();
  // Port 0 means that none was found. The server then stays null, the wait loop is skipped and the
  // failure branch reports it.
  _playServer = port ? TProcess::Create(PlayServerCommand(port), true) : nullptr;
  // The client joins once the server hosts; a server that ends first has
  // failed (its last lines say why in its log).
  bool hosting = false;
  const int start = MilliSecs();
  // Goes on while the server runs or still has output to read, so lines written just before it
  // ended are looked at too. The timeout bounds the wait for a server that runs but never hosts.
  while (_playServer && !hosting && (_playServer->Status() || _playServer->IOAvailable()) &&
         MilliSecs() - start < PLAY_SERVER_TIMEOUT) {
    if (_playServer->IOAvailable()) hosting = Lower(_playServer->ReadLine()).find("hosting server") != std::string::npos;
    else Delay(20);
  }
  if (hosting) _playClient = TProcess::Create(PlayClientCommand(port), false);
  // Also reached when the server hosts but the client did not start; EndPlayTest then stops the
  // server instead of leaving it running.
  if (!hosting || !_playClient) {
    EndPlayTest();
    Notify("Unable to start the game to play the map.", true);
    return 0;
  }
  Log("Playing " + _mapURL + " on a local server on port " + std::to_string(port) + ".", 3);
  return 1;
}

// Called once in each round of Pump. The server's output is read and dropped so that it does not
// pile up, at most 256 lines at a time so that a talkative server cannot hold up the editor.
int TEditorWindow::UpdatePlayTest() {
  if (!_playServer && !_playClient) return 0;
  if (_playServer)
    for (int lines = 0; lines < 256 && _playServer->IOAvailable(); ++lines) _playServer->ReadLine();
  // The client decides when the test is over: once the player closes the game, the server is
  // stopped too. A server that ends alone does not end the test.
  if (!_playClient || _playClient->Status() == 0) {
    EndPlayTest();
    Log("The play test has ended.", 3);
  }
  return 0;
}

// Stops whichever process still runs and forgets both, after which UpdatePlayTest returns at once.
// With no test running it does nothing, so PlayMap can call it first.
int TEditorWindow::EndPlayTest() {
  if (_playClient && _playClient->Status()) _playClient->Terminate();
  if (_playServer && _playServer->Status()) _playServer->Terminate();
  _playClient.reset();
  _playServer.reset();
  return 0;
}

int TEditorWindow::ToggleAreaShading() {
  _showAreaShading = _showAreaShading ? 0 : 1;
  // The areas are calculated when the shading is switched on. The button and the check mark are
  // left to the caller's SyncWindow(0).
  if (_showAreaShading == 1) EditedMap()->CalculateAreas();
  return 0;
}

int TEditorWindow::ToggleLighting() {
  _showLighting = _showLighting ? 0 : 1;
  if (_showLighting == 1) EntityList.ForEach([](const EntityRef& e) { e->GenerateLighting(); });
  return 0;
}

// Returns 1 when an object was deleted. The selection and the property sheet both let go of it, so
// neither goes on working with a disposed object.
int TEditorWindow::DeleteSelectedObject() {
  if (!_selectedObject) return 0;
  _selectedObject->Dispose();
  _selectedObject = nullptr;
  _mapModified = 1;
  if (_objectPropertiesWindow) _objectPropertiesWindow->SetObject(nullptr, 0);
  return 1;
}

// The splitters and an open property sheet see each event before the window itself does. Branches
// that change modes or options call SyncWindow(0); the quick call at the end then renews title and
// status line for the rest.
int TEditorWindow::ProcessEvent(const TGadgetEvent& event) {
  if (event.Id == EVENT_NONE) return 0;
  if (_splitter) _splitter->Poll(event);
  if (_splitter2) _splitter2->Poll(event);
  UpdatePropertiesWindow(event);

  TGadget* src = event.Source;
  const bool onMap = _mapCanvas && src == _mapCanvas.get();
  const bool onTileset = _tilesetCanvas && src == _tilesetCanvas.get();
  switch (event.Id) {
    case EVENT_TIMERTICK:
      if (_paintTimer && src == _paintTimer.get()) {
        UpdateMap();
        UpdateTileset();
        DrawCanvases();
      }
      break;
    case EVENT_MOUSEDOWN:
      // Handled before the canvas test, which would otherwise drop the press because the panel is
      // neither canvas.
      if (_colorPanel && src == _colorPanel.get()) {
        int r = _colorR, g = _colorG, b = _colorB;
        // The requester works on copies, so cancelling it leaves the current colour alone.
        if (RequestColor(r, g, b)) {
          _colorR = r, _colorG = g, _colorB = b;
          SetGadgetColor(*_colorPanel, r, g, b);
        }
        break;
      }
      if (!onMap && !onTileset) break;
      // Button 1 is the left one, 2 the right one. The release case clears _leftDown but not the
      // pressed flags, so a click that begins and ends between two timer ticks still leaves a
      // trace.
      if (event.Data == 1) {
        _leftDown = 1;
        if (onMap) _mapPressed = 1;
        if (onTileset) _tilesetPressed = 1;
      }
      // Stored before the right button is handled, because DeleteTiles gets no position passed to
      // it.
      if (onMap) _mapMouseX = event.X, _mapMouseY = event.Y;
      if (onTileset) _tilesetMouseX = event.X, _tilesetMouseY = event.Y;
      if (event.Data == 2) {
        _rightDown = 1;
        // The right button drags the view on either canvas; on the map, holding Shift deletes
        // tiles instead.
        if (onTileset) {
          _movingTileset = 1, _tilesetMoveX = event.X, _tilesetMoveY = event.Y;
        } else if (event.Mods & MODIFIER_SHIFT) {
          _deletingTiles = 1;
          DeleteTiles();
          SyncWindow(1);
        } else {
          _movingMap = 1, _mapMoveX = event.X, _mapMoveY = event.Y;
        }
      }
      break;
    case EVENT_MOUSEUP:
      if (!onMap && !onTileset) break;
      if (event.Data == 1) _leftDown = 0;
      if (event.Data == 2) {
        _rightDown = 0;
        _movingTileset = _movingMap = _deletingTiles = 0;
      }
      break;
    case EVENT_MOUSEMOVE:
      if (!onMap && !onTileset) break;
      SetPointer(TPointer::Cross);
      if (onTileset) {
        _tilesetMouseX = event.X, _tilesetMouseY = event.Y;
        if (_movingTileset) {
          // Adds only the distance since the last event and then moves the reference point. Going
          // from 10 to 14 to 20 adds 4 and then 6; without the second step the last event would
          // add 10.
          _tilesetCameraX += event.X - _tilesetMoveX, _tilesetCameraY += event.Y - _tilesetMoveY;
          _tilesetMoveX = event.X, _tilesetMoveY = event.Y;
        }
      } else {
        _mapMouseX = event.X, _mapMouseY = event.Y;
        if (_deletingTiles) {
          DeleteTiles();
        } else if (_movingMap) {
          _mapCameraX += event.X - _mapMoveX, _mapCameraY += event.Y - _mapMoveY;
          _mapMoveX = event.X, _mapMoveY = event.Y;
        }
      }
      break;
    case EVENT_MOUSEENTER:
      if (onTileset) _inTilesetCanvas = 1;
      if (onMap) _inMapCanvas = 1;
      break;
    case EVENT_MOUSELEAVE:
      if (!onMap && !onTileset) break;
      SetPointer(TPointer::Default);
      // A release over another gadget is ignored by the case above, so leaving the canvas ends the
      // drag; otherwise it would go on when the mouse came back.
      if (onTileset) _inTilesetCanvas = 0, _movingTileset = 0;
      if (onMap) _inMapCanvas = 0, _movingMap = 0, _deletingTiles = 0;
      break;
    case EVENT_KEYCHAR:
      if (onMap) _typedChars.push_back(event.Data);
      break;
    case EVENT_HOTKEYHIT:
      if (event.Data == 'S' && (event.Mods & MODIFIER_CONTROL)) {
        SaveMap(0);
      } else if (event.Data == 'H') {
        _flipH = _flipH ? 0 : 1;
        SyncWindow(0);
      } else if (event.Data == 'V') {
        _flipV = _flipV ? 0 : 1;
        SyncWindow(0);
      } else if (event.Data == HOTKEY_F5) {
        PlayMap();
      }
      break;
    case EVENT_MENUCOMMAND: {
      const int id = event.Data;
      switch (id) {
        case MENU_NEW: NewMap(); break;
        case MENU_OPEN: OpenMap(""); break;
        case MENU_SAVE: SaveMap(0); break;
        case MENU_SAVEAS: SaveMap(1); break;
        case MENU_EXIT:
          // The dialog loop ends and the program with it; the exit hook saves the settings.
          if (CheckSaveRequired()) _closed = 1;
          break;
        case MENU_TOOL_SELECT: _editTool = EDIT_TOOL_SELECT; break;
        case MENU_TOOL_PAINT: _editTool = EDIT_TOOL_PAINT; break;
        case MENU_TOOL_FILL: _editTool = EDIT_TOOL_FILL; break;
        case MENU_OBJECT_PROPERTIES: ShowObjectProperties(); break;
        case MENU_DELETE_OBJECT: DeleteSelectedObject(); break;
        case MENU_MAP_PROPERTIES: ShowMapProperties(); break;
        case MENU_SHOW_ZONE_ENCAPSULATION: ToggleAreaShading(); break;
        case MENU_SHOW_LIGHTING: ToggleLighting(); break;
        case MENU_ABOUT:
          Notify("Rotfall - SDK\nVersion " + std::to_string(VERSION) +
                 "\n\nThe map editor of Rotfall.\nMaps, tiles, collision and objects.");
          break;
        case MENU_PLAY_MAP: PlayMap(); break;
        case MENU_BUILD_MOD: ShowBuildMod(); break;
        case MENU_RENDER_MAP: SaveRenderMap(); break;
        case MENU_RANDOMISE_MAP:
          if (_randomiseMenu && MenuEnabled(*_randomiseMenu)) {
            auto randomiser = NewObject<TMapRandomiser>();
            // The clock as seed makes each run start from a different number.
            randomiser->Seed = MilliSecs();
            randomiser->Generate(EditedMap());
          }
          break;
        default:
          // The number's distance from the first entry is the layer: MENU_LAYER_1 + 2 gives 2, the
          // entry "Layer 3". Modes work the same way.
          if (id >= MENU_LAYER_1 && id <= MENU_LAYER_5) _editLayer = id - MENU_LAYER_1;
          if (id >= MENU_MODE_TILEMAP && id <= MENU_MODE_OBJECT) _editMode = id - MENU_MODE_TILEMAP;
          break;
      }
      SyncWindow(0);
      break;
    }
    case EVENT_GADGETACTION:
      if (_fileTreeView && src == _fileTreeView.get()) {
        // The event may carry its node; if not, the selected one is used.
        GadgetRef node = event.Extra ? event.Extra : SelectedTreeViewNode(*_fileTreeView);
        // Null for a node that carries no file entry, so such a node does nothing when activated.
        // Folders are passed over as well.
        auto file = node ? std::dynamic_pointer_cast<TEditorFile>(node->Extra) : nullptr;
        if (file && !file->IsFolder) {
          // Maps open in this window, with the usual question about unsaved changes; other files
          // are handed to the system through OpenURL.
          if (Lower(ExtractExt(file->Path)) == "map") {
            OpenMap(file->Path);
          } else {
            OpenURL(ResolvePath(file->Path));
          }
        }
      } else if (_toolbar && src == _toolbar.get()) {
        const int i = event.Data;
        if (i == TOOLBAR_NEW) NewMap();
        else if (i == TOOLBAR_OPEN) OpenMap("");
        else if (i == TOOLBAR_SAVE) SaveMap(0);
        else if (i >= TOOLBAR_MODE && i <= TOOLBAR_MODE + 2) _editMode = i - TOOLBAR_MODE;
        else if (i >= TOOLBAR_LAYER && i <= TOOLBAR_LAYER + 4) _editLayer = i - TOOLBAR_LAYER;
        else if (i >= TOOLBAR_TOOL && i <= TOOLBAR_TOOL + 2) _editTool = i - TOOLBAR_TOOL;
        else if (i == TOOLBAR_MAP_PROPERTIES) ShowMapProperties();
        else if (i == TOOLBAR_OBJECT_PROPERTIES) ShowObjectProperties();
        else if (i == TOOLBAR_DELETE_OBJECT) DeleteSelectedObject();
        else if (i == TOOLBAR_ZONES) ToggleAreaShading();
        else if (i == TOOLBAR_LIGHTING) ToggleLighting();
        else if (i == TOOLBAR_PLAY) PlayMap();
        SyncWindow(0);
      } else if (_flipComboBox && src == _flipComboBox.get()) {
        const int item = event.Data;
        // Undoes the packing in SyncWindow: item 3 sets both flags, item 0 clears both.
        _flipH = (item == 1 || item == 3) ? 1 : 0;
        _flipV = (item == 2 || item == 3) ? 1 : 0;
        SyncWindow(0);
      }
      break;
    default:
      break;
  }
  SyncWindow(1);
  return 0;
}

// One round of the editor: play test, waiting events, then a request to end the program. Returns 0
// once the window is closed, which ends the loop in ShowDialog.
int TEditorWindow::Pump() {
  PollGadgetSystem();
  UpdatePlayTest();
  TGadgetEvent event;
  // Testing _closed before each event leaves the rest of the queue alone once the exit command has
  // been given.
  while (!_closed && PollGadgetEvent(event)) {
    // Only the main window's close button is handled here; the same event from another window goes
    // on to ProcessEvent, which passes it to the property sheet.
    if (event.Id == EVENT_WINDOWCLOSE && _window && event.Source == _window.get()) {
      if (CheckSaveRequired()) {
        _closed = 1;
        break;
      }
      continue;
    }
    ProcessEvent(event);
  }
  if (AppTerminate()) {
    // SIGTERM or SIGINT: nobody is there to answer, so unsaved work goes
    // into a recovery copy beside the map, never over it.
    SaveRecoveryCopy();
    _closed = 1;
  }
  return _closed ? 0 : 1;
}

int TEditorWindow::ShowDialog() {
  if (!_created) Create();
  ShowGadget(*_window);
  // Comes before the start map: OpenMap leaves the edited map alone when a file cannot be read, so
  // a bad start map still leaves an empty map to work on.
  NewMap();
  if (!Settings().Game_StartMap.empty()) OpenMap(Settings().Game_StartMap);
  while (Pump()) Delay(1);
  // Only hidden; the destructor frees the window.
  HideGadget(*_window);
  return 0;
}
