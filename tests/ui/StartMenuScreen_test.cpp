// The start menu: its routes, the automatic connection, the mod prompt and
// the mod's installation beside an open archive of the same name.
#include "MenusAFixture.h"

#include <filesystem>

#include "core/BitmapFont.h"
#include "core/Pak.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "frontend/GameMenuScreen.h"
#include "frontend/JoinScreens.h"

namespace {

// These tests drive the start menu by showing a screen, acting on a button or prompt, then
// checking which screen is active, which dialog is open and which files exist under the test root.
// Network, hooks and engine state are shared between tests, so they are reset before and after
// each one. The recorder writes the loading texts into a list, which is how a test sees that a
// connection was attempted. Target naming and installation are static calls and are tested without
// showing a screen.
class StartMenuTest : public MenusATest {
 protected:
  void SetUp() override {
    MenusATest::SetUp();
    ASSERT_EQ(ENet_Initialize(), 1);
    TNetwork::Reset();
    ResetNetworkHooks();
    // The auto-connect test waits once and then expects the refusal box, so an unanswered attempt
    // has to give up quickly.
    TNetwork::ConnectTimeout = 100;
    SetGameStateHost(&recorder);
    menuState = std::make_shared<TMainMenuState>();
    engine->_state = menuState;
  }
  void TearDown() override {
    // This global is not the fixture's loadingFinished, whose name differs only in case. The first
    // test sets it to 1, and it must not carry over into the next one.
    LoadingFinished = 0;
    TNetwork::Reset();
    ResetNetworkHooks();
    MenusATest::TearDown();
  }
  std::vector<std::string> loading;
  int loadingFinished = 0;
  // Declared after the two members it is built on, so they exist before it and outlive it.
  menus_a::TLoadingRecorder recorder{loading, loadingFinished};
  std::shared_ptr<TMainMenuState> menuState;
};

TEST_F(StartMenuTest, ButtonsLeadOnAndTheEventIsRaisedOncePerRun) {
  LoadingFinished = 1;
  auto start = std::make_shared<TStartMenuScreen>();
  Show(start);
  EXPECT_EQ(TStartMenuScreen::MainMenuEventRaised, 1);
  EXPECT_EQ(start->_quitButton->Text, "Log Out");
  EXPECT_EQ(std::count(start->Elements.begin(), start->Elements.end(), start->_updateProgBar), 0)
      << "the download bar only shows during a download";
  Act(start->_startButton);
  EXPECT_TRUE(Active<TGameMenuScreen>());
  start = std::make_shared<TStartMenuScreen>();
  Show(start);
  Act(start->_quitButton);
  EXPECT_TRUE(Active<TLoginMenuScreen>());
  // Screens of this build that are not here yet: the start menu stays.
  start = std::make_shared<TStartMenuScreen>();
  Show(start);
  if (!TTypeId::ForName("TCreditsMenuScreen")) {
    Act(start->_creditsButton);
    EXPECT_EQ(TMenuScreen::ActiveScreen, start);
  }
}

TEST_F(StartMenuTest, AutoConnectTakesAPortOrTheGamePortOncePerRun) {
  const struct {
    const char* setting;
    const char* target;
  } cases[] = {{"127.0.0.1", "127.0.0.1:4242"}, {"127.0.0.1:27000", "127.0.0.1:27000"}};
  engine->Config().Game_Port = 4242;
  for (const auto& c : cases) {
    loading.clear();
    engine->Config().Game_AutoConnect = c.setting;
    auto start = std::make_shared<TStartMenuScreen>();
    start->Activate(0);
    Wait(TMenuScreen::TRANSITION_INTERVAL + 48);
    ASSERT_EQ(loading.size(), 1u) << c.setting;
    EXPECT_EQ(loading[0], std::string("Connecting to ") + c.target + "...");
    // The attempt empties the setting, so the later wait must not add a second loading text.
    EXPECT_EQ(engine->Config().Game_AutoConnect, "");
    ASSERT_TRUE(Box());
    EXPECT_EQ(Box()->Text, TJoinMenuScreen::RefusalText(2));
    CloseBox();
    EXPECT_EQ(TMenuScreen::ActiveScreen, start) << "a failed connection leaves the start menu";
    Wait(100);
    EXPECT_EQ(loading.size(), 1u) << "one attempt";
  }
}

TEST_F(StartMenuTest, ModPromptNoClosesYesDownloadsAndAFailedDownloadSaysSo) {
  auto start = std::make_shared<TStartMenuScreen>();
  Show(start);
  // The main-menu state reaches the prompt by name.
  const TValue args[] = {TValue(std::string("Sewers")), TValue(std::string("http://127.0.0.1:1/mods/sewers.rfmod")),
                         TValue(std::string("2"))};
  // Invoked through the type's method table, so renaming the method or changing its three string
  // parameters (name, location, version) breaks this call even where direct calls are adapted.
  start->GetType().FindMethod("DownloadModPrompt")->Invoke(*start, args);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Title, "Download Mod?");
  EXPECT_NE(Box()->Text.find("\n\nName: Sewers\nVersion: 2\n"), std::string::npos);
  // Button 1 is No and leaves no downloader behind; button 0, used further down, is Yes and starts
  // the download.
  CloseBox(1);
  EXPECT_FALSE(start->_modMessageBox);
  EXPECT_FALSE(start->_modDownloader);

  start->DownloadModPrompt("Sewers", "http://127.0.0.1:1/mods/sewers.rfmod", "2");
  CloseBox(0);
  int restarts = 0;
  TStartMenuScreen::RestartGame = [&] { ++restarts; };
  // The download to a closed port fails at once: the failure box, the buttons back.
  Tick();
  ASSERT_TRUE(Box());
  // A search that must match at position 0 is a prefix test; the reason after the blank line is
  // left open.
  EXPECT_EQ(Box()->Text.rfind("Failed to download MOD\n\n", 0), 0u);
  EXPECT_EQ(start->_modDownloadFailed, 1);
  EXPECT_FALSE(start->_modDownloader);
  EXPECT_EQ(std::count(start->Elements.begin(), start->Elements.end(), start->_startButton), 1);
  EXPECT_EQ(std::count(start->Elements.begin(), start->Elements.end(), start->_updateLabel), 0);
  CloseBox();
  EXPECT_EQ(restarts, 0) << "closing the failure box restarts nothing";
  EXPECT_FALSE(std::filesystem::exists(root + "/Data/Mod/sewers.rfmod"));
}

// The mod's name and version come from the server: drawn as they are,
// their brackets print and start no markup.
TEST_F(StartMenuTest, ModPromptEscapesTheServersTexts) {
  auto start = std::make_shared<TStartMenuScreen>();
  Show(start);
  start->DownloadModPrompt("[c=9,9,9]Evil", "http://127.0.0.1:1/mods/evil.rfmod", "[img=pak::x.png]");
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text.find("[c=9"), std::string::npos) << Box()->Text;
  EXPECT_EQ(Box()->Text.find("[img="), std::string::npos) << Box()->Text;
  // The two checks above would also pass if the names were dropped, so this one requires both in
  // their escaped form.
  EXPECT_NE(Box()->Text.find("Name: " + EscapeBBCode("[c=9,9,9]Evil") + "\nVersion: " + EscapeBBCode("[img=pak::x.png]")),
            std::string::npos);
  CloseBox(1);
}

TEST_F(StartMenuTest, ModTargetKeepsTheDownloadInTheModFolder) {
  const struct {
    const char *location, *target;
  } cases[] = {
      {"http://mods.example/files/Sewers.rfmod", "Data\\Mod\\Sewers.rfmod"},
      {"http://mods.example/get/abc.zip?x=1#frag", "Data\\Mod\\abc.rfmod"},
      {"http://mods.example/", ""},
      {"http://mods.example/..", ""},
      {"http://mods.example/a\\..\\..", ""},
  };
  // The last path segment loses its query, fragment and extension, so "abc.zip?x=1#frag" gives
  // "abc.rfmod". A location with no file name, with "..", or with backslashes in that segment
  // gives an empty target.
  for (const auto& c : cases) EXPECT_EQ(TStartMenuScreen::ModTarget(c.location), c.target) << c.location;
}

TEST_F(StartMenuTest, InstallingAModBacksUpTheOldOneAndClosesItsArchive) {
  Put("Data/Mod/Sewers.rfmod", "old mod");
  PakRef open = TPakFile::New();
  // Differs from the install target in letter case, slashes and leading folder, so the archive is
  // found only if the comparison ignores these.
  open->SourceURL = root + "/Data/Mod/sewers.RFMOD";
  // Counted after the archive is opened, so closing it must bring the count to one less.
  const size_t before = PakFileList().size();
  TBank data(std::vector<uint8_t>{'n', 'e', 'w', '!', '!'});
  // The length 4 is below the bank's five bytes, so only "new!" is written and the last byte is
  // left out.
  EXPECT_EQ(TStartMenuScreen::InstallMod("Data\\Mod\\Sewers.rfmod", data, 4), 1);
  EXPECT_EQ(Get("Data/Mod/Sewers.rfmod"), "new!");
  EXPECT_EQ(Get("Data/Mod/Sewers.rfmod.old"), "old mod");
  EXPECT_EQ(PakFileList().size(), before - 1) << "the archive of the same name was closed";
  EXPECT_EQ(TStartMenuScreen::InstallMod("Data\\Mod\\Sewers.rfmod", data, 0), 0) << "an empty download";
  EXPECT_EQ(TStartMenuScreen::InstallMod("Data\\Mod\\Sewers.rfmod", data, 99), 0) << "a length past the data";
  // Both refused installs return 0 before touching the installed file.
  EXPECT_EQ(Get("Data/Mod/Sewers.rfmod"), "new!");
}

}  // namespace
