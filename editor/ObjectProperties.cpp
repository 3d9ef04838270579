/*
 * Shows an object's editable fields as rows of gadgets and writes the edits back. The field
 * metadata drives everything: SetObject makes a row for each field that has a "name", choosing the
 * gadget by its "mode", and ApplyChanges finds the row again by that name and uses the same mode
 * to read it. Edits are not written at once; ProcessEvent notes the time of the last one and calls
 * ApplyChanges after a pause or when the window closes. Initialize has to come first, since the
 * rows live in the panel it creates.
 */
#include "editor/ObjectProperties.h"

#include <algorithm>

#include "core/Image.h"
#include "core/Log.h"
#include "core/Sound.h"
#include "editor/EditorObjects.h"
#include "editor/EditorWindow.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/System.h"

RF_REGISTER(TMapPropertyItem) {
  t.Field("Name", &TMapPropertyItem::Name);
  t.Field("Mode", &TMapPropertyItem::Mode);
  t.Field("Filter", &TMapPropertyItem::Filter);
  t.Field("OnGet", &TMapPropertyItem::OnGet);
  t.Field("OnSet", &TMapPropertyItem::OnSet);
}

RF_REGISTER(TObjectPropertiesWindow) {
  t.Field("_storedOffset", &TObjectPropertiesWindow::_storedOffset);
  t.Field("_applyTimer", &TObjectPropertiesWindow::_applyTimer);
  t.Method("ApplyChanges", &TObjectPropertiesWindow::ApplyChanges);
  t.Method("ShowDialog", &TObjectPropertiesWindow::ShowDialog);
}

namespace {

// Milliseconds without a further edit before the rows are written. With the last edit at 10000, an
// event at 11500 still waits and one at 11501 applies.
constexpr int APPLY_DELAY = 1500;

// Changes ASCII letters only and keeps the length, which BinRelativeLocation relies on when it
// cuts the original text at a position found in the lowered one.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Metadata texts write a space as '+', so "Start+Delay" is shown as "Start Delay".
std::string Spaced(std::string text) {
  std::replace(text.begin(), text.end(), '+', ' ');
  return text;
}

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that a trailing comma still gives an empty last item: "a,b," yields "a", "b"
  // and "". Keeping empty items matters because a combo's field stores the item's index.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string Normalised(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return Lower(path);
}

void CallNamed(TObject& object, const std::string& method) {
  if (method.empty()) return;
  const TMethod* m = object.GetType().FindMethod(method);
  // A name that is empty, unknown or belongs to a method with parameters is passed over silently.
  if (!m || m->Arity() != 0) return;
  m->Invoke(object, {});
}

TImage* ImageOf(const TObject& object) {
  const TField* f = object.GetType().FindField("Image");
  if (!f || f->Type() != FieldType::Object) return nullptr;
  auto image = ObjectCast<TImage>(f->GetObject(object));
  // The pointer is not an owning one: it stays valid only while something else, such as the
  // object's Image field, holds the image. Fetch it again after that field may have changed.
  return image.get();
}

}  // namespace

std::string BinRelativeLocation(const std::string& chosen, const std::string& binFolder) {
  std::string folder = Normalised(binFolder);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // Exactly one closing backslash is put back, so that "C:\Game\Binary\a.png" is not taken to lie
  // inside "C:\Game\Bin".
  folder += "\\";
  const std::string path = Normalised(chosen);
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return "";
  // The match ignores case and slash direction, but the result is cut from the text as chosen and
  // keeps its case. With the folder "C:/Game/Bin", "c:/game/bin/Gfx/A.png" becomes
  // "pak::Bin\Gfx\A.png".
  std::string rest = chosen.substr(folder.size());
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return "pak::Bin\\" + rest;
}

TObjectPropertiesWindow::~TObjectPropertiesWindow() {
  if (_window) FreeGadget(_window);
}

int TObjectPropertiesWindow::Initialize(TEditorWindow& parent) {
  // The parent is kept as a plain pointer, so it must outlive this window.
  _parent = &parent;
  const int w = 381, h = 463;
  int x = 0, y = 0;
  if (parent._window) {
    // Centres the window on its parent: a parent at 100 with width 1381 gives 100 + (1381 - 381) /
    // 2 = 600.
    x = GadgetX(*parent._window) + (GadgetWidth(*parent._window) - w) / 2;
    y = GadgetY(*parent._window) + (GadgetHeight(*parent._window) - h) / 2;
  }
  _window = CreateWindowGadget("Properties", x, y, w, h, parent._window,
                               WINDOW_TITLEBAR | WINDOW_RESIZABLE | WINDOW_TOOL | WINDOW_HIDDEN | WINDOW_CLIENTCOORDS);
  const int cw = ClientWidth(*_window), ch = ClientHeight(*_window);
  _mainPanel = CreatePanel(0, 0, cw, ch, _window, PANEL_BORDER);
  SetGadgetLayout(*_mainPanel, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED);
  _scrollBar = CreateScrollBar(cw - 15, 0, 15, ch, _mainPanel);
  SetGadgetLayout(*_scrollBar, EDGE_CENTERED, EDGE_ALIGNED, EDGE_ALIGNED, EDGE_ALIGNED);
  // The rows sit in this inner panel, which scrolling moves up and down behind the main panel. Its
  // height of 10 is a placeholder until SetObject fits it to the rows.
  _subPanel = CreatePanel(5, 5, std::max(1, cw - 25), 10, _mainPanel);
  return 0;
}

bool TObjectPropertiesWindow::Visible() { return _window && !GadgetHidden(*_window); }

MapPropertyItemRef TObjectPropertiesWindow::Row(const std::string& name) const {
  // Accepts the name as shown, with spaces, or as written in the metadata, with '+'.
  for (const MapPropertyItemRef& item : _items)
    if (Spaced(item->Name) == name || item->Name == name) return item;
  return nullptr;
}

void TObjectPropertiesWindow::UpdateScrollRange() {
  const int panelHeight = _mainPanel ? ClientHeight(*_mainPanel) : 0;
  // The inner panel is _storedOffset + 10 high and the view has a margin of 5 above and below.
  // With an offset of 500 and a panel of 400, the range is 510 - 390 = 120; rows that fit give 0.
  SetScrollBarRange(*_scrollBar, std::max(0, int(_storedOffset) + 10 - (panelHeight - 10)));
}

int TObjectPropertiesWindow::SetObject(const ObjectRef& object, int keep) {
  if (object == _object) return 0;
  // Pending edits go to the old object, so this must run before _object changes. It is skipped
  // when keep is set or the new object is null; a caller that clears the object and wants the
  // edits has to apply them first.
  if (object && keep == 0) ApplyChanges();
  for (const MapPropertyItemRef& item : _items) {
    for (const GadgetRef* g : {&item->Label, &item->MainGadget, &item->ButtonGadget})
      if (*g) FreeGadget(*g);
  }
  _items.clear();
  // Stops a delay begun for the old object from running out on the new one.
  _applyTimer = 0;
  _object = object;
  if (!object || !_subPanel) return 0;

  const int contentWidth = std::max(1, (_mainPanel ? ClientWidth(*_mainPanel) : 381) - 25);
  int y = 5;
  for (const TField* field : object->GetType().Fields()) {
    const std::string& name = field->MetaData("name");
    // Fields without a "name" are not editable here, and the position fields get no row even when
    // they have one.
    if (name.empty() || field->Name() == "X" || field->Name() == "Y" || field->Name() == "Z") continue;
    auto item = NewObject<TMapPropertyItem>();
    item->Name = name;
    item->Mode = field->MetaData("mode");
    item->Filter = field->MetaData("filter");
    item->OnGet = field->MetaData("OnGet");
    item->OnSet = field->MetaData("OnSet");
    item->Url = field->MetaData("url");
    item->Items = field->MetaData("items");
    item->Base = field->MetaData("base");
    item->Field = field;
    try {
      // OnGet runs before the field is read below, so the object can bring the field up to date
      // first. If it throws, the row is still built from the field as it stands.
      CallNamed(*object, item->OnGet);
    } catch (const std::exception& e) {
      Log("Property '" + name + "': " + e.what(), 2);
    }
    item->Label = CreateLabel(Spaced(name) + ":", 5, y + 3, 100, 20, _subPanel);
    const std::string mode = Lower(item->Mode);
    int rowHeight = 25;
    if (mode == "image" || mode == "sound" || mode == "file") {
      // The field ends 5 before the button. With a content width of 356 it spans 110 to 301 and
      // the button 306 to 351.
      item->MainGadget = CreateTextField(110, y, std::max(10, contentWidth - 165), 20, _subPanel);
      item->ButtonGadget = CreateButton("...", contentWidth - 50, y, 45, 20, _subPanel);
      std::string text;
      if (mode == "image") {
        if (field->Type() == FieldType::Object)
          if (auto image = ObjectCast<TImage>(field->GetObject(*object))) text = image->URL;
      } else if (mode == "sound") {
        // The sound's location is kept in a second field, the one named by the "url" metadata, so
        // the text is read from there.
        if (const TField* url = object->GetType().FindField(item->Url)) text = url->GetText(*object);
      } else {
        text = field->GetText(*object);
      }
      SetGadgetText(*item->MainGadget, text);
    } else if (mode == "string" || mode == "float" || mode == "int") {
      item->MainGadget = CreateTextField(110, y, std::max(10, contentWidth - 115), 20, _subPanel);
      SetGadgetText(*item->MainGadget, field->GetText(*object));
    } else if (mode == "combo") {
      item->MainGadget = CreateComboBox(110, y, std::max(10, contentWidth - 115), 24, _subPanel);
      for (const std::string& caption : SplitComma(item->Items)) AddGadgetItem(*item->MainGadget, Spaced(caption));
      SelectGadgetItem(*item->MainGadget, int(field->GetLong(*object)));
    } else if (mode == "animation") {
      item->MainGadget = CreateComboBox(110, y, std::max(10, contentWidth - 115), 24, _subPanel);
      // "None" takes index 0, so animation i is item i + 1 here and in ApplyChanges.
      AddGadgetItem(*item->MainGadget, "None");
      int selected = 0;
      TImage* image = ImageOf(*object);
      auto current = field->Type() == FieldType::Object ? ObjectCast<TAnimation>(field->GetObject(*object)) : nullptr;
      if (image) {
        const auto animations = ImageAnimations(image);
        for (size_t i = 0; i < animations.size(); ++i) {
          AddGadgetItem(*item->MainGadget, animations[i]->Name);
          // A match by name is enough, since the object may hold a different instance of the same
          // animation.
          if (current && (animations[i] == current || animations[i]->Name == current->Name)) selected = int(i) + 1;
        }
      }
      SelectGadgetItem(*item->MainGadget, selected);
    } else if (mode == "entitytype") {
      item->MainGadget = CreateTreeView(110, y, std::max(10, contentWidth - 115), 80, _subPanel);
      // The tree is 80 high, so its row takes 25 + 60 = 85.
      rowHeight += 60;
      if (_parent && _parent->_objectIconStrip) SetTreeViewIcons(*item->MainGadget, _parent->_objectIconStrip, 20);
      bool known = false;
      // The tree is filled only if "base" names a known native object, ignoring case. Otherwise it
      // is left empty.
      for (const EditorObjectRef& type : EditorObjectTypes())
        if (!type->NativeObject.empty() && Lower(type->NativeObject) == Lower(item->Base)) known = true;
      if (known && _parent)
        _parent->AddEditorObjects(TreeViewRoot(*item->MainGadget), TopLevelEditorObjects(), field->GetText(*object));
    }
    _items.push_back(item);
    y += rowHeight;
  }
  SetGadgetShape(*_subPanel, 5, 5, contentWidth, y + 10);
  _storedOffset = float(y);
  UpdateScrollRange();
  return 0;
}

int TObjectPropertiesWindow::ProcessEvent(const TGadgetEvent& event) {
  TGadget* src = event.Source;
  if (event.Id == EVENT_GADGETACTION || event.Id == EVENT_GADGETSELECT) {
    if (_scrollBar && src == _scrollBar.get()) {
      // Scrolling moves the whole inner panel: a value of 120 puts its top at 5 - 120 = -115.
      SetGadgetShape(*_subPanel, 5, 5 - ScrollBarValue(*_scrollBar), GadgetWidth(*_subPanel), GadgetHeight(*_subPanel));
      UpdateScrollRange();
    }
    for (const MapPropertyItemRef& item : _items) {
      const bool fromButton = item->ButtonGadget && src == item->ButtonGadget.get();
      const bool fromMain = item->MainGadget && src == item->MainGadget.get();
      if (!fromButton && !fromMain) continue;
      const std::string mode = Lower(item->Mode);
      if (fromButton && (mode == "image" || mode == "file" || mode == "sound")) {
        const std::string bin = CurrentDir() + "\\Bin\\";
        const std::string chosen = RequestFile("Select file ...", Spaced(item->Filter), false, bin);
        if (!chosen.empty()) {
          const std::string location = BinRelativeLocation(chosen, CurrentDir() + "/Bin");
          if (location.empty()) {
            Notify("File must be relative to the bin directory.", true);
          } else {
            SetGadgetText(*item->MainGadget, location);
          }
        }
      }
      // Typing, choosing and pressing all count as a change.
      _applyTimer = std::max(1, MilliSecs());
      break;
    }
  }
  if (event.Id == EVENT_WINDOWCLOSE && _window && src == _window.get()) {
    // The order matters: SetObject with null drops the rows without applying them. The window is
    // only hidden, so ShowDialog can bring it back.
    ApplyChanges();
    SetObject(nullptr, 0);
    HideGadget(*_window);
    return 1;
  }
  // This is checked on every event that gets this far, whatever its source, so the delay runs out
  // only if events keep being passed in after the last edit.
  if (_applyTimer != 0 && MilliSecs() - _applyTimer > APPLY_DELAY) ApplyChanges();
  return 0;
}

int TObjectPropertiesWindow::ApplyChanges() {
  if (!_object) {
    _applyTimer = 0;
    return 0;
  }
  TObject& object = *_object;
  int changed = 0;
  for (const TField* field : object.GetType().Fields()) {
    const std::string& name = field->MetaData("name");
    if (name.empty()) continue;
    MapPropertyItemRef item;
    // Rows are found by name and the first match wins, so names must be unique within a type.
    // Fields that got no row, such as X, are skipped.
    for (const MapPropertyItemRef& row : _items)
      if (row->Name == name) {
        item = row;
        break;
      }
    if (!item || !item->MainGadget) continue;
    const std::string mode = Lower(item->Mode);
    try {
      if (mode == "image") {
        const std::string text = GadgetText(*item->MainGadget);
        ImageRef image;
        // A location with ".ini" anywhere in it, in any case, is loaded as an image description;
        // other locations are loaded as plain pictures.
        if (!text.empty()) image = Lower(text).find(".ini") != std::string::npos ? LoadINIImage(text) : LoadImage(text, -1);
        auto before = ObjectCast<TImage>(field->GetObject(object));
        const std::string was = before ? before->URL : std::string();
        // Images are compared by location, so an unchanged text keeps the object's present image
        // and does not mark the map as modified.
        if (text != was) {
          field->Set(object, TValue(ObjectRef(image)));
          changed = 1;
        }
      } else if (mode == "sound") {
        const std::string text = GadgetText(*item->MainGadget);
        const TField* url = object.GetType().FindField(item->Url);
        // The location field decides whether anything changed. It is updated together with the
        // sound, and an empty text removes the sound.
        if (url && url->GetText(object) != text) {
          url->SetText(object, text);
          field->Set(object, TValue(ObjectRef(text.empty() ? nullptr : LoadSound(text))));
          changed = 1;
        }
      } else if (mode == "file" || mode == "string" || mode == "float" || mode == "int") {
        const std::string text = GadgetText(*item->MainGadget);
        if (field->GetText(object) != text) {
          field->SetText(object, text);
          changed = 1;
        }
      } else if (mode == "combo") {
        const int index = SelectedGadgetItem(*item->MainGadget);
        // A negative index means nothing is selected, and the field then keeps its value.
        if (index >= 0 && field->GetLong(object) != index) {
          field->Set(object, TValue(int64_t(index)));
          changed = 1;
        }
      } else if (mode == "animation") {
        const int index = SelectedGadgetItem(*item->MainGadget);
        TImage* image = ImageOf(object);
        AnimationRef animation;
        // Item 0, a missing image and an index past the end of the list all leave the animation
        // null. The image is looked up now, because an image row handled earlier in this loop may
        // have replaced it.
        if (index > 0 && image) {
          const auto animations = ImageAnimations(image);
          if (index - 1 < int(animations.size())) animation = animations[index - 1];
        }
        auto before = ObjectCast<TAnimation>(field->GetObject(object));
        // The second test tells an animation with an empty name from no animation at all, which
        // the names alone would treat as equal.
        if ((before ? before->Name : "") != (animation ? animation->Name : "") || (!before) != (!animation)) {
          field->Set(object, TValue(ObjectRef(animation)));
          changed = 1;
        }
      } else if (mode == "entitytype") {
        GadgetRef node = SelectedTreeViewNode(*item->MainGadget);
        // Only a node that carries a TEditorObject can be chosen; with another node, or none, the
        // field is left alone.
        auto entry = node ? std::dynamic_pointer_cast<TEditorObject>(node->Extra) : nullptr;
        if (entry && field->GetText(object) != entry->NativeObject) {
          field->SetText(object, entry->NativeObject);
          changed = 1;
        }
      }
      // OnSet runs for every row that has a gadget, changed or not, so such a method must bear
      // repeated calls. An exception ends only its own row, and the loop goes on with the next
      // field.
      CallNamed(object, item->OnSet);
    } catch (const std::exception& e) {
      Log("Property '" + name + "' could not be set: " + e.what(), 2);
    }
  }
  _applyTimer = 0;
  if (changed && _parent) {
    // The map is marked before SyncWindow, so that the window is brought up to date with the
    // modified state. Nothing is touched when no value differed.
    _parent->_mapModified = 1;
    _parent->SyncWindow(1);
  }
  return changed;
}

int TObjectPropertiesWindow::ShowDialog() {
  // This returns at once and runs no loop of its own; the caller's event loop has to pass events
  // to ProcessEvent.
  if (_window) ShowGadget(*_window);
  return 0;
}
