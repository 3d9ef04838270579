// The release modes run as a real program in a temporary developer
// installation with stub outside tools.
#include <gtest/gtest.h>

#include <functional>

#include "editor/BuildModes.h"
#include "core/ModesInstall.h"
#include "core/Pak.h"
#include "script/CompiledScript.h"

namespace {

using namespace modes_test;

// Several lines can name the version; the last one that carries a value wins, and text without
// such a line yields 0 instead of an error.
TEST(VersionFile, ParsesTheLastVersionLine) {
  struct TCase {
    const char* Text;
    int Version;
  };
  // Traced by example: "VERSION = 12" followed by "version=13" gives 13, so letter case, spaces
  // around the sign and CRLF endings do not matter. "#define VERSION 5" has no equals sign and
  // gives 0, while a doubled sign, as in "Version = = 41", still gives 41.
  const TCase cases[] = {
      {"inline constexpr int VERSION = 330;\ninline constexpr const char* GAME_HASH = \"ab\";\n", 330},
      {"", 0},
      {"GAME_HASH = 7\n", 0},
      // A line that names the version without a value is no version line.
      {"// version stamp\r\nVERSION = 12\r\nversion=13\r\n", 13},
      {"#define VERSION 5\n", 0},
      {"Version = = 41\n", 41},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseVersionText(c.Text), c.Version) << c.Text;
  // The writer's text has to be readable by the parser, because each stamp counts on from the
  // number found in the file the previous run wrote.
  EXPECT_EQ(ParseVersionText(VersionFileText(331, "0123")), 331);
}

// A small content tree for the -updateversion mode, mixing files that belong in the archive with
// backup and .svn files that must stay out. The version starts at 330, so one successful run has
// to leave 331.
class UpdateVersionTest : public ModesInstallTest {
 protected:
  void SetUp() override {
    ModesInstallTest::SetUp();
    InstallTool("stub_markwright", "Markwright");
    Put("core/Version.inc", "// version stamp\n" + VersionFileText(330, ""));
    Put("Bin/Config/Scripts/header.mc", "var HEADER_VALUE = 1;\n");
    // HEADER_VALUE is declared in header.mc, not here, so this script depends on the header being
    // taken into its compilation.
    Put("Bin/Scripts/game.mc", "function f() { return HEADER_VALUE + 1; }\n");
    Put("Bin/Config/Achievements/First.mc", "var a = 5;\n");
    Put("Bin/Config/Ranks.ini", "1,Name,Rookie\n");
    // The length is passed explicitly because the literal holds a zero byte: five letters plus two
    // bytes make 7, whereas a plain C string would end after "RFMAP".
    Put("Bin/Maps/Hub.map", std::string("RFMAP\0\1", 7));
    Put("Bin/Maps/Hub.map.bak", "backup");
    Put("Bin/.svn/entries", "svn");
    // Deliberately invalid script text: a run that descended into .svn folders would meet it and
    // could not compile it.
    Put("Bin/Scripts/.svn/text-base/old.mc", "function broken( {");
  }
  // Gets the digest from the system's md5sum, independently of the code under test. Its output
  // line starts with 32 hex digits, followed by the file name, which substr cuts off.
  std::string Md5sum(const fs::path& file) {
    TRun run = RunProgram({"md5sum", file.string()}, install);
    return run.Output.substr(0, 32);
  }
};

// Follows one successful run from its printed output through the archive to the stamped version
// file, then runs the mode again to check that the number advances.
TEST_F(UpdateVersionTest, PacksCompiledScriptsAndStampsTheArchiveHash) {
  TRun run = Run({"-updateversion"});
  ASSERT_EQ(run.Code, 0) << run.Output;
  EXPECT_NE(run.Output.find("Compiling script: Bin\\Scripts\\game.mc"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("markwright: symbols stored\nmarkwright: done\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("---- FINISHED ----"), std::string::npos);

  fs::path archive = install / "Builds/tmp/game.dat";
  ASSERT_TRUE(fs::exists(archive));
  PakRef pak = LoadPakFile(archive.string());
  std::set<std::string> entries;
  // Names are normalised before the comparison, so the expected set is written in lower case with
  // backslashes. It lists header.mc without a compiled ".c" partner, unlike the other two scripts.
  for (const std::string& e : pak->ObjectEnumerator()) entries.insert(TPakFile::FixURL(e));
  const std::set<std::string> expected = {
      "bin\\config\\scripts\\header.mc",     "bin\\scripts\\game.mc",   "bin\\scripts\\game.mc.c",
      "bin\\config\\achievements\\first.mc", "bin\\config\\achievements\\first.mc.c",
      "bin\\config\\ranks.ini",              "bin\\maps\\hub.map"};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(pak->Compressed, 1);
  BankRef compiled = pak->GetFileBank("Bin\\Scripts\\game.mc.c");
  ASSERT_TRUE(compiled);
  TCompiledScript script;
  // Loading the bytes and finding f shows that the entry holds a usable compiled script, not
  // merely a file with the right name.
  EXPECT_TRUE(script.LoadFromBytes(compiled->Bytes()));
  EXPECT_TRUE(script.FindFunction("f"));
  BankRef map = pak->GetFileBank("Bin\\Maps\\Hub.map");
  ASSERT_TRUE(map);
  EXPECT_EQ(std::string(map->Data().begin(), map->Data().end()), std::string("RFMAP\0\1", 7));
  // Disposed of here because the second run below builds the archive at the same path again.
  pak->Dispose();

  // Compiled scripts belong in the archive; none may be left behind among the sources.
  for (const std::string& f : FilesBelow(install / "Bin")) EXPECT_EQ(f.find(".mc.c"), std::string::npos) << f;
  // The hash covers the finished archive, so the stamp has to be written after packing. The whole
  // file is compared, which also shows that the extra first line from SetUp is not kept.
  EXPECT_EQ(ReadFile(install / "core/Version.inc"), VersionFileText(331, Md5sum(archive)));
  EXPECT_TRUE(fs::exists(install / "markwright.txt"));  // run in the program folder

  // The next stamp counts on from the one just written.
  ASSERT_EQ(Run({"-updateversion"}).Code, 0);
  EXPECT_EQ(ReadVersionFile((install / "core/Version.inc").string()), 332);
}

TEST_F(UpdateVersionTest, ScriptThatDoesNotCompileStopsBeforeAnythingChanges) {
  // Recognisable old content, so that any rewrite of the archive by the failing run would show.
  Put("Builds/tmp/game.dat", "old archive");
  Put("Bin/Scripts/zz_bad.mc", "function f( { return 1; }\n");
  std::string before = ReadFile(install / "core/Version.inc");

  TRun run = Run({"-updateversion"});
  EXPECT_EQ(run.Code, 1) << run.Output;
  EXPECT_NE(run.Output.find("Script failed to compile:"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("zz_bad.mc"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("---- FINISHED ----"), std::string::npos);
  EXPECT_EQ(ReadFile(install / "Builds/tmp/game.dat"), "old archive");
  EXPECT_EQ(ReadFile(install / "core/Version.inc"), before);
  // The stub leaves this file when it runs, so its absence shows that the failed compilation ended
  // the mode before the tool was started.
  EXPECT_FALSE(fs::exists(install / "markwright.txt"));
  for (const std::string& f : FilesBelow(install / "Bin")) EXPECT_EQ(f.find(".mc.c"), std::string::npos) << f;
}

// Both cases share one installation, so each first puts the tool into the state it needs. The mode
// answers 1 in either case, even when the tool itself ended with 7; the tool's own code appears in
// the message.
TEST_F(UpdateVersionTest, MakerToolThatIsMissingOrFailsFailsTheMode) {
  struct TCase {
    bool Present;
    const char* Exit;
    const char* Message;
  };
  const TCase cases[] = {
      {false, "0", "Unable to start \"Markwright\"."},
      {true, "7", "\"Markwright\" failed with exit code 7."},
  };
  for (const TCase& c : cases) {
    if (!c.Present) fs::remove(install / "Markwright");
    else InstallTool("stub_markwright", "Markwright");
    // Set in the test's environment, which the mode and then the stub inherit. In the first case
    // the value has no effect, as there is no tool to read it.
    setenv("STUB_MARKWRIGHT_EXIT", c.Exit, 1);
    TRun run = Run({"-updateversion"});
    EXPECT_EQ(run.Code, 1) << run.Output;
    EXPECT_NE(run.Output.find(c.Message), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("---- FINISHED ----"), std::string::npos);
  }
  unsetenv("STUB_MARKWRIGHT_EXIT");
}

// Holds the paths where the -compile mode is expected to put its results. They contain 331 and
// must agree with the version that Populate writes.
class CompileTest : public ModesInstallTest {
 protected:
  void SetUp() override {
    ModesInstallTest::SetUp();
    Populate();
    build = install / "Builds/Build 331/linux";
    stub = build / "standalone/rotfall_stub_LINUX";
    ostStub = build / "ostrane/rotfall_stub_LINUX";
    update = build / "standalone/rotfall_v331_linux";
  }
  // The developer's tree the release is assembled from.
  void Populate() {
    // Populate can be called repeatedly: it overwrites existing files and restores removed ones,
    // but does not clear what an earlier run produced.
    InstallTool("stub_forge", "forge");
    Put("core/Version.inc", VersionFileText(331, "hash"));
    Put("programs/entry/Main.cpp", "int main() {}");
    Put("Updater/Updater.cpp", "int main() {}");
    // The four settings files differ in content, so a test can tell which edition's file ended up
    // under the common name cfg/Rotfall.ini.
    Put("cfg/Release/Standalone/Rotfall.LINUX.ini", "standalone settings");
    Put("cfg/Release/Standalone/Rotfall.LINUX.editor.ini", "standalone editor settings");
    Put("cfg/Release/Ostrane/Rotfall.LINUX.ini", "store settings");
    Put("cfg/Release/Ostrane/Rotfall.LINUX.editor.ini", "store editor settings");
    Put("cfg/console.cfg", "console");
    Put("cfg/standalone.cfg", "");
    Put("Builds/tmp/game.dat", "the data archive");
    Put("license.txt", "license");
    Put("data/mod/readme.txt", "mods");
    Put("logs/readme.txt", "logs");
    Put("RotfallSDK.sh", "#!/bin/sh\n");
    Put("libs/linux/libextra.so.1", "library");
    Put("libs/linux/debug/libextra.so.1.debug", "not shipped");
  }
  fs::path build, stub, ostStub, update;
};

TEST_F(CompileTest, AssemblesBothEditionsAndTheUpdateArchive) {
  // Planted in the output folder before the run; the exact file set checked below fails if the
  // mode does not clear old output.
  WriteFile(ostStub / "stale.txt", "from an earlier build");
  TRun run = Run({"-compile"});
  ASSERT_EQ(run.Code, 0) << run.Output;
  EXPECT_NE(run.Output.find("---- FINISHED ----\nUpdate file located at: " + update.string()), std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("forge: done"), std::string::npos);

  // Paths as shipped, not as in the source tree: the library moves from libs/linux to the top
  // folder, its debug companion is absent, and the settings lose the LINUX part of their names.
  const std::set<std::string> release = {"Rotfall",           "RotfallSDK.sh",   "libextra.so.1",
                                         "cfg/Rotfall.ini",   "cfg/console.cfg", "cfg/Rotfall.editor.ini",
                                         "cfg/standalone.cfg", "data/game.dat",  "data/mod/readme.txt",
                                         "license.txt",       "logs/readme.txt"};
  EXPECT_EQ(FilesBelow(stub), release);
  EXPECT_EQ(ReadFile(stub / "cfg/Rotfall.ini"), "standalone settings");
  EXPECT_EQ(ReadFile(stub / "data/game.dat"), "the data archive");
  // The shipped program must be the newly built RotfallRelease, not the copy of Rotfall that is
  // running the mode.
  EXPECT_EQ(ReadFile(stub / "Rotfall"), ReadFile(install / "RotfallRelease"));
  EXPECT_TRUE(fs::exists(install / "Updater/updater"));
  EXPECT_EQ(::access((stub / "Rotfall").c_str(), X_OK), 0);

  // The store edition: its own settings, no self-update marker, nothing stale.
  std::set<std::string> store = release;
  store.erase("cfg/standalone.cfg");
  EXPECT_EQ(FilesBelow(ostStub), store);
  EXPECT_EQ(ReadFile(ostStub / "cfg/Rotfall.ini"), "store settings");
  EXPECT_EQ(ReadFile(ostStub / "cfg/Rotfall.editor.ini"), "store editor settings");

  // Every release file in the update archive under ".\" + its path.
  PakRef pak = LoadPakFile(update.string());
  std::set<std::string> entries;
  for (const std::string& e : pak->ObjectEnumerator()) entries.insert(e);
  std::set<std::string> expected;
  // Taken by value because set elements are const and the separators are changed in place:
  // "cfg/console.cfg" becomes ".\cfg\console.cfg".
  for (std::string f : release) {
    for (char& c : f)
      if (c == '/') c = '\\';
    expected.insert(".\\" + f);
  }
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(pak->Compressed, 0);
  pak->Dispose();
}

// Checks first that both editions lack settings and game data, then applies the update archive to
// an older installation with the real updater.
TEST_F(CompileTest, NodataReleaseInstallsWithTheUpdater) {
  TRun run = Run({"-compile", "NODATA"});
  ASSERT_EQ(run.Code, 0) << run.Output;
  for (const fs::path& folder : {stub, ostStub}) {
    EXPECT_FALSE(fs::exists(folder / "cfg/Rotfall.ini")) << folder;
    EXPECT_FALSE(fs::exists(folder / "cfg/Rotfall.editor.ini")) << folder;
    EXPECT_FALSE(fs::exists(folder / "data/game.dat")) << folder;
    EXPECT_TRUE(fs::exists(folder / "Rotfall")) << folder;
    EXPECT_TRUE(fs::exists(folder / "license.txt")) << folder;
    // The folder is expected although the data archive is left out.
    EXPECT_TRUE(fs::is_directory(folder / "data/mod")) << folder;
  }

  // An older installation elsewhere takes the update.
  fs::path target = fs::path(root) / "players-install";
  WriteFile(target / "Rotfall", "old game");
  WriteFile(target / "license.txt", "old license");
  // The NODATA release carries no Rotfall.ini, so this text must survive the update, while the
  // program and licence above are replaced.
  WriteFile(target / "cfg/Rotfall.ini", "the player's settings");
  fs::copy_file(update, target / "updater.pak");
  fs::copy_file(BinDir() + "updater", target / "updater");
  setenv("ROTFALL_UPDATER_NOWAIT", "1", 1);
  TRun updated = RunProgram({(target / "updater").string()}, target);
  unsetenv("ROTFALL_UPDATER_NOWAIT");
  ASSERT_EQ(updated.Code, 0) << updated.Output;
  EXPECT_EQ(ReadFile(target / "Rotfall"), ReadFile(stub / "Rotfall"));
  EXPECT_EQ(ReadFile(target / "license.txt"), "license");
  EXPECT_EQ(ReadFile(target / "logs/readme.txt"), "logs");
  EXPECT_EQ(ReadFile(target / "libextra.so.1"), "library");
  EXPECT_EQ(ReadFile(target / "cfg/Rotfall.ini"), "the player's settings");
  // The updater starts the installed game again.
  bool started = false;
  // The game is a separate process and may write its file after the updater has ended, so the test
  // polls: 2000 tries of 5 ms, about 10 s at most.
  for (int i = 0; i < 2000 && !started; ++i) {
    started = fs::exists(target / "started.txt");
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(started);
}

// Each case removes one input and expects exit code 1, its own message and no finishing line. A
// build tool that ends with 3 still makes the mode return 1.
TEST_F(CompileTest, FailedStepsEndTheModeWithAnError) {
  struct TCase {
    const char* Name;
    std::function<void()> Break;
    const char* Message;
  };
  const TCase cases[] = {
      {"missing file", [&] { fs::remove(install / "license.txt"); }, "Unable to copy file: "},
      {"missing settings", [&] { fs::remove(install / "cfg/Release/Ostrane/Rotfall.LINUX.ini"); },
       "Unable to copy file: "},
      {"build fails", [&] { fs::remove(install / "programs/entry/Main.cpp"); }, "Build tool failed with exit code 3"},
      {"no build tool", [&] { fs::remove(install / "forge"); }, "Unable to start FORGE :("},
  };
  for (const TCase& c : cases) {
    // Restores what the previous case removed, so that each run has a single cause of failure.
    Populate();
    c.Break();
    TRun run = Run({"-compile"});
    EXPECT_EQ(run.Code, 1) << c.Name << "\n" << run.Output;
    EXPECT_NE(run.Output.find(c.Message), std::string::npos) << c.Name << "\n" << run.Output;
    EXPECT_EQ(run.Output.find("---- FINISHED ----"), std::string::npos) << c.Name;
  }
}

}  // namespace
