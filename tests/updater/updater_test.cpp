// Runs the real updater program in a temporary installation.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "core/Pak.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Both programs come from the build folder. SetUp asserts that they exist, so a target that was
// not built fails there by its path.
const std::string UPDATER = std::string(ROTFALL_BINARY_DIR) + "/bin/updater";
const std::string FAKE_GAME = std::string(ROTFALL_BINARY_DIR) + "/bin/fake_rotfall";

// A missing file reads as an empty string, the same as an empty one; where that difference
// matters, the tests ask fs::exists as well.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so a test can name a nested path directly. The temporary stream
// closes at the end of its statement, so the content is written before the next step changes modes
// or starts a program.
void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Every file and folder below a folder with its content and mode: the
// installation before and after a run that must leave it untouched.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // Keyed by relative path and sorted by the map, so two snapshots compare equal whatever order
  // the directory iteration had. Times are not recorded.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    // The mask keeps the permission bits and drops the file type. The number is printed in
    // decimal: mode 0644 becomes "420".
    std::string mode = std::to_string(st.st_mode & 07777);
    // Folders get an entry too, so an empty folder left behind, or a folder turned into a file,
    // makes the comparison fail.
    tree[rel] = e.is_directory() ? "<dir> " + mode : ReadFile(e.path()) + " " + mode;
  }
  return tree;
}

// The local date as the updater writes it into the name of the folder it moves aside, such as "05
// Mar 2024". The month names come from the table, not from the locale; tm_mon counts from 0 and
// tm_year from 1900.
std::string Today() {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %04d", tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900);
  return buf;
}

// Each test fills "install" with an old installation, puts an archive there as updater.pak, runs
// the real updater with that folder as its working directory, and then compares files, output and
// exit code.
class UpdaterTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(fs::exists(UPDATER)) << UPDATER;
    ASSERT_TRUE(fs::exists(FAKE_GAME)) << FAKE_GAME;
    // The updater inherits this environment. It is set again before each test because the SIGTERM
    // test removes it to get the waits back.
    setenv("ROTFALL_UPDATER_NOWAIT", "1", 1);
    setenv("ROTFALL_HEADLESS", "1", 1);  // failures go to standard error, not a box
    install = fs::path(root) / "install";
    stage = fs::path(root) / "stage";
    fs::create_directories(install);
    fs::create_directories(stage);
    DisposeAllPakFiles();
  }
  void TearDown() override {
    DisposeAllPakFiles();
    TempDirTest::TearDown();
  }

  // Packs the stage folder as the release build does: AddDirectory(".")
  // from inside it, uncompressed, into the installation's "updater.pak".
  void PackStage() {
    // The "." below is resolved against the program folder, so the stage is made that folder just
    // for the packing.
    SetProgramFolder(stage.string());
    PakRef pak = CreatePakFile();
    pak->AddDirectory(".");
    int saved = pak->Save((install / "updater.pak").string());
    pak->Dispose();
    SetProgramFolder(root);
    // Checked last: a failed ASSERT returns at once and would otherwise leave the stage as the
    // program folder.
    ASSERT_EQ(saved, 1);
  }

  // An archive of the given entries written into the installation.
  void PackEntries(const std::vector<std::pair<std::string, std::string>>& entries, int compressed = 0) {
    // Entry names go in exactly as given, so a test can use names that packing a folder would not
    // produce, such as "..\outside.txt".
    PakRef pak = CreatePakFile();
    for (const auto& [url, data] : entries)
      pak->AddFile(url, std::make_shared<TBank>(std::vector<uint8_t>(data.begin(), data.end())));
    pak->Compressed = compressed;
    ASSERT_EQ(pak->Save((install / "updater.pak").string()), 1);
    pak->Dispose();
  }

  // Runs the updater in the installation; returns its exit code.
  int RunUpdater() {
    // The updater gets no arguments and finds the installation through its working directory,
    // which a child inherits. The test's own directory is put back right after the start.
    std::string cwd = CurrentDir();
    EXPECT_EQ(::chdir(install.c_str()), 0);
    ProcessRef p = TProcess::Create({UPDATER});
    EXPECT_EQ(::chdir(cwd.c_str()), 0);
    if (!p) return -1;
    output.clear();
    auto start = std::chrono::steady_clock::now();
    // Goes on after the process has ended while output is still waiting, so the last messages are
    // not lost.
    while (p->Status() || p->IOAvailable()) {
      if (p->IOAvailable()) {
        output += p->ReadLine() + "\n";
        continue;
      }
      // Looked at only when no output is waiting. A hanging updater is ended and reported instead
      // of blocking the whole test run.
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
        p->Terminate();
        ADD_FAILURE() << "updater did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return p->ExitCode();
  }

  // The game is a process of its own and may write started.txt after the updater has ended, so
  // this polls: 2000 times 5 ms, about 10 seconds at least, before giving up.
  bool GameStarted() {
    for (int i = 0; i < 2000; ++i) {
      if (fs::exists(install / "started.txt")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  fs::path install, stage;
  // What the updater printed, each line ended with "\n", so a test can match the end of a line
  // too. RunUpdater empties it first.
  std::string output;
};

TEST_F(UpdaterTest, InstallsByteForByteRenamesBinAndStartsTheGame) {
  // The installation as a previous release left it.
  WriteFile(install / "Rotfall", "old game");
  ::chmod((install / "Rotfall").c_str(), 0644);
  // Spelled with capitals here and in lower case in the release below, to show that the update
  // goes into the existing folders.
  WriteFile(install / "Data/Mod/readme.txt", "old readme");
  WriteFile(install / "Data/game.dat", "old data");
  WriteFile(install / "Bin/Config/Ranks.ini", "loose data");
  WriteFile(install / "replaced/inner/file.txt", "a folder where the update has a file");
  // The release has no such file; it must survive the update.
  WriteFile(install / "cfg/keep.ini", "not in the update");
  WriteFile(install / "license.txt", "old license");
  ::chmod((install / "license.txt").c_str(), 0600);

  // The release folder.
  fs::copy_file(FAKE_GAME, stage / "Rotfall");
  // The fixed seed gives the same bytes in each run. Arbitrary byte values, zeros and line ends
  // among them, would show any text conversion on the way.
  std::mt19937 rng(11);
  std::string big(12000, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  WriteFile(stage / "data/game.dat", big);
  WriteFile(stage / "data/mod/readme.txt", "new readme");
  WriteFile(stage / "new/deep/folder/file.txt", "new file");
  WriteFile(stage / "replaced", "now a file");
  WriteFile(stage / "license.txt", "new license");
  WriteFile(stage / "cfg/console.cfg", "console");
  // An entry of length zero must still create its file.
  WriteFile(stage / "logs/readme.txt", "");
  PackStage();
  {
    // Looks into the archive first, so that a packing mistake is not taken for an updater failure.
    // Entries are named with a leading ".\" and backslashes.
    PakRef check = LoadPakFile((install / "updater.pak").string());
    EXPECT_TRUE(check->ContainsFile(".\\data\\game.dat"));
    check->Dispose();
  }

  ASSERT_EQ(RunUpdater(), 0) << output;

  // Every file byte for byte; "data" and "Data" are one folder.
  EXPECT_EQ(ReadFile(install / "Rotfall"), ReadFile(FAKE_GAME));
  EXPECT_EQ(ReadFile(install / "Data/game.dat"), big);
  EXPECT_FALSE(fs::exists(install / "data"));
  EXPECT_EQ(ReadFile(install / "Data/Mod/readme.txt"), "new readme");
  EXPECT_EQ(ReadFile(install / "new/deep/folder/file.txt"), "new file");
  EXPECT_TRUE(fs::is_regular_file(install / "replaced"));
  EXPECT_EQ(ReadFile(install / "replaced"), "now a file");
  EXPECT_EQ(ReadFile(install / "license.txt"), "new license");
  EXPECT_EQ(ReadFile(install / "cfg/console.cfg"), "console");
  EXPECT_EQ(ReadFile(install / "cfg/keep.ini"), "not in the update");
  // ReadFile would give "" for a missing file as well, so only the existence check tells.
  EXPECT_TRUE(fs::exists(install / "logs/readme.txt"));

  // Modes: the game is executable, never writable by everyone; a replaced
  // file keeps its own.
  struct stat st;
  // The old game was set to 0644, so 0755 shows that the updater sets the mode itself. The license
  // below was 0600 and must not get the 0644 of a new file.
  ASSERT_EQ(::stat((install / "Rotfall").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((install / "license.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((install / "new/deep/folder/file.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // "Bin" moved aside under the date.
  EXPECT_FALSE(fs::exists(install / "Bin"));
  EXPECT_EQ(ReadFile(install / ("Bin - " + Today()) / "Config/Ranks.ini"), "loose data");

  // Nothing of the work is left behind.
  for (const auto& e : fs::recursive_directory_iterator(install))
    EXPECT_EQ(e.path().string().find(".update-"), std::string::npos) << e.path();

  // The messages, and the game started from the installation.
  EXPECT_NE(output.find("Loading Update: " + fs::canonical(install).string() + "/updater.pak"), std::string::npos) << output;
  // Messages name entries with forward slashes and without the leading ".\" they have in the
  // archive.
  EXPECT_NE(output.find("Unpacking: data/game.dat\n"), std::string::npos) << output;
  EXPECT_NE(output.find("- Creating directory: new/deep/folder\n"), std::string::npos) << output;
  EXPECT_NE(output.find("- Deleting pre-existing file ...\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Starting up: "), std::string::npos) << output;
  ASSERT_TRUE(GameStarted());
  // The first line is the folder the game was started in. It is compared in canonical form, so a
  // temporary folder reached through a symbolic link matches too.
  std::string started = ReadFile(install / "started.txt");
  EXPECT_EQ(started.substr(0, started.find('\n')), fs::canonical(install).string());
  EXPECT_NE(started.find("/Rotfall\n1\n"), std::string::npos) << started;
}

// The folder with today's date is already taken when the updater moves "Bin" aside, so the new one
// gets " (2)" after the date and the earlier one stays as it was.
TEST_F(UpdaterTest, SecondUpdateOnTheSameDayKeepsBothBinFolders) {
  WriteFile(install / ("Bin - " + Today()) / "first.txt", "first update");
  WriteFile(install / "Bin/second.txt", "second update");
  fs::copy_file(FAKE_GAME, stage / "Rotfall");
  PackStage();
  ASSERT_EQ(RunUpdater(), 0) << output;
  EXPECT_EQ(ReadFile(install / ("Bin - " + Today()) / "first.txt"), "first update");
  EXPECT_EQ(ReadFile(install / ("Bin - " + Today() + " (2)") / "second.txt"), "second update");
  EXPECT_FALSE(fs::exists(install / "Bin"));
  EXPECT_TRUE(GameStarted());
}

TEST_F(UpdaterTest, SigtermWhileWaitingEndsWithStatusZeroChangingNothing) {
  WriteFile(install / "Rotfall", "game");
  WriteFile(install / "a.txt", "old a");
  PackEntries({{".\\a.txt", "new a"}});
  // Taken after packing, since updater.pak lies in the installation and is part of the snapshot.
  auto before = Snapshot(install);
  // With the waits: it is stopped while it gives the game time to end.
  unsetenv("ROTFALL_UPDATER_NOWAIT");
  std::string cwd = CurrentDir();
  ASSERT_EQ(::chdir(install.c_str()), 0);
  // Started by hand, because RunUpdater returns only after the program has ended and this test has
  // to signal it while it runs.
  ProcessRef p = TProcess::Create({UPDATER});
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ASSERT_TRUE(p);
  std::string first;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for the first line before signalling: SIGTERM's default action would kill a process that
  // is not yet ready to handle it. The 20 second deadline covers this loop and the one after the
  // signal together.
  while (first.empty() && p->Status() && std::chrono::steady_clock::now() < deadline) {
    if (p->IOAvailable()) first = p->ReadLine();
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(first, "Waiting for the game to end ...");
  ::kill(p->Pid(), SIGTERM);
  while ((p->Status() || p->IOAvailable()) && std::chrono::steady_clock::now() < deadline) {
    if (p->IOAvailable()) output += p->ReadLine() + "\n";
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(p->ExitCode(), 0) << output;
  // Compared as a whole: after the first line, read separately above, nothing but this message may
  // appear.
  EXPECT_EQ(output, "Update stopped.\n");
  EXPECT_EQ(Snapshot(install), before);
  EXPECT_FALSE(fs::exists(install / "started.txt"));
}

TEST_F(UpdaterTest, MissingArchiveLeavesTheInstallationUntouched) {
  WriteFile(install / "Rotfall", "game");
  WriteFile(install / "Bin/x.txt", "x");
  // Includes "Bin", so the comparison also shows that it was not renamed before the archive was
  // looked for.
  auto before = Snapshot(install);
  EXPECT_NE(RunUpdater(), 0);
  EXPECT_NE(output.find("Unable to complete update, update file could not be found!"), std::string::npos) << output;
  EXPECT_EQ(Snapshot(install), before);
}

TEST_F(UpdaterTest, BadArchiveLeavesTheInstallationUntouched) {
  std::string good;
  {
    PackEntries({{".\\a.txt", "new a"}, {".\\Rotfall", "game"}});
    good = ReadFile(install / "updater.pak");
  }
  std::string compressed;
  {
    PackEntries({{".\\a.txt", std::string(3000, 'a')}}, 1);
    compressed = ReadFile(install / "updater.pak");
    // XOR with a value other than zero is certain to change the byte, while the file keeps its
    // length.
    compressed[compressed.size() - 8] ^= 0x5a;  // inside the deflate data
  }
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;  // used when raw is empty
    std::string raw;
  };
  // The cases with bad names start with a harmless a.txt: if the updater unpacked entries while
  // still checking, the old a.txt would change and the snapshot would differ. In
  // ".\sub\..\..\outside.txt" the first ".." only undoes "sub"; the second leaves the
  // installation.
  const Case cases[] = {
      {"truncated", {}, good.substr(0, good.size() - 3)},
      {"truncated table", {}, good.substr(0, 40)},
      {"not an archive", {}, "hello"},
      {"corrupt compressed entry", {}, compressed},
      {"climbs out", {{".\\a.txt", "a"}, {"..\\outside.txt", "evil"}}, ""},
      {"climbs out inside", {{".\\a.txt", "a"}, {".\\sub\\..\\..\\outside.txt", "evil"}}, ""},
      {"absolute", {{".\\a.txt", "a"}, {(fs::path(root) / "outside.txt").string(), "evil"}}, ""},
      {"only a dot", {{".\\a.txt", "a"}, {".\\", "evil"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh installation; WriteFile makes the folder again.
    fs::remove_all(install);
    WriteFile(install / "a.txt", "old a");
    WriteFile(install / "Bin/x.txt", "x");
    if (c.raw.empty()) PackEntries(c.entries);
    else WriteFile(install / "updater.pak", c.raw);
    auto before = Snapshot(install);
    EXPECT_NE(RunUpdater(), 0) << output;
    EXPECT_NE(output.find("Unable to complete update"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unpacking"), std::string::npos) << "checked before anything changes\n" << output;
    EXPECT_EQ(Snapshot(install), before) << output;
    // The snapshot covers only the installation. The climbing names and the absolute one all lead
    // to this path, one level above it.
    EXPECT_FALSE(fs::exists(fs::path(root) / "outside.txt"));
    EXPECT_FALSE(fs::exists(install / "started.txt"));
  }
}

TEST_F(UpdaterTest, FailureHalfwayPutsBackWhatWasReplaced) {
  WriteFile(install / "a.txt", "old a");
  WriteFile(install / "blocker", "a file where the update needs a folder");
  WriteFile(install / "Bin/x.txt", "x");
  WriteFile(install / "old/folder/y.txt", "y");
  // The first three entries can be installed and the last cannot, as "blocker" is a file. Undoing
  // them takes three different steps: restore a replaced file, remove a new file with its new
  // folders, and bring back a folder that a file replaced.
  PackEntries({{".\\a.txt", "new a"},
               {".\\new\\deep\\b.txt", "new b"},
               {".\\old\\folder", "replaces a folder"},
               {".\\blocker\\c.txt", "cannot be written"}});
  auto before = Snapshot(install);
  EXPECT_NE(RunUpdater(), 0);
  // Shows that the run had really begun to install; had it stopped earlier, the unchanged snapshot
  // would prove nothing about putting files back.
  EXPECT_NE(output.find("Unpacking: new/deep/b.txt"), std::string::npos) << output;
  EXPECT_NE(output.find("Failed to create directory: blocker"), std::string::npos) << output;
  EXPECT_EQ(Snapshot(install), before) << output;
  EXPECT_FALSE(fs::exists(install / "started.txt"));
}

}  // namespace
