// The developer console: a drop-down panel that takes typed commands, the
// command interpreter behind it, the statistics overlay and the graphs.
//
// Commands are TConsoleFunction objects in one process-wide list, in
// registration order (core/ConsoleCommands.cpp registers the game's 26).
// The same interpreter runs the configuration script at start-up (servers
// too), typed lines and key bindings whose action begins with "console":
//
//   TConsole::ExecuteCommand("sys_fps 30; bind F12 console screenshot shot.png");
//   BindKey(KeyFromIdent("F5"), "console sys_stats toggle");
//
// Lines split at ";" and then at blanks; words are never unquoted. Command
// output goes to the log file; the panel shows the console's own lines
// (TConsole::Log). Commands that act on subsystems built elsewhere
// (network game, player avatar, chat) reach them through ConsoleHost() and
// ConsoleAvatarHost() and say so in the log while nothing is installed.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Graphs.h"
#include "core/Image.h"
#include "platform/Object.h"

using TConsoleCallback = std::function<int(const std::vector<std::string>& args)>;

class TConsoleFunction;
using ConsoleFunctionRef = std::shared_ptr<TConsoleFunction>;

class TConsoleFunction : public TObject {
  RF_CLASS(TConsoleFunction, TObject)
 public:
  std::string Name;         // matched without regard to case
  std::string Description;  // the completion box's text
  TConsoleCallback Callback;
  int32_t ParameterCount = -1;  // exact word count after the name; -1 any

  // Creates the command (an empty description becomes the name) and appends
  // it to the command list.
  static ConsoleFunctionRef Create(std::string_view name, std::string_view description, TConsoleCallback callback,
                                   int parameterCount);
};

ConsoleFunctionRef RegisterConsoleCommand(std::string_view name, std::string_view description,
                                          TConsoleCallback callback, int parameterCount);
// Every registered command, in registration order.
std::vector<ConsoleFunctionRef>& ConsoleFunctions();

class TFrameTiming : public TObject {
  RF_CLASS(TFrameTiming, TObject)
 public:
  std::string Name;
  float ElapsedTime = 0;  // ms since the last clear
  int32_t TotalCalls = 0;
};
using FrameTimingRef = std::shared_ptr<TFrameTiming>;

// One network client as "status" lists it.
struct TConsoleClient {
  int Id = 0;
  std::string Username;
  float Ping = 0;
};
// One networked entity as "objects" lists it.
struct TConsoleNetObject {
  int UniqueID = 0;
  int Owner = 0;
  std::string Type;
};
// The network figures of the overlay and the graphs.
struct TNetStatistics {
  int ServerClock = 0;
  int64_t BytesSent = 0, BytesReceived = 0;
  float SendRate = 0, ReceiveRate = 0;  // bytes per second
  float Ping = 0;                       // ms
  int64_t PacketsSent = 0, PacketsReceived = 0;
};

// What the console needs of the network game: the commands "status",
// "objects", the cheats chat line, the statistics overlay and the graphs.
// The network layer implements it once (net/ConsoleWiring.h) and the program
// installs it at start-up.
class TConsoleHost {
 public:
  virtual ~TConsoleHost() = default;
  // Sends a chat line from the server to every player ("flag
  // cheats.enabled").
  virtual void BroadcastChat(const std::string& text) = 0;
  // The network clients ("status") and the networked entities ("objects").
  virtual std::vector<TConsoleClient> Clients() = 0;
  virtual std::vector<TConsoleNetObject> NetworkObjects() = 0;
  // The figures of the statistics overlay and the graphs, once per frame.
  virtual TNetStatistics NetStatistics() = 0;
  // Starts a new instance of the program (the "restart" command): the
  // program file as its own process, detached, without a shell. 0 when it
  // could not start. A test seam: tests override it.
  virtual int StartNewInstance();
};
// The absent network game: each command that needs it logs "<subsystem> is
// not part of this build." and the figures are zero. Used until the program
// installs the network layer's host, by tests of the console alone, and as a
// base for test fakes.
class TNoConsoleHost : public TConsoleHost {
 public:
  void BroadcastChat(const std::string& text) override;
  std::vector<TConsoleClient> Clients() override;
  std::vector<TConsoleNetObject> NetworkObjects() override;
  TNetStatistics NetStatistics() override { return {}; }
};
TConsoleHost& ConsoleHost();  // the installed host, else the absent one
// Composition root and tests; not owned; nullptr puts the absent host back.
void SetConsoleHost(TConsoleHost* host);
bool ConsoleHostInstalled();

// What the weapon commands need of the local network client's player avatar
// ("weaponslot", "cycleweaponforward", "cycleweaponbackward",
// "fireweaponslot"). The actors implement it once and the program installs
// it at start-up. Each returns 0 and does nothing when there is no avatar.
class TConsoleAvatarHost {
 public:
  virtual ~TConsoleAvatarHost() = default;
  virtual int ChangeWeaponSlot(int slot) = 0;
  virtual int CycleWeapon(int direction) = 0;  // 1 forward, -1 backward
  virtual int FireWeaponSlot(int slot, int alt) = 0;
};
// The absent avatar: each logs "The player avatar is not part of this
// build." and returns 0.
class TNoConsoleAvatarHost : public TConsoleAvatarHost {
 public:
  int ChangeWeaponSlot(int slot) override;
  int CycleWeapon(int direction) override;
  int FireWeaponSlot(int slot, int alt) override;
};
TConsoleAvatarHost& ConsoleAvatarHost();  // the installed host, else the absent one
void SetConsoleAvatarHost(TConsoleAvatarHost* host);
bool ConsoleAvatarHostInstalled();

// Puts both absent hosts back (tests).
void ResetConsoleHost();

class TConsole {
 public:
  static constexpr int OPEN = 0, CLOSED = 1, OPENING = 2, CLOSING = 3;
  static constexpr float SLIDE_SPEED = 8.0f;
  static constexpr int COMPLETION_ROWS = 5;
  static constexpr int MAX_OPEN_TIMINGS = 1024;
  // Scripts may run scripts; deeper nesting than this is refused (a script
  // that runs itself would never end).
  static constexpr int MAX_EXEC_DEPTH = 16;

  // Loads the background and the font; with an engine whose "Console:Config"
  // is set, runs that script. Returns 0.
  static int Initialize();
  // One update tick (client, "Console:Enabled"). Returns 0.
  static int Update();
  // Overlay, graphs and panel (client). Returns 0.
  static int Render();
  // Runs a command line. Returns 0.
  static int ExecuteCommand(std::string_view text);
  // Appends a console line: level 1 red "Error: ", level 2 yellow
  // "Warning: ", else the text. Not written to the log file. Returns 0.
  static int Log(std::string_view text, int level);
  static int Open();
  static int Close();
  static int ShowConsole();
  static int HideConsole();
  static int EnableConsole();
  static int DisableConsole();

  static int BeginFrameTiming(std::string_view name);
  static int FinishFrameTiming();
  static int ClearFrameTimings();

  // Commands whose name starts with the input (without regard to case), in
  // registration order.
  static std::vector<ConsoleFunctionRef> Completions(std::string_view input);
  // Panel height for the window (a third of it) and visible message lines.
  static int PanelHeight();
  static int VisibleLines();
  static const FontRef& Font() { return _font; }

  // Everything back to start-up (tests).
  static void Reset();

  static ImageRef _background;
  static FontRef _font;
  static int32_t _slideState;
  static float _slideOffset;
  static float _slideSpeed;
  static std::string _input;
  static int32_t _scroll;
  static std::vector<std::string> _lines;
  static int32_t _selected;
  static int32_t _completionRows;
  static int32_t _statsOn;
  static int32_t _graphsOn;
  static std::map<std::string, FrameTimingRef> _timings;
  static std::vector<std::pair<FrameTimingRef, double>> _timingStack;
  static int32_t _timingOn;
  static std::unique_ptr<TStatGraphs> _graphs;
  static int32_t _execDepth;

 private:
  static void HandleInput();
  static void RunKeyBoundCommands();
  static void RenderOverlay(int width, int height);
  static void RenderPanel(int width, int height);
};
