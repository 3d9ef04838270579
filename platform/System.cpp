#include "platform/System.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Process.h"
#include "platform/Stream.h"

extern char** environ;

namespace {

// What a crashed process may read without allocating or locking: the title
// and the headless flag as last set.
char CrashTitle[256] = "Rotfall";
volatile std::sig_atomic_t CrashHeadless = 0;
char CrashBoxText[64 * 1024];

struct SystemState {
  std::string title = "Rotfall";
  bool headless = false;
  SDL_Window* parent = nullptr;
  std::vector<std::string> opener = {"xdg-open"};
};

SystemState& State() {
  static SystemState s;
  return s;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool CanShowBoxes() {
  if (Headless()) return false;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

void WriteToConsole(std::string_view kind, std::string_view text, bool serious, std::string_view answer) {
  std::string line = State().title;
  line += serious ? " [error]" : " [" + std::string(kind) + "]";
  line += ": ";
  line += text;
  if (!answer.empty()) {
    line += " (answered: ";
    line += answer;
    line += ")";
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

struct Button {
  int id;
  const char* label;
  Uint32 flags;
};

// SDL's box, looked up when first wanted: the tools that only ever write
// to the console then never load SDL (the game has it loaded already).
using ShowMessageBoxFn = int (*)(const SDL_MessageBoxData*, int*);
ShowMessageBoxFn MessageBoxFunction() {
  static ShowMessageBoxFn fn = [] {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    return sdl ? reinterpret_cast<ShowMessageBoxFn>(dlsym(sdl, "SDL_ShowMessageBox")) : nullptr;
  }();
  return fn;
}

// A box blocks until a button is pressed, and the library's box waits for
// a process of its own, deaf to signals; so a desktop's SIGTERM would wait
// for a click. The box is shown by a child in a process group of its own,
// and a termination signal ends that group and is then raised again here
// for the program's own handler.
volatile std::sig_atomic_t boxSignal = 0;
extern "C" void OnSignalDuringBox(int signal) { boxSignal = signal; }

bool ShowInChild(ShowMessageBoxFn show, const SDL_MessageBoxData& box, int& pressed) {
  constexpr int FAILED = 1, PRESSED_BASE = 8;  // exit status: base + button id + 1
  boxSignal = 0;
  struct sigaction mine {}, oldTerm {}, oldInt {};
  mine.sa_handler = OnSignalDuringBox;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGTERM, &mine, &oldTerm);
  sigaction(SIGINT, &mine, &oldInt);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    int button = -1;
    const bool shown = show(&box, &button) == 0;
    _exit(shown && button >= -1 && button < 100 ? PRESSED_BASE + button + 1 : FAILED);
  }
  bool shown = false;
  if (child < 0) {
    shown = show(&box, &pressed) == 0;
  } else {
    setpgid(child, child);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(child, &status, boxSignal ? WNOHANG : 0);
      if (done == child) break;
      if (done < 0 && errno != EINTR) break;
      if (boxSignal) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
    }
    if (!boxSignal && WIFEXITED(status) && WEXITSTATUS(status) >= PRESSED_BASE) {
      pressed = WEXITSTATUS(status) - PRESSED_BASE - 1;
      shown = true;
    }
  }
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  if (boxSignal) {
    // The message is not lost: it goes where a box-less run writes it, and
    // the box counts as closed without a button.
    const int signal = boxSignal;
    boxSignal = 0;
    WriteToConsole("notice", box.message ? box.message : "", box.flags == SDL_MESSAGEBOX_ERROR, "closed");
    pressed = -1;
    raise(signal);
    return true;
  }
  return shown;
}

// Shows a box; false when SDL could not, so the caller falls back.
bool ShowBox(std::string_view text, bool serious, std::initializer_list<Button> buttons, int& pressed) {
  if (!CanShowBoxes()) return false;
  ShowMessageBoxFn show = MessageBoxFunction();
  if (!show) return false;
  std::string title = Latin1ToUtf8(State().title);
  std::string message = Latin1ToUtf8(text);
  std::vector<SDL_MessageBoxButtonData> data;
  for (const Button& b : buttons) data.push_back({b.flags, b.id, b.label});
  SDL_MessageBoxData box{};
  box.flags = serious ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  box.window = State().parent;
  box.title = title.c_str();
  box.message = message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  pressed = -1;
  return ShowInChild(show, box, pressed);
}

}  // namespace

void SetAppTitle(std::string_view title) {
  State().title.assign(title);
  const size_t n = std::min(title.size(), sizeof CrashTitle - 1);
  std::memcpy(CrashTitle, title.data(), n);
  CrashTitle[n] = 0;
}
std::string AppTitle() { return State().title; }

void SetHeadless(bool headless) {
  State().headless = headless;
  CrashHeadless = headless ? 1 : 0;
}

bool Headless() {
  if (State().headless) return true;
  const char* v = std::getenv("ROTFALL_HEADLESS");
  return v && *v && std::string_view(v) != "0";
}

void SetMessageBoxParent(SDL_Window* window) { State().parent = window; }

void Notify(std::string_view text, bool serious) {
  int pressed;
  if (!ShowBox(text, serious, {{0, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}}, pressed))
    WriteToConsole("notice", text, serious, "");
}

int Confirm(std::string_view text, bool serious) {
  int pressed;
  if (!ShowBox(text, serious,
               {{1, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}, {0, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}},
               pressed)) {
    WriteToConsole("question", text, serious, "cancel");
    return 0;
  }
  return pressed == 1 ? 1 : 0;
}

namespace {
std::function<int(std::string_view)>& ProceedAnswerer() {
  static std::function<int(std::string_view)> answerer;
  return answerer;
}
}  // namespace

void SetProceedAnswerer(std::function<int(std::string_view)> answerer) { ProceedAnswerer() = std::move(answerer); }

int Proceed(std::string_view text, bool serious) {
  if (ProceedAnswerer()) {
    const int answer = ProceedAnswerer()(text);
    return answer == 1 ? 1 : answer == 0 ? 0 : -1;
  }
  int pressed;
  if (!ShowBox(text, serious,
               {{1, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}, {0, "No", 0},
                {-1, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}},
               pressed)) {
    WriteToConsole("question", text, serious, "cancel");
    return -1;
  }
  // Closing the box without a button counts as cancel.
  return pressed == 1 ? 1 : pressed == 0 ? 0 : -1;
}

namespace {

// getenv without the library: the value of name in the environment, or null.
const char* EnvValue(const char* name) {
  const size_t n = std::strlen(name);
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  return nullptr;
}

}  // namespace

int StartCrashBox(const char* text, size_t length) {
  if (CrashHeadless) return 0;
  const char* headless = EnvValue("ROTFALL_HEADLESS");
  if (headless && *headless && std::strcmp(headless, "0") != 0) return 0;
  const char* display = EnvValue("DISPLAY");
  const char* wayland = EnvValue("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return 0;
  length = std::min(length, sizeof CrashBoxText - 1);
  std::memcpy(CrashBoxText, text, length);
  CrashBoxText[length] = 0;
  static char program[] = "/proc/self/exe";
  static char name[] = "Rotfall";
  static char flag[] = "--crash-box";
  char* argv[] = {name, flag, CrashTitle, CrashBoxText, nullptr};
  const pid_t child = _Fork();
  if (child != 0) return child > 0 ? 1 : 0;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Sockets, the window's connection, files: none of them goes along.
  if (close_range(3, ~0u, 0) != 0)
    for (int fd = 3; fd < 65536; ++fd) close(fd);
  execve(program, argv, environ);
  _exit(127);
}

int RunCrashBox(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], CRASH_BOX_SWITCH) != 0) return 0;
  SetAppTitle(argv[2]);
  Notify(argv[3]);
  return 1;
}

std::string AppDataFolder() {
  std::string folder;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string h;
    if (home && *home) {
      h = home;
    } else if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
      h = pw->pw_dir;
    } else {
      h = "/tmp";
    }
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    folder = (h == "/" ? "" : h) + "/.local/share";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int OpenURL(std::string_view url) {
  if (url.empty() || url[0] == '-') return 0;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return 0;
  std::vector<std::string> argv = State().opener;
  if (argv.empty()) return 0;
  argv.push_back(Latin1ToUtf8(url));
  ProcessRef p = TProcess::Create(argv, false);
  if (!p) return 0;
  p->Detach();
  return 1;
}

void SetURLOpener(std::vector<std::string> command) { State().opener = std::move(command); }
