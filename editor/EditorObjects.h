// The object palette: every ".mc" script below "Bin\Objects" is one
// placeable object type. Its global variable "NativeObject" names the
// class; its `internal` variables are the initial field values of every
// object placed from it (matched by name, any case); a function
// "OnEditorCreate", when the script has one, runs before they are read.
//
//   var NativeObject = "TDoor";
//   var internal _locked = 1;
//
// Folders group entries; the editor's object tree shows the lists
// (TEditorWindow::EnumObjects, AddEditorObjects, CreateEditorObjectIconStrip).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "script/VirtualMachine.h"
#include "world/Entity.h"

class TEditorWindow;
class TEditorObject;
using EditorObjectRef = std::shared_ptr<TEditorObject>;

class TEditorObject : public TObject {
  RF_CLASS(TEditorObject, TObject)
 public:
  std::string Name = "Untitled";
  std::vector<EditorObjectRef> Children;
  std::string ScriptPath;
  const TTypeId* TypeID = nullptr;
  int32_t IconID = -1;
  int32_t Enabled = 0;
  TCompiledScriptPtr _script;
  TScriptProcessPtr _scriptProcess;
  TScriptThreadPtr _scriptThread;
  std::string NativeObject;
  int32_t CollisionBoxDefined = 0;

  // Joins EditorObjectTypes().
  void Constructed() override;
  virtual int Dispose();
  // A new entity of the native class with the script's values; null when
  // the entry names no class the registry can make.
  virtual EntityRef CreateObject(TEditorWindow* window);
  virtual int LoadScript();
};

// Every palette entry, in the order they were made.
std::vector<EditorObjectRef>& EditorObjectTypes();
// The entries at the top of "Bin\Objects".
std::vector<EditorObjectRef>& TopLevelEditorObjects();
// Disposes every entry (tests, a new main window).
void ClearEditorObjects();
