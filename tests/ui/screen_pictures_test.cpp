// Reference pictures of every menu screen the build has and of a message
// box over one, drawn through OpenGL in a real window (Xvfb and Mesa in the
// test run) with the shipped font of the staged archive. The texts of each
// are measured against their boxes and against each other by
// ScreenTextFitTest; these pictures keep what the player sees.
//
// The references are tests/ui/screens/<screen class>.png.
// To make them again after an intended change, run
//   ROTFALL_MENU_RENDER_OUT=/tmp/screen build/bin/rotfall_tests --gtest_filter='ScreenPictures.*'
// look at /tmp/screen_*.png and copy them to tests/ui/screens/ without the prefix.
#include "MenusAFixture.h"

#include <cstdlib>

#include "net/GameProfile.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Vote.h"
#include "support/ReferencePicture.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuDraw.h"

namespace {

class ScreenPictures : public MenusATest {
 protected:
  bool UseWindow() const override { return true; }
  void SetUp() override {
    MenusATest::SetUp();
    if (IsSkipped()) return;
    TNetwork::Reset();
    TNetworkVote::Reset();
    // The in-game screens list the clients.
    for (int id = 0; id < 2; ++id) {
      NetworkClientRef c = TNetworkClient::Create();
      c->_id = id;
      c->_gameProfile = std::make_shared<TGameProfile>();
      c->_gameProfile->Username = "Survivor" + std::to_string(id);
    }
  }
  void TearDown() override {
    TNetworkVote::Reset();
    TNetwork::Reset();
    TNetworkClient::Clients().clear();
    MenusATest::TearDown();
  }
  PixmapRef Draw(TMenuScreen* screen, const MenuElementRef& dialog = nullptr) {
    graphics->SetVirtualResolution(0, 0);
    graphics->SetClsColor(20, 16, 28);
    graphics->Cls();
    SetBlend(ALPHABLEND);
    {
      TMenuResolution resolution;
      if (screen) screen->Render(1.0f);
      if (dialog) dialog->Render(1.0f, 0, 0, 0, 0);
    }
    return graphics->GrabPixmap(0, 0, graphics->Width(), graphics->Height());
  }
  void Compare(const PixmapRef& frame, const std::string& name) {
    const char* out = std::getenv("ROTFALL_MENU_RENDER_OUT");
    ExpectLikeReference(frame, "tests/ui/screens/" + name, 0.01, out ? std::string(out) + "_" + name : "");
  }
};

TEST_F(ScreenPictures, EveryMenuScreenLooksAsItsReference) {
  int screens = 0;
  for (const TTypeId* type : TMenuScreen::StaticType().DerivedTypes()) {
    if (!type->CanCreate()) continue;
    auto screen = std::dynamic_pointer_cast<TMenuScreen>(type->Create());
    ASSERT_TRUE(screen) << type->Name();
    SCOPED_TRACE(type->Name());
    Compare(Draw(screen.get()), std::string(type->Name()) + ".png");
    ++screens;
  }
  EXPECT_GE(screens, 20);
}

TEST_F(ScreenPictures, AMessageBoxOverTheAccountMenu) {
  auto screen = std::dynamic_pointer_cast<TMenuScreen>(TTypeId::ForName("TLoginMenuScreen")->Create());
  ASSERT_TRUE(screen);
  auto box = TMessageBoxMenuDialog::Create(
      "If an account has this address, its login details have been emailed to your mailbox, they should arive in "
      "the next few minutes.\n\nIf you don't recieve them soon check your spam folder.",
      "Recovery Success", {}, 0);
  ASSERT_TRUE(box);
  Compare(Draw(screen.get(), box), "message_box.png");
}

}  // namespace
