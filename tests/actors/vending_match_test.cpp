// The vending machines and the loadout with the real wiring: a dedicated
// server in this process (every subsystem installed, the staged archive,
// a real game state on the hub, the fake clock) and players joining it by
// hand over real sockets on 127.0.0.1. They ask the machines to vend as
// their panels do (world event 10) and read the server's answers (event 11);
// the loadout is chosen on the real screens and sent as the game sends it.
#include <chrono>
#include <thread>

#include "../ui/MatchFixture.h"
#include "game/Buff.h"
#include "game/Item.h"
#include "game/VendingMachine.h"
#include "net/NetworkClient.h"
#include "net/Packet.h"
#include "net/PacketStream.h"
#include "net/Profile.h"
#include "net/WorldSnapshot.h"
#include "support/RawClient.h"
#include "frontend/LoadoutScreens.h"
#include "ui/MenuEvents.h"

using namespace match_fixture;

namespace {

struct TAnswer {
  int Index = -1, Client = -1, Sold = -1;
};

class VendingMatch : public MatchTest {
 protected:
  void SetUp() override {
    StartEngine(true);
    WithoutMasterAccounts();
    state = StartState();
    ASSERT_NE(TNetwork::Socket, nullptr);
    port = TNetwork::GameInfo->Port;
  }
  void TearDown() override {
    clients.clear();
    state.reset();
    MatchTest::TearDown();
  }

  // The server's pass: sockets, network, the match's tick.
  bool Pump(const std::function<bool()>& done, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      ENet_UpdateSockets();
      Services().Network->Update();
      if (Services().Network->GameRunning() && engine->_state) engine->_state->Update();
      for (auto& c : clients) CollectPackets(*c);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  PacketRef Await(TRawClient& c, int id, const std::function<bool(TPacket&)>& test = {}) {
    PacketRef found;
    Pump([&] { return (found = TakePacket(c, id, test)) != nullptr; });
    return found;
  }
  TRawClient& Join(const std::string& name) {
    clients.push_back(std::make_unique<TRawClient>());
    ConnectRawClient(*clients.back(), port, name);
    TRawClient& joined = *clients.back();
    PacketRef answer = Await(joined, PACKET_CONNECT);
    EXPECT_TRUE(answer);
    if (answer) {
      EXPECT_EQ(answer->Stream->ReadByte(), CONNECT_OK);
    }
    joined.Id = TNetworkClient::Clients().back()->_id;
    return joined;
  }
  // Loads the map it is told of and asks to spawn, as the game does.
  std::shared_ptr<TPlayer> Spawn(TRawClient& c) {
    EXPECT_TRUE(Await(c, PACKET_MAP_CHANGED)) << "no map";
    TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(c.stream);
    // Every client hears of every spawn: wait for this client's avatar.
    NetworkClientRef record = TNetworkClient::FindByID(c.Id);
    EXPECT_TRUE(record) << "no record of " << c.Id;
    if (!record || !Pump([&] { return record->_player != nullptr; })) return nullptr;
    return std::dynamic_pointer_cast<TPlayer>(record->_player);
  }

  template <class T>
  std::shared_ptr<T> MachineBeside(const TPlayer& player) {
    auto machine = NewObject<T>();
    machine->X = player.X + 30;
    machine->Y = player.Y;
    machine->CreateOnClients(-1);  // as the server makes an object during play
    return machine;
  }

  // Event 10 as a panel raises it: the item and a buyer byte (the server
  // puts the sender there whatever it says).
  void AskToVend(TRawClient& c, const TNetworkEntity& machine, int index, int buyer) {
    for (auto& other : clients) other->got.clear();  // answers heard before are old news
    auto p = TPacket::Create(PACKET_WORLD_EVENT);
    p->Stream->WriteByte(TSodaVendingMachine::WORLD_EVENT_ID_VEND);
    p->Stream->WriteInt(0);
    p->Stream->WriteInt(machine.UniqueID);
    p->Stream->WriteShort(2);
    p->Stream->WriteByte(index);
    p->Stream->WriteByte(buyer);
    p->Send(c.stream, PACKET_RELIABLE, CHANNEL_EVENTS);
  }
  // The server's answer to the client (event 11 of that machine).
  TAnswer AnswerTo(TRawClient& c, const TNetworkEntity& machine) {
    TAnswer a;
    PacketRef p = Await(c, PACKET_WORLD_EVENT, [&](TPacket& e) {
      if (e.Stream->ReadByte() != TSodaVendingMachine::WORLD_EVENT_ID_VEND_ANSWER) return false;
      e.Stream->ReadInt();
      return e.Stream->ReadInt() == machine.UniqueID;
    });
    if (!p) return a;
    p->Stream->ReadByte();
    p->Stream->ReadInt();
    p->Stream->ReadInt();
    EXPECT_EQ(p->Stream->ReadShort(), 3);
    a.Index = p->Stream->ReadByte();
    a.Client = p->Stream->ReadByte();
    a.Sold = p->Stream->ReadByte();
    return a;
  }
  // The menus' cross-fade runs out: the new screen takes events.
  void SettleMenus() {
    for (int i = 0; i < 40; ++i) {
      clock.Advance(16);
      TMenuScreen::UpdateActive();
    }
  }
  // A few more passes: nothing more arrives or changes.
  void Settle() { Pump([] { return false; }, 150); }
  // Game time goes by in steps; the players keep talking to the server
  // (packet 15, nothing changed) so that it does not drop them as silent.
  void Pass(int ms) {
    for (; ms > 0; ms -= 2000) {
      clock.Advance(std::min(ms, 2000));
      for (auto& c : clients) {
        auto p = TPacket::Create(PACKET_PLAYER_STATE);
        for (int i = 0; i < 3; ++i) p->Stream->WriteByte(0);
        p->Send(c->stream);
      }
      Settle();
    }
  }

  std::shared_ptr<TGameState> state;
  int port = 0;
  std::vector<std::unique_ptr<TRawClient>> clients;
};

TEST_F(VendingMatch, PlayersBuyFromBothMachinesOnceAndOnlyWithTheScore) {
  TRawClient& ann = Join("Ann");
  TRawClient& ben = Join("Ben");
  auto annPlayer = Spawn(ann);
  auto benPlayer = Spawn(ben);
  ASSERT_TRUE(annPlayer && benPlayer);
  auto soda = MachineBeside<TSodaVendingMachine>(*annPlayer);
  auto food = MachineBeside<TFoodVendingMachine>(*annPlayer);
  EXPECT_EQ(soda->InteractPrice, 0) << "using a machine is free";

  // Soda: 50 health for 1250 of the common score, taken once.
  state->_score = 3000;
  annPlayer->_health = 30;
  AskToVend(ann, *soda, 1, ben.Id);  // claims to buy for Ben: the server knows better
  TAnswer sold = AnswerTo(ann, *soda);
  EXPECT_EQ(sold.Sold, 1);
  EXPECT_EQ(sold.Index, 1);
  EXPECT_EQ(sold.Client, ann.Id);
  Settle();
  EXPECT_EQ(state->_score, 1750);
  EXPECT_FLOAT_EQ(annPlayer->_health, 80);
  EXPECT_FLOAT_EQ(benPlayer->_health, 100);

  // Food: B5, double strength for 30 s at 1250.
  AskToVend(ann, *food, 9, ann.Id);
  sold = AnswerTo(ann, *food);
  EXPECT_EQ(sold.Sold, 1);
  Settle();
  EXPECT_EQ(state->_score, 500);
  auto buff = ObjectCast<TIncreaseStrengthBuff>(annPlayer->_buff);
  ASSERT_TRUE(buff) << "the buff of row B5";
  EXPECT_EQ(buff->Duration, 30000);
  EXPECT_EQ(buff->ItemFrame, 9);
  EXPECT_FLOAT_EQ(annPlayer->_buffStrengthModifier, 2.0f);
  Pass(29000);
  EXPECT_FLOAT_EQ(annPlayer->_buffStrengthModifier, 2.0f) << "still running after 29 s";
  Pass(1500);
  EXPECT_FALSE(annPlayer->_buff) << "ended after 30 s";
  EXPECT_FLOAT_EQ(annPlayer->_buffStrengthModifier, 1.0f);

  // Ben has not the score for the largest soda: refused, and nothing paid.
  benPlayer->_health = 10;
  AskToVend(ben, *soda, 3, ben.Id);
  TAnswer refused = AnswerTo(ben, *soda);
  EXPECT_EQ(refused.Sold, 0);
  EXPECT_EQ(refused.Client, ben.Id);
  Settle();
  EXPECT_EQ(state->_score, 500);
  EXPECT_FLOAT_EQ(benPlayer->_health, 10);

  // Items outside the tables are refused with an answer, whatever the score.
  state->_score = 100000;
  for (auto [machine, index] : {std::pair<TNetworkEntity*, int>{soda.get(), 4}, {soda.get(), 255}, {food.get(), 15}}) {
    AskToVend(ann, *machine, index, ann.Id);
    EXPECT_EQ(AnswerTo(ann, *machine).Sold, 0) << "item " << index;
  }
  Settle();
  EXPECT_EQ(state->_score, 100000);

  // A buyer out of the machine's reach gets nothing.
  benPlayer->X += 2000;
  AskToVend(ben, *food, 0, ben.Id);
  EXPECT_EQ(AnswerTo(ben, *food).Sold, 0);
  Settle();
  EXPECT_EQ(state->_score, 100000);
  EXPECT_FALSE(benPlayer->_buff);
}

TEST_F(VendingMatch, TheLoadoutChosenOnTheScreenIsWhatThePlayerWearsAtSpawn) {
  ItemList().clear();
  ItemRef hat = LoadItemDefinition("pak::Bin\\Config\\Items\\Hard Hat.ini");
  ASSERT_TRUE(hat);
  hat->Bought = 1;
  TRawClient& ann = Join("Ann");
  ASSERT_TRUE(Await(ann, PACKET_MAP_CHANGED));

  // This process plays Ann's machine for the screens: her profile and her
  // own client record, whose packets go out over her socket.
  auto profile = NewObject<TProfile>();
  LocalProfile() = profile;
  auto self = NewObject<TNetworkClient>();  // not one of the server's clients
  self->_id = ann.Id;
  self->_isSelf = 1;
  self->_profile = profile;
  TNetwork::LocalClient = self;
  PacketStreamRef serverStream = TNetwork::Stream;
  TNetwork::Stream = ann.stream;
  state->_menuFromSubMenu = 0;

  auto loadout = std::make_shared<TLoadoutMenuScreen>();
  loadout->Activate(1);
  EmitMenuEvent(EVENT_MENUACTION, loadout->_headCanvas);
  ProcessMenuEvents();
  SettleMenus();
  auto select = std::dynamic_pointer_cast<TSelectItemMenuScreen>(TMenuScreen::ActiveScreen);
  ASSERT_TRUE(select) << "the head slot opens the item selection";
  EXPECT_EQ(select->ItemSlot, 0);
  ASSERT_EQ(select->_listbox->Items.size(), 1u);
  EmitMenuEvent(EVENT_MENUACTION, select->_listbox);
  ProcessMenuEvents();
  SettleMenus();
  ASSERT_EQ(ObjectCast<TItem>(profile->Items[0]->Item), hat);
  auto back = std::dynamic_pointer_cast<TLoadoutMenuScreen>(TMenuScreen::ActiveScreen);
  ASSERT_TRUE(back);
  EmitMenuEvent(EVENT_MENUACTION, back->_backButton);
  ProcessMenuEvents();
  SettleMenus();
  TNetwork::Stream = serverStream;
  TNetwork::LocalClient = nullptr;

  // The server's record of Ann takes the loadout; her avatar wears it.
  NetworkClientRef record = TNetworkClient::FindByID(ann.Id);
  ASSERT_TRUE(record);
  ASSERT_TRUE(Pump([&] {
    auto p = ObjectCast<TProfile>(record->_profile);
    return p && !p->Items.empty() && p->Items[0] && ObjectCast<TItem>(p->Items[0]->Item) == hat;
  })) << "packet 44 never reached the server";
  TPacket::Create(PACKET_PLAYER_SPAWN_REQUEST)->Send(ann.stream);
  ASSERT_TRUE(Await(ann, PACKET_PLAYER_SPAWN));
  auto player = std::dynamic_pointer_cast<TPlayer>(record->_player);
  ASSERT_TRUE(player);
  auto worn = player->OwnerProfile();
  ASSERT_TRUE(worn);
  ASSERT_NE(worn, profile) << "the server's own copy";
  EXPECT_EQ(ObjectCast<TItem>(worn->Items[0]->Item), hat);
  LocalProfile().reset();
  ItemList().clear();
}

}  // namespace
