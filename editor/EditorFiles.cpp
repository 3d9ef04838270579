/*
 * Gathers the files below a folder into one flat list, gives each an icon and shows them in a tree
 * view; it also lays out and drags the splitter bar between two gadgets. GetEditorFiles has to run
 * first, as it creates the entries and marks the folders. CreateEditorFileIconStrip then numbers
 * the icons and sets the image and sound flags, and AddEditorFiles copies those numbers into the
 * tree nodes. In the splitter, creating, flipping and dragging all go through Move, which clamps
 * the position and shapes the gadgets, while Resize reads the position back from the bar.
 */
#include "editor/EditorFiles.h"

#include <algorithm>

#include "core/Image.h"
#include "core/Pak.h"
#include "editor/EditorWindow.h"
#include "platform/Path.h"
#include "platform/Stream.h"

RF_REGISTER(TEditorFile) {
  t.Field("Name", &TEditorFile::Name);
  t.Field("Path", &TEditorFile::Path);
  t.Field("IconID", &TEditorFile::IconID);
  t.Field("IsSound", &TEditorFile::IsSound);
  t.Field("IsImage", &TEditorFile::IsImage);
}

RF_REGISTER(TSplitter) {
  t.Field("axis", &TSplitter::axis);
  t.Field("pos", &TSplitter::pos);
  t.Field("flipped", &TSplitter::flipped);
  t.Field("snap", &TSplitter::snap);
}

std::vector<EditorFileRef>& EditorFiles() {
  static std::vector<EditorFileRef> files;
  return files;
}

EditorFileRef TEditorFile::Create(const std::string& name, const std::string& path, const EditorFileRef& parent) {
  auto file = NewObject<TEditorFile>();
  file->Name = name;
  file->Path = path;
  file->Parent = parent;
  EditorFiles().push_back(file);
  return file;
}

int TEditorFile::Dispose() {
  auto& files = EditorFiles();
  // shared_from_this makes a reference that lasts to the end of this statement, so erasing the
  // list's entry cannot destroy the object halfway through.
  files.erase(std::remove(files.begin(), files.end(), shared_from_this()), files.end());
  return 0;
}

PixmapRef ReadPicture(const std::string& location) {
  try {
    auto stream = ReadStream(location);
    if (!stream) return nullptr;
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, stream->Size())));
    if (!bytes.empty()) stream->ReadBytes(bytes.data(), int64_t(bytes.size()));
    std::string error;
    return LoadPNG(bytes, error);
  } catch (const std::exception&) {
    return nullptr;
  }
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The picture of a file scaled to 16 x 16 (nearest pixel), or null.
PixmapRef Thumbnail(const TPixmap& source) {
  if (source.Width() <= 0 || source.Height() <= 0) return nullptr;
  auto out = TPixmap::Create(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) out->WritePixel(x, y, source.ReadPixel(x * source.Width() / 16, y * source.Height() / 16));
  return out;
}

}  // namespace

// A folder enters the list ahead of its contents. The result counts this level only, because the
// count of the recursive call is dropped.
int TEditorWindow::GetEditorFiles(const std::string& folder, const EditorFileRef& parent) {
  int count = 0;
  for (const std::string& entry : ReadDir(folder)) {
    if (entry == ".svn") continue;
    const std::string path = folder + "\\" + entry;
    // A picture with a description of the same name is left out: of wall.png and wall.ini in one
    // folder, only wall.ini is listed.
    if (Lower(ExtractExt(entry)) == "png" && FileType(folder + "\\" + StripExt(entry) + ".ini") == 1) continue;
    EditorFileRef file = TEditorFile::Create(entry, path, parent);
    ++count;
    if (FileType(path) == 2) {
      file->IsFolder = 1;
      GetEditorFiles(path, file);
    }
  }
  return count;
}

int TEditorWindow::AddEditorFiles(const GadgetRef& node, const EditorFileRef& parent) {
  if (!node) return 0;
  for (const EditorFileRef& file : std::vector<EditorFileRef>(EditorFiles())) {
    // A null parent picks the top-level files, and also files whose parent object is gone, as lock
    // then gives null.
    if (file->Parent.lock() != parent) continue;
    GadgetRef child = AddTreeViewNode(file->Name, node, file->IconID, file);
    AddEditorFiles(child, file);
  }
  return 0;
}

// Cell 0 holds the folder icon, cell 1 the plain file icon, and the file at list index i gets cell
// i + 2. A picture that cannot be read leaves its cell unpainted but still uses it up, so the
// later numbers stay right.
PixmapRef TEditorWindow::CreateEditorFileIconStrip() {
  const auto& files = EditorFiles();
  // Cells run in rows of ICON_STRIP_ROW, so that any number of files fits a
  // picture (one row could not pass the largest picture's side).
  const int cells = int(files.size() + 2);
  const int columns = std::min(cells, ICON_STRIP_ROW);
  // The row count rounds up: were ICON_STRIP_ROW 10, 25 cells would need (25 + 9) / 10 = 3 rows,
  // and cell 23 would be pasted at x = 62, y = 42.
  auto strip = TPixmap::Create(columns * 20, (cells + ICON_STRIP_ROW - 1) / ICON_STRIP_ROW * 20);
  auto paste = [&](const PixmapRef& icon, int cell) {
    if (!icon) return;
    PixmapRef small = icon->Width() == 16 && icon->Height() == 16 ? icon : Thumbnail(*icon);
    if (small) strip->Paste(*small, cell % ICON_STRIP_ROW * 20 + 2, cell / ICON_STRIP_ROW * 20 + 2);
  };
  paste(_folderIcon, 0);
  paste(_fileIcon, 1);
  int cell = 2;
  for (const EditorFileRef& file : files) {
    file->IconID = cell;
    const std::string ext = Lower(ExtractExt(file->Path));
    if (file->IsFolder) {
      paste(_folderIcon, cell);
    } else if (ext == "png") {
      file->IsImage = 1;
      paste(ReadPicture(file->Path), cell);
    } else if (ext == "ini" && FileType(StripExt(file->Path) + ".png") == 1) {
      file->IsImage = 1;
      // The first frame of the picture the description names.
      ImageRef image = LoadINIImage("pak::" + file->Path);
      TPixmap* first = image && image->_image ? image->_image->Lock(0) : nullptr;
      PixmapRef frame = first ? first->Copy() : nullptr;
      paste(frame ? frame : ReadPicture(StripExt(file->Path) + ".png"), cell);
    } else if (ext == "wav" || ext == "ogg") {
      file->IsSound = 1;
      paste(_fileIcon, cell);
    } else {
      paste(_fileIcon, cell);
    }
    ++cell;
  }
  return strip;
}

// ---- splitter ----------------------------------------------------------------

SplitterRef TSplitter::Create(int axis, int pos, int flip, const GadgetRef& gadget0, const GadgetRef& gadget1) {
  auto s = NewObject<TSplitter>();
  s->axis = axis;
  s->pos = pos;
  s->gadget0 = gadget0;
  s->gadget1 = gadget1;
  // gadget0 must not be null. Its parent becomes the group, held by a plain pointer that does not
  // keep it alive; without a parent, Move does nothing.
  s->group = gadget0->Parent();
  s->panel = CreatePanel(0, 0, 1, 1, s->group ? s->group->shared_from_this() : nullptr, PANEL_ACTIVE);
  // flipped starts opposite so that SetFlip lays everything out.
  s->flipped = flip;
  s->SetFlip(flip, 0);
  return s;
}

int TSplitter::SetFlip(int flip, int adjust) {
  if (flip != flipped) {
    flipped = flip;
    std::swap(gadget0, gadget1);
    // Mirrors the position within the group: in a width of 400, 100 becomes 400 - 100 - 1 = 299.
    if (adjust == 1 && group) pos = (axis == VERTICAL ? ClientWidth(*group) : ClientHeight(*group)) - pos - 1;
  }
  Position(pos);
  // Later resizes of the group: the fixed side keeps its size, the other stretches.
  const int A = EDGE_ALIGNED, C = EDGE_CENTERED;
  auto fixedStart = [&](TGadget& g) {
    if (axis == VERTICAL) SetGadgetLayout(g, A, C, A, A); else SetGadgetLayout(g, A, A, A, C);
  };
  auto fixedEnd = [&](TGadget& g) {
    if (axis == VERTICAL) SetGadgetLayout(g, C, A, A, A); else SetGadgetLayout(g, A, A, C, A);
  };
  auto stretch = [&](TGadget& g) { SetGadgetLayout(g, A, A, A, A); };
  if (!flipped) {
    fixedStart(*gadget0);
    fixedStart(*panel);
    stretch(*gadget1);
  } else {
    fixedEnd(*gadget1);
    fixedEnd(*panel);
    stretch(*gadget0);
  }
  return 0;
}

int TSplitter::Position(int p) { return Move(p - pos); }

int TSplitter::Move(int d) {
  if (!group) return 0;
  const int w = ClientWidth(*group), h = ClientHeight(*group);
  // At this limit the second gadget has no room left, but its size does not go negative: for a
  // width of 400, pos 393 gives it 400 - 1 - 393 - 6 = 0.
  const int limit = (axis == VERTICAL ? w : h) - 7;
  pos += d;
  if (pos > limit) pos = limit;
  if (pos < 0) pos = 0;
  struct Shape {
    TGadget* g;
    int x, y, w, h;
  };
  Shape s0, bar, s1;
  if (axis == VERTICAL) {
    s0 = {gadget0.get(), 0, 0, pos - SPLITWIDTH, h - 1};
    bar = {panel.get(), pos - SPLITWIDTH, 0, SPLITWIDTH * 2, h - 1};
    s1 = {gadget1.get(), pos + SPLITWIDTH, 0, w - 1 - pos - SPLITWIDTH, h - 1};
  } else {
    s0 = {gadget0.get(), 0, 0, w - 1, pos - SPLITWIDTH};
    bar = {panel.get(), 0, pos - SPLITWIDTH, w - 1, SPLITWIDTH * 2};
    s1 = {gadget1.get(), 0, pos + SPLITWIDTH, w - 1, h - 1 - pos - SPLITWIDTH};
  }
  auto apply = [](const Shape& s) { SetGadgetShape(*s.g, s.x, s.y, s.w, s.h); };
  // When not flipped, the gadget that loses room is shaped first: on a move to the right, gadget1
  // shrinks before the bar and gadget0 follow.
  if ((d < 0 ? 1 : 0) == flipped) {
    apply(s1), apply(bar), apply(s0);
  } else {
    apply(s0), apply(bar), apply(s1);
  }
  return 0;
}

int TSplitter::Resize() {
  if (!group) return 0;
  // The layout set in SetFlip moves the bar when the group is resized, so the position is taken
  // from the bar; Move runs only when it falls outside the group.
  pos = (axis == VERTICAL ? GadgetX(*panel) : GadgetY(*panel)) + SPLITWIDTH;
  const int size = axis == VERTICAL ? ClientWidth(*group) : ClientHeight(*group);
  if (pos < 0 || pos > size) Move(0);
  return 0;
}

int TSplitter::Poll(const TGadgetEvent& event) {
  if (event.Source != panel.get()) return 0;
  TCursorPoint cursor;
  CursorPosition(cursor.X, cursor.Y);
  switch (event.Id) {
    case EVENT_MOUSEDOWN:
      // The drag starts where the button went down, whatever was seen before.
      snap = 1;
      _lastX = cursor.X;
      _lastY = cursor.Y;
      break;
    case EVENT_MOUSEENTER: SetPointer(axis == VERTICAL ? TPointer::SizeWE : TPointer::SizeNS); break;
    case EVENT_MOUSELEAVE: SetPointer(TPointer::Default); break;
    case EVENT_MOUSEUP:
      SetPointer(TPointer::Default);
      snap = 0;
      break;
    default: break;
  }
  // A press has just stored the cursor as the last position, so it ends here; the drag is then
  // measured from event to event.
  if (cursor.X == _lastX && cursor.Y == _lastY) return 0;
  const int d = axis == VERTICAL ? cursor.X - _lastX : cursor.Y - _lastY;
  _lastX = cursor.X;
  _lastY = cursor.Y;
  SetPointer(axis == VERTICAL ? TPointer::SizeWE : TPointer::SizeNS);
  if (snap == 1) Move(d);
  return 0;
}
