// Reference pictures of the vending panels (soda and food), the loadout and
// item selection screens, a shop row and category rows, drawn through
// OpenGL in a real window (Xvfb and Mesa in the test run) from the staged
// archive's media.
//
// The references are tests/ui/vending_*.png, loadout_*.png, shop_row.png and
// category_rows.png.
// To make them again after an intended change, run
//   ROTFALL_MENU_RENDER_OUT=/tmp/ref build/bin/rotfall_tests --gtest_filter='PanelPictures.*'
// look at /tmp/ref_*.png and copy them to tests/ui/.
#include "MenuFixture.h"

#include <cstdlib>
#include <fstream>

#include "game/Item.h"
#include "game/VendingMachine.h"
#include "core/Engine.h"
#include "net/GameProfile.h"
#include "net/Profile.h"
#include "game/GameState.h"
#include "frontend/LoadoutScreens.h"
#include "support/ReferencePicture.h"
#include "ui/MenuDraw.h"
#include "frontend/ShopScreen.h"

namespace {

class PanelPictures : public MenuTest {
 protected:
  bool UseWindow() const override { return true; }

  void SetUp() override {
    MenuTest::SetUp();
    if (IsSkipped()) return;
    engine = std::make_shared<TGameEngine>();
    engine->Delta = 1;  // one nominal tick per update
    GameEngine = engine;
    state = std::make_shared<TGameState>();
    engine->_state = state;
    ItemList().clear();
    for (const char* name : {"Hard Hat", "Beanie", "Bandana", "Shop Goggles"})
      ASSERT_TRUE(LoadItemDefinition(std::string("pak::Bin\\Config\\Items\\") + name + ".ini")) << name;
    profile = NewObject<TProfile>();
    profile->XP = 1500;
    profile->Rank = 2;
    LocalProfile() = profile;
    LocalGameProfile() = std::make_shared<TGameProfile>();
    LocalGameProfile()->Username = "Survivor";
    ResetVendingPanels();
  }
  void TearDown() override {
    TInGameUI::Active().reset();
    ResetVendingPanels();
    LocalProfile().reset();
    LocalGameProfile().reset();
    ItemList().clear();
    ResetProfileHost();
    if (engine) engine->_state.reset();
    state.reset();
    GameEngine = nullptr;
    engine.reset();
    MenuTest::TearDown();
  }

  PixmapRef Grab() { return graphics->GrabPixmap(0, 0, graphics->Width(), graphics->Height()); }
  void Clear() {
    graphics->SetVirtualResolution(0, 0);
    graphics->SetClsColor(20, 16, 28);
    graphics->Cls();
    SetBlend(ALPHABLEND);
  }
  PixmapRef DrawMenu() {
    Clear();
    TMenuScreen::RenderActive();
    return Grab();
  }
  PixmapRef DrawPanel() {
    Clear();
    graphics->SetVirtualResolution(320, 240);
    TInGameUI::RenderActive();
    return Grab();
  }
  // A panel grown open out of its machine's picture.
  template <class Panel>
  std::shared_ptr<Panel> Opened(const char* machine) {
    auto panel = NewObject<Panel>();
    ImageRef picture = LoadINIImage(std::string("pak::Bin\\Graphics\\Objects\\Vending Machines\\") + machine +
                                    "\\machine.ini");
    EXPECT_TRUE(picture);
    panel->Open(150, 100, 32, 48, picture);
    for (int i = 0; i < 40 && panel->State != TInGameUI::STATE_OPENED; ++i) TInGameUI::UpdateActive();
    TInGameUI::UpdateActive();  // the cursor takes its place
    return panel;
  }

  // Against tests/ui/<name>; ROTFALL_MENU_RENDER_OUT=<prefix> writes <prefix>_<name> to make it anew.
  void Compare(const PixmapRef& frame, const std::string& name) {
    const char* out = std::getenv("ROTFALL_MENU_RENDER_OUT");
    ExpectLikeReference(frame, "tests/ui/" + name, 0.003, out ? std::string(out) + "_" + name : "");
  }

  GameEngineRef engine;
  std::shared_ptr<TGameState> state;
  ProfileRef profile;
};

TEST_F(PanelPictures, TheSodaPanelWithTheSecondCanPressed) {
  state->_score = 1300;  // the first two cans only
  TSodaVendingMachineUI::SelectedIndex() = 1;
  auto panel = Opened<TSodaVendingMachineUI>("Soda");
  panel->_cursorPressed = 1;
  Compare(DrawPanel(), "vending_soda.png");
}

TEST_F(PanelPictures, TheFoodPanelWithCodeB3OnItsDisplay) {
  state->_score = 1300;
  TFoodVendingMachineUI::Code() = "B3";
  TFoodVendingMachineUI::SelectedItem() = 7;
  TFoodVendingMachineUI::SelectedKey() = 9;
  auto panel = Opened<TFoodVendingMachineUI>("Food");
  panel->_cursorPressed = 1;
  Compare(DrawPanel(), "vending_food.png");
}

TEST_F(PanelPictures, TheLoadoutWearingAHardHat) {
  ItemRef hat = ItemList()[0];
  hat->Bought = 1;
  profile->Items.resize(TProfile::LOADOUT_SLOTS);
  profile->Items[0] = std::make_shared<TEquippedItem>();
  profile->Items[0]->Item = hat;
  profile->Items[0]->Tint(*hat);
  Show(std::make_shared<TLoadoutMenuScreen>());
  Compare(DrawMenu(), "loadout_screen.png");
}

TEST_F(PanelPictures, TheItemSelectionOfTheHeadSlot) {
  for (const ItemRef& item : ItemList()) item->Bought = 1;
  auto screen = std::make_shared<TSelectItemMenuScreen>();
  screen->ItemSlot = 0;
  screen->RefreshItems(1);
  Show(screen);
  EXPECT_FALSE(screen->_removeButton->Parent) << "nothing to remove from an empty slot";
  Compare(DrawMenu(), "loadout_select_item.png");
}

TEST_F(PanelPictures, AShopRowWithTheItemsPicture) {
  // The shop offers the bandana alone.
  class TBandanaOnly final : public TNoProfileHost {
   public:
    std::vector<ObjectRef> ItemList() override {
      std::vector<ObjectRef> out;
      for (const ItemRef& item : ::ItemList())
        if (item->Settings_Name == "Bandana") out.push_back(item);
      return out;
    }
  } bandanaOnly;
  SetProfileHost(&bandanaOnly);
  Show(std::make_shared<TShopMenuScreen>());
  Compare(DrawMenu(), "shop_row.png");
}

// Category rows: closed (a plus), open (a minus) and open and selected (the frame).
TEST_F(PanelPictures, CategoryRowsClosedOpenAndSelected) {
  Clear();
  graphics->SetVirtualResolution(320, 240);
  TItem::RenderCategory("Hats", 56, 40, 208, 16, 0, 0);
  TItem::RenderCategory("Accessories", 56, 60, 208, 16, 0, 1);
  TItem::RenderCategory("Shop Goggles", 56, 80, 208, 16, 1, 1);
  Compare(Grab(), "category_rows.png");
}

}  // namespace
