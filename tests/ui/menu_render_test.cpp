// A menu screen holding every kind of widget, and a message box over it,
// drawn through OpenGL in a real window (Xvfb and Mesa in the test run) and
// compared with reference pictures.
//
// The references are tests/ui/menu_screen.png and tests/ui/menu_dialog.png.
// To make them again after an intended change, run
//   ROTFALL_MENU_RENDER_OUT=/tmp/menu build/bin/rotfall_tests --gtest_filter='MenuWindowTest.*'
// look at /tmp/menu_screen.png and /tmp/menu_dialog.png and copy them to tests/ui/.
#include "MenuFixture.h"

#include <cstdlib>
#include <fstream>

#include "ui/MenuDialogs.h"
#include "support/ReferencePicture.h"
#include "ui/MenuDraw.h"
#include "ui/MenuElements.h"

namespace {

class MenuWindowTest : public MenuTest {
 protected:
  bool UseWindow() const override { return true; }

  // Every widget on one 320 x 240 screen, the second button focused.
  std::shared_ptr<TMenuScreen> EveryWidget() {
    auto s = std::make_shared<TMenuScreen>();
    TMenuScreen* p = s.get();
    TRectMenuElement::Create(0, 0, 320, 18, p, 42, 36, 56);
    TTextMenuElement::Create("Every widget", 8, 2, p, 232, 216, 176);
    TButtonMenuElement::Create("Start Game", 26, 24, 90, 16, p, nullptr);
    auto options = TButtonMenuElement::Create("Options", 26, 42, 90, 16, p, nullptr);
    auto check = TCheckBoxMenuElement::Create("Music", 26, 62, 90, 14, p);
    check->Checked = 1;
    auto combo = TComboMenuElement::Create(26, 80, 90, 16, p);
    for (const char* c : {"Low", "High"}) combo->AddItem(c, nullptr);
    combo->SelectedIndex = 1;
    auto slider = TSliderMenuElement::Create(30, 100, 82, 16, p);
    slider->Value = 0.3f;
    auto bar = TProgressMenuElement::Create(26, 130, 90, 14, p);
    bar->Value = 42;
    auto box = TTextBoxMenuElement::Create(26, 150, 90, 16, p);
    box->Text = "Survivor";
    auto tabs = TTabberMenuElement::Create({"Video", "Audio"}, 124, 24, 180, 14, p);
    tabs->SelectedIndex = 1;
    auto list = TListMenuElement::Create(124, 42, 186, 84, p);
    list->AddColumn("Server", 0.7f);
    list->AddColumn("Ping", 0.3f);
    for (int i = 0; i < 5; ++i) list->AddItem(TListMenuRow::Create({"Bunker " + std::to_string(i + 1), std::to_string(20 * i + 15)}));
    TTextBlockMenuElement::Create("The dead do not rest; neither should you.", 124, 132, 186, 44, p, 180, 180, 180);
    auto canvas = TCanvasMenuElement::Create(26, 176, 60, 40, p);
    canvas->OnRender = [](TCanvasMenuElement&, float, float x, float y, float w, float h) {
      MenuSetColor(106, 168, 58);
      MenuDrawRect(x + 6, y + 6, w - 12, h - 12);
      MenuSetColor(255, 255, 255);
    };
    TImageMenuElement::Create(MenuMedia().TickBox, 96, 186, 20, 20, p);
    focus = options;
    return s;
  }

  PixmapRef Draw() {
    graphics->SetVirtualResolution(0, 0);
    graphics->SetClsColor(20, 16, 28);
    graphics->Cls();
    SetBlend(ALPHABLEND);
    TMenuScreen::RenderActive();
    return graphics->GrabPixmap(0, 0, graphics->Width(), graphics->Height());
  }

  // Against tests/ui/<name>; ROTFALL_MENU_RENDER_OUT=<prefix> writes <prefix>_<name> to make it anew.
  void Compare(const PixmapRef& frame, const std::string& name) {
    const char* out = std::getenv("ROTFALL_MENU_RENDER_OUT");
    ExpectLikeReference(frame, "tests/ui/" + name, 0.003, out ? std::string(out) + "_" + name : "");
  }

  MenuElementRef focus;
};

}  // namespace

TEST_F(MenuWindowTest, EveryWidgetMatchesTheReference) {
  auto screen = EveryWidget();
  Show(screen);
  TMenuScreen::FocusElement(focus);
  // The cursor settles on the focused button, at the same point of its bob each run.
  Wait(1000);
  PixmapRef frame = Draw();
  Compare(frame, "menu_screen.png");
  // The cursor's tip rests 3 pixels left of the focused button (window pixels: twice the virtual ones).
  EXPECT_EQ(TMenuScreen::CursorX, focus->X - 3);
  EXPECT_EQ(TMenuScreen::CursorY, focus->Y + focus->Height / 2);
}

TEST_F(MenuWindowTest, MessageBoxOverTheScreenMatchesTheReference) {
  auto screen = EveryWidget();
  Show(screen);
  auto box = TMessageBoxMenuDialog::Create("The server closed the connection. Try again later?", "Error",
                                           {"Retry", "Cancel"}, 0);
  Wait(300);
  Key(SDL_SCANCODE_RIGHT);
  // Frames between the ticks: drawing the box aims the cursor at the chosen answer.
  for (int i = 0; i < 60; ++i) {
    Tick();
    Draw();
  }
  EXPECT_EQ(box->SelectedIndex, 1);
  Compare(Draw(), "menu_dialog.png");
}
