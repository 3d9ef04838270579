/*
 * Checks path resolution and file operations that accept backslashes and any letter case on a
 * case-sensitive disk. ResolvePath turns a location into a real path under the program folder by
 * matching its parts against what the folders hold, and the queries, copies, renames and deletes
 * take the same spellings. A relative location that climbs above the base, or one with a drive
 * letter, resolves to empty text. Fixture tests write and read files below a root folder, while
 * the tests of path text work on strings alone. Lookups must also notice folder changes made after
 * earlier ones.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/Path.h"
#include "TempDir.h"

namespace {

// Tests rely on root being the program folder when they start, since relative locations are
// expected to resolve below it.
class PathTest : public TempDirTest {};

TEST_F(PathTest, ResolveMatchesEachComponentWithoutCase) {
  Put("Bin/Config/Weapons/pistol.ini", "x");
  Put("data/game.dat", "x");
  struct Case {
    const char* location;
    const char* expected;  // relative to the root
  } cases[] = {
      {"bin\\CONFIG\\weapons\\PISTOL.INI", "Bin/Config/Weapons/pistol.ini"},
      {"Bin/Config/Weapons/pistol.ini", "Bin/Config/Weapons/pistol.ini"},
      {"BIN\\config/Weapons\\", "Bin/Config/Weapons"},
      // Missing parts keep their spelling so that new files can be made.
      {"bin\\config\\NewFile.txt", "Bin/Config/NewFile.txt"},
      {"bin\\NEW\\Sub\\x.txt", "Bin/NEW/Sub/x.txt"},
      {"DATA\\Game.DAT", "data/game.dat"},
      {".\\bin\\.\\config", "Bin/Config"},
      {"bin\\weapons\\..\\config", "Bin/Config"},
      {"a\\..\\data", "data"},
  };
  // In the last row the folder a does not exist, yet a\..\data gives data: a name followed by ".."
  // cancels out without having to be on disk.
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.location), root + "/" + c.expected) << c.location;
  EXPECT_EQ(ResolvePath(""), root);
  EXPECT_EQ(ResolvePath("."), root);
  EXPECT_EQ(ResolvePath("x\\.."), root);
}

TEST_F(PathTest, ResolvePrefersTheExactSpelling) {
  // Needs a case-sensitive disk, as the two folders differ in case alone.
  Put("Data/a.txt", "upper");
  Put("data/a.txt", "lower");
  Put("data/A.txt", "lowerA");
  EXPECT_EQ(ResolvePath("data\\a.txt"), root + "/data/a.txt");
  EXPECT_EQ(ResolvePath("Data\\a.txt"), root + "/Data/a.txt");
  EXPECT_EQ(ResolvePath("data\\A.txt"), root + "/data/A.txt");
  // No exact match: the lowest name by byte order, so the pick is stable.
  EXPECT_EQ(ResolvePath("DATA\\a.TXT"), root + "/Data/a.txt");
}

// Sets a folder's change time, as file systems with coarse stamps leave it.
void SetFolderTime(const std::string& path, timespec when) {
  // The first entry is the access time and the second the modification time.
  timespec times[2] = {when, when};
  // A failed ASSERT leaves just this helper; the calling test goes on with the failure recorded.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec FolderTime(const std::string& path) {
  struct stat st;
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

TEST_F(PathTest, ResolveSeesFolderChangesAfterEarlierLookups) {
  Put("Old/Keep.txt");
  // An old stamp makes the folder look long settled, so a listing of it may be kept. The file made
  // below moves the stamp forward, and the lookup that has just missed must then succeed.
  SetFolderTime(root + "/Old", {1000000000, 0});
  EXPECT_EQ(ResolvePath("old\\KEEP.TXT"), root + "/Old/Keep.txt");
  EXPECT_EQ(ResolvePath("old\\LATER.TXT"), root + "/Old/LATER.TXT");
  Put("Old/Later.txt");
  EXPECT_EQ(ResolvePath("old\\LATER.TXT"), root + "/Old/Later.txt");
  std::filesystem::rename(root + "/Old/Later.txt", root + "/Old/Renamed.txt");
  EXPECT_EQ(ResolvePath("old\\renamed.TXT"), root + "/Old/Renamed.txt");
  EXPECT_EQ(ResolvePath("old\\LATER.TXT"), root + "/Old/LATER.TXT");
}

TEST_F(PathTest, ResolveTrustsNoListingOfAFolderThatJustChanged) {
  // A file made within the same time stamp as the last lookup leaves the
  // folder's time unchanged; a listing of a fresh folder must not be kept.
  Put("Fresh/a.txt");
  timespec stamp = FolderTime(root + "/Fresh");
  EXPECT_EQ(ResolvePath("fresh\\B.TXT"), root + "/Fresh/B.TXT");
  Put("Fresh/b.txt");
  // Putting the old stamp back imitates two changes within one clock tick. Comparing stamps alone
  // would reuse the listing without b.txt.
  SetFolderTime(root + "/Fresh", stamp);
  EXPECT_EQ(ResolvePath("fresh\\B.TXT"), root + "/Fresh/b.txt");
}

TEST_F(PathTest, RelativeLocationsNeverClimbAboveTheProgramFolder) {
  Put("inside.txt", "x");
  // Climbing is judged over the whole path: a\..\..\x goes down one level and up two. Drive
  // letters are refused with or without a slash after them.
  for (const char* bad : {"..", "..\\x", "../x", "a\\..\\..\\x", "a/../../../etc/passwd", "C:\\x", "c:x", "Z:/"}) {
    EXPECT_EQ(ResolvePath(bad), "") << bad;
    EXPECT_EQ(FileType(bad), 0) << bad;
  }
  // The process id keeps the name from clashing with another run, as the parent folder lies
  // outside this test's own root.
  std::string escapeName = "rf-escape-" + std::to_string(getpid()) + ".txt";
  EXPECT_EQ(CreateFile("..\\" + escapeName), 0);
  // Looks at the disk directly, so that a return value of 0 cannot hide a file made outside the
  // root.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path() / escapeName));
}

TEST_F(PathTest, AbsoluteLocationsPassThroughWithCaseMatching) {
  Put("Abs/File.TXT", "x");
  std::string upper = root + "/ABS/file.txt";
  EXPECT_EQ(ResolvePath(upper), root + "/Abs/File.TXT");
  std::string backslashed = upper;
  // An absolute path written with backslashes must still be taken as absolute.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(ResolvePath(backslashed), root + "/Abs/File.TXT");
  EXPECT_EQ(ResolvePath("/"), "/");
  // ".." cannot climb above the root of an absolute path.
  EXPECT_EQ(ResolvePath("/../../tmp"), "/tmp");
}

TEST_F(PathTest, ProgramFolderIsTheBaseOfRelativeLocations) {
  Put("one/f.txt", "1");
  Put("two/f.txt", "22");
  // The base is itself matched without case and loses its trailing slash.
  SetProgramFolder(root + "/ONE/");
  EXPECT_EQ(ProgramFolder(), root + "/ONE");
  SetProgramFolder(root + "/two/");
  // Two bytes tell two/f.txt from the one-byte one/f.txt.
  EXPECT_EQ(FileSize("F.TXT"), 2);
  // The sibling folder is above the program folder now.
  EXPECT_EQ(FileType("..\\one\\f.txt"), 0);
}

TEST(ProgramFile, NamesTheRunningProgram) {
  std::string file = ProgramFile();
  // Tied to the name of the test program; renaming the program breaks this check.
  EXPECT_EQ(StripDir(file), "rotfall_tests");
  EXPECT_EQ(FileType(file), 1);
  EXPECT_EQ(FileType(ExtractDir(file)), 2);
}

TEST_F(PathTest, FileQueries) {
  Put("cfg/console.cfg", "hello");
  CreateDir("empty");
  // FileType gives 2 for a folder, 1 for a file and 0 when nothing is found.
  EXPECT_EQ(FileType("cfg"), 2);
  EXPECT_EQ(FileType("CFG\\Console.cfg"), 1);
  EXPECT_EQ(FileType("cfg\\missing.cfg"), 0);
  EXPECT_EQ(FileSize("cfg\\console.cfg"), 5);
  // A folder reports 0 and a missing path -1, so a size of 0 does not prove that a file exists.
  EXPECT_EQ(FileSize("cfg"), 0);
  EXPECT_EQ(FileSize("nothing"), -1);
  EXPECT_GT(FileTime("cfg\\console.cfg"), 1500000000);
  EXPECT_EQ(FileTime("nothing"), 0);
  EXPECT_EQ(SetFileMode("cfg\\console.cfg", 0640), 1);
  EXPECT_EQ(FileMode("cfg\\console.cfg"), 0640);
  EXPECT_EQ(FileMode("nothing"), -1);
}

TEST_F(PathTest, ReadDirListsSortedNamesWithoutDots) {
  Put("d/b.txt");
  Put("d/A.txt");
  Put("d/sub/c.txt");
  EXPECT_EQ(ReadDir("D"), (std::vector<std::string>{"A.txt", "b.txt", "sub"}));
  EXPECT_TRUE(ReadDir("missing").empty());
  // A missing folder and a plain file both give an empty list, just as an empty folder would.
  EXPECT_TRUE(ReadDir("d\\b.txt").empty());
}

TEST_F(PathTest, CreateAndDeleteFolders) {
  EXPECT_EQ(CreateDir("a\\b\\c"), 0);  // parents missing
  EXPECT_EQ(CreateDir("a\\b\\c", true), 1);
  EXPECT_EQ(FileType("a/b/c"), 2);
  // The result 1 means that the folder is there afterwards. The next check makes sure that no
  // second tree was made under the new spelling.
  EXPECT_EQ(CreateDir("A\\B"), 1);  // exists already (another spelling)
  EXPECT_FALSE(std::filesystem::exists(root + "/A"));
  Put("a/b/c/f.txt", "x");
  EXPECT_EQ(DeleteDir("a"), 0);  // not empty
  EXPECT_EQ(DeleteFile("a\\b"), 0);  // a folder is not a file
  EXPECT_EQ(DeleteDir("a\\b\\c\\f.txt"), 0);  // a file is not a folder
  EXPECT_EQ(DeleteDir("A", true), 1);
  EXPECT_EQ(FileType("a"), 0);
  EXPECT_EQ(DeleteDir("a", true), 0);
}

TEST_F(PathTest, RecursiveDeleteRemovesLinksWithoutFollowingThem) {
  Put("outside/keep.txt", "keep");
  Put("victim/own.txt", "x");
  // The link sits inside the doomed folder and points at its sibling. Following it would delete
  // keep.txt.
  ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/victim/link").c_str()), 0);
  EXPECT_EQ(DeleteDir("victim", true), 1);
  EXPECT_EQ(Get("outside/keep.txt"), "keep");
}

TEST_F(PathTest, FileOperations) {
  Put("src.txt", "content");
  EXPECT_EQ(CopyFile("SRC.txt", "copy.txt"), 1);
  EXPECT_EQ(Get("copy.txt"), "content");
  // The longer old text shows that the target is cut: writing over it in place would leave
  // "contentger text".
  Put("other.txt", "old longer text");
  EXPECT_EQ(CopyFile("src.txt", "other.txt"), 1);
  EXPECT_EQ(Get("other.txt"), "content");
  EXPECT_EQ(CopyFile("missing.txt", "x.txt"), 0);
  EXPECT_EQ(CopyFile("src.txt", "nofolder\\x.txt"), 0);
  EXPECT_EQ(RenameFile("copy.txt", "moved.txt"), 1);
  EXPECT_EQ(FileType("copy.txt"), 0);
  EXPECT_EQ(Get("moved.txt"), "content");
  EXPECT_EQ(RenameFile("missing.txt", "y.txt"), 0);
  // Copying a file onto itself (in another spelling) must not empty it.
  EXPECT_EQ(CopyFile("moved.txt", "MOVED.TXT"), 0);
  EXPECT_EQ(Get("moved.txt"), "content");
  // Changing only the case renames on a case-sensitive disk too.
  EXPECT_EQ(RenameFile("moved.txt", "Moved.TXT"), 1);
  // The listing shows the real spelling on disk, which a lookup without case could not tell apart.
  EXPECT_EQ(ReadDir(""), (std::vector<std::string>{"Moved.TXT", "other.txt", "src.txt"}));
  EXPECT_EQ(RenameFile("MOVED.txt", "moved.txt"), 1);
  EXPECT_EQ(DeleteFile("MOVED.TXT"), 1);
  EXPECT_EQ(DeleteFile("moved.txt"), 0);
  EXPECT_EQ(CreateFile("new.txt"), 1);
  EXPECT_EQ(FileSize("new.txt"), 0);
  EXPECT_EQ(CreateFile("src.txt"), 1);
  EXPECT_EQ(FileSize("src.txt"), 0);  // emptied
  EXPECT_EQ(CreateFile("nofolder\\x"), 0);
}

TEST_F(PathTest, CopyDirCopiesTheTree) {
  Put("from/a.txt", "a");
  Put("from/sub/b.txt", "b");
  // The missing parent folder is created here, whereas CopyFile above fails when the target's
  // folder does not exist.
  EXPECT_EQ(CopyDir("FROM", "to\\deep"), 1);
  EXPECT_EQ(Get("to/deep/a.txt"), "a");
  EXPECT_EQ(Get("to/deep/sub/b.txt"), "b");
  EXPECT_EQ(CopyDir("missing", "x"), 0);
}

TEST_F(PathTest, ChangeDirMovesTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is saved here and restored at the end
  // for later tests.
  std::string saved = CurrentDir();
  CreateDir("Work");
  EXPECT_EQ(ChangeDir("work"), 1);
  EXPECT_EQ(CurrentDir(), std::filesystem::canonical(root + "/Work").string());
  EXPECT_EQ(ChangeDir("missing"), 0);
  // Uses the system call, so that restoring does not depend on the function being tested.
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST(PathText, StripAndExtract) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* noExt;
    const char* bare;
  } cases[] = {
      {"a\\b\\c.txt", "a\\b", "c.txt", "txt", "a\\b\\c", "c"},
      {"a/b/c.txt", "a/b", "c.txt", "txt", "a/b/c", "c"},
      {"a\\b.d/c", "a\\b.d", "c", "", "a\\b.d/c", "c"},
      {"c.tar.gz", "", "c.tar.gz", "gz", "c.tar", "c.tar"},
      {"/c", "/", "c", "", "/c", "c"},
      {"C:\\x.ini", "C:\\", "x.ini", "ini", "C:\\x", "x"},
      {"dir\\", "dir", "", "", "dir\\", ""},
      {"", "", "", "", "", ""},
  };
  // A dot counts just in the last part, so a\b.d/c has no extension, and c.tar.gz loses only .gz.
  // The folder of a file at the root keeps its slash, as in "/" and "C:\".
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractDir(c.path), c.dir) << c.path;
    EXPECT_EQ(StripDir(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractExt(c.path), c.ext) << c.path;
    EXPECT_EQ(StripExt(c.path), c.noExt) << c.path;
    EXPECT_EQ(StripAll(c.path), c.bare) << c.path;
  }
  EXPECT_EQ(StripSlash("a\\b\\"), "a\\b");
  EXPECT_EQ(StripSlash("a/b//"), "a/b");
  // A lone root slash stays, since removing it would leave an empty path.
  EXPECT_EQ(StripSlash("/"), "/");
}

TEST(PathText, EntryNamesFromArchivesMustStayInside) {
  struct Case {
    // A std::string with an explicit length keeps the zero byte; a plain C string would end at
    // "a".
    std::string name;
    bool safe;
  } cases[] = {
      {"Bin\\Config\\a.ini", true},
      {"Bin/maps/hub.map", true},
      {".\\Bin\\x", true},
      {"a..b\\c", true},
      {"", false},
      {".", false},
      {".\\", false},
      {"\\etc\\passwd", false},
      {"/etc/passwd", false},
      {"C:\\Windows\\x", false},
      {"c:x", false},
      {"..\\x", false},
      {"Bin\\..\\..\\x", false},
      {"Bin/../x", false},
      {"a\\..", false},
      {"pak::x", false},
      {"a\\b:c", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
  };
  // The rule is stricter than ResolvePath's: Bin/../x stays inside but is refused for its ".."
  // part, while a..b is an ordinary name. A colon is refused in the listed names wherever it
  // stands.
  for (const Case& c : cases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
  EXPECT_EQ(SafeEntryPath("/tmp/out/", ".\\Bin\\Config\\a.ini"), "/tmp/out/Bin/Config/a.ini");
  EXPECT_EQ(SafeEntryPath("out", "x.txt"), "out/x.txt");
  EXPECT_EQ(SafeEntryPath("/tmp/out", "..\\evil"), "");
}

}  // namespace
