// Argument handling, mode selection, the lock file and the exit hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Startup.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"

namespace {

using Args = std::vector<std::string>;

TEST(StartupTest, FirstArgumentSelectsTheMode) {
  struct Case { Args args; TStartMode mode; };
  const Case cases[] = {
      {{"Rotfall"}, TStartMode::Game},
      {{"Rotfall", "-server", "1"}, TStartMode::Game},
      {{"Rotfall", "-EDITOR"}, TStartMode::Editor},
      {{"Rotfall", "-convertvideos"}, TStartMode::ConvertVideos},
      {{"Rotfall", "-MeasureFont", "font.png"}, TStartMode::MeasureFont},
      // Too few entries for its row: the later rows are tried and the game runs.
      {{"Rotfall", "-measurefont"}, TStartMode::Game},
      {{"Rotfall", "-updateversion"}, TStartMode::UpdateVersion},
      {{"Rotfall", "-compile", "NODATA"}, TStartMode::Compile},
      {{"Rotfall", "-map", "-editor"}, TStartMode::Game},
      {{"Rotfall", ""}, TStartMode::Game},
      {{"Rotfall", "--help"}, TStartMode::Help},
      {{"Rotfall", "-h"}, TStartMode::Help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    EXPECT_EQ(SelectStartMode(c.args), c.mode);
  }
}

TEST(StartupTest, ArgumentsAreTrimmedEntryZeroToo) {
  Args args = {" /opt/rf/Rotfall ", "\t-editor  ", "1\r"};
  TrimArguments(args);
  EXPECT_EQ(args, (Args{"/opt/rf/Rotfall", "-editor", "1"}));
  EXPECT_EQ(SelectStartMode(args), TStartMode::Editor);
}

class StartupFilesTest : public TempDirTest {};

TEST_F(StartupFilesTest, ArgsFileIsAppendedOnceAndDeleted) {
  Put("cfg/args.cfg", " -server  1 ");
  Args args = {"Rotfall"};
  AppendArgsFile(args);
  EXPECT_EQ(args, (Args{"Rotfall", "-server", "1"}));
  EXPECT_EQ(FileType("cfg/args.cfg"), 0);
  AppendArgsFile(args);
  EXPECT_EQ(args.size(), 3u);

  // Given there, "-editor" becomes the first argument of an empty command line.
  Put("cfg/args.cfg", "-editor");
  Args bare = {"Rotfall"};
  AppendArgsFile(bare);
  EXPECT_EQ(SelectStartMode(bare), TStartMode::Editor);
}

TEST_F(StartupFilesTest, ArgsFolderIsIgnored) {
  CreateDir("cfg/args.cfg", true);
  Args args = {"Rotfall"};
  AppendArgsFile(args);
  EXPECT_EQ(args.size(), 1u);
  EXPECT_EQ(FileType("cfg/args.cfg"), 2);
}

TEST_F(StartupFilesTest, LockFileIsWrittenAndOnlyOurOwnIsDeleted) {
  CreateDir("cfg");
  WriteLockFile();
  EXPECT_EQ(Get("cfg/crash.dat"), LOCK_FILE_TEXT);
  DeleteLockFile();
  EXPECT_EQ(FileType("cfg\\crash.dat"), 0);

  // A folder in its place: writing fails quietly and nothing is removed.
  CreateDir("cfg/crash.dat");
  WriteLockFile();
  DeleteLockFile();
  EXPECT_EQ(FileType("cfg\\crash.dat"), 2);
}

// The game holds the lock while it runs; a server it starts from the same
// installation neither takes the file over nor deletes it as it ends.
TEST_F(StartupFilesTest, ALockHeldByAnotherRunIsLeftAlone) {
  CreateDir("cfg");
  Put("cfg/crash.dat", LOCK_FILE_TEXT);
  const int other = open(ResolvePath("cfg\\crash.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(LockFileHeldElsewhere());
  WriteLockFile();
  DeleteLockFile();
  EXPECT_EQ(FileType("cfg\\crash.dat"), 1) << "the other run's marker was deleted";
  close(other);

  // Left by a run that died: nobody holds it, so it is a crash's mark and
  // this run takes it over.
  EXPECT_FALSE(LockFileHeldElsewhere());
  WriteLockFile();
  EXPECT_FALSE(LockFileHeldElsewhere()) << "our own lock";
  DeleteLockFile();
  EXPECT_EQ(FileType("cfg\\crash.dat"), 0);
}

std::vector<int> hookOrder;
int HookA() { hookOrder.push_back(1); return 0; }
int HookB() { hookOrder.push_back(2); return 0; }
int HookC() { hookOrder.push_back(3); return 0; }

TEST_F(StartupFilesTest, ExitHooksRunOnceInReverseAndReleaseTheLock) {
  CreateDir("cfg");
  ClearExitHooks();
  hookOrder.clear();
  AddExitHook(HookA);
  AddExitHook(HookB);
  AddExitHook(HookC);
  WriteLockFile();
  RunExitHooks();
  RunExitHooks();
  EXPECT_EQ(hookOrder, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(FileType("cfg\\crash.dat"), 0);
  ClearExitHooks();
}

// A hook that tells the parent, through its output, that it ran.
int SayHook() {
  std::fputs("hook ran\n", stderr);
  return 0;
}

TEST_F(StartupFilesTest, ExitProgramRunsTheHooksAndAFatalEndKeepsTheLock) {
  CreateDir("cfg");
  const std::string lock = ResolvePath("cfg\\crash.dat");
  // The death tests run in a child process: the hooks and the lock are its own.
  EXPECT_EXIT(
      {
        ClearExitHooks();
        AddExitHook(SayHook);
        WriteLockFile();
        ExitProgram(3);
      },
      ::testing::ExitedWithCode(3), "hook ran");
  EXPECT_EQ(FileType(lock), 1) << "a fatal end keeps the lock: the next start reports it";
  DeleteFile("cfg\\crash.dat");
  EXPECT_EXIT(
      {
        ClearExitHooks();
        AddExitHook(SayHook);
        WriteLockFile();
        ExitProgram(0);
      },
      ::testing::ExitedWithCode(0), "hook ran");
  EXPECT_EQ(FileType(lock), 0) << "an orderly end";
  EXPECT_EXIT(
      {
        ClearExitHooks();
        AddExitHook(SayHook);
        WriteLockFile();
        std::fputs("exiting\n", stderr);
        std::exit(4);
      },
      ::testing::ExitedWithCode(4), "^exiting\n$");
  EXPECT_EQ(FileType(lock), 0) << "an orderly end, not a crash";
}

}  // namespace
