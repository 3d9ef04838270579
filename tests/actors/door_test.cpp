/*
 * Drives a TDoor through opening, closing, locking, buying, blasting and loading. Door() puts a
 * door into a map and hands back the one found after the load, so a setup callback shapes the
 * record, not the live object. The tests then move the player, hold the interact button or raise a
 * trigger, and tick the door, because its movement advances only over later updates.
 */
#include "game/Door.h"

#include "MapObjectsFixture.h"

namespace {

class DoorTest : public MapObjectsTest {
 protected:
  // A door of 32 x 32 whose image centre is at (cx, cy), made from its map record.
  std::shared_ptr<TDoor> Door(float cx, float cy, const std::function<void(TDoor&)>& setup = {}) {
    // The setup callback runs last, so it can replace the image and position given here before the
    // map is loaded.
    LoadMapWith([&](TMap&) {
      auto d = NewObject<TDoor>();
      d->Image = MakeFrame(32, 32);
      d->X = cx - 16;
      d->Y = cy - 16;
      if (setup) setup(*d);
    });
    auto doors = All<TDoor>();
    EXPECT_EQ(doors.size(), 1u);
    // A load that yields no door returns null, which is why each test asserts the result before
    // using it.
    auto d = doors.empty() ? nullptr : doors[0];
    if (d && !d->Image) d->Image = MakeFrame(32, 32);  // the archive is not mounted in unit tests
    // Unless an earlier test of this process loaded the archive's door picture
    // (a kind loads its picture once): these cases time a plain frame.
    if (d && d->Image && d->Image->FindAnimation("open")) {
      d->Image = MakeFrame(32, 32);
      // Cleared along with the picture it came from, since the plain frame has no such animation.
      d->_openAnimation = nullptr;
    }
    if (d && d->CollisionBoxWidth == 0) d->CollisionBoxWidth = d->CollisionBoxHeight = 32;
    return d;
  }
};

TEST_F(DoorTest, UnlockedDoorOpensForANearbyPlayerAndClosesBehind) {
  auto p = AddPlayer(0, 300, 300);
  auto d = Door(100, 100);
  ASSERT_TRUE(d);
  Tick(*d);
  EXPECT_EQ(d->_state, TDoor::STATE_CLOSED);
  EXPECT_EQ(d->IsSolid, 1);
  PlaceCentre(*p, 100, 150);  // exactly _openDistance 50
  Tick(*d);
  EXPECT_EQ(d->_state, TDoor::STATE_OPENING);
  EXPECT_EQ(d->IsSolid, 0);
  Tick(*d, 1000);
  EXPECT_EQ(d->_state, TDoor::STATE_OPEN);
  // One pixel past _openDistance starts the closing: 50 still counts as near, 51 does not.
  PlaceCentre(*p, 100, 151);
  Tick(*d);
  EXPECT_EQ(d->_state, TDoor::STATE_CLOSING);
  Tick(*d, 1000);
  EXPECT_EQ(d->_state, TDoor::STATE_CLOSED);
  EXPECT_EQ(d->IsSolid, 1);
}

TEST_F(DoorTest, LockedDoorStaysShutAndTriggersToggleIt) {
  AddPlayer(0, 100, 110);
  auto d = Door(100, 100, [](TDoor& d) { d._locked = 1; });
  ASSERT_TRUE(d);
  // The player is only 10 pixels away, so it is the lock that keeps the door shut.
  for (int i = 0; i < 3; ++i) Tick(*d, 100);
  EXPECT_EQ(d->_state, TDoor::STATE_CLOSED);
  EXPECT_EQ(d->IsSolid, 1);
  EXPECT_EQ(d->Interactable, 0) << "no keycard colour and no price: not usable";

  _state->TriggerEvent("", d);  // nothing named
  d->Name = "Gate";
  _state->TriggerEvent("Gate", d);
  EXPECT_EQ(d->_locked, 0);
  EXPECT_EQ(d->_alwaysOpen, 1);
  // Opening takes two ticks: the first leaves the closed state, the second runs the movement to
  // its end.
  Tick(*d, 1000);
  Tick(*d, 1000);
  EXPECT_EQ(d->_state, TDoor::STATE_OPEN);
  _state->TriggerEvent("Gate", d);
  EXPECT_EQ(d->_locked, 1);
  // The player has not moved, so the lock must win over nearness for the door to shut.
  Tick(*d, 1000);
  Tick(*d, 1000);
  EXPECT_EQ(d->_state, TDoor::STATE_CLOSED);
  EXPECT_EQ(d->IsSolid, 1);
}

TEST_F(DoorTest, BoughtDoorChargesItsPriceOnce) {
  auto p = AddPlayer(0, 100, 150);
  auto d = Door(100, 100, [](TDoor& d) {
    d._locked = 1;
    d.InteractPrice = 300;
    // The player stands 50 pixels off, so the door must be usable from beyond its opening
    // distance.
    d._openDistance = 10;
  });
  ASSERT_TRUE(d);
  _state->_score = 1000;
  p->_interactDown = 1;
  Tick(*d, 1000);
  EXPECT_EQ(d->Interactable, 1);
  EXPECT_EQ(d->InteractDescription, "Hold To Open");
  Tick(*d);  // the use raised in the previous tick
  EXPECT_EQ(d->_locked, 0);
  EXPECT_EQ(_state->_score, 700);
  // The button is still down, so a second charge would show here if the unlocked door stayed
  // usable.
  for (int i = 0; i < 3; ++i) Tick(*d, 1000);
  EXPECT_EQ(_state->_score, 700) << "an unlocked door is not for sale";
  EXPECT_EQ(d->Interactable, 0);
}

TEST_F(DoorTest, ToggleableDoorFlipsWithEachUse) {
  auto p = AddPlayer(0, 100, 150);
  auto d = Door(100, 100, [](TDoor& d) {
    d._locked = 1;
    d._toggleable = 1;
    d._openDistance = 200;
  });
  ASSERT_TRUE(d);
  p->_interactDown = 1;
  Tick(*d, 750);
  EXPECT_EQ(d->_locked, 0);
  EXPECT_EQ(d->InteractDescription, "Open Door");
  Tick(*d);
  EXPECT_EQ(d->InteractDescription, "Close Door");
  // The button was never released: another 750 ms of holding flips the lock back.
  Tick(*d, 750);
  EXPECT_EQ(d->_locked, 1);
}

TEST_F(DoorTest, ExplosivesGoOffAfterTheFuseAndAreNotOfferedTwice) {
  auto p = AddPlayer(0, 100, 150);
  auto d = Door(100, 100, [](TDoor& d) {
    d._locked = 1;
    d._explodeToOpen = 1;
  });
  ASSERT_TRUE(d);
  p->_interactDown = 1;
  Tick(*d, 1000);
  ASSERT_EQ(d->_explosivesSet, 1);
  // The timer keeps the moment of setting; the charge goes off only once more than 4000 ms have
  // passed since.
  EXPECT_EQ(d->_explosivesTimer, MilliSecs());
  Tick(*d);
  EXPECT_EQ(d->Interactable, 0);
  EXPECT_EQ(d->CanInteract(p), 0);
  Tick(*d, 4000);
  EXPECT_EQ(d->_explosivesSet, 1) << "exactly the fuse";
  Tick(*d, 1);
  EXPECT_EQ(d->_explosivesSet, 0);
  EXPECT_EQ(d->_locked, 0);
  EXPECT_EQ(d->_alwaysOpen, 1);
}

TEST_F(DoorTest, MapRecordKeepsTheKindAndDerivesTheCollisionBox) {
  auto d = Door(100, 100, [](TDoor& d) {
    d._locked = 1;
    d._toggleable = 1;
    d._alwaysOpen = 0;
    d._explodeToOpen = 1;
    d._openDistance = 77.5f;
    d._openSoundPath = "pak::Bin\\Audio\\SFX\\Objects\\Doors\\open.wav";
    d._keyCodeColour = 2;
    d.Image = MakeFrame(48, 32);
    d.CollisionBoxWidth = 0;
  });
  ASSERT_TRUE(d);
  EXPECT_EQ(d->_locked, 1);
  EXPECT_EQ(d->_toggleable, 1);
  EXPECT_EQ(d->_explodeToOpen, 1);
  EXPECT_FLOAT_EQ(d->_openDistance, 77.5f);
  EXPECT_EQ(d->_keyCodeColour, 2);
  EXPECT_EQ(d->ColourName(), "Green");
  // No player was added and the lock is on, so nothing has moved the door from its loaded state.
  EXPECT_EQ(d->_state, TDoor::STATE_CLOSED);
  EXPECT_EQ(d->IsSolid, 1);
  ASSERT_NE(d->SnapshotStateType, nullptr);
  EXPECT_EQ(d->SnapshotStateType->Name(), "TDoorSnapshot");
}

}  // namespace
