/*
 * Opens the single SDL window with its OpenGL context, turns SDL events into the game's own event
 * records and answers questions about the driver. Open builds everything in steps on a half-made
 * object, and the destructor undoes just the steps that were reached, so each failure can simply
 * return. The live context number is shared by the whole file: it is set as the last step of a
 * successful Open, refuses a second window while it is non-zero and returns to 0 when the context
 * is deleted. Resize and mouse events also refresh the sizes and positions that the window object
 * reports between polls.
 */
#include "platform/Window.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/Stream.h"

namespace {

int LiveContextSeq = 0;
// Not reset when a window closes, so numbers do not repeat: the first context is 1, closing it
// makes the live number 0, and the next context is 2. An object made under 1 can therefore be told
// from one made under 2.
int NextContextSeq = 0;

std::string GLText(GLenum name) {
  const GLubyte* s = glGetString(name);
  // glGetString returns null on an error, and a std::string must not be built from null.
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

int GLContextSeq() { return LiveContextSeq; }

std::unique_ptr<TWindow> TWindow::Open(const TWindowSettings& settings, std::string& error) {
  if (LiveContextSeq != 0) {
    error = "a window is already open";
    return nullptr;
  }
  if (settings.Width <= 0 || settings.Height <= 0) {
    error = "bad window size";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot start video: ") + SDL_GetError();
    return nullptr;
  }
  // Made only after video has started, because the destructor always gives the video subsystem
  // back. The returns above this line have nothing to undo.
  std::unique_ptr<TWindow> w(new TWindow);
  w->_settings = settings;
  // A joystick subsystem that cannot start leaves the game without pads,
  // not without a window.
  w->_joystickOpen = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;

  // SDL reads these attributes when the window and the context are created, so they must be set
  // before both.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  Uint32 flags = SDL_WINDOW_OPENGL;
  flags |= settings.Hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (settings.Fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  // Titles are 8-bit texts; the window manager wants UTF-8.
  w->_window = SDL_CreateWindow(Latin1ToUtf8(settings.Title).c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, settings.Width, settings.Height, flags);
  if (!w->_window) {
    error = std::string("cannot open window: ") + SDL_GetError();
    return nullptr;  // the destructor gives the subsystems back
  }
  w->_context = SDL_GL_CreateContext(w->_window);
  if (!w->_context) {
    error = std::string("cannot create OpenGL context: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(w->_window, w->_context);
  // GLEW reads this flag inside glewInit, so setting it later would have no effect.
  glewExperimental = GL_TRUE;
  GLenum glew = glewInit();
  // GLEW built for GLX reports a missing GLX display under Wayland-only
  // sessions although the core entry points loaded; only a real failure counts.
  if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
    error = std::string("cannot load OpenGL entry points: ") +
            reinterpret_cast<const char*>(glewGetErrorString(glew));
    return nullptr;
  }
  if (!GLEW_VERSION_2_1) {
    error = "OpenGL 2.1 is not available (driver reports " + GLText(GL_VERSION) + ")";
    return nullptr;
  }
  // Errors left over from loading the entry points are dropped here, so that a later check does
  // not take them for its own.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The size is asked for, not copied from the settings, as the system may give a different one.
  SDL_GL_GetDrawableSize(w->_window, &w->_width, &w->_height);
  w->_swapInterval = settings.SwapInterval;
  SDL_GL_SetSwapInterval(settings.SwapInterval);
  LiveContextSeq = ++NextContextSeq;
  return w;
}

// Goes in reverse order of opening: devices before the joystick subsystem, the context before its
// window, and video last. Each handle is tested because a failed Open also ends here.
TWindow::~TWindow() {
  for (void* j : _joysticks) SDL_JoystickClose(static_cast<SDL_Joystick*>(j));
  if (_context) {
    SDL_GL_DeleteContext(_context);
    LiveContextSeq = 0;
  }
  if (_window) SDL_DestroyWindow(_window);
  if (_joystickOpen) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void TWindow::Flip(int sync) {
  // The driver is called only on a change: with interval 1 in force, Flip(1) just swaps, Flip(0)
  // switches first, and Flip(-1) leaves it alone.
  if (sync >= 0 && sync != _swapInterval) {
    _swapInterval = sync;
    SDL_GL_SetSwapInterval(sync);
  }
  SDL_GL_SwapWindow(_window);
}

// Empties SDL's queue. Events with no counterpart take the continue branches, which go on with the
// loop and skip the push, so they are neither stored nor counted. Entries already in out stay in
// place.
int TWindow::PollEvents(std::vector<TWindowEvent>& out) {
  size_t before = out.size();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    TWindowEvent ev;
    switch (e.type) {
      case SDL_QUIT:
        ev.Kind = TWindowEventKind::Close;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        ev.Kind = e.type == SDL_KEYDOWN ? TWindowEventKind::KeyDown : TWindowEventKind::KeyUp;
        ev.Key = e.key.keysym.scancode;
        ev.Repeat = e.key.repeat ? 1 : 0;
        break;
      case SDL_TEXTINPUT:
        ev.Kind = TWindowEventKind::TextInput;
        ev.Text = e.text.text;
        break;
      case SDL_MOUSEMOTION:
        ev.Kind = TWindowEventKind::MouseMove;
        ev.X = _mouseX = e.motion.x;
        ev.Y = _mouseY = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        ev.Kind = e.type == SDL_MOUSEBUTTONDOWN ? TWindowEventKind::MouseDown : TWindowEventKind::MouseUp;
        ev.Button = e.button.button;
        ev.X = _mouseX = e.button.x;
        ev.Y = _mouseY = e.button.y;
        break;
      case SDL_MOUSEWHEEL: {
        ev.Kind = TWindowEventKind::MouseWheel;
        // With reversed scrolling SDL delivers negated steps; multiplying by -1 turns a y of -1
        // back into 1, so the direction means the same under either setting.
        int flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        ev.X = e.wheel.x * flip;
        ev.Y = e.wheel.y * flip;
        break;
      }
      case SDL_JOYDEVICEADDED: {
        // Here which is a device index, good only for opening; the other joystick events carry the
        // instance id. That is why the id is read from the opened device and reported instead.
        SDL_Joystick* j = SDL_JoystickOpen(e.jdevice.which);
        if (!j) continue;
        _joysticks.push_back(j);
        ev.Kind = TWindowEventKind::JoyAdded;
        ev.Joystick = SDL_JoystickInstanceID(j);
        break;
      }
      case SDL_JOYDEVICEREMOVED: {
        ev.Kind = TWindowEventKind::JoyRemoved;
        ev.Joystick = e.jdevice.which;
        // The removal is reported even when no open handle matches, as for a device that could not
        // be opened.
        auto it = std::find_if(_joysticks.begin(), _joysticks.end(), [&](void* j) {
          return SDL_JoystickInstanceID(static_cast<SDL_Joystick*>(j)) == e.jdevice.which;
        });
        if (it != _joysticks.end()) {
          SDL_JoystickClose(static_cast<SDL_Joystick*>(*it));
          _joysticks.erase(it);
        }
        break;
      }
      case SDL_JOYAXISMOTION:
        ev.Kind = TWindowEventKind::JoyAxis;
        ev.Joystick = e.jaxis.which;
        ev.Axis = e.jaxis.axis;
        ev.Value = e.jaxis.value;
        break;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        ev.Kind = e.type == SDL_JOYBUTTONDOWN ? TWindowEventKind::JoyButtonDown : TWindowEventKind::JoyButtonUp;
        ev.Joystick = e.jbutton.which;
        ev.Button = e.jbutton.button;
        break;
      case SDL_JOYHATMOTION:
        ev.Kind = TWindowEventKind::JoyHat;
        ev.Joystick = e.jhat.which;
        ev.Axis = e.jhat.hat;
        ev.Value = e.jhat.value;
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            ev.Kind = TWindowEventKind::FocusGained;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            ev.Kind = TWindowEventKind::FocusLost;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The event carries the window's size, while Width and Height promise the drawable
            // size, so that is asked for again.
            SDL_GL_GetDrawableSize(_window, &_width, &_height);
            ev.Kind = TWindowEventKind::Resized;
            ev.X = _width;
            ev.Y = _height;
            break;
          case SDL_WINDOWEVENT_CLOSE:
            ev.Kind = TWindowEventKind::Close;
            break;
          default:
            continue;
        }
        break;
      default:
        continue;
    }
    out.push_back(std::move(ev));
  }
  return int(out.size() - before);
}

void TWindow::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void TWindow::SetTitle(std::string_view title) {
  _settings.Title = title;
  SDL_SetWindowTitle(_window, Latin1ToUtf8(title).c_str());
}

void TWindow::EnableTextInput(bool on) {
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

int TWindow::JoystickCount() const { return int(_joysticks.size()); }

std::string TWindow::GLVendor() const { return GLText(GL_VENDOR); }
std::string TWindow::GLRenderer() const { return GLText(GL_RENDERER); }
std::string TWindow::GLVersion() const { return GLText(GL_VERSION); }

std::string TWindow::GLExtensions() const {
  std::string all = GLText(GL_EXTENSIONS);
  if (!all.empty()) return all;
  // Core-style drivers list extensions one by one only.
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const GLubyte* s = glGetStringi(GL_EXTENSIONS, GLuint(i));
    // Each name gets a blank after it, giving the same blank-separated form as the single string,
    // which HasExtension relies on.
    if (s) all += std::string(reinterpret_cast<const char*>(s)) + " ";
  }
  return all;
}

bool TWindow::HasExtension(std::string_view name) const {
  if (name.empty()) return false;
  std::string all = GLExtensions();
  // Whole names only: "GL_EXT_texture" must not match "GL_EXT_texture3D".
  for (size_t at = all.find(name); at != std::string::npos; at = all.find(name, at + 1)) {
    // A hit counts only between blanks or the ends of the text. Looking for "GL_EXT_texture" in
    // "GL_EXT_texture3D GL_EXT_texture", the hit at 0 ends at 14 on a '3' and fails; the next, at
    // 17, ends at 31, the end of the text, and succeeds.
    bool startOk = at == 0 || all[at - 1] == ' ';
    size_t end = at + name.size();
    if (startOk && (end == all.size() || all[end] == ' ')) return true;
  }
  return false;
}

int TWindow::GLInteger(unsigned pname) const {
  // Older errors are cleared first, so the check after the query speaks for this query alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  // There is room for one integer only, so pname must name a state with a single value.
  GLint v = 0;
  glGetIntegerv(pname, &v);
  if (glGetError() != GL_NO_ERROR) return 0;
  return v;
}
