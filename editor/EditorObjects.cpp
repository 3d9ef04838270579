/*
 * Turns a folder of object scripts into the editor's palette and makes entities from it.
 * EnumObjects builds a tree of entries for sub-folders and scripts, and LoadScript compiles a
 * script, keeps its thread and looks up the class it names. CreateObject creates that class and
 * copies the script's variables into its fields; the icon strip goes the same way to get its
 * pictures. The strip has to be built before AddEditorObjects, which copies each IconID into a
 * tree node. Besides the tree, a flat list holds the entries for the strip and the clean-up.
 */
#include "editor/EditorObjects.h"

#include <algorithm>

#include "core/Image.h"
#include "core/Log.h"
#include "core/Sound.h"
#include "editor/EditorWindow.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "script/Compiler.h"

RF_REGISTER(TEditorObject) {
  t.Field("Name", &TEditorObject::Name);
  t.Field("ScriptPath", &TEditorObject::ScriptPath);
  t.Field("IconID", &TEditorObject::IconID);
  t.Field("Enabled", &TEditorObject::Enabled);
  t.Field("NativeObject", &TEditorObject::NativeObject);
  t.Field("CollisionBoxDefined", &TEditorObject::CollisionBoxDefined);
  t.Method("Dispose", &TEditorObject::Dispose);
  t.Method("LoadScript", &TEditorObject::LoadScript);
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

PixmapRef Scaled16(const TPixmap& source) {
  if (source.Width() <= 0 || source.Height() <= 0) return nullptr;
  auto out = TPixmap::Create(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      out->WritePixel(x, y, source.ReadPixel(x * source.Width() / 16, y * source.Height() / 16));
  return out;
}

// The picture of an image's frame as the game would draw it.
PixmapRef FramePicture(TImage& image, int frame) {
  TPlatformImage* platform = nullptr;
  int platformFrame = 0;
  if (!image.ResolveFrame(frame, platform, platformFrame) || !platform) return nullptr;
  TPixmap* pixels = platform->Lock(platformFrame);
  return pixels ? pixels->Copy() : nullptr;
}

}  // namespace

std::vector<EditorObjectRef>& EditorObjectTypes() {
  static std::vector<EditorObjectRef> list;
  return list;
}

std::vector<EditorObjectRef>& TopLevelEditorObjects() {
  static std::vector<EditorObjectRef> list;
  return list;
}

void ClearEditorObjects() {
  // Dispose erases from the list, so the loop runs over a copy, which also keeps each entry alive
  // until its Dispose has returned.
  for (const EditorObjectRef& e : std::vector<EditorObjectRef>(EditorObjectTypes())) e->Dispose();
  EditorObjectTypes().clear();
  TopLevelEditorObjects().clear();
}

void TEditorObject::Constructed() {
  // shared_from_this needs a shared pointer that already owns the object, so this could not be
  // done in a constructor. Folder entries are listed too.
  EditorObjectTypes().push_back(std::static_pointer_cast<TEditorObject>(shared_from_this()));
}

// The caller must hold a reference, as the list's own one goes with the erase and members are used
// after it. The thread is released before its process, and the process is destroyed before the
// script is let go. Children are not disposed here.
int TEditorObject::Dispose() {
  auto& list = EditorObjectTypes();
  list.erase(std::remove_if(list.begin(), list.end(), [this](const EditorObjectRef& e) { return e.get() == this; }),
             list.end());
  _scriptThread.reset();
  if (_scriptProcess) TVirtualMachine::DestroyProcess(_scriptProcess);
  _scriptProcess.reset();
  _script.reset();
  return 0;
}

// Returns 1 once the script has a thread, even when the class it names cannot be used;
// CreateObject then makes nothing. A compile error is logged, not thrown.
int TEditorObject::LoadScript() {
  Log("Compiling object script '" + ScriptPath + "'.", 3);
  const int start = MilliSecs();
  try {
    _script = TCompiler::Compile(ScriptPath);
  } catch (const std::exception& e) {
    _script = nullptr;
    Log("Unable to compile map script '" + ScriptPath + "', the following errors occured;", 1);
    Log(e.what(), 1);
  }
  if (!_script) {
    if (!TCompiler::GetError().empty()) {
      Log("Unable to compile map script '" + ScriptPath + "', the following errors occured;", 1);
      Log(TCompiler::GetError(), 1);
    }
  } else {
    _scriptProcess = TVirtualMachine::CreateProcess(_script);
    if (_scriptProcess) _scriptThread = _scriptProcess->CreateThread();
  }
  Log("Finished compiling in " + std::to_string(MilliSecs() - start) + "ms.", 3);
  if (_scriptThread) {
    NativeObject = _scriptThread->GetVariableString("NativeObject");
    if (!NativeObject.empty()) {
      TypeID = TTypeId::ForName(NativeObject);
      // Only world objects can be placed; any other class makes nothing.
      if (TypeID && (!TypeID->IsType(TEntity::StaticType()) || !TypeID->CanCreate())) {
        Log("Object script '" + ScriptPath + "' names '" + NativeObject + "', which is not a placeable object.", 2);
        TypeID = nullptr;
      }
    }
    for (const TSymbolPtr& symbol : _script->Symbols()) {
      TVariableSymbol* v = symbol->AsVariable();
      if (v && v->IsInternal && v->VariableType == VARIABLE_GLOBAL &&
          Lower(v->Identifier).find("collisionbox") != std::string::npos)
        CollisionBoxDefined = 1;
    }
  }
  return _scriptThread ? 1 : 0;
}

// Later steps win: the class's own defaults come first, then the file chosen in the tree, then the
// script's variables, so a script value replaces a picture taken from the tree when it names the
// same field. With a null window, as for icons, the second step is skipped.
EntityRef TEditorObject::CreateObject(TEditorWindow* window) {
  if (!TypeID || !_scriptThread) return nullptr;
  auto entity = ObjectCast<TEntity>(TypeID->Create());
  if (!entity) return nullptr;
  const std::string cls = Lower(TypeID->Name());

  // The file chosen in the file tree seeds pictures and sounds.
  if (window && window->_fileTreeView) {
    GadgetRef node = SelectedTreeViewNode(*window->_fileTreeView);
    auto file = node ? std::dynamic_pointer_cast<TEditorFile>(node->Extra) : nullptr;
    if (file && !file->IsFolder) {
      const std::string ext = Lower(ExtractExt(file->Path));
      if ((cls == "tdecal" || cls == "tdestroyable" || cls == "tparallaxoverlay" || cls == "tdoor" ||
           cls == "thumanbarricade") &&
          (file->IsImage || ext == "ini")) {
        ImageRef image = ext == "ini" ? LoadINIImage("pak::" + file->Path) : LoadImage("pak::" + file->Path, -1);
        if (image) entity->Image = image;
      } else if (cls == "tsoundsource" && file->IsSound) {
        const std::string location = "pak::" + file->Path;
        const TField* path = TypeID->FindField("_soundPath");
        const TField* sound = TypeID->FindField("_sound");
        if (path) path->Set(*entity, TValue(location));
        if (sound) sound->Set(*entity, TValue(ObjectRef(LoadSound(location))));
      }
    }
  }

  // The script's declared values, then its own editor set-up.
  _scriptThread->Invoke("$_GLOBAL", 0);
  _scriptThread->Invoke("OnEditorCreate", 0);
  // Only variables with a field of the same name in the class are copied: NativeObject, for one,
  // is passed over unless the class has such a field. A value that does not fit is logged and the
  // loop goes on.
  for (const TSymbolPtr& symbol : _script->Symbols()) {
    TVariableSymbol* v = symbol->AsVariable();
    if (!v || !v->IsInternal || v->VariableType != VARIABLE_GLOBAL) continue;
    const TField* field = TypeID->FindField(v->Identifier);
    TRuntimeValue* value = _scriptThread->GetVariable(v->Identifier);
    if (!field || !value) continue;
    try {
      switch (value->DataType) {
        case TDataType::Float: field->Set(*entity, TValue(double(value->FloatValue))); break;
        case TDataType::Int: field->Set(*entity, TValue(int64_t(value->IntegerValue))); break;
        case TDataType::String: field->Set(*entity, TValue(value->StringValue)); break;
        case TDataType::Object: field->Set(*entity, TValue(value->ObjectValue)); break;
        default: field->Set(*entity, TValue{}); break;
      }
    } catch (const std::exception& e) {
      Log("Object script '" + ScriptPath + "': the value of '" + v->Identifier + "' does not fit its field (" +
              e.what() + ").",
          2);
    }
    if (Lower(v->Identifier).find("collisionbox") != std::string::npos) CollisionBoxDefined = 1;
  }
  // One zero side is enough to replace both: a box of 32 x 0 with a 64 x 48 image becomes 64 x 48.
  if (entity->Image && (entity->BoundingBoxWidth == 0 || entity->BoundingBoxHeight == 0)) {
    entity->BoundingBoxWidth = ImageWidth(entity->Image.get());
    entity->BoundingBoxHeight = ImageHeight(entity->Image.get());
  }
  return entity;
}

// ---- the palette of the main window ------------------------------------------

int TEditorWindow::EnumObjects(const std::string& folder, std::vector<EditorObjectRef>& list) {
  for (const std::string& entry : ReadDir(folder)) {
    const std::string path = folder + "\\" + entry;
    const int type = FileType(path);
    // A folder becomes an entry without a loaded script, and its contents go into that entry's
    // Children, not into list.
    if (type == 2) {
      auto object = NewObject<TEditorObject>();
      object->ScriptPath = "pak::" + path;
      object->Name = entry;
      list.push_back(object);
      EnumObjects(path, object->Children);
    } else if (type == 1) {
      std::string rest = path;
      const std::string prefix = "bin\\objects\\";
      if (Lower(rest.substr(0, prefix.size())) == prefix) rest = rest.substr(prefix.size());
      if (Lower(ExtractExt(rest)) != "mc") continue;
      auto object = NewObject<TEditorObject>();
      object->ScriptPath = "pak::" + path;
      object->Name = StripExt(entry);
      // The result is not checked: a script that fails to compile stays in the palette and is
      // enabled too, but CreateObject gives null for it.
      object->LoadScript();
      object->Enabled = 1;
      list.push_back(object);
    }
  }
  return 0;
}

// An entry whose node cannot be made is left out with its whole branch. The class match ignores
// case, and an entry without a class never matches; with two scripts of one class, both are
// selected in turn.
int TEditorWindow::AddEditorObjects(const GadgetRef& node, const std::vector<EditorObjectRef>& list,
                                    const std::string& selectClass) {
  for (const EditorObjectRef& entry : list) {
    GadgetRef child = AddTreeViewNode(entry->Name, node, entry->IconID, entry);
    if (!child) continue;
    if (!selectClass.empty() && !entry->NativeObject.empty() && Lower(entry->NativeObject) == Lower(selectClass))
      SelectTreeViewNode(*child);
    AddEditorObjects(child, entry->Children, selectClass);
  }
  return 0;
}

PixmapRef TEditorWindow::CreateEditorObjectIconStrip() {
  const auto types = EditorObjectTypes();
  // One cell for each entry plus the folder icon in cell 0: three entries give 80 x 20 pixels, and
  // the third is drawn at x = 3 * 20 + 2 = 62.
  auto strip = TPixmap::Create(int(types.size() + 1) * 20, 20);
  for (int y = 0; y < strip->Height(); ++y)
    for (int x = 0; x < strip->Width(); ++x) strip->WritePixel(x, y, 0);
  if (_folderIcon) {
    PixmapRef folder = _folderIcon->Width() == 16 && _folderIcon->Height() == 16 ? _folderIcon : Scaled16(*_folderIcon);
    if (folder) strip->Paste(*folder, 2, 2);
  }
  int cell = 1;
  for (const EditorObjectRef& type : types) {
    const int mine = cell++;
    // The cell number advances for every entry, but one that is not enabled shows cell 0, the
    // folder icon.
    type->IconID = type->Enabled ? mine : 0;
    if (!type->TypeID) continue;
    // Declared outside the try block so that the instance is still disposed when drawing its
    // picture throws.
    EntityRef instance;
    try {
      instance = type->CreateObject(nullptr);
      if (instance && instance->Image) {
        PixmapRef picture = FramePicture(*instance->Image, instance->Frame);
        PixmapRef icon = picture ? Scaled16(*picture) : nullptr;
        if (icon) strip->Paste(*icon, mine * 20 + 2, 2);
      }
    } catch (const std::exception&) {
      Log("An error occured while trying to load instance of object " + type->NativeObject + ".", 2);
    }
    // The icon's instance is no object of the map.
    if (instance) instance->Dispose();
  }
  _objectIconStrip = strip;
  return strip;
}
