// A private X display for tests that run the game's window: an Xvfb of its
// own (so two clients get a keyboard each), input injected through the
// XTEST extension as a user would type and click, and the screen read back.
//
//   fixtures::XDisplay x;                  // started, or Name() empty
//   x.FocusLargestWindow(); x.Tap("w", 300); PixmapRef s = x.Grab();
#pragma once

#include <string>

#include "platform/Pixmap.h"
#include "platform/Process.h"

namespace fixtures {

class XDisplay {
 public:
  XDisplay(int width = 1280, int height = 1024);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // ":N", or empty when Xvfb could not be started.
  const std::string& Name() const { return _name; }
  int Width() const { return _width; }
  int Height() const { return _height; }

  // Gives the keyboard to the largest mapped top-level window and puts the
  // pointer over it; 0 when there is no window yet.
  int FocusLargestWindow();
  // The size of the largest mapped top-level window; false when there is none.
  bool LargestWindowSize(int& width, int& height);
  // Keys by X key-symbol name ("w", "Return", "Escape", "BackSpace").
  void Key(const std::string& keysym, bool down);
  void Tap(const std::string& keysym, int holdMs = 60);
  // Types text, one key per character (letters, digits, "@", ".", "_").
  void Type(const std::string& text);
  void MoveTo(int x, int y);
  void Click(int x, int y, int button = 1);
  void Button(int button, bool down);
  // The whole screen, or a rectangle of it; null when it cannot be read.
  PixmapRef Grab();
  PixmapRef Grab(int left, int top, int width, int height);

 private:
  void Fake(int type, int detail, int x = 0, int y = 0);
  ProcessRef _server;
  void* _display = nullptr;
  int _opcode = 0;
  std::string _name;
  int _width, _height;
};

}  // namespace fixtures
