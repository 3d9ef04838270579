// The menu framework: cross-fades and fly-ins on a fake clock, focus
// movement by the arrow keys and the bound actions, the cursor's glide and
// fade, dialog transitions and the event pump, driven through the input
// layer as the engine drives it.
#include "MenuFixture.h"

#include "core/Engine.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuElements.h"
#include "frontend/Wiring.h"

using menu_fixtures::TProbeScreen;

namespace {

std::shared_ptr<TProbeScreen> ButtonScreen(int buttons) {
  auto screen = std::make_shared<TProbeScreen>();
  for (int i = 0; i < buttons; ++i)
    TButtonMenuElement::Create("B" + std::to_string(i), 100, 40 + 20.0f * float(i), 100, 16, screen.get(), nullptr);
  return screen;
}

}  // namespace

TEST_F(MenuTest, CrossFadeDrawsTheOldScreenOutThenTheNewOneIn) {
  auto a = ButtonScreen(1), b = ButtonScreen(1);
  a->Activate(1);
  TMenuScreen::Transition = 1;
  int t0 = MilliSecs();
  b->Activate(0);
  EXPECT_EQ(a->Deactivated, 1);
  EXPECT_EQ(TMenuScreen::PreviousScreen, a);
  // (ms after the switch, fade the old screen is drawn with or -1, the new one's or -1)
  struct Case {
    int at;
    float oldFade, newFade;
  } cases[] = {{0, 1.0f, -1}, {175, 0.5f, -1}, {350, 0.0f, -1}, {525, -1, 0.5f}, {700, -1, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    clock->Set(t0 + c.at);
    PollInput();
    TMenuScreen::UpdateActive();  // the transition as of this moment
    a->Rendered.clear();
    b->Rendered.clear();
    TMenuScreen::RenderActive();
    if (c.oldFade < 0) {
      EXPECT_TRUE(a->Rendered.empty());
    } else {
      ASSERT_EQ(a->Rendered.size(), 1u);
      EXPECT_NEAR(a->Rendered[0], c.oldFade, 1e-4);
    }
    if (c.newFade < 0) {
      EXPECT_TRUE(b->Rendered.empty());
    } else {
      ASSERT_EQ(b->Rendered.size(), 1u);
      EXPECT_NEAR(b->Rendered[0], c.newFade, 1e-4);
    }
  }
  EXPECT_EQ(TMenuScreen::PreviousScreen, a) << "kept until the interval has passed";
  clock->Set(t0 + 701);
  TMenuScreen::UpdateActive();
  EXPECT_EQ(TMenuScreen::PreviousScreen, nullptr);
  EXPECT_EQ(a.use_count(), 1) << "released";
}

TEST_F(MenuTest, InstantActivationContinuesTheRunningTransition) {
  auto a = ButtonScreen(1), b = ButtonScreen(1), c = ButtonScreen(1);
  a->Activate(1);
  int t0 = MilliSecs();
  b->Activate(0);
  clock->Set(t0 + 500);
  TMenuScreen::UpdateActive();
  c->Activate(1);
  EXPECT_EQ(TMenuScreen::ActiveScreen, c);
  EXPECT_EQ(TMenuScreen::PreviousScreen, a) << "the instant switch drops b without a fade";
  EXPECT_EQ(TMenuScreen::TransitionStart, t0) << "the clock is not restarted";
  clock->Set(t0 + 600);
  TMenuScreen::UpdateActive();
  EXPECT_NEAR(TMenuScreen::Transition, 600 / 700.0, 1e-4);
}

TEST_F(MenuTest, ElementsFlyInFromTheNearestEdge) {
  auto screen = std::make_shared<TMenuScreen>();
  TMenuResolution resolution;  // 320 x 240
  struct Case {
    float x, y, w, h;
    float startX, startY;  // where it is at fade 0
  } cases[] = {
      {10, 100, 40, 20, 10 - 320, 100},   // near the left edge
      {280, 100, 30, 20, 280 + 320, 100}, // near the right edge
      {140, 5, 40, 10, 140, 5 - 240},     // near the top
      {140, 220, 40, 10, 140, 220 + 240}, // near the bottom
  };
  for (const Case& c : cases) {
    auto e = TButtonMenuElement::Create("", c.x, c.y, c.w, c.h, screen.get(), nullptr);
    float x, y, w, h;
    e->CalculateDeltaRect(0, x, y, w, h);
    EXPECT_FLOAT_EQ(x, c.startX);
    EXPECT_FLOAT_EQ(y, c.startY);
    e->CalculateDeltaRect(0.5f, x, y, w, h);
    EXPECT_FLOAT_EQ(x, (c.startX + c.x) / 2);
    EXPECT_FLOAT_EQ(y, (c.startY + c.y) / 2);
    e->CalculateDeltaRect(1, x, y, w, h);
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(w, c.w);
    EXPECT_FLOAT_EQ(h, c.h);
  }
}

// Keys pressed one after the other and the element that has the focus after each.
TEST_F(MenuTest, FocusMovesAlongTheFocusableElementsAndWraps) {
  auto screen = std::make_shared<TProbeScreen>();
  TTextMenuElement::Create("title", 10, 10, screen.get(), 255, 255, 255);
  auto b0 = TButtonMenuElement::Create("Zero", 100, 40, 100, 16, screen.get(), nullptr);
  auto check = TCheckBoxMenuElement::Create("One", 100, 60, 100, 16, screen.get());
  TProgressMenuElement::Create(100, 80, 100, 16, screen.get());
  auto b2 = TButtonMenuElement::Create("Two", 100, 100, 100, 16, screen.get(), nullptr);
  Show(screen);
  ASSERT_EQ(TMenuScreen::FocusedElement, b0) << "the first focusable element";
  EXPECT_EQ(TMenuScreen::CursorVisible, 1);
  struct Step {
    int scancode;
    MenuElementRef focused;
  } steps[] = {
      {SDL_SCANCODE_DOWN, check}, {SDL_SCANCODE_DOWN, b2}, {SDL_SCANCODE_DOWN, b0},  // wraps to the first
      {SDL_SCANCODE_UP, b2},                                                         // and back to the last
      {SDL_SCANCODE_UP, check},   {SDL_SCANCODE_RIGHT, b2},  // a button does not use sideways keys
      {SDL_SCANCODE_LEFT, check}, {SDL_SCANCODE_LEFT, b0},
  };
  for (const Step& s : steps) {
    Key(s.scancode);
    EXPECT_EQ(TMenuScreen::FocusedElement, s.focused) << SDL_GetScancodeName(SDL_Scancode(s.scancode));
  }
  EXPECT_EQ(screen->Count(EVENT_MENUFOCUS), 9) << "the first focus and one per move";
  EXPECT_EQ(CountSound("click.wav"), 8);

  // A bound action moves the focus too; while the cursor is disabled "up" and "down" do nothing.
  BindKey(KeyFromIdent("S"), "down");
  Tick();  // the first query of a newly bound key arms it
  Key(SDL_SCANCODE_S);
  EXPECT_EQ(TMenuScreen::FocusedElement, check);
  TMenuScreen::DisableCursor();
  Key(SDL_SCANCODE_DOWN);
  Key(SDL_SCANCODE_UP);
  EXPECT_EQ(TMenuScreen::FocusedElement, check);
}

TEST_F(MenuTest, AScreenWithoutFocusableElementsFadesTheCursorOut) {
  auto buttons = ButtonScreen(2);
  Show(buttons);
  MenuElementRef focused = TMenuScreen::FocusedElement;
  auto plain = std::make_shared<TMenuScreen>();
  TTextMenuElement::Create("nothing to press", 10, 10, plain.get(), 255, 255, 255);
  int t0 = MilliSecs();
  plain->Activate(0);
  EXPECT_EQ(TMenuScreen::CursorVisible, 0);
  EXPECT_EQ(TMenuScreen::FocusedElement, focused) << "the focus stays where it was";
  clock->Set(t0 + 350);
  TMenuScreen::UpdateActive();
  driver->Draws.clear();
  TMenuScreen::RenderActive();
  ASSERT_FALSE(driver->Draws.empty());
  // The cursor is drawn last, at 1 - Transition.
  EXPECT_NEAR(driver->Draws.back().Color.a, 255 * 0.5, 1.5);
  EXPECT_EQ(GetAlpha(), 1.0f);
}

TEST_F(MenuTest, CursorGlidesAFifteenthOfTheWayAndAtLeastTwoPixels) {
  auto screen = ButtonScreen(2);
  Show(screen);
  TMenuScreen::CursorX = 0, TMenuScreen::CursorY = 100;
  TMenuScreen::MoveCursorTo(150, 100);
  ASSERT_EQ(TMenuScreen::CursorMoving, 1);
  TMenuScreen::UpdateActive();
  EXPECT_NEAR(TMenuScreen::CursorX, 10, 1e-3);  // 150 / 15
  TMenuScreen::CursorX = 140;
  TMenuScreen::UpdateActive();
  EXPECT_NEAR(TMenuScreen::CursorX, 142, 1e-3);  // at least 2 pixels
  for (int i = 0; i < 10 && TMenuScreen::CursorMoving; ++i) TMenuScreen::UpdateActive();
  EXPECT_EQ(TMenuScreen::CursorMoving, 0);
  EXPECT_EQ(TMenuScreen::CursorX, 150);
  // At rest it bobs from side to side.
  float before = TMenuScreen::CursorBobOffset;
  TMenuScreen::UpdateActive();
  EXPECT_NE(TMenuScreen::CursorBobOffset, before);
}

TEST_F(MenuTest, FireFallsBackToTheSpaceBarWhateverTheCase) {
  auto screen = ButtonScreen(1);
  Show(screen);
  auto button = std::static_pointer_cast<TButtonMenuElement>(screen->Elements[0]);
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(button->_selecting, 1);
  Wait(400);
  Press(SDL_SCANCODE_SPACE);
  PollInput();
  EXPECT_EQ(GUIBindedKeyHit("FIRE"), 1);
  EXPECT_EQ(GUIBindedKeyHit("jump"), 0) << "no fallback for other actions";
  // A binding answers first.
  BindKey(KeyFromIdent("F"), "fire");
  GUIBindedKeyHit("fire");  // arms the new key for the next poll
  Press(SDL_SCANCODE_F);
  PollInput();
  EXPECT_EQ(GUIBindedKeyHit("fire"), 1);
  Hold(SDL_SCANCODE_F, true);
  EXPECT_EQ(GUIBindedKeyDown("Fire"), 1.0f);
  Hold(SDL_SCANCODE_F, false);
  Hold(SDL_SCANCODE_SPACE, true);
  EXPECT_EQ(GUIBindedKeyDown("fire"), 1.0f);
}

TEST_F(MenuTest, DialogsGrowShrinkAndReportTheirCloseAfterTheInterval) {
  auto screen = ButtonScreen(2);
  Show(screen);
  int t0 = MilliSecs();
  auto first = TMessageBoxMenuDialog::Create("first", "", {}, 0);
  EXPECT_EQ(TMenuScreen::DialogTransitionStart, t0 - 200) << "a first dialog starts half grown";
  EXPECT_EQ(CountSound("popup.wav"), 1);
  TMenuScreen::UpdateActive();
  EXPECT_NEAR(TMenuScreen::DialogTransition, 0.5, 1e-4);
  screen->Updated.clear();
  clock->Set(t0 + 200);
  TMenuScreen::UpdateActive();
  EXPECT_EQ(TMenuScreen::DialogTransition, 1.0f) << "complete after 200 ms";
  EXPECT_TRUE(screen->Updated.empty()) << "the screen below is frozen";

  // A second dialog over the first: the first shrinks for 200 ms, the second grows for 200 ms.
  clock->Set(t0 + 1000);
  auto second = TMessageBoxMenuDialog::Create("second", "", {"Yes", "No"}, 1);
  EXPECT_EQ(TMenuScreen::PreviousDialog, first);
  EXPECT_EQ(TMenuScreen::DialogTransitionStart, t0 + 1000);
  clock->Set(t0 + 1400);
  TMenuScreen::UpdateActive();
  ProcessMenuEvents();
  clock->Set(t0 + 1401);
  TMenuScreen::UpdateActive();
  ProcessMenuEvents();
  EXPECT_EQ(screen->Count(EVENT_MENUDIALOGCLOSED, first), 1) << "the replaced dialog still reports";
  EXPECT_EQ(TMenuScreen::PreviousDialog, nullptr);

  // Closing: the event follows 400 ms after the close, not before.
  clock->Set(t0 + 2000);
  TMenuScreen::CloseDialog();
  EXPECT_EQ(CountSound("close_popup.wav"), 1);
  TMenuScreen::CloseDialog();  // a second close in the same tick changes nothing
  EXPECT_EQ(TMenuScreen::PreviousDialog, second);
  clock->Set(t0 + 2400);
  TMenuScreen::UpdateActive();
  ProcessMenuEvents();
  EXPECT_EQ(screen->Count(EVENT_MENUDIALOGCLOSED, second), 0);
  clock->Set(t0 + 2401);
  TMenuScreen::UpdateActive();
  ProcessMenuEvents();
  EXPECT_EQ(screen->Count(EVENT_MENUDIALOGCLOSED, second), 1);
}

TEST_F(MenuTest, ClosingADialogOpenedDuringATransitionRestartsIt) {
  auto a = ButtonScreen(1), b = ButtonScreen(1);
  Show(a);
  int t0 = MilliSecs();
  b->Activate(0);
  clock->Set(t0 + 300);
  TMenuScreen::UpdateActive();
  TMessageBoxMenuDialog::Create("wait", "", {}, 0);
  clock->Set(t0 + 900);
  TMenuScreen::UpdateActive();
  EXPECT_NEAR(TMenuScreen::Transition, 300 / 700.0, 1e-4) << "frozen under the dialog";
  TMenuScreen::CloseDialog();
  EXPECT_EQ(TMenuScreen::TransitionStart, t0 + 900);
  EXPECT_EQ(TMenuScreen::PreviousScreen, a);
}

TEST_F(MenuTest, ADialogDoesNotTakeTheKeyThatOpenedIt) {
  // A newly shown dialog flushes the keyboard: a key pressed before it is not its answer.
  auto screen = ButtonScreen(2);
  Show(screen);
  Press(SDL_SCANCODE_SPACE);
  TMessageBoxMenuDialog::Create("x", "", {}, 0);
  Wait(300);
  EXPECT_TRUE(TMenuScreen::ActiveDialog) << "the space bar pressed before the dialog did not close it";
  Key(SDL_SCANCODE_SPACE);
  EXPECT_FALSE(TMenuScreen::ActiveDialog);
}

TEST_F(MenuTest, TheEnginesEventPumpReachesTheMenus) {
  auto screen = ButtonScreen(1);
  Show(screen);
  screen->Events.clear();
  auto source = screen->Elements[0];
  EmitMenuEvent(EVENT_MENUACTION, source);
  Services().States = CreateGameStateService();
  Services().States->ProcessEvents();  // the game's pump the engine calls each tick
  ASSERT_EQ(screen->Events.size(), 1u);
  EXPECT_EQ(screen->Events[0].ID, EVENT_MENUACTION);
  EXPECT_EQ(screen->Events[0].Source, source);
  EXPECT_EQ(EventID(), 0) << "no current event after the pump";
  // Nobody pumping: the queue keeps a bounded number of events.
  for (size_t i = 0; i < MENU_EVENT_QUEUE_LIMIT + 10; ++i) EmitMenuEvent(EVENT_MENUACTION, nullptr, int(i));
  EXPECT_EQ(QueuedMenuEvents(), MENU_EVENT_QUEUE_LIMIT);
  ASSERT_EQ(PollMenuEvent(), 1);
  EXPECT_EQ(EventData(), 10) << "the oldest were dropped";
}

TEST_F(MenuTest, MissingMediaDrawNothingAndFailNothing) {
  TMenuScreen::Reset();
  DisposeAllPakFiles();
  ClearImageCaches();
  TMenuScreen::LoadMedia();
  EXPECT_FALSE(MenuMedia().Cursor);
  EXPECT_FALSE(MenuFont());
  auto screen = std::make_shared<TMenuScreen>();
  TButtonMenuElement::Create("x", 10, 10, 50, 16, screen.get(), nullptr);
  TListMenuElement::Create(10, 40, 100, 80, screen.get())->AddItem(nullptr);
  TComboMenuElement::Create(10, 130, 100, 16, screen.get());
  TMessageBoxMenuDialog::Create("x", "", {}, 0);
  screen->Activate(0);
  for (int i = 0; i < 60; ++i) {
    Tick();
    TMenuScreen::RenderActive();
  }
  TMenuScreen::DeactivateActive(1);
  TMenuScreen::RenderActive();
  TMenuScreen::UpdateActive();
  SUCCEED();
}

namespace {

// A top-level state that shows menus as the main-menu state does.
class TMenuShowingState : public TState {
 public:
  int Update() override { return TMenuScreen::UpdateActive(); }
  int Render() override { return TMenuScreen::RenderActive(); }
};

}  // namespace

// The engine's own update tick: the state updates the menus, the client tick
// runs the widget toolkit, then the event pump delivers the button's press.
TEST_F(MenuTest, EngineTickDrivesTheMenusEndToEnd) {
  Services().Content = CreateGameContentService();
  Services().States = CreateGameStateService();
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->Config().Graphics_Width = 640;
  engine->Config().Graphics_Height = 480;
  engine->Config().Console_Enabled = 0;
  auto state = std::make_shared<TMenuShowingState>();
  state->Activate();
  auto screen = ButtonScreen(2);
  screen->Activate(0);
  auto button = screen->Elements[0];
  auto tick = [&](int n) {
    for (int i = 0; i < n; ++i) {
      PollInput();
      engine->UpdateWorld();
      clock->Advance(16);
    }
  };
  tick(50);
  Press(SDL_SCANCODE_SPACE);
  tick(25);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, button), 1);
  EXPECT_EQ(GraphicsWidth(), 320) << "the toolkit's tick leaves the game's virtual size";
  TMenuScreen::UpdateActive();
  EXPECT_EQ(GraphicsWidth(), 640) << "the menus leave the window's size";
  GameEngine = nullptr;
}

namespace {

// Clicks of a real (hidden) window's mouse, read back as the engine reads them.
class MenuClickTest : public MenuTest {
 protected:
  bool UseWindow() const override { return true; }
  // A left click at a virtual point of the menu.
  void Click(float vx, float vy) {
    const int x = int(vx * float(GraphicsConfig().Width) / float(MenuGameWidth()));
    const int y = int(vy * float(GraphicsConfig().Height) / float(MenuGameHeight()));
    for (bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = x;
      e.button.y = y;
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    std::vector<TWindowEvent> events;
    graphics->Window()->PollEvents(events);
    for (const TWindowEvent& e : events) InputEvent(e);
    Tick();
  }
};

// A click belongs to the button under the pointer: it takes the focus and
// is used; a click beside every button uses none, not even the focused one.
TEST_F(MenuClickTest, AClickUsesTheButtonUnderThePointerOnly) {
  BindKey(KeyFromIdent("MouseLeft"), "fire");
  auto screen = ButtonScreen(3);
  Show(screen);
  auto b0 = screen->Elements[0], b2 = screen->Elements[2];
  ASSERT_EQ(TMenuScreen::FocusedElement, b0);
  Tick();  // the first query of the bound button arms it

  Click(20, 200);  // beside every button
  Wait(400);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION), 0) << "the focused button took a click beside it";
  EXPECT_EQ(TMenuScreen::FocusedElement, b0);

  Click(150, 88);  // on the third button
  Wait(400);
  EXPECT_EQ(TMenuScreen::FocusedElement, b2);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, b2), 1);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION), 1);

  // The keyboard still uses the focused button wherever the pointer is.
  Key(SDL_SCANCODE_SPACE);
  Wait(400);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, b2), 2);
}

// A click on a list's row acts on that row, not on the one highlighted
// before: on the focused list and on one the click first focuses. A click
// on the titles or below the last row acts on none; the keyboard still acts
// on the highlighted row wherever the pointer is.
TEST_F(MenuClickTest, AClickOnAListActsOnTheRowUnderThePointer) {
  BindKey(KeyFromIdent("MouseLeft"), "fire");
  auto screen = std::make_shared<TProbeScreen>();
  auto first = TButtonMenuElement::Create("Refresh", 100, 10, 100, 16, screen.get(), nullptr);
  auto list = TListMenuElement::Create(40, 40, 200, 120, screen.get());
  list->AddColumn("Server", 1.0f);
  for (const char* name : {"Play4 Dedicated", "Alice Host", "Bob Host"}) list->AddItem(TListMenuRow::Create({name}));
  Show(screen);
  TMenuScreen::RenderActive();
  ASSERT_EQ(TMenuScreen::FocusedElement, first);
  Tick();  // the first query of the bound button arms it
  const float top = list->RowsTop(list->Y);
  auto rowMiddle = [&](int row) { return top + float(row * list->itemHeight + list->itemHeight / 2); };

  struct Case {
    const char* what;
    float y;
    int actedOn;  // -1: no report
  } cases[] = {
      {"a row of the list the click focuses", rowMiddle(1), 1},
      {"another row of the focused list", rowMiddle(2), 2},
      {"the titles", top - 4, -1},
      {"below the last row", rowMiddle(4), -1},
      {"the first row", rowMiddle(0), 0},
  };
  int reports = 0;
  for (const Case& c : cases) {
    Click(120, c.y);
    Wait(100);
    EXPECT_EQ(TMenuScreen::FocusedElement, list) << c.what;
    if (c.actedOn < 0) {
      EXPECT_EQ(screen->Count(EVENT_MENUACTION, list), reports) << c.what;
      continue;
    }
    EXPECT_EQ(screen->Count(EVENT_MENUACTION, list), ++reports) << c.what;
    EXPECT_EQ(list->SelectedIndex, c.actedOn) << c.what;
  }

  list->SelectedIndex = 2;
  Key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(screen->Count(EVENT_MENUACTION, list), ++reports);
  EXPECT_EQ(list->SelectedIndex, 2) << "the keyboard acts on the highlighted row";
}

}  // namespace
