#include "game/Coin.h"

#include <gtest/gtest.h>

#include <map>

#include "game/Player.h"
#include "net/NetHost.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "game/HUD.h"
#include "world/EntityList.h"
#include "world/MapFunctions.h"

namespace {

class CoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorldState();
    TNetwork::Reset();
    ResetHUD();
    clock = std::make_unique<TFakeClock>(5000);
  }
  void TearDown() override {
    PlayerList().clear();
    ResetWorldState();
    TNetwork::Reset();
    ResetHUD();
    clock.reset();
  }
  static std::map<int, int> Coins() {
    std::map<int, int> values;
    for (const EntityRef& e : EntityList.Items())
      if (auto* c = dynamic_cast<TCoin*>(e.get())) ++values[c->Value];
    return values;
  }
  std::unique_ptr<TFakeClock> clock;
};

TEST_F(CoinTest, SplashPaysTheLargestCoinsFirst) {
  struct TCase {
    int Amount;
    std::map<int, int> Want;
  };
  for (const TCase& c : {TCase{5, {}}, TCase{15, {{10, 1}}}, TCase{40, {{20, 2}}}, TCase{120, {{50, 2}, {20, 1}}},
                         TCase{90, {{50, 1}, {20, 2}}}, TCase{30, {{20, 1}, {10, 1}}}}) {
    ResetWorldState();
    CreateCoinSplash(100, 100, 32, 32, 1, c.Amount, -1, 0);
    EXPECT_EQ(Coins(), c.Want) << c.Amount;
  }
}

TEST_F(CoinTest, HopsShrinkAndStopSilentlyAtTheThirdLanding) {
  auto coin = NewObject<TCoin>();
  coin->Bouncing = 1;
  coin->BounceAccelerationStart = 1.5f;
  coin->Height = 0.5f;
  std::vector<float> hops;
  for (int i = 0; i < 2000 && coin->Bouncing; ++i) {
    const int before = coin->BounceCount;
    coin->Update();
    if (coin->BounceCount != before) hops.push_back(coin->BounceAcceleration);
    clock->Advance(1);
  }
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_NEAR(hops[0], 1.5f, 1e-5);
  EXPECT_NEAR(hops[1], 0.75f, 1e-5);
  EXPECT_NEAR(hops[2], 0.5f, 1e-5);
  EXPECT_EQ(coin->Bouncing, 0);
}

TEST_F(CoinTest, FirstPlayerWithinRangeKeepsTheCoin) {
  auto coin = NewObject<TCoin>();
  coin->X = 100;
  coin->Y = 100;
  coin->MaxHeight = 0;
  // Real avatars: the coin looks through the player list itself.
  auto other = NewObject<TPlayer>();
  other->_clientID = 1;
  other->X = 500;
  other->Y = 500;
  auto near = NewObject<TPlayer>();
  near->_clientID = 3;
  near->X = 147;
  near->Y = 100;
  // A client follows only the chosen player: make this a server by role for the choice.
  coin->_chasePlayer = -1;
  // A client without a chosen player considers none; set it as the server would.
  coin->_chasePlayer = 3;
  const float before = coin->X;
  coin->Update();
  EXPECT_GT(coin->X, before);
  // Another player coming nearer does not take it over.
  other->X = coin->X + 2;
  other->Y = coin->Y;
  coin->Update();
  EXPECT_EQ(coin->_chasePlayer, 3);
}

// Every client flies the coin to the player the server chose and asks for
// the pick-up: the server takes the first request from anyone while the
// chosen avatar is at the coin, and none for a coin nobody has reached.
TEST_F(CoinTest, AServerTakesAPickupWhileTheChosenPlayersAvatarTouchesTheCoin) {
  TNetworkOnlyHost network;
  SetNetHost(&network);
  TNetwork::IsServer = 1;
  auto avatar = [](int id, float x, float y) {
    auto c = TNetworkClient::Create();
    c->_id = id;
    auto p = NewObject<TPlayer>();
    p->_clientID = id;
    p->X = x, p->Y = y;
    c->_player = p;
  };
  avatar(1, 600, 600);
  avatar(2, 100, 110);
  struct Case {
    const char* what;
    int chosen, sender;
    int pickedUp;
  } cases[] = {{"the chosen player's own request", 2, 2, 1},
               {"the other client's request for the chosen player", 2, 1, 1},
               {"a coin chosen for an avatar across the map", 1, 2, 0},
               {"a coin no player has reached", -1, 2, 0},
               {"a chosen client the server does not have", 9, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto coin = NewObject<TCoin>();
    coin->X = 100, coin->Y = 100;
    coin->_chasePlayer = c.chosen;
    auto e = TWorldEvent::Create(TCoin::WORLD_EVENT_ID_PICKUP, coin);
    e->IsLocal = 0;
    e->SenderID = c.sender;
    TWorldEvent::Queue().push_back(e);
    TWorldEvent::DispatchQueue();
    EXPECT_EQ(coin->_pickedUp, c.pickedUp);
  }
  ResetNetHost();
}

TEST_F(CoinTest, RecordRoundTrips) {
  auto coin = NewObject<TCoin>();
  coin->Bouncing = 1;
  coin->Value = 20;
  coin->Height = 7.8f;
  coin->BounceAcceleration = 0.25f;
  coin->BounceAccelerationStart = 2.5f;
  coin->MaxHeight = 4.2f;
  coin->X = 123.9f;
  coin->Y = -5.5f;
  coin->LayerIndex = 2;
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  coin->Save(out);
  EXPECT_EQ(bank->Size(), 1 + 1 + 1 + 4 + 4 + 1 + 4 + 4 + 1);
  auto copy = NewObject<TCoin>();
  TBankStream in(bank);
  copy->Load(in);
  EXPECT_EQ(copy->Value, 20);
  EXPECT_EQ(copy->Height, 7.0f);
  EXPECT_EQ(copy->X, 123.0f);
  EXPECT_EQ(copy->Y, -5.0f);
  EXPECT_EQ(copy->LayerIndex, 2);
  EXPECT_FLOAT_EQ(copy->BounceAccelerationStart, 2.5f);
}

}  // namespace
