// The editor's GUI gadgets: windows, panels, canvases, menus, a toolbar,
// tree views, combo boxes, sliders, labels, timers and requesters over
// wxWidgets (GTK), with one event queue that the editor's own loop drains.
//
// Only the map editor starts the toolkit (InitGadgets); the game and the
// server never do. Handlers of the toolkit do nothing but append events:
//
//   InitGadgets(error);
//   GadgetRef win = CreateWindowGadget("Editor", 0, 0, 800, 600, nullptr, WINDOW_DEFAULT);
//   while (running) {
//     TGadgetEvent e;
//     while (PollGadgetEvent(e)) ...;   // e.Id, e.Source, e.Data, e.X, e.Y
//     PollGadgetSystem();
//   }
//
// Canvases show a pixmap (SetCanvasPixmap); drawing into them happens
// elsewhere (the editor draws with the engine's OpenGL renderer offscreen
// and hands the picture over). Gadget coordinates are client pixels of the
// parent. Gadgets live until FreeGadget or the end of the program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Pixmap.h"

class TGadget;
using GadgetRef = std::shared_ptr<TGadget>;

// Event ids.
enum {
  EVENT_NONE = 0,
  EVENT_WINDOWCLOSE,
  EVENT_WINDOWSIZE,
  EVENT_GADGETACTION,  // button, toolbar item (Data = index), combo box (Data = item), slider, tree node chosen
  EVENT_GADGETSELECT,  // tree view selection changed (Extra = the node gadget)
  EVENT_MENUCOMMAND,    // Data = the menu's command id
  EVENT_TIMERTICK,
  EVENT_MOUSEDOWN,  // Data = button (1 left, 2 right, 3 middle), X, Y client pixels, Mods
  EVENT_MOUSEUP,
  EVENT_MOUSEMOVE,
  EVENT_MOUSEENTER,
  EVENT_MOUSELEAVE,
  EVENT_MOUSEWHEEL,  // Data = steps
  EVENT_KEYCHAR,     // Data = character code (8 backspace, 13 return)
  EVENT_HOTKEYHIT,   // Data = key code ('A'..'Z', '0'..'9'), Mods
  EVENT_GADGETPAINT,
};

// Modifier bits.
constexpr int MODIFIER_SHIFT = 1;
constexpr int MODIFIER_CONTROL = 2;
constexpr int MODIFIER_ALT = 4;

// Window style bits.
constexpr int WINDOW_TITLEBAR = 1;
constexpr int WINDOW_RESIZABLE = 2;
constexpr int WINDOW_MENU = 4;
constexpr int WINDOW_STATUS = 8;
constexpr int WINDOW_TOOL = 16;
constexpr int WINDOW_HIDDEN = 32;
constexpr int WINDOW_CLIENTCOORDS = 64;
constexpr int WINDOW_CENTER = 128;
constexpr int WINDOW_DEFAULT = WINDOW_TITLEBAR | WINDOW_RESIZABLE | WINDOW_MENU | WINDOW_STATUS;

// Panel style bits.
constexpr int PANEL_ACTIVE = 1;  // sends mouse events
constexpr int PANEL_BORDER = 2;

// Layout edges (SetGadgetLayout): how a side follows the parent's resize.
constexpr int EDGE_CENTERED = 0;
constexpr int EDGE_ALIGNED = 1;   // keeps its distance to the parent's same side
constexpr int EDGE_RELATIVE = 2;  // keeps its share of the parent's size

// Pointer shapes.
enum class TPointer { Default, Cross, SizeWE, SizeNS };

struct TGadgetEvent {
  int Id = EVENT_NONE;
  TGadget* Source = nullptr;
  int Data = 0;
  int Mods = 0;
  int X = 0, Y = 0;
  GadgetRef Extra;  // tree node of a selection
};

class TGadget : public std::enable_shared_from_this<TGadget> {
 public:
  virtual ~TGadget();
  TGadget(const TGadget&) = delete;
  TGadget& operator=(const TGadget&) = delete;

  // The parent gadget (null for a top-level window or a tree root).
  TGadget* Parent() const { return _parent; }
  // Object attached by the owner (tree nodes carry files and palette entries).
  ObjectRef Extra;

  // The toolkit side, private to platform/Gadgets.cpp.
  struct Impl;
  TGadget();
  Impl& impl() { return *_impl; }
  TGadget* _parent = nullptr;

 private:
  std::unique_ptr<Impl> _impl;
};

// Starts the toolkit (once); false with error set when there is no display.
bool InitGadgets(std::string& error);
bool GadgetsStarted();
// Services the toolkit's pending system events (non-blocking).
void PollGadgetSystem();
// Takes the next queued event; false when the queue is empty.
bool PollGadgetEvent(TGadgetEvent& event);
// Appends an event to the queue (timers, tests, the editor itself).
void PostGadgetEvent(const TGadgetEvent& event);
// Drops every queued event.
void FlushGadgetEvents();

// Creation. parent may be null only for windows.
GadgetRef CreateWindowGadget(std::string_view title, int x, int y, int w, int h, const GadgetRef& parent, int style);
GadgetRef CreatePanel(int x, int y, int w, int h, const GadgetRef& parent, int style = 0);
GadgetRef CreateCanvas(int x, int y, int w, int h, const GadgetRef& parent);
GadgetRef CreateLabel(std::string_view text, int x, int y, int w, int h, const GadgetRef& parent);
GadgetRef CreateComboBox(int x, int y, int w, int h, const GadgetRef& parent);
GadgetRef CreateSlider(int x, int y, int w, int h, const GadgetRef& parent, int low, int high, int value);
GadgetRef CreateTreeView(int x, int y, int w, int h, const GadgetRef& parent);
GadgetRef CreateTimer(int hertz);
// A tab strip; each AddGadgetItem adds a tab with its own panel
// (TabberPanel), shown while its tab is selected. EVENT_GADGETACTION, Data = tab.
GadgetRef CreateTabber(int x, int y, int w, int h, const GadgetRef& parent);
GadgetRef TabberPanel(TGadget& tabber, int index);
// A list of text rows (AddGadgetItem, ModifyGadgetItem, GadgetItemText).
GadgetRef CreateListBox(int x, int y, int w, int h, const GadgetRef& parent);
void ModifyGadgetItem(TGadget& g, int index, std::string_view text);
// A one-line text field (SetGadgetText / GadgetText hold its text; typing
// sends EVENT_GADGETACTION), a push button (EVENT_GADGETACTION when pressed),
// a vertical scroll bar (EVENT_GADGETACTION, Data = position) and a
// progress bar (0 to 1).
constexpr int TEXTFIELD_READONLY = 1;
constexpr int TEXTFIELD_PASSWORD = 2;
GadgetRef CreateTextField(int x, int y, int w, int h, const GadgetRef& parent, int style = 0);
GadgetRef CreateButton(std::string_view text, int x, int y, int w, int h, const GadgetRef& parent);
GadgetRef CreateScrollBar(int x, int y, int w, int h, const GadgetRef& parent);
// Positions 0 .. high (high 0: nothing to scroll).
void SetScrollBarRange(TGadget& g, int high);
int ScrollBarValue(TGadget& g);
GadgetRef CreateProgressBar(int x, int y, int w, int h, const GadgetRef& parent);
void SetProgressBarValue(TGadget& g, float value);
float ProgressBarValue(TGadget& g);
std::string GadgetItemText(TGadget& g, int index);
// A fixed-pitch font of that face (falling back to the toolkit's own).
void SetGadgetFixedFont(TGadget& g, std::string_view face, int size);
void FreeGadget(const GadgetRef& gadget);

// Shape and state.
void SetGadgetShape(TGadget& g, int x, int y, int w, int h);
int GadgetX(TGadget& g);
int GadgetY(TGadget& g);
int GadgetWidth(TGadget& g);
int GadgetHeight(TGadget& g);
int ClientWidth(TGadget& g);
int ClientHeight(TGadget& g);
void SetGadgetLayout(TGadget& g, int left, int right, int top, int bottom);
void ShowGadget(TGadget& g);
void HideGadget(TGadget& g);
bool GadgetHidden(TGadget& g);
void EnableGadget(TGadget& g);
void DisableGadget(TGadget& g);
bool GadgetDisabled(TGadget& g);
void SetGadgetText(TGadget& g, std::string_view text);
std::string GadgetText(TGadget& g);
void SetGadgetColor(TGadget& g, int r, int g2, int b);
void RedrawGadget(TGadget& g);
void SetStatusText(TGadget& window, std::string_view text);
std::string StatusText(TGadget& window);
void ActivateGadget(TGadget& g);

// Items of combo boxes and of the toolbar (by index).
void AddGadgetItem(TGadget& g, std::string_view text);
int CountGadgetItems(TGadget& g);
void SelectGadgetItem(TGadget& g, int index);
void DeselectGadgetItem(TGadget& g, int index);
int SelectedGadgetItem(TGadget& g);
bool GadgetItemSelected(TGadget& g, int index);
void EnableGadgetItem(TGadget& g, int index);
void DisableGadgetItem(TGadget& g, int index);
bool GadgetItemEnabled(TGadget& g, int index);
// Slider position.
void SetSliderValue(TGadget& g, int value);
int SliderValue(TGadget& g);

// Canvases: the picture shown, the client size to draw for.
void SetCanvasPixmap(TGadget& canvas, const TPixmap& pixmap);
// The picture shown now (tests and screenshots).
PixmapRef CanvasPixmap(TGadget& canvas);

// Toolbar of a window: icons (16 x 16 each, null for none) and tips by
// index; an empty tip makes a separator. Events: EVENT_GADGETACTION, Data = index.
GadgetRef CreateToolbar(const std::vector<PixmapRef>& icons, const std::vector<std::string>& tips,
                        const GadgetRef& window);

// Menus: a menu under a window (top level) or under another menu. id 0 for
// submenus; shortcut like "Ctrl+N", "F5", "Delete". text "" makes a separator.
GadgetRef CreateMenu(std::string_view text, int id, const GadgetRef& parent, std::string_view shortcut = {},
                     const PixmapRef& icon = nullptr);
// Builds (or rebuilds) the window's menu bar from its menus.
void UpdateWindowMenu(TGadget& window);
void CheckMenu(TGadget& menu);
void UncheckMenu(TGadget& menu);
bool MenuChecked(TGadget& menu);
void EnableMenu(TGadget& menu);
void DisableMenu(TGadget& menu);
bool MenuEnabled(TGadget& menu);

// Tree views: the root node, nodes with an icon cell of the tree's strip.
void SetTreeViewIcons(TGadget& tree, const PixmapRef& strip, int cell);
GadgetRef TreeViewRoot(TGadget& tree);
GadgetRef AddTreeViewNode(std::string_view text, const GadgetRef& parent, int icon = -1, ObjectRef extra = nullptr);
GadgetRef SelectedTreeViewNode(TGadget& tree);
void SelectTreeViewNode(TGadget& node);
std::vector<GadgetRef> TreeViewChildren(TGadget& node);
std::string TreeNodeText(TGadget& node);

// Hot keys of a window: key 'A'..'Z' or '0'..'9', modifier bits.
// Key codes of hot keys beyond the letters (which are their capitals).
constexpr int HOTKEY_F5 = 344;
void SetHotKeyEvent(TGadget& window, int key, int mods);

void SetPointer(TPointer pointer);
// Centres a window on the desktop.
void CenterGadget(TGadget& window);
// Moves the real pointer to the desktop's bottom-right corner, away from
// every window (tests that inject pointer events).
void ParkPointer();
// Screen position of the pointer.
void CursorPosition(int& x, int& y);
// Mouse buttons (1 left, 2 right, 3 middle) and modifier keys held now.
bool ShiftKeyDown();

// Requesters. filter like "Map Files:map;All Files:*". "" when cancelled.
// Headless (platform/System.h), a requester answers "" / false at once
// unless a test has installed its own answer. The file requester lives in
// platform/FileRequester.cpp: before InitGadgets has installed the
// toolkit's dialog (and in programs without the editor) it answers "".
std::string RequestFile(std::string_view title, std::string_view filter, bool save, std::string_view start);
bool RequestColor(int& r, int& g, int& b);
using TFileRequester = std::function<std::string(std::string_view title, std::string_view filter, bool save)>;
void SetFileRequester(TFileRequester requester);
using TFileDialog = std::string (*)(std::string_view title, std::string_view filter, bool save, std::string_view start);
void SetFileDialog(TFileDialog dialog);
// The folder requester, on the same terms: the chosen folder, "" when
// cancelled; headless, or before the toolkit's dialog is installed, "" at
// once unless a test has installed its own answer.
std::string RequestDir(std::string_view title, std::string_view start);
using TDirRequester = std::function<std::string(std::string_view title, std::string_view start)>;
void SetDirRequester(TDirRequester requester);
using TDirDialog = std::string (*)(std::string_view title, std::string_view start);
void SetDirDialog(TDirDialog dialog);

// Synthesised input for the editor's own automation and tests: real events
// of the toolkit, dispatched through the same handlers as the user's.
void InjectMenuCommand(TGadget& window, int id);
void InjectToolbarClick(TGadget& toolbar, int index);
void InjectMouse(TGadget& gadget, int eventId, int x, int y, int button, int mods = 0);
void InjectWindowClose(TGadget& window);
// Types text into a text field (replacing its text), presses a button,
// chooses a combo box item, or moves a scroll bar, with the toolkit's own event.
void InjectText(TGadget& field, std::string_view text);
void InjectGadgetAction(TGadget& gadget, int data = 0);

// The window's client area as a picture (a screenshot of the toolkit's
// drawing); null when it cannot be read.
PixmapRef GrabWindowPixmap(TGadget& window);
