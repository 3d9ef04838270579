// Typing in the real menu screens with the shipped key bindings
// (build/game/cfg/console.cfg run through the console), keys fed as the
// window reports them: the key press, the character it types, the release.
#include "MenusAFixture.h"

#include <fstream>
#include <map>

#include "core/Console.h"
#include "frontend/OptionsScreens.h"

namespace {

const std::string SHIPPED_BINDINGS = std::string(ROTFALL_BINARY_DIR) + "/game/cfg/console.cfg";

class MenuTypingTest : public MenusATest {
 protected:
  void SetUp() override {
    MenusATest::SetUp();
    TConsole::Reset();
    std::ifstream in(SHIPPED_BINDINGS);
    ASSERT_TRUE(in) << SHIPPED_BINDINGS;
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != ';') TConsole::ExecuteCommand(line);
    ASSERT_EQ(KeyBinding(KeyFromIdent("W")), "up");
    ASSERT_EQ(KeyBinding(KeyFromIdent("S")), "down");
  }
  void TearDown() override {
    TConsole::Reset();
    MenusATest::TearDown();
  }
  // One key stroke as SDL delivers it, then a tick.
  void Stroke(int scancode, const std::string& text) {
    Feed(menu_fixtures::KeyEvent(true, scancode));
    if (!text.empty()) Type(text);
    Feed(menu_fixtures::KeyEvent(false, scancode));
    Tick();
  }
  void TypeKeys(const std::string& text) {
    for (char c : text) {
      int scancode = c == ' '               ? SDL_SCANCODE_SPACE
                     : c >= 'a' && c <= 'z' ? SDL_SCANCODE_A + (c - 'a')
                     : c == '0'             ? SDL_SCANCODE_0
                     : c >= '1' && c <= '9' ? SDL_SCANCODE_1 + (c - '1')
                     : c == '-'             ? SDL_SCANCODE_MINUS
                     : c == '.'             ? SDL_SCANCODE_PERIOD
                     : c == '@'             ? SDL_SCANCODE_2
                                            : SDL_SCANCODE_UNKNOWN;
      ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN) << c;
      Stroke(scancode, std::string(1, c));
    }
  }
  // Moves the focus with the arrow keys to element.
  void FocusByArrows(const MenuElementRef& element) {
    for (int i = 0; i < 20 && TMenuScreen::FocusedElement != element; ++i) Stroke(SDL_SCANCODE_DOWN, "");
    ASSERT_EQ(TMenuScreen::FocusedElement, element);
  }
};

}  // namespace

// Letters bound to moves, digits bound to weapon slots, "E", "T", "Q" and the
// space bar: while the box has the keyboard, each is a character.
TEST_F(MenuTypingTest, EveryPrintableKeyGoesIntoTheFocusedBoxWhateverItIsBound) {
  auto screen = std::make_shared<TLoginToAccountMenuScreen>();
  Show(screen);
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_usernameBox);
  const std::string typed = "the quick brown fox jumps over the lazy dog 0123456789-wasd.";
  TypeKeys(typed);
  EXPECT_EQ(screen->_usernameBox->Text, typed);
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_usernameBox);
  EXPECT_EQ(TMenuScreen::ActiveScreen, screen);
  EXPECT_EQ(screen->_passwordBox->Text, "");
  // The arrows still move the focus, and the password box takes its keys the same way.
  Stroke(SDL_SCANCODE_DOWN, "");
  ASSERT_EQ(TMenuScreen::FocusedElement, screen->_passwordBox);
  TypeKeys("sword s");
  EXPECT_EQ(screen->_passwordBox->Text, "sword s");
  Stroke(SDL_SCANCODE_UP, "");
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->_usernameBox);
  EXPECT_EQ(screen->_usernameBox->Text, typed);
  // Away from the boxes the bound letters move again.
  FocusByArrows(screen->_rememberBox);
  Tick();  // a keyboard's pace: the letter's key is asked for again
  Stroke(SDL_SCANCODE_S, "s");
  Tick();
  EXPECT_NE(TMenuScreen::FocusedElement, screen->_rememberBox) << "S is \"down\" on a check box";
}

// The space bar that presses "Create Profile", and more presses while the
// button flashes and the form fades in, leave the name box empty; so do the
// presses that close a message box and fall while it shrinks.
TEST_F(MenuTypingTest, SpacesPressedForButtonsAreNotTypedIntoTheNameBox) {
  auto start = std::make_shared<TLoginMenuScreen>();
  Show(start);
  FocusByArrows(start->_registerButton);
  for (int i = 0; i < 4; ++i) {
    Stroke(SDL_SCANCODE_SPACE, " ");
    Wait(150);
  }
  Wait(TMenuScreen::TRANSITION_INTERVAL + 48);
  auto form = Active<TRegisterAccountMenuScreen>();
  ASSERT_TRUE(form);
  ASSERT_EQ(TMenuScreen::FocusedElement, form->_usernameBox);
  EXPECT_EQ(form->_usernameBox->Text, "");
  TypeKeys("bob1");
  EXPECT_EQ(form->_usernameBox->Text, "bob1");

  // Confirm without a password: a message box, closed with the space bar.
  FocusByArrows(form->_okButton);
  Stroke(SDL_SCANCODE_SPACE, " ");
  Wait(400);
  ASSERT_TRUE(Box()) << "the password is missing";
  EXPECT_EQ(TMenuScreen::FocusedElement, form->_passwordBox);
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL);
  for (int i = 0; i < 3; ++i) {
    Stroke(SDL_SCANCODE_SPACE, " ");
    Wait(100);
  }
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 48);
  EXPECT_FALSE(Box());
  EXPECT_EQ(form->_passwordBox->Text, "");
  EXPECT_EQ(form->_usernameBox->Text, "bob1");
  TypeKeys("pw 1");
  EXPECT_EQ(form->_passwordBox->Text, "pw 1");
}

// The weapon keys of the shipped bindings show in Key Bindings, as every other action's.
TEST_F(MenuTypingTest, KeyBindingsShowTheShippedKeyOfEveryAction) {
  auto screen = std::make_shared<TKeyBindingMenuScreen>();
  const auto actions = TKeyBindingMenuScreen::RebindableActions();
  ASSERT_EQ(screen->_listBox->Items.size(), actions.size());
  std::map<std::string, std::string> shown;
  for (const ObjectRef& item : screen->_listBox->Items) {
    auto row = ObjectCast<TListMenuRow>(item);
    ASSERT_TRUE(row && row->Cells.size() == 2);
    shown[row->Cells[0]] = row->Cells[1];
    EXPECT_NE(row->Cells[1], "None") << row->Cells[0];
  }
  for (int slot = 1; slot <= 6; ++slot) EXPECT_EQ(shown["Weapon Slot " + std::to_string(slot)], std::to_string(slot));
  EXPECT_EQ(shown["Cycle Weapon Forward"], "Tab");
  EXPECT_EQ(shown["Cycle Weapon Backward"], "Q");
  EXPECT_EQ(shown["Interact"], "E");
  EXPECT_EQ(shown["Open Console"], "Tilde");
}
