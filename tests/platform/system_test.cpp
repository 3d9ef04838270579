#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/System.h"
#include "TempDir.h"

namespace {

// No test of the runner may ever wait on a modal box (CI runs under Xvfb, so
// a display exists): the whole runner is headless.
[[maybe_unused]] const bool RUNNER_IS_HEADLESS = (SetHeadless(true), true);

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv {
 public:
  // A null value removes the variable. Only the pointer to the name is kept, so the name must
  // outlive this object.
  ScopedEnv(const char* name, const char* value) : _name(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. An unset
    // variable stays nullopt and is later removed, not set to empty.
    if (const char* old = std::getenv(name)) _old = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (_old) ::setenv(_name, _old->c_str(), 1);
    else ::unsetenv(_name);
  }

 private:
  const char* _name;
  std::optional<std::string> _old;
};

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTitle = AppTitle();
    SetAppTitle("Rotfall Editor");
  }
  void TearDown() override {
    // Tests here switch headless off; leaving it off would let a later test open a real box.
    SetHeadless(true);
    SetAppTitle(savedTitle);
  }
  // Runs every kind of box and checks the safe answers and the console text.
  void ExpectConsoleAnswers() {
    ::testing::internal::CaptureStderr();
    // The order of these calls must match the expected text below. Both questions are answered
    // with cancel, which is 0 for Confirm and -1 for Proceed.
    Notify("Directory structure is corrupt");
    EXPECT_EQ(Confirm("Really quit?"), 0);
    EXPECT_EQ(Proceed("Unpack it?", true), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Rotfall Editor [notice]: Directory structure is corrupt\n"
              "Rotfall Editor [question]: Really quit? (answered: cancel)\n"
              "Rotfall Editor [error]: Unpack it? (answered: cancel)\n");
  }
  std::string savedTitle;
};

TEST_F(MessageBoxTest, HeadlessBoxesWriteToTheConsoleAndTakeTheSafeAnswer) {
  SetHeadless(true);
  EXPECT_TRUE(Headless());
  ExpectConsoleAnswers();
}

TEST_F(MessageBoxTest, WithoutADisplayBoxesNeverBlock) {
  // Cleared too, because a value set on the test machine would make Headless true and the missing
  // display would not be what is tested.
  ScopedEnv noHeadless("ROTFALL_HEADLESS", nullptr);
  ScopedEnv noX("DISPLAY", nullptr);
  ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
  SetHeadless(false);
  // Headless reports only the request, so it stays false here although the boxes still go to the
  // console.
  EXPECT_FALSE(Headless());
  ExpectConsoleAnswers();
}

TEST_F(MessageBoxTest, TheEnvironmentCanAskForHeadless) {
  SetHeadless(false);
  {
    ScopedEnv on("ROTFALL_HEADLESS", "1");
    EXPECT_TRUE(Headless());
  }
  {
    // Being set is not enough: the value 0 leaves headless off.
    ScopedEnv off("ROTFALL_HEADLESS", "0");
    EXPECT_FALSE(Headless());
  }
}

TEST(AppData, FollowsXdgDataHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data/user", "/home/u", "/data/user"},
      {"/data/user/", "/home/u", "/data/user"},
      {"relative/dir", "/home/u", "/home/u/.local/share"},  // must be absolute to count
      {"", "/home/u/", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, "/", "/.local/share"},
  };
  // The rows cover trailing slashes, which must not be doubled or kept, and a home of "/", which
  // must give one leading slash.
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(AppDataFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  std::string fromUserDatabase = AppDataFolder();
  EXPECT_EQ(fromUserDatabase.substr(0, 1), "/");
  // With no HOME the start of the path depends on the machine, so only its last two parts are
  // compared.
  EXPECT_EQ(StripDir(ExtractDir(fromUserDatabase)) + "/" + StripDir(fromUserDatabase), ".local/share");
}

class OpenURLTest : public TempDirTest {
 protected:
  // The base SetUp runs first because it provides root. In the command, sh takes out as $0 and the
  // appended address as $1. Writing to a .tmp name and moving it makes the file appear complete,
  // so the polling never reads half an address.
  void SetUp() override {
    TempDirTest::SetUp();
    out = root + "/opened";
    // Stands in for xdg-open: records its last argument.
    SetURLOpener({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out});
  }
  void TearDown() override {
    SetURLOpener({"xdg-open"});
    TempDirTest::TearDown();
  }
  std::string WaitForOutput() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FileType(out) != 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // After ten seconds without a file this text makes the comparison fail instead of hanging the
    // run.
    return FileType(out) == 1 ? LoadText(out) : "(nothing)";
  }
  std::string out;
};

TEST_F(OpenURLTest, TheAddressIsOneArgumentWithoutAShell) {
  // If a shell parsed this, the part after the semicolon would create a file named evil, which the
  // last check looks for.
  std::string url = "http://example.invalid/?a=1;touch${IFS}evil&b=$(id)`x` 'q'";
  EXPECT_EQ(OpenURL(url), 1);
  EXPECT_EQ(WaitForOutput(), url);
  EXPECT_EQ(FileType("evil"), 0);
}

TEST_F(OpenURLTest, RefusedAddressesStartNothing) {
  // A leading dash could be taken as an option by the opener; the others are empty or hold a
  // newline or a zero byte.
  for (std::string bad : {std::string(""), std::string("--help"), std::string("-"), std::string("http://x/\nrm"),
                          std::string("a\0b", 3)})
    EXPECT_EQ(OpenURL(bad), 0) << bad;
  SetURLOpener({"/nonexistent/opener"});
  EXPECT_EQ(OpenURL("http://example.invalid/"), 0);
  SetURLOpener({});
  EXPECT_EQ(OpenURL("http://example.invalid/"), 0);
  EXPECT_EQ(FileType(out), 0);
}

}  // namespace
