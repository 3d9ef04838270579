#include "core/Console.h"

#include <algorithm>

#include "core/Engine.h"
#include "core/EntityTimes.h"
#include "core/GraphicsSetup.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Services.h"
#include "core/Utils.h"
#include "core/Version.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/Memory.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "core/AppArgs.h"

// Callback is not among the registered fields.
RF_REGISTER(TConsoleFunction) {
  t.Field("Name", &TConsoleFunction::Name);
  t.Field("Description", &TConsoleFunction::Description);
  t.Field("ParameterCount", &TConsoleFunction::ParameterCount);
}

RF_REGISTER(TFrameTiming) {
  t.Field("Name", &TFrameTiming::Name);
  t.Field("ElapsedTime", &TFrameTiming::ElapsedTime);
  t.Field("TotalCalls", &TFrameTiming::TotalCalls);
}

ImageRef TConsole::_background;
FontRef TConsole::_font;
int32_t TConsole::_slideState = TConsole::CLOSED;
// Pixels of the panel that are showing, from 0 to a third of the window's height.
float TConsole::_slideOffset = 0;
float TConsole::_slideSpeed = TConsole::SLIDE_SPEED;
std::string TConsole::_input;
// Number of newest lines skipped when the log is drawn; 0 shows the latest line at the bottom.
int32_t TConsole::_scroll = 0;
std::vector<std::string> TConsole::_lines;
// Index into Completions(_input), or -1 when no row is chosen.
int32_t TConsole::_selected = -1;
int32_t TConsole::_completionRows = TConsole::COMPLETION_ROWS;
int32_t TConsole::_statsOn = 0;
int32_t TConsole::_graphsOn = 0;
std::map<std::string, FrameTimingRef> TConsole::_timings;
// Open sections, innermost last, each with its start time. The timing is null for a section opened
// while _timingOn is 0.
std::vector<std::pair<FrameTimingRef, double>> TConsole::_timingStack;
int32_t TConsole::_timingOn = 1;
std::unique_ptr<TStatGraphs> TConsole::_graphs;
int32_t TConsole::_execDepth = 0;

namespace {

// Gives 1 once the process was created, 0 when the program's path is empty or the creation fails.
int StartProgramAgain() {
  // The program file as its own argument vector: no shell sees it.
  std::string file = AppFile();
  if (file.empty()) return 0;
  ProcessRef p = TProcess::Create({file}, false);
  if (!p) return 0;
  p->Detach();
  return 1;
}

// The window's size (the settings' size while an engine runs).
void WindowSize(int& width, int& height) {
  // This size holds only when there is neither an engine nor a graphics object.
  width = 800;
  height = 600;
  if (GameEngine) {
    width = GameEngine->Config().Graphics_Width;
    height = GameEngine->Config().Graphics_Height;
  } else if (GraphicsRef g = CurrentGraphics()) {
    width = g->Width();
    height = g->Height();
  }
}

// The console draws and lays itself out in window pixels.
void SetResolution(int width, int height) {
  // The two globals are set even without a graphics object, so layout that reads them still gets
  // the new size.
  if (GraphicsRef g = CurrentGraphics()) g->SetVirtualResolution(float(width), float(height));
  VirtualWidth = width;
  VirtualHeight = height;
}

// The game's resolution; without an engine (the map editor) the one in
// force before.
struct TResolutionScope {
  // The members take the resolution at construction, so the scope has to be declared before
  // SetResolution is called.
  int width = VirtualWidth, height = VirtualHeight;
  ~TResolutionScope() {
    if (GameEngine) SetResolution(GameEngine->Config().Graphics_GameWidth, GameEngine->Config().Graphics_GameHeight);
    else SetResolution(width, height);
  }
};

// At least 1, because VisibleLines divides by this height.
int LineHeight(const std::string& text) {
  return std::max(1, TextHeight(text, TConsole::_font.get(), 0));
}

// Fixed(3.14159, 2) gives "3.14". Text beyond 63 characters is cut by snprintf.
std::string Fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

}  // namespace

// ---- Commands ----

std::vector<ConsoleFunctionRef>& ConsoleFunctions() {
  // Built on the first call, so a command registered during static initialisation finds the list
  // ready.
  static std::vector<ConsoleFunctionRef> list;
  return list;
}

// Appends without looking for an existing command of the same name; ExecuteCommand then runs them
// all in order of registration. An empty description becomes the name, so the completion list has
// a text to show.
ConsoleFunctionRef TConsoleFunction::Create(std::string_view name, std::string_view description,
                                            TConsoleCallback callback, int parameterCount) {
  auto fn = std::make_shared<TConsoleFunction>();
  fn->Name = std::string(name);
  fn->Description = description.empty() ? std::string(name) : std::string(description);
  fn->Callback = std::move(callback);
  fn->ParameterCount = parameterCount;
  ConsoleFunctions().push_back(fn);
  return fn;
}

ConsoleFunctionRef RegisterConsoleCommand(std::string_view name, std::string_view description,
                                          TConsoleCallback callback, int parameterCount) {
  return TConsoleFunction::Create(name, description, std::move(callback), parameterCount);
}

namespace {

// Plain pointers that are not deleted here: an installed host must stay alive until it is replaced
// or ResetConsoleHost is called.
TConsoleHost* installedHost = nullptr;
TConsoleAvatarHost* installedAvatar = nullptr;

void NotBuilt(const std::string& what) { Log(what + " is not part of this build.", 2); }

}  // namespace

int TConsoleHost::StartNewInstance() { return StartProgramAgain(); }

void TNoConsoleHost::BroadcastChat(const std::string&) { NotBuilt("Chat"); }
std::vector<TConsoleClient> TNoConsoleHost::Clients() {
  NotBuilt("The network game");
  return {};
}
std::vector<TConsoleNetObject> TNoConsoleHost::NetworkObjects() {
  NotBuilt("The network game");
  return {};
}

int TNoConsoleAvatarHost::ChangeWeaponSlot(int) {
  NotBuilt("The player avatar");
  return 0;
}
int TNoConsoleAvatarHost::CycleWeapon(int) {
  NotBuilt("The player avatar");
  return 0;
}
int TNoConsoleAvatarHost::FireWeaponSlot(int, int) {
  NotBuilt("The player avatar");
  return 0;
}

// Yields a reference in either case, so callers need no null test; ConsoleHostInstalled tells the
// two cases apart.
TConsoleHost& ConsoleHost() {
  static TNoConsoleHost absent;
  return installedHost ? *installedHost : absent;
}
void SetConsoleHost(TConsoleHost* host) { installedHost = host; }
bool ConsoleHostInstalled() { return installedHost != nullptr; }

TConsoleAvatarHost& ConsoleAvatarHost() {
  static TNoConsoleAvatarHost absent;
  return installedAvatar ? *installedAvatar : absent;
}
void SetConsoleAvatarHost(TConsoleAvatarHost* host) { installedAvatar = host; }
bool ConsoleAvatarHostInstalled() { return installedAvatar != nullptr; }

void ResetConsoleHost() {
  SetConsoleHost(nullptr);
  SetConsoleAvatarHost(nullptr);
}

// ---- Interpreter ----

int TConsole::ExecuteCommand(std::string_view text) {
  if (text.empty()) return 0;
  // The split at ";" comes before the split into words, so a ";" inside an argument also ends the
  // command. "a 1;b" runs "a 1" and then "b".
  if (text.find(';') != std::string_view::npos) {
    for (const std::string& piece : SplitString(text, ";", 1)) ExecuteCommand(piece);
    return 0;
  }
  std::vector<std::string> words = SplitString(text, " ", 1);
  if (words.empty()) return 0;
  std::string first = words.front();
  std::vector<std::string> rest(words.begin() + 1, words.end());
  bool found = false;
  // A copy: a handler may register commands.
  std::vector<ConsoleFunctionRef> commands = ConsoleFunctions();
  // Registering appends to the original list and may move its storage, which would break a loop
  // running over it. A command added by a handler is first found by the next ExecuteCommand.
  for (const ConsoleFunctionRef& fn : commands) {
    if (!EqualsNoCase(fn->Name, first)) continue;
    found = true;
    // A count of -1 takes any number of arguments. A mismatch ends the call at once, so later
    // commands of the same name do not run.
    if (fn->ParameterCount != -1 && size_t(fn->ParameterCount) != rest.size()) {
      Log("Invalid number of parameters. Command " + first + " takes " + std::to_string(fn->ParameterCount) +
              " arguments.",
          2);
      return 0;
    }
    if (fn->Callback) fn->Callback(rest);
  }
  if (!found) Log("Command \"" + first + "\" not found.", 2);
  return 0;
}

// RenderPanel draws these lines with markup on, which turns the tags into red and yellow. Levels
// other than 1 and 2 add no prefix.
int TConsole::Log(std::string_view text, int level) {
  if (level == 1) _lines.push_back("[c=255,0,0]Error: " + std::string(text) + "[/c]");
  else if (level == 2) _lines.push_back("[c=255,255,0]Warning: " + std::string(text) + "[/c]");
  else _lines.emplace_back(text);
  return 0;
}

// Sets the state and leaves the movement to Update. On a console that is already open the next
// tick clamps the offset and goes back to OPEN.
int TConsole::Open() {
  _slideState = OPENING;
  return 0;
}
int TConsole::Close() {
  _slideState = CLOSING;
  return 0;
}
int TConsole::ShowConsole() { return Open(); }
int TConsole::HideConsole() { return Close(); }
int TConsole::EnableConsole() {
  if (GameEngine) GameEngine->Config().Console_Enabled = 1;
  return 0;
}
int TConsole::DisableConsole() {
  if (GameEngine) GameEngine->Config().Console_Enabled = 0;
  return 0;
}

// Matches the start of the name, ignoring case. Empty input matches every command, so both users
// of the list test _input before offering it. HandleInput and RenderPanel call this separately and
// rely on the same order, since _selected is an index into it.
std::vector<ConsoleFunctionRef> TConsole::Completions(std::string_view input) {
  std::vector<ConsoleFunctionRef> out;
  std::string lower = ToLower(input);
  for (const ConsoleFunctionRef& fn : ConsoleFunctions())
    if (fn->Name.size() >= lower.size() && ToLower(fn->Name).compare(0, lower.size(), lower) == 0) out.push_back(fn);
  return out;
}

int TConsole::PanelHeight() {
  int width, height;
  WindowSize(width, height);
  return height / 3;
}

// Whole lines only: a 600 pixel window has a 200 pixel panel, which holds 12 lines of 16 pixels.
int TConsole::VisibleLines() { return PanelHeight() / LineHeight("|"); }

// ---- Start-up ----

int TConsole::Initialize() {
  _background = LoadImage("pak::bin\\graphics\\console\\background.png", -1);
  _font = LoadFont("pak::bin\\fonts\\console\\font.ini");
  // "exec" is looked up like any typed command, so it must be registered before this runs;
  // otherwise the log gets a "not found" warning.
  if (GameEngine && !GameEngine->Config().Console_Config.empty()) {
    Log("Executing console configuration script.", 3);
    ExecuteCommand("exec " + GameEngine->Config().Console_Config);
  }
  return 0;
}

// ---- Update tick ----

int TConsole::Update() {
  int width, height;
  WindowSize(width, height);
  TResolutionScope restore;
  SetResolution(width, height);
  float panel = float(height / 3);

  // The cycle is CLOSED, OPENING, OPEN, CLOSING, one step per tick. With a panel of 200 and a
  // speed of 30 the offset goes 30, 60 and so on to 180, and the seventh tick clamps 210 to 200
  // and enters OPEN.
  switch (_slideState) {
    case CLOSED:
      if (BindedKeyDown("openconsole") != 0) {
        _slideState = OPENING;
        // Set when the slide starts and cleared when closing starts, not when the panel has
        // finished moving.
        if (GameEngine) GameEngine->_inputDisabled = 1;
        // Without the flush, the key press that opened the console could still be pending in the
        // OPEN state and close it again or end up in the input line.
        FlushKeys();
      }
      break;
    case OPENING:
      _slideOffset += _slideSpeed;
      if (_slideOffset >= panel) {
        _slideOffset = panel;
        _slideState = OPEN;
      }
      break;
    case CLOSING:
      _slideOffset -= _slideSpeed;
      if (!(_slideOffset > 0)) {
        _slideOffset = 0;
        _slideState = CLOSED;
      }
      break;
    case OPEN:
      if (BindedKeyDown("openconsole") != 0) {
        _slideState = CLOSING;
        if (GameEngine) GameEngine->_inputDisabled = 0;
        // The closing key's character is nobody's text.
        while (GetChar() != 0) {
        }
      } else {
        HandleInput();
      }
      break;
  }
  // Outside the switch, so bound commands also work while the console is closed.
  RunKeyBoundCommands();
  return 0;
}

void TConsole::HandleInput() {
  int visible = VisibleLines();
  // With 100 lines and 12 visible the scroll stops at 89. With 5 lines the limit is -6, and the
  // outer max turns that into 0.
  if (BindedKeyHit("scrollconsoleup"))
    _scroll = std::max(0, std::min(int(_lines.size()) - visible + 1, _scroll + 1));
  if (BindedKeyHit("scrollconsoledown")) _scroll = std::max(0, _scroll - 1);

  std::vector<ConsoleFunctionRef> list = Completions(_input);
  // Captures by reference, so it sees the list as rebuilt after each character. The range check
  // covers a list that became shorter since the row was chosen.
  auto selected = [&]() -> ConsoleFunctionRef {
    return _selected >= 0 && size_t(_selected) < list.size() ? list[size_t(_selected)] : nullptr;
  };
  // Takes every waiting character in one tick, so fast typing is not spread over several.
  for (int c = GetChar(); c != 0; c = GetChar()) {
    if (c == 13) {
      // With a row chosen, Enter just copies its name into the input. That also drops the choice,
      // so a second Enter runs the line.
      if (ConsoleFunctionRef fn = selected()) {
        _input = fn->Name;
      } else {
        std::string line = _input;
        // Cleared before the command runs, so that text a handler puts into _input is not wiped
        // afterwards.
        _input.clear();
        ExecuteCommand(line);
      }
    } else if (c == ' ') {
      // Space accepts the chosen row and goes on to the arguments: "ab" with "abc" chosen becomes
      // "abc ".
      if (ConsoleFunctionRef fn = selected()) _input = fn->Name;
      _input += ' ';
    } else if (c == 8) {
      // The test is needed because pop_back on an empty string is undefined.
      if (!_input.empty()) _input.pop_back();
    } else if (c >= 32) {
      // Tab, Escape and other control codes would only spoil the line.
      _input += char(c);
    } else {
      // Skips the reset below, so an ignored control code leaves the chosen row alone.
      continue;
    }
    // The input may have changed, and the old index would point at a different command in the new
    // list.
    _selected = -1;
    list = Completions(_input);
  }

  if (!_input.empty() && !list.empty()) {
    // When the matches overflow, the last row is a notice and cannot be chosen: with 8 rows and 20
    // matches n is 7, so the indexes run from 0 to 6. From -1 either direction lands on row 0.
    int n = int(list.size()) > _completionRows ? _completionRows - 1 : int(list.size());
    // Letters bound to "up" and "down" ("W", "S") are typed, not moves.
    if (BindedKeyHitExceptText("down") || KeyHit(40)) _selected = std::min(n - 1, _selected + 1);
    else if (BindedKeyHitExceptText("up") || KeyHit(38)) _selected = std::max(0, _selected - 1);
  }
}

// A binding counts when its action starts with "console" in any case; the trimmed rest is the
// command. "console exec a" runs "exec a", and "console" alone gives empty text, which
// ExecuteCommand ignores.
void TConsole::RunKeyBoundCommands() {
  for (int code = 0; code < KEY_CODE_COUNT; ++code) {
    std::string action = KeyBinding(code);
    if (action.size() < 7 || ToLower(action).compare(0, 7, "console") != 0) continue;
    // Codes from JOY_KEY_FIRST up are asked of the joystick, lower ones of the keyboard.
    int hit = code < JOY_KEY_FIRST ? KeyHit(code) : JoyKeyHit(code);
    if (hit) ExecuteCommand(Trim(std::string_view(action).substr(7)));
  }
}

// ---- Frame timings ----

int TConsole::BeginFrameTiming(std::string_view name) {
  // Bounds the stack when sections are opened and not finished.
  if (_timingStack.size() >= size_t(MAX_OPEN_TIMINGS)) return 0;
  FrameTimingRef timing;
  if (_timingOn) {
    // The entry is made on first use and then reused, so calls under one name add up. The clock is
    // read after this lookup, which therefore does not count towards the section.
    FrameTimingRef& slot = _timings[std::string(name)];
    if (!slot) {
      slot = std::make_shared<TFrameTiming>();
      slot->Name = std::string(name);
    }
    timing = slot;
  }
  // Sections opened while collection is off still take their place, so
  // that their Finish does not close an outer section.
  _timingStack.emplace_back(timing, HPMillisecs());
  return 0;
}

int TConsole::FinishFrameTiming() {
  if (_timingStack.empty()) return 0;
  // Copies the pair, because pop_back destroys the stack's own entry.
  auto [timing, start] = _timingStack.back();
  _timingStack.pop_back();
  // A null timing was opened with collection off: it gives up its place and records nothing. Time
  // in a nested section counts for the outer one too, as both clocks run.
  if (timing) {
    timing->ElapsedTime += float(HPMillisecs() - start);
    timing->TotalCalls += 1;
  }
  return 0;
}

// Entries are zeroed rather than erased, so a section that did not run stays in the overlay with 0
// calls. Sections still open are dropped, and a Finish on the emptied stack does nothing.
int TConsole::ClearFrameTimings() {
  for (auto& [name, timing] : _timings) {
    timing->ElapsedTime = 0;
    timing->TotalCalls = 0;
  }
  _timingStack.clear();
  return 0;
}

// ---- Frame ----

int TConsole::Render() {
  CollectEntityFrameTimes = 0;
  int width, height;
  WindowSize(width, height);
  TResolutionScope restore;
  SetResolution(width, height);
  if (GraphicsRef g = CurrentGraphics()) {
    g->SetColor(255, 255, 255);
    g->SetAlpha(0.9f);
    g->SetTransform(0, 1, 1);
  }
  if (_statsOn) RenderOverlay(width, height);
  // Done with the overlay off as well, so that the totals do not pile up until it is switched on.
  ClearFrameTimings();
  if (_graphsOn) {
    // Created on first use and kept while the graphs are switched off, until Reset.
    if (!_graphs) _graphs = std::make_unique<TStatGraphs>();
    TGraphSample sample;
    if (GameEngine) {
      sample.UpdateTime = GameEngine->_updateTime;
      sample.RenderTime = GameEngine->_renderTime;
    }
    const TNetStatistics net = ConsoleHost().NetStatistics();
    sample.Ping = net.Ping;
    sample.BytesSent = net.BytesSent;
    sample.BytesReceived = net.BytesReceived;
    sample.PacketsSent = net.PacketsSent;
    sample.PacketsReceived = net.PacketsReceived;
    sample.Memory = MemoryAllocated();
    _graphs->Frame(sample, width, height);
  }
  // Drawn last, so the panel covers the overlay and the graphs.
  if (_slideState != CLOSED) RenderPanel(width, height);
  if (GraphicsRef g = CurrentGraphics()) {
    g->SetColor(255, 255, 255);
    g->SetAlpha(1.0f);
  }
  return 0;
}

void TConsole::RenderOverlay(int width, int height) {
  GraphicsRef g = CurrentGraphics();
  if (!g) return;
  TBitmapFont* font = _font.get();
  int line = LineHeight("|");
  constexpr int BOX = 250, MARGIN = 5;

  // Grows upward from the window's bottom edge: 10 rows of 16 pixels make a height of 170, so in a
  // 600 pixel window the box starts at 425.
  auto box = [&](int x, const std::vector<std::pair<std::string, std::string>>& rows) {
    int h = int(rows.size()) * line + 2 * MARGIN;
    int y = height - MARGIN - h;
    g->SetColor(0, 0, 0);
    g->SetAlpha(0.5f);
    g->DrawRect(float(x), float(y), BOX, float(h));
    g->SetAlpha(0.9f);
    int rowY = y + MARGIN;
    for (const auto& [label, value] : rows) {
      g->SetColor(128, 128, 255);
      DrawText("[o]" + label + "[/o]", float(x + MARGIN), float(rowY), font, 1);
      g->SetColor(255, 255, 255);
      std::string text = "[o]" + value + "[/o]";
      // Right-aligned. The width is measured with markup on, as the text is drawn; otherwise the
      // [o] tags would count and push the value to the left.
      DrawText(text, float(x + BOX - MARGIN - TextWidth(text, font, 1)), float(rowY), font, 1);
      rowY += line;
    }
  };

  TNetStatistics net = ConsoleHost().NetStatistics();
  std::vector<std::pair<std::string, std::string>> right;
  right.emplace_back("GC MEMORY", Fixed(double(MemoryAllocated()) / (1024.0 * 1024.0), 2) + "mb");
  right.emplace_back("GPU MEMORY", std::to_string(GPUMemoryUsed() / (1024 * 1024)) + "mb / " +
                                       std::to_string(GPUMemoryTotal() / (1024 * 1024)) + "mb");
  // Without an engine these rows are left out and the box is shorter.
  if (GameEngine) {
    TGameEngine& e = *GameEngine;
    right.emplace_back("UPS", std::to_string(e._ups) + "/" + std::to_string(e.Config().System_UPS) + " (" +
                                  Fixed(e._updateTime, 2) + "ms, " + Fixed(e._updateTimeMin, 2) + " - " +
                                  Fixed(e._updateTimeMax, 2) + ")");
    right.emplace_back("FPS", std::to_string(e._fps) + "/" + std::to_string(e.Config().System_FPS) + " (" +
                                  Fixed(e._renderTime, 2) + "ms, " + Fixed(e._renderTimeMin, 2) + " - " +
                                  Fixed(e._renderTimeMax, 2) + ")");
    right.emplace_back("NET TIME",
                       Fixed(e._networkTime, 2) + "ms (Clock:" + std::to_string(net.ServerClock) + ")");
  }
  right.emplace_back("NET SEND", Fixed(double(net.BytesSent) / 1024.0, 2) + "kb - (" +
                                     Fixed(net.SendRate / 1000.0, 2) + "kb/s)");
  right.emplace_back("NET RECV", Fixed(double(net.BytesReceived) / 1024.0, 2) + "kb - (" +
                                     Fixed(net.ReceiveRate / 1000.0, 2) + "kb/s)");
  right.emplace_back("PING", Fixed(net.Ping, 2) + "ms");
  right.emplace_back("PACKETS SEND", std::to_string(net.PacketsSent));
  right.emplace_back("PACKETS RECV", std::to_string(net.PacketsReceived));
  float cameraX = 0, cameraY = 0;
  Services().Content->CameraPosition(cameraX, cameraY);
  right.emplace_back("CAMERA", Fixed(cameraX, 2) + "," + Fixed(cameraY, 2));

  std::vector<std::pair<std::string, std::string>> left;
  // The map is ordered by name, so a section does not jump between rows from frame to frame as its
  // times change.
  for (const auto& [name, timing] : _timings)
    left.emplace_back(name, Fixed(timing->ElapsedTime, 2) + " (" + std::to_string(timing->TotalCalls) + " calls)");

  box(width - MARGIN - BOX, right);
  // Sections opened while the left box is drawn take a place on the stack but record nothing, so
  // drawing the list does not add to the timings.
  _timingOn = 0;
  if (!left.empty()) box(MARGIN, left);
  _timingOn = 1;
  // Puts back what Render had set. RenderPanel chooses its own colours but sets no alpha, so the
  // box's changes must not leak out.
  g->SetColor(255, 255, 255);
  g->SetAlpha(0.9f);
}

void TConsole::RenderPanel(int width, int height) {
  GraphicsRef g = CurrentGraphics();
  if (!g) return;
  TBitmapFont* font = _font.get();
  int panel = height / 3;
  // Negative while the panel is partly out: with a height of 200 and an offset of 50 the top is
  // -150 and the bottom 50. The bottom edge thus equals the offset.
  float top = _slideOffset - float(panel);
  float bottom = top + float(panel);

  g->SetColor(255, 255, 255);
  if (_background) DrawImageRect(_background.get(), 0, top, float(width), float(panel));
  g->SetColor(0, 0, 0);
  g->DrawLine(0, bottom - 1, float(width), bottom - 1);

  g->SetColor(255, 255, 255);
  int line = LineHeight("|");
  std::string title = "Rotfall", version = "Version: " + std::to_string(VERSION);
  DrawText(title, float(width - 3 - TextWidth(title, font, 0)), top + 3, font, 0);
  DrawText(version, float(width - 3 - TextWidth(version, font, 0)), top + 3 + float(line), font, 0);

  int inputHeight = LineHeight("-> " + _input);
  DrawText("> " + _input, 3, bottom - 3 - float(inputHeight), font, 0);

  std::vector<ConsoleFunctionRef> list = Completions(_input);
  // Offered only when fully open, the one state in which HandleInput runs. The box hangs below the
  // panel's lower edge.
  if (!_input.empty() && _slideState == OPEN && !list.empty()) {
    int rows = std::min(int(list.size()), _completionRows);
    float bx = 10, by = bottom - 2, bw = float(width - 20), bh = float(rows * line + 10);
    g->SetColor(200, 200, 200);
    g->DrawRect(bx, by, bw, bh);
    g->SetColor(0, 0, 0);
    DrawHollowRect(int(bx), int(by), int(bw), int(bh));
    for (int i = 0; i < rows; ++i) {
      float rowY = by + 5 + float(i * line);
      // HandleInput keeps _selected off the notice row, so the highlight falls on a command.
      if (i == _selected) {
        g->SetColor(170, 170, 170);
        g->DrawRect(bx + 1, rowY, bw - 2, float(line));
      }
      std::string text = int(list.size()) > _completionRows && i == rows - 1
                             ? std::to_string(list.size() - size_t(_completionRows)) + " other entry(s) found."
                             : list[size_t(i)]->Description;
      g->SetColor(0, 0, 0);
      DrawText(text, bx + 5, rowY, font, 0);
    }
  }

  g->SetColor(255, 255, 255);
  // Leaves room for the input line: with the bottom at 200 and an input height of 16 the newest
  // line ends at 168.
  float y = bottom - 2.0f * float(inputHeight);
  // Goes from newest to oldest, upward. With 10 lines and a scroll of 3 it starts at index 6; a
  // scroll beyond the oldest line draws nothing.
  for (int i = int(_lines.size()) - 1 - _scroll; i >= 0; --i) {
    // Measured per entry, since one log entry may hold several text lines.
    float h = float(std::max(1, TextHeight(_lines[size_t(i)], font, 1)));
    y -= h;
    // y + h is the entry's lower edge. One that is partly above the panel is still drawn; the
    // first one wholly above ends the loop.
    if (y + h < top) break;
    DrawText(_lines[size_t(i)], 3, y, font, 1);
  }
}

// Returns the console to its start values but keeps the loaded font and background, the registered
// commands and the installed hosts, so Initialize need not run again for drawing.
void TConsole::Reset() {
  _slideState = CLOSED;
  _slideOffset = 0;
  _slideSpeed = SLIDE_SPEED;
  _input.clear();
  _scroll = 0;
  _lines.clear();
  _selected = -1;
  _completionRows = COMPLETION_ROWS;
  _statsOn = 0;
  _graphsOn = 0;
  _timings.clear();
  _timingStack.clear();
  _timingOn = 1;
  _graphs.reset();
  _execDepth = 0;
}
