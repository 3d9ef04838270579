// Message boxes, the application title, the per-user folder and opening
// addresses with the desktop's handler.
//
// Message boxes are SDL's, captioned with AppTitle(). Where nobody can see
// them (no DISPLAY or WAYLAND_DISPLAY, SDL cannot show one, or the program
// runs headless: servers, tests) the text goes to standard error instead,
// nothing blocks, and a question takes its safe answer: Confirm 0, Proceed
// -1 (cancel). Texts are 8-bit; they are converted to UTF-8 for the desktop.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

// Caption of the window and of every message box; "Rotfall" until set.
void SetAppTitle(std::string_view title);
std::string AppTitle();

// With headless on, no message box is ever shown. Also on when the
// environment variable ROTFALL_HEADLESS is set to anything but "" or "0".
void SetHeadless(bool headless);
bool Headless();

// The window message boxes belong to (null: none); set by the window layer.
void SetMessageBoxParent(SDL_Window* window);

// An information box (an error box when serious). Returns when dismissed.
void Notify(std::string_view text, bool serious = false);
// OK / Cancel: 1 for OK, 0 otherwise.
int Confirm(std::string_view text, bool serious = false);
// Yes / No / Cancel: 1 yes, 0 no, -1 cancel.
int Proceed(std::string_view text, bool serious = false);
// The box of a crash report, shown from a process that has crashed: this
// program is started again ("/proc/self/exe") as a box process, which shows
// the text in an information box captioned with the title (RunCrashBox),
// and the crashed process ends without waiting for it. Nothing of the
// crashed process is used past fork and exec (async-signal-safe), and the
// box process inherits none of its descriptors but the standard three. The
// text is cut at 64 KiB. 0 when no box can be shown (headless, no display)
// or the process could not be started.
int StartCrashBox(const char* text, size_t length);
// First thing in a main that enables crash boxes: when the arguments are a
// box process's, shows the box and returns 1 (the program then ends);
// otherwise 0.
int RunCrashBox(int argc, char** argv);
// The argument that marks a box process (argv[1]; argv[2] the title,
// argv[3] the text).
inline constexpr const char* CRASH_BOX_SWITCH = "--crash-box";

// Who answers Proceed in place of a box (tests stand in for the user);
// null: the box, or cancel where none can be shown.
void SetProceedAnswerer(std::function<int(std::string_view text)> answerer);

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path,
// otherwise $HOME/.local/share (the home folder from the user database when
// HOME is unset). Separators "/", no trailing "/".
std::string AppDataFolder();

// Opens an address or file with the desktop's handler (xdg-open), as its
// own argument without a shell; the handler runs detached. Returns 1 when it
// was started, 0 when the handler cannot be started or the address is
// refused: empty, starting with "-" (it would read as an option), or holding
// control characters.
int OpenURL(std::string_view url);
// The handler command OpenURL runs, the address appended as the last
// argument; {"xdg-open"} by default.
void SetURLOpener(std::vector<std::string> command);
