/*
 * Writes real log files in a temporary folder and reads them back to check their exact text. The
 * tests cover level prefixes, the header with its hidden passwords, a file that cannot be opened,
 * unique file names and the fatal level that ends the process. The log, the arguments and the
 * program file are shared by the whole process, so the fixture saves and restores them around each
 * test.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/AppArgs.h"
#include "core/Log.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "platform/TempDir.h"

namespace {

class LogTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    savedArgs = AppArgs();
    savedFile = AppFile();
    SetAppFile(root + "/Rotfall");
  }
  void TearDown() override {
    // Closed before the folder is removed. Some tests have closed the log already or never opened
    // it, so this call must cope with both.
    DeinitializeLog();
    SetAppArgs(savedArgs);
    SetAppFile(savedFile);
    TempDirTest::TearDown();
  }
  std::vector<std::string> savedArgs;
  std::string savedFile;
};

TEST_F(LogTest, LevelsPrefixTheLineWithoutABlank) {
  SetAppArgs({"./Rotfall"});
  InitializeLog("a.Log");
  Log("x", 2);
  Log("e", 1);
  Log("i", 3);
  Log("seven", 7);
  Log("default");
  std::string text = Get("a.Log");
  // The leading line break pins the first prefix to the start of a line. Levels 3, 7 and the
  // default carry no prefix.
  EXPECT_NE(text.find("\r\n[WARNING]x\r\n[ERROR]e\r\ni\r\nseven\r\ndefault\r\n"), std::string::npos) << text;
  DeinitializeLog();
  EXPECT_FALSE(LogOpen());
  Log("after close", 3);
  // The closing line is 14 characters long with its line end; finding it last shows that the entry
  // logged after closing was not written.
  EXPECT_EQ(Get("a.Log").substr(Get("a.Log").size() - 14), "Closing log.\r\n");
}

// The header names the program and every argument; a password's values
// never reach the file.
TEST_F(LogTest, HeaderListsArgumentsWithPasswordsHidden) {
  // Hiding goes on until the next argument with a dash: after the second -password both 6 and 7
  // are masked, and -server ends it.
  SetAppArgs({"./Rotfall", "-password", "hunter2", "-port", "9000", "-password", "letmein", "other", "-server", "1"});
  InitializeLog("h.Log");
  std::string text = Get("h.Log");
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("Rotfall\r\n\r\nLog initalized on ", 0), 0u) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("Log initalized on \\d\\d [A-Z][a-z]{2} \\d{4}, \\d\\d:\\d\\d:\\d\\d\\.\r\n")));
  EXPECT_NE(text.find("AppArgs[0]: ./Rotfall\r\nAppArgs[1]: -password\r\nAppArgs[2]: ***\r\nAppArgs[3]: -port\r\n"
                      "AppArgs[4]: 9000\r\nAppArgs[5]: -password\r\nAppArgs[6]: ***\r\nAppArgs[7]: ***\r\n"
                      "AppArgs[8]: -server\r\nAppArgs[9]: 1\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("letmein"), std::string::npos);
}

TEST_F(LogTest, UnopenableFileLeavesTheLogClosed) {
  InitializeLog("no\\such\\dir\\x.Log");
  EXPECT_FALSE(LogOpen());
  EXPECT_EQ(Log("nothing", 1), 0);
}

TEST_F(LogTest, FileNamesAreMadeUniqueWithinTheSameSecond) {
  std::string name = LogFileName();
  EXPECT_TRUE(std::regex_match(name, std::regex("logs\\\\Rotfall \\d\\d_[A-Z][a-z]{2}_\\d{4} \\d\\d_\\d\\d_\\d\\d\\.Log"))) << name;
  Put("logs/Rotfall x.Log");
  Put("logs/Rotfall x_2.Log");
  // The plain name and _2 are taken, so counting goes on to _3.
  EXPECT_EQ(UniqueFileName("logs\\Rotfall x", ".Log"), "logs\\Rotfall x_3.Log");
  EXPECT_EQ(UniqueFileName("logs\\Rotfall y", ".Log"), "logs\\Rotfall y.Log");
  EXPECT_EQ(UniqueFileName("logs\\Rotfall y", ".Log"), "logs\\Rotfall y_2.Log");  // the first call claimed it
  // The folder does not exist, and the name comes back without a number.
  EXPECT_EQ(UniqueFileName("nofolder\\x", ".Log"), "nofolder\\x.Log");
}

TEST_F(LogTest, FatalEntryEndsTheProgramWithAnErrorStatus) {
  SetHeadless(true);  // the error box would wait for a click
  // The statement runs in a child process, so the exit does not end the test run; the pattern is
  // matched against what the child wrote to standard error.
  EXPECT_EXIT(Log("boom", 0), ::testing::ExitedWithCode(1), "\\[FATAL\\]boom");
}

}  // namespace
