/*
 * Drives switches by hand on a test clock and counts the events they raise. Each test places
 * switches and players, ticks them, then reads the switches' state, their prompt text and, in the
 * first test, the hits on a named target. A tick moves the clock first, updates the switches in
 * list order and dispatches the queued events last, so a raise is counted before the tick returns.
 */
#include "game/Switch.h"

#include "MapObjectsFixture.h"

namespace {

// Counts how often an event name reaches it.
class TSwitchTarget : public TEntity {
  RF_CLASS(TSwitchTarget, TEntity)
 public:
  int Hits = 0;
  int OnTriggered(const EntityRef&) override { return ++Hits; }
};

}  // namespace

RF_REGISTER(TSwitchTarget) {}

namespace {

class SwitchTest : public MapObjectsTest {
 protected:
  std::shared_ptr<TSwitch> Switch(float cx, float cy, const std::string& event) {
    auto s = NewObject<TSwitch>();
    s->Image = MakeFrame(16, 16);
    s->CollisionBoxWidth = s->CollisionBoxHeight = 16;
    PlaceCentre(*s, cx, cy);
    s->Event = event;
    return s;
  }
  std::shared_ptr<TSwitchTarget> Target(const std::string& name) {
    auto t = NewObject<TSwitchTarget>();
    t->Name = name;
    return t;
  }
  // With ms at 0 the clock stands still, which lets a test tick again without using up any of a
  // switch's delay.
  void TickAll(const std::vector<std::shared_ptr<TSwitch>>& all, int ms = 0) {
    if (ms) _clock.Advance(ms);
    for (const auto& s : all) s->Update();
    TWorldEvent::DispatchQueue();
  }
};

TEST_F(SwitchTest, CompanionsSwitchTogetherAndOnlyTheUsedOneRaisesTheEventAgain) {
  auto p = AddPlayer(0, 100, 100);
  // The two event names differ only in case, and the switches still act as companions.
  auto a = Switch(110, 100, "gate"), b = Switch(500, 100, "GATE");
  auto gate = Target("gate");
  _state->_score = 5000;
  // The key stays held through the next two ticks, yet the target is hit once: holding it on an
  // active switch raises nothing more.
  p->_interactDown = 1;
  TickAll({a, b});
  EXPECT_EQ(gate->Hits, 1) << "raised at once, the delay does not block a use";
  EXPECT_EQ(a->_active, 1);
  EXPECT_EQ(b->_active, 1);
  EXPECT_EQ(a->_activeInstigator, 1);
  EXPECT_EQ(b->_activeInstigator, 0);
  // One use is paid for, although two switches turned on: 5000 - 1000 = 4000.
  EXPECT_EQ(_state->_score, 4000);
  TickAll({a, b}, 29999);
  EXPECT_EQ(gate->Hits, 1);
  EXPECT_EQ(a->InteractDescription, "Currently Active");
  // Released before the delay runs out at 29999 + 1 = 30000 ms, so the second hit comes from
  // switching off and not from a new use.
  p->_interactDown = 0;
  TickAll({a, b}, 1);
  EXPECT_EQ(gate->Hits, 2) << "one raise from the instigator only";
  EXPECT_EQ(a->_active, 0);
  EXPECT_EQ(b->_active, 0);
}

TEST_F(SwitchTest, InstantSwitchActivatesWithoutKeyOrPrompt) {
  auto p = AddPlayer(0, 300, 300);
  auto s = Switch(100, 100, "lights");
  s->_instant = 1;
  s->InteractPrice = 0;
  TickAll({s});
  EXPECT_EQ(s->_active, 0);
  // Moving the player near is the only change between the ticks; the interact key is never set.
  PlaceCentre(*p, 110, 100);
  TickAll({s});
  EXPECT_EQ(s->_active, 1);
  TickAll({s});
  EXPECT_EQ(s->InteractDescription, "");
}

TEST_F(SwitchTest, OneUseSwitchStaysUsedEvenWhenTriggeredWhileOn) {
  auto p = AddPlayer(0, 100, 100);
  auto s = Switch(110, 100, "bridge");
  s->_oneUseOnly = 1;
  s->InteractPrice = 0;
  p->_interactDown = 1;
  TickAll({s});
  ASSERT_EQ(s->_used, 1);
  // Twice the default delay of 30000 ms, long enough for an ordinary switch to have gone off.
  TickAll({s}, 60000);
  EXPECT_EQ(s->_active, 1) << "a one-use switch never switches off";
  s->OnTriggered(nullptr);
  EXPECT_EQ(s->CanInteract(p), 0) << "still on";
}

TEST_F(SwitchTest, PressurePlateForAllWaitsOnClientsUntilEveryoneStandsOnIt) {
  Server = false;
  LocalID = 0;
  AddPlayer(0, 100, 100);
  auto other = AddPlayer(1, 300, 100);
  auto s = Switch(100, 100, "plate");
  s->_cause = TSwitch::CAUSE_PRESSURE;
  s->_requireAllPlayers = 1;
  TickAll({s});
  EXPECT_EQ(s->InteractDescription, "Waiting For Other Players");
  PlaceCentre(*other, 100, 110);
  TickAll({s});
  EXPECT_EQ(s->InteractDescription, "Activate");
}

TEST_F(SwitchTest, MapRecordKeepsTheSwitchKindAndSinksItBelowItsLayer) {
  LoadMapWith([](TMap&) {
    auto s = NewObject<TSwitch>();
    s->_cause = 1;
    s->_requireAllPlayers = 1;
    s->_instant = 0;
    s->_oneUseOnly = 1;
    s->Event = "gate";
  });
  auto all = All<TSwitch>();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->_cause, 1);
  EXPECT_EQ(all[0]->_requireAllPlayers, 1);
  EXPECT_EQ(all[0]->_oneUseOnly, 1);
  EXPECT_EQ(all[0]->Event, "gate");
  EXPECT_EQ(all[0]->DepthBias, -10000);
  // Price and delay are not set in the map above, so these are the defaults that the first test's
  // score and timing rest on.
  EXPECT_EQ(all[0]->InteractPrice, 1000);
  EXPECT_EQ(all[0]->InteractDelay, 30000);
}

}  // namespace
