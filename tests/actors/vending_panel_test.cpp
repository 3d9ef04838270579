// The vending panels on the buyer's client: the animated open and close of
// TInGameUI, the soda buttons and the food keypad driven by bound actions,
// and the requests they raise. A panel plays its success only when the
// server's answer (event 11) says the item was sold.
#include "game/VendingMachine.h"

#include "MapObjectsFixture.h"
#include "../world/CollisionFixture.h"
#include "core/Input.h"
#include "net/WorldSnapshot.h"

namespace {

class VendingPanelTest : public MapObjectsTest {
 protected:
  void SetUp() override {
    MapObjectsTest::SetUp();
    Server = false;
    LocalID = 0;
    _engine->Delta = 1;  // one nominal tick per update
    ResetInput();
    const std::pair<int, const char*> bindings[] = {{200, "up"},    {208, "down"},     {203, "left"},
                                                    {205, "right"}, {18, "interact"}, {1, "escape"}};
    for (auto [code, action] : bindings) BindKey(code, action);
    ResetVendingPanels();
    TInGameUI::Active().reset();
    SetPanelSoundSink([this](const std::string& what) { sounds.push_back(what); });
  }
  void TearDown() override {
    SetPanelSoundSink(nullptr);
    TInGameUI::Active().reset();
    ResetVendingPanels();
    ResetInput();
    MapObjectsTest::TearDown();
  }

  // Opens a panel of the machine's kind and runs it until it is open.
  template <class Panel, class Machine>
  std::shared_ptr<Panel> OpenPanel(const std::shared_ptr<Machine>& machine) {
    auto panel = NewObject<Panel>();
    panel->VendingMachine = machine;
    panel->Open(10, 20, 32, 48, nullptr);
    for (int i = 0; i < 40 && panel->State != TInGameUI::STATE_OPENED; ++i) TInGameUI::UpdateActive();
    EXPECT_EQ(panel->State, TInGameUI::STATE_OPENED);
    return panel;
  }
  // One tick with the actions held.
  void Tick(std::initializer_list<const char*> held = {}) {
    for (const char* action : {"up", "down", "left", "right", "interact", "escape"}) ReleaseKey(action);
    for (const char* action : held) PressKey(action);
    PollInput();
    TInGameUI::UpdateActive();
  }
  // The vend requests raised so far (index of each), taken off the queue.
  std::vector<int> Requests() {
    std::vector<int> out;
    for (const auto& e : TWorldEvent::Queue())
      if (e->ID == TSodaVendingMachine::WORLD_EVENT_ID_VEND) {
        e->Stream->Seek(0);
        out.push_back(e->Stream->ReadByte());
        EXPECT_EQ(e->Stream->ReadByte(), LocalID) << "the request names this client";
      }
    TWorldEvent::ClearQueue();
    return out;
  }
  // The server's answer as it reaches this client.
  void Answer(TNetworkEntity& machine, int index, int client, int sold) {
    auto e = TWorldEvent::Create(TSodaVendingMachine::WORLD_EVENT_ID_VEND_ANSWER,
                                 std::static_pointer_cast<TNetworkEntity>(machine.shared_from_this()));
    e->Stream->WriteByte(index);
    e->Stream->WriteByte(client);
    e->Stream->WriteByte(sold);
    e->Stream->Seek(0);
    e->IsLocal = 0;
    machine.RecieveWorldEvent(e);
  }

  std::vector<std::string> sounds;
};

TEST_F(VendingPanelTest, APanelGrowsOpenShrinksClosedAndLetsGo) {
  auto panel = NewObject<TSodaVendingMachineUI>();
  panel->Open(10, 20, 32, 48, nullptr);
  EXPECT_EQ(TInGameUI::Active(), panel);
  EXPECT_EQ(panel->State, TInGameUI::STATE_OPENING);
  int ticks = 0;
  while (panel->State == TInGameUI::STATE_OPENING && ticks < 100) TInGameUI::UpdateActive(), ++ticks;
  EXPECT_EQ(ticks, 17) << "0.06 a tick";
  EXPECT_FLOAT_EQ(panel->StateChangeDelta, 1);
  TInGameUI::CloseActive();  // as damage to the local player does
  EXPECT_EQ(panel->State, TInGameUI::STATE_CLOSING);
  while (panel->State != TInGameUI::STATE_CLOSED && ticks < 200) TInGameUI::UpdateActive(), ++ticks;
  EXPECT_FALSE(TInGameUI::Active()) << "a closed panel is no longer active";

  // A second panel replaces the first.
  auto first = NewObject<TFoodVendingMachineUI>(), second = NewObject<TFoodVendingMachineUI>();
  first->Open(0, 0, 32, 48, nullptr);
  second->Open(0, 0, 32, 48, nullptr);
  EXPECT_EQ(TInGameUI::Active(), second);
}

TEST_F(VendingPanelTest, TheSodaButtonsWrapAndTheChoiceOutlivesThePanel) {
  auto soda = NewObject<TSodaVendingMachine>();
  auto panel = OpenPanel<TSodaVendingMachineUI>(soda);
  Tick({"up"});
  EXPECT_EQ(TSodaVendingMachineUI::SelectedIndex(), 3) << "up on the first button";
  Tick({"up"});
  EXPECT_EQ(TSodaVendingMachineUI::SelectedIndex(), 3) << "held, not pressed again";
  Tick();
  Tick({"down"});
  EXPECT_EQ(TSodaVendingMachineUI::SelectedIndex(), 0) << "down on the fourth";
  Tick();
  Tick({"down"});
  Tick({"escape"});
  EXPECT_EQ(panel->State, TInGameUI::STATE_CLOSING);
  auto again = OpenPanel<TSodaVendingMachineUI>(NewObject<TSodaVendingMachine>());
  EXPECT_EQ(TSodaVendingMachineUI::SelectedIndex(), 1) << "also at another machine";
}

TEST_F(VendingPanelTest, ASodaIsAskedForOncePerPressAndCheeredOnlyWhenSold) {
  auto soda = NewObject<TSodaVendingMachine>();
  _state->_score = 1250;  // exactly the second can
  auto panel = OpenPanel<TSodaVendingMachineUI>(soda);
  soda->_activeUI = panel;
  Tick();
  Tick({"down"});
  Tick({"interact"});
  Tick({"interact"});
  Tick({"interact"});
  EXPECT_EQ(Requests(), std::vector<int>{1}) << "one request for a held key";
  EXPECT_TRUE(sounds.empty()) << "no success before the server's word";

  // Refused (someone spent the score first): the error, and the panel stays.
  Answer(*soda, 1, LocalID, 0);
  EXPECT_EQ(sounds, std::vector<std::string>{"error"});
  Tick();
  EXPECT_EQ(panel->State, TInGameUI::STATE_OPENED);

  // Sold: the success, then the can drops and the panel closes when the key is up.
  sounds.clear();
  Tick({"interact"});
  EXPECT_EQ(Requests(), std::vector<int>{1});
  Answer(*soda, 1, LocalID + 1, 1);  // another buyer's answer is not ours
  EXPECT_TRUE(sounds.empty());
  Answer(*soda, 1, LocalID, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"success"});
  Tick({"interact"});
  EXPECT_EQ(panel->State, TInGameUI::STATE_OPENED);
  Tick();
  EXPECT_EQ(sounds, (std::vector<std::string>{"success", "vend"}));
  EXPECT_EQ(panel->State, TInGameUI::STATE_CLOSING);

  // Not affordable here: the error at once and no request.
  sounds.clear();
  _state->_score = 100;
  panel = OpenPanel<TSodaVendingMachineUI>(soda);
  Tick();
  Tick({"interact"});
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(sounds, std::vector<std::string>{"error"});
}

TEST_F(VendingPanelTest, TheFoodKeypadTypesCodesAndDropsTheSnackTheServerSold) {
  auto food = NewObject<TFoodVendingMachine>();
  _state->_score = 5000;
  auto panel = OpenPanel<TFoodVendingMachineUI>(food);
  food->_activeUI = panel;
  auto press = [&](int key) {
    TFoodVendingMachineUI::SelectedKey() = key;
    Tick({"interact"});
    Tick();
  };
  // Walking the keypad: "up" on ">" goes to "5", "down" adds three, the edges hold.
  TFoodVendingMachineUI::SelectedKey() = 9;
  Tick({"up"});
  EXPECT_EQ(TFoodVendingMachineUI::SelectedKey(), 7);
  Tick();
  Tick({"left"});
  Tick();
  Tick({"down"});
  EXPECT_EQ(TFoodVendingMachineUI::SelectedKey(), 9);
  Tick();
  Tick({"down"});
  EXPECT_EQ(TFoodVendingMachineUI::SelectedKey(), 9) << "clamped";

  const struct {
    std::vector<int> Keys;
    std::string Code;
    int Item;
  } cases[] = {
      {{1, 5}, "B3", 7},       // B, 3: snack 7
      {{0}, "A", -1},          // a third character starts a new code
      {{3}, "A1", 0},
      {{3, 3}, "11", -1},      // a new code that is no snack ("Invalid Item")
      {{8, 8, 8}, "", -1},     // "<" takes characters back
  };
  for (const auto& c : cases) {
    for (int key : c.Keys) press(key);
    EXPECT_EQ(TFoodVendingMachineUI::Code(), c.Code);
    EXPECT_EQ(TFoodVendingMachineUI::SelectedItem(), c.Item) << c.Code;
  }
  sounds.clear();
  press(8);
  press(9);
  EXPECT_EQ(sounds, (std::vector<std::string>{"error", "error"})) << "\"<\" on nothing, \">\" without a snack";
  EXPECT_TRUE(Requests().empty());

  // C5 costs 10000: refused here. B2 (5000) is asked for, once.
  sounds.clear();
  for (int key : {2, 7, 9}) press(key);
  EXPECT_EQ(sounds, (std::vector<std::string>{"success", "success", "error"}));
  EXPECT_TRUE(Requests().empty());
  for (int key : {1, 4, 9, 9}) press(key);
  EXPECT_EQ(Requests(), std::vector<int>{6}) << "one request until the answer";
  EXPECT_EQ(panel->_vendingItem, 0) << "nothing drops before the server sold it";

  sounds.clear();
  Answer(*food, 6, LocalID, 1);
  EXPECT_EQ(panel->_vendingItem, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"vend"});
  int ticks = 0;
  while (panel->State == TInGameUI::STATE_OPENED && ticks < 1000) Tick({"interact"}), ++ticks;
  EXPECT_EQ(panel->State, TInGameUI::STATE_CLOSING) << "closed when the snack passed 300";
  EXPECT_GT(panel->_vendingItemY, 300);
  EXPECT_EQ(sounds, (std::vector<std::string>{"vend", "fall", "hit"}));
  EXPECT_TRUE(Requests().empty()) << "the drop asks for nothing more";
}

// The server's side of the requests without sockets: an unknown client,
// or an event a client claims as the server's answer, changes nothing.
TEST_F(VendingPanelTest, AClientsCopyOfAnAnswerOnTheServerSellsNothing) {
  Server = true;
  LocalID = -1;
  _state->_score = 5000;
  auto soda = NewObject<TSodaVendingMachine>();
  EXPECT_EQ(soda->VendItem(0, nullptr), 0);
  Answer(*soda, 0, 0, 1);
  EXPECT_EQ(_state->_score, 5000);
  EXPECT_TRUE(sounds.empty());
}

// The server sells to a buyer within the machine's reach that can see it:
// a wall between them stops the sale, even when the buyer is close enough;
// a machine standing in front of a wall sells to a buyer before it.
TEST_F(VendingPanelTest, TheServerSellsOnlyToABuyerInSightOfTheMachine) {
  Server = true;
  LocalID = -1;
  // Open floor with a wall column at x 320..335; a second wall column at
  // x 480..495 runs behind the second machine's place.
  std::vector<std::string> rows(30, std::string(40, '.'));
  for (auto& row : rows) row[20] = row[30] = '#';
  CurrentMap = MakeTextMap(rows);
  struct Case {
    const char* what;
    float machineX, buyerX;  // the machine's box spans 32 x 48 from (machineX, 200)
    bool sold;
  } cases[] = {
      {"beside the machine", 340, 380, true},
      {"within reach, behind the wall", 340, 300, false},
      {"beyond reach", 340, 600, false},
      {"a machine against a wall, the buyer before it", 464, 420, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seats.clear();
    _state->_score = 5000;
    auto soda = NewObject<TSodaVendingMachine>();
    soda->X = c.machineX, soda->Y = 200;
    soda->CollisionBoxX = soda->CollisionBoxY = 0;
    soda->CollisionBoxWidth = 32, soda->CollisionBoxHeight = 48;
    soda->LayerIndex = 0;
    auto buyer = AddPlayer(1, c.buyerX, 224);
    buyer->LayerIndex = 0;
    buyer->_health = 10;
    Seats.back().Client->_player = buyer;
    EXPECT_EQ(soda->VendItem(0, Seats.back().Client.get()), c.sold ? 1 : 0);
    EXPECT_EQ(_state->_score < 5000, c.sold);
    soda->Dispose();
    buyer->Dispose();
  }
  CurrentMap = nullptr;
}

}  // namespace
