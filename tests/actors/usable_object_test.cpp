/*
 * Tests a usable map object from the server's and a client's side: who may use it, when, what it
 * costs and what prompt is shown. A test seats avatars, places an object by its centre, sets the
 * shared score and the held key, then lets fake time pass with Tick and reads back the use count
 * and the score. Other tests skip that timing and put interact events on the world event queue,
 * where nothing runs until the queue is dispatched. The last one sends the object's settings
 * through a map file.
 */
#include "game/UsableObject.h"

#include "MapObjectsFixture.h"

namespace {

// A usable object that counts its uses on this machine.
class TCountingUsable : public TInteractiveEntity {
  // Refuse replaces the base's own CanInteract answer, so a test can close that one gate at will.
  // Interact counts first and then hands on to the base, which keeps the normal effects of a use
  // in place while they are measured.
  RF_CLASS(TCountingUsable, TInteractiveEntity)
 public:
  int Uses = 0;
  int Refuse = 0;
  int CanInteract(const EntityRef&) override { return Refuse ? 0 : 1; }
  int Interact(const EntityRef& p) override {
    ++Uses;
    return TInteractiveEntity::Interact(p);
  }
};

}  // namespace

RF_REGISTER(TTestAvatar) { t.Field("_typing", &TTestAvatar::_typing); }
RF_REGISTER(TTestProfile) {}
RF_REGISTER(TCountingUsable) {}

namespace {

class UsableObjectTest : public MapObjectsTest {
 protected:
  // Builds a 16 x 16 object centred on the given point. Avatars are placed by coordinates too, so
  // the distances in the tests can be read straight off the numbers: 130 against 100 is 30 pixels.
  std::shared_ptr<TCountingUsable> Usable(float cx, float cy) {
    auto u = NewObject<TCountingUsable>();
    u->CollisionBoxWidth = u->CollisionBoxHeight = 16;
    u->Image = MakeFrame(16, 16);
    PlaceCentre(*u, cx, cy);
    return u;
  }
};

TEST_F(UsableObjectTest, PriceIsScaledByRankAndRoundedUp) {
  // The second row shows the rounding: 10 x 0.75 = 7.5 costs 8. A price of 0 stays 0, so rounding
  // up never makes a free object cost something.
  struct Case { int base; float modifier; int price; } cases[] = {{100, 0.75f, 75}, {10, 0.75f, 8}, {0, 0.5f, 0}, {7, 1.0f, 7}};
  for (const Case& c : cases) {
    // Players pile up over the loop, so the seat count serves as the next unused id.
    auto p = AddPlayer(static_cast<int>(Seats.size()), 0, 0, c.modifier);
    auto u = Usable(0, 0);
    u->InteractPrice = c.base;
    EXPECT_EQ(u->PriceFor(*p), c.price) << c.base << " x " << c.modifier;
  }
}

TEST_F(UsableObjectTest, InstantUseChargesTheCommonScoreAfterTheDelay) {
  auto p = AddPlayer(0, 100, 100);
  auto u = Usable(130, 100);
  _state->_score = 250;
  p->_interactDown = 1;
  Tick(*u);
  EXPECT_EQ(u->Uses, 0) << "the delay runs from construction";
  Tick(*u, 500);
  EXPECT_EQ(u->Uses, 1);
  EXPECT_EQ(_state->_score, 150);
  // The delay starts again at each use: 499 ms after the first is too early, and the 1 ms that
  // follows completes the 500.
  Tick(*u, 499);
  EXPECT_EQ(u->Uses, 1) << "within the delay";
  Tick(*u, 1);
  EXPECT_EQ(u->Uses, 2);
  EXPECT_EQ(_state->_score, 50);
  // Twice the delay has passed, so only the score of 50 can be what stops this use.
  Tick(*u, 1000);
  EXPECT_EQ(u->Uses, 2) << "50 points do not buy a use of 100";
}

TEST_F(UsableObjectTest, RadiusInputModifierGrenadeAndRefusalGateTheUse) {
  auto p = AddPlayer(0, 100, 100);
  auto u = Usable(141, 100);  // 41 pixels apart, radius 40
  u->InteractPrice = 0;
  // Gets the delay out of the way. The ticks below add no time, so each zero count is down to the
  // one gate under test.
  _clock.Advance(1000);
  p->_interactDown = 1;
  Tick(*u);
  EXPECT_EQ(u->Uses, 0) << "outside the radius";
  // Exactly 40 pixels apart. The object stays here until the use at the end succeeds, which shows
  // that the radius includes its edge.
  PlaceCentre(*u, 140, 100);
  p->_interactDown = 0;
  Tick(*u);
  EXPECT_EQ(u->Uses, 0) << "the key is not held";
  p->_interactDown = 1;
  p->_placingGrenade = 1;
  Tick(*u);
  EXPECT_EQ(u->Uses, 0) << "placing a grenade";
  p->_placingGrenade = 0;
  u->Refuse = 1;
  Tick(*u);
  EXPECT_EQ(u->Uses, 0) << "CanInteract refuses";
  u->Refuse = 0;
  // The spaces and the capital are deliberate: this must match the extra "shotgun" below, so the
  // comparison ignores case and surrounding blanks.
  u->InteractModifier = " Shotgun ";
  Tick(*u);
  EXPECT_EQ(u->Uses, 0) << "rank modifier missing";
  ProfileOf(0)->Extras = {"shotgun"};
  Tick(*u);
  EXPECT_EQ(u->Uses, 1);
}

TEST_F(UsableObjectTest, WithoutInputStandingInRangeUsesEveryDelay) {
  AddPlayer(0, 100, 100);
  auto u = Usable(100, 120);
  u->InteractPrice = 0;
  u->InteractInputRequired = 0;
  // 10 ticks of 250 ms make 2500 ms, and one use per 500 ms gives 5, with no key held.
  for (int i = 0; i < 10; ++i) Tick(*u, 250);
  EXPECT_EQ(u->Uses, 5);
}

TEST_F(UsableObjectTest, SeveralPlayersUseAnInstantObjectInOneTick) {
  auto a = AddPlayer(0, 100, 100), b = AddPlayer(1, 110, 100), c = AddPlayer(2, 400, 100);
  a->_interactDown = b->_interactDown = c->_interactDown = 1;
  auto u = Usable(105, 100);
  _state->_score = 1000;
  // Two avatars are 5 pixels away and the third is 295. Both near ones are served in the same
  // tick, so the first use must not start the delay against the second; 1000 - 2 x 100 leaves 800.
  Tick(*u, 500);
  EXPECT_EQ(u->Uses, 2);
  EXPECT_EQ(_state->_score, 800);
}

TEST_F(UsableObjectTest, TwoUsesInOneTickCannotSpendTheSamePoints) {
  auto a = AddPlayer(0, 100, 100), b = AddPlayer(1, 110, 100);
  a->_interactDown = b->_interactDown = 1;
  auto u = Usable(105, 100);
  // Enough for one use but not two. The second player has to be checked against the 50 left after
  // the first, not against the score at the start of the tick.
  _state->_score = 150;
  Tick(*u, 500);
  EXPECT_EQ(u->Uses, 1);
  EXPECT_EQ(_state->_score, 50);
}

// The server times every use from the interact input itself: a client's use
// event, whatever it names and wherever its avatar stands, uses nothing and
// costs nothing, and the hold still needs the held key.
TEST_F(UsableObjectTest, UseEventsFromClientsAreRefused) {
  auto near = AddPlayer(1, 100, 100);
  AddPlayer(2, 400, 100);
  auto u = Usable(105, 100);
  // With no delay and a score that covers the price, neither can be the reason a client's event is
  // refused.
  u->InteractDelay = 0;
  auto fromClient = [&](int sender, int named) {
    auto e = TWorldEvent::Create(TInteractiveEntity::WORLD_EVENT_ID_INTERACT, u);
    e->Stream->WriteByte(named);
    // Marks the event as received from another machine. It goes straight into the queue, because
    // sending it the usual way would not carry a chosen sender.
    e->IsLocal = 0;
    e->SenderID = sender;
    TWorldEvent::Queue().push_back(e);
  };
  struct Case {
    const char* what;
    int sender, named;
  } cases[] = {
      {"in another's name", 2, 1},
      {"from outside the radius", 2, 2},
      {"a client with no avatar", 9, 9},
      {"its own avatar within reach", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u->Uses = 0;
    _state->_score = 500;
    fromClient(c.sender, c.named);
    TWorldEvent::DispatchQueue();
    EXPECT_EQ(u->Uses, 0);
    EXPECT_EQ(_state->_score, 500);
  }
  // The same avatar holding the key uses it through the server's own timing.
  near->_interactDown = 1;
  Tick(*u, 500);
  EXPECT_EQ(u->Uses, 1);
  EXPECT_EQ(_state->_score, 400);
}

TEST_F(UsableObjectTest, HoldCountsDownAndReleasingCancelsWithoutCharge) {
  auto p = AddPlayer(0, 100, 100);
  auto u = Usable(110, 100);
  u->InteractInterval = 3000;
  _state->_score = 100;
  p->_interactDown = 1;
  // This tick ends the delay and only starts the hold: the player is recorded, but the elapsed
  // time is still 0.
  Tick(*u, 500);
  EXPECT_EQ(u->_interactingPlayerID, 0);
  // The holder sees the seconds left; another player sees it taken.
  struct Step { int advance; const char* text; } steps[] = {
      {0, "Working 4 ..."}, {1, "Working 3 ..."}, {999, "Working 3 ..."}, {1, "Working 2 ..."}, {1000, "Working 1 ..."}};
  // The number shown is the whole seconds left plus one. At 0 ms elapsed, 3000 left gives 4; at 1
  // ms, 2999 gives 3; at 1000 ms, 2000 still gives 3; at 1001 ms it becomes 2.
  for (const Step& s : steps) {
    _clock.Advance(s.advance);
    u->Update();
    EXPECT_EQ(u->PromptFor(p), s.text) << u->_elapsedInteractTime;
  }
  auto other = AddPlayer(1, 100, 110);
  EXPECT_EQ(u->PromptFor(other), "Another player is using this!");
  // Points are taken when a hold completes, so letting go early has nothing to refund. The id must
  // return to -1 and the elapsed time to 0, or the next hold would start partly done.
  p->_interactDown = 0;
  Tick(*u, 10);
  EXPECT_EQ(u->_interactingPlayerID, -1);
  EXPECT_EQ(u->_elapsedInteractTime, 0);
  EXPECT_EQ(u->Uses, 0);
  EXPECT_EQ(_state->_score, 100);
}

TEST_F(UsableObjectTest, HoldEndsInOneUseAfterTheInterval) {
  auto p = AddPlayer(0, 100, 100);
  auto u = Usable(110, 100);
  u->InteractInterval = 3000;
  u->InteractPrice = 0;
  p->_interactDown = 1;
  Tick(*u, 500);
  Tick(*u, 3000);
  EXPECT_EQ(u->Uses, 0) << "exactly the interval is not more than it";
  Tick(*u, 1);
  EXPECT_EQ(u->Uses, 1);
  EXPECT_EQ(u->_interactingPlayerID, -1);
}

TEST_F(UsableObjectTest, ClientPromptAsksForPointsAndRank) {
  Server = false;
  LocalID = 0;
  auto p = AddPlayer(0, 100, 100, 0.75f);
  auto u = Usable(110, 100);
  u->InteractDescription = "Buy";
  _state->_score = 100;
  Tick(*u, 500);
  EXPECT_EQ(_state->_interactableText, "Buy For 75 points?");
  _state->_score = 10;
  Tick(*u);
  EXPECT_EQ(_state->_interactableText, "I need 75 points to use this!");
  // The score is still 10, too little for the price, yet the rank text appears: rank is checked
  // before points.
  u->InteractModifier = "Gold";
  Tick(*u);
  EXPECT_EQ(_state->_interactableText, "I need to be a higher rank to use this!");
  p->_placingGrenade = 1;
  Tick(*u);
  EXPECT_EQ(_state->_interactableText, "");
  // In range with a grenade the prompt is cleared, but at 90 pixels the object must not write at
  // all, or it would wipe text that something else had set.
  _state->_interactableText = "untouched";
  PlaceCentre(*p, 200, 100);
  Tick(*u);
  EXPECT_EQ(_state->_interactableText, "untouched") << "out of range";
}

TEST_F(UsableObjectTest, InteractEventRunsOnServerAndClientsAndIgnoresUnknownClients) {
  auto p = AddPlayer(3, 100, 100);
  auto u = Usable(110, 100);
  _state->_score = 500;
  u->InvokeInteract(p);
  TWorldEvent::DispatchQueue();
  EXPECT_EQ(u->Uses, 1);
  EXPECT_EQ(_state->_score, 400);
  // A client applies the same event; the score reaches it with the next block.
  Server = false;
  // On a client the use itself runs, so the count rises to 2, but score and pending score stay as
  // they were: only the server charges.
  u->InvokeInteract(p);
  DeliverAsClient();
  Server = true;
  EXPECT_EQ(u->Uses, 2);
  EXPECT_EQ(_state->_score, 400);
  EXPECT_EQ(_state->_scoreToAdd, 0);
  // Client ids nobody has, or a client without a player, use nothing.
  for (int id : {9, 254}) {
    auto e = TWorldEvent::Create(TInteractiveEntity::WORLD_EVENT_ID_INTERACT, u);
    e->Stream->WriteByte(id);
    e->ProcessAndSend();
  }
  // A seat whose client exists but has no avatar, unlike ids 9 and 254, which match no seat.
  Seats.push_back({5, NewObject<TNetworkClient>(), nullptr});
  auto e = TWorldEvent::Create(TInteractiveEntity::WORLD_EVENT_ID_INTERACT, u);
  e->Stream->WriteByte(5);
  e->ProcessAndSend();
  // An empty payload is a malformed event, not a crash.
  TWorldEvent::Create(TInteractiveEntity::WORLD_EVENT_ID_INTERACT, u)->ProcessAndSend();
  TWorldEvent::DispatchQueue();
  EXPECT_EQ(u->Uses, 2);
}

TEST_F(UsableObjectTest, MapRecordRoundTripsThroughAMapFile) {
  // The price, radius and delay differ from the 100, 40 and 500 that the other tests rely on as
  // defaults, so a setting lost on the way through the file would show.
  LoadMapWith([&](TMap&) {
    auto u = NewObject<TInteractiveEntity>();
    u->InteractDescription = "Fix the fence";
    u->InteractPrice = 250;
    u->InteractRadius = 33;
    u->InteractDelay = 1200;
    u->InteractInterval = 4000;
    u->InteractModifier = "Builder";
    u->X = 64;
    u->Y = 32;
  });
  auto all = All<TInteractiveEntity>();
  ASSERT_EQ(all.size(), 1u);
  const auto& u = all[0];
  EXPECT_EQ(u->InteractDescription, "Fix the fence");
  EXPECT_EQ(u->InteractPrice, 250);
  EXPECT_EQ(u->InteractRadius, 33);
  EXPECT_EQ(u->InteractDelay, 1200);
  EXPECT_EQ(u->InteractInterval, 4000);
  EXPECT_EQ(u->InteractModifier, "Builder");
  EXPECT_EQ(u->X, 64);
  ASSERT_NE(u->SnapshotStateType, nullptr);
  EXPECT_EQ(u->SnapshotStateType->Name(), "TInteractiveEntitySnapshot");
}

}  // namespace
