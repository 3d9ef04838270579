// The editor's property sheet: one row of controls per field that carries
// editor metadata in the type registry ("name", "mode", "filter", "items",
// "OnGet", "OnSet", "url", "base"), for the map and every placed object.
// The sheet knows no class; edits are written back 1.5 s after the last
// change, when the sheet closes, or when another object is shown.
//
//   sheet->Initialize(editorWindow);
//   sheet->SetObject(map, 0);   // rows for the map's fields
//   sheet->ShowDialog();        // not modal: the main loop hands it events
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Gadgets.h"
#include "platform/Object.h"

class TEditorWindow;

// One row of the sheet.
class TMapPropertyItem : public TObject {
  RF_CLASS(TMapPropertyItem, TObject)
 public:
  std::string Name, Mode, Filter, OnGet, OnSet;
  GadgetRef Label, MainGadget, ButtonGadget;
  // Not in the row's metadata copies: what the row was built from.
  const TField* Field = nullptr;
  std::string Url, Items, Base;
};
using MapPropertyItemRef = std::shared_ptr<TMapPropertyItem>;

class TObjectPropertiesWindow : public TObject {
  RF_CLASS(TObjectPropertiesWindow, TObject)
 public:
  ~TObjectPropertiesWindow() override;

  GadgetRef _window, _mainPanel, _subPanel, _scrollBar;
  ObjectRef _object;
  std::vector<MapPropertyItemRef> _items;
  float _storedOffset = 0;
  int32_t _applyTimer = 0;  // MilliSecs of the last change; 0 when nothing is pending

  virtual int Initialize(TEditorWindow& parent);
  virtual int SetObject(const ObjectRef& object, int keep);
  // 1 when the sheet was closed by this event.
  virtual int ProcessEvent(const TGadgetEvent& event);
  virtual int ApplyChanges();
  virtual int ShowDialog();

  bool Visible();
  ObjectRef Object() const { return _object; }
  // The row of that label name (tests, the editor's automation); null when none.
  MapPropertyItemRef Row(const std::string& name) const;

 private:
  void UpdateScrollRange();
  TEditorWindow* _parent = nullptr;
};
using ObjectPropertiesWindowRef = std::shared_ptr<TObjectPropertiesWindow>;

// The path of a chosen file below the program folder's "Bin" as the game
// names it ("pak::Bin\..."), "" when it lies elsewhere.
std::string BinRelativeLocation(const std::string& chosen, const std::string& binFolder);
