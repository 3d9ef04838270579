/*
 * Carries out the command-line release jobs as straight sequences of steps that stop at the first
 * failed stage and turn the outcome into an exit status. RunUpdateVersion builds the data archive
 * and writes the next version number with the archive's hash; RunCompile reads that number and
 * copies that archive, so it relies on an earlier RunUpdateVersion. The program folder is shared
 * state: RunCompile changes it while packing, and TFolderGuard puts it back.
 */
#include "editor/BuildModes.h"

#include <exception>
#include <vector>

#include "core/AppArgs.h"
#include "core/Pak.h"
#include "core/Serialize.h"
#include "core/Utils.h"
#include "editor/DevModes.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace {

// Returns the exit status so that callers can write "return Fail()" after saying what went wrong.
int Fail() {
  PrintLine("---- FAILED ----");
  return 1;
}

// Deletes whatever is at path and creates it anew as an empty folder.
bool FreshFolder(const std::string& path) {
  int type = FileType(path);
  if (type == 2) DeleteDir(path, true);
  if (type == 1) DeleteFile(path);
  // Looks at the path again because a deletion may have failed; leftovers from an earlier build
  // would otherwise end up in the release.
  if (FileType(path) != 0 || !CreateDir(path, true)) {
    PrintLine("Unable to create folder: " + path);
    return false;
  }
  return true;
}

// Unlike FreshFolder it accepts an existing folder and keeps its contents.
bool MakeFolder(const std::string& path) {
  if (FileType(path) == 2 || CreateDir(path)) return true;
  PrintLine("Unable to create folder: " + path);
  return false;
}

// Restores the program folder (which relative locations start from) and
// the working folder however the packing step ends.
class TFolderGuard {
 public:
  // Must be constructed before either folder is changed, since it saves what is current at that
  // moment.
  TFolderGuard() : _program(ProgramFolder()), _working(CurrentDir()) {}
  ~TFolderGuard() {
    SetProgramFolder(_program);
    ChangeDir(_working);
  }

 private:
  std::string _program, _working;
};

}  // namespace

// Does not stop at the first match, so a later line with a value wins. "inline constexpr int
// VERSION = 41;" splits into two parts, the second being "41;", which reads as 41. The GAME_HASH
// line lacks the word "version" and is skipped.
int ParseVersionText(std::string_view text) {
  int version = 0;
  for (const std::string& line : SplitString(text, "\n", 0)) {
    if (ToLower(line).find("version") == std::string::npos) continue;
    std::vector<std::string> parts = SplitString(line, "=", 1);
    if (parts.size() < 2) continue;
    version = TextToInt(Trim(parts[1]));
  }
  return version;
}

// A file that cannot be read gives 0 just like a missing one; RunUpdateVersion tests for the file
// itself to tell a missing one apart.
int ReadVersionFile(std::string_view location) {
  if (FileType(location) != 1) return 0;
  try {
    return ParseVersionText(LoadText(location));
  } catch (const std::exception&) {
    return 0;
  }
}

// The text has to stay valid C++, as core/Version.h includes it, and readable by ParseVersionText.
// Another line with "version" and "=" after the first would change the number read back.
std::string VersionFileText(int version, std::string_view hash) {
  return "inline constexpr int VERSION = " + std::to_string(version) + ";\n" +
         "inline constexpr const char* GAME_HASH = \"" + std::string(hash) + "\";\n";
}

int RunUpdateVersion() {
  PrintLine("");
  PrintLine("---- Compiling Data Files ----");
  // Comes first because the hash stored below is taken from the finished archive.
  if (!BuildDataArchive("Bin\\", DATA_ARCHIVE)) return Fail();

  PrintLine("");
  PrintLine("---- Storing Version Info ----");
  if (FileType(VERSION_SOURCE_FILE) != 1) {
    PrintLine(std::string("Version file not found: ") + VERSION_SOURCE_FILE);
    return Fail();
  }
  int version = ReadVersionFile(VERSION_SOURCE_FILE);
  std::string hash = FileMD5(DATA_ARCHIVE);
  try {
    // Written before the tool runs, so when the tool fails the new number stays and the next run
    // counts on from it.
    SaveText(VersionFileText(version + 1, hash), VERSION_SOURCE_FILE);
  } catch (const std::exception& e) {
    PrintLine(std::string("Unable to write version file: ") + e.what());
    return Fail();
  }
  PrintLine("VERSION = " + std::to_string(version + 1) + ", GAME_HASH = " + hash);

  ChangeDir(ProgramFolder());
  std::string tool = ProgramFolder().empty() ? MAKER_TOOL : ProgramFolder() + "/" + MAKER_TOOL;
  int code = RunAndEcho({tool});
  // Negative means the tool could not be started; a positive code is its own exit status.
  if (code < 0) {
    PrintLine(std::string("Unable to start \"") + MAKER_TOOL + "\".");
    return Fail();
  }
  if (code != 0) {
    PrintLine(std::string("\"") + MAKER_TOOL + "\" failed with exit code " + std::to_string(code) + ".");
    return Fail();
  }
  PrintLine("---- FINISHED ----");
  return 0;
}

int RunCompile(int nodata) {
  // Taken once at the start, because packing later points the program folder at the release
  // folder.
  const std::string root = ProgramFolder().empty() ? CurrentDir() : ProgramFolder();
  const std::string name = AppName().empty() ? std::string("Rotfall") : AppName();
  const std::string plat = RELEASE_PLATFORM, word = RELEASE_PLATFORM_WORD;

  PrintLine("Compiling from:" + root);
  PrintLine("Updating version info");
  const std::string version = std::to_string(ReadVersionFile(VERSION_SOURCE_FILE));
  SetAppTitle("Rotfall Build Compiler");

  // Version 42 gives "/Builds/Build 42/linux" below root, with the stand-alone release in
  // "standalone/rotfall_stub_LINUX".
  const std::string build = root + "/Builds/Build " + version + "/" + plat;
  const std::string std = build + "/standalone", ost = build + "/ostrane";
  // The release folders proper, under the name the release tools look for
  // ("rotfall_stub_" + platform word; a name, not a placeholder).
  const std::string release = std + "/rotfall_stub_" + word, ostRelease = ost + "/rotfall_stub_" + word;
  // The outer folders come before the ones inside them: FreshFolder deletes everything below its
  // path, so the reverse order would wipe the release folders again.
  for (const std::string& f : {std, ost, release, ostRelease})
    if (!FreshFolder(f)) return Fail();
  PrintLine("CREATED:" + std);

  // The game carries the updater inside itself, so the updater comes first.
  if (!CompileProject(UPDATER_MAIN_SOURCE, UPDATER_PROGRAM_FILE, 0)) return Fail();
  if (!CompileProject(GAME_MAIN_SOURCE, RELEASE_PROGRAM, 1)) return Fail();

  PrintLine("");
  PrintLine("---- Compiling Build Folder ----");
  for (const char* sub : {"/cfg", "/data", "/data/mod", "/logs"})
    if (!MakeFolder(release + sub)) return Fail();

  const std::string settings = "." + word + ".ini", editorSettings = "." + word + ".editor.ini";
  // Collects the copy results with &=, which does not short-circuit: the remaining copies still
  // run after a failure, and the test after the last one stops the build.
  int ok = 1;
  // nodata leaves out the settings and the data archive; programs, readme files, scripts and
  // libraries are still copied.
  if (!nodata) {
    PrintLine("Copying config files...");
    ok &= CopyFileEx(root + "/cfg/Release/Standalone/" + name + settings, release + "/cfg/" + name + ".ini");
    ok &= CopyFileEx(root + "/cfg/Release/Standalone/" + name + editorSettings, release + "/cfg/" + name + ".editor.ini");
    ok &= CopyFileEx(root + "/cfg/console.cfg", release + "/cfg/console.cfg");
    ok &= CopyFileEx(root + "/cfg/standalone.cfg", release + "/cfg/standalone.cfg");
    ok &= CopyFileEx(root + "/" + DATA_ARCHIVE, release + "/data/game.dat");
  }
  PrintLine("Copying executable...");
  // The updater starts the game again by this fixed name.
  if (CopyFileEx(root + "/" + RELEASE_PROGRAM, release + "/Rotfall")) {
    SetFileMode(release + "/Rotfall", 0755);
  } else {
    ok = 0;
  }
  PrintLine("Copying readme files...");
  for (const char* f : {"/license.txt", "/data/mod/readme.txt", "/logs/readme.txt"}) ok &= CopyFileEx(root + f, release + f);
  PrintLine("Copying scripts...");
  if (CopyFileEx(root + "/RotfallSDK.sh", release + "/RotfallSDK.sh")) {
    SetFileMode(release + "/RotfallSDK.sh", 0755);
  } else {
    ok = 0;
  }
  ok &= CopyFilesInDir(root + "/libs/" + plat + "/", release);
  if (!ok) return Fail();

  PrintLine("");
  PrintLine("---- Compressing Update File ----");
  // Lies beside the release folder and not in it, so AddDirectory cannot pick up the archive being
  // written.
  const std::string update = std + "/rotfall_v" + version + "_" + plat;
  {
    // The inner block ends the guard's life, on the early return too, so both folders are restored
    // before the store edition is assembled.
    TFolderGuard restore;
    // Entries are named ".\" + their path inside the release folder, the
    // form the updater unpacks.
    SetProgramFolder(release);
    ChangeDir(release);
    PrintLine("Paking everything into update file...");
    PakRef pak = CreatePakFile();
    pak->Compressed = 0;
    pak->AddDirectory(".");
    int saved = pak->Save(update);
    pak->Dispose();
    if (!saved) {
      PrintLine("Unable to write update file: " + update);
      return Fail();
    }
  }

  PrintLine("");
  PrintLine("---- Making Ostrane Folder ----");
  // Starts from a full copy of the stand-alone release and then changes just its cfg folder, so
  // anything added to that release reaches both editions.
  if (!CopyDir(release, ostRelease)) {
    PrintLine("Unable to copy folder: " + release);
    return Fail();
  }
  // Removes the stand-alone settings before the store ones are copied. With nodata neither file
  // was put there, and the results of these deletions are ignored.
  DeleteFile(ostRelease + "/cfg/" + name + ".ini");
  DeleteFile(ostRelease + "/cfg/" + name + ".editor.ini");
  if (!nodata) {
    ok &= CopyFileEx(root + "/cfg/Release/Ostrane/" + name + settings, ostRelease + "/cfg/" + name + ".ini");
    ok &= CopyFileEx(root + "/cfg/Release/Ostrane/" + name + editorSettings, ostRelease + "/cfg/" + name + ".editor.ini");
  }
  // The store edition never updates itself.
  DeleteFile(ostRelease + "/cfg/standalone.cfg");
  if (!ok) return Fail();

  PrintLine("---- FINISHED ----");
  PrintLine("Update file located at: " + update);
  return 0;
}

int RunConvertVideos() {
  PrintLine("");
  PrintLine("---- Converting Videos ----");
  return CompileVideos("Bin\\Videos\\") ? 0 : Fail();
}

// Returns 1 on failure without the "FAILED" line that the other modes print through Fail.
int RunMeasureFont(std::string_view path) {
  PrintLine("");
  PrintLine("---- Measuring font ----");
  return MeasureFont(path) ? 0 : 1;
}
