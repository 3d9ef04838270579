/*
 * Wraps wxWidgets controls in reference-counted TGadget records and turns toolkit callbacks into a
 * queue that the program polls. The Create functions for widgets store the new control in
 * impl().win and, where it reports anything, bind handlers that call Post. A caller runs
 * PollGadgetSystem to let the toolkit dispatch, then drains the results with PollGadgetEvent.
 * InitGadgets has to succeed first, because it makes the application object and the event loop.
 * Handlers hold raw gadget pointers and look them up in the Live set, since a control can outlast
 * its record. The Inject functions drive the same handlers, so their events end in the same queue.
 */
#include "platform/Gadgets.h"

#include <wx/apptrait.h>
#include <wx/artprov.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/imaglist.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <deque>
#include <map>
#include <unordered_set>

#include "platform/System.h"

namespace {

// Tells which fields of Impl carry meaning. Some casts rest on it too: ToolbarOf casts win without
// a runtime check once the kind is Toolbar.
enum class TKind { Window, Panel, Canvas, Label, Combo, Slider, Tree, TreeNode, Timer, Toolbar, Menu, Tabber, ListBox,
                   TextField, Button, ScrollBar, Progress };

// Never destroyed: gadgets held by statics are released after it otherwise.
std::deque<TGadgetEvent>& Queue() {
  // The TGadget destructor walks this queue, so it must still exist when the last gadget goes.
  static auto* queue = new std::deque<TGadgetEvent>();
  return *queue;
}

// Turned on at the end of a successful InitGadgets, so a failed start leaves it false and the
// functions that test it do nothing.
bool started = false;

// Gadgets whose record still exists: the toolkit may still send events to a
// window whose gadget is gone (it destroys windows later, on idle).
std::unordered_set<const TGadget*>& Live() {
  // Left undestroyed like the queue, because the TGadget destructor erases its own entry here,
  // perhaps during static destruction.
  static auto* live = new std::unordered_set<const TGadget*>();
  return *live;
}
// Looks up the address without dereferencing it, so a handler may pass a pointer whose record is
// already destroyed. Null gives false.
bool Alive(const TGadget* g) { return g && Live().count(g) != 0; }
// Made active in InitGadgets but not run; PollGadgetSystem pumps it by hand so that the program
// keeps its own main loop.
wxEventLoopBase* mainLoop = nullptr;

class TGadgetApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// The length is passed along, so the view needs no terminating zero.
wxString ToWx(std::string_view text) {
  // The system's texts are 8-bit; Latin-1 maps each byte to one character.
  return wxString(text.data(), wxConvISO8859_1, text.size());
}

std::string FromWx(const wxString& text) {
  const wxCharBuffer buffer = text.mb_str(wxConvISO8859_1);
  // A failed conversion can leave the buffer without data, and a std::string must not be built
  // from null, so that case gives an empty text. The copy ends at the first zero byte.
  return buffer.data() ? std::string(buffer.data()) : std::string();
}

// Takes wxKeyboardState because both key and mouse events derive from it, so one function serves
// both.
int Mods(const wxKeyboardState& state) {
  return (state.ShiftDown() ? MODIFIER_SHIFT : 0) | (state.ControlDown() ? MODIFIER_CONTROL : 0) |
         (state.AltDown() ? MODIFIER_ALT : 0);
}

// The gate between toolkit handlers and the queue: events of a gadget without a live record are
// dropped, so handlers that do nothing else with the pointer can call this without checking it
// first. Source is stored raw and is cleared by the gadget's destructor; Extra is a counted
// reference and keeps its gadget alive while the event waits.
void Post(int id, TGadget* source, int data = 0, int x = 0, int y = 0, int mods = 0, GadgetRef extra = nullptr) {
  if (!Alive(source)) return;
  TGadgetEvent e;
  e.Id = id;
  e.Source = source;
  e.Data = data;
  e.X = x;
  e.Y = y;
  e.Mods = mods;
  e.Extra = std::move(extra);
  Queue().push_back(std::move(e));
}

// The pixmap interleaves four bytes per pixel, while wxImage keeps colour and alpha in two
// separate arrays, so each pixel is split. In a pixmap 10 wide, pixel (3, 2) has i = 23: row[12]
// to row[14] go to rgb[69] to rgb[71], and row[15] goes to alpha[23].
wxBitmap ToBitmap(const TPixmap& pixmap) {
  // The false skips clearing the image, since the loops overwrite all of it.
  wxImage image(pixmap.Width(), pixmap.Height(), false);
  // Has to come before GetAlpha, which gives null while the image has no alpha array.
  image.InitAlpha();
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  for (int y = 0; y < pixmap.Height(); ++y) {
    const uint8_t* row = pixmap.PixelPtr(0, y);
    for (int x = 0; x < pixmap.Width(); ++x) {
      const size_t i = size_t(y) * pixmap.Width() + x;
      rgb[i * 3] = row[x * 4];
      rgb[i * 3 + 1] = row[x * 4 + 1];
      rgb[i * 3 + 2] = row[x * 4 + 2];
      alpha[i] = row[x * 4 + 3];
    }
  }
  return wxBitmap(image);
}

// The reverse of ToBitmap. An invalid image gives null, and an image without alpha comes out fully
// opaque, with 255 in the fourth byte.
PixmapRef FromImage(const wxImage& image) {
  if (!image.IsOk()) return nullptr;
  auto out = TPixmap::Create(image.GetWidth(), image.GetHeight());
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = out->PixelPtr(0, y);
    for (int x = 0; x < image.GetWidth(); ++x) {
      const size_t i = size_t(y) * image.GetWidth() + x;
      row[x * 4] = rgb[i * 3];
      row[x * 4 + 1] = rgb[i * 3 + 1];
      row[x * 4 + 2] = rgb[i * 3 + 2];
      row[x * 4 + 3] = alpha ? alpha[i] : 255;
    }
  }
  return out;
}

// A null or empty icon gets a stock picture, so ToBitmap is not asked for an image of zero size.
wxBitmap IconBitmap(const PixmapRef& icon) {
  if (icon && icon->Width() > 0 && icon->Height() > 0) return ToBitmap(*icon);
  return wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_TOOLBAR, wxSize(16, 16));
}

// "Map Files:map;All Files:*" -> "Map Files (*.map)|*.map|All Files (*)|*".
wxString Wildcard(std::string_view filter) {
  // The outer loop splits at ';' and the inner one at ','. For example "Images:png,bmp" becomes
  // "Images (*.png;*.bmp)|*.png;*.bmp".
  std::string out;
  size_t start = 0;
  // With no separator left, end is the size and start becomes size + 1, which ends the loop. A
  // trailing ';' gives one more, empty piece, which the empty test drops.
  while (start <= filter.size()) {
    size_t end = filter.find(';', start);
    if (end == std::string_view::npos) end = filter.size();
    std::string_view pair = filter.substr(start, end - start);
    size_t colon = pair.find(':');
    if (!pair.empty()) {
      std::string name(pair.substr(0, colon));
      std::string patterns;
      // Without a colon the whole piece is the name and it matches all files: "Any" becomes "Any
      // (*)|*".
      std::string_view exts = colon == std::string_view::npos ? std::string_view("*") : pair.substr(colon + 1);
      size_t a = 0;
      while (a <= exts.size()) {
        size_t b = exts.find(',', a);
        if (b == std::string_view::npos) b = exts.size();
        std::string_view ext = exts.substr(a, b - a);
        if (!ext.empty()) {
          if (!patterns.empty()) patterns += ";";
          patterns += ext == "*" ? std::string("*") : "*." + std::string(ext);
        }
        a = b + 1;
      }
      if (!out.empty()) out += "|";
      out += name + " (" + patterns + ")|" + patterns;
    }
    start = end + 1;
  }
  return ToWx(out);
}

}  // namespace

// One record type serves all kinds of gadget; fields that a kind does not use keep their defaults.
struct TGadget::Impl {
  TKind kind = TKind::Panel;
  TGadget* self = nullptr;
  // Owned by the toolkit, not by this record. Null for timers, menus and tree nodes, and again
  // after FreeGadget, so users of it test it first.
  wxWindow* win = nullptr;
  std::vector<GadgetRef> children;  // a parent keeps its children's records alive
  // Layout: edges and the shape relative to the parent's client size when set.
  bool hasLayout = false;
  // In the order left, right, top, bottom.
  int edges[4] = {0, 0, 0, 0};
  // The gadget's shape and its parent's client size when the layout was last recorded. ApplyLayout
  // computes from these and not from the current shape, so rounding does not add up over many
  // resizes.
  int lx = 0, ly = 0, lw = 0, lh = 0, pw = 0, ph = 0;
  // Window.
  std::vector<GadgetRef> menus;
  // Pairs of key code and modifier mask; both must match exactly.
  std::vector<std::pair<int, int>> hotKeys;
  GadgetRef toolbar;
  // Canvas.
  wxBitmap bitmap;
  // The copy that CanvasPixmap hands out, while the bitmap beside it is the converted form that
  // gets painted.
  PixmapRef pixmap;
  // Tree view and nodes.
  wxTreeItemId item;
  // Set for nodes, the root included. It is raw because the tree already holds counted references
  // to its nodes, and a counted one back would form a cycle that is never released.
  TGadget* tree = nullptr;
  std::vector<GadgetRef> nodes;  // every node of the tree, kept alive here
  // Held apart from the list of nodes. The control's item data points at it by raw address, so it
  // must live as long as the tree gadget.
  GadgetRef root;
  // Timer.
  std::unique_ptr<wxTimer> timer;
  // True while a tick of this timer waits in the queue. Notify sets it; PollGadgetEvent and
  // FlushGadgetEvents clear it.
  bool tickQueued = false;
  // Toolbar.
  std::vector<int> toolIds;  // -1 for a separator
  // Tabber: the panel of each tab.
  std::vector<GadgetRef> pages;
  // Menu.
  std::string text, shortcut;
  // Zero, together with an empty text and no submenu, marks a separator.
  int id = 0;
  PixmapRef icon;
  // The state last set by the program, kept so that AppendItem can apply it to a newly made native
  // item.
  bool checkable = false, checked = false, enabled = true;
  // Belongs to the native menu. Null until UpdateWindowMenu has built the item, null for a
  // separator, and pointing to a new item after each rebuild.
  wxMenuItem* menuItem = nullptr;
  TGadget* window = nullptr;  // the window whose bar holds the menu
};

// Registering here, and not in Make, also covers the tree nodes and menus that are created without
// Make.
TGadget::TGadget() : _impl(std::make_unique<Impl>()) {
  _impl->self = this;
  Live().insert(this);
}
TGadget::~TGadget() {
  Live().erase(this);
  // The timer holds a raw pointer to this gadget, so it must not fire once the record is going
  // away.
  if (_impl->timer) _impl->timer->Stop();
  // Events still queued must not name it.
  for (auto& e : Queue())
    if (e.Source == this) e.Source = nullptr, e.Id = EVENT_NONE;
}

namespace {

// Tool ids start here so that the frame's menu handler can tell them from menu commands: the tool
// at index 3 has id 20003. wxEVT_TOOL and wxEVT_MENU are the same event type, so menu ids have to
// stay below this value.
constexpr int TOOL_BASE = 20000;

// Ties a native tree item to its record. The control deletes this object with the item; the node
// itself is kept alive by the tree gadget, so the pointer is raw.
class TTreeData : public wxTreeItemData {
 public:
  explicit TTreeData(TGadget* node) : node(node) {}
  TGadget* node;
};

// Owned by the gadget it points to, which stops it on destruction, so the raw pointer stays valid
// while the timer can fire.
class TGadgetTimer : public wxTimer {
 public:
  explicit TGadgetTimer(TGadget* g) : g(g) {}
  void Notify() override {
    // A slow tick must not pile up a backlog of ticks.
    if (g->impl().tickQueued) return;
    // Stays set until the tick leaves the queue, so a timer has at most one of its own ticks
    // waiting however slow the reader is.
    g->impl().tickQueued = true;
    Post(EVENT_TIMERTICK, g);
  }
  TGadget* g;
};

// Recomputes the children that have a layout from their recorded shape and the parent's present
// client size. A child that is itself a container gets a size event from SetSize and lays out its
// own children in turn.
void ApplyLayout(TGadget& parent) {
  int w = 0, h = 0;
  parent.impl().win->GetClientSize(&w, &h);
  for (const GadgetRef& child : parent.impl().children) {
    if (!child || !child->impl().hasLayout || !child->impl().win) continue;
    auto& c = child->impl();
    // Handles one dimension. lo and hi are the rules for the near and far edge, pos and size the
    // recorded shape, parent0 the recorded and parent1 the present parent size. Take pos 20, size
    // 50 and a parent growing from 200 to 300. If no rule below applies, the shape stays as it
    // was.
    auto axis = [](int lo, int hi, int pos, int size, int parent0, int parent1, int& outPos, int& outSize) {
      // The gap between the far side and the parent's far edge: 200 - 70 = 130 in the example.
      const int far0 = parent0 - (pos + size);
      outPos = pos;
      outSize = size;
      if (lo == EDGE_ALIGNED && hi == EDGE_ALIGNED) {
        // Both gaps are kept and the size takes up the change: 300 - 20 - 130 = 150.
        outSize = parent1 - pos - far0;
      } else if (lo != EDGE_ALIGNED && hi == EDGE_ALIGNED) {
        // The size and the far gap are kept, so the gadget moves: 300 - 130 - 50 = 120. A relative
        // near edge also lands here when the far one is aligned.
        outPos = parent1 - far0 - size;
      } else if (lo == EDGE_RELATIVE || hi == EDGE_RELATIVE) {
        // Position and size scale with the parent: 30 and 75 in the example. A parent that had no
        // extent when recorded gives no ratio, and the test avoids dividing by zero.
        if (parent0 > 0) {
          outPos = pos * parent1 / parent0;
          outSize = size * parent1 / parent0;
        }
      }
      // A parent smaller than the two kept gaps would give a negative size: with 100, the aligned
      // case comes to 100 - 20 - 130 = -50.
      if (outSize < 0) outSize = 0;
    };
    int x, y, cw, ch;
    axis(c.edges[0], c.edges[1], c.lx, c.lw, c.pw, w, x, cw);
    axis(c.edges[2], c.edges[3], c.ly, c.lh, c.ph, h, y, ch);
    c.win->SetSize(x, y, cw, ch);
  }
}

void BindContainer(const GadgetRef& g) {
  g->impl().win->Bind(wxEVT_SIZE, [raw = g.get()](wxSizeEvent& e) {
    if (!Alive(raw)) return e.Skip();
    // The children are placed before the event is posted, so a reader of EVENT_WINDOWSIZE finds
    // them at their new shapes.
    ApplyLayout(*raw);
    if (raw->impl().kind == TKind::Window) Post(EVENT_WINDOWSIZE, raw);
    // Lets the toolkit go on with its own size handling, which a handler would otherwise replace.
    e.Skip();
  });
}

void BindMouse(const GadgetRef& g) {
  wxWindow* w = g->impl().win;
  TGadget* raw = g.get();
  // Reads the button from the event type, not from the buttons held. 1 is left, 2 right and 3
  // middle, the numbering InjectMouse takes too.
  auto button = [](const wxMouseEvent& e) {
    if (e.LeftDown() || e.LeftUp()) return 1;
    if (e.RightDown() || e.RightUp()) return 2;
    if (e.MiddleDown() || e.MiddleUp()) return 3;
    return 0;
  };
  auto down = [raw, button, w](wxMouseEvent& e) {
    // Checked here as well as in Post, because the kind is read from the record first.
    if (!Alive(raw)) return;
    // Key events go to the focused window, so a canvas takes the focus on a click to receive
    // EVENT_KEYCHAR.
    if (raw->impl().kind == TKind::Canvas) w->SetFocus();
    Post(EVENT_MOUSEDOWN, raw, button(e), e.GetX(), e.GetY(), Mods(e));
  };
  auto up = [raw, button](wxMouseEvent& e) { Post(EVENT_MOUSEUP, raw, button(e), e.GetX(), e.GetY(), Mods(e)); };
  w->Bind(wxEVT_LEFT_DOWN, down);
  w->Bind(wxEVT_RIGHT_DOWN, down);
  w->Bind(wxEVT_MIDDLE_DOWN, down);
  w->Bind(wxEVT_LEFT_UP, up);
  w->Bind(wxEVT_RIGHT_UP, up);
  w->Bind(wxEVT_MIDDLE_UP, up);
  w->Bind(wxEVT_MOTION, [raw](wxMouseEvent& e) { Post(EVENT_MOUSEMOVE, raw, 0, e.GetX(), e.GetY(), Mods(e)); });
  w->Bind(wxEVT_ENTER_WINDOW,
          [raw](wxMouseEvent& e) { Post(EVENT_MOUSEENTER, raw, 0, e.GetX(), e.GetY(), Mods(e)); });
  w->Bind(wxEVT_LEAVE_WINDOW,
          [raw](wxMouseEvent& e) { Post(EVENT_MOUSELEAVE, raw, 0, e.GetX(), e.GetY(), Mods(e)); });
  w->Bind(wxEVT_MOUSEWHEEL, [raw](wxMouseEvent& e) {
    // Converts raw rotation into notches: with a delta of 120, a rotation of 240 gives 2 and -120
    // gives -1. The max guards the division against a zero delta.
    Post(EVENT_MOUSEWHEEL, raw, e.GetWheelRotation() / std::max(1, e.GetWheelDelta()), e.GetX(), e.GetY(), Mods(e));
  });
}

wxWindow* ParentWindow(const GadgetRef& parent) { return parent ? parent->impl().win : nullptr; }

// The parent holds a counted reference to the child, and the child a raw pointer back, so there is
// no cycle. The record therefore lives at least as long as its parent, even if the caller drops
// the result. Being in children is also what lets ApplyLayout find it.
GadgetRef Make(TKind kind, const GadgetRef& parent) {
  auto g = std::make_shared<TGadget>();
  g->impl().kind = kind;
  g->_parent = parent.get();
  if (parent) parent->impl().children.push_back(g);
  return g;
}


// Turns a menu record into a native item, calling itself for submenus, and stores the item in
// menuItem so that later checks and enables reach it.
void AppendItem(wxMenu* menu, const GadgetRef& item) {
  auto& m = item->impl();
  if (m.text.empty() && m.id == 0 && m.menus.empty()) {
    menu->AppendSeparator();
    m.menuItem = nullptr;
    return;
  }
  wxString label = ToWx(m.text);
  // The toolkit splits an item's label at the tab: what follows is shown as the shortcut and acts
  // as the accelerator.
  if (!m.shortcut.empty()) label += "\t" + ToWx(m.shortcut);
  if (!m.menus.empty()) {
    auto* sub = new wxMenu();
    for (auto& child : m.menus) AppendItem(sub, child);
    m.menuItem = menu->AppendSubMenu(sub, label);
    return;
  }
  auto* wxItem = new wxMenuItem(menu, m.id, label, wxEmptyString, m.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
  if (m.icon && !m.checkable) wxItem->SetBitmap(IconBitmap(m.icon));
  menu->Append(wxItem);
  m.menuItem = wxItem;
  // The state comes from the record, since a newly built item starts unchecked and enabled.
  if (m.checkable) wxItem->Check(m.checked);
  wxItem->Enable(m.enabled);
}

void Rebuild(TGadget* window) {
  if (window) UpdateWindowMenu(*window);
}

std::string ShowFileDialog(std::string_view title, std::string_view filter, bool save, std::string_view start);
std::string ShowDirDialog(std::string_view title, std::string_view start);

}  // namespace

// Starts the toolkit once; later calls after a success return true at once. On failure, error
// holds a message and started stays false.
bool InitGadgets(std::string& error) {
  if (started) return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Tested before the toolkit starts, so that a missing display gives a plain message. A variable
  // that is set but empty counts as missing.
  if ((!display || !*display) && (!wayland || !*wayland)) {
    error = "no display to open the editor's windows on";
    return false;
  }
  // Static, so the arguments stay valid after this function returns. The name is a writable array
  // because argv takes char pointers.
  static int argc = 1;
  static char name[] = "Rotfall";
  static char* argv[] = {name, nullptr};
  wxApp::SetInstance(new TGadgetApp());
  // The order matters: wxEntryStart sets up the toolkit and the application object, and only then
  // can CallOnInit run.
  if (!wxEntryStart(argc, argv) || !wxTheApp || !wxTheApp->CallOnInit()) {
    error = "the window toolkit could not start";
    return false;
  }
  // GTK takes the user's locale; numbers in files stay in the C form.
  std::setlocale(LC_NUMERIC, "C");
  // The loop is created and made active by hand because the application's usual run method is not
  // used.
  mainLoop = wxTheApp->GetTraits()->CreateEventLoop();
  wxEventLoopBase::SetActive(mainLoop);
  started = true;
  // The dialogs are registered only now because showing them needs a running toolkit.
  SetFileDialog(ShowFileDialog);
  SetDirDialog(ShowDirDialog);
  return true;
}

bool GadgetsStarted() { return started; }

void PollGadgetSystem() {
  if (!started) return;
  // Dispatch runs the bound handlers, which fill the queue. The cap of 1000 makes this return even
  // if events arrive as fast as they are handled.
  for (int i = 0; i < 1000 && mainLoop->Pending(); ++i) mainLoop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  // Idle work includes deleting top-level windows that were marked by Destroy, so without this
  // call freed windows would linger.
  wxTheApp->ProcessIdle();
}

// Skips events voided by FreeGadget or by a gadget's destructor. Returns false when nothing is
// left; event may have been overwritten by then.
bool PollGadgetEvent(TGadgetEvent& event) {
  do {
    if (Queue().empty()) return false;
    event = std::move(Queue().front());
    Queue().pop_front();
  } while (event.Id == EVENT_NONE);
  // The tick has left the queue, so the timer may queue the next one.
  if (event.Id == EVENT_TIMERTICK && event.Source) event.Source->impl().tickQueued = false;
  return true;
}

// Unlike Post, this does not check the source, so events without a gadget can be queued too.
void PostGadgetEvent(const TGadgetEvent& event) { Queue().push_back(event); }
// The flags of waiting ticks are cleared before the queue is. A timer whose tick was thrown away
// would otherwise keep its flag set and never post again.
void FlushGadgetEvents() {
  for (auto& e : Queue())
    if (e.Id == EVENT_TIMERTICK && e.Source) e.Source->impl().tickQueued = false;
  Queue().clear();
}

GadgetRef CreateWindowGadget(std::string_view title, int x, int y, int w, int h, const GadgetRef& parent,
                             int style) {
  auto g = Make(TKind::Window, parent);
  long wxStyle = wxSYSTEM_MENU | wxCLOSE_BOX | wxCAPTION;
  if (style & WINDOW_RESIZABLE) wxStyle |= wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX;
  if (style & WINDOW_TOOL) wxStyle |= wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT;
  auto* frame = new wxFrame(ParentWindow(parent), wxID_ANY, ToWx(title), wxPoint(x, y), wxSize(w, h), wxStyle);
  if (style & WINDOW_STATUS) frame->CreateStatusBar();
  // Comes after the status bar is made, so that the bar's height is not taken out of the requested
  // client area. Centring follows once the final size is known.
  if (style & WINDOW_CLIENTCOORDS) frame->SetClientSize(w, h);
  if (style & WINDOW_CENTER) frame->Centre();
  g->impl().win = frame;
  TGadget* raw = g.get();
  frame->Bind(wxEVT_CLOSE_WINDOW, [raw](wxCloseEvent& e) {
    // The owner decides; the window stays until freed.
    if (e.CanVeto()) e.Veto();
    Post(EVENT_WINDOWCLOSE, raw);
  });
  frame->Bind(wxEVT_MENU, [raw](wxCommandEvent& e) {
    // These ids belong to toolbar buttons, which the toolbar's own handler reports as
    // EVENT_GADGETACTION.
    if (e.GetId() >= TOOL_BASE) return e.Skip();
    Post(EVENT_MENUCOMMAND, raw, e.GetId());
  });
  // This event arrives before the focused control sees the key. A match returns without Skip,
  // which keeps the key from the control; other keys are passed on. The modifiers must be equal,
  // so a hot key registered without modifiers does not fire while Shift is held.
  frame->Bind(wxEVT_CHAR_HOOK, [raw](wxKeyEvent& e) {
    if (!Alive(raw)) return e.Skip();
    const int key = e.GetKeyCode();
    const int mods = Mods(e);
    for (auto [k, m] : raw->impl().hotKeys)
      if (k == key && m == mods) {
        Post(EVENT_HOTKEYHIT, raw, key, 0, 0, mods);
        return;
      }
    e.Skip();
  });
  BindContainer(g);
  if (!(style & WINDOW_HIDDEN)) frame->Show();
  return g;
}

GadgetRef CreatePanel(int x, int y, int w, int h, const GadgetRef& parent, int style) {
  auto g = Make(TKind::Panel, parent);
  long wxStyle = (style & PANEL_BORDER) ? wxBORDER_SUNKEN : wxBORDER_NONE;
  g->impl().win = new wxPanel(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h), wxStyle);
  BindContainer(g);
  // Without PANEL_ACTIVE the panel posts no mouse events, including those sent by InjectMouse.
  if (style & PANEL_ACTIVE) BindMouse(g);
  return g;
}

GadgetRef CreateCanvas(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Canvas, parent);
  // wxWANTS_CHARS sends keys such as Enter to the panel instead of using them for dialog
  // navigation.
  auto* panel = new wxPanel(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h), wxWANTS_CHARS);
  // Turns off the toolkit's own background erase, which would flicker, so the paint handler must
  // fill the area itself when there is no bitmap.
  panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
  g->impl().win = panel;
  TGadget* raw = g.get();
  panel->Bind(wxEVT_PAINT, [raw, panel](wxPaintEvent&) {
    // A paint handler has to create this object even if it draws nothing, or the toolkit keeps the
    // area marked as unpainted.
    wxPaintDC dc(panel);
    if (Alive(raw) && raw->impl().bitmap.IsOk()) {
      dc.DrawBitmap(raw->impl().bitmap, 0, 0);
    } else {
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
    }
  });
  panel->Bind(wxEVT_CHAR, [raw](wxKeyEvent& e) {
    // Keys without a character give WXK_NONE here, and then the key code is used. The range test
    // drops the arrow and function keys, whose codes lie above 255, and keeps to the 8-bit texts
    // used elsewhere.
    int code = e.GetUnicodeKey();
    if (code == WXK_NONE) code = e.GetKeyCode();
    if (code == WXK_BACK || code == WXK_RETURN || (code >= 32 && code < 256)) Post(EVENT_KEYCHAR, raw, code);
  });
  BindMouse(g);
  return g;
}

GadgetRef CreateLabel(std::string_view text, int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Label, parent);
  g->impl().win = new wxStaticText(ParentWindow(parent), wxID_ANY, ToWx(text), wxPoint(x, y), wxSize(w, h));
  return g;
}

GadgetRef CreateComboBox(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Combo, parent);
  // wxChoice sends wxEVT_CHOICE for the user's picks but not for SetSelection, so a selection made
  // by the program posts nothing.
  auto* choice = new wxChoice(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h));
  g->impl().win = choice;
  TGadget* raw = g.get();
  choice->Bind(wxEVT_CHOICE, [raw](wxCommandEvent& e) { Post(EVENT_GADGETACTION, raw, e.GetSelection()); });
  return g;
}

GadgetRef CreateSlider(int x, int y, int w, int h, const GadgetRef& parent, int low, int high, int value) {
  auto g = Make(TKind::Slider, parent);
  auto* slider = new wxSlider(ParentWindow(parent), wxID_ANY, value, low, high, wxPoint(x, y), wxSize(w, h));
  g->impl().win = slider;
  TGadget* raw = g.get();
  slider->Bind(wxEVT_SLIDER, [raw](wxCommandEvent& e) { Post(EVENT_GADGETACTION, raw, e.GetInt()); });
  return g;
}

GadgetRef CreateTreeView(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Tree, parent);
  auto* tree = new wxTreeCtrl(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h),
                              wxTR_DEFAULT_STYLE | wxTR_SINGLE);
  g->impl().win = tree;
  // Made without Make because the root has no window to lay out; the tree gadget holds it through
  // its own field.
  auto root = std::make_shared<TGadget>();
  root->impl().kind = TKind::TreeNode;
  root->impl().tree = g.get();
  root->impl().item = tree->AddRoot("", -1, -1, new TTreeData(root.get()));
  g->impl().root = root;
  TGadget* raw = g.get();
  // Finds the record behind a native item. The tree is checked first because it keeps the nodes
  // alive that the item data points to. The result is a counted reference, so the node survives
  // while the event is queued.
  auto nodeOf = [tree, raw](const wxTreeItemId& id) -> GadgetRef {
    if (!Alive(raw) || !id.IsOk()) return nullptr;
    auto* data = static_cast<TTreeData*>(tree->GetItemData(id));
    return data ? data->node->shared_from_this() : nullptr;
  };
  tree->Bind(wxEVT_TREE_SEL_CHANGED,
             [raw, nodeOf](wxTreeEvent& e) { Post(EVENT_GADGETSELECT, raw, 0, 0, 0, 0, nodeOf(e.GetItem())); });
  tree->Bind(wxEVT_TREE_ITEM_ACTIVATED,
             [raw, nodeOf](wxTreeEvent& e) { Post(EVENT_GADGETACTION, raw, 0, 0, 0, 0, nodeOf(e.GetItem())); });
  return g;
}

GadgetRef CreateTabber(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Tabber, parent);
  auto* book = new wxNotebook(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h));
  g->impl().win = book;
  TGadget* raw = g.get();
  book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [raw](wxBookCtrlEvent& e) { Post(EVENT_GADGETACTION, raw, e.GetSelection()); });
  return g;
}

// The index is the tab's position; one out of range gives null.
GadgetRef TabberPanel(TGadget& tabber, int index) {
  auto& pages = tabber.impl().pages;
  return index >= 0 && index < int(pages.size()) ? pages[index] : nullptr;
}

GadgetRef CreateListBox(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::ListBox, parent);
  auto* list = new wxListBox(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h));
  g->impl().win = list;
  TGadget* raw = g.get();
  list->Bind(wxEVT_LISTBOX, [raw](wxCommandEvent& e) { Post(EVENT_GADGETACTION, raw, e.GetSelection()); });
  return g;
}

void ModifyGadgetItem(TGadget& g, int index, std::string_view text) {
  if (auto* l = dynamic_cast<wxListBox*>(g.impl().win))
    if (index >= 0 && index < int(l->GetCount())) l->SetString(index, ToWx(text));
}

std::string GadgetItemText(TGadget& g, int index) {
  if (auto* l = dynamic_cast<wxListBox*>(g.impl().win))
    if (index >= 0 && index < int(l->GetCount())) return FromWx(l->GetString(index));
  if (auto* c = dynamic_cast<wxChoice*>(g.impl().win))
    if (index >= 0 && index < int(c->GetCount())) return FromWx(c->GetString(index));
  return "";
}

void SetGadgetFixedFont(TGadget& g, std::string_view face, int size) {
  if (!g.impl().win) return;
  // The teletype family asks for a fixed-pitch font even when the named face is not installed.
  wxFont font(size, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, ToWx(face));
  g.impl().win->SetFont(font);
}

GadgetRef CreateTextField(int x, int y, int w, int h, const GadgetRef& parent, int style) {
  auto g = Make(TKind::TextField, parent);
  long wxStyle = 0;
  if (style & TEXTFIELD_READONLY) wxStyle |= wxTE_READONLY;
  if (style & TEXTFIELD_PASSWORD) wxStyle |= wxTE_PASSWORD;
  auto* text = new wxTextCtrl(ParentWindow(parent), wxID_ANY, wxEmptyString, wxPoint(x, y), wxSize(w, h), wxStyle);
  g->impl().win = text;
  TGadget* raw = g.get();
  text->Bind(wxEVT_TEXT, [raw](wxCommandEvent&) { Post(EVENT_GADGETACTION, raw); });
  return g;
}

GadgetRef CreateButton(std::string_view text, int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Button, parent);
  auto* button = new wxButton(ParentWindow(parent), wxID_ANY, ToWx(text), wxPoint(x, y), wxSize(w, h));
  g->impl().win = button;
  TGadget* raw = g.get();
  button->Bind(wxEVT_BUTTON, [raw](wxCommandEvent&) { Post(EVENT_GADGETACTION, raw); });
  return g;
}

GadgetRef CreateScrollBar(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::ScrollBar, parent);
  auto* bar = new wxScrollBar(ParentWindow(parent), wxID_ANY, wxPoint(x, y), wxSize(w, h), wxSB_VERTICAL);
  // A range of 1 with a thumb of 1 leaves 0 as the sole position until SetScrollBarRange is
  // called.
  bar->SetScrollbar(0, 1, 1, 1);
  g->impl().win = bar;
  TGadget* raw = g.get();
  // This event ends a movement and the one below arrives during a drag, so one drag can post
  // several actions. Both read the position from the bar itself.
  bar->Bind(wxEVT_SCROLL_CHANGED, [raw, bar](wxScrollEvent&) { Post(EVENT_GADGETACTION, raw, bar->GetThumbPosition()); });
  bar->Bind(wxEVT_SCROLL_THUMBTRACK,
            [raw, bar](wxScrollEvent&) { Post(EVENT_GADGETACTION, raw, bar->GetThumbPosition()); });
  return g;
}

void SetScrollBarRange(TGadget& g, int high) {
  if (auto* bar = dynamic_cast<wxScrollBar*>(g.impl().win)) {
    high = std::max(0, high);
    // The highest position is the range minus the thumb, so a range of high + 1 allows 0 to high:
    // with high = 20 the range is 21 and the last position 20. If the range shrinks to 5, a thumb
    // at 20 moves to 5.
    bar->SetScrollbar(std::min(bar->GetThumbPosition(), high), 1, high + 1, 10);
  }
}
int ScrollBarValue(TGadget& g) {
  if (auto* bar = dynamic_cast<wxScrollBar*>(g.impl().win)) return bar->GetThumbPosition();
  return 0;
}

GadgetRef CreateProgressBar(int x, int y, int w, int h, const GadgetRef& parent) {
  auto g = Make(TKind::Progress, parent);
  g->impl().win = new wxGauge(ParentWindow(parent), wxID_ANY, 1000, wxPoint(x, y), wxSize(w, h));
  return g;
}
void SetProgressBarValue(TGadget& g, float value) {
  // The gauge counts in thousandths, so 0.5 is stored as 500 and read back as 0.5. Values outside
  // 0 to 1 are clamped.
  if (auto* gauge = dynamic_cast<wxGauge*>(g.impl().win))
    gauge->SetValue(int(std::clamp(value, 0.0f, 1.0f) * 1000.0f));
}
float ProgressBarValue(TGadget& g) {
  if (auto* gauge = dynamic_cast<wxGauge*>(g.impl().win)) return float(gauge->GetValue()) / 1000.0f;
  return 0;
}

GadgetRef CreateTimer(int hertz) {
  auto g = Make(TKind::Timer, nullptr);
  g->impl().timer = std::make_unique<TGadgetTimer>(g.get());
  // The interval is in whole milliseconds, so 60 gives 16. A rate of zero or less counts as 1, or
  // 1000 ms, and a rate above 1000 would round down to 0, which is raised to 1.
  g->impl().timer->Start(std::max(1, 1000 / std::max(1, hertz)));
  return g;
}

// Destroys the control but not the record, which lives on while a parent or a caller holds it.
// With win null, the functions that test it treat the gadget as having no control.
void FreeGadget(const GadgetRef& gadget) {
  if (!gadget) return;
  auto& g = gadget->impl();
  if (g.timer) g.timer->Stop();
  if (g.win) g.win->Destroy();
  g.win = nullptr;
  // Queued events must not name a gadget that is gone.
  for (auto& e : Queue())
    if (e.Source == gadget.get()) e.Id = EVENT_NONE;
}

void SetGadgetShape(TGadget& g, int x, int y, int w, int h) {
  auto& i = g.impl();
  if (!i.win) return;
  i.win->SetSize(x, y, std::max(0, w), std::max(0, h));
  // Records the new shape as the layout's starting point; otherwise the next resize of the parent
  // would bring back the old one.
  if (i.hasLayout && g.Parent() && g.Parent()->impl().win) {
    i.lx = x, i.ly = y, i.lw = std::max(0, w), i.lh = std::max(0, h);
    g.Parent()->impl().win->GetClientSize(&i.pw, &i.ph);
  }
}
// This and the measures below give 0 for a gadget without a control.
int GadgetX(TGadget& g) { return g.impl().win ? g.impl().win->GetPosition().x : 0; }
int GadgetY(TGadget& g) { return g.impl().win ? g.impl().win->GetPosition().y : 0; }
int GadgetWidth(TGadget& g) { return g.impl().win ? g.impl().win->GetSize().x : 0; }
int GadgetHeight(TGadget& g) { return g.impl().win ? g.impl().win->GetSize().y : 0; }
int ClientWidth(TGadget& g) { return g.impl().win ? g.impl().win->GetClientSize().x : 0; }
int ClientHeight(TGadget& g) { return g.impl().win ? g.impl().win->GetClientSize().y : 0; }

// Takes the current shape and parent size as the starting point, so call it once the gadget has
// been placed. Without a parent that has a control there is nothing to measure against, and the
// call is ignored.
void SetGadgetLayout(TGadget& g, int left, int right, int top, int bottom) {
  auto& i = g.impl();
  if (!i.win || !g.Parent() || !g.Parent()->impl().win) return;
  i.hasLayout = true;
  i.edges[0] = left, i.edges[1] = right, i.edges[2] = top, i.edges[3] = bottom;
  const wxRect r = i.win->GetRect();
  i.lx = r.x, i.ly = r.y, i.lw = r.width, i.lh = r.height;
  g.Parent()->impl().win->GetClientSize(&i.pw, &i.ph);
}

void ShowGadget(TGadget& g) {
  if (g.impl().win) g.impl().win->Show(true);
}
void HideGadget(TGadget& g) {
  if (g.impl().win) g.impl().win->Show(false);
}
// Reports the gadget's own flag: one shown inside a hidden parent does not count as hidden.
bool GadgetHidden(TGadget& g) { return !g.impl().win || !g.impl().win->IsShown(); }
void EnableGadget(TGadget& g) {
  if (g.impl().win) g.impl().win->Enable(true);
}
void DisableGadget(TGadget& g) {
  if (g.impl().win) g.impl().win->Enable(false);
}
// The toolkit also takes the parents into account, so a gadget inside a disabled panel counts as
// disabled.
bool GadgetDisabled(TGadget& g) { return !g.impl().win || !g.impl().win->IsEnabled(); }

void SetGadgetText(TGadget& g, std::string_view text) {
  auto& i = g.impl();
  if (i.kind == TKind::TreeNode) {
    // A node has no control of its own; its text lives in the tree control under its item id.
    if (i.tree && i.tree->impl().win) static_cast<wxTreeCtrl*>(i.tree->impl().win)->SetItemText(i.item, ToWx(text));
    return;
  }
  if (!i.win) return;
  if (auto* field = dynamic_cast<wxTextCtrl*>(i.win)) {
    // Set by the program: no event, only typing is an action.
    field->ChangeValue(ToWx(text));
    return;
  }
  if (i.kind == TKind::Window) {
    // Only a changed title goes to the window manager.
    if (i.win->GetLabel() != ToWx(text)) i.win->SetLabel(ToWx(text));
  } else {
    i.win->SetLabel(ToWx(text));
  }
}
std::string GadgetText(TGadget& g) {
  auto& i = g.impl();
  if (i.kind == TKind::TreeNode) return TreeNodeText(g);
  // The cast gives null for a null win as well, so the last line handles a gadget without a
  // control.
  if (auto* field = dynamic_cast<wxTextCtrl*>(i.win)) return FromWx(field->GetValue());
  return i.win ? FromWx(i.win->GetLabel()) : std::string();
}

void SetGadgetColor(TGadget& g, int r, int gr, int b) {
  if (!g.impl().win) return;
  g.impl().win->SetBackgroundColour(wxColour(r, gr, b));
  g.impl().win->Refresh();
}

void RedrawGadget(TGadget& g) {
  if (g.impl().win) g.impl().win->Refresh(false);
}

void SetStatusText(TGadget& window, std::string_view text) {
  auto* frame = dynamic_cast<wxFrame*>(window.impl().win);
  if (!frame || !frame->GetStatusBar()) return;
  // An unchanged text is not set again, so repeated calls with the same text cause no repaint.
  if (frame->GetStatusBar()->GetStatusText() != ToWx(text)) frame->SetStatusText(ToWx(text));
}
std::string StatusText(TGadget& window) {
  auto* frame = dynamic_cast<wxFrame*>(window.impl().win);
  if (!frame || !frame->GetStatusBar()) return "";
  return FromWx(frame->GetStatusBar()->GetStatusText());
}

void ActivateGadget(TGadget& g) {
  if (g.impl().win) g.impl().win->SetFocus();
}

void AddGadgetItem(TGadget& g, std::string_view text) {
  if (auto* c = dynamic_cast<wxChoice*>(g.impl().win)) c->Append(ToWx(text));
  if (auto* l = dynamic_cast<wxListBox*>(g.impl().win)) l->Append(ToWx(text));
  if (auto* book = dynamic_cast<wxNotebook*>(g.impl().win)) {
    // The page becomes a child of the tabber and also an entry in pages. Tabs and entries are both
    // appended, so their indexes agree for TabberPanel.
    auto page = Make(TKind::Panel, g.shared_from_this());
    page->impl().win = new wxPanel(book, wxID_ANY);
    // The notebook sizes the page itself; this binding makes the page then lay out its own
    // children.
    BindContainer(page);
    book->AddPage(page->impl().win, ToWx(text));
    g.impl().pages.push_back(page);
  }
}
int CountGadgetItems(TGadget& g) {
  if (auto* c = dynamic_cast<wxChoice*>(g.impl().win)) return int(c->GetCount());
  if (auto* l = dynamic_cast<wxListBox*>(g.impl().win)) return int(l->GetCount());
  if (auto* book = dynamic_cast<wxNotebook*>(g.impl().win)) return int(book->GetPageCount());
  // Separators are counted too, so the indexes match the tips given to CreateToolbar.
  if (g.impl().kind == TKind::Toolbar) return int(g.impl().toolIds.size());
  return 0;
}

namespace {
// Maps an item index to a native tool id. Returns null, leaving id unset, for other kinds of
// gadget, an index out of range or a separator, so callers may use id only with a non-null result.
wxToolBar* ToolbarOf(TGadget& g, int index, int& id) {
  auto& i = g.impl();
  if (i.kind != TKind::Toolbar || index < 0 || index >= int(i.toolIds.size()) || i.toolIds[index] < 0) return nullptr;
  id = i.toolIds[index];
  return static_cast<wxToolBar*>(i.win);
}
}  // namespace

void SelectGadgetItem(TGadget& g, int index) {
  int id;
  if (wxToolBar* tb = ToolbarOf(g, index, id)) return tb->ToggleTool(id, true);
  if (auto* c = dynamic_cast<wxChoice*>(g.impl().win))
    if (index >= 0 && index < int(c->GetCount())) c->SetSelection(index);
  // Unlike the choice above, wxNotebook sends its page events on SetSelection, so switching tabs
  // from the program posts EVENT_GADGETACTION.
  if (auto* book = dynamic_cast<wxNotebook*>(g.impl().win))
    if (index >= 0 && index < int(book->GetPageCount())) book->SetSelection(index);
}
void DeselectGadgetItem(TGadget& g, int index) {
  int id;
  if (wxToolBar* tb = ToolbarOf(g, index, id)) tb->ToggleTool(id, false);
}
// The controls themselves give -1 when nothing is selected, the same value used here for other
// kinds.
int SelectedGadgetItem(TGadget& g) {
  if (auto* c = dynamic_cast<wxChoice*>(g.impl().win)) return c->GetSelection();
  if (auto* book = dynamic_cast<wxNotebook*>(g.impl().win)) return book->GetSelection();
  return -1;
}
// Several tools can be down at once, so a toolbar is asked about the one tool; elsewhere the index
// is compared with the single selection.
bool GadgetItemSelected(TGadget& g, int index) {
  int id;
  if (wxToolBar* tb = ToolbarOf(g, index, id)) return tb->GetToolState(id);
  return SelectedGadgetItem(g) == index;
}
void EnableGadgetItem(TGadget& g, int index) {
  int id;
  if (wxToolBar* tb = ToolbarOf(g, index, id)) tb->EnableTool(id, true);
}
void DisableGadgetItem(TGadget& g, int index) {
  int id;
  if (wxToolBar* tb = ToolbarOf(g, index, id)) tb->EnableTool(id, false);
}
bool GadgetItemEnabled(TGadget& g, int index) {
  int id;
  if (wxToolBar* tb = ToolbarOf(g, index, id)) return tb->GetToolEnabled(id);
  return false;
}

void SetSliderValue(TGadget& g, int value) {
  if (auto* s = dynamic_cast<wxSlider*>(g.impl().win)) s->SetValue(value);
}
int SliderValue(TGadget& g) {
  if (auto* s = dynamic_cast<wxSlider*>(g.impl().win)) return s->GetValue();
  return 0;
}

// Keeps a copy, so later drawing into the caller's pixmap shows only after another call. An empty
// pixmap is ignored and the last picture stays.
void SetCanvasPixmap(TGadget& canvas, const TPixmap& pixmap) {
  auto& i = canvas.impl();
  if (i.kind != TKind::Canvas || pixmap.Width() <= 0 || pixmap.Height() <= 0) return;
  i.pixmap = pixmap.Copy();
  i.bitmap = ToBitmap(pixmap);
  if (i.win) i.win->Refresh(false);
}
// Null until a pixmap has been set. Drawing into the result does not change the screen, because
// the painted bitmap was converted separately.
PixmapRef CanvasPixmap(TGadget& canvas) { return canvas.impl().pixmap; }

GadgetRef CreateToolbar(const std::vector<PixmapRef>& icons, const std::vector<std::string>& tips,
                        const GadgetRef& window) {
  auto* frame = dynamic_cast<wxFrame*>(window->impl().win);
  if (!frame) return nullptr;
  auto g = Make(TKind::Toolbar, window);
  wxToolBar* tb = frame->CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  tb->SetToolBitmapSize(wxSize(16, 16));
  g->impl().win = tb;
  // The tips decide how many items there are, and an empty tip makes a separator. Tips "Open", ""
  // and "Save" give the ids 20000, -1 and 20002, so tips, icons and item indexes stay in step.
  for (size_t index = 0; index < tips.size(); ++index) {
    if (tips[index].empty()) {
      tb->AddSeparator();
      g->impl().toolIds.push_back(-1);
      continue;
    }
    const int id = TOOL_BASE + int(index);
    // Check tools stay down when clicked, which is the state GadgetItemSelected reads.
    tb->AddCheckTool(id, ToWx(tips[index]), IconBitmap(index < icons.size() ? icons[index] : nullptr),
                     wxNullBitmap, ToWx(tips[index]));
    g->impl().toolIds.push_back(id);
  }
  // Must follow the last added tool; the toolkit lays the bar out here.
  tb->Realize();
  TGadget* raw = g.get();
  tb->Bind(wxEVT_TOOL, [raw](wxCommandEvent& e) {
    if (!Alive(raw)) return;
    auto& ids = raw->impl().toolIds;
    // Turns the native id back into the item index that callers work with.
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == e.GetId()) Post(EVENT_GADGETACTION, raw, int(i));
  });
  window->impl().toolbar = g;
  return g;
}

// Creates the record alone; nothing appears until UpdateWindowMenu builds the native bar from the
// records.
GadgetRef CreateMenu(std::string_view text, int id, const GadgetRef& parent, std::string_view shortcut,
                     const PixmapRef& icon) {
  auto g = std::make_shared<TGadget>();
  auto& m = g->impl();
  m.kind = TKind::Menu;
  m.text = text;
  m.id = id;
  m.shortcut = shortcut;
  m.icon = icon;
  g->_parent = parent.get();
  if (parent) {
    parent->impl().menus.push_back(g);
    // The window is passed down from parent to child at creation, so menus must be created from
    // the top down.
    m.window = parent->impl().kind == TKind::Window ? parent.get() : parent->impl().window;
  }
  return g;
}

// Builds a whole new bar from the records. The first level under the window gives the bar's
// titles, and AppendItem fills in what lies below and points the records at their new native
// items.
void UpdateWindowMenu(TGadget& window) {
  auto* frame = dynamic_cast<wxFrame*>(window.impl().win);
  if (!frame) return;
  auto* bar = new wxMenuBar();
  for (auto& top : window.impl().menus) {
    auto* menu = new wxMenu();
    for (auto& item : top->impl().menus) AppendItem(menu, item);
    bar->Append(menu, ToWx(top->impl().text));
  }
  wxMenuBar* old = frame->GetMenuBar();
  // The new bar goes in before the old one is deleted, so the frame does not refer to a deleted
  // bar. By then the records no longer point at the old items; on the first call old is null.
  frame->SetMenuBar(bar);
  delete old;
}

namespace {
void SetChecked(TGadget& menu, bool on) {
  auto& m = menu.impl();
  m.checked = on;
  // An item becomes checkable on its first check or uncheck. A native item's kind is fixed when it
  // is made, so the bar is rebuilt; before the first build the record alone is enough.
  if (!m.checkable) {
    m.checkable = true;
    if (m.menuItem) Rebuild(m.window);
    return;
  }
  if (m.menuItem) m.menuItem->Check(on);
}
void SetEnabled(TGadget& menu, bool on) {
  auto& m = menu.impl();
  // Kept in the record as well, so a call made before the bar is built takes effect when
  // AppendItem makes the item.
  m.enabled = on;
  if (m.menuItem) m.menuItem->Enable(on);
}
}  // namespace

void CheckMenu(TGadget& menu) { SetChecked(menu, true); }
void UncheckMenu(TGadget& menu) { SetChecked(menu, false); }
bool MenuChecked(TGadget& menu) {
  auto& m = menu.impl();
  // The native item is asked first, because a click toggles it without changing the record.
  return m.menuItem && m.checkable ? m.menuItem->IsChecked() : m.checked;
}
void EnableMenu(TGadget& menu) { SetEnabled(menu, true); }
void DisableMenu(TGadget& menu) { SetEnabled(menu, false); }
bool MenuEnabled(TGadget& menu) { return menu.impl().menuItem ? menu.impl().menuItem->IsEnabled() : menu.impl().enabled; }

void SetTreeViewIcons(TGadget& tree, const PixmapRef& strip, int cell) {
  auto* ctrl = dynamic_cast<wxTreeCtrl*>(tree.impl().win);
  if (!ctrl || !strip || cell <= 0) return;
  auto* list = new wxImageList(cell, cell, true);
  // Cells left to right, a row at a time.
  for (int y = 0; y + cell <= strip->Height(); y += cell)
    for (int x = 0; x + cell <= strip->Width(); x += cell) list->Add(ToBitmap(*strip->Window(x, y, cell, cell)));
  // Assigning, unlike setting, gives the list to the control, which deletes it.
  ctrl->AssignImageList(list);
}

GadgetRef TreeViewRoot(TGadget& tree) { return tree.impl().root; }

GadgetRef AddTreeViewNode(std::string_view text, const GadgetRef& parent, int icon, ObjectRef extra) {
  // The parent must be a node and not the tree gadget itself; top-level nodes go under
  // TreeViewRoot.
  if (!parent || parent->impl().kind != TKind::TreeNode || !parent->impl().tree) return nullptr;
  TGadget* treeGadget = parent->impl().tree;
  auto* ctrl = static_cast<wxTreeCtrl*>(treeGadget->impl().win);
  auto node = std::make_shared<TGadget>();
  node->impl().kind = TKind::TreeNode;
  node->impl().tree = treeGadget;
  node->_parent = parent.get();
  node->Extra = std::move(extra);
  // The icon is passed twice, for the normal and the selected state. The item data holds a raw
  // pointer, which the references stored below keep valid.
  node->impl().item = ctrl->AppendItem(parent->impl().item, ToWx(text), icon, icon, new TTreeData(node.get()));
  parent->impl().children.push_back(node);
  treeGadget->impl().nodes.push_back(node);
  return node;
}

GadgetRef SelectedTreeViewNode(TGadget& tree) {
  auto* ctrl = dynamic_cast<wxTreeCtrl*>(tree.impl().win);
  if (!ctrl) return nullptr;
  wxTreeItemId id = ctrl->GetSelection();
  if (!id.IsOk()) return nullptr;
  auto* data = static_cast<TTreeData*>(ctrl->GetItemData(id));
  return data ? data->node->shared_from_this() : nullptr;
}

void SelectTreeViewNode(TGadget& node) {
  auto& n = node.impl();
  if (n.kind != TKind::TreeNode || !n.tree || !n.tree->impl().win) return;
  // The control reports this like a click, so EVENT_GADGETSELECT is posted.
  static_cast<wxTreeCtrl*>(n.tree->impl().win)->SelectItem(n.item);
}

// Returns a copy, so the caller can add nodes while going through it.
std::vector<GadgetRef> TreeViewChildren(TGadget& node) {
  std::vector<GadgetRef> out;
  for (const GadgetRef& c : node.impl().children) out.push_back(c);
  return out;
}

std::string TreeNodeText(TGadget& node) {
  auto& n = node.impl();
  if (n.kind != TKind::TreeNode || !n.tree || !n.tree->impl().win) return "";
  return FromWx(static_cast<wxTreeCtrl*>(n.tree->impl().win)->GetItemText(n.item));
}

// Registered keys are compared directly with the toolkit's key codes, so the two sets of numbers
// must agree.
static_assert(HOTKEY_F5 == WXK_F5, "the hot key codes are the toolkit's");
void SetHotKeyEvent(TGadget& window, int key, int mods) { window.impl().hotKeys.emplace_back(key, mods); }

void SetPointer(TPointer pointer) {
  if (!started) return;
  wxStockCursor kind = wxCURSOR_ARROW;
  switch (pointer) {
    case TPointer::Default: kind = wxCURSOR_ARROW; break;
    case TPointer::Cross: kind = wxCURSOR_CROSS; break;
    case TPointer::SizeWE: kind = wxCURSOR_SIZEWE; break;
    case TPointer::SizeNS: kind = wxCURSOR_SIZENS; break;
  }
  // This sets a cursor for the whole program; the null cursor lifts it, so windows show their own
  // again.
  wxSetCursor(pointer == TPointer::Default ? wxNullCursor : wxCursor(kind));
}

void CenterGadget(TGadget& window) {
  if (window.impl().win) window.impl().win->Centre();
}

void ParkPointer() {
  if (!started) return;
  wxWindow* top = wxTheApp->GetTopWindow();
  if (!top) return;
  const wxSize display = wxGetDisplaySize();
  // WarpPointer takes client coordinates, so the last pixel of the display, (1919, 1079) on a 1920
  // by 1080 screen, is converted first.
  const wxPoint corner = top->ScreenToClient(wxPoint(display.x - 1, display.y - 1));
  top->WarpPointer(corner.x, corner.y);
}

void CursorPosition(int& x, int& y) {
  const wxPoint p = started ? wxGetMousePosition() : wxPoint(0, 0);
  x = p.x;
  y = p.y;
}

// Reads the key's state at the time of the call, not at the time of a queued event.
bool ShiftKeyDown() { return started && wxGetKeyState(WXK_SHIFT); }

namespace {

std::string ShowFileDialog(std::string_view title, std::string_view filter, bool save, std::string_view start) {
  wxFileDialog dialog(nullptr, ToWx(title), ToWx(start), wxEmptyString, Wildcard(filter),
                      save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST));
  // ShowModal blocks here but runs a loop of its own, so other handlers may go on queueing events.
  // Cancelling gives an empty path.
  if (dialog.ShowModal() != wxID_OK) return "";
  return FromWx(dialog.GetPath());
}

std::string ShowDirDialog(std::string_view title, std::string_view start) {
  wxDirDialog dialog(nullptr, ToWx(title), ToWx(start), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return "";
  return FromWx(dialog.GetPath());
}

}  // namespace

// The arguments give the colour shown first and receive the choice. They stay unchanged when the
// result is false.
bool RequestColor(int& r, int& g, int& b) {
  if (!started || Headless()) return false;
  wxColourData data;
  data.SetColour(wxColour(r, g, b));
  wxColourDialog dialog(nullptr, &data);
  if (dialog.ShowModal() != wxID_OK) return false;
  const wxColour c = dialog.GetColourData().GetColour();
  r = c.Red(), g = c.Green(), b = c.Blue();
  return true;
}

void InjectMenuCommand(TGadget& window, int id) {
  if (!window.impl().win) return;
  wxCommandEvent e(wxEVT_MENU, id);
  e.SetEventObject(window.impl().win);
  // Handled before the call returns, so the event is already queued for an id below TOOL_BASE.
  window.impl().win->GetEventHandler()->ProcessEvent(e);
}

// Sends the event alone: the tool's pressed state does not change as it would with a real click.
// Separators and bad indexes are ignored.
void InjectToolbarClick(TGadget& toolbar, int index) {
  int id;
  wxToolBar* tb = ToolbarOf(toolbar, index, id);
  if (!tb) return;
  wxCommandEvent e(wxEVT_TOOL, id);
  e.SetEventObject(tb);
  tb->GetEventHandler()->ProcessEvent(e);
}

void InjectMouse(TGadget& gadget, int eventId, int x, int y, int button, int mods) {
  wxWindow* w = gadget.impl().win;
  if (!w) return;
  wxEventType type = wxEVT_MOTION;
  switch (eventId) {
    // The button is carried by the event type, which is what the handlers in BindMouse read.
    // Numbers other than 2 and 3 mean left.
    case EVENT_MOUSEDOWN: type = button == 2 ? wxEVT_RIGHT_DOWN : button == 3 ? wxEVT_MIDDLE_DOWN : wxEVT_LEFT_DOWN; break;
    case EVENT_MOUSEUP: type = button == 2 ? wxEVT_RIGHT_UP : button == 3 ? wxEVT_MIDDLE_UP : wxEVT_LEFT_UP; break;
    case EVENT_MOUSEENTER: type = wxEVT_ENTER_WINDOW; break;
    case EVENT_MOUSELEAVE: type = wxEVT_LEAVE_WINDOW; break;
    default: type = wxEVT_MOTION; break;
  }
  wxMouseEvent e(type);
  e.m_x = x;
  e.m_y = y;
  e.SetShiftDown(mods & MODIFIER_SHIFT);
  e.SetControlDown(mods & MODIFIER_CONTROL);
  e.SetEventObject(w);
  e.SetId(w->GetId());
  w->GetEventHandler()->ProcessEvent(e);
}

void InjectWindowClose(TGadget& window) {
  wxWindow* w = window.impl().win;
  if (!w) return;
  wxCloseEvent e(wxEVT_CLOSE_WINDOW, w->GetId());
  // Makes the event vetoable, so the window's handler vetoes it and posts EVENT_WINDOWCLOSE.
  e.SetCanVeto(true);
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

void InjectText(TGadget& field, std::string_view text) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(field.impl().win)) t->SetValue(ToWx(text));  // sends wxEVT_TEXT
}

void InjectGadgetAction(TGadget& gadget, int data) {
  wxWindow* w = gadget.impl().win;
  if (!w) return;
  if (auto* c = dynamic_cast<wxChoice*>(w)) {
    if (data < 0 || data >= int(c->GetCount())) return;
    // Set first and then reported by hand, because SetSelection sends no event of its own.
    c->SetSelection(data);
    wxCommandEvent e(wxEVT_CHOICE, c->GetId());
    e.SetInt(data);
    e.SetEventObject(c);
    c->GetEventHandler()->ProcessEvent(e);
  } else if (auto* b = dynamic_cast<wxButton*>(w)) {
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(e);
  } else if (auto* bar = dynamic_cast<wxScrollBar*>(w)) {
    // The handler reads the position from the bar and not from the event, so the thumb has to move
    // first.
    bar->SetThumbPosition(data);
    wxScrollEvent e(wxEVT_SCROLL_CHANGED, bar->GetId(), bar->GetThumbPosition(), wxVERTICAL);
    e.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(e);
  }
}

// Copies the window's client area from the screen. Returns null for a window that is hidden, has
// no control or has an empty client area.
PixmapRef GrabWindowPixmap(TGadget& window) {
  wxWindow* w = window.impl().win;
  if (!w || !w->IsShown()) return nullptr;
  // Carries out waiting repaints now, so that the copy shows the current content.
  w->Update();
  const wxSize size = w->GetClientSize();
  if (size.x <= 0 || size.y <= 0) return nullptr;
  wxBitmap bitmap(size.x, size.y, 24);
  wxMemoryDC memory(bitmap);
  wxClientDC client(w);
  memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
  // Releases the bitmap from the drawing context before it is converted, since a bitmap should not
  // be used elsewhere while selected.
  memory.SelectObject(wxNullBitmap);
  return FromImage(bitmap.ConvertToImage());
}
