/*
 * Starts an Xvfb server as a child process and talks to it over one Xlib connection, which both
 * sends the fake input and reads the pixels back. Key, MoveTo and Button end in Fake, which writes
 * one XTEST request and waits for the server to take it; Tap, Type and Click build on them with
 * pauses between the events. A failed start leaves the connection null: input is then dropped and
 * queries answer nothing. The window queries walk the root's children afresh on every call, so no
 * window handle is kept that could go stale.
 */
#include "support/XDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// The XTEST request is sent by hand from its protocol header, so no client
// library beyond Xlib is needed.
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>
#undef min
#undef max
#undef Status

namespace fixtures {

namespace {
// The header holds the connection as a void pointer, so files including it do not get Xlib's
// macros, such as None.
Display* Dpy(void* d) { return static_cast<Display*>(d); }
// Xlib's own handler ends the process; a window that closes while it is
// being looked at (a game window recreated while loading) is not a fault of
// the test: the query answers nothing.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

// The display number is not known beforehand, so the steps depend on each other: start the server,
// read its number, connect, look up XTEST. _display and _name are set only after all of them
// succeed, so an empty name and a null connection go together.
XDisplay::XDisplay(int width, int height) : _width(width), _height(height) {
  // Xvfb picks a free display number and writes it to standard output.
  _server = TProcess::Create({"Xvfb", "-displayfd", "1", "-screen", "0",
                              std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string number;
  while (_server && _server->Status() && number.empty() && std::chrono::steady_clock::now() < deadline) {
    if (!_server->IOAvailable()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // Warnings may come first; the number is a line of digits alone.
    const std::string line = _server->ReadLine();
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
  }
  if (number.empty()) return;
  const std::string name = ":" + number;
  // Xlib keeps one error handler for the whole process, so this one also serves any other
  // connection in it.
  XSetErrorHandler(IgnoreError);
  Display* d = XOpenDisplay(name.c_str());
  int event = 0, error = 0;
  // The server hands out an extension's major opcode at run time; Fake needs it to address XTEST.
  if (!d || !XQueryExtension(d, "XTEST", &_opcode, &event, &error)) {
    if (d) XCloseDisplay(d);
    return;
  }
  _display = d;
  _name = name;
}

XDisplay::~XDisplay() {
  // The connection goes first: XCloseDisplay still talks to the server, and Xlib ends the process
  // when a connection breaks.
  if (_display) XCloseDisplay(Dpy(_display));
  if (_server) _server->Terminate();
}

void XDisplay::Fake(int type, int detail, int x, int y) {
  if (!_display) return;
  Display* dpy = Dpy(_display);
  xXTestFakeInputReq* req;
  LockDisplay(dpy);
  GetReq(XTestFakeInput, req);
  // GetReq has set the length and a type taken from the request's name. For an extension the type
  // must be the major opcode, with the request's own code in xtReqType.
  req->reqType = static_cast<CARD8>(_opcode);
  req->xtReqType = X_XTestFakeInput;
  req->type = static_cast<BYTE>(type);
  req->detail = static_cast<BYTE>(detail);
  req->time = CurrentTime;
  req->root = type == MotionNotify ? RootWindow(dpy, DefaultScreen(dpy)) : None;
  req->rootX = static_cast<INT16>(x);
  req->rootY = static_cast<INT16>(y);
  req->deviceid = 0;
  UnlockDisplay(dpy);
  SyncHandle();
  // Sends the buffer and waits until the server has handled it, so a caller's pause afterwards
  // counts from the event itself.
  XSync(dpy, False);
}

int XDisplay::FocusLargestWindow() {
  if (!_display) return 0;
  Display* dpy = Dpy(_display);
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr, best = 0;
  unsigned count = 0;
  long bestArea = 0;
  int bx = 0, by = 0, bw = 0, bh = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    // A window that closed since XQueryTree makes this call fail and is passed over.
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (long(a.width) * a.height > bestArea) {
      bestArea = long(a.width) * a.height;
      best = children[i];
      bx = a.x, by = a.y, bw = a.width, bh = a.height;
    }
  }
  if (children) XFree(children);
  if (!best) return 0;
  MoveTo(bx + bw / 2, by + bh / 2);
  // No window manager is started here, so the focus is given by hand. Should the window go away,
  // the focus follows the pointer.
  XSetInputFocus(dpy, best, RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);
  return 1;
}

// Without a viewable window, width and height keep the values the caller put in.
bool XDisplay::LargestWindowSize(int& width, int& height) {
  if (!_display) return false;
  Display* dpy = Dpy(_display);
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return false;
  long best = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (long(a.width) * a.height > best) best = long(a.width) * a.height, width = a.width, height = a.height;
  }
  if (children) XFree(children);
  return best > 0;
}

void XDisplay::Key(const std::string& keysym, bool down) {
  if (!_display) return;
  const KeySym sym = XStringToKeysym(keysym.c_str());
  // A keycode names a key, not a symbol: "a" and "A" give the same one, so Shift is up to the
  // caller. An unknown name, or a symbol on no key, gives 0 and nothing is sent.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(Dpy(_display), sym);
  if (code) Fake(down ? KeyPress : KeyRelease, code);
}

void XDisplay::Tap(const std::string& keysym, int holdMs) {
  Key(keysym, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  Key(keysym, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void XDisplay::Type(const std::string& text) {
  for (char c : text) {
    // A letter or digit is its own key-symbol name; the signs below need theirs spelled out.
    std::string sym(1, c);
    if (c == '@') sym = "at";
    else if (c == '.') sym = "period";
    else if (c == '_') sym = "underscore";
    else if (c == ' ') sym = "space";
    // Shift is held around the whole tap. On a US layout "@" is the key of "2", which would type
    // "2" without it.
    const bool shift = c == '@' || c == '_' || (c >= 'A' && c <= 'Z');
    if (shift) Key("Shift_L", true);
    Tap(sym);
    if (shift) Key("Shift_L", false);
  }
}

void XDisplay::MoveTo(int x, int y) { Fake(MotionNotify, 0, x, y); }

void XDisplay::Button(int button, bool down) { Fake(down ? ButtonPress : ButtonRelease, button); }

void XDisplay::Click(int x, int y, int button) {
  MoveTo(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  Button(button, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  Button(button, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

PixmapRef XDisplay::Grab() { return Grab(0, 0, _width, _height); }

PixmapRef XDisplay::Grab(int left, int top, int width, int height) {
  if (!_display) return nullptr;
  left = std::max(0, left), top = std::max(0, top);
  // XGetImage fails for a rectangle that leaves the screen, so it is cut: left 1200 and width 200
  // on a 1280 wide screen give width 80.
  width = std::min(width, _width - left), height = std::min(height, _height - top);
  if (width <= 0 || height <= 0) return nullptr;
  Display* dpy = Dpy(_display);
  XImage* image =
      XGetImage(dpy, DefaultRootWindow(dpy), left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image) return nullptr;
  PixmapRef out = TPixmap::Create(width, height);
  // Tests poll the screen many times a second: the usual 32-bit image is
  // read by rows, anything else pixel by pixel.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (int y = 0; y < height; ++y) {
    // Rows are found by bytes_per_line, which may include padding. The pointer is read through
    // only for the direct layout; the top byte carries no colour, so alpha is set to opaque below.
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
    for (int x = 0; x < width; ++x)
      out->WritePixel(x, y, 0xFF000000u | ((direct ? row[x] : uint32_t(XGetPixel(image, x, y))) & 0xFFFFFFu));
  }
  XDestroyImage(image);
  return out;
}

}  // namespace fixtures
