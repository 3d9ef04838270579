// The options pages driven by keys on the menu fixture: a key captured by
// the rebind dialog reaches the binding table and the saved settings file,
// the audio and graphics pages write the settings record.
#include "MenuFixture.h"

#include <fstream>
#include <sstream>

#include "core/Engine.h"
#include "core/GameINIFile.h"
#include "core/Input.h"
#include "core/BitmapFont.h"
#include "platform/Audio.h"
#include "support/audio_fixtures.h"
#include "ui/MenuDialogs.h"
#include "frontend/OptionsScreens.h"

namespace {

// These tests press keys on the options pages and check what arrives in the settings record, the
// key binding table and the saved file. The engine used here counts graphics set-ups instead of
// doing them, and the modes driver supplies a fixed list of display modes, so no real window is
// touched. Pages take their starting values when they are constructed, so a test fills the record
// or the table first, then builds the page, shows it and leaves it. Sliders store while they move,
// whereas the audio device and the window settings are checked after the page is left.
class TOptionsEngine : public TGameEngine {
 public:
  int setups = 0;
  // Pre-increment makes the first call return 1 rather than 0, and the base set-up is not run, so
  // the graphics object of the test stays in place.
  int SetupGraphics() override { return ++setups; }
};

// A display that offers these modes (one of them twice, at two depths).
class TModesDriver : public TRecordingDriver {
 public:
  std::vector<TGraphicsMode> GraphicsModes() override {
    // The page is expected to fold these four modes into three choices in this order, and the
    // resolution test counts its Right presses on that.
    return {{1024, 768, 32, 60}, {1024, 768, 16, 60}, {1280, 800, 32, 60}, {1920, 1080, 32, 60}};
  }
};

class OptionsTest : public MenuTest {
 protected:
  std::shared_ptr<TOptionsEngine> engine;
  // Points into the engine's own settings record and owns nothing, so it is valid only while the
  // engine lives.
  TGameINIFile* cfg = nullptr;
  void SetUp() override {
    MenuTest::SetUp();
    engine = std::make_shared<TOptionsEngine>();
    GameEngine = engine;
    cfg = &engine->Config();
    // Keep the fixture's 320 x 240 menu screen whatever the defaults say.
    cfg->Graphics_GameWidth = 320;
    cfg->Graphics_GameHeight = 240;
  }
  // Both the global reference and the fixture's own are dropped before the base fixture is torn
  // down.
  void TearDown() override {
    GameEngine = nullptr;
    engine.reset();
    MenuTest::TearDown();
  }
  // Null when no dialog is open and also when the open one is not a message box, so tests can use
  // the result as a yes or no.
  std::shared_ptr<TMessageBoxMenuDialog> Dialog() const {
    return std::dynamic_pointer_cast<TMessageBoxMenuDialog>(TMenuScreen::ActiveDialog);
  }
  // Walks down at most 30 steps, so an element that cannot be reached ends in a failure and not an
  // endless loop. The assertion returns only from this helper; the calling test runs on after it
  // fails.
  void Focus(const MenuElementRef& e) {
    for (int i = 0; i < 30 && TMenuScreen::FocusedElement != e; ++i) Key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(TMenuScreen::FocusedElement, e);
  }
};

// A row or column out of range throws through at() and fails the test, while a row of another type
// gives an empty string.
std::string Cell(const TListMenuElement& list, size_t row, size_t column) {
  auto r = ObjectCast<TListMenuRow>(list.Items.at(row));
  return r ? r->Cells.at(column) : "";
}

TEST_F(OptionsTest, CapturedKeyRebindsTheActionAndIsSavedWithTheSettings) {
  const int space = KeyFromIdent("Space"), t = KeyFromIdent("T");
  // T is given to another action on purpose, so that the rebind has to take it away from "say" as
  // well as free Space.
  BindKey(space, "fire");
  BindKey(t, "say");
  auto screen = std::make_shared<TKeyBindingMenuScreen>();
  ASSERT_EQ(screen->_listBox->Items.size(), 21u);
  EXPECT_EQ(Cell(*screen->_listBox, 1, 0), "Fire");
  EXPECT_EQ(Cell(*screen->_listBox, 1, 1), IdentFromKey(space));
  EXPECT_EQ(Cell(*screen->_listBox, 13, 0), "Weapon Slot 1");
  // Row n of the list and entry n of this table belong to the same action. The label counts slots
  // from 1 and the command from 0, so "Weapon Slot 1" goes with "weaponslot 0".
  EXPECT_EQ(screen->_optionsInputKeyData[13].second, "console weaponslot 0");
  EXPECT_EQ(screen->_optionsInputKeyData[20].second, "console cycleweaponbackward");
  Show(screen);
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_listBox);
  Key(SDL_SCANCODE_DOWN);  // the "Fire" row
  ASSERT_EQ(screen->_listBox->SelectedIndex, 1);
  Key(SDL_SCANCODE_SPACE);
  ASSERT_TRUE(screen->_rebindDialog);
  EXPECT_EQ(screen->_rebindDialog->Text, "Please press the key you wish to rebind the action 'Fire' to.");
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 20);
  // T stays down across one tick, so that the dialog has a frame in which to see it, and is
  // released before the wait for closing.
  Hold(SDL_SCANCODE_T, true);
  Tick();
  Hold(SDL_SCANCODE_T, false);
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 20);
  EXPECT_FALSE(screen->_rebindDialog) << "cleared once closed";
  EXPECT_EQ(KeyFromAction("fire"), t);
  EXPECT_EQ(KeyBinding(space), "") << "the old key of fire is free";
  EXPECT_EQ(KeyFromAction("say"), 0) << "talk lost its key";
  EXPECT_EQ(Cell(*screen->_listBox, 1, 1), "T");
  EXPECT_EQ(Cell(*screen->_listBox, 8, 1), "T") << "the talk row shows its old key until the page is built again";
  // Only a newly built page reads the table again; an action without a key then shows the name
  // given to key 0.
  EXPECT_EQ(Cell(*std::make_shared<TKeyBindingMenuScreen>()->_listBox, 8, 1), IdentFromKey(0));

  // The engine's shutdown: the table into the record, the record into the file.
  engine->SaveKeys();
  const std::string path = root + "/auto.ini";
  ASSERT_EQ(engine->Config().SaveConfig(path), 1);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // A binding is saved as key, bar, action. The second search has no key in front, so it would
  // find "say" under whatever key it had been left on.
  EXPECT_NE(text.str().find("T|fire"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("|say"), std::string::npos);
  TGameINIFile reread;
  reread.Load(path);
  // The live table is emptied first, so the final check can pass only if the binding really came
  // back from the file.
  UnBindAll();
  // Only the key list is taken over from the reread record; the engine's other settings stay as
  // they were.
  engine->_configFile->Keys_Key = reread.Keys_Key;
  engine->LoadKeys();
  EXPECT_EQ(KeyFromAction("fire"), t);
}

TEST_F(OptionsTest, ARebindCancelledWithoutAKeyChangesNothing) {
  const int f = KeyFromIdent("F");
  BindKey(f, "interact");
  auto screen = std::make_shared<TKeyBindingMenuScreen>();
  Show(screen);
  // Nine steps from row 0 reach row 9, the one for "interact".
  for (int i = 0; i < 9; ++i) Key(SDL_SCANCODE_DOWN);
  ASSERT_EQ(screen->_listBox->SelectedIndex, 9);
  Key(SDL_SCANCODE_SPACE);
  ASSERT_TRUE(screen->_rebindDialog);
  // Key 0 stands for nothing captured. It is set by hand, so the close that follows must leave the
  // binding alone.
  screen->_rebindDialog->Key = 0;
  TMenuScreen::CloseDialog();
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 20);
  EXPECT_FALSE(screen->_rebindDialog);
  EXPECT_EQ(KeyFromAction("interact"), f);
  EXPECT_EQ(Cell(*screen->_listBox, 9, 1), "F");
}

// The outputs listed are the machine's own: the default, then each device
// OpenAL Soft reports (here its wave writer); the setting holds the chosen
// device, and names it knows no device by (its default "audio", an older
// driver's name) stay the default, so leaving the page changes nothing.
TEST_F(OptionsTest, AudioPageWritesVolumesAndAsksForARestartOnceForANewDriver) {
  // Comes before the devices are listed, because the test needs at least one device besides the
  // default.
  fixtures::ProcessWaveOutput();
  const std::vector<std::string> devices = AudioOutputDevices();
  ASSERT_FALSE(devices.empty()) << "OpenAL Soft reports its wave writer";
  std::vector<std::string> shown{"Default"};
  // The page shows escaped names, so brackets in a device name are not read as markup; the setting
  // is compared with the plain name further down.
  for (const std::string& device : devices) shown.push_back(EscapeBBCode(device));
  cfg->Audio_Driver = "FMOD";
  cfg->Audio_BGMVolume = 0.5f;
  cfg->Audio_SFXVolume = 0.25f;
  auto audio = std::make_shared<TAudioMenuScreen>();
  EXPECT_EQ(audio->_driverBox->Choices, shown);
  EXPECT_EQ(audio->_driverBox->SelectedIndex, 0);
  EXPECT_FLOAT_EQ(audio->_sfxBox->Value, 0.25f);
  Show(audio);
  Focus(audio->_bgmBox);
  Hold(SDL_SCANCODE_RIGHT, true);
  Tick(10);
  Hold(SDL_SCANCODE_RIGHT, false);
  Tick();
  // Only the direction is checked, because the distance moved depends on how long the key was
  // held.
  EXPECT_GT(audio->_bgmBox->Value, 0.5f);
  EXPECT_FLOAT_EQ(cfg->Audio_BGMVolume, audio->_bgmBox->Value) << "stored while the slider moves";

  // A device: stored and announced only when the page is left.
  Focus(audio->_driverBox);
  Key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(cfg->Audio_Driver, "FMOD");
  EXPECT_FALSE(Dialog());
  Focus(audio->_backButton);
  Key(SDL_SCANCODE_SPACE);
  Wait(400);
  auto box = Dialog();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Title, "Restart Required");
  EXPECT_EQ(box->Text, "Audio driver changes will not take effect until the game has been restarted.");
  // Choice 0 is the default, so one step right is choice 1, which is devices[0].
  EXPECT_EQ(cfg->Audio_Driver, devices[0]);
  TMenuScreen::CloseDialog();
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 20);

  // In again and out without a change: no notice.
  auto again = std::make_shared<TAudioMenuScreen>();
  EXPECT_EQ(again->_driverBox->SelectedIndex, 1);
  Show(again);
  // Called directly, this runs the page's leaving code without a transition. The setting already
  // names the selected device, so nothing counts as changed.
  again->Deactivate();
  EXPECT_FALSE(Dialog());

  // Back to the default: the setting's own default name.
  again->_driverBox->SelectedIndex = 0;
  again->Deactivate();
  ASSERT_TRUE(Dialog());
  EXPECT_EQ(cfg->Audio_Driver, "audio");
  TMenuScreen::CloseDialog();
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 20);

  // Names no device goes by select the default and leave the setting alone.
  for (const char* name : {"audio", "Null", "", "No Such Device"}) {
    cfg->Audio_Driver = name;
    auto page = std::make_shared<TAudioMenuScreen>();
    EXPECT_EQ(page->_driverBox->SelectedIndex, 0) << name;
    // Compared by name, "Null" would differ from the default's "audio" and raise the notice, so an
    // untouched choice has to count as no change.
    page->Deactivate();
    EXPECT_FALSE(Dialog()) << name;
    EXPECT_EQ(cfg->Audio_Driver, name);
  }
}

TEST_F(OptionsTest, ResolutionChoiceSetsTheAspectAndLeavingRecreatesTheWindow) {
  auto modes = std::make_shared<TModesDriver>();
  graphics = std::make_shared<TGraphics>(modes, nullptr, TGraphicsSettings{640, 480, 0, 60, 0});
  // The driver must be installed before the page is built, since the page has its list of modes as
  // soon as it is constructed.
  SetGraphics(graphics);
  cfg->Graphics_Width = 1024;
  cfg->Graphics_Height = 768;
  cfg->Graphics_Aspect = "16:9";
  cfg->Graphics_Depth = 32;
  auto screen = std::make_shared<TGraphicsMenuScreen>();
  EXPECT_EQ(screen->_resolutionBox->Choices,
            (std::vector<std::string>{"1024 x 768", "1280 x 800", "1920 x 1080"}));
  EXPECT_EQ(screen->_resolutionBox->SelectedIndex, 0);
  // The stored aspect is shown as it is, although 1024 x 768 is 4:3; only a change of resolution
  // recalculates it.
  EXPECT_EQ(screen->_aspectBox->Choices[size_t(screen->_aspectBox->SelectedIndex)], "16:9");
  EXPECT_EQ(screen->_depthBox->SelectedIndex, 2);
  Show(screen);
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_resolutionBox);
  // Three steps right visit 1280 x 800, 1920 x 1080 and, by wrapping round, 1024 x 768 again.
  for (const char* aspect : {"16:10", "16:9", "4:3"}) {
    Key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(screen->_aspectBox->Choices[size_t(screen->_aspectBox->SelectedIndex)], aspect)
        << screen->_resolutionBox->Choices[size_t(screen->_resolutionBox->SelectedIndex)];
  }
  Key(SDL_SCANCODE_RIGHT);  // 1280 x 800
  // Two steps down from the resolution box reach the depth box, where Left goes from index 2 to
  // index 1.
  Key(SDL_SCANCODE_DOWN);
  Key(SDL_SCANCODE_DOWN);
  Key(SDL_SCANCODE_LEFT);  // 16bit full screen
  Focus(screen->_backButton);
  Key(SDL_SCANCODE_SPACE);
  Wait(400);
  // Size and depth both changed, yet the graphics are set up only once, on leaving.
  EXPECT_EQ(engine->setups, 1);
  EXPECT_EQ(cfg->Graphics_Width, 1280);
  EXPECT_EQ(cfg->Graphics_Height, 800);
  EXPECT_EQ(cfg->Graphics_Aspect, "16:10");
  EXPECT_EQ(cfg->Graphics_Depth, 16);
}

// A window size the display does not list as a mode is kept by a visit
// to the page: it is offered and selected, not replaced by the first mode.
TEST_F(OptionsTest, AWindowSizeThatIsNoModeIsKeptByAVisit) {
  auto modes = std::make_shared<TModesDriver>();
  graphics = std::make_shared<TGraphics>(modes, nullptr, TGraphicsSettings{640, 480, 0, 60, 0});
  SetGraphics(graphics);
  cfg->Graphics_Width = 960;
  cfg->Graphics_Height = 720;
  auto screen = std::make_shared<TGraphicsMenuScreen>();
  // Stops the test on an index of -1, which the cast below would turn into a huge one.
  ASSERT_GE(screen->_resolutionBox->SelectedIndex, 0);
  EXPECT_EQ(screen->_resolutionBox->Choices.at(size_t(screen->_resolutionBox->SelectedIndex)), "960 x 720");
  Show(screen);
  Focus(screen->_backButton);
  Key(SDL_SCANCODE_SPACE);
  Wait(400);
  EXPECT_EQ(engine->setups, 0);
  EXPECT_EQ(cfg->Graphics_Width, 960);
  EXPECT_EQ(cfg->Graphics_Height, 720);
}

TEST_F(OptionsTest, CheckBoxesAloneAreStoredWithoutRecreatingTheWindow) {
  cfg->Graphics_Smooth = 0;
  cfg->Graphics_Shaders = 1;
  // A width that no usual mode has, so that any rewrite of the size on leaving would show.
  cfg->Graphics_Width = 1234;
  auto screen = std::make_shared<TGraphicsMenuScreen>();
  Show(screen);
  Focus(screen->_smoothBox);
  Key(SDL_SCANCODE_SPACE);
  Key(SDL_SCANCODE_DOWN);
  Key(SDL_SCANCODE_SPACE);
  Focus(screen->_backButton);
  Key(SDL_SCANCODE_SPACE);
  Wait(400);
  // The flag stays 0 because check boxes do not need a new window; their values are stored all the
  // same.
  EXPECT_EQ(screen->_changed, 0);
  EXPECT_EQ(engine->setups, 0);
  EXPECT_EQ(cfg->Graphics_Smooth, 1);
  EXPECT_EQ(cfg->Graphics_Shaders, 0);
  EXPECT_EQ(cfg->Graphics_Width, 1234) << "no display modes: the window size stays";
}

TEST_F(OptionsTest, AspectOfAResolution) {
  const struct {
    int w, h;
    const char* aspect;
  } cases[] = {{1280, 800, "16:10"}, {1920, 1080, "16:9"}, {1024, 768, "4:3"}, {1366, 768, "16:9"}, {800, 600, "4:3"}};
  for (const auto& c : cases) EXPECT_EQ(TGraphicsMenuScreen::AspectFor(c.w, c.h), c.aspect) << c.w << "x" << c.h;
  int w = 0, h = 0;
  // Spaces around the text are accepted; text without numbers is refused through the return value.
  EXPECT_TRUE(TGraphicsMenuScreen::ParseResolution(" 1280 x 800 ", w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  EXPECT_FALSE(TGraphicsMenuScreen::ParseResolution("", w, h));
  EXPECT_FALSE(TGraphicsMenuScreen::ParseResolution("wide", w, h));
}

TEST_F(OptionsTest, OptionsMenuDescribesTheFocusedButton) {
  auto screen = std::make_shared<TOptionsMenuScreen>();
  Show(screen);
  EXPECT_EQ(screen->_descriptionTextBox->Text,
            "Re-bind the games controls to your own preferences.\n\nSupport is available for keyboard, mouse and "
            "joystick.");
  // Moving the focus is enough to change the description; the button is pressed only afterwards.
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(screen->_descriptionTextBox->Text, "Configure how audio is played within the game.");
  Key(SDL_SCANCODE_SPACE);
  Wait(400);
  EXPECT_TRUE(std::dynamic_pointer_cast<TAudioMenuScreen>(TMenuScreen::ActiveScreen));
}

}  // namespace
