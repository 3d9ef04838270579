#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/Item.h"
#include "core/Image.h"
#include "core/Pak.h"
#include "game/GameData.h"
#include "net/Profile.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"
#include "platform/Text.h"

namespace {

// The profile sees the item definitions and nothing else of the game.
class TItemsProfileHost final : public TNoProfileHost {
 public:
  std::vector<ObjectRef> ItemList() override {
    return std::vector<ObjectRef>(::ItemList().begin(), ::ItemList().end());
  }
};

class ItemTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetItems();
    SetProfileHost(&profileHost);
  }
  void TearDown() override {
    ResetItems();
    ResetProfileHost();
    TempDirTest::TearDown();
  }
  TItemsProfileHost profileHost;
  ItemRef Item(const std::string& name, int cost, int weight = -1, int autoBought = 0) {
    auto item = NewObject<TItem>();
    item->Settings_Name = name;
    item->Settings_Cost = cost;
    item->Settings_Spawn_Weight = weight;
    item->Settings_AutoBought = autoBought;
    item->UniqueID = static_cast<int>(ItemList().size()) + 1;
    ItemList().push_back(item);
    return item;
  }
  static int Count(const ItemRef& item) {
    int n = 0;
    for (const ItemRef& entry : ItemSpawnTable()) n += entry == item;
    return n;
  }
};

// Cheaper items weigh more; auto-bought ones never enter the table; a
// weight the file gives is kept.
TEST_F(ItemTest, SpawnWeightTable) {
  auto cheap = Item("Cheap", 500), mid = Item("Mid", 2000), dear = Item("Dear", 10000);
  auto free = Item("Free", 0, -1, 1), fixed = Item("Fixed", 10000, 3), fixedAuto = Item("FixedAuto", 700, 5, 1);
  TItem::GenerateSpawnWeightTable();
  EXPECT_EQ(cheap->Settings_Spawn_Weight, 11);
  EXPECT_EQ(mid->Settings_Spawn_Weight, 9);
  EXPECT_EQ(dear->Settings_Spawn_Weight, 1);
  EXPECT_EQ(free->Settings_Spawn_Weight, 0);
  EXPECT_EQ(fixed->Settings_Spawn_Weight, 3);
  EXPECT_EQ(fixedAuto->Settings_Spawn_Weight, 0);
  EXPECT_EQ(ItemSpawnTable().size(), 24u);
  EXPECT_EQ(Count(cheap), 11);
  EXPECT_EQ(Count(free), 0);
  EXPECT_EQ(ItemSpawnTable().front(), cheap);  // entered in list order
  EXPECT_EQ(ItemSpawnTable().back(), fixed);
  // A second run keeps the weights it derived and makes the same table.
  TItem::GenerateSpawnWeightTable();
  EXPECT_EQ(ItemSpawnTable().size(), 24u);
}

// The table holds an entry per unit of weight: a weight from a definition
// is kept at most MAX_SPAWN_WEIGHT, so a huge one cannot exhaust memory.
TEST_F(ItemTest, HugeSpawnWeightsAreBounded) {
  auto huge = Item("Huge", 500, 2000000000), small = Item("Small", 500, 2);
  auto derived = Item("Derived", -2000000000);  // a weight derived from a wild cost
  TItem::GenerateSpawnWeightTable();
  EXPECT_EQ(huge->Settings_Spawn_Weight, TItem::MAX_SPAWN_WEIGHT);
  EXPECT_EQ(small->Settings_Spawn_Weight, 2);
  EXPECT_EQ(derived->Settings_Spawn_Weight, TItem::MAX_SPAWN_WEIGHT);
  EXPECT_EQ(ItemSpawnTable().size(), size_t(2 * TItem::MAX_SPAWN_WEIGHT + 2));
}

TEST_F(ItemTest, ChooseSpawnItemSkipsOwned) {
  EXPECT_EQ(TItem::ChooseSpawnItem(), nullptr);  // empty table
  auto a = Item("A", 500), b = Item("B", 9000);
  TItem::GenerateSpawnWeightTable();
  SeedRnd(7);
  a->Bought = 1;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(TItem::ChooseSpawnItem(), b);
  b->Bought = 1;
  EXPECT_EQ(TItem::ChooseSpawnItem(), nullptr);  // everything owned: no endless draw
  a->Bought = 0;
  std::set<TItem*> seen;
  b->Bought = 0;
  for (int i = 0; i < 200; ++i) seen.insert(TItem::ChooseSpawnItem().get());
  EXPECT_EQ(seen.size(), 2u);
}

// A definition file with the named constants, read from a real file.
TEST_F(ItemTest, LoadsDefinitionFile) {
  Put("Items/Cap.ini",
      "; a cap\r\n[Settings]\r\nUnique_ID=12\r\nName=Red Cap\r\nSlot=ITEM_SLOT_BLUE\r\nAction=ITEM_ACTION_TINT\r\n"
      "Cost=2500\r\nDescription=Line one\\nline two\r\nTint_Red=200.9\r\nUsergroup=Tester\r\n"
      "[Status]\r\nXP=1.25\r\nStarting_Weapon=Shotgun\r\n");
  Put("Items/Plain.ini", "[Settings]\r\nName=Plain\r\nSlot=ITEM_SLOT_ALL\r\nAction=ITEM_ACTION_REPLACE\r\n");
  auto cap = LoadItemDefinition("Items\\Cap.ini");
  auto plain = LoadItemDefinition("Items\\Plain.ini");
  ASSERT_TRUE(cap && plain);
  EXPECT_EQ(cap->UniqueID, 12);
  EXPECT_EQ(cap->Settings_Name, "Red Cap");
  EXPECT_EQ(cap->Settings_Slot, TItem::ITEM_SLOT_BLUE);
  EXPECT_EQ(cap->Settings_Action, TItem::ITEM_ACTION_TINT);
  EXPECT_EQ(cap->Settings_Cost, 2500);
  EXPECT_EQ(cap->Settings_Description, "Line one\\nline two");
  EXPECT_FLOAT_EQ(cap->Status_XP, 1.25f);
  EXPECT_FLOAT_EQ(cap->Status_Damage, 1.0f);  // keys the file lacks keep their defaults
  EXPECT_FLOAT_EQ(cap->Status_Starting_Armour, -1.0f);
  EXPECT_EQ(cap->Status_Starting_Weapon, "Shotgun");
  EXPECT_EQ(plain->Settings_Slot, TItem::ITEM_SLOT_ALL);
  EXPECT_EQ(plain->Settings_Action, TItem::ITEM_ACTION_REPLACE);
  EXPECT_EQ(plain->UniqueID, -1);
  EXPECT_EQ(ItemList().size(), 2u);

  // A file that is not there is logged and left out; the list keeps the rest.
  EXPECT_EQ(LoadItemDefinition("Items\\Missing.ini"), nullptr);
  EXPECT_EQ(ItemList().size(), 2u);

  EXPECT_EQ(TItem::GetByName("red cap"), cap);
  EXPECT_EQ(TItem::GetByName("Nothing"), nullptr);
  EXPECT_EQ(TItem::GetByID(12), cap);
  EXPECT_EQ(TItem::GetByID(13), nullptr);
  // The profile reads the same record through the registry.
  EXPECT_EQ(ItemUniqueID(cap), 12);
  EXPECT_FLOAT_EQ(TextToFloat(RecordText(*cap, "Status:XP")), 1.25f);

  // A copy is its own record, outside the list.
  auto copy = cap->Copy();
  EXPECT_EQ(copy->Settings_Name, "Red Cap");
  EXPECT_FLOAT_EQ(copy->Settings_Tint_Red, 200.9f);
  copy->Settings_Name = "Other";
  EXPECT_EQ(cap->Settings_Name, "Red Cap");
  EXPECT_EQ(ItemList().size(), 2u);
  cap->Dispose();
  EXPECT_EQ(ItemList().size(), 1u);
  EXPECT_EQ(TItem::GetByID(12), nullptr);
}

TEST_F(ItemTest, DefaultItemPerSlotAndPlayer) {
  auto a = Item("A", 1), b = Item("B", 1), c = Item("C", 1);
  a->Settings_Slot = 0, a->Settings_Default_Item_Player_Index = 1;
  b->Settings_Slot = 1, b->Settings_Default_Item_Player_Index = 1;
  c->Settings_Slot = 0, c->Settings_Default_Item_Player_Index = 1;
  EXPECT_EQ(TItem::GetDefaultItem(0, 1), a);  // the first one wins
  EXPECT_EQ(TItem::GetDefaultItem(1, 1), b);
  EXPECT_EQ(TItem::GetDefaultItem(0, 2), nullptr);
}

// Tints of both classes: index 0 to 3 pick tint 1 to 4, a black second tint
// means one tint for every index, anything else is white.
TEST_F(ItemTest, TintForIndex) {
  auto item = Item("Tinted", 1);
  item->Settings_Tint_Red = 10.7f, item->Settings_Tint_Green = 20, item->Settings_Tint_Blue = 30;
  item->Settings_Tint_Red_2 = 1, item->Settings_Tint_Green_2 = 0, item->Settings_Tint_Blue_2 = 0;
  item->Settings_Tint_Red_3 = 70, item->Settings_Tint_Green_3 = 80, item->Settings_Tint_Blue_3 = 90;
  item->Settings_Tint_Red_4 = 100, item->Settings_Tint_Green_4 = 110, item->Settings_Tint_Blue_4 = 120;
  TEquippedItem equipped;
  equipped.Tint(*item);
  EXPECT_EQ(equipped.Tint_Red, 10);
  EXPECT_EQ(equipped.Tint_Blue_4, 120);
  struct Case {
    int index, r, g, b;
  } cases[] = {{0, 10, 20, 30}, {1, 1, 0, 0}, {2, 70, 80, 90}, {3, 100, 110, 120}, {4, 255, 255, 255}, {-1, 255, 255, 255}};
  for (const Case& c : cases) {
    int r, g, b;
    item->GetTintForIndex(c.index, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({c.r, c.g, c.b})) << "item, index " << c.index;
    equipped.GetTintForIndex(c.index, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({c.r, c.g, c.b})) << "equipped, index " << c.index;
  }
  // Black second tint: always tint 1.
  item->Settings_Tint_Red_2 = 0;
  equipped.Tint_Red_2 = 0;
  for (int index : {0, 1, 2, 3, 7}) {
    int r, g, b;
    item->GetTintForIndex(index, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30})) << index;
    equipped.GetTintForIndex(index, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30})) << index;
  }
}

// The 14-byte record inside the profile file.
TEST_F(ItemTest, EquippedItemRecord) {
  auto hat = Item("Hat", 1);
  hat->UniqueID = 300;
  TEquippedItem worn;
  worn.Item = hat;
  worn.Tint_Red = 1, worn.Tint_Blue_4 = 250;
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  worn.Save(out);
  TEquippedItem empty;
  empty.Save(out);
  ASSERT_EQ(bank->Size(), 28u);
  EXPECT_EQ(bank->Data()[0], 300 & 0xFF);
  EXPECT_EQ(bank->Data()[1], 300 >> 8);
  EXPECT_EQ(bank->Data()[2], 1);
  EXPECT_EQ(bank->Data()[13], 250);
  EXPECT_EQ(bank->Data()[14], 0xFF);  // no item: 65535
  EXPECT_EQ(bank->Data()[15], 0xFF);

  TBankStream in(bank);
  in.Seek(0);
  TEquippedItem back, none;
  back.Load(in);
  none.Load(in);
  EXPECT_EQ(back.Item, hat);
  EXPECT_EQ(back.Tint_Blue_4, 250);
  EXPECT_EQ(none.Item, nullptr);

  // An id without a definition loads as no item, tints kept.
  hat->Dispose();
  TBankStream again(bank);
  again.Seek(0);
  TEquippedItem orphan;
  orphan.Load(again);
  EXPECT_EQ(orphan.Item, nullptr);
  EXPECT_EQ(orphan.Tint_Red, 1);
}

TEST_F(ItemTest, AutoBuyByUserGroup) {
  auto everyone = Item("Everyone", 0, -1, 1), devs = Item("Devs", 0, -1, 1), shop = Item("Shop", 500);
  devs->Settings_Usergroup = "Developer";
  TItem::AutoBuyItems(std::vector<std::string>{"player"});
  EXPECT_EQ(everyone->Bought, 1);
  EXPECT_EQ(devs->Bought, 0);
  EXPECT_EQ(shop->Bought, 0);
  TItem::AutoBuyItems(std::vector<std::string>{"player", "DEVELOPER"});
  EXPECT_EQ(devs->Bought, 1);
  EXPECT_EQ(shop->Bought, 0);
}

// The definitions the game ships, through the game-data service as the
// engine's loading calls it.
TEST_F(ItemTest, StagedDefinitions) {
  RegisterPakScheme();
  DisposeAllPakFiles();
  ClearImageCaches();
  const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
  ASSERT_TRUE(LoadPakFile(archive)) << archive;
  TGameDataLoader data;
  for (const std::string& name : TPakFile::GetFiles("pak::Bin\\Config\\Items\\"))
    data.LoadItem("pak::Bin\\Config\\Items\\" + name);
  data.GenerateSpawnWeightTable();
  DisposeAllPakFiles();
  ASSERT_GE(ItemList().size(), 5u);
  std::set<int> ids;
  for (const ItemRef& item : ItemList()) {
    EXPECT_TRUE(ids.insert(item->UniqueID).second) << item->Settings_Name;  // profiles store the id
    EXPECT_TRUE(item->UniqueID >= 0 && item->UniqueID < 65535) << item->Settings_Name;
    ASSERT_TRUE(item->Settings_Overlay_Image) << item->Settings_Name;
    for (size_t d = 0; d < 8; ++d) {
      EXPECT_TRUE(item->Background_Animations_By_Direction[d]) << item->Settings_Name << " " << d;
      EXPECT_TRUE(item->Overlay_Animations_By_Direction[d]) << item->Settings_Name << " " << d;
    }
  }
  EXPECT_TRUE(TItem::GetDefaultItem(TItem::ITEM_SLOT_RED, 0));
  EXPECT_FALSE(ItemSpawnTable().empty());
  for (const ItemRef& entry : ItemSpawnTable()) EXPECT_EQ(entry->Settings_AutoBought, 0);
  ClearImageCaches();
}

}  // namespace
