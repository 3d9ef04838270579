/*
 * Prepares the argument list, picks the start mode from it, builds the help text and checks the
 * installation folder. The argument functions work on one vector whose entry 0 is the program, and
 * SelectStartMode expects its entries already trimmed. The Validate functions return only on
 * success; a missing item shows a message and ends the process through ExitProgram.
 */
#include "core/Startup.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "core/AppArgs.h"
#include "core/Crash.h"
#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "core/Utils.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "platform/System.h"

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string TrimBlanks(std::string_view text) {
  // The casts to unsigned char in the loops keep bytes from 128 up from counting as negative, and
  // so as blanks. Text made up of blanks alone ends with a equal to b and gives an empty string.
  size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) < 33) ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) < 33) --b;
  return std::string(text.substr(a, b - a));
}

[[noreturn]] void EndProgram() { ExitProgram(1); }

}  // namespace

void TrimArguments(std::vector<std::string>& args) {
  for (std::string& arg : args) arg = TrimBlanks(arg);
}

void AppendArgsFile(std::vector<std::string>& args) {
  if (FileType("cfg/args.cfg") != 1) return;
  try {
    std::string text = LoadText("cfg/args.cfg");
    for (std::string& word : SplitString(text, " ", 1)) args.push_back(std::move(word));
  } catch (const TStreamReadException&) {
    // Unreadable: nothing to append, and it still goes.
  }
  // Deleted after reading, so the words serve a single start.
  DeleteFile("cfg/args.cfg");
}

TStartMode SelectStartMode(const std::vector<std::string>& args) {
  if (args.size() < 2) return TStartMode::Game;
  std::string first = Lower(args[1]);
  if (first == "-convertvideos") return TStartMode::ConvertVideos;
  // Without a file argument this row does not match, and the call falls through to the game.
  if (first == "-measurefont" && args.size() >= 3) return TStartMode::MeasureFont;
  if (first == "-updateversion") return TStartMode::UpdateVersion;
  if (first == "-compile") return TStartMode::Compile;
  if (first == "-editor") return TStartMode::Editor;
  if (first == "--help" || first == "-help" || first == "-h") return TStartMode::Help;
  return TStartMode::Game;
}

std::string UsageText() {
  std::string out =
      "Usage: Rotfall [switches]       runs the game (\"-server 1\": a dedicated server)\n"
      "       Rotfall -editor          runs the map editor\n"
      "       Rotfall -compile [nodata] | -updateversion | -convertvideos | -measurefont FILE\n"
      "                                developer modes\n"
      "Switches (each takes a value and sets the setting named for this run):\n";
  for (const TField* f : TGameINIFile::StaticType().Fields()) {
    const std::string& flag = f->MetaData("cmdline");
    if (flag.empty()) continue;
    std::string line = "  " + flag;
    // Pads the switch to a column of 22, or by one blank when it is longer: 9 characters grow to
    // 22, 25 grow to 26.
    line.resize(std::max<size_t>(line.size() + 1, 22), ' ');
    out += line + f->MetaData("name") + "\n";
  }
  return out;
}

int ValidateFolder(std::string_view path) {
  std::string full = CurrentDir() + "\\" + std::string(path);
  if (FileType(full) == 0) {
    Notify("Directory structure is corrupt, missing an expected folder:\n\n" + full);
    EndProgram();
  }
  return 0;
}

int ValidateFile(std::string_view path) {
  std::string full = CurrentDir() + "\\" + std::string(path);
  if (FileType(full) == 0) {
    Notify("Directory structure is corrupt, missing an expected file:\n\n" + full);
    EndProgram();
  }
  return 0;
}

int ValidateBinStructure() {
  // The folder is checked before the files in it, so the message names the outermost missing item.
  ValidateFolder("cfg");
  ValidateFile("cfg\\console.cfg");
  ValidateFolder("data");
  ValidateFile("cfg\\" + AppName() + ".ini");
  return 0;
}
