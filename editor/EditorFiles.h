// The editor's file tree and splitters.
//
// TEditorFile is one node of the tree of files below "Bin" (EditorFiles()
// holds them all in creation order); the main window fills it once and
// shows each with a small icon (pictures show themselves). TSplitter is a
// draggable bar dividing a parent gadget between two child gadgets:
//
//   auto s = TSplitter::Create(TSplitter::VERTICAL, 223, 0, left, right);
//   ... s->Poll(event) for every event; dragging the bar moves it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Gadgets.h"
#include "platform/Object.h"

class TEditorFile : public TObject {
  RF_CLASS(TEditorFile, TObject)
 public:
  // Appends the new file to EditorFiles().
  static std::shared_ptr<TEditorFile> Create(const std::string& name, const std::string& path,
                                             const std::shared_ptr<TEditorFile>& parent);
  std::string Name = "Untitled";
  std::string Path;  // relative to the program folder, beginning with "Bin"
  std::weak_ptr<TEditorFile> Parent;
  int32_t IconID = -1;
  int32_t IsSound = 0, IsImage = 0;
  int32_t IsFolder = 0;
  // Removes the file from EditorFiles().
  virtual int Dispose();
};
using EditorFileRef = std::shared_ptr<TEditorFile>;

// Every file of the tree in creation order.
std::vector<EditorFileRef>& EditorFiles();
// The PNG picture at a location; null when it cannot be read or is no PNG.
PixmapRef ReadPicture(const std::string& location);

struct TCursorPoint {
  int X = 0, Y = 0;
};

class TSplitter : public TObject {
  RF_CLASS(TSplitter, TObject)
 public:
  static constexpr int HORIZONTAL = 0;  // the bar lies across; the gadgets are stacked
  static constexpr int VERTICAL = 1;    // the bar is upright; the gadgets stand side by side
  static constexpr int SPLITWIDTH = 6;

  static std::shared_ptr<TSplitter> Create(int axis, int pos, int flip, const GadgetRef& gadget0,
                                           const GadgetRef& gadget1);

  int32_t axis = VERTICAL;
  GadgetRef gadget0, gadget1;
  TGadget* group = nullptr;
  GadgetRef panel;
  int32_t pos = 0;
  int32_t flipped = 0;
  int32_t snap = 0;
  int32_t _lastX = 0, _lastY = 0;

  virtual int Position(int p);
  virtual int Move(int d);
  virtual int Resize();
  // Reacts to events whose source is the bar: press, drag, release.
  virtual int Poll(const TGadgetEvent& event);
  virtual int SetFlip(int flip, int adjust);
};
using SplitterRef = std::shared_ptr<TSplitter>;
