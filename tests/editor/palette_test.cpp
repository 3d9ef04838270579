// The object palette and the property sheet in the editor's main window,
// on a staged installation under the test run's X server: every kind of
// the palette placed with a click on the map canvas, its own fields
// changed through the sheet's controls with the toolkit's events, the map
// saved, reopened and read by "rfmap info --objects".
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "../content/RfmapRun.h"
#include "EditorFixture.h"
#include "core/Image.h"
#include "editor/EditorObjects.h"
#include "editor/EditorWindow.h"
#include "editor/MapEditor.h"
#include "editor/ObjectProperties.h"
#include "platform/Clock.h"
#include "platform/Gadgets.h"
#include "platform/System.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"
#include "world/WorldHost.h"

using namespace editor_test;

namespace {

// A class with a row that chooses a kind of the palette.
class TKindChooser : public TEntity {
  RF_CLASS(TKindChooser, TEntity)
 public:
  std::string _kind = "tdoor";
};

}  // namespace

RF_REGISTER(TKindChooser) {
  t.Field("_kind", &TKindChooser::_kind).Meta("name", "Spawns").Meta("mode", "entitytype").Meta("base", "TDoor");
}

namespace {

class PaletteTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    if (!Ready()) return;
    OpenEditorWindow();
    ParkPointer();
    w->NewMap();
    Drain();
  }
  void TearDown() override {
    ClearEditorObjects();
    EditorWindowFixture::TearDown();
  }
  // Every enabled palette entry with its tree node, in tree order.
  void Entries(const GadgetRef& node, std::vector<std::pair<GadgetRef, EditorObjectRef>>& out) {
    for (const GadgetRef& child : TreeViewChildren(*node)) {
      auto entry = std::dynamic_pointer_cast<TEditorObject>(child->Extra);
      if (entry && entry->Enabled) out.emplace_back(child, entry);
      Entries(child, out);
    }
  }
  void Click(int x, int y) {
    InjectMouse(*w->_mapCanvas, EVENT_MOUSEENTER, x, y, 0);
    for (int id : {EVENT_MOUSEMOVE, EVENT_MOUSEDOWN, EVENT_MOUSEUP}) {
      InjectMouse(*w->_mapCanvas, id, x, y, 1);
      Drain();
      w->UpdateMap();
    }
  }
};

// The editable value a row's field has, as the map file keeps it.
std::string Value(const TField& f, const TObject& o) {
  if (f.Type() == FieldType::Object) {
    ObjectRef v = f.GetObject(o);
    if (auto image = ObjectCast<TImage>(v)) return image->URL;
    if (auto animation = ObjectCast<TAnimation>(v)) return animation->Name;
    return v ? "object" : "";
  }
  return f.GetText(o);
}

TEST_F(PaletteTest, ScriptsMakeThePaletteWithAnIconForEveryKind) {
  std::vector<std::pair<GadgetRef, EditorObjectRef>> entries;
  Entries(TreeViewRoot(*w->_objectTreeView), entries);
  ASSERT_GE(entries.size(), 25u);
  ASSERT_TRUE(w->_objectIconStrip);
  std::set<std::string> classes;
  for (auto& [node, entry] : entries) {
    SCOPED_TRACE(entry->ScriptPath);
    EXPECT_TRUE(entry->TypeID) << "names " << entry->NativeObject;
    EXPECT_TRUE(classes.insert(entry->NativeObject).second) << "a second script for " << entry->NativeObject;
    EXPECT_EQ(entry->ScriptPath.rfind("pak::Bin\\Objects\\", 0), 0u);
    // The cell holds the kind's own picture.
    ASSERT_GT(entry->IconID, 0);
    int inked = 0;
    for (int y = 2; y < 18; ++y)
      for (int x = 2; x < 18; ++x)
        if (w->_objectIconStrip->ReadPixel(entry->IconID * 20 + x, y) >> 24) ++inked;
    EXPECT_GT(inked, 0);
  }
  // The icons' instances are not objects of the map.
  EXPECT_EQ(EntityList.Count(), 0u);
  // A door script's internal variable reaches the door.
  for (auto& [node, entry] : entries) {
    if (entry->NativeObject != "TDoor") continue;
    EntityRef door = entry->CreateObject(w.get());
    ASSERT_TRUE(door);
    EXPECT_EQ(door->GetType().FindField("_locked")->GetLong(*door), 0);
    EXPECT_GT(door->BoundingBoxWidth, 0);
    door->Dispose();
  }
}

// Rows a kind shows but its map record does not keep: a zombie barricade
// always costs 10 and reaches 45 whatever it held, a trigger's message
// icon is not in its record.
const std::map<std::string, std::set<std::string>> kNotInTheRecord = {
    {"TZombieBarricade", {"InteractPrice", "InteractRadius"}},
    {"TTrigger", {"_messageIcon"}},
    // Using a vending machine is free whatever its record says.
    {"TSodaVendingMachine", {"InteractPrice"}},
    {"TFoodVendingMachine", {"InteractPrice"}},
};

TEST_F(PaletteTest, EveryKindIsPlacedEditedThroughTheSheetSavedAndReadBack) {
  std::vector<std::pair<GadgetRef, EditorObjectRef>> entries;
  Entries(TreeViewRoot(*w->_objectTreeView), entries);
  ASSERT_FALSE(entries.empty());
  InjectToolbarClick(*w->_toolbar, TOOLBAR_MODE + EDIT_MODE_OBJECT);
  InjectToolbarClick(*w->_toolbar, TOOLBAR_TOOL + EDIT_TOOL_PAINT);
  Drain();
  ASSERT_EQ(w->_editMode, EDIT_MODE_OBJECT);

  // kind -> (field -> value as set)
  std::map<std::string, std::map<std::string, std::string>> expected;
  int n = 0;
  for (auto& [node, entry] : entries) {
    SCOPED_TRACE(entry->NativeObject);
    SelectTreeViewNode(*node);
    Drain();
    // Each on empty ground, far from the others (zones are large).
    w->_mapCameraX = -2000 * n++;
    Click(60, 60);
    ASSERT_TRUE(w->_selectedObject);
    EntityRef placed = w->_selectedObject;
    EXPECT_EQ(placed->GetType().Name(), entry->NativeObject);
    EXPECT_EQ(placed->LayerIndex, w->_editLayer);
    EXPECT_EQ(int(placed->X) % 4, 0);
    EXPECT_EQ(w->_mapModified, 1);

    InjectMenuCommand(*w->_window, MENU_OBJECT_PROPERTIES);
    Drain();
    ASSERT_TRUE(w->_objectPropertiesWindow);
    auto& sheet = *w->_objectPropertiesWindow;
    ASSERT_EQ(sheet.Object(), placed);
    ASSERT_TRUE(sheet.Visible());
    const std::string name = "Edited " + entry->Name;
    auto& mine = expected[entry->NativeObject];
    for (const MapPropertyItemRef& row : sheet._items) {
      const TField& f = *row->Field;
      const std::string mode = row->Mode == "String" ? "string" : row->Mode;
      // Every row of the object's own class, and the name every object has.
      if (f.Name() == "Name") {
        InjectText(*row->MainGadget, name);
      } else if (&f.Owner() == &TEntity::StaticType() || f.Owner().IsType(TEntity::StaticType()) == false) {
        continue;
      } else if (mode == "int") {
        InjectText(*row->MainGadget, "7");
      } else if (mode == "float") {
        InjectText(*row->MainGadget, "2.5");
      } else if (mode == "string") {
        InjectText(*row->MainGadget, "set by the sheet");
      } else if (mode == "file" || mode == "sound") {
        InjectText(*row->MainGadget, "pak::Bin\\Audio\\SFX\\Objects\\Ambience\\generator.wav");
      } else if (mode == "combo" || mode == "animation") {
        const int count = CountGadgetItems(*row->MainGadget);
        if (count > 1) InjectGadgetAction(*row->MainGadget, count - 1);
      } else {
        continue;
      }
      if (auto skip = kNotInTheRecord.find(entry->NativeObject);
          skip == kNotInTheRecord.end() || !skip->second.count(f.Name()))
        mine[f.Name()] = "";
    }
    Drain();
    EXPECT_NE(sheet._applyTimer, 0);
    // Closing the sheet writes the rows into the object.
    InjectWindowClose(*sheet._window);
    Drain();
    EXPECT_FALSE(sheet.Visible());
    EXPECT_EQ(placed->Name, name);
    for (auto& [field, value] : mine) value = Value(*placed->GetType().FindField(field), *placed);
    mine["Name"] = name;
  }
  for (auto& [kind, fields] : expected) {
    SCOPED_TRACE(kind);
    EXPECT_GE(fields.size(), 1u);
  }

  const std::string saved = inst + "/Bin/Maps/every kind.map";
  SetFileRequester([&](std::string_view, std::string_view, bool) { return saved; });
  InjectMenuCommand(*w->_window, MENU_SAVEAS);
  Drain();
  ASSERT_EQ(w->_mapModified, 0);
  ASSERT_TRUE(w->OpenMap(saved));

  std::map<std::string, int> seen;
  for (const EntityRef& e : EntityList.Items()) {
    auto it = expected.find(e->GetType().Name());
    if (it == expected.end()) continue;
    SCOPED_TRACE(it->first);
    ++seen[it->first];
    for (auto& [field, value] : it->second) EXPECT_EQ(Value(*e->GetType().FindField(field), *e), value) << field;
  }
  for (auto& [kind, fields] : expected) EXPECT_EQ(seen[kind], 1) << kind;

  TRun info = RunRfmap({"-C", inst, "info", saved, "--objects"});
  ASSERT_EQ(info.code, 0) << info.output;
  for (auto& [kind, fields] : expected) {
    EXPECT_NE(info.output.find("  " + kind + ": 1\n"), std::string::npos) << kind;
    EXPECT_NE(info.output.find("    Name (string) = " + fields["Name"] + "\n"), std::string::npos) << kind;
  }
}

TEST_F(PaletteTest, AnEntityTypeRowShowsThePaletteAndStoresTheChosenClass) {
  auto chooser = NewObject<TKindChooser>();
  w->_selectedObject = chooser;
  w->_editMode = EDIT_MODE_OBJECT;
  InjectMenuCommand(*w->_window, MENU_OBJECT_PROPERTIES);
  Drain();
  ASSERT_TRUE(w->_objectPropertiesWindow);
  MapPropertyItemRef row = w->_objectPropertiesWindow->Row("Spawns");
  ASSERT_TRUE(row);
  // The whole palette, the stored class chosen (any case).
  GadgetRef chosen = SelectedTreeViewNode(*row->MainGadget);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(std::dynamic_pointer_cast<TEditorObject>(chosen->Extra)->NativeObject, "TDoor");
  GadgetRef light;
  std::vector<GadgetRef> open{TreeViewRoot(*row->MainGadget)};
  while (!open.empty()) {
    GadgetRef node = open.back();
    open.pop_back();
    auto entry = std::dynamic_pointer_cast<TEditorObject>(node->Extra);
    if (entry && entry->NativeObject == "TLight") light = node;
    for (const GadgetRef& child : TreeViewChildren(*node)) open.push_back(child);
  }
  ASSERT_TRUE(light);
  SelectTreeViewNode(*light);
  Drain();
  EXPECT_EQ(w->_objectPropertiesWindow->ApplyChanges(), 1);
  EXPECT_EQ(chooser->_kind, "TLight");
  chooser->Dispose();
}

TEST_F(PaletteTest, MapPropertiesResizeTheMapAndChoosingAFileKeepsItInsideBin) {
  InjectMenuCommand(*w->_window, MENU_MAP_PROPERTIES);
  Drain();
  auto& sheet = *w->_objectPropertiesWindow;
  ASSERT_EQ(sheet.Object(), MapEditor->_map);
  MapPropertyItemRef width = sheet.Row("Width");
  ASSERT_TRUE(width);
  EXPECT_EQ(GadgetText(*width->MainGadget), std::to_string(GetMapWidth(*MapEditor->_map, 0)));
  InjectText(*width->MainGadget, "33");
  MapPropertyItemRef night = sheet.Row("Night Time?");
  ASSERT_TRUE(night);
  EXPECT_EQ(GadgetItemText(*night->MainGadget, SelectedGadgetItem(*night->MainGadget)), "False");
  InjectGadgetAction(*night->MainGadget, 1);
  Drain();
  ASSERT_EQ(sheet.ApplyChanges(), 1);
  EXPECT_EQ(GetMapWidth(*MapEditor->_map, 0), 33);
  EXPECT_EQ(MapEditor->_map->NightTime, 1);
  EXPECT_EQ(w->_mapModified, 1);

  // A file row's "..." takes files below Bin only.
  MapPropertyItemRef file;
  for (const MapPropertyItemRef& row : sheet._items)
    if (row->Mode == "file" && row->ButtonGadget) file = row;
  ASSERT_TRUE(file);
  const std::string before = GadgetText(*file->MainGadget);
  SetFileRequester([&](std::string_view, std::string_view, bool) { return root + "/elsewhere.mc"; });
  InjectGadgetAction(*file->ButtonGadget);
  Drain();
  EXPECT_EQ(GadgetText(*file->MainGadget), before);
  SetFileRequester([&](std::string_view, std::string_view, bool) { return inst + "/Bin/Config/Scripts/header.mc"; });
  InjectGadgetAction(*file->ButtonGadget);
  Drain();
  EXPECT_EQ(GadgetText(*file->MainGadget), "pak::Bin\\Config\\Scripts\\header.mc");
  EXPECT_EQ(BinRelativeLocation("/a/b/Bin/x/y.png", "/a/b/Bin"), "pak::Bin\\x\\y.png");
  EXPECT_EQ(BinRelativeLocation("/a/b/Binder/y.png", "/a/b/Bin"), "");
}

}  // namespace
