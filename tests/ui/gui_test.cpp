// The dormant widget toolkit in a real window: SDL mouse, key and text
// events pushed into the window's queue and read back the way the engine
// reads them, then the manager's tick. Also the manager as the game runs
// it: an empty list, touched only for the resolution switch.
#include "MenuFixture.h"

#include "core/Log.h"
#include "frontend/Wiring.h"

namespace {

// Each input helper only puts an event in SDL's queue; the toolkit notices nothing until Step
// pumps it through. A test therefore queues what belongs to one tick, calls Step, and then reads
// the widget's fields. Every event carries this window's id, as a real one would.
class GUITest : public MenuTest {
 protected:
  bool UseWindow() const override { return true; }
  void SetUp() override {
    MenuTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be asked about again
    // before the lines below run.
    if (IsSkipped()) return;
    // Opening a window queues events of its own. They are thrown away here so that the first Step
    // sees just what the test pushed.
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
    InitializeLog("gui.Log");
  }
  void TearDown() override {
    DeinitializeLog();
    MenuTest::TearDown();
  }
  uint32_t WindowID() const { return SDL_GetWindowID(graphics->Window()->Handle()); }
  // SDL copies the event into its queue, so the caller's local may go out of scope at once. A
  // result of 1 means it was queued; 0 means a filter dropped it, and a negative value is an
  // error.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  void MouseTo(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowID();
    e.motion.x = x, e.motion.y = y;
    Push(e);
  }
  void Button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowID();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x, e.button.y = y;
    Push(e);
  }
  void KeyTo(bool down, SDL_Scancode code) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowID();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    Push(e);
  }
  void Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WindowID();
    // SDL's text event has a small fixed buffer. snprintf keeps the terminator and cuts longer
    // text, so long input has to be pushed in several calls.
    snprintf(e.text.text, sizeof e.text.text, "%s", text);
    Push(e);
  }
  // One pass as the engine makes it: window events into the input layer, the poll, the toolkit's tick.
  void Step(int n = 1, int ms = 16) {
    for (int i = 0; i < n; ++i) {
      std::vector<TWindowEvent> events;
      graphics->Window()->PollEvents(events);
      for (auto& e : events) InputEvent(e);
      PollInput();
      TGUIManager::Update();
      // Time moves after the tick, so the first tick of a Step runs at the current time and the
      // last of n ticks runs (n - 1) * ms later. The repeat timings in the tests below count on
      // this.
      clock->Advance(ms);
    }
  }
  // A click: press, a tick, release, a tick.
  void Click(int x, int y) {
    MouseTo(x, y);
    Button(true, x, y);
    Step();
    Button(false, x, y);
    Step();
  }
  // The press, the move and the release each get their own tick, so the toolkit sees the button go
  // down at the start, a move while it is held, and the release at the end point.
  void Drag(int x0, int y0, int x1, int y1) {
    MouseTo(x0, y0);
    Button(true, x0, y0);
    Step();
    MouseTo(x1, y1);
    Step();
    Button(false, x1, y1);
    Step();
  }
};

}  // namespace

TEST_F(GUITest, NothingCreatedLeavesTheGameResolution) {
  ResetServices();
  Services().Content = CreateGameContentService();
  // Starting from 640 by 480 makes the switch back visible; from 320 by 240 the checks below would
  // hold even if nothing had happened.
  EmulateResolution(640, 480, 0);
  Services().Content->UpdateClient();  // the client tick the engine runs
  EXPECT_TRUE(TGUIManager::Controls().empty());
  EXPECT_EQ(GraphicsWidth(), 320) << "switched back to the game's virtual size";
  EXPECT_EQ(GraphicsHeight(), 240);
  TGUIManager::Render();
  EXPECT_TRUE(TGUIManager::PointerImage) << "the pointer image is in the archive";
  // Drawing with an empty list must leave the virtual size alone as well.
  EXPECT_EQ(GraphicsWidth(), 320);
}

TEST_F(GUITest, PushButtonClicksOnlyWhenReleasedOverIt) {
  auto window = TGUIWindow::Create(100, 100, 200, 120, nullptr, "Test");
  auto ok = TButton::Create(20, 20, 80, 24, window, "Ok", TButton::PUSH);
  int clicks = 0;
  ok->OnClick = [&] { ++clicks; };
  float bx, by;
  ok->AbsolutePosition(bx, by);
  EXPECT_EQ(bx, 120);
  // A child's y is counted from below the title bar, so the bar's height is added to 100 + 20. Its
  // x has no such offset: 100 + 20 = 120.
  EXPECT_EQ(by, 100 + 20 + window->TitleBarHeight());
  Click(int(bx) + 10, int(by) + 10);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ok->State, 1);
  Step();
  EXPECT_EQ(ok->State, 0) << "State is 1 only for the tick of the click";
  // Pressed over it, released elsewhere: no click.
  Drag(int(bx) + 10, int(by) + 10, int(bx) + 150, int(by) + 60);
  // The release was 150 pixels right of and 60 below the corner of a button only 80 by 24, so the
  // count stays at the one earlier click.
  EXPECT_EQ(clicks, 1);
}

// Adding the panel's 10, 10 to the children's offsets gives corners at 20, 20 for the check box,
// 20, 50 for A and 20, 70 for B. Each click lands five pixels in from one of them.
TEST_F(GUITest, CheckAndRadioButtons) {
  auto panel = TPanel::Create(10, 10, 300, 200, nullptr, 1);
  auto check = TButton::Create(10, 10, 100, 16, panel, "Sound", TButton::CHECKBOX);
  auto a = TButton::Create(10, 40, 100, 16, panel, "A", TButton::RADIO);
  auto b = TButton::Create(10, 60, 100, 16, panel, "B", TButton::RADIO);
  auto other = TPanel::Create(320, 10, 200, 200, nullptr, 0);
  auto c = TButton::Create(10, 10, 100, 16, other, "C", TButton::RADIO);
  // Set by hand so that there is something to lose: if the radio group were not limited to one
  // parent, choosing A or B would clear it.
  c->State = 1;
  Click(25, 25);
  EXPECT_EQ(check->State, 1);
  Click(25, 25);
  EXPECT_EQ(check->State, 0);
  Click(25, 55);
  EXPECT_EQ(a->State, 1);
  Click(25, 75);
  EXPECT_EQ(a->State, 0);
  EXPECT_EQ(b->State, 1);
  EXPECT_EQ(c->State, 1) << "radio buttons of another parent are left alone";
}

TEST_F(GUITest, TextBoxTypingCaretAndLimit) {
  auto box = TTextBox::Create(50, 50, 200, 60, nullptr);
  box->MaxLength = 8;
  Step();
  Text("abc");
  Step();
  EXPECT_EQ(box->Text, "") << "typing before a click goes nowhere";
  Click(60, 60);
  // Everything typed from here on depends on the box having the focus, so the test stops if the
  // click did not give it.
  ASSERT_EQ(box->_active, 1);
  Text("hello");
  Step();
  EXPECT_EQ(box->Text, "hello");
  EXPECT_EQ(box->_carrotPosition, 5);
  // Arrows move the caret: once on the press, then every 100 ms while held.
  KeyTo(true, SDL_SCANCODE_LEFT);
  Step();
  EXPECT_EQ(box->_carrotPosition, 4);
  // The press was handled at time 0 and these ticks run at 16 to 80 ms, too early for a repeat.
  // The next two run at 96 and 112 ms, and the second of them passes 100 ms and moves the caret
  // once more.
  Step(5);  // 80 ms
  EXPECT_EQ(box->_carrotPosition, 4);
  Step(2);
  EXPECT_EQ(box->_carrotPosition, 3);
  KeyTo(false, SDL_SCANCODE_LEFT);
  Step();
  Text("XY[]");  // inserted at the caret, up to 8 characters
  Step();
  EXPECT_EQ(box->Text.size(), 8u);
  // The caret stood at 3, between "hel" and "lo". Five characters leave room for three, so "XY["
  // goes in and the "]" is dropped.
  EXPECT_EQ(box->Text, "helXY[lo");
  // Press and release arrive in the same tick, and the stroke must still count. The caret is at 6,
  // just after the "[", so that is the character removed.
  KeyTo(true, SDL_SCANCODE_BACKSPACE);
  KeyTo(false, SDL_SCANCODE_BACKSPACE);
  Step();
  EXPECT_EQ(box->Text, "helXYlo");
  // Enter makes a new line in a box of several lines; up goes back to the same column.
  box->MaxLength = -1;
  // Backspace left the caret at 5. It is moved to the end, 7, so that Enter adds a line rather
  // than splitting the text.
  box->_carrotPosition = int(box->Text.size());
  KeyTo(true, SDL_SCANCODE_RETURN);
  KeyTo(false, SDL_SCANCODE_RETURN);
  Text("z");
  Step();
  // Nine characters, one more than the old limit. Enter and the letter came in one tick, and the
  // line break goes in first.
  EXPECT_EQ(box->Text, "helXYlo\nz");
  KeyTo(true, SDL_SCANCODE_UP);
  Step();
  KeyTo(false, SDL_SCANCODE_UP);
  Step();
  EXPECT_EQ(box->_carrotPosition, 1) << "after the first character of the line above";
  // Clicking elsewhere ends the typing.
  Click(400, 400);
  EXPECT_EQ(box->_active, 0);
  Text("q");
  Step();
  EXPECT_EQ(box->Text, "helXYlo\nz");
}

TEST_F(GUITest, TextBoxCaretBlinksAndClickPlacesIt) {
  auto box = TTextBox::Create(50, 50, 200, 24, nullptr);
  box->Style = 0;
  box->Text = "abcdef";
  float cx, cy;
  box->_carrotPosition = 3;
  box->CaretPosition(cx, cy);
  // CaretPosition measures from inside the border, so the border is added back to reach window
  // pixels. One pixel right of the gap after "abc" is still nearest to position 3.
  Click(50 + box->_borderSize + int(cx) + 1, 60);
  EXPECT_EQ(box->_carrotPosition, 3);
  int shown = box->_showCarrot;
  Step(32);  // 512 ms
  EXPECT_NE(box->_showCarrot, shown);
  // One line only: Enter types nothing and up/down do not move the caret.
  KeyTo(true, SDL_SCANCODE_RETURN);
  KeyTo(false, SDL_SCANCODE_RETURN);
  KeyTo(true, SDL_SCANCODE_DOWN);
  Step();
  KeyTo(false, SDL_SCANCODE_DOWN);
  Step();
  EXPECT_EQ(box->Text, "abcdef");
  EXPECT_EQ(box->_carrotPosition, 3);
}

// Dragging by 100 pixels moves the value by 5 of a range of 10, so the bar travels about 200
// pixels of the 208.
TEST_F(GUITest, SliderDragIsClampedToItsRange) {
  auto slider = TSlider::Create(100, 100, 208, 20, nullptr);
  slider->MinimumValue = 10;
  slider->MaximumValue = 20;
  slider->Value = 10;
  int barY = 100 + 10;
  // Asked anew for each drag because the bar moves with the value. Both calls in the first drag
  // are evaluated before it starts, so its end is exactly 100 pixels from its start.
  auto onBar = [&] { return 100 + int(slider->BarPosition()) + 4; };
  Drag(onBar(), barY, onBar() + 100, barY);
  EXPECT_NEAR(slider->Value, 15, 0.01);
  Drag(onBar(), barY, 600, barY);
  EXPECT_EQ(slider->Value, 20);
  Drag(onBar(), barY, 0, barY);
  EXPECT_EQ(slider->Value, 10);
  Drag(250, barY, 50, barY);  // not on the bar: nothing moves
  EXPECT_EQ(slider->Value, 10);
}

TEST_F(GUITest, WindowDragsFoldsAndCloses) {
  auto window = TGUIWindow::Create(100, 100, 200, 120, nullptr, "Drag me");
  auto label = TLabel::Create(10, 10, 100, 16, window, "inside");
  Drag(150, 105, 250, 155);
  // The grab at y 105 is five pixels into the title bar, and the window follows the mouse by the
  // same 100 and 50 pixels.
  EXPECT_EQ(window->X, 200);
  EXPECT_EQ(window->Y, 150);
  // The close box folds the window to its title bar, and unfolds it.
  int closeX = 200 + 200 - 6 - 5, closeY = 150 + window->TitleBarHeight() / 2;
  // The window now spans x 200 to 400, which puts the click at 389, halfway down the title bar.
  Click(closeX, closeY);
  EXPECT_EQ(window->FakeInvisible, 1);
  Click(closeX, closeY);
  EXPECT_EQ(window->FakeInvisible, 0);
  // This field decides what the close box does: with 0 the same click closes the window instead of
  // folding it.
  window->CloseToggleVisible = 0;
  Click(closeX, closeY);
  EXPECT_EQ(window->Closed, 1);
  EXPECT_TRUE(TGUIManager::Controls().empty()) << "the window and its children leave the list";
  EXPECT_EQ(label->Disposed, 1);
}

TEST_F(GUITest, ModalWindowTakesAllInput) {
  auto back = TGUIWindow::Create(0, 0, 300, 300, nullptr, "Back");
  // A check box keeps its state after the click, so it can be read later; a push button's state
  // would be gone after one tick.
  auto button = TButton::Create(10, 10, 80, 20, back, "Under", TButton::CHECKBOX);
  // The modal window starts at x 350 and the other ends at 300. The click on the button is refused
  // because of the modal state, not because something covers it.
  auto modal = TGUIWindow::Create(350, 0, 200, 100, nullptr, "Modal");
  modal->BeginModel();
  EXPECT_EQ(TGUIManager::ModalWindow, modal);
  float bx, by;
  button->AbsolutePosition(bx, by);
  Click(int(bx) + 5, int(by) + 5);
  EXPECT_EQ(button->State, 0);
  modal->Dispose();
  // A modal window left set after its disposal would go on blocking all other controls.
  EXPECT_EQ(TGUIManager::ModalWindow, nullptr);
  Click(int(bx) + 5, int(by) + 5);
  EXPECT_EQ(button->State, 1);
}

TEST_F(GUITest, ListViewSelectsTheClickedRowAndScrolls) {
  auto list = TListView::Create(100, 100, 200, 100, nullptr);
  list->AddHeader("Name", 120);
  list->AddHeader("Ping", 60);
  for (int i = 0; i < 12; ++i) list->AddItem({"Server " + std::to_string(i), "50"});
  Step();
  // Twelve rows of 16 make 192; less the list's height of 100, plus 16, the maximum is 108.
  EXPECT_EQ(list->_vScroll->MaximumValue, 12 * 16 - 100 + 16);
  int top = 100 + list->_borderSize + list->HeaderHeight();
  Click(150, top + 2 * 16 + 8);
  EXPECT_EQ(list->SelectedIndex, 2);
  // The scroll bar's lower step button scrolls one row.
  Click(100 + 200 - 8, 100 + 100 - 8);
  EXPECT_EQ(list->_vScroll->Value, 16);
  Click(150, top + 2 * 16 + 8);
  // The click is at the same point as before. With the rows moved up by 16, row 3 now lies where
  // row 2 was.
  EXPECT_EQ(list->SelectedIndex, 3);
  Click(150, top - 2);  // the header is no row
  EXPECT_EQ(list->SelectedIndex, 3);
}

TEST_F(GUITest, ScrollbarStepsPagesAndDrags) {
  auto bar = TScrollbar::Create(100, 100, 16, 200, nullptr, 1);
  bar->MaximumValue = 100;
  // The upper step button would take the value from 0 to -1.
  Click(108, 108);
  EXPECT_EQ(bar->Value, 0) << "clamped at the bottom of the range";
  Click(108, 100 + 200 - 8);
  EXPECT_EQ(bar->Value, 1);
  // The track pages by the large step, repeating every 50 ms while held.
  MouseTo(108, 250);
  Button(true, 108, 250);
  Step();
  EXPECT_EQ(bar->Value, 11);
  // These ticks come 16, 32, 48 and 64 ms after the press, so only the last passes 50 ms and one
  // more page of 10 is added.
  Step(4);  // 64 ms
  EXPECT_EQ(bar->Value, 21);
  Button(false, 108, 250);
  Step();
  // Dragging the bar to the end of the track reaches the maximum.
  int barMid = 100 + int(bar->BarPosition() + bar->BarLength() / 2);
  Drag(108, barMid, 108, 400);
  // The drag ended at y 400, well past the bar's end at 300, and the value stops at the maximum.
  EXPECT_EQ(bar->Value, 100);
}

TEST_F(GUITest, ComboBoxOpensAListAndTakesTheClickedRow) {
  auto combo = TComboBox::Create(100, 100, 150, 20, nullptr);
  combo->Items = {"Easy", "Normal", "Hard"};
  Click(110, 110);
  ASSERT_TRUE(combo->_showingMenu);
  EXPECT_EQ(combo->_showingMenu->Height, TComboBox::MENU_HEIGHT);
  // The list hangs directly below the combo box, which ends at 120. Past its border, 16 skips
  // "Easy" and 8 reaches the middle of the "Normal" row.
  Click(120, 100 + 20 + combo->_showingMenu->_borderSize + 16 + 8);
  EXPECT_FALSE(combo->_showingMenu);
  EXPECT_EQ(combo->SelectedIndex, 1);
  EXPECT_EQ(combo->Text, "Normal");
  Click(110, 110);
  ASSERT_TRUE(combo->_showingMenu);
  Click(500, 400);  // outside: closed, unchanged
  EXPECT_FALSE(combo->_showingMenu);
  EXPECT_EQ(combo->SelectedIndex, 1);
  EXPECT_EQ(TGUIManager::Controls().size(), 1u) << "the list went with it";
}

TEST_F(GUITest, TabberShowsOnlyTheSelectedPage) {
  auto tabber = TTabber::Create(50, 50, 400, 200, nullptr);
  auto video = tabber->AddPage("Video");
  auto sound = tabber->AddPage("A much longer caption");
  EXPECT_EQ(tabber->TabWidth(0), 50) << "at least 50 pixels";
  EXPECT_GT(tabber->TabWidth(1), 50);
  EXPECT_EQ(video->Panel->IsVisible, 1);
  EXPECT_EQ(sound->Panel->IsVisible, 0);
  // The first tab is 50 wide, so x is 50 + 50 + 10 = 110, ten pixels into the second tab.
  Click(50 + tabber->TabWidth(0) + 10, 60);
  EXPECT_EQ(tabber->SelectedIndex, 1);
  EXPECT_EQ(video->Panel->IsVisible, 0);
  EXPECT_EQ(sound->Panel->IsVisible, 1);
}

TEST_F(GUITest, ReadyMadeDialogs) {
  // The last argument chooses the buttons: 2 gives a second one, captioned "No", while the box
  // made with 1 below has no CancelButton at all. ReturnState tells which was pressed, 1 for OK
  // and 2 for the other.
  auto box = TMessageBox::Create("Delete the map?", "Editor", 2);
  EXPECT_NE(Get("gui.Log").find("Creating message box(Editor): Delete the map?"), std::string::npos);
  ASSERT_TRUE(box->CancelButton);
  EXPECT_EQ(box->CancelButton->Text, "No");
  float x, y;
  box->CancelButton->AbsolutePosition(x, y);
  Click(int(x) + 5, int(y) + 5);
  EXPECT_EQ(box->ReturnState, 2);
  EXPECT_EQ(box->Closed, 1);
  EXPECT_TRUE(TGUIManager::Controls().empty());

  auto ok = TMessageBox::Create("Saved.", "Editor", 1);
  EXPECT_FALSE(ok->CancelButton);
  ok->OkButton->AbsolutePosition(x, y);
  Click(int(x) + 5, int(y) + 5);
  EXPECT_EQ(ok->ReturnState, 1);

  auto progress = TProgressBox::Create("Uploading", "Mod");
  progress->UpdateState("Half way", 0.5f);
  EXPECT_EQ(progress->Label->Text, "Half way");
  EXPECT_EQ(progress->ProgressBar->Value, 0.5f);

  auto input = TInputBox::Create("Name?", "Map");
  // No click comes first: unlike a bare text box, the dialog's box takes typing as soon as it is
  // made, even with the progress box still open.
  Text("bunker");
  Step();
  EXPECT_EQ(input->InputBox->Text, "bunker");
  input->OkButton->AbsolutePosition(x, y);
  Click(int(x) + 5, int(y) + 5);
  EXPECT_EQ(input->Window->Closed, 1);
  // The answer can still be read after the dialog has closed.
  EXPECT_EQ(input->InputBox->Text, "bunker");
}

TEST_F(GUITest, ScrollingTextRestartsBelowTheBox) {
  auto scroll = TTextScrollBox::Create(10, 10, 100, 40, nullptr, "one\ntwo");
  scroll->OffsetIncrement = 5;
  int height = TGUIManager::ControlFont->TextHeight("one\ntwo", 1);
  int steps = 0;
  // The limit turns a text that never restarts into a failed check instead of an endless loop.
  while (scroll->Offset >= 0 && steps < 1000) {
    Step();
    ++steps;
  }
  EXPECT_EQ(scroll->Offset, -40);
  // At five pixels a tick, the whole height of the text must have scrolled by before the restart
  // at minus the box's height of 40.
  EXPECT_GE(steps * 5, height);
  TGUIManager::Render();  // draws every control without failing
}
