// The map editor's main window in this process, on a staged installation
// under the test run's X server: its commands, menus and toolbar driven by
// the toolkit's own events, the canvas tools through the canvas's mouse
// events and the polled tool step, and the maps it saves read back with
// TMap::Load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "EditorFixture.h"
#include "core/GraphicsSetup.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "platform/Clock.h"
#include "platform/Gadgets.h"
#include "platform/System.h"
#include "world/Decal.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

using namespace editor_test;

namespace {

const char* const TILESET = "pak::Bin\\Graphics\\Tilesets\\Bunker.ini";

// Gives each test an open editor window with a new map, and helpers that turn map or palette cells
// into mouse events. A helper injects an event, lets the window process it and then takes the tool
// step itself, as the paint timer that would do so is filtered out by Drain. Tests that choose no
// layer expect the tools to work on layer 2.
class EditorWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so without
    // this check a window would be opened with no toolkit running.
    if (!Ready()) return;
    OpenEditorWindow();
    // The real pointer stays away: only the tests' own pointer events count.
    ParkPointer();
    w->NewMap();
    // Opening the window can bring events with some delay. Several rounds with short pauses take
    // them off the queue before a test injects its own.
    for (int i = 0; i < 10; ++i) {
      Drain();
      Delay(5);
    }
  }

  TMap& Map() { return *MapEditor->_map; }
  int TW() { return w->TileWidth(); }
  int TH() { return w->TileHeight(); }
  // Canvas pixel of a map cell's centre.
  int CX(int cell) { return cell * TW() + TW() / 2 + w->_mapCameraX; }
  // With tiles 32 pixels high and a camera offset of 0, cell 2 has its centre at 2 * 32 + 16 = 80.
  int CY(int cell) { return cell * TH() + TH() / 2 + w->_mapCameraY; }

  // Takes one tool step per event. The step looks at the current mouse state, so a press and a
  // release queued together could pass unnoticed.
  void MapMouse(int id, int cx, int cy, int button = 1, int mods = 0) {
    InjectMouse(*w->_mapCanvas, id, CX(cx), CY(cy), button, mods);
    Drain();
    w->UpdateMap();
  }
  // Press at one cell, drag to another, release.
  void MapDrag(int x0, int y0, int x1, int y1) {
    InjectMouse(*w->_mapCanvas, EVENT_MOUSEENTER, CX(x0), CY(y0), 0);
    // The pointer is brought to the start cell before the press, so that the press does not also
    // count as a movement.
    MapMouse(EVENT_MOUSEMOVE, x0, y0);
    MapMouse(EVENT_MOUSEDOWN, x0, y0);
    MapMouse(EVENT_MOUSEMOVE, x1, y1);
    MapMouse(EVENT_MOUSEUP, x1, y1);
  }
  // Selects the palette frames from one cell to another, both included, by a drag on the tileset's
  // canvas.
  void PickPalette(int x0, int y0, int x1, int y1) {
    auto& ts = *Map().Tileset;
    // Frames in the palette are spaced apart, so the distance between them is the frame size plus
    // the gap. With frames 32 wide and a gap of 1, cell 2 is clicked at 2 * 33 + 16 = 82.
    const int cw = ts.Width + ts.HSpace, ch = ts.Height + ts.VSpace;
    auto at = [&](int id, int x, int y) {
      InjectMouse(*w->_tilesetCanvas, id, x * cw + cw / 2, y * ch + ch / 2, 1);
      Drain();
      w->UpdateTileset();
    };
    InjectMouse(*w->_tilesetCanvas, EVENT_MOUSEENTER, 1, 1, 0);
    at(EVENT_MOUSEMOVE, x0, y0);
    at(EVENT_MOUSEDOWN, x0, y0);
    at(EVENT_MOUSEMOVE, x1, y1);
    at(EVENT_MOUSEUP, x1, y1);
  }
  // Looks the frame up by the pixel of its corner, with the same spacing as PickPalette, so the
  // expected frames do not depend on how many columns the tileset has.
  int PaletteFrame(int x, int y) {
    auto& ts = *Map().Tileset;
    return ts.GetFrameByPosition(x * (ts.Width + ts.HSpace), y * (ts.Height + ts.VSpace));
  }
  // Returns a reference to the map's own tile: writing through it edits the map directly, without
  // a tool and without marking the map as changed.
  MapTileRef Tile(int layer, int x, int y) { return Map().LayerAt(layer)->TileAt(x, y); }
  // Answers the next file requester with this path.
  void AnswerFile(const std::string& path) {
    // The path is captured by value, as the caller's string may be gone when the requester opens.
    // The answer stays in force until another is set or TearDown removes it.
    SetFileRequester([path](std::string_view, std::string_view, bool) { return path; });
  }
};

TEST_F(EditorWindowTest, OpensTheStagedHubAndShowsItInTheTitle) {
  ASSERT_EQ(w->OpenMap("pak::Bin\\Maps\\hub.map"), 1);
  EXPECT_EQ(GetMapLayerCount(Map()), 5);
  ASSERT_TRUE(Map().Tileset);
  EXPECT_TRUE(w->_mapFullTileset);
  EXPECT_EQ(GadgetText(*w->_window), "Rotfall SDK - hub.map");
  EXPECT_GT(EntityList.Count(), 0u);
  // The first change marks the title, a save clears it again.
  w->_mapMouseX = CX(2), w->_mapMouseY = CY(2);
  // No mouse event is sent here, so the pointer position that DeleteTiles works from was filled in
  // by hand above.
  w->DeleteTiles();
  w->SyncWindow(1);
  EXPECT_EQ(GadgetText(*w->_window), "Rotfall SDK - hub.map*");
  // The map already has a location, so saving with 0 goes there without a file requester; none is
  // set up at this point.
  ASSERT_EQ(w->SaveMap(0), 1);
  EXPECT_EQ(GadgetText(*w->_window), "Rotfall SDK - hub.map");
}

TEST_F(EditorWindowTest, PaintRepeatsThePalettePatternAndTheSavedMapReadsBack) {
  ASSERT_EQ(w->OpenMap("pak::Bin\\Maps\\hub.map"), 1);
  PickPalette(0, 0, 1, 0);
  EXPECT_EQ(w->_tileSelectionStartX, 0);
  EXPECT_EQ(w->_tileSelectionEndX, 1);
  InjectMenuCommand(*w->_window, MENU_TOOL_PAINT);
  Drain();
  ASSERT_EQ(w->_editTool, EDIT_TOOL_PAINT);
  const int f0 = PaletteFrame(0, 0), f1 = PaletteFrame(1, 0);
  // With two equal frames the alternating pattern below could not be told from a plain fill.
  ASSERT_NE(f0, f1);
  // The drag sends a single move from cell 1 to cell 5, so the tool has to fill cells 2 to 4, over
  // which no event ever came.
  MapDrag(1, 1, 5, 1);
  // The pattern counts from the pressed cell, not from the edge of the map: cell 1 gets the first
  // frame, cell 2 the second, cell 3 the first again.
  const int expected[] = {f0, f1, f0, f1, f0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Tile(2, 1 + i, 1)->Frame, expected[i]) << "cell " << 1 + i;
  EXPECT_EQ(w->_mapModified, 1);

  const std::string saved = inst + "/Bin/Maps/edited.map";
  AnswerFile(saved);
  // With 1 the requester is asked for a new name although the map has a location already.
  ASSERT_EQ(w->SaveMap(1), 1);
  EXPECT_EQ(w->_mapURL, saved);
  // A separate map is loaded, so the comparison sees what the file holds and not what is still in
  // memory.
  auto reread = CreateMap();
  std::string error;
  ASSERT_EQ(reread->Load(saved, &error), 1) << error;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reread->LayerAt(2)->TileAt(1 + i, 1)->Frame, expected[i]);
  EXPECT_EQ(reread->Name, Map().Name);
}

TEST_F(EditorWindowTest, FloodFillStopsAtDifferentFramesInMapModeAndCollisionInCollisionMode) {
  // A fresh 16 x 14 map: a wall of frame 7 across column 5 and a collision
  // wall across row 4.
  for (int y = 0; y < 14; ++y) Tile(2, 5, y)->Frame = 7;
  for (int x = 0; x < 16; ++x) Tile(2, x, 4)->CollisionFrame = 9;
  // A selection of one frame, so the fill writes the same number everywhere.
  PickPalette(2, 0, 2, 0);
  const int paint = PaletteFrame(2, 0);
  w->_editTool = EDIT_TOOL_FILL;
  // A drag that ends where it began is a plain click.
  MapDrag(0, 0, 0, 0);
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 14; ++y) {
      // The fill covers columns 0 to 4 over their full height: the collision wall in row 4 does
      // not stop it in map mode. The wall keeps 7, and the tiles behind it stay empty at -1.
      const int want = x < 5 ? paint : x == 5 ? 7 : -1;
      ASSERT_EQ(Tile(2, x, y)->Frame, want) << x << "," << y;
    }

  InjectToolbarClick(*w->_toolbar, TOOLBAR_MODE + EDIT_MODE_COLLISION);
  Drain();
  ASSERT_EQ(w->_editMode, EDIT_MODE_COLLISION);
  SelectGadgetItem(*w->_collisionComboBox, 1);  // "Solid"
  MapDrag(10, 10, 10, 10);
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 14; ++y) {
      // Now the roles are swapped: the fill runs under the frame wall in column 5 and is stopped
      // by row 4. That row keeps its 9, and the rows above stay untouched.
      const bool below = y > 4;
      EXPECT_EQ(Tile(2, x, y)->CollisionFrame, below ? paint : y == 4 ? 9 : -1) << x << "," << y;
      // Entry 1 of the list is stored as mode 0, while -1 means no collision. Row 4 shows -1
      // because the test gave it a collision frame but no mode.
      EXPECT_EQ(Tile(2, x, y)->CollisionMode, below ? 0 : -1) << x << "," << y;
    }
}

TEST_F(EditorWindowTest, FloodFillCoversALargeLayerWithoutRecursion) {
  // 400 x 300 makes 120000 cells to fill, far too many for one nested call per cell. All layers
  // are resized so that they keep the same size.
  for (const MapLayerRef& layer : Map().Layers) layer->Resize(400, 300);
  PickPalette(0, 0, 1, 1);
  w->_editTool = EDIT_TOOL_FILL;
  MapDrag(0, 0, 0, 0);
  // The 2 x 2 pattern starts at cell (0, 0), so the odd cell (399, 299) gets the frame at (1, 1)
  // and the even cell (398, 298) the one at (0, 0).
  EXPECT_EQ(Tile(2, 399, 299)->Frame, PaletteFrame(1, 1));
  EXPECT_EQ(Tile(2, 398, 298)->Frame, PaletteFrame(0, 0));
}

TEST_F(EditorWindowTest, DraggedBlockCopiesItsTilesAndObjectsAndStaysOnTheMap) {
  w->_editTool = EDIT_TOOL_SELECT;
  Tile(2, 2, 2)->Frame = 11, Tile(2, 3, 2)->Frame = 12;
  Tile(2, 4, 2)->Frame = 13;  // crossed by the block, restored afterwards
  auto note = NewObject<TNote>();
  // The note lies in cell (2, 2), inside the block, and so must travel with it.
  note->X = float(2 * TW()), note->Y = float(2 * TH());
  note->BoundingBoxWidth = 4, note->BoundingBoxHeight = 4;
  MapDrag(2, 2, 3, 2);  // select the two cells
  // The first drag began with nothing selected and made a selection. The next one begins inside it
  // and therefore moves the block.
  ASSERT_EQ(w->_selectedMap, 1);
  MapDrag(2, 2, 6, 2);  // drag four cells right, through column 4
  EXPECT_EQ(Tile(2, 6, 2)->Frame, 11);
  EXPECT_EQ(Tile(2, 7, 2)->Frame, 12);
  EXPECT_EQ(Tile(2, 4, 2)->Frame, 13);
  EXPECT_EQ(Tile(2, 2, 2)->Frame, 11);  // the start keeps what it held when the drag began
  EXPECT_EQ(Tile(2, 3, 2)->Frame, 12);
  // Objects move by the same distance as the tiles: four cells, from column 2 to column 6.
  EXPECT_FLOAT_EQ(note->X, float(6 * TW()));
  EXPECT_EQ(w->_mapSelectionStartX, 6);
  EXPECT_EQ(w->_mapSelectionEndX, 7);
  // A drag that would push a corner off the map is refused.
  MapDrag(6, 2, 15, 2);
  // The block spans columns 6 and 7. Nine cells further its end would be in column 16, past the
  // last column 15, so the selection and the tiles stay where they are.
  EXPECT_EQ(w->_mapSelectionStartX, 6);
  EXPECT_EQ(Tile(2, 15, 2)->Frame, -1);
}

TEST_F(EditorWindowTest, ShiftRightDragErasesFramesOrOnlyCollision) {
  auto set = [&](int x) {
    auto t = Tile(2, x, 3);
    // Every field starts with a value other than the cleared one, so each check below can tell an
    // erased field from one left alone.
    t->Frame = 5, t->CollisionFrame = 6, t->CollisionMode = 0, t->Alpha = 0.5f, t->FlipHorizontal = 1;
  };
  for (int x = 0; x < 4; ++x) set(x);
  w->_editMode = EDIT_MODE_COLLISION;
  InjectMouse(*w->_mapCanvas, EVENT_MOUSEENTER, CX(0), CY(3), 0);
  MapMouse(EVENT_MOUSEDOWN, 0, 3, 2, MODIFIER_SHIFT);
  // The move carries neither button nor modifier: the erasing lasts from the press to the release,
  // whatever the events in between say.
  MapMouse(EVENT_MOUSEMOVE, 1, 3, 0);
  MapMouse(EVENT_MOUSEUP, 1, 3, 2);
  MapMouse(EVENT_MOUSEMOVE, 2, 3, 0);  // released: no more erasing
  EXPECT_EQ(Tile(2, 0, 3)->CollisionFrame, -1);
  EXPECT_EQ(Tile(2, 1, 3)->CollisionMode, -1);
  // In collision mode the picture of an erased tile is kept.
  EXPECT_EQ(Tile(2, 1, 3)->Frame, 5);
  EXPECT_EQ(Tile(2, 2, 3)->CollisionFrame, 6);

  w->_editMode = EDIT_MODE_MAP;
  MapMouse(EVENT_MOUSEDOWN, 3, 3, 2, MODIFIER_SHIFT);
  MapMouse(EVENT_MOUSEUP, 3, 3, 2);
  // Map mode does the reverse: frame, alpha and flip go back to their defaults, and the collision
  // frame stays.
  EXPECT_EQ(Tile(2, 3, 3)->Frame, -1);
  EXPECT_FLOAT_EQ(Tile(2, 3, 3)->Alpha, 1.0f);
  EXPECT_EQ(Tile(2, 3, 3)->FlipHorizontal, 0);
  EXPECT_EQ(Tile(2, 3, 3)->CollisionFrame, 6);
}

TEST_F(EditorWindowTest, SavingOverAMapKeepsEachOldVersionAsTheNextBackup) {
  const std::string target = inst + "/Bin/Maps/keep.map";
  AnswerFile(target);
  ASSERT_EQ(w->SaveMap(1), 1);
  // Two backups are there already, so the next free number is 2. Neither has to be a real map, as
  // just the names count.
  std::ofstream(target + ".0.bak") << "zero";
  std::ofstream(target + ".1.bak") << "one";
  std::string before;
  {
    std::ifstream in(target, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  Tile(2, 0, 0)->Frame = 3;
  // The tile was changed directly, not by a tool, so the mark has to be set by hand.
  w->_mapModified = 1;
  ASSERT_EQ(w->SaveMap(0), 1);
  std::ifstream in(target + ".2.bak", std::ios::binary);
  ASSERT_TRUE(in) << "no third backup";
  // The backup must hold the bytes from before the save, not the new map.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  auto reread = CreateMap();
  ASSERT_EQ(reread->Load(target), 1);
  EXPECT_EQ(reread->LayerAt(2)->TileAt(0, 0)->Frame, 3);
}

TEST_F(EditorWindowTest, AFailedSaveKeepsTheMapMarkedAsChanged) {
  // A folder takes up the chosen name, so the file cannot be opened for writing, whatever rights
  // the tests run with.
  fs::create_directories(inst + "/Bin/Maps/folder.map");
  AnswerFile(inst + "/Bin/Maps/folder.map");
  w->_mapModified = 1;
  EXPECT_EQ(w->SaveMap(1), 0);
  EXPECT_EQ(w->_mapModified, 1);
  // The new map was never saved, and the failed attempt must not leave its path behind, or the
  // next save would go there without asking.
  EXPECT_EQ(w->_mapURL, "");
  EXPECT_EQ(GadgetText(*w->_window).back(), '*');
}

TEST_F(EditorWindowTest, CancelledRequestersChangeNothing) {
  // An empty path is how a requester reports that it was cancelled.
  SetFileRequester([](std::string_view, std::string_view, bool) { return std::string(); });
  w->_mapModified = 1;
  // Holding the old map keeps it alive, so a new one cannot appear at the same address and pass
  // for it in the comparison.
  MapRef before = MapEditor->_map;
  EXPECT_EQ(w->SaveMap(0), 0);
  EXPECT_EQ(w->OpenMap(""), 0);
  EXPECT_EQ(w->PlayMap(), 0);  // never saved: asks, cancelled, starts nothing
  EXPECT_EQ(w->SaveRenderMap(), 0);
  EXPECT_EQ(MapEditor->_map, before);
  EXPECT_EQ(w->_mapModified, 1);
}

TEST_F(EditorWindowTest, ABadMapFileLeavesTheEditedMapAsItWas) {
  ASSERT_EQ(w->OpenMap("pak::Bin\\Maps\\hub.map"), 1);
  MapRef before = MapEditor->_map;
  const size_t entities = EntityList.Count();
  // The last case is cut off after three bytes. Its length is given explicitly because a string
  // made from the literal alone would end at the first zero byte.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty.map", ""}, {"text.map", "this is not a map"}, {"short.map", std::string("\x04\x00\x00", 3)}};
  for (const auto& c : cases) {
    std::ofstream(inst + "/Bin/Maps/" + c.name, std::ios::binary) << c.bytes;
    EXPECT_EQ(w->OpenMap(std::string("Bin\\Maps\\") + c.name), 0) << c.name;
    EXPECT_EQ(MapEditor->_map, before) << c.name;
    // A load that fails must neither leave objects of its own in the list nor clear those of the
    // map being edited.
    EXPECT_EQ(EntityList.Count(), entities) << c.name;
    EXPECT_EQ(w->_mapURL, "pak::Bin\\Maps\\hub.map") << c.name;
  }
  EXPECT_EQ(w->OpenMap("Bin\\Maps\\missing.map"), 0);
  EXPECT_EQ(MapEditor->_map, before);
}

TEST_F(EditorWindowTest, MenusAndToolbarSetModesLayersAndTools) {
  // The pointer to a member lets one loop check a different field of the window for each command.
  const struct {
    int menu;
    int32_t TEditorWindow::*field;
    int value;
  } cases[] = {
      {MENU_TOOL_SELECT, &TEditorWindow::_editTool, EDIT_TOOL_SELECT},
      {MENU_TOOL_FILL, &TEditorWindow::_editTool, EDIT_TOOL_FILL},
      {MENU_LAYER_5, &TEditorWindow::_editLayer, 4},
      {MENU_LAYER_1, &TEditorWindow::_editLayer, 0},
      {MENU_MODE_OBJECT, &TEditorWindow::_editMode, EDIT_MODE_OBJECT},
      {MENU_MODE_COLLISION, &TEditorWindow::_editMode, EDIT_MODE_COLLISION},
  };
  for (const auto& c : cases) {
    InjectMenuCommand(*w->_window, c.menu);
    Drain();
    EXPECT_EQ((*w).*c.field, c.value) << "menu " << c.menu;
  }
  // The marks follow the last command of each group in the table: the fill tool, layer 1 and
  // collision mode.
  EXPECT_TRUE(MenuChecked(*w->_toolMenus[EDIT_TOOL_FILL]));
  EXPECT_FALSE(MenuChecked(*w->_toolMenus[EDIT_TOOL_SELECT]));
  EXPECT_TRUE(MenuChecked(*w->_layerMenus[0]));
  EXPECT_TRUE(GadgetItemSelected(*w->_toolbar, TOOLBAR_MODE + EDIT_MODE_COLLISION));
  EXPECT_FALSE(GadgetItemSelected(*w->_toolbar, TOOLBAR_MODE + EDIT_MODE_OBJECT));
  // The lists follow the mode: while collision is edited its list can be used, and the one for
  // flipping cannot.
  EXPECT_FALSE(GadgetDisabled(*w->_collisionComboBox));
  EXPECT_TRUE(GadgetDisabled(*w->_flipComboBox));

  // Both clicks are queued before one Drain, which must handle them in order. Layers count from 0,
  // so offset 3 is the fourth layer.
  InjectToolbarClick(*w->_toolbar, TOOLBAR_LAYER + 3);
  InjectToolbarClick(*w->_toolbar, TOOLBAR_TOOL + EDIT_TOOL_PAINT);
  Drain();
  EXPECT_EQ(w->_editLayer, 3);
  EXPECT_EQ(w->_editTool, EDIT_TOOL_PAINT);
  EXPECT_FALSE(MenuEnabled(*w->_randomiseMenu));

  // Object mode shows the trees instead of the palette; properties and delete need a selection.
  InjectMenuCommand(*w->_window, MENU_MODE_OBJECT);
  Drain();
  EXPECT_TRUE(GadgetHidden(*w->_tilesetCanvas));
  EXPECT_FALSE(GadgetHidden(*w->_fileTreeView));
  // A new map has no selected object, so there is nothing to delete yet.
  EXPECT_FALSE(MenuEnabled(*w->_deleteObjectMenu));
}

TEST_F(EditorWindowTest, HotKeysFlipAndObjectsAreSelectedMovedAndDeleted) {
  TGadgetEvent key;
  key.Id = EVENT_HOTKEYHIT;
  key.Source = w->_window.get();
  key.Data = 'H';
  w->ProcessEvent(key);
  EXPECT_EQ(w->_flipH, 1);
  EXPECT_EQ(SelectedGadgetItem(*w->_flipComboBox), 1);
  key.Data = 'V';
  w->ProcessEvent(key);
  // The list combines both flips: horizontal alone was entry 1, and adding vertical to it gives
  // entry 3.
  EXPECT_EQ(SelectedGadgetItem(*w->_flipComboBox), 3);

  auto note = NewObject<TNote>();
  note->Image = Map().Tileset;  // any picture: only pictured objects can be picked
  note->X = 40, note->Y = 40, note->LayerIndex = 2;
  note->BoundingBoxWidth = 16, note->BoundingBoxHeight = 16;
  w->_editMode = EDIT_MODE_OBJECT;
  w->_editTool = EDIT_TOOL_PAINT;
  InjectMouse(*w->_mapCanvas, EVENT_MOUSEENTER, 45, 45, 0);
  // Works in canvas pixels rather than cells, because objects move on a finer grid than tiles.
  auto at = [&](int id, int x, int y) {
    InjectMouse(*w->_mapCanvas, id, x, y, 1);
    Drain();
    w->UpdateMap();
  };
  at(EVENT_MOUSEMOVE, 45, 45);
  at(EVENT_MOUSEDOWN, 45, 45);
  ASSERT_EQ(w->_selectedObject, note);
  at(EVENT_MOUSEMOVE, 67, 58);
  at(EVENT_MOUSEUP, 67, 58);
  // Moved by (22, 13) and snapped to the 4-pixel grid.
  EXPECT_FLOAT_EQ(note->X, 60);
  // The snap goes downwards: 40 + 13 = 53 becomes 52, and 40 + 22 = 62 becomes 60, not 64.
  EXPECT_FLOAT_EQ(note->Y, 52);
  // Typing edits the selected note.
  for (int c : {int('!'), 8, 8, 13, int('x')}) {
    TGadgetEvent typed;
    typed.Id = EVENT_KEYCHAR;
    typed.Source = w->_mapCanvas.get();
    typed.Data = c;
    w->ProcessEvent(typed);
  }
  w->UpdateMap();
  // The note begins as "Insert Text Here". The exclamation mark is added, two backspaces (8) take
  // it and the last "e" away, return (13) starts a new line and the "x" follows.
  EXPECT_EQ(note->_text, "Insert Text Her\nx");
  EXPECT_TRUE(MenuEnabled(*w->_deleteObjectMenu));
  InjectMenuCommand(*w->_window, MENU_DELETE_OBJECT);
  Drain();
  EXPECT_FALSE(w->_selectedObject);
  // The test's own reference keeps the note alive, so its pointer is still valid for asking the
  // list.
  EXPECT_FALSE(EntityList.Contains(note.get()));
}

// Play Map runs a local server on the copy of the edited map (a name no
// archive holds) and a client that joins it, both with the editor's master.
TEST_F(EditorWindowTest, PlayMapRunsTheEditedCopyOnALocalServerWithTheEditorsMaster) {
  MapEditor->_configFile->Master_Hostname = "master.example";
  MapEditor->_configFile->Master_Port = 4321;
  // The commands are just built and compared here; no program is started. The client must join on
  // the same port the server is given.
  EXPECT_EQ(w->PlayServerCommand(27015),
            (std::vector<std::string>{ProgramFile(), "-server", "1", "-map", "pak::Bin\\Maps\\editor_playtest.map",
                                      "-port", "27015", "-msthost", "master.example", "-mstport", "4321"}));
  EXPECT_EQ(w->PlayClientCommand(27015),
            (std::vector<std::string>{ProgramFile(), "-skipintro", "1", "-autoconnect", "127.0.0.1:27015",
                                      "-msthost", "master.example", "-mstport", "4321"}));
}

TEST_F(EditorWindowTest, FileTreeListsBinWithPicturesDescriptionsAndSounds) {
  // Rebuilt over a known folder: a picture with its description shows once.
  fs::create_directories(inst + "/Bin/Zz/.svn");
  // One letter is no real sound, so the entry is recognised by its file name and not by its
  // content.
  std::ofstream(inst + "/Bin/Zz/sound.ogg") << "x";
  // This picture has no description beside it and must be listed itself, while Bunker.png is
  // represented by Bunker.ini.
  fs::copy_file(inst + "/Bin/Graphics/Tilesets/Bunker.png", inst + "/Bin/Zz/lone.png");
  // The loop walks a copy, so the list itself may change while its entries are disposed.
  for (const EditorFileRef& f : std::vector<EditorFileRef>(EditorFiles())) f->Dispose();
  w->GetEditorFiles("Bin", nullptr);
  PixmapRef strip = w->CreateEditorFileIconStrip();
  // The icons wrap into rows: the archive's files are more than one row of
  // the largest picture holds.
  ASSERT_TRUE(strip);
  // Two icons come before those of the files, which is why the first file has icon 2.
  const int cells = int(EditorFiles().size()) + 2, row = TEditorWindow::ICON_STRIP_ROW;
  ASSERT_GT(cells, row);
  EXPECT_EQ(strip->Width(), row * 20);
  // Rounds up to whole rows: 250 cells in rows of 100 would need (250 + 99) / 100 = 3.
  EXPECT_EQ(strip->Height(), (cells + row - 1) / row * 20);
  const EditorFileRef last = EditorFiles().back();
  // The icon must lie beyond the first row, or the pixel check below would not test the wrapping.
  ASSERT_GE(last->IconID, row);
  int inked = 0;
  // Counts the pixels that are not fully transparent in the icon's 20 x 20 cell, whose column is
  // the remainder and whose row is the quotient of its number.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      inked += (strip->ReadPixel(last->IconID % row * 20 + x, last->IconID / row * 20 + y) >> 24) != 0;
  EXPECT_GT(inked, 0) << "the last file's icon is in its row";
  auto find = [](const std::string& path) -> EditorFileRef {
    for (const EditorFileRef& f : EditorFiles())
      if (f->Path == path) return f;
    return nullptr;
  };
  EXPECT_TRUE(find("Bin\\Maps\\hub.map"));
  EXPECT_FALSE(find("Bin\\Zz\\.svn"));
  EXPECT_FALSE(find("Bin\\Graphics\\Tilesets\\Bunker.png"));
  ASSERT_TRUE(find("Bin\\Graphics\\Tilesets\\Bunker.ini"));
  EXPECT_EQ(find("Bin\\Graphics\\Tilesets\\Bunker.ini")->IsImage, 1);
  EXPECT_EQ(find("Bin\\Zz\\lone.png")->IsImage, 1);
  EXPECT_EQ(find("Bin\\Zz\\sound.ogg")->IsSound, 1);
  // Folders are entries too, and a file refers to its folder's entry through a weak reference.
  EXPECT_EQ(find("Bin\\Zz\\sound.ogg")->Parent.lock(), find("Bin\\Zz"));
  EXPECT_EQ(EditorFiles()[0]->IconID, 2);

  // The tree the window built holds the same files under "Bin"; choosing a map opens it.
  GadgetRef bin = TreeViewChildren(*TreeViewRoot(*w->_fileTreeView)).at(0);
  EXPECT_EQ(TreeNodeText(*bin), "Bin");
  GadgetRef maps;
  for (const GadgetRef& node : TreeViewChildren(*bin))
    if (TreeNodeText(*node) == "Maps") maps = node;
  ASSERT_TRUE(maps);
  GadgetRef hub;
  for (const GadgetRef& node : TreeViewChildren(*maps))
    if (TreeNodeText(*node) == "hub.map") hub = node;
  ASSERT_TRUE(hub);
  // The event carries the chosen tree node in Extra, which is how the window learns which file is
  // meant.
  TGadgetEvent chosen;
  chosen.Id = EVENT_GADGETACTION;
  chosen.Source = w->_fileTreeView.get();
  chosen.Extra = hub;
  w->ProcessEvent(chosen);
  EXPECT_EQ(w->_mapURL, "Bin\\Maps\\hub.map");
}

TEST_F(EditorWindowTest, RenderMapWritesTheWholeMapInCanvasBlocks) {
  ASSERT_EQ(w->OpenMap("pak::Bin\\Maps\\hub.map"), 1);
  // A canvas smaller than the map: the picture is put together from blocks.
  SetGadgetShape(*w->_mapCanvas, GadgetX(*w->_mapCanvas), 0, 300, 200);
  const std::string png = root + "/hub.png";
  AnswerFile(png);
  ASSERT_EQ(w->SaveRenderMap(), 1);
  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::string error;
  PixmapRef picture = LoadPNG(bytes, error);
  ASSERT_TRUE(picture) << error;
  EXPECT_EQ(picture->Width(), GetMapWidth(Map(), 1));
  EXPECT_EQ(picture->Height(), GetMapHeight(Map(), 1));
  EXPECT_GT(picture->Width(), ClientWidth(*w->_mapCanvas));  // more than one block
  // The hub's tiles cover its picture: not the blue backdrop everywhere.
  int backdrop = 0;
  for (int y = 0; y < picture->Height(); y += 7)
    for (int x = 0; x < picture->Width(); x += 7) backdrop += (picture->ReadPixel(x, y) & 0xFFFFFF) == 0x0080FF;
  // One pixel in 49 is looked at, so width * height / 49 is about the number of samples, and fewer
  // than half of them may show the backdrop.
  EXPECT_LT(backdrop, picture->Width() * picture->Height() / 49 / 2);
  // This global switch must be off again after the picture is made, as it would otherwise affect
  // later drawing.
  EXPECT_EQ(RenderAllEntities, 0);
}

TEST_F(EditorWindowTest, CanvasesShowTheMapAndTheWindowDrawsOnScreen) {
  ASSERT_EQ(w->OpenMap("pak::Bin\\Maps\\hub.map"), 1);
  ASSERT_EQ(w->DrawMapCanvas(), 1);
  PixmapRef shown = CanvasPixmap(*w->_mapCanvas);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Width(), ClientWidth(*w->_mapCanvas));
  // The map's first tile is drawn at the canvas's corner (the border aside).
  TMap& map = Map();
  // A canvas with one flat fill would give a single colour. Starting at pixel 2 keeps the border
  // out of the count.
  std::set<uint32_t> colours;
  for (int y = 2; y < std::min(shown->Height(), GetMapHeight(map, 1)); y += 5)
    for (int x = 2; x < std::min(shown->Width(), GetMapWidth(map, 1)); x += 5) colours.insert(shown->ReadPixel(x, y));
  EXPECT_GT(colours.size(), 3u);
  // Showing a window takes the display some time, so events are handled for at least 100 ms before
  // the screen is read.
  for (int i = 0; i < 20; ++i) {
    PollGadgetSystem();
    Delay(5);
  }
  PixmapRef screen = GrabWindowPixmap(*w->_window);
  // Reading the screen depends on the display. The checks of the canvas have already run by then,
  // so skipping loses just the last comparison.
  if (!screen) GTEST_SKIP() << "the window cannot be read back here";
  EXPECT_EQ(screen->Width(), ClientWidth(*w->_window));
}

TEST_F(EditorWindowTest, SplitterBarStaysInsideItsGroup) {
  TSplitter& s = *w->_splitter;
  const int width = ClientWidth(*s.group);
  s.Position(100);
  EXPECT_EQ(s.pos, 100);
  EXPECT_EQ(GadgetWidth(*s.gadget0), 100 - TSplitter::SPLITWIDTH);
  // Move is relative to the current position: 100 - 500 would be -400 and is held at 0.
  s.Move(-500);
  EXPECT_EQ(s.pos, 0);
  s.Move(width * 2);
  // The right end is held 7 pixels short of the group's width: in a group of 800 pixels the bar
  // stops at 793.
  EXPECT_EQ(s.pos, width - 7);
}

}  // namespace
