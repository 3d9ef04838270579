// The shop over item records with the item definitions' field names:
// marking, the running total against the profile's coins, and the purchase.
#include "MenuFixture.h"

#include "core/BitmapFont.h"
#include "net/Profile.h"
#include "frontend/ShopScreen.h"
#include "ui/MenuDialogs.h"
#include "ui/MenuDraw.h"

// The fields of an item definition that the shop reads.
class TShopTestItem : public TObject {
  RF_CLASS(TShopTestItem, TObject)
 public:
  std::string Settings_Name, Settings_Category, Settings_Usergroup;
  int32_t Settings_Cost = 1, Settings_AutoBought = 0, Bought = 0;
};
RF_REGISTER(TShopTestItem) {
  t.Field("Settings_Name", &TShopTestItem::Settings_Name);
  t.Field("Settings_Category", &TShopTestItem::Settings_Category);
  t.Field("Settings_Usergroup", &TShopTestItem::Settings_Usergroup);
  t.Field("Settings_Cost", &TShopTestItem::Settings_Cost);
  t.Field("Settings_AutoBought", &TShopTestItem::Settings_AutoBought);
  t.Field("Bought", &TShopTestItem::Bought);
}

namespace {

class ShopTest : public MenuTest {
 protected:
  std::vector<ObjectRef> items;
  ProfileRef profile;
  int cloudSaves = 0;
  // A client's profile off the engine's settings, with the test's items;
  // its cloud saves counted.
  class TClientProfileHost final : public TNoProfileHost {
   public:
    explicit TClientProfileHost(ShopTest& test) : _test(test) {}
    bool IsServer() override { return false; }
    TGameINIFile* Settings() override { return nullptr; }
    int SaveCloudFile(const std::string&, const TBank&, int) override { return ++_test.cloudSaves, 1; }
    std::vector<ObjectRef> ItemList() override { return _test.items; }

   private:
    ShopTest& _test;
  };
  TClientProfileHost host{*this};
  void SetUp() override {
    MenuTest::SetUp();
    SetProfileHost(&host);
    profile = NewObject<TProfile>();
    profile->AutoSaveLocation = root + "/main.rfp";
    profile->PickedUpCoins = 1000;
    LocalProfile() = profile;
  }
  void TearDown() override {
    LocalProfile().reset();
    ResetProfileHost();
    MenuTest::TearDown();
  }
  std::shared_ptr<TShopTestItem> Add(const std::string& name, const std::string& category, int cost) {
    auto item = std::make_shared<TShopTestItem>();
    item->Settings_Name = name;
    item->Settings_Category = category;
    item->Settings_Cost = cost;
    items.push_back(item);
    return item;
  }
  static bool Listed(const TMenuScreen& s, const MenuElementRef& e) {
    return std::find(s.Elements.begin(), s.Elements.end(), e) != s.Elements.end();
  }
  void Mark(TShopMenuScreen& shop, int row) {
    TMenuScreen::RenderActive();  // the list learns how many rows it shows
    shop._listbox->SelectedIndex = row;
    EmitMenuEvent(EVENT_MENUACTION, shop._listbox);
    Tick(2);  // the event, then the labels' refresh of the next tick
  }
};

TEST_F(ShopTest, MarkedItemsAreBoughtWithCoinsWhenTheWalletCoversThem) {
  auto rifle = Add("Rifle", "Guns", 300);
  auto cannon = Add("Cannon", "Guns", 800);
  Add("Cap", "hats", 100)->Bought = 1;
  Add("Helmet", "Hats", 50)->Settings_AutoBought = 1;
  Add("Golden Gun", "guns", 10)->Settings_Usergroup = "Admin";
  auto shop = std::make_shared<TShopMenuScreen>();
  EXPECT_EQ(shop->_tabber->Tabs, (std::vector<std::string>{"Guns", "hats"})) << "each category once";
  EXPECT_EQ(shop->_listbox->Items, (std::vector<ObjectRef>{rifle, cannon})) << "not the group's item";
  EXPECT_FALSE(Listed(*shop, shop->_buyButton)) << "nothing marked";
  EXPECT_EQ(shop->_noticeLabel->Text, "Mark items to buy them.");
  Show(shop);
  EXPECT_EQ(shop->_walletLabel->Text, "1,000");

  Mark(*shop, 0);
  Mark(*shop, 1);
  EXPECT_EQ(shop->CalculateCost(), 1100);
  EXPECT_EQ(shop->_totalLabel->Text, "[c=255,0,0]100[/c]");
  EXPECT_FALSE(Listed(*shop, shop->_buyButton)) << "more than the wallet";
  EXPECT_EQ(shop->_noticeLabel->Text, "[c=255,80,80]Not enough coins.[/c]") << "the player is told why";
  EXPECT_EQ(CountSound("select.wav"), 2);

  Mark(*shop, 1);  // unmarked again
  EXPECT_EQ(shop->_costLabel->Text, "300");
  EXPECT_EQ(shop->_totalLabel->Text, "700");
  ASSERT_TRUE(Listed(*shop, shop->_buyButton));
  EXPECT_EQ(shop->Elements.end()[-2], shop->_buyButton) << "just before Back";
  EXPECT_EQ(shop->Elements.back(), shop->_backButton);

  EmitMenuEvent(EVENT_MENUACTION, shop->_buyButton);
  Tick(2);
  EXPECT_EQ(profile->Coins(), 700);
  EXPECT_EQ(rifle->Bought, 1);
  EXPECT_EQ(cannon->Bought, 0);
  EXPECT_TRUE(shop->_selectedItems.empty());
  EXPECT_EQ(shop->_listbox->Items, (std::vector<ObjectRef>{cannon})) << "bought items leave the shop";
  EXPECT_EQ(cloudSaves, 1);
  EXPECT_FALSE(Listed(*shop, shop->_buyButton));
  // The purchase is confirmed, with where the item went.
  auto box = std::dynamic_pointer_cast<TMessageBoxMenuDialog>(TMenuScreen::ActiveDialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Text, "Bought Rifle for $300.\n\nEquip it in the loadout.");
  TMenuScreen::CloseDialog();
  Wait(TMenuScreen::DIALOG_TRANSITION_INTERVAL + 48);

  // A category whose items are all bought keeps its tab with an empty list.
  Key(SDL_SCANCODE_RIGHT);
  ASSERT_EQ(shop->_tabber->SelectedIndex, 1);
  EXPECT_TRUE(shop->_listbox->Items.empty());
  driver->Draws.clear();
  TMenuScreen::RenderActive();
  EXPECT_FALSE(driver->Draws.empty());
}

TEST_F(ShopTest, AQueuedBuyBeyondTheWalletSpendsNothing) {
  auto cannon = Add("Cannon", "Guns", 1800);
  auto shop = std::make_shared<TShopMenuScreen>();
  shop->_selectedItems.push_back(cannon);
  shop->PurchaseItems();
  EXPECT_EQ(profile->Coins(), 1000);
  EXPECT_EQ(cannon->Bought, 0);
}

// The sum beside the list in the shipped menu font: the wallet alone until
// something is marked; then wallet, cost, the line and the total one under
// the other, no row's letters into the next or into the line, all between
// the list and "Back".
TEST_F(ShopTest, TheSumShowsWithMarksAndItsRowsStandApart) {
  Add("Rifle", "Guns", 300);
  Add("Cannon", "Guns", 2000);
  auto shop = std::make_shared<TShopMenuScreen>();
  Show(shop);
  EXPECT_EQ(shop->_walletLabel->Text, "1,000");
  EXPECT_EQ(shop->_costLabel->Text, "") << "no column of zeros with nothing marked";
  EXPECT_EQ(shop->_totalLabel->Text, "");
  Mark(*shop, 0);
  Mark(*shop, 1);
  ASSERT_EQ(shop->_totalLabel->Text, "[c=255,0,0]1,300[/c]");
  driver->Rects.clear();
  TMenuScreen::RenderActive();
  // The sum line: 36 virtual pixels wide, one high.
  float lineY = -1;
  for (const auto& q : driver->Rects)
    if (std::abs(q[2] - 36) < 0.5f && std::abs(q[3] - 1) < 0.5f) lineY = q[1];
  ASSERT_GE(lineY, 0) << "the sum line is drawn";
  auto bottom = [](const TTextMenuElement& label) {
    return label.Y + float(MenuTextHeight(label.Text) - MenuFont()->HeightExtra);
  };
  EXPECT_GE(shop->_walletLabel->Y, shop->_listbox->Y + shop->_listbox->Height);
  EXPECT_LE(bottom(*shop->_walletLabel), shop->_costLabel->Y);
  EXPECT_LE(bottom(*shop->_costLabel), lineY);
  EXPECT_LE(lineY + 1, shop->_totalLabel->Y);
  EXPECT_LE(bottom(*shop->_totalLabel), shop->_backButton->Y);
}

}  // namespace
