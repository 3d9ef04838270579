// The game's console commands, registered in this order at start-up. Their
// output goes to the log file; what a player asks for to read ("status",
// "help") is shown in the console as well.
#include <stdexcept>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Input.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "core/Utils.h"
#include "platform/Graphics.h"
#include "platform/Path.h"
#include "platform/Memory.h"
#include "platform/Pixmap.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "platform/Text.h"

namespace {

using Args = std::vector<std::string>;

// A command's answer: the log keeps it, the console shows it to whoever typed.
int Answer(std::string_view text, int level) {
  // A level of 0 or less reaches the log file alone. The panel prefixes and colours levels 1 and 2
  // and shows level 3, which "help" and "status" use for their lines, as plain text.
  if (level > 0) TConsole::Log(text, level);
  return Log(text, level);
}

const char* ONE_OR_NONE = "Invalid number of parameters. Command takes 1 or 0 arguments.";
const char* NONE = "Invalid number of parameters. Command takes 0 arguments.";
const char* TWO = "Invalid number of parameters. Command takes 2 arguments.";

// Guards the commands that dereference GameEngine. The warning is logged here, so a caller only
// has to stop.
bool NeedEngine() {
  if (GameEngine) return true;
  Log("The game engine is not running.", 2);
  return false;
}

// The weapon commands act only on a local avatar and only while the
// console is closed.
bool WeaponInputAllowed() { return !GameEngine || GameEngine->_inputDisabled == 0; }

// sys_fps, sys_ups and sys_vsync. A rate the main loop divides by must be
// at least 1.
int SettingCommand(const Args& args, const char* name, int32_t TGameINIFile::*field, bool rate) {
  // The setting commands are registered with a count of -1 because their argument is optional, so
  // the upper bound is checked here.
  if (args.size() > 1) {
    Log(ONE_OR_NONE, 2);
    return 0;
  }
  if (!NeedEngine()) return 0;
  // A reference into the engine's configuration, with the field chosen by the caller's member
  // pointer; assigning to it below changes the setting itself.
  int32_t& value = GameEngine->Config().*field;
  if (args.size() == 1) {
    int wanted = TextToInt(args[0]);
    // A refused rate leaves the setting alone, and the last line still reports it: with a rate of
    // 60, "sys_fps 0" logs the warning and then "sys_fps = 60". With rate false any integer is
    // stored, 0 included.
    if (rate && wanted < 1)
      Log(std::string("Invalid value \"") + args[0] + "\". " + name + " must be 1 or more.", 2);
    else
      value = wanted;
  }
  Log(std::string(name) + " = " + std::to_string(value), 3);
  return 0;
}

int ToggleCommand(const Args& args, const char* name, int32_t& state) {
  if (args.size() > 1) {
    Log(ONE_OR_NONE, 2);
    return 0;
  }
  // "toggle" turns 0 into 1 and any other value into 0. Any other word is read as a number and
  // stored as it is, so "sys_stats 5" leaves 5. Without an argument the state is only reported.
  if (args.size() == 1) state = EqualsNoCase(args[0], "toggle") ? (state ? 0 : 1) : TextToInt(args[0]);
  Log(std::string(name) + " = " + std::to_string(state), 3);
  return 0;
}

// The key named by a word; 0 (logged) when there is none.
int KeyOf(const std::string& word) {
  // The word is put in lower case before the lookup, so "F5" and "f5" name the same key.
  int key = KeyFromIdent(ToLower(word));
  if (key == 0) Log("Unknown key \"" + word + "\".", 2);
  return key;
}

int Flag(const Args& args) {
  // This test comes before the words are looked at, so a client can't read a flag with this
  // command either.
  if (!Services().Network->IsServer()) {
    Log("Only the host can change game flags.", 3);
    return 0;
  }
  if (!NeedEngine()) return 0;
  if (args.size() == 1) {
    Log("Flag \"" + args[0] + "\" is equal to \"" + GameEngine->GetFlag(args[0]) + "\"", 3);
  } else if (args.size() == 2) {
    GameEngine->SetFlag(args[0], args[1]);
    Log("Set flag \"" + args[0] + "\" to \"" + args[1] + "\"", 3);
    // The flag name is compared without regard to case, and the value counts as on when it reads
    // as a nonzero number: "flag Cheats.Enabled 1" tells every player that cheats have been
    // enabled.
    if (ToLower(args[0]) == "cheats.enabled") {
      std::string line = TextToInt(args[1]) != 0 ? "Cheats have been enabled" : "Cheats have been disabled";
      ConsoleHost().BroadcastChat(line);
    }
  }
  return 0;
}

int Exec(const Args& args) {
  // The exact count of 1 given at registration is what lets args[0] be read without a size check.
  // The same holds for "screenshot", "unbind" and "error"; changing their count to -1 would need a
  // check here.
  const std::string& file = args[0];
  if (!FileExists(file)) {
    Log("File \"" + file + "\" could not be found.", 2);
    return 0;
  }
  // The depth counts the scripts now running. The first one starts at depth 0 and raises it to 1,
  // so sixteen can be nested and the seventeenth is refused.
  if (TConsole::_execDepth >= TConsole::MAX_EXEC_DEPTH) {
    Log("File \"" + file + "\" not executed: scripts nested too deeply.", 1);
    return 0;
  }
  BankRef bank;
  try {
    // A disk file, else the archive entry FileExists found.
    bank = FileType(file) == 1 || file.find("::") != std::string::npos ? LoadBank(file) : LoadBank("pak::" + file);
  } catch (const std::exception&) {
    Log("File \"" + file + "\" could not be read.", 1);
    return 0;
  }
  // The size is passed along because the buffer is raw file content: it need not end in a zero
  // byte and may contain one.
  std::string text(reinterpret_cast<const char*>(bank->Buf()), size_t(bank->Size()));
  ++TConsole::_execDepth;
  try {
    // Only a semicolon in the first column makes a line a comment. Further along, it separates
    // commands, so "sys_fps 30; sys_ups 60" runs both.
    for (const std::string& line : SplitString(text, "\n", 1))
      if (line[0] != ';') TConsole::ExecuteCommand(line);
  } catch (...) {
    // A command may throw, as "error" does. If the depth weren't taken back before passing the
    // exception on, each such exit would count as a script still running, until every "exec" was
    // refused.
    --TConsole::_execDepth;
    throw;
  }
  --TConsole::_execDepth;
  return 0;
}

// Grabs the whole window, makes each pixel opaque, encodes the picture as PNG in memory and only
// then writes the file, so a failed encoding leaves no file behind. The format is PNG whatever
// extension the path has.
int Screenshot(const Args& args) {
  const std::string& path = args[0];
  GraphicsRef g = CurrentGraphics();
  PixmapRef picture = g ? g->GrabPixmap(0, 0, g->Width(), g->Height()) : nullptr;
  std::vector<uint8_t> bytes;
  std::string error;
  if (picture) {
    // The back buffer's alpha means nothing on screen.
    for (int y = 0; y < picture->Height(); ++y)
      for (int x = 0; x < picture->Width(); ++x) picture->WritePixel(x, y, picture->ReadPixel(x, y) | 0xFF000000u);
  }
  // Becomes true only when both the encoding and the writing succeeded; otherwise the log line
  // carries the error text.
  bool saved = false;
  if (picture && SavePNG(*picture, bytes, error)) {
    try {
      saved = SaveBank(TBank(std::move(bytes)), path) == 1;
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else if (!picture) {
    error = "no window";
  }
  if (saved) Log("Screenshot saved to " + path + ".", 3);
  else Log("Unable to save screenshot to " + path + ": " + error, 1);
  return 0;
}

int Bind(const Args& args) {
  if (args.size() < 2) {
    Log(TWO, 2);
    return 0;
  }
  // The key is looked up before the action is checked, so an unknown key is the first thing
  // reported.
  int key = KeyOf(args[0]);
  if (key == 0) return 0;
  std::string action;
  // A console action may have blanks in it, and the interpreter has already split it into words.
  // "bind F12 console screenshot shot.png" arrives as four words, and words 1 to 3 are joined to
  // "console screenshot shot.png". The leading "console" must stay, since it marks the binding as
  // a command line.
  if (ToLower(args[1]) == "console") {
    if (args.size() < 3) {
      Log(TWO, 2);
      return 0;
    }
    // Words joined by single blanks, so that the action reads as the key
    // binding screen names it ("console weaponslot 0").
    for (size_t i = 1; i < args.size(); ++i) action += (i > 1 ? " " : "") + args[i];
  } else {
    if (args.size() != 2) {
      Log(TWO, 2);
      return 0;
    }
    action = args[1];
  }
  BindKey(key, action);
  return 0;
}

int Help(const Args& args) {
  if (args.size() > 1) {
    Answer(ONE_OR_NONE, 2);
    return 0;
  }
  bool found = false;
  for (const ConsoleFunctionRef& fn : ConsoleFunctions()) {
    // Without an argument each command passes; with one, only those of that name do, compared
    // without regard to case. Null entries are skipped because the list is handed out for
    // changing.
    if (!fn || (args.size() == 1 && !EqualsNoCase(fn->Name, args[0]))) continue;
    Answer(fn->Description.empty() ? fn->Name : fn->Description, 3);
    found = true;
  }
  if (!found && args.size() == 1) Answer("Command \"" + args[0] + "\" not found.", 2);
  return 0;
}

// Initialising this constant runs the registrations, so ConsoleFunctions() has to work during
// static initialisation. The order of the calls is the order in which "help" lists the commands
// and the completion box offers them.
[[maybe_unused]] const bool registered = [] {
  RegisterConsoleCommand("flag", "flag - Gets or sets the value of a flag.", Flag, -1);
  RegisterConsoleCommand("clear", "clear - Clears the console window.", [](const Args&) {
    // The scroll position goes back to 0 together with the lines it refers to.
    TConsole::_lines.clear();
    TConsole::_scroll = 0;
    return 0;
  }, 0);
  RegisterConsoleCommand("exit", "exit - Exits the game.", [](const Args&) {
    // Only raises the flag. The command itself returns normally.
    if (NeedEngine()) GameEngine->_close = 1;
    return 0;
  }, 0);
  RegisterConsoleCommand("error", "error message - Causes a runtime error to occur.", [](const Args& args) -> int {
    throw std::runtime_error(args[0]);
  }, 1);
  RegisterConsoleCommand("restart", "restart - Close the game and restarts it.", [](const Args&) {
    if (!NeedEngine()) return 0;
    GameEngine->_close = 1;
    if (!ConsoleHost().StartNewInstance())
      Log("Unable to start a new instance of the game.", 1);
    return 0;
  }, 0);
  RegisterConsoleCommand("exec", "exec file - Executes a console script file.", Exec, 1);
  RegisterConsoleCommand("sys_fps", "sys_fps value - Sets or gets the target fps rate.", [](const Args& args) {
    // The member pointer selects the setting; true refuses values below 1.
    return SettingCommand(args, "sys_fps", &TGameINIFile::System_FPS, true);
  }, -1);
  RegisterConsoleCommand("sys_ups", "sys_ups value - Sets or gets the target ups rate.", [](const Args& args) {
    return SettingCommand(args, "sys_ups", &TGameINIFile::System_UPS, true);
  }, -1);
  RegisterConsoleCommand("gc_collect", "gc_collect - Forces a garbage collection cycle.", [](const Args&) {
    MemoryCollect();
    Log("gc_memory = " + std::to_string(MemoryAllocated() / 1024) + "kb", 3);
    return 0;
  }, 0);
  RegisterConsoleCommand("gc_memory", "gc_memory - Gets the currently allocated GC memory.", [](const Args&) {
    Log("gc_memory = " + std::to_string(MemoryAllocated() / 1024) + "kb", 3);
    return 0;
  }, 0);
  RegisterConsoleCommand("gc_suspend", "gc_suspend - Suspends operation of the garbage collector.", [](const Args&) {
    Log("GC suspended.", 3);
    MemorySuspend();
    return 0;
  }, 0);
  RegisterConsoleCommand("gc_resume", "gc_resume - Resumes operation of the garbage collector.", [](const Args&) {
    Log("GC resumed.", 3);
    MemoryResume();
    return 0;
  }, 0);
  RegisterConsoleCommand("status", "status - Statistics of players on the server.", [](const Args&) {
    Answer("- Players -", 3);
    for (const TConsoleClient& c : ConsoleHost().Clients())
      Answer("ID:" + std::to_string(c.Id) + " Username:" + c.Username + " Ping:" + FloatToText(c.Ping), 3);
    return 0;
  }, 0);
  RegisterConsoleCommand("objects", "objects - Shows information on all networked objects.", [](const Args&) {
    Log("- Network Objects -", 3);
    for (const TConsoleNetObject& o : ConsoleHost().NetworkObjects())
      Log("ID:" + std::to_string(o.UniqueID) + " Owner:" + std::to_string(o.Owner) + " Type:" + o.Type, 3);
    return 0;
  }, 0);
  RegisterConsoleCommand("weaponslot", "weaponslot value - Changes the weapon to the one in the given slot.",
                         [](const Args& args) {
    // The command takes a second look at its words because it is registered with -1. Without a
    // slot, or while the console is open, it does nothing and logs nothing, so a key bound to it
    // stays quiet as the player types.
    if (args.size() > 1) Log(ONE_OR_NONE, 2);
    else if (args.size() == 1 && WeaponInputAllowed()) {
      ConsoleAvatarHost().ChangeWeaponSlot(TextToInt(args[0]));
    }
    return 0;
  }, -1);
  RegisterConsoleCommand("cycleweaponforward", "cycleweaponforward - Cycles the weapon forward.", [](const Args& args) {
    if (!args.empty()) Log(NONE, 2);
    else if (WeaponInputAllowed()) {
      ConsoleAvatarHost().CycleWeapon(1);
    }
    return 0;
  }, -1);
  // With an empty description the command gets its name as description, so "help" shows just
  // "cycleweaponbackward".
  RegisterConsoleCommand("cycleweaponbackward", "", [](const Args& args) {
    if (!args.empty()) Log(NONE, 2);
    else if (WeaponInputAllowed()) {
      ConsoleAvatarHost().CycleWeapon(-1);
    }
    return 0;
  }, -1);
  RegisterConsoleCommand("fireweaponslot", "fireweaponslot value - Fires whatever weapon is in the given slot.",
                         [](const Args& args) {
    if (args.size() > 1) Log(ONE_OR_NONE, 2);
    else if (args.size() == 1 && WeaponInputAllowed()) {
      ConsoleAvatarHost().FireWeaponSlot(TextToInt(args[0]), 0);
    }
    return 0;
  }, -1);
  RegisterConsoleCommand("mth_seed", "mth_seed value - Sets or gets the random number generators seed.",
                         [](const Args& args) {
    if (args.size() > 1) {
      Log(ONE_OR_NONE, 2);
      return 0;
    }
    // The seed is set first and then read back, so the logged number is the one the generator
    // reports.
    if (args.size() == 1) SeedRnd(TextToInt(args[0]));
    Log("mth_seed = " + std::to_string(RndSeed()), 3);
    return 0;
  }, -1);
  RegisterConsoleCommand("bind", "bind key action - Binds the given key to the given action.", Bind, -1);
  RegisterConsoleCommand("unbind", "unbind key - Unbinds any actions from the given key.", [](const Args& args) {
    // KeyOf has already logged an unknown key, so 0 needs no message here.
    if (int key = KeyOf(args[0])) UnBindKey(key);
    return 0;
  }, 1);
  RegisterConsoleCommand("unbindall", "unbindall - Unbinds all actions from all keys.", [](const Args&) {
    UnBindAll();
    return 0;
  }, 0);
  RegisterConsoleCommand("screenshot", "screenshot file - Saves a screenshot to the given file.", Screenshot, 1);
  RegisterConsoleCommand("sys_stats", "sys_stats - Shows debug statistics.", [](const Args& args) {
    return ToggleCommand(args, "sys_stats", TConsole::_statsOn);
  }, -1);
  RegisterConsoleCommand("sys_stat_graphs", "sys_stat_graphs - Shows debug statistic graphs.", [](const Args& args) {
    return ToggleCommand(args, "sys_stat_graphs", TConsole::_graphsOn);
  }, -1);
  RegisterConsoleCommand("sys_vsync", "sys_vsync value - Sets or gets if the fps should be capped at the vsync speed..",
                         [](const Args& args) {
    // False lets 0 through, which the two rates refuse.
    return SettingCommand(args, "sys_vsync", &TGameINIFile::Graphics_VSync, false);
  }, -1);
  RegisterConsoleCommand("help", "help command - Lists the commands, or describes the given one.", Help, -1);
  return true;
}();

}  // namespace
