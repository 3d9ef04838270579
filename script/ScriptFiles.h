// The data folder of script file natives.
//
// Scripts reach players with maps and mods (mods download by themselves),
// so their file and folder natives never see the machine's whole file
// system: every path is taken inside one data folder per script source,
// the profile folder's "Scripts\<source>", where <source> is the script's
// location made into one folder name ("pak::Bin\Config\Scripts\wave.mc"
// gives "Bin.Config.Scripts.wave"). A path is refused with a script error
// when it is absolute, carries a drive or a scheme, has a ".." component or
// goes through a symbolic link; "pak::" locations may be read, never
// written. ChangeDir moves a working folder kept per source, never out of
// the data folder (ChangeDir("") goes back to its top); CurrentDir and
// RealPath answer with paths from that top.
#pragma once

#include <string>
#include <string_view>

// The folder under which every source gets its data folder: the engine's
// profile folder + "\Scripts" (without an engine, the per-user data folder
// + "/Rotfall/Scripts"). Separators "/".
std::string ScriptDataRoot();
// The data folder name of a script location (see above); "Script" when
// nothing usable is left of it.
std::string ScriptSourceName(std::string_view location);
// The real data folder of a script location (not created).
std::string ScriptDataFolder(std::string_view location);
// Limits that keep a hostile script from exhausting the machine.
constexpr int MAX_SCRIPT_OPEN_FILES = 64;       // streams and folder handles of one source open at once
constexpr int64_t MAX_SCRIPT_FILE_BYTES = 16 << 20;  // a file written or read whole by a script
constexpr int64_t MAX_SCRIPT_FOLDER_BYTES = 64 << 20;  // all files of one data folder together
constexpr int MAX_SCRIPT_FOLDER_ENTRIES = 1024;        // files and folders of one data folder
// Streams and folder handles scripts hold open now (tests).
int ScriptOpenFileCount();
// Forgets every folder handle and working folder (tests).
void ResetScriptFiles();
