// The program's argument list and program file, as the start-up program
// leaves them: entry 0 is the program file's path, then the arguments
// (trimmed, with the words of "cfg/args.cfg" appended). INI records read the
// command-line switches from here and the log writes them into its header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The argument list; empty until the entry sets it.
const std::vector<std::string>& AppArgs();
void SetAppArgs(std::vector<std::string> args);
// Builds the list from main's arguments.
void SetAppArgs(int argc, char** argv);

// The switches of the argument list that point the program at its master
// server, NAT check and chat ("-msthost", "-mstport", "-stunhost",
// "-stunport", "-irchost", "-ircport", "-ircchan"), each with its value, in
// the order given: a child server or play-test the program starts takes them
// on, as these settings are read from switches only. A value that is empty
// or holds white space is left out (it would not travel as one word).
std::vector<std::string> NetworkSwitches();

// Full path of the program file, separators "/"; the platform's ProgramFile()
// until set.
std::string AppFile();
void SetAppFile(std::string_view path);
// The program file's name without folder and extension, with every
// ".updater" removed: "Rotfall" for "/opt/rotfall/Rotfall.updater".
std::string AppName();
