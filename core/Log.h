// The process-wide log: one text file written line by line, each line
// flushed before Log returns (a crash loses nothing already logged), and the
// program's single way of stopping on a fatal error.
//
//   Log("Loaded config file from '" + path + "'", 3);
//   Log("Unable to create connection to master server.", 0);  // never returns
//
// Levels: 0 fatal, 1 error, 2 warning, 3 information (any other value is
// written like 3). Lines end in CR LF and are 8-bit.
#pragma once

#include <string>
#include <string_view>

// Writes "[FATAL]", "[ERROR]" or "[WARNING]" (levels 0 to 2) and the text as
// one line when the log is open; write errors are swallowed. Level 0 then
// shows the line in an error box and ends the program with exit status 1
// (the exit hooks run). Returns 0.
int Log(std::string_view text, int level = 3);

// Text from outside (a peer, a file) as it may go into a log line: line
// breaks and other control bytes, and the backslash, written as \xNN, so
// that it can neither start a line of its own nor pass for another entry.
std::string EscapeLogText(std::string_view text);

// Opens (creates or empties) the log file at path and writes the header:
// program name, an empty line, the date and time, and one "AppArgs[i]: "
// line per program argument with password values written as "***". A file
// that cannot be created leaves the log closed; nothing reports it. Returns 0.
int InitializeLog(std::string_view path);
// Writes "Closing log." and closes the file. Returns 0.
int DeinitializeLog();
// True while a log file is open.
bool LogOpen();

// "logs\" + program name + " " + DD_Mon_YYYY + " " + HH_MM_SS + ".Log", made
// unique: when that file exists already (two starts in the same second), a
// "_2", "_3", ... goes before the extension.
std::string LogFileName();

// Where a name made of a date and time may already be taken: creates and
// returns base + ext when nothing exists there, else base + "_2" + ext and so
// on. When the folder is missing nothing is created and base + ext returned.
std::string UniqueFileName(std::string_view base, std::string_view ext);
