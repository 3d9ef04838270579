// The game window: an SDL2 window with an OpenGL 2.1 compatibility context,
// its event queue, the mouse and the GL driver's identity strings.
//
// One window is open at a time. Open creates the window and its context,
// makes the context current and loads the GL entry points (GLEW) once the
// context exists. Each pass of the main loop calls PollEvents and maps the
// events (SDL scancodes, SDL button numbers) onto the game's own codes; the
// render frame ends with Flip. Code that keeps GL objects (textures, shader
// programs, frame buffers) records GLContextSeq() when it makes them and
// deletes them only while that same context is alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

struct TWindowSettings {
  std::string Title = "Rotfall";  // 8-bit text, converted to UTF-8 for the window manager
  int Width = 800;                // client area in pixels
  int Height = 600;
  bool Fullscreen = false;
  int SwapInterval = 1;  // 0 immediate, 1 wait for vertical blank
  bool Hidden = false;   // no window on screen (tools and tests); drawing still works
};

enum class TWindowEventKind {
  Close,        // the user asked to close the window
  KeyDown,      // Key = SDL scancode, Repeat = 1 for auto-repeat
  KeyUp,        // Key = SDL scancode
  TextInput,    // Text = UTF-8 text typed
  MouseMove,    // X, Y window pixels
  MouseDown,    // Button = SDL button (1 left, 2 middle, 3 right, 4/5 extra), X, Y
  MouseUp,      // the same
  MouseWheel,   // X, Y = horizontal and vertical steps (positive away from the user)
  JoyAdded,     // Joystick = instance id of the opened device
  JoyRemoved,   // Joystick = instance id
  JoyAxis,      // Joystick, Axis, Value -32768..32767
  JoyButtonDown,  // Joystick, Button (0-based)
  JoyButtonUp,
  JoyHat,       // Joystick, Axis = hat index, Value = SDL hat bits (1 up, 2 right, 4 down, 8 left)
  FocusGained,
  FocusLost,
  Resized,      // X, Y = new client size
};

struct TWindowEvent {
  TWindowEventKind Kind = TWindowEventKind::Close;
  int Key = 0;
  int Repeat = 0;
  int Button = 0;
  int X = 0;
  int Y = 0;
  int Joystick = 0;
  int Axis = 0;
  int Value = 0;
  std::string Text;
};

class TWindow {
 public:
  // Opens the window and its GL context. Returns null with error set when
  // there is no display, no GL 2.1 context can be made or GLEW fails.
  static std::unique_ptr<TWindow> Open(const TWindowSettings& settings, std::string& error);
  ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  int Width() const { return _width; }  // drawable size in pixels
  int Height() const { return _height; }
  bool Fullscreen() const { return _settings.Fullscreen; }
  SDL_Window* Handle() const { return _window; }

  // Presents the back buffer. sync: 0 immediate, 1 vertical blank, -1 keep
  // the interval in force.
  void Flip(int sync);
  // Appends every pending event to out; returns how many were added.
  int PollEvents(std::vector<TWindowEvent>& out);
  // Mouse position in window pixels, as of the last PollEvents.
  int MouseX() const { return _mouseX; }
  int MouseY() const { return _mouseY; }
  void ShowCursor(bool show);
  void SetTitle(std::string_view title);
  // Starts or stops text input events (the chat line and text fields).
  void EnableTextInput(bool on);
  int JoystickCount() const;

  // The driver's identity for the hardware report.
  std::string GLVendor() const;
  std::string GLRenderer() const;
  std::string GLVersion() const;
  std::string GLExtensions() const;  // blank-separated names, as the driver gives them
  bool HasExtension(std::string_view name) const;
  // glGetIntegerv for one value (texture units, texture size, lights); 0 when unknown.
  int GLInteger(unsigned pname) const;

 private:
  TWindow() = default;

  TWindowSettings _settings;
  SDL_Window* _window = nullptr;
  void* _context = nullptr;
  int _width = 0;
  int _height = 0;
  int _swapInterval = -1;
  int _mouseX = 0;
  int _mouseY = 0;
  bool _joystickOpen = false;
  std::vector<void*> _joysticks;  // SDL_Joystick handles of attached devices
};

// Sequence number of the live GL context: grows by one for every window
// opened, 0 while none is open.
int GLContextSeq();
