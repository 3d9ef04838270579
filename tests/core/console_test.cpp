// The developer console: the interpreter, the 26 commands, the script, the
// panel's typing, completion and scrolling driven through the input layer,
// key-bound commands through the engine's tick, and a screenshot of a real
// window.
#include <gtest/gtest.h>

#include "support/LogLines.h"
#include "support/MasterServerProcess.h"

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "MediaFixtures.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "platform/Memory.h"
#include "platform/Process.h"
#include "platform/Random.h"

using media_fixtures::FontDescription;
using media_fixtures::FontSheet;

namespace {

// Builds a press or release without a window. Fields other than Kind and Key keep the defaults of
// TWindowEvent. The key travels as an SDL scancode, and tests that name keys by keycode or
// identifier depend on the input layer's mapping between the two.
TWindowEvent Key(bool down, int scancode) {
  TWindowEvent e;
  e.Kind = down ? TWindowEventKind::KeyDown : TWindowEventKind::KeyUp;
  e.Key = scancode;
  return e;
}
// Typed characters are events of their own, separate from key presses. A key fed through Key()
// alone therefore types nothing, and a test that imitates real typing has to send both.
TWindowEvent Text(const std::string& text) {
  TWindowEvent e;
  e.Kind = TWindowEventKind::TextInput;
  e.Text = text;
  return e;
}

// A client engine with the generated console font and background, and the log in the temporary folder.
class ConsoleTest : public MediaTest {
 protected:
  // The base SetUp comes first because Put and PutPNG need its temporary folder. The services,
  // hosts, input and console are static state shared by the whole test program, so they are reset
  // before the engine is built. Console_Config is emptied so that Initialize runs no script unless
  // a test names one.
  void SetUp() override {
    MediaTest::SetUp();
    ResetServices();
    ResetConsoleHost();
    ResetInput();
    TConsole::Reset();
    const char* files[] = {"normal.png", "bold.png", "italic.png", "bolditalic.png"};
    // The index picks both the file name and the generated sheet, so the order of the names must
    // match the order of styles in FontSheet.
    for (int s = 0; s < 4; ++s) PutPNG(std::string("bin/fonts/console/") + files[s], *FontSheet(s));
    Put("bin/fonts/console/font.ini", FontDescription("pak::bin\\fonts\\console\\"));
    PutPNG("bin/graphics/console/background.png", *Picture(4, 4, [](int, int) { return 0xFF203040u; }));
    engine = std::make_shared<TGameEngine>();
    // The fixture keeps its own reference beside the global one. A test can clear GameEngine and
    // still reach the engine through the member.
    GameEngine = engine;
    engine->Config().Graphics_Width = 800;
    engine->Config().Graphics_Height = 600;
    engine->Config().Console_Config = "";
    InitializeLog("test.Log");
  }
  // The log is closed before the base TearDown deals with the temporary folder that holds it. The
  // console's font and background are static too and are released by hand, so that media from one
  // test does not last into the next. MemoryResume undoes a gc_suspend that a test left in force.
  void TearDown() override {
    DeinitializeLog();
    GameEngine = nullptr;
    engine.reset();
    TConsole::Reset();
    TConsole::_background.reset();
    TConsole::_font.reset();
    ResetInput();
    ResetConsoleHost();
    ResetServices();
    MemoryResume();
    MediaTest::TearDown();
  }
  // Log lines written since the last call (the header excluded).
  std::vector<std::string> NewLog() {
    // The whole file is read again on each call and cut at CR LF, so a last line without its line
    // end is not returned yet. The member seen counts the lines already handed out: with 5 lines
    // in the file and seen at 3, the last two come back. The min keeps the start iterator within
    // the vector if the file holds fewer lines than before.
    std::string text = Get("test.Log");
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(text.substr(at, end - at));
    std::vector<std::string> fresh(lines.begin() + std::min(lines.size(), seen), lines.end());
    seen = lines.size();
    return fresh;
  }
  // Moves the mark past whatever setup has logged, the header included, so that the next NewLog
  // returns just the lines of the command under test.
  void SkipLog() { NewLog(); }
  static std::string Warning(const std::string& text) { return "[c=255,255,0]Warning: " + text + "[/c]"; }
  // One pass of the loop as the console sees it: the poll, then the tick.
  static void Tick(int n = 1) {
    // The poll must come first, since it turns the fed events into the key state that Update then
    // reads. Without it a press made by Feed would not be seen in this pass.
    for (int i = 0; i < n; ++i) {
      PollInput();
      TConsole::Update();
    }
  }
  static void Feed(const TWindowEvent& e) { InputEvent(e); }
  static void Type(const std::string& text) { Feed(Text(text)); }
  // Both events arrive before the next poll, so the key is already up again when the console
  // looks. The press still counts because the input layer remembers the hit.
  static void Press(int scancode) {
    Feed(Key(true, scancode));
    Feed(Key(false, scancode));
  }
  // Binds the console keys, then opens the panel as a player would. The first Tick only starts the
  // slide. At 600 high the panel is 200 and moves 8 a tick, so 25 more ticks open it and 30 leave
  // a margin. The ASSERT ends this helper alone, and the calling test goes on after a failure.
  void OpenConsole() {
    TConsole::ExecuteCommand("bind Tilde openconsole; bind Up up; bind Down down");
    TConsole::ExecuteCommand("bind PageUp scrollconsoleup; bind PageDown scrollconsoledown");
    Feed(Key(true, SDL_SCANCODE_GRAVE));
    Tick();
    Feed(Key(false, SDL_SCANCODE_GRAVE));
    Tick(30);
    ASSERT_EQ(TConsole::_slideState, TConsole::OPEN);
  }

  GameEngineRef engine;
  size_t seen = 0;
};

// ---------------------------------------------------------------- the interpreter

TEST_F(ConsoleTest, CommandLinesSplitAtSemicolonsAndBlanks) {
  // The three numbers are the settings expected after the line has run. The log and console lists
  // are kept apart because a refusal by the interpreter appears in the console, while the answers
  // and complaints of these setting commands go to the log.
  struct Case {
    const char* line;
    int fps, ups, vsync;
    std::vector<std::string> log;
    std::vector<std::string> console;
  } cases[] = {
      {"sys_fps 30; sys_ups 30", 30, 30, 0, {"sys_fps = 30", "sys_ups = 30"}, {}},
      {";sys_fps 20;;  sys_vsync   1 ;", 20, 60, 1, {"sys_fps = 20", "sys_vsync = 1"}, {}},
      {"SYS_FPS 25", 25, 60, 0, {"sys_fps = 25"}, {}},
      {"   ", 60, 60, 0, {}, {}},
      {";;;", 60, 60, 0, {}, {}},
      {"exit now", 60, 60, 0, {}, {Warning("Invalid number of parameters. Command exit takes 0 arguments.")}},
      {"nosuch 1 2", 60, 60, 0, {}, {Warning("Command \"nosuch\" not found.")}},
      // Words are never unquoted: the quoted action is three words.
      {"bind X \"fire now\"", 60, 60, 0, {"[WARNING]Invalid number of parameters. Command takes 2 arguments."}, {}},
  };
  // The settings go back to 60, 60 and 0 for each case, so an unchanged number proves that no
  // command touched it. The second case has four semicolons and so five pieces: three are empty
  // and dropped, the other two run, and the run of blanks inside "sys_vsync   1" counts as one
  // separator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    engine->Config().System_FPS = engine->Config().System_UPS = 60;
    engine->Config().Graphics_VSync = 0;
    TConsole::_lines.clear();
    SkipLog();
    TConsole::ExecuteCommand(c.line);
    EXPECT_EQ(engine->Config().System_FPS, c.fps);
    EXPECT_EQ(engine->Config().System_UPS, c.ups);
    EXPECT_EQ(engine->Config().Graphics_VSync, c.vsync);
    EXPECT_EQ(NewLog(), c.log);
    EXPECT_EQ(TConsole::_lines, c.console);
  }
  // The line "exit now" was refused for its extra word, so the engine was never asked to close.
  EXPECT_EQ(engine->_close, 0);
}

// The number is the count of parameters the interpreter enforces before it calls the command. With
// -1 any count gets through and the command judges it alone, which is why those refusals do not
// name the command. The order matters beyond this list: completions and the plain help listing
// follow it.
TEST_F(ConsoleTest, TheGamesCommandsInRegistrationOrder) {
  const std::vector<std::tuple<std::string, int, std::string>> expected = {
      {"flag", -1, "flag - Gets or sets the value of a flag."},
      {"clear", 0, "clear - Clears the console window."},
      {"exit", 0, "exit - Exits the game."},
      {"error", 1, "error message - Causes a runtime error to occur."},
      {"restart", 0, "restart - Close the game and restarts it."},
      {"exec", 1, "exec file - Executes a console script file."},
      {"sys_fps", -1, "sys_fps value - Sets or gets the target fps rate."},
      {"sys_ups", -1, "sys_ups value - Sets or gets the target ups rate."},
      {"gc_collect", 0, "gc_collect - Forces a garbage collection cycle."},
      {"gc_memory", 0, "gc_memory - Gets the currently allocated GC memory."},
      {"gc_suspend", 0, "gc_suspend - Suspends operation of the garbage collector."},
      {"gc_resume", 0, "gc_resume - Resumes operation of the garbage collector."},
      {"status", 0, "status - Statistics of players on the server."},
      {"objects", 0, "objects - Shows information on all networked objects."},
      {"weaponslot", -1, "weaponslot value - Changes the weapon to the one in the given slot."},
      {"cycleweaponforward", -1, "cycleweaponforward - Cycles the weapon forward."},
      {"cycleweaponbackward", -1, "cycleweaponbackward"},
      {"fireweaponslot", -1, "fireweaponslot value - Fires whatever weapon is in the given slot."},
      {"mth_seed", -1, "mth_seed value - Sets or gets the random number generators seed."},
      {"bind", -1, "bind key action - Binds the given key to the given action."},
      {"unbind", 1, "unbind key - Unbinds any actions from the given key."},
      {"unbindall", 0, "unbindall - Unbinds all actions from all keys."},
      {"screenshot", 1, "screenshot file - Saves a screenshot to the given file."},
      {"sys_stats", -1, "sys_stats - Shows debug statistics."},
      {"sys_stat_graphs", -1, "sys_stat_graphs - Shows debug statistic graphs."},
      {"sys_vsync", -1, "sys_vsync value - Sets or gets if the fps should be capped at the vsync speed.."},
      {"help", -1, "help command - Lists the commands, or describes the given one."},
  };
  std::vector<std::tuple<std::string, int, std::string>> actual;
  for (const ConsoleFunctionRef& fn : ConsoleFunctions())
    actual.emplace_back(fn->Name, fn->ParameterCount, fn->Description);
  EXPECT_EQ(actual, expected);
}

TEST_F(ConsoleTest, EveryMatchingCommandRunsInRegistrationOrder) {
  std::vector<std::string> calls;
  // The old size is also the index of the first command added here, and the length to cut the list
  // back to at the end.
  size_t before = ConsoleFunctions().size();
  RegisterConsoleCommand("twice", "", [&](const std::vector<std::string>& a) {
    calls.push_back("first " + std::to_string(a.size()));
    return 0;
  }, -1);
  RegisterConsoleCommand("TWICE", "the second", [&](const std::vector<std::string>& a) {
    calls.push_back("second " + std::to_string(a.size()));
    return 0;
  }, 2);
  // A command registered with an empty description takes its own name as the description.
  EXPECT_EQ(ConsoleFunctions()[before]->Description, "twice");
  TConsole::ExecuteCommand("Twice a b");
  TConsole::ExecuteCommand("twice a");  // the second one refuses and stops
  // The two handlers hold a reference to the local vector calls. They must leave the global list
  // before this test returns, or a later command line could call into a dead variable.
  ConsoleFunctions().resize(before);
  // The first line runs both commands with two words. The second line runs the first command,
  // which accepts any count, and is then refused by the second, which wants exactly 2. Names match
  // whatever their case.
  EXPECT_EQ(calls, (std::vector<std::string>{"first 2", "second 2", "first 1"}));
  EXPECT_EQ(TConsole::_lines,
            std::vector<std::string>{Warning("Invalid number of parameters. Command twice takes 2 arguments.")});
}

// Level 1 turns red with an "Error: " prefix and level 2 yellow with "Warning: ". Level 3 stays as
// it is, and so does 7, a level without a colour of its own.
TEST_F(ConsoleTest, ConsoleLinesCarryTheirLevelsColour) {
  TConsole::Log("bad", 1);
  TConsole::Log("odd", 2);
  TConsole::Log("plain", 3);
  TConsole::Log("other", 7);
  EXPECT_EQ(TConsole::_lines, (std::vector<std::string>{"[c=255,0,0]Error: bad[/c]", Warning("odd"), "plain",
                                                        "other"}));
}

// ---------------------------------------------------------------- each command

struct TCommandCase {
  const char* name;
  std::function<void(ConsoleTest&)> setup;
  const char* line;
  std::vector<std::string> log;  // lines expected in the log, in order
  std::function<void(TGameEngine&)> check;
};

struct TConsoleHostRecord {
  std::vector<std::string> calls;
};
// Global because the recording hosts write it while the checks in the table, which receive just
// the engine, read it. It has to be cleared between cases.
TConsoleHostRecord hostRecord;

// Records the restart; the network game stays absent.
class TRecordingConsoleHost final : public TNoConsoleHost {
 public:
  // The result 1 tells the restart command that the new instance is running, so it logs no error.
  // The failing host further down returns 0 to reach the other branch.
  int StartNewInstance() override {
    hostRecord.calls.push_back("start");
    return 1;
  }
};
class TRecordingAvatarHost final : public TNoConsoleAvatarHost {
 public:
  int ChangeWeaponSlot(int s) override {
    hostRecord.calls.push_back("slot " + std::to_string(s));
    return 1;
  }
  int CycleWeapon(int d) override {
    hostRecord.calls.push_back("cycle " + std::to_string(d));
    return 1;
  }
  // Both arguments are recorded: "fireweaponslot 3" is expected as "fire 3 0", which pins the
  // second value the command passes along with the slot.
  int FireWeaponSlot(int s, int a) override {
    hostRecord.calls.push_back("fire " + std::to_string(s) + " " + std::to_string(a));
    return 1;
  }
};
// A restart whose new instance could not start.
class TFailingRestartHost final : public TNoConsoleHost {
 public:
  int StartNewInstance() override { return 0; }
};
// The hosts are installed by address, so they have static storage and outlive each test that uses
// them.
TRecordingConsoleHost recordingHost;
TRecordingAvatarHost recordingAvatar;
TFailingRestartHost failingRestart;

void InstallHost() {
  hostRecord.calls.clear();
  SetConsoleHost(&recordingHost);
  SetConsoleAvatarHost(&recordingAvatar);
}

void AsServer(ConsoleTest&) { GameEngine->Config().Game_IsServer = 1; }
void WithHost(ConsoleTest&) { InstallHost(); }
// Sets just the flag that opening the panel sets. The weapon commands are ignored on this flag, so
// no panel has to slide open for the case.
void ConsoleOpen(ConsoleTest&) {
  InstallHost();
  GameEngine->_inputDisabled = 1;
}
// The list is captured by value because the returned function is stored in the static table and
// runs long after the argument is gone. The record is read when the check runs, not when the table
// is built.
std::function<void(TGameEngine&)> Calls(std::vector<std::string> want) {
  return [want](TGameEngine&) { EXPECT_EQ(hostRecord.calls, want); };
}

// These are the refusals of commands registered with -1, which count their words themselves. The
// interpreter's own refusal names the command and goes to the console instead.
const char* ONE_OR_NONE = "[WARNING]Invalid number of parameters. Command takes 1 or 0 arguments.";
const char* NONE = "[WARNING]Invalid number of parameters. Command takes 0 arguments.";
const char* TWO = "[WARNING]Invalid number of parameters. Command takes 2 arguments.";

// Each line runs on a new engine, so "sys_fps" answers with the default 60, and sys_ups 30 gives
// an interval of 1000 / 30 = 33. StatsToggle starts at 0, goes to 1 and back to 0 by two toggles
// in different case, then takes 5 as a plain value. An action beginning with console may span
// several words, while "fire now" is refused.
const TCommandCase COMMAND_CASES[] = {
    {"FlagOnClient", nullptr, "flag a 1", {"Only the host can change game flags."},
     [](TGameEngine& e) { EXPECT_EQ(e.FlagExists("a"), 0); }},
    {"FlagSetAndGet", AsServer, "flag Speed 2; flag speed",
     {"Syncing flag \"Speed\" To \"2\".", "Set flag \"Speed\" to \"2\"", "Flag \"speed\" is equal to \"2\""},
     [](TGameEngine& e) { EXPECT_EQ(e.GetFlag("SPEED"), "2"); }},
    {"FlagOtherCounts", AsServer, "flag; flag a b c", {}, [](TGameEngine& e) { EXPECT_TRUE(e.Flags.empty()); }},
    {"CheatsWithoutChat", AsServer, "flag cheats.enabled 1",
     {"Syncing flag \"cheats.enabled\" To \"1\".", "Set flag \"cheats.enabled\" to \"1\"",
      "[WARNING]Chat is not part of this build."},
     nullptr},
    {"Exit", nullptr, "exit", {}, [](TGameEngine& e) { EXPECT_EQ(e._close, 1); }},
    {"Restart", WithHost, "restart", {}, [](TGameEngine& e) {
       EXPECT_EQ(e._close, 1);
       // The new instance is started once, and this one is asked to close as well. The next case
       // shows that it closes even when the start fails.
       EXPECT_EQ(hostRecord.calls, std::vector<std::string>{"start"});
     }},
    {"RestartThatCannotStart", [](ConsoleTest&) { SetConsoleHost(&failingRestart); }, "restart",
     {"[ERROR]Unable to start a new instance of the game."}, [](TGameEngine& e) { EXPECT_EQ(e._close, 1); }},
    {"ExecMissing", nullptr, "exec none.cfg", {"[WARNING]File \"none.cfg\" could not be found."}, nullptr},
    {"FpsGetSet", nullptr, "sys_fps; sys_fps 75", {"sys_fps = 60", "sys_fps = 75"},
     [](TGameEngine& e) { EXPECT_EQ(e.Config().System_FPS, 75); }},
    {"FpsTooManyWords", nullptr, "sys_fps 1 2", {ONE_OR_NONE}, nullptr},
    {"UpsSet", nullptr, "sys_ups 30", {"sys_ups = 30"},
     [](TGameEngine& e) { EXPECT_EQ(e.UpdateInterval(), 33); }},
    {"VsyncSet", nullptr, "sys_vsync 1", {"sys_vsync = 1"},
     [](TGameEngine& e) { EXPECT_EQ(e.Config().Graphics_VSync, 1); }},
    {"GcSuspendResume", nullptr, "gc_suspend", {"GC suspended."}, [](TGameEngine&) {
       // The suspended state has to be seen between the two commands, so gc_resume is run from the
       // check and not from the case's line. It also leaves the collector running for the
       // following cases.
       EXPECT_TRUE(MemorySuspended());
       TConsole::ExecuteCommand("gc_resume");
       EXPECT_FALSE(MemorySuspended());
     }},
    {"ObjectsWithoutNetwork", nullptr, "objects",
     {"- Network Objects -", "[WARNING]The network game is not part of this build."}, nullptr},
    {"WeaponCommands", WithHost,
     "weaponslot 2; weaponslot; cycleweaponforward; cycleweaponbackward; fireweaponslot 3; fireweaponslot", {},
     Calls({"slot 2", "cycle 1", "cycle -1", "fire 3 0"})},
    {"WeaponCommandsWrongCounts", WithHost, "weaponslot 1 2; cycleweaponforward 1; cycleweaponbackward x; "
                                            "fireweaponslot 1 2",
     {ONE_OR_NONE, NONE, NONE, ONE_OR_NONE}, Calls({})},
    {"WeaponCommandsIgnoredWhileTheConsoleIsOpen", ConsoleOpen,
     "weaponslot 2; cycleweaponforward; fireweaponslot 3", {}, Calls({})},
    {"WeaponCommandsWithoutAvatar", nullptr, "weaponslot 2; cycleweaponbackward",
     {"[WARNING]The player avatar is not part of this build.", "[WARNING]The player avatar is not part of this build."},
     nullptr},
    {"Seed", nullptr, "mth_seed 777; mth_seed", {"mth_seed = 777", "mth_seed = 777"},
     [](TGameEngine&) { EXPECT_EQ(RndSeed(), 777); }},
    {"SeedTooManyWords", nullptr, "mth_seed 1 2", {ONE_OR_NONE}, nullptr},
    {"BindPlain", nullptr, "bind SPACE Fire", {"Bound keycode 32 to \"Fire\"."},
     [](TGameEngine&) { EXPECT_EQ(KeyFromAction("fire"), 32); }},
    {"BindConsoleAction", nullptr, "bind F5 console sys_fps 30",
     {"Bound keycode 116 to \"console sys_fps 30\"."}, nullptr},
    {"BindFaults", nullptr, "bind space; bind nokey fire; bind space fire now; bind space console",
     {TWO, "[WARNING]Unknown key \"nokey\".", TWO, TWO}, [](TGameEngine&) { EXPECT_EQ(KeyBinding(32), ""); }},
    {"Unbind", nullptr, "bind space fire; bind w up; unbind Space; unbind nokey",
     {"Bound keycode 32 to \"fire\".", "Bound keycode 87 to \"up\".", "Unbound keycode 32.",
      "[WARNING]Unknown key \"nokey\"."},
     [](TGameEngine&) {
       // Unbinding takes the binding of key 32 alone. Key 87, bound in the same line, keeps its
       // action.
       EXPECT_EQ(KeyBinding(32), "");
       EXPECT_EQ(KeyBinding(87), "up");
     }},
    {"Unbindall", nullptr, "bind w up; unbindall", {"Bound keycode 87 to \"up\".", "Unbound all keys."},
     [](TGameEngine&) { EXPECT_EQ(KeyFromAction("up"), 0); }},
    {"StatsToggle", nullptr, "sys_stats; sys_stats toggle; sys_stats TOGGLE; sys_stats 5; sys_stats 1 2",
     {"sys_stats = 0", "sys_stats = 1", "sys_stats = 0", "sys_stats = 5", ONE_OR_NONE},
     [](TGameEngine&) { EXPECT_EQ(TConsole::_statsOn, 5); }},
    {"GraphsToggle", nullptr, "sys_stat_graphs toggle", {"sys_stat_graphs = 1"},
     [](TGameEngine&) { EXPECT_EQ(TConsole::_graphsOn, 1); }},
};

TEST_F(ConsoleTest, EachCommandsEffect) {
  for (const TCommandCase& c : COMMAND_CASES) {
    SCOPED_TRACE(c.name);
    // The engine from SetUp is replaced, so a flag, rate or close request from one case cannot
    // reach the next. The fixture and the global must both point to the new one, because setup
    // functions use the global and the checks get the member.
    engine = std::make_shared<TGameEngine>();
    GameEngine = engine;
    ResetConsoleHost();
    ResetInput();
    TConsole::Reset();
    hostRecord.calls.clear();
    if (c.setup) c.setup(*this);
    // Comes after the setup so that nothing logged by it is taken for output of the command.
    SkipLog();
    TConsole::ExecuteCommand(c.line);
    EXPECT_EQ(NewLog(), c.log);
    // The call to front() is safe on an empty list, because gtest evaluates the streamed message
    // only when the check has failed, which here means there is a line to show.
    EXPECT_TRUE(TConsole::_lines.empty()) << TConsole::_lines.front();
    if (c.check) c.check(*engine);
  }
}

// What a player asks the console to tell is shown where it was typed, and
// kept in the log.
class TTwoPlayersHost final : public TNoConsoleHost {
 public:
  // The pings cover a fraction and a whole number. Both are printed with seven decimals, 12.5 as
  // 12.5000000 and 40 as 40.0000000.
  std::vector<TConsoleClient> Clients() override { return {{1, "ann", 12.5f}, {2, "bo", 40}}; }
};

TEST_F(ConsoleTest, StatusAndHelpAnswerInTheConsole) {
  TTwoPlayersHost players;
  SetConsoleHost(&players);
  struct Case {
    const char* line;
    std::vector<std::string> console;
  } cases[] = {
      {"status", {"- Players -", "ID:1 Username:ann Ping:12.5000000", "ID:2 Username:bo Ping:40.0000000"}},
      {"help SYS_FPS", {"sys_fps value - Sets or gets the target fps rate."}},
      {"help cycleweaponbackward", {"cycleweaponbackward"}},
      {"help nosuch", {Warning("Command \"nosuch\" not found.")}},
      {"help a b", {Warning("Invalid number of parameters. Command takes 1 or 0 arguments.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TConsole::_lines.clear();
    SkipLog();
    TConsole::ExecuteCommand(c.line);
    EXPECT_EQ(TConsole::_lines, c.console);
    // Only the number of log lines is compared, one for each console line. Their text is left out.
    EXPECT_EQ(NewLog().size(), c.console.size());
  }
  TConsole::_lines.clear();
  TConsole::ExecuteCommand("help");
  // The size is taken from the registry, so this check holds when commands are added. ASSERT is
  // needed because front() on the next line must not meet an empty list.
  ASSERT_EQ(TConsole::_lines.size(), ConsoleFunctions().size());
  EXPECT_EQ(TConsole::_lines.front(), "flag - Gets or sets the value of a flag.");
  // The host is a local variable installed by address, so it is taken out before it goes out of
  // scope.
  ResetConsoleHost();
}

TEST_F(ConsoleTest, MemoryCommandsReportKilobytes) {
  SkipLog();
  TConsole::ExecuteCommand("gc_memory; gc_collect");
  std::vector<std::string> log = NewLog();
  ASSERT_EQ(log.size(), 2u);
  // Both commands answer in this one form, so gc_collect reports the memory in use as well. The
  // pattern must match the whole line, and the captured digits have to be more than 0.
  std::regex kb(R"(gc_memory = (\d+)kb)");
  for (const std::string& line : log) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kb)) << line;
    EXPECT_GT(std::stol(m[1]), 0);
  }
}

TEST_F(ConsoleTest, ClearEmptiesTheConsoleWhateverTheCase) {
  TConsole::Log("one", 3);
  TConsole::Log("two", 3);
  TConsole::ExecuteCommand("CLEAR");
  EXPECT_TRUE(TConsole::_lines.empty());
}

TEST_F(ConsoleTest, ErrorRaisesARuntimeError) {
  try {
    // The exception passes through the interpreter to the caller, carrying the command's single
    // word as its message. FAIL is reached only if ExecuteCommand returns normally.
    TConsole::ExecuteCommand("error boom");
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
}

// Rates the main loop divides by are refused; the old value stays and the
// loop goes on at it.
TEST_F(ConsoleTest, RatesBelowOneAreRefused) {
  // The cases cover zero, a negative number and a word that is no number. All of them must be
  // turned away before they reach the configuration.
  struct Case {
    const char* line;
    const char* log;
  } cases[] = {
      {"sys_ups 0", "[WARNING]Invalid value \"0\". sys_ups must be 1 or more."},
      {"sys_ups -5", "[WARNING]Invalid value \"-5\". sys_ups must be 1 or more."},
      {"sys_ups fast", "[WARNING]Invalid value \"fast\". sys_ups must be 1 or more."},
      {"sys_fps 0", "[WARNING]Invalid value \"0\". sys_fps must be 1 or more."},
      {"sys_fps -1", "[WARNING]Invalid value \"-1\". sys_fps must be 1 or more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SkipLog();
    TConsole::ExecuteCommand(c.line);
    std::vector<std::string> log = NewLog();
    // A refusal writes two lines. The first is the warning compared below. The size is asserted
    // because log[0] is read next.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], c.log);
    EXPECT_EQ(engine->Config().System_UPS, 60);
    EXPECT_EQ(engine->Config().System_FPS, 60);
  }
  // With the clock at 1000 and the next update at 0, an update is due. The interval is 1000 / 60
  // in whole milliseconds, 16, so the next one falls at 1016. This proves that the loop still
  // divides by the old rate of 60.
  TFakeClock clock(1000);
  engine->_nextUpdateTime = 0;
  engine->MainLoopPass();
  EXPECT_EQ(engine->_nextUpdateTime, 1000 + 16);
  // A vsync of 0 is a valid choice.
  engine->Config().Graphics_VSync = 1;
  TConsole::ExecuteCommand("sys_vsync 0");
  EXPECT_EQ(engine->Config().Graphics_VSync, 0);
}

// ---------------------------------------------------------------- scripts

TEST_F(ConsoleTest, ConfigurationScriptRunsAtInitialize) {
  // In a script a line that starts with a semicolon is a comment as a whole, so ";sys_ups 1"
  // changes nothing, although the same text given to ExecuteCommand would run. Leading blanks are
  // skipped, several commands may share a line, and the last line ends in a bare LF to show that
  // both line ends work.
  Put("cfg/console.cfg",
      "; a comment line\r\n"
      "\r\n"
      "   sys_fps 45\r\n"
      "bind Space fire; bind E interact\r\n"
      ";sys_ups 1\r\n"
      "sys_vsync 1 ; sys_stats 1\n");
  engine->Config().Console_Config = "cfg\\console.cfg";
  TConsole::Initialize();
  EXPECT_TRUE(TConsole::_font);
  EXPECT_TRUE(TConsole::_background);
  // The announcement is the one line shown in the console. What the script's commands answer goes
  // to the log.
  EXPECT_EQ(TConsole::_lines, std::vector<std::string>{"Executing console configuration script."});
  EXPECT_EQ(engine->Config().System_FPS, 45);
  EXPECT_EQ(engine->Config().System_UPS, 60);
  EXPECT_EQ(engine->Config().Graphics_VSync, 1);
  EXPECT_EQ(TConsole::_statsOn, 1);
  EXPECT_EQ(KeyBinding(KeyFromIdent("space")), "fire");
  EXPECT_EQ(KeyBinding(KeyFromIdent("e")), "interact");
}

TEST_F(ConsoleTest, InitializeWithoutAScriptOnlyLoadsMedia) {
  engine->Config().Console_Config = "";
  TConsole::Initialize();
  EXPECT_TRUE(TConsole::_font);
  EXPECT_TRUE(TConsole::_lines.empty());
  // Without the global engine, Initialize has no configuration to take a script name from. The
  // engine itself lives on in the fixture, which is why its setting can still be changed on the
  // next line.
  GameEngine = nullptr;  // the map editor's case
  engine->Config().Console_Config = "cfg\\console.cfg";
  TConsole::Initialize();
  EXPECT_TRUE(TConsole::_lines.empty());
}

// Scripts from outside never bring the program down.
TEST_F(ConsoleTest, ScriptsThatCannotBeRunAreReported) {
  // The script sets a rate and then executes itself. The rate is logged once per level, so
  // counting that line gives the depth reached before the next exec is refused.
  Put("cfg/self.cfg", "sys_fps 31\r\nexec cfg\\self.cfg\r\n");
  // A folder that carries a script's name. It exists on disk but cannot be read as a file, and is
  // reported as not found.
  std::filesystem::create_directories(root + "/cfg/folder.cfg");
  // The length 17 is given because the text contains zero bytes. Without it the string would be
  // built from a C string and end before its first character.
  Put("cfg/binary.cfg", std::string("\0\xff\x01 sys_fps\0 2\r\n\x7f", 17));
  SkipLog();
  TConsole::ExecuteCommand("exec cfg\\self.cfg");
  std::vector<std::string> log = NewLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "sys_fps = 31"), TConsole::MAX_EXEC_DEPTH);
  EXPECT_EQ(log.back(), "[ERROR]File \"cfg\\self.cfg\" not executed: scripts nested too deeply.");
  // The depth must count back to 0 as the nested runs return. Otherwise the exec commands below
  // would start partway to the limit.
  EXPECT_EQ(TConsole::_execDepth, 0);

  TConsole::ExecuteCommand("exec cfg\\folder.cfg");
  EXPECT_EQ(NewLog(), std::vector<std::string>{"[WARNING]File \"cfg\\folder.cfg\" could not be found."});
  TConsole::ExecuteCommand("exec cfg\\binary.cfg");
  EXPECT_EQ(engine->Config().System_FPS, 31);
}

// ---------------------------------------------------------------- the panel

TEST_F(ConsoleTest, HoldingTheKeySlidesThePanelAndTogglesInput) {
  TConsole::Initialize();
  TConsole::ExecuteCommand("bind Tilde openconsole");
  ASSERT_EQ(KeyCodeFromScancode(SDL_SCANCODE_GRAVE), KeyFromIdent("Tilde"));
  // Leaves a character waiting in the input queue before the console opens, so that the flush has
  // something to remove.
  Type("x");
  Feed(Key(true, SDL_SCANCODE_GRAVE));
  Tick();
  EXPECT_EQ(TConsole::_slideState, TConsole::OPENING);
  EXPECT_EQ(engine->_inputDisabled, 1);
  EXPECT_EQ(GetChar(), 0) << "pending typing was flushed";
  // The tick that saw the key only changed the state. These five move the panel by 8 each, to 40.
  Tick(5);
  EXPECT_EQ(TConsole::_slideOffset, 40);

  // The panel is drawn at its slide offset, the window's width and a third of its height.
  driver->Draws.clear();
  TConsole::Render();
  auto background = std::find_if(driver->Draws.begin(), driver->Draws.end(),
                                 [](const auto& d) { return d.W == 800 && d.H == 200; });
  ASSERT_NE(background, driver->Draws.end());
  // The panel hangs above the window by the part not yet shown: 40 of its 200 are visible, so its
  // top is at -160.
  EXPECT_EQ(background->Y, 40 - 200);
  EXPECT_EQ(graphics->VirtualWidth(), 320) << "the game's resolution is back";

  // Together with the five ticks before, this makes 24 steps or 192 of 200. The panel is still
  // opening, and the 25th step completes it and changes the state.
  Tick(19);
  EXPECT_EQ(TConsole::_slideState, TConsole::OPENING);
  Tick();
  EXPECT_EQ(TConsole::_slideState, TConsole::OPEN);
  EXPECT_EQ(TConsole::_slideOffset, 200);
  // Opening let go of every key: a new press closes it.
  Tick();
  EXPECT_EQ(TConsole::_slideState, TConsole::OPEN);
  // No release was fed since the first press. The second key down is still taken as a new press
  // because opening cleared the key state.
  Feed(Key(true, SDL_SCANCODE_GRAVE));
  Tick();
  EXPECT_EQ(TConsole::_slideState, TConsole::CLOSING);
  // Input returns to the game as soon as the panel starts to close, not when it is gone.
  EXPECT_EQ(engine->_inputDisabled, 0);
  // Closing mirrors opening: one tick has changed the state, 24 steps leave 8 showing, and the
  // 25th reaches 0.
  Tick(24);
  EXPECT_EQ(TConsole::_slideState, TConsole::CLOSING);
  Tick();
  EXPECT_EQ(TConsole::_slideState, TConsole::CLOSED);
  EXPECT_EQ(TConsole::_slideOffset, 0);
  // Held on: the closed console opens again.
  Tick();
  EXPECT_EQ(TConsole::_slideState, TConsole::OPENING);
  Feed(Key(false, SDL_SCANCODE_GRAVE));
  // The state is forced to closed and the offset to 0, so that the drawing check does not depend
  // on the slide that has just begun again.
  TConsole::_slideState = TConsole::CLOSED;
  TConsole::_slideOffset = 0;
  driver->Draws.clear();
  TConsole::Render();
  EXPECT_TRUE(driver->Draws.empty()) << "a closed console draws nothing";
}

TEST_F(ConsoleTest, TypingExecutesAndCompletionFillsTheLine) {
  TConsole::Initialize();
  OpenConsole();
  Type("sys");
  Tick();
  EXPECT_EQ(TConsole::_input, "sys");
  ASSERT_EQ(TConsole::Completions("sys").size(), 5u);
  // The selection starts at -1, meaning none, so the first Down lands on index 0. For "sys" that
  // is sys_fps, the first match in registration order.
  Press(SDL_SCANCODE_DOWN);
  Tick();
  EXPECT_EQ(TConsole::_selected, 0);
  // Return takes the selected name into the line without running it.
  Press(SDL_SCANCODE_RETURN);
  Tick();
  EXPECT_EQ(TConsole::_input, "sys_fps");
  EXPECT_EQ(TConsole::_selected, -1);
  EXPECT_EQ(engine->Config().System_FPS, 60);
  SkipLog();
  // The name taken from the list stays in the line and typing goes on behind it, giving "sys_fps
  // 45". With nothing selected any more, Return now runs the line.
  Type(" 45");
  Press(SDL_SCANCODE_RETURN);
  Tick();
  EXPECT_EQ(TConsole::_input, "");
  EXPECT_EQ(engine->Config().System_FPS, 45);
  EXPECT_EQ(NewLog(), std::vector<std::string>{"sys_fps = 45"});

  // A blank takes the selection too; backspace removes; control codes are dropped.
  Type("ex");
  Tick();
  Press(SDL_SCANCODE_DOWN);
  Tick();
  // The second Down follows a Tick of its own, so the two presses are seen by two separate polls
  // and move the selection twice, from -1 to 1.
  Press(SDL_SCANCODE_DOWN);
  Tick();
  EXPECT_EQ(TConsole::_selected, 1) << "exit, exec";
  Type(" ");
  Tick();
  EXPECT_EQ(TConsole::_input, "exec ");
  // Four inputs are handled in one tick and in the order they were fed: Backspace takes the blank
  // from "exec ", Tab and Escape add nothing, and the x is appended.
  Press(SDL_SCANCODE_BACKSPACE);
  Press(SDL_SCANCODE_TAB);
  Press(SDL_SCANCODE_ESCAPE);
  Type("x");
  Tick();
  EXPECT_EQ(TConsole::_input, "execx");
}

// Keys as the window reports them: the key, the character it types, the release.
TEST_F(ConsoleTest, LettersBoundToMovesAreTypedAndTheClosingKeyTypesNothing) {
  TConsole::Initialize();
  OpenConsole();
  // W and S now share the actions up and down with the arrow keys bound by OpenConsole. The
  // console has to tell a letter from an arrow although the action is the same.
  TConsole::ExecuteCommand("bind W up; bind S down; bind A left; bind D right");
  // The order of strokes gives S a real chance to move the selection: after "s" and again after
  // "sys" there are matches, so a letter treated as a move would show in _selected.
  struct Stroke {
    int scancode;
    const char* text;
  } strokes[] = {{SDL_SCANCODE_S, "s"}, {SDL_SCANCODE_Y, "y"}, {SDL_SCANCODE_S, "s"}, {SDL_SCANCODE_W, "w"},
                 {SDL_SCANCODE_A, "a"}, {SDL_SCANCODE_D, "d"}};
  std::string typed;
  for (const Stroke& k : strokes) {
    Feed(Key(true, k.scancode));
    Type(k.text);
    Feed(Key(false, k.scancode));
    Tick();
    typed += k.text;
    EXPECT_EQ(TConsole::_input, typed);
    EXPECT_EQ(TConsole::_selected, -1) << k.text << " is a letter, not a move";
  }
  // The arrows still walk the completions.
  TConsole::_input = "s";
  Tick();  // a completion list again: the arrows are asked for
  Press(SDL_SCANCODE_DOWN);
  Tick();
  EXPECT_EQ(TConsole::_selected, 0);
  // The key that closes the console leaves no character behind for a text field.
  Feed(Key(true, SDL_SCANCODE_GRAVE));
  Type("`");
  Tick();
  Feed(Key(false, SDL_SCANCODE_GRAVE));
  EXPECT_EQ(TConsole::_slideState, TConsole::CLOSING);
  EXPECT_EQ(GetChar(), 0);
}

// Eight presses are more than any case has rows, so the selection must stop by itself. Seven
// matches for "s" stop at index 3, while all five of "sys_" and all three of "c" can be reached.
// Going up it stops at 0 and does not return to -1.
TEST_F(ConsoleTest, SelectionStaysWithinTheShownRows) {
  TConsole::Initialize();
  OpenConsole();
  struct Case {
    const char* typed;
    size_t matches;
    int lastSelectable;
  } cases[] = {{"s", 7, 3}, {"sys_", 5, 4}, {"c", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TConsole::_input.clear();
    Type(c.typed);
    Tick();
    EXPECT_EQ(TConsole::Completions(c.typed).size(), c.matches);
    for (int i = 0; i < 8; ++i) {
      Press(SDL_SCANCODE_DOWN);
      Tick();
    }
    EXPECT_EQ(TConsole::_selected, c.lastSelectable);
    for (int i = 0; i < 8; ++i) {
      Press(SDL_SCANCODE_UP);
      Tick();
    }
    EXPECT_EQ(TConsole::_selected, 0);
    // Typing on past every command: the stale selection is gone, Return runs the line.
    Type("zz");
    Press(SDL_SCANCODE_RETURN);
    Tick();
    EXPECT_EQ(TConsole::_input, "");
    EXPECT_EQ(TConsole::_lines.back(), Warning(std::string("Command \"") + c.typed + "zz\" not found."));
  }
  // The completion box is drawn while there is a match.
  Type("s");
  Tick();
  TConsole::Render();
}

TEST_F(ConsoleTest, ScrollingStopsAtTheOldestLine) {
  TConsole::Initialize();
  OpenConsole();
  // A panel of 200 with rows of 14 holds 14 whole lines. The scroll limits below are worked out
  // from this number.
  ASSERT_EQ(TConsole::VisibleLines(), 200 / 14);
  for (int i = 0; i < 20; ++i) TConsole::Log("line " + std::to_string(i), 3);
  for (int i = 0; i < 10; ++i) {
    Press(SDL_SCANCODE_PAGEUP);
    Tick();
  }
  // Twenty lines with 14 visible leave 6 above the view, and the limit lies one beyond that, at 7.
  // Ten presses of one line each would go past it without the stop. One press down then gives 6,
  // and ten more end at 0.
  EXPECT_EQ(TConsole::_scroll, 20 - 14 + 1);
  Press(SDL_SCANCODE_PAGEDOWN);
  Tick();
  EXPECT_EQ(TConsole::_scroll, 20 - 14);
  for (int i = 0; i < 10; ++i) {
    Press(SDL_SCANCODE_PAGEDOWN);
    Tick();
  }
  EXPECT_EQ(TConsole::_scroll, 0);
}

// Key bindings whose action begins with "console" run through the engine's
// tick while the console is enabled, open or not.
TEST_F(ConsoleTest, KeyBoundCommandsRunThroughTheEnginesTick) {
  TConsole::ExecuteCommand("bind F5 console sys_fps 30; bind F6 CONSOLE sys_stats toggle");
  // Binds directly, past the checks of the bind command. There is no blank after the prefix, the
  // command is in capitals and a blank trails it, yet it must still run.
  BindKey(KeyFromIdent("F7"), "consoleSYS_UPS 20 ");
  // The steps build on each other, so each row lists the values reached so far. In the last one a
  // working F6 would toggle the stats back to 0, and the 1 proves that it was ignored.
  struct Step {
    int scancode;
    int enabled;
    int fps, stats, ups;
  } steps[] = {
      {SDL_SCANCODE_F5, 1, 30, 0, 60},
      {SDL_SCANCODE_F6, 1, 30, 1, 60},
      {SDL_SCANCODE_F7, 1, 30, 1, 20},
      {SDL_SCANCODE_F6, 0, 30, 1, 20},  // console disabled: nothing
  };
  engine->UpdateWorld();  // the first query only arms the hits
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scancode);
    engine->Config().Console_Enabled = s.enabled;
    Press(s.scancode);
    // The press is polled before UpdateWorld, because the key bindings are looked up against the
    // polled state.
    PollInput();
    engine->UpdateWorld();
    EXPECT_EQ(engine->Config().System_FPS, s.fps);
    EXPECT_EQ(TConsole::_statsOn, s.stats);
    EXPECT_EQ(engine->Config().System_UPS, s.ups);
  }
}

TEST_F(ConsoleTest, FrameTimingsNestAndClearEachFrame) {
  TFakeClock clock(100);
  TConsole::BeginFrameTiming("Outer");
  clock.Advance(2);
  TConsole::BeginFrameTiming("Inner");
  clock.Advance(3);
  TConsole::FinishFrameTiming();
  // With timing off, Begin still takes a place on the stack but keeps no record. Its Finish then
  // closes this entry and not Outer, which goes on running until timing is back on.
  TConsole::_timingOn = 0;
  TConsole::BeginFrameTiming("Hidden");  // holds its place without a record
  clock.Advance(1);
  TConsole::FinishFrameTiming();
  TConsole::_timingOn = 1;
  TConsole::FinishFrameTiming();
  TConsole::BeginFrameTiming("Inner");
  clock.Advance(1);
  TConsole::FinishFrameTiming();
  TConsole::FinishFrameTiming();  // nothing open: nothing happens
  // Outer spans 2 + 3 + 1 = 6, the hidden part included. Inner adds its two runs, 3 + 1 = 4.
  // Hidden has no record, so there are two entries.
  ASSERT_EQ(TConsole::_timings.size(), 2u);
  EXPECT_FLOAT_EQ(TConsole::_timings["Outer"]->ElapsedTime, 6);
  EXPECT_EQ(TConsole::_timings["Outer"]->TotalCalls, 1);
  EXPECT_FLOAT_EQ(TConsole::_timings["Inner"]->ElapsedTime, 4);
  EXPECT_EQ(TConsole::_timings["Inner"]->TotalCalls, 2);

  // Text drawn by the overlay's rows is not timed; the frame clears everything.
  TConsole::Initialize();
  TConsole::_statsOn = 1;
  // Left open on purpose: the frame must drop it from the stack. The named records remain in the
  // map, with their counts and times set back to zero.
  TConsole::BeginFrameTiming("Open");
  TConsole::Render();
  EXPECT_TRUE(TConsole::_timingStack.empty());
  for (auto& [name, t] : TConsole::_timings) {
    EXPECT_EQ(t->TotalCalls, 0) << name;
    EXPECT_EQ(t->ElapsedTime, 0) << name;
  }
  EXPECT_EQ(TConsole::_timingOn, 1);
  // Text measured and drawn outside the overlay is timed.
  TConsole::ExecuteCommand("sys_stats 0");
  TConsole::Log("x", 3);
  TConsole::Open();
  TConsole::Render();
  // The map creates an entry for a missing name, and reading TotalCalls through it requires that
  // the record really exists, so both names must have been timed by this Render.
  EXPECT_GT(TConsole::_timings["Draw Text"]->TotalCalls, 0);
  EXPECT_GT(TConsole::_timings["Measure Text"]->TotalCalls, 0);
}

// ---------------------------------------------------------------- a real window

class ConsoleWindowTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The base fixture has installed graphics that record draws. They are removed so that
    // SetupGraphics creates a real window from the settings below.
    SetGraphics(nullptr);
    engine->Config().Graphics_Width = 320;
    engine->Config().Graphics_Height = 200;
    engine->Config().Graphics_Depth = 0;
    engine->Config().Graphics_Shaders = 0;
    ASSERT_EQ(engine->SetupGraphics(), 1);
    g = CurrentGraphics();
    // Skipping in SetUp keeps the test body from running on a machine without a display. TearDown
    // still runs, so it has to cope with g being null.
    if (!g || !g->Window()) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    // The fixture's reference goes first and the global one next, so neither keeps the window
    // alive while the base fixture is taken down.
    g.reset();
    SetGraphics(nullptr);
    ConsoleTest::TearDown();
  }
  GraphicsRef g;
};

TEST_F(ConsoleWindowTest, ScreenshotWritesTheWindowAsPNG) {
  g->SetVirtualResolution(0, 0);
  g->SetBlend(SOLIDBLEND);
  g->SetClsColor(10, 200, 30);
  g->Cls();
  g->SetColor(250, 0, 0);
  g->DrawRect(0, 0, 20, 20);
  g->Flush();
  SkipLog();
  TConsole::ExecuteCommand("screenshot shots.png");
  EXPECT_EQ(NewLog(), std::vector<std::string>{"Screenshot saved to shots.png."});
  std::string bytes = Get("shots.png");
  std::string error;
  // The span only points into bytes, which must stay alive and unchanged while the image is
  // decoded.
  PixmapRef p = LoadPNG(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->Width(), g->Width());
  EXPECT_EQ(p->Height(), g->Height());
  // Pixels read as alpha, red, green, blue. The point at 5, 5 lies in the 20 by 20 square and
  // gives 250, 0, 0 as FA0000. The point at 100, 100 lies outside and gives the clear colour 10,
  // 200, 30 as 0AC81E.
  EXPECT_EQ(p->ReadPixel(5, 5), 0xFFFA0000u);
  EXPECT_EQ(p->ReadPixel(100, 100), 0xFF0AC81Eu);

  // A place that cannot be written is reported, not claimed.
  TConsole::ExecuteCommand("screenshot nofolder/shot.png");
  std::vector<std::string> log = NewLog();
  ASSERT_EQ(log.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // allows further text after the file name.
  EXPECT_EQ(log[0].rfind("[ERROR]Unable to save screenshot to nofolder/shot.png", 0), 0u) << log[0];
  EXPECT_FALSE(std::filesystem::exists(root + "/nofolder"));
}

TEST_F(ConsoleWindowTest, OpenPanelCoversTheTopThirdOfTheWindow) {
  TConsole::Initialize();
  TConsole::Log("[c=255,0,0]red[/c]", 3);
  // State and offset are set by hand to skip the slide. The two belong together: an open panel has
  // an offset equal to its full height, here 200 / 3 = 66.
  TConsole::_slideState = TConsole::OPEN;
  TConsole::_slideOffset = float(TConsole::PanelHeight());
  // A text with matches is needed for the completion box that is sampled at the end.
  TConsole::_input = "s";
  // Overlay and graphs through the engine's frames first.
  TConsole::_statsOn = 1;
  TConsole::_graphsOn = 1;
  engine->RenderWorldOuter();
  engine->RenderWorldOuter();
  EXPECT_EQ(TConsole::_timings.count("Render HUD"), 1u);
  EXPECT_EQ(TConsole::_timings.count("Render World Buffer"), 1u);
  TConsole::_statsOn = 0;
  TConsole::_graphsOn = 0;
  // The window is cleared to white so that whatever the panel leaves untouched reads as FFFFFF.
  // Blending is then switched to alpha for the console's translucent drawing.
  g->SetBlend(SOLIDBLEND);
  g->SetClsColor(255, 255, 255);
  g->Cls();
  g->SetBlend(ALPHABLEND);
  TConsole::Render();
  PixmapRef p = g->GrabPixmap(0, 0, g->Width(), g->Height());
  ASSERT_TRUE(p);
  // The first point is inside the 66 rows of the panel and the second far below it. The
  // background's red is 32, about 54 when laid at 0.9 over white, so a limit of 100 clearly
  // separates it from bare white at 255.
  uint32_t panel = p->ReadPixel(150, 10), below = p->ReadPixel(150, 150);
  EXPECT_LT((panel >> 16) & 0xFF, 100u) << std::hex << panel;
  EXPECT_EQ(below & 0xFFFFFF, 0xFFFFFFu) << std::hex << below;
  // The completion box hangs below the panel: light grey at the console's alpha 0.9 over white.
  uint32_t box = p->ReadPixel(300, TConsole::PanelHeight() + 3);
  // A grey of 200 laid at 0.9 over white gives 180 + 25.5 = 205.5, which is stored as 205, or CD
  // in hex.
  EXPECT_EQ(box & 0xFFFFFF, 0xCDCDCDu) << std::hex << box;
}

// ---------------------------------------------------------------- the program

// A headless server runs its console script at start.
TEST(ConsoleServerRun, ScriptLinesReachTheLog) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "rfconsole.XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
  // folder from here on and the paths below must be built after it.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  std::string inst = pattern + "/inst", home = pattern + "/home";
  fs::create_directories(inst + "/data");
  fs::create_directories(inst + "/cfg");
  fs::create_directories(inst + "/Bin/Config/Localization/English");
  fs::create_directories(home);
  // The last line asks for a rate of 0. It must be refused without stopping the server from
  // reaching its main loop.
  std::ofstream(inst + "/cfg/console.cfg") << "sys_ups 30; bind space fire; unbind space\r\nsys_ups 0\r\n";
  std::ofstream(inst + "/Bin/Config/Localization/English/English.ini") << "[Captions]\r\nHello=Hello\r\n";
  std::ofstream(inst + "/cfg/Rotfall.ini") << "[Log]\r\nEnabled=1\r\n[Console]\r\nConfig=cfg\\console.cfg\r\n";
  fs::copy_file(std::string(ROTFALL_BINARY_DIR) + "/bin/Rotfall", inst + "/Rotfall");
  fixtures::MasterServerProcess master;
  // HOME points into the temporary folder and XDG_DATA_HOME is removed from the environment, so
  // the server's user data cannot depend on the account running the test. The port comes from the
  // local master server started just above.
  ProcessRef p = TProcess::Create({"env", "-u", "XDG_DATA_HOME", "HOME=" + home, "ROTFALL_HEADLESS=1",
                                   inst + "/Rotfall", "-server", "1", "-msthost", "127.0.0.1", "-mstport",
                                   std::to_string(master.Port())});
  ASSERT_TRUE(p);
  auto logLines = [&] { return fixtures::LogLinesIn(inst + "/logs"); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> log;
  // The server needs time to start, so its log is read every 20 ms until the main loop is
  // announced or 20 seconds have passed. The script has run by then, as its lines come before that
  // one.
  while (std::chrono::steady_clock::now() < deadline) {
    log = logLines();
    if (std::find(log.begin(), log.end(), "Beginning main loop.") != log.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  p->Terminate();
  // Read once more after the server was told to stop, and before the folder with the logs is
  // deleted.
  log = logLines();
  fs::remove_all(pattern);
  // Gives the index of the first equal line, or log.size() when there is none. That is why the
  // first lookup is asserted to be below the size before others are measured from it.
  auto at = [&](const std::string& line) {
    return size_t(std::find(log.begin(), log.end(), line) - log.begin());
  };
  size_t ups = at("sys_ups = 30");
  ASSERT_LT(ups, log.size());
  // The script's answers must follow one another directly. From the line at ups, the binding is 1
  // further, the unbinding 2 and the refused rate 3, so a line logged in between would fail these
  // checks.
  EXPECT_EQ(at("Bound keycode 32 to \"fire\"."), ups + 1);
  EXPECT_EQ(at("Unbound keycode 32."), ups + 2);
  EXPECT_EQ(at("[WARNING]Invalid value \"0\". sys_ups must be 1 or more."), ups + 3);
  EXPECT_EQ(at("sys_ups = 30"), ups);
  EXPECT_LT(ups + 3, at("Beginning main loop."));
}

}  // namespace
