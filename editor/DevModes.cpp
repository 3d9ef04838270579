/*
 * Carries out build jobs for the game: packing the data folder, copying files, running the build
 * tool, converting movies and measuring a bitmap font. The jobs report through PrintLine and
 * mostly return 1 for success and 0 for failure, while RunAndEcho passes on the exit code of a
 * started program. BuildDataArchive compiles scripts next to their sources, packs the folder and
 * then deletes the compiled files again, so that order matters. The script and video walks append
 * names directly to the folder, which must therefore end in a separator.
 */
#include "editor/DevModes.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "core/Pak.h"
#include "platform/Path.h"
#include "platform/Pixmap.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/Text.h"
#include "script/Compiler.h"
#include "script/ScriptIO.h"

namespace {

// A movie's declared length is only trusted this far.
constexpr uint32_t MAX_SWF_LENGTH = 512u * 1024u * 1024u;
// Glyphs are squares of 8 pixels with a gap of 1, so a new one starts every 9 pixels.
constexpr int GLYPH_CELL = 8;
constexpr int GLYPH_SPACING = 1;

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  // The length is compared first; otherwise the subtraction would wrap around for a text shorter
  // than the tail.
  return text.size() >= tail.size() && ToLower(text.substr(text.size() - tail.size())) == ToLower(tail);
}

// Following "." or ".." would send the recursive walks round in circles.
bool SkippedFolder(const std::string& name) { return name == "." || name == ".." || name == ".svn"; }

// "Bin\Config\Scripts\header.mc", the location every script is compiled behind.
bool IsScriptHeader(std::string_view location) {
  std::string header = TCompiler::HEADER_LOCATION;
  // Both sides pass through FixURL, so they are compared in the same form.
  return TPakFile::FixURL(location) == TPakFile::FixURL(header);
}

std::string InProgramFolder(std::string_view name) {
  std::string folder = ProgramFolder();
  // Without a known program folder the bare name is used.
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

void PrintLine(std::string_view text) {
  // Written by length, since a view need not end in a zero. The flush puts the line out before a
  // slow job goes on.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Runs a program to its end and prints its output as it comes. Returns -1 if it could not be
// started, otherwise its exit code.
int RunAndEcho(const std::vector<std::string>& argv, bool emptyAfterEnd) {
  ProcessRef p = TProcess::Create(argv);
  if (!p) return -1;
  while (p->Status()) {
    // Output is read while the program runs, because one that fills its pipe would stop and wait.
    // The short sleep keeps the loop from using a whole processor core.
    if (p->IOAvailable()) {
      std::string line = p->ReadLine();
      if (!line.empty()) PrintLine(line);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Lines may still be waiting after the end. Only here can blank lines be printed, if
  // emptyAfterEnd asks for them.
  while (p->IOAvailable()) {
    std::string line = p->ReadLine();
    if (emptyAfterEnd || !line.empty()) PrintLine(line);
  }
  return p->ExitCode();
}

int COmpileScript(std::string_view source, std::string_view output) {
  TCompiledScriptPtr script;
  try {
    // From the source text: an older precompiled file must not stand in for it.
    script = TCompiler::InternalCompile(LoadScriptText(source), source);
  } catch (const std::exception& e) {
    PrintLine("Script failed to compile: " + std::string(source) + ": " + e.what());
    return 0;
  }
  if (!script) {
    PrintLine("Script failed to compile: " + TCompiler::GetError());
    return 0;
  }
  if (!script->Save(output)) {
    PrintLine("Unable to write compiled script: " + std::string(output));
    return 0;
  }
  return 1;
}

int CompileScriptsInFolder(std::string_view folder) {
  for (const std::string& name : ReadDir(folder)) {
    std::string path = std::string(folder) + name;
    int type = FileType(path);
    if (type == 1 && ExtractExt(name) == "mc") {
      if (IsScriptHeader(path)) continue;
      // The compiled file keeps the full name, "a.mc" becoming "a.mc.c", which is what
      // DeleteScriptsInFolder looks for. The first failure ends the whole walk.
      if (!COmpileScript(path, path + ".c")) return 0;
      PrintLine("Compiling script: " + path);
    } else if (type == 2 && !SkippedFolder(name)) {
      if (!CompileScriptsInFolder(path + "\\")) return 0;
    }
  }
  return 1;
}

int DeleteScriptsInFolder(std::string_view folder) {
  int ok = 1;
  for (const std::string& name : ReadDir(folder)) {
    std::string path = std::string(folder) + name;
    int type = FileType(path);
    if (type == 1 && EndsWithNoCase(name, ".mc.c")) {
      if (!DeleteFile(path)) {
        PrintLine("Unable to delete compiled script: " + path);
        ok = 0;
      }
    } else if (type == 2 && !SkippedFolder(name)) {
      // Unlike compiling, deleting goes on after a failure, so as little as possible stays behind;
      // the result remembers that something failed.
      ok &= DeleteScriptsInFolder(path + "\\");
    }
  }
  return ok;
}

int BuildDataArchive(std::string_view binFolder, std::string_view outFile) {
  RegisterPakScheme();  // the script header is a "pak::" location
  std::string folder(binFolder);
  // The walks need the separator at the end, so it is added if missing.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += "\\";
  if (FileType(folder) != 2) {
    PrintLine("Data folder not found: " + folder);
    return 0;
  }
  PrintLine("Compiling scripts...");
  int ok = CompileScriptsInFolder(folder);
  if (ok) {
    PrintLine("Compiling game pak file...");
    std::string dir = ExtractDir(outFile);
    if (!dir.empty() && FileType(dir) != 2 && !CreateDir(dir, true)) {
      PrintLine("Unable to create folder: " + dir);
      ok = 0;
    } else {
      PakRef pak = CreatePakFile();
      pak->Compressed = 1;
      // Adding and saving both come before the deletion below, while the compiled scripts are
      // still in the folder.
      pak->AddDirectory(folder);
      if (!pak->Save(outFile)) {
        PrintLine("Unable to write pak file: " + std::string(outFile));
        ok = 0;
      }
      pak->Dispose();
    }
  }
  PrintLine("Deleting compiled scripts in dev folder...");
  // Runs after a failed compile or save as well, since some scripts may have been compiled by
  // then. A file that cannot be deleted makes the whole job fail.
  if (!DeleteScriptsInFolder(folder)) ok = 0;
  return ok;
}

int CopyFileEx(std::string_view source, std::string_view destination) {
  PrintLine("FROM:" + std::string(source) + " TO:" + std::string(destination));
  if (FileType(source) != 1 || !CopyFile(source, destination)) {
    PrintLine("Unable to copy file: " + std::string(source));
    return 0;
  }
  return 1;
}

// Copies the files directly inside the folder. Subfolders are printed but not entered, and a
// failed copy does not stop the rest.
int CopyFilesInDir(std::string_view source, std::string_view destination) {
  if (FileType(destination) != 2 && !CreateDir(destination, true)) {
    PrintLine("Unable to create folder: " + std::string(destination));
    return 0;
  }
  PrintLine("COPYING:" + std::string(source));
  int ok = 1;
  std::string src = StripSlash(source), dst = StripSlash(destination);
  for (const std::string& name : ReadDir(source)) {
    std::string from = src + "/" + name, to = dst + "/" + name;
    PrintLine("SRC:" + from + " DST:" + to);
    if (FileType(from) == 1) ok &= CopyFileEx(from, to);
  }
  return ok;
}

int CopyDirEx(std::string_view source, std::string_view destination) {
  if (FileType(source) != 2) return 0;
  if (FileType(destination) != 2 && !CreateDir(destination, true)) return 0;
  // Octal 0755: the owner may do everything, others may read and execute. The copied files get the
  // same mode.
  SetFileMode(destination, 0755);
  int ok = 1;
  for (const std::string& name : ReadDir(source)) {
    std::string from = std::string(source) + "/" + name, to = std::string(destination) + "/" + name;
    int type = FileType(from);
    if (type == 2) {
      ok &= CopyDirEx(from, to);
    } else if (type == 1) {
      if (CopyFile(from, to)) {
        SetFileMode(to, 0755);
      } else {
        ok = 0;
      }
    }
  }
  return ok;
}

int CompileProject(std::string_view source, std::string_view output, int windowed) {
  int type = FileType(output);
  // The old output goes first, so the check for the file at the end cannot be met by a leftover
  // from an earlier run.
  if (type == 1) DeleteFile(output);
  if (type == 2) DeleteDir(output);
  std::vector<std::string> argv = {InProgramFolder(BUILD_TOOL), windowed ? "-windowed" : "-console",
                                   std::string(output), std::string(source)};
  PrintLine("");
  PrintLine("---- Compiling Source Files ----");
  PrintLine("CMD Line: " + std::string(BUILD_TOOL) + " " + argv[1] + " \"" + argv[2] + "\" \"" + argv[3] + "\"");
  int code = RunAndEcho(argv, true);
  // Below 0 means that the tool did not start; any other value except 0 is its own failure.
  if (code < 0) {
    PrintLine("Unable to start FORGE :(");
    return 0;
  }
  if (code != 0) {
    PrintLine("Build tool failed with exit code " + std::to_string(code) + ": " + std::string(output));
    return 0;
  }
  if (FileType(output) != 1) {
    PrintLine("Build tool made no file: " + std::string(output));
    return 0;
  }
  return 1;
}

int UncompressSWF(std::string_view source, std::string_view output) {
  std::string name = StripDir(source);
  BankRef in;
  try {
    in = LoadBank(source);
    // An empty file is written first, which shows early whether the output can be written. If a
    // later check fails, that empty file remains.
    SaveBank(TBank(), output);
  } catch (const std::exception& e) {
    PrintLine(name + ": " + e.what());
    return 0;
  }
  const std::vector<uint8_t>& d = in->Data();
  if (d.size() < 8 || d[0] != 'C' || d[1] != 'W' || d[2] != 'S') {
    PrintLine(name + " has an invalid header!.");
    return 0;
  }
  uint8_t version = d[3];
  // Lowest byte first: 10 02 00 00 in hex gives 528, which leaves a body of 520 bytes.
  uint32_t length = uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
  // A length under 8 would wrap around in the subtraction below.
  if (length < 8 || length > MAX_SWF_LENGTH) {
    PrintLine(name + " has an invalid length!");
    return 0;
  }
  // The stored length counts the 8 header bytes too.
  std::vector<uint8_t> body(length - 8);
  uLongf size = body.size();
  // size goes in as the room available and comes out as the bytes produced. A body shorter than
  // declared is refused just like a broken one.
  int rc = uncompress(body.data(), &size, d.data() + 8, uLong(d.size() - 8));
  if (rc != Z_OK || size != body.size()) {
    PrintLine(name + " has a damaged body!");
    return 0;
  }
  PrintLine("VERSION:" + std::to_string(version));
  PrintLine("LENGTH:" + std::to_string(size));
  TBank out(size + 8);
  uint8_t* o = out.Buf();
  o[0] = 'F';
  o[1] = 'W';
  o[2] = 'S';
  o[3] = version;
  uint32_t total = uint32_t(size + 8);
  for (int i = 0; i < 4; ++i) o[4 + i] = uint8_t(total >> (8 * i));
  std::copy(body.begin(), body.end(), o + 8);
  try {
    SaveBank(out, output);
  } catch (const std::exception& e) {
    PrintLine(std::string(output) + ": " + e.what());
    return 0;
  }
  return 1;
}

std::vector<std::string> VideoConverterCommand(std::string_view source, std::string_view target) {
  // The converter must neither read the console nor ask before overwriting, because RunAndEcho
  // sends no input and would wait for it without end.
  return {VIDEO_CONVERTER, "-nostdin", "-loglevel", "error", "-y", "-i", ResolvePath(source), "-c:v", "libtheora",
          "-q:v",          "7",        "-c:a",      "libvorbis", "-f", "ogg", ResolvePath(target)};
}

int CompileVideos(std::string_view folder) {
  int ok = 1;
  for (const std::string& name : ReadDir(folder)) {
    std::string path = std::string(folder) + name;
    int type = FileType(path);
    if (type == 1 && ExtractExt(name) == "swf") {
      std::string base = std::string(folder) + StripExt(name);
      std::string target = base + ".ogv", flat = base + ".uncompressed.swf";
      // Removed beforehand so that finding the target afterwards proves this run made it.
      if (FileType(target) == 1) DeleteFile(target);
      if (FileType(flat) == 1) DeleteFile(flat);
      // The converter below reads the original movie, not this unpacked copy, so a failure here is
      // printed but does not change the result.
      UncompressSWF(path, flat);
      std::vector<std::string> argv = VideoConverterCommand(path, target);
      std::string command;
      // The quoted line is only for display; the program receives the separate arguments.
      for (const std::string& a : argv) command += (command.empty() ? "" : " ") + ("\"" + a + "\"");
      PrintLine("");
      PrintLine("- Compiling Video -");
      PrintLine("Source:  " + path);
      PrintLine("Target:  " + target);
      PrintLine("Command: " + command);
      int code = RunAndEcho(argv);
      if (code < 0) {
        PrintLine("Unable to start \"" + std::string(VIDEO_CONVERTER) + "\".");
        ok = 0;
      } else if (code != 0 || FileType(target) != 1) {
        PrintLine("Video conversion failed: " + path);
        ok = 0;
      }
    } else if (type == 2 && !SkippedFolder(name)) {
      ok &= CompileVideos(path + "\\");
    }
  }
  return ok;
}

// Returns one width per cell, row by row. An empty list means failure or an image too small for
// one cell; the reason goes to error if the caller passed one.
std::vector<int> MeasureGlyphs(std::string_view path, std::string* error) {
  std::string why;
  PixmapRef pixmap;
  try {
    BankRef bank = LoadBank(path);
    pixmap = LoadPNG(bank->Bytes(), why);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!pixmap) {
    if (error) *error = std::string(path) + ": " + why;
    return {};
  }
  const int stride = GLYPH_CELL + GLYPH_SPACING;
  // The last cell has no gap after it, so one is added before dividing: 16 columns are 143 pixels
  // wide, and 144 / 9 = 16.
  int columns = (pixmap->Width() + GLYPH_SPACING) / stride;
  int rows = (pixmap->Height() + GLYPH_SPACING) / stride;
  std::vector<int> widths;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col) {
      int x0 = col * stride, y0 = row * stride;
      int count = 0;
      bool inked = false;
      for (int x = 0; x < GLYPH_CELL; ++x) {
        bool ink = false;
        for (int y = 0; y < GLYPH_CELL && !ink; ++y) ink = (pixmap->ReadPixel(x0 + x, y0 + y) >> 24) > 0;
        // Counting stops at the first empty column after ink, with the empty columns before the
        // ink included. Ink in columns 1 to 4 gives 5, and a blank cell gives the full 8.
        if (!ink && inked) break;
        inked |= ink;
        ++count;
      }
      widths.push_back(count);
    }
  }
  return widths;
}

int MeasureFont(std::string_view path) {
  std::string error;
  std::vector<int> widths = MeasureGlyphs(path, &error);
  if (widths.empty()) {
    // An image too small for a glyph gives no error text, so the path alone is printed.
    PrintLine("Unable to read font image " + (error.empty() ? std::string(path) : error));
    return 0;
  }
  for (size_t f = 0; f < widths.size(); ++f) PrintLine("glyph = " + std::to_string(f) + "," + std::to_string(widths[f]));
  return 1;
}
