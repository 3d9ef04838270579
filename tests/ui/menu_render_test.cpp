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

  static double Mismatch(const TPixmap& got, const TPixmap& want, int tolerance = 24) {
    int bad = 0;
    for (int y = 0; y < want.Height(); ++y)
      for (int x = 0; x < want.Width(); ++x) {
        uint32_t a = got.ReadPixel(x, y), b = want.ReadPixel(x, y);
        for (int s = 0; s < 24; s += 8)
          if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > tolerance) {
            ++bad;
            break;
          }
      }
    return double(bad) / (want.Width() * want.Height());
  }

  void Compare(const PixmapRef& frame, const std::string& name) {
    ASSERT_TRUE(frame);
    if (const char* out = std::getenv("ROTFALL_MENU_RENDER_OUT")) {
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_EQ(SavePNG(*frame, bytes, error), 1);
      std::ofstream(std::string(out) + "_" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(std::string(ROTFALL_SOURCE_DIR) + "/tests/ui/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    PixmapRef want = LoadPNG(bytes, error);
    ASSERT_TRUE(want) << "tests/ui/" << name << " is missing";
    ASSERT_EQ(want->Width(), frame->Width());
    ASSERT_EQ(want->Height(), frame->Height());
    EXPECT_LT(Mismatch(*frame, *want), 0.003) << name;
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
