// The menu widgets and dialogs driven by keys and typed text through the
// input layer: button flashes, text box editing, check boxes, choice boxes,
// sliders, progress labels, list selection and scrolling, tab strips, and the
// message, key-capture and text-entry dialogs.
#include "MenuFixture.h"

#include "ui/MenuDialogs.h"
#include "ui/MenuDraw.h"
#include "ui/MenuElements.h"

using menu_fixtures::TProbeScreen;

namespace {

// Drives the menu widgets and dialogs through simulated keys and typed text, then checks their
// state, the events that reach a probe screen, the sounds played and the draws recorded by the
// driver. A test builds its elements on the shared screen, calls Focus to show it and start from
// empty logs, and then sends keys or lets fake time pass. DialogTest adds a screen with a button
// beneath the dialog, so it can also be checked that keys meant for the dialog leave that button's
// focus alone.
class ElementTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    screen = std::make_shared<TProbeScreen>();
  }
  // Shows the screen with the element focused.
  void Focus(const MenuElementRef& e) {
    // The screen is shown before the element gets the focus. A few ticks let that settle, and the
    // logs are emptied last so the counts in a test start at zero.
    Show(screen);
    TMenuScreen::FocusElement(e);
    Tick(3);
    screen->Events.clear();
    sounds.clear();
  }
  // Elements are created with a plain pointer to this screen, so it has to outlive their use in a
  // test.
  std::shared_ptr<TProbeScreen> screen;
};

}  // namespace

TEST_F(ElementTest, ButtonReportsOnePressAfterItsFlash) {
  auto button = TButtonMenuElement::Create("Go", 100, 100, 100, 16, screen.get(), nullptr);
  // A second button gives the Down key below somewhere to go; without it the unchanged focus would
  // prove nothing.
  TButtonMenuElement::Create("Other", 100, 120, 100, 16, screen.get(), nullptr);
  Focus(button);
  // Taken before the key is sent, so the 300 ms in the loop below are counted from the press or
  // slightly earlier.
  int pressed = MilliSecs();
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(button->_selecting, 1);
  EXPECT_EQ(CountSound("select.wav"), 1);
  EXPECT_EQ(TMenuScreen::CursorEnabled, 0);
  // Flashing: pressed frame first, then every other 50 ms.
  driver->Draws.clear();
  TMenuScreen::RenderActive();
  Key(SDL_SCANCODE_SPACE);  // a second press during the flash
  Key(SDL_SCANCODE_DOWN);   // and "down": the focus stays
  EXPECT_EQ(TMenuScreen::FocusedElement, button);
  // The press is reported only once the flash is over: no event may arrive up to 300 ms, and one
  // more tick has to bring it.
  while (MilliSecs() - pressed <= 300) {
    EXPECT_EQ(screen->Count(EVENT_MENUACTION), 0) << MilliSecs() - pressed;
    Tick();
  }
  Tick();
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, button), 1);
  EXPECT_EQ(TMenuScreen::CursorEnabled, 1);
  // Long enough for another whole flash, so a second press that had been queued during the first
  // would show up here.
  Wait(600);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, button), 1) << "exactly one press";
}

TEST_F(ElementTest, ButtonFlashAlternatesThePressAndPlainFrames) {
  auto button = TButtonMenuElement::Create("Go", 100, 100, 100, 16, screen.get(), nullptr);
  Focus(button);
  Key(SDL_SCANCODE_SPACE);
  const TImageFrame* frames[2] = {nullptr, nullptr};
  for (int phase = 0; phase < 2; ++phase) {
    // Sets the start of the flash back by 10 ms and then by 60 ms, which lands in the first and in
    // the second 50 ms phase without running the clock.
    button->_selectTimer = MilliSecs() - phase * 50 - 10;
    driver->Draws.clear();
    button->Render(1, 100, 100, 100, 16);
    ASSERT_FALSE(driver->Draws.empty());
    // The button's own picture is drawn first, so the first draw tells which frame was chosen.
    frames[phase] = driver->Draws[0].Frame;
  }
  EXPECT_NE(frames[0], frames[1]);
  TPlatformImage* img;
  int f;
  ASSERT_TRUE(MenuMedia().ButtonPress->ResolveFrame(0, img, f));
  EXPECT_EQ(frames[0], img->Frame(f, *driver));
}

TEST_F(ElementTest, TextBoxEditing) {
  auto box = TTextBoxMenuElement::Create(100, 100, 120, 16, screen.get());
  auto next = TButtonMenuElement::Create("Next", 100, 120, 100, 16, screen.get(), nullptr);
  Focus(box);
  Type("ab");
  Tick();
  EXPECT_EQ(box->Text, "ab");
  // One event for each typed character; the three backspaces below bring the count to 5 although
  // the last finds nothing to delete.
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, box), 2);
  EXPECT_EQ(CountSound("char.wav"), 2);
  Key(SDL_SCANCODE_BACKSPACE);
  Key(SDL_SCANCODE_BACKSPACE);
  Key(SDL_SCANCODE_BACKSPACE);  // on empty text: still an event and a sound
  EXPECT_EQ(box->Text, "");
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, box), 5);
  EXPECT_EQ(CountSound("char.wav"), 5);
  // Brackets never form markup; Tab and Escape are not text.
  Type("[c=255,0,0]x");
  Key(SDL_SCANCODE_TAB);
  Key(SDL_SCANCODE_ESCAPE);
  // Typed brackets are stored as two substitute bytes. The literal is split after \xF3 because the
  // c that follows is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(box->Text, "\xF3" "c=255,0,0\xF2" "x");
  EXPECT_EQ(box->Text, EscapeBBCode("[c=255,0,0]x"));
  // Enter passes the focus on.
  Key(SDL_SCANCODE_RETURN);
  EXPECT_EQ(TMenuScreen::FocusedElement, next);
  Type("zz");
  Tick();
  EXPECT_EQ(box->Text, EscapeBBCode("[c=255,0,0]x")) << "only the focused box takes typing";
}

TEST_F(ElementTest, TextBoxOptions) {
  auto box = TTextBoxMenuElement::Create(100, 100, 120, 16, screen.get());
  Focus(box);
  // With this off, Enter keeps the focus and sends a text-enter event instead of moving to the
  // next element.
  box->ShiftFocusOnEnter = 0;
  Key(SDL_SCANCODE_RETURN);
  EXPECT_EQ(TMenuScreen::FocusedElement, box);
  EXPECT_EQ(screen->Count(EVENT_MENUTEXTENTER, box), 1);
  // Letters, digits and the underscore pass; the space, the hyphen and the exclamation mark are
  // dropped as they are typed.
  box->StripSpecial = 1;
  Type("a b-c_1!");
  Tick();
  EXPECT_EQ(box->Text, "abc_1");
  // The fill character changes what is shown, one per character of text, while Text keeps the real
  // value. An empty text shows nothing.
  box->FillChar = "*";
  box->Text = "abc";
  EXPECT_EQ(box->ShownText(), "***");
  box->Text = "";
  EXPECT_EQ(box->ShownText(), "");
  box->ReadOnly = 1;
  Type("q");
  Tick();
  EXPECT_EQ(box->Text, "");
}

TEST_F(ElementTest, LongTextKeepsItsEndInView) {
  auto box = TTextBoxMenuElement::Create(100, 100, 60, 16, screen.get());
  Focus(box);
  Type("short");
  Tick();
  // Where the first glyph lands (the frame's nine pieces come first).
  auto firstGlyph = [&] {
    driver->Draws.clear();
    box->Render(1, 100, 100, 60, 16);
    // With no glyph drawn there are at most nine draws, and -1 makes the comparison fail rather
    // than read past the end.
    return driver->Draws.size() > 9 ? driver->Draws[9].X : -1.0f;
  };
  // The box starts at 100 and is 60 wide, so its middle is at 130 and the text begins half its
  // width to the left.
  EXPECT_FLOAT_EQ(firstGlyph(), 100 + 30 - float(MenuTextWidth("short") / 2)) << "centred";
  Type("andmuchlongerthanthebox");
  Tick();
  // Right-aligned, ending 5 pixels before the right edge.
  EXPECT_FLOAT_EQ(firstGlyph(), 100 + 60 - float(MenuTextWidth(box->Text) + 5));
}

TEST_F(ElementTest, CheckBoxTogglesWithoutAnEvent) {
  auto check = TCheckBoxMenuElement::Create("Sound", 100, 100, 100, 16, screen.get());
  Focus(check);
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(check->Checked, 1);
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(check->Checked, 0);
  EXPECT_EQ(CountSound("select.wav"), 2);
  // The owner of a check box has to read Checked itself, as no menu action tells it of a change.
  EXPECT_EQ(screen->Count(EVENT_MENUACTION), 0);
}

TEST_F(ElementTest, ChoiceBoxWrapsBothWays) {
  auto combo = TComboMenuElement::Create(100, 100, 100, 16, screen.get());
  auto empty = TComboMenuElement::Create(100, 120, 100, 16, screen.get());
  for (const char* c : {"Low", "Medium", "High"}) combo->AddItem(c, nullptr);
  Focus(combo);
  // Starting from the first choice, Left wraps to index 2, and the last Right wraps from 2 back to
  // 0.
  struct Step {
    int scancode, selected;
  } steps[] = {{SDL_SCANCODE_LEFT, 2}, {SDL_SCANCODE_LEFT, 1}, {SDL_SCANCODE_RIGHT, 2}, {SDL_SCANCODE_RIGHT, 0}};
  for (const Step& s : steps) {
    Key(s.scancode);
    EXPECT_EQ(combo->SelectedIndex, s.selected);
  }
  EXPECT_EQ(TMenuScreen::FocusedElement, combo) << "sideways keys stay in the box";
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, combo), 4);
  EXPECT_EQ(CountSound("click.wav"), 4);
  // The highlight ends a fixed time after the tick that handled the key, which lies one 16 ms step
  // before the present time.
  EXPECT_EQ(combo->_highlightRightTimer, MilliSecs() - 16 + TComboMenuElement::HIGHLIGHT_DURATION);
  // Choices added without data still get a slot, so both lists keep the same indices.
  ASSERT_EQ(combo->ChoicesMetaData.size(), 3u);

  // No choices: -1 and nothing drawn, no failure.
  TMenuScreen::FocusElement(empty);
  Tick(2);
  Key(SDL_SCANCODE_LEFT);
  EXPECT_EQ(empty->SelectedIndex, -1);
  driver->Draws.clear();
  empty->Render(1, 100, 120, 100, 16);
  // Nine pieces of the frame and two arrows, with no draw for a choice text.
  size_t frameAndArrows = 9 + 2;
  EXPECT_EQ(driver->Draws.size(), frameAndArrows);
  Key(SDL_SCANCODE_RIGHT);
  // Right counts up from -1 to 0 even though there are no choices, so an index of 0 doesn't prove
  // that a choice exists.
  EXPECT_EQ(empty->SelectedIndex, 0);
}

TEST_F(ElementTest, SliderStepsAndClamps) {
  auto slider = TSliderMenuElement::Create(100, 100, 100, 16, screen.get());
  TButtonMenuElement::Create("after", 100, 130, 100, 16, screen.get(), nullptr);
  Focus(slider);
  Hold(SDL_SCANCODE_RIGHT, true);
  Tick(10);
  // Compared loosely because small float steps add up; the end of the range below is compared
  // exactly, so the clamp has to land on 1 itself.
  EXPECT_NEAR(slider->Value, 0.6f, 1e-4);
  Tick(60);
  EXPECT_EQ(slider->Value, 1.0f) << "stops at exactly 1";
  EXPECT_EQ(TMenuScreen::FocusedElement, slider) << "the focus never leaves sideways";
  Hold(SDL_SCANCODE_RIGHT, false);
  // Starting at the lower end, the value can't move, yet five held ticks still send five events.
  slider->Value = 0;
  screen->Events.clear();
  Hold(SDL_SCANCODE_LEFT, true);
  Tick(5);
  Hold(SDL_SCANCODE_LEFT, false);
  EXPECT_EQ(slider->Value, 0.0f);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, slider), 5) << "one event per tick, even at the end";
}

TEST_F(ElementTest, ProgressLabels) {
  // A progress bar may be made without a parent screen, and it never takes the focus.
  auto bar = TProgressMenuElement::Create(10, 10, 100, 16, nullptr);
  EXPECT_EQ(bar->CanFocus, 0);
  EXPECT_EQ(bar->Parent, nullptr);
  bar->Value = 7.9f;
  // The value is cut, not rounded, so 7.9 reads as 7. A text of its own replaces the numbers.
  EXPECT_EQ(bar->Label(), "[o]7/100[/o]");
  bar->Text = "Loading";
  EXPECT_EQ(bar->Label(), "[o]Loading[/o]");
  // An empty range draws an empty bar.
  bar->MinValue = bar->MaxValue = 5;
  SetAlpha(1);
  // Minimum and maximum are equal here, so the share to fill has no range to divide by; the test
  // asks only that drawing gets through it.
  bar->Render(1, 10, 10, 100, 16);
}

TEST_F(ElementTest, ListSelectionScrollsAPageAtATime) {
  auto list = TListMenuElement::Create(40, 40, 200, 80, screen.get());
  auto after = TButtonMenuElement::Create("after", 40, 130, 100, 16, screen.get(), nullptr);
  list->AddColumn("Name", 0.6f);
  list->AddColumn("Ping", 0.4f);
  ASSERT_EQ(list->itemHeight, MenuTextHeight(" ") + 2);
  // Cleared after the columns were added, so the column widths remain but the header takes no
  // room.
  list->ColumnNames.clear();  // no header row: four rows fit in 80 pixels
  for (int i = 0; i < 10; ++i) list->AddItem(TListMenuRow::Create({"Row " + std::to_string(i), "10"}));
  Focus(list);
  // A frame is drawn before the page size is checked and before keys rely on it for scrolling.
  TMenuScreen::RenderActive();
  ASSERT_EQ(list->ItemsPerPage, 4);
  // Three steps reach row 3, the last of the four visible rows 0 to 3, so nothing scrolls yet.
  for (int i = 0; i < 3; ++i) Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(list->SelectedIndex, 3);
  EXPECT_EQ(list->ItemOffset, 0);
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(list->SelectedIndex, 4);
  EXPECT_EQ(list->ItemOffset, 1) << "rows 1 to 4 shown";
  // The cursor points at the selected row.
  int rowTop = int(40 + 8 + 2);
  // Row 4 with an offset of 1 is the fourth row on screen, so the cursor sits three row heights
  // below the first, at the middle of the row.
  EXPECT_FLOAT_EQ(TMenuScreen::CursorTargetY, float(rowTop + list->itemHeight / 2 + 3 * list->itemHeight));
  // From row 4 five more steps reach row 9, the last; the focus has to stay in the list until
  // then.
  for (int i = 0; i < 5; ++i) Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(list->SelectedIndex, 9);
  EXPECT_EQ(TMenuScreen::FocusedElement, list);
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(TMenuScreen::FocusedElement, after) << "down on the last row moves on";
  TMenuScreen::FocusElement(list);
  Tick(2);
  // Nine steps up lead back to row 0, and the offset has to follow to 0 as well.
  for (int i = 0; i < 9; ++i) Key(SDL_SCANCODE_UP);
  EXPECT_EQ(list->SelectedIndex, 0);
  EXPECT_EQ(list->ItemOffset, 0);
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, list), 1);
  list->Clear();
  EXPECT_TRUE(list->Items.empty());
}

TEST_F(ElementTest, ListRowsThatAreNotRowsDrawEmpty) {
  auto list = TListMenuElement::Create(40, 40, 200, 80, screen.get());
  list->AddColumn("Name", 1.0f);
  auto count = [&] {
    driver->Draws.clear();
    list->Render(1, 40, 40, 200, 80);
    return driver->Draws.size();
  };
  // The draws of the list without rows, as the measure for rows that should add nothing.
  size_t header = count();
  list->AddItem(std::make_shared<TMenuScreen>());  // not a row
  list->AddItem(nullptr);
  EXPECT_EQ(count(), header);
  list->AddItem(TListMenuRow::Create({"abc"}));
  EXPECT_GT(count(), header);
  int drawnRows = 0;
  // The callback is run for all three entries, including the null one and the one that isn't a
  // row, so a callback has to check the object it is given.
  list->OnRenderItem = [&](TListMenuElement&, const ObjectRef&, int, float, float, float, float) { ++drawnRows; };
  count();
  EXPECT_EQ(drawnRows, 3);
}

TEST_F(ElementTest, TabStripWrapsAndPointsAtTheSelectedTab) {
  auto tabs = TTabberMenuElement::Create({"Video", "Audio", "Keys"}, 40, 40, 240, 16, screen.get());
  Focus(tabs);
  // From the first tab Left wraps to the last. The cursor then points 3 pixels left of that tab,
  // whose start is found by adding the text widths of the two tabs before it and 13 pixels for
  // each.
  Key(SDL_SCANCODE_LEFT);
  EXPECT_EQ(tabs->SelectedIndex, 2);
  EXPECT_FLOAT_EQ(TMenuScreen::CursorTargetX,
                  40 - 3 + float(MenuTextWidth("Video") + 13 + MenuTextWidth("Audio") + 13));
  Key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(tabs->SelectedIndex, 0);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, tabs), 2);
  EXPECT_EQ(CountSound("click.wav"), 2);
  EXPECT_EQ(TMenuScreen::FocusedElement, tabs);
}

TEST_F(ElementTest, CanvasReportsPressesAndKeepsTheFocusWhileSelected) {
  auto canvas = TCanvasMenuElement::Create(40, 40, 100, 60, screen.get());
  auto after = TButtonMenuElement::Create("after", 40, 130, 100, 16, screen.get(), nullptr);
  int painted = 0;
  canvas->OnRender = [&](TCanvasMenuElement&, float, float, float, float, float) { ++painted; };
  Focus(canvas);
  TMenuScreen::RenderActive();
  EXPECT_EQ(painted, 1);
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, canvas), 1);
  EXPECT_EQ(canvas->Selected, 0) << "not selectable by default";
  // Once selecting is allowed, Space switches Selected on and off. While it is on, Down stays with
  // the canvas; after the second Space it moves on to the button.
  canvas->CanSelect = 1;
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(canvas->Selected, 1);
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(TMenuScreen::FocusedElement, canvas);
  Key(SDL_SCANCODE_SPACE);
  Key(SDL_SCANCODE_DOWN);
  EXPECT_EQ(TMenuScreen::FocusedElement, after);
}

TEST_F(ElementTest, DisposeLeavesTheScreen) {
  auto a = TButtonMenuElement::Create("a", 0, 0, 10, 10, screen.get(), nullptr);
  auto b = TButtonMenuElement::Create("b", 0, 20, 10, 10, screen.get(), nullptr);
  // Disposing takes the element out of the screen's list and clears its parent, though the test
  // still holds it.
  a->Dispose();
  EXPECT_EQ(screen->Elements, (std::vector<MenuElementRef>{b}));
  EXPECT_EQ(a->Parent, nullptr);
  // This screen was never shown, so the fixture's reference is the last one and the screen is
  // destroyed here, while b lives on through the test's own reference.
  screen.reset();
  EXPECT_EQ(b->Parent, nullptr) << "a screen that goes clears its elements' parent";
}

// ---------------------------------------------------------------- dialogs

namespace {

// Puts a focused button on the shown screen before a dialog opens, then drops the events that
// showing it caused. Closed counts only the close events of the dialog it is given.
class DialogTest : public ElementTest {
 protected:
  void SetUp() override {
    ElementTest::SetUp();
    TButtonMenuElement::Create("under", 100, 100, 100, 16, screen.get(), nullptr);
    Show(screen);
    screen->Events.clear();
  }
  // Lets a new dialog grow and arm its keys.
  void Grown() { Wait(260); }
  int Closed(const MenuElementRef& dialog) { return screen->Count(EVENT_MENUDIALOGCLOSED, dialog); }
};

}  // namespace

TEST_F(DialogTest, YesNoWrapsAndReportsTheChoiceAfterTheClose) {
  auto box = TMessageBoxMenuDialog::Create("Really?", "Quit", {"Yes", "No"}, 0);
  EXPECT_EQ(box->BorderImage, MenuMedia().BoxActive);
  Grown();
  Key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(box->SelectedIndex, 1);
  Key(SDL_SCANCODE_RIGHT);
  EXPECT_EQ(box->SelectedIndex, 0) << "wraps";
  Key(SDL_SCANCODE_LEFT);
  EXPECT_EQ(box->SelectedIndex, 1);
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->Elements[0]) << "the screen below keeps its focus";
  Key(SDL_SCANCODE_SPACE);
  // The dialog stops being the active one at once, but its close event waits for the closing to
  // finish: not yet sent after 380 ms, sent by 420 ms. The choice has to survive until then, as
  // the screen reads it on that event.
  EXPECT_FALSE(TMenuScreen::ActiveDialog);
  Wait(380);
  EXPECT_EQ(Closed(box), 0);
  Wait(40);
  EXPECT_EQ(Closed(box), 1);
  EXPECT_EQ(box->SelectedIndex, 1);
}

TEST_F(DialogTest, SingleChoiceIgnoresSidewaysKeysAndCanBeHeldOpen) {
  // An empty list of choices becomes a single Ok, and the last argument of 1 picks the inactive
  // border where 0 picks the active one.
  auto box = TMessageBoxMenuDialog::Create("Note", "", {}, 1);
  EXPECT_EQ(box->Choices, std::vector<std::string>{"Ok"});
  EXPECT_EQ(box->BorderImage, MenuMedia().BoxInactive);
  Grown();
  Key(SDL_SCANCODE_RIGHT);
  Key(SDL_SCANCODE_LEFT);
  EXPECT_EQ(box->SelectedIndex, 0);
  EXPECT_EQ(CountSound("click.wav"), 0);
  // With CanClose at 0 the dialog stays open when fire is pressed.
  box->CanClose = 0;
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(TMenuScreen::ActiveDialog, box);
}

TEST_F(DialogTest, AShortMessageStillGetsAFullBox) {
  auto box = TMessageBoxMenuDialog::Create("Hi", "", {}, 0);
  Grown();
  driver->Draws.clear();
  TMenuScreen::RenderActive();
  // Start values beyond anything on screen, so the first border piece found sets all four edges.
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  TPlatformImage* img;
  int f;
  ASSERT_TRUE(MenuMedia().BoxActive->ResolveFrame(0, img, f));
  for (auto& d : driver->Draws) {
    bool border = false;
    // The screen below and the message are drawn in the same pass, so a draw counts only if its
    // frame is one of the nine border pieces; together these span the whole box.
    for (int k = 0; k < 9; ++k) {
      TPlatformImage* i2;
      int f2;
      if (MenuMedia().BoxActive->ResolveFrame(k, i2, f2) && d.Frame == i2->Frame(f2, *driver)) border = true;
    }
    if (!border) continue;
    x0 = std::min(x0, d.X), x1 = std::max(x1, d.X + d.W), y0 = std::min(y0, d.Y), y1 = std::max(y1, d.Y + d.H);
  }
  // Two thirds and two fifths of the virtual 320 x 240 screen, plus the margins.
  EXPECT_NEAR(x1 - x0, int(320 / 1.5) + 16, 1.01);
  // 320 / 1.5 is cut to 213 and gives 229 with the margins, and 240 / 2.5 is 96 and gives 112. The
  // tolerance of about a pixel allows for rounding the position.
  EXPECT_NEAR(y1 - y0, int(240 / 2.5) + 16, 1.01);
  EXPECT_NEAR((x0 + x1) / 2, 160, 1.01);
}

TEST_F(DialogTest, InputDialogTypesIntoItsBoxAndChoosesWithTheArrows) {
  auto input = TMessageBoxInputDialog::CreateInputDialog("Name?", "Name");
  ASSERT_TRUE(input->InputBox);
  EXPECT_EQ(input->InputBox->StripSpecial, 1);
  Grown();
  // The dialog's box strips special characters, so the bracket is dropped and ab remains.
  Type("a[b");
  Tick();
  EXPECT_EQ(input->Value, "ab");
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(TMenuScreen::ActiveDialog, input) << "fire does not close while the box is selected";
  Key(SDL_SCANCODE_RETURN);
  EXPECT_EQ(TMenuScreen::FocusedElement, screen->Elements[0]) << "Enter leaves the screen's focus alone";
  EXPECT_EQ(screen->Count(EVENT_MENUFOCUS), 0);
  // Gadget 0 is the text box, 1 is Ok and 2 is Cancel. Down and Up go round all three, Left and
  // Right move between the buttons, and the index is 0 while the box is selected.
  struct Step {
    int scancode, gadget, index;
  } steps[] = {{SDL_SCANCODE_DOWN, 1, 0}, {SDL_SCANCODE_DOWN, 2, 1}, {SDL_SCANCODE_DOWN, 0, 0},
               {SDL_SCANCODE_UP, 2, 1},   {SDL_SCANCODE_LEFT, 1, 0}, {SDL_SCANCODE_RIGHT, 2, 1}};
  for (const Step& s : steps) {
    Key(s.scancode);
    EXPECT_EQ(input->SelectedGadget, s.gadget);
    EXPECT_EQ(input->SelectedIndex, s.index);
  }
  Type("zzz");  // not in the box now
  Tick();
  EXPECT_EQ(input->Value, "ab");
  // Now that a button is selected, the same key that was ignored in the text box closes the
  // dialog.
  Key(SDL_SCANCODE_SPACE);
  Wait(420);
  EXPECT_EQ(Closed(input), 1);
  EXPECT_EQ(input->SelectedIndex, 1) << "Cancel";
  // Cancel leaves the typed text in Value, so a caller has to look at SelectedIndex before using
  // it.
  EXPECT_EQ(input->Value, "ab");
}

TEST_F(DialogTest, KeyBindDialogTakesTheKeyPressed) {
  struct Case {
    int scancode, code;
  } cases[] = {{SDL_SCANCODE_G, 71}, {SDL_SCANCODE_SPACE, 32}};  // the space bar also means "fire"
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Both cases share one screen, so the close event of the first must not count for the second.
    screen->Events.clear();
    Hold(c.scancode, true);  // held while the dialog opens: not the answer
    auto bind = TMessageBoxKeyBindDialog::CreateKeyBindDialog("Press a key", "Bind");
    // Released before the dialog is ready, so that the press further down is a new one and Key is
    // still 0 until then.
    Hold(c.scancode, false);
    Grown();
    EXPECT_EQ(bind->Key, 0);
    Hold(c.scancode, true);
    // A single tick with the key down is enough to take it and close the dialog.
    Tick();
    Hold(c.scancode, false);
    EXPECT_EQ(bind->Key, c.code);
    EXPECT_FALSE(TMenuScreen::ActiveDialog);
    Wait(420);
    EXPECT_EQ(Closed(bind), 1) << "the closed event arrives even when the key is also fire";
  }
}
