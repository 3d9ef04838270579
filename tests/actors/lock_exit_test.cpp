#include "game/Lock.h"
#include "game/Pickup.h"
#include "game/MapExit.h"

#include "MapObjectsFixture.h"

#include "core/Input.h"

namespace {

class LockExitTest : public MapObjectsTest {};

TEST_F(LockExitTest, LockWithoutKeysAsksForOneAndCannotBeHeld) {
  Server = false;
  LocalID = 0;
  auto p = AddPlayer(0, 100, 100);
  auto lock = NewObject<TLock>();
  lock->Image = MakeFrame(16, 16);
  lock->CollisionBoxWidth = lock->CollisionBoxHeight = 16;
  PlaceCentre(*lock, 110, 100);
  Tick(*lock, 100);
  EXPECT_EQ(lock->InteractDescription, "Key Required");
  EXPECT_EQ(_state->_interactableText, "Key Required");
  EXPECT_EQ(lock->CanInteract(p), 0);
  Server = true;
  p->_interactDown = 1;
  Tick(*lock, 100);
  EXPECT_EQ(lock->_interactingPlayerID, -1);
}

// On a client, as its player reads the prompt: with the team's key (picked
// up by the other player) in the shared inventory the prompt offers the
// lock with the hold and this player's own key; without a key it asks for
// one and offers no hold.
TEST_F(LockExitTest, AClientWithoutTheKeySeesKeyRequiredAndWithTheTeamsKeyTheHold) {
  ResetInput();
  BindKey(KeyFromIdent("F"), "interact");
  auto self = AddPlayer(0, 100, 100), other = AddPlayer(1, 300, 300);
  auto lock = NewObject<TLock>();
  lock->Image = MakeFrame(16, 16);
  lock->CollisionBoxWidth = lock->CollisionBoxHeight = 16;
  PlaceCentre(*lock, 110, 100);
  auto key = NewObject<TKeyPickup>();
  // The client's shared inventory as the game-state block leaves it: with
  // the key the other player picked up, or empty.
  auto block = [&](bool withKey) {
    Server = false;
    LocalID = 0;
    _state->_inventory.clear();
    if (withKey) _state->InventoryAdd(key, other);
  };
  TBitmapFont font;  // only the key markup is read
  struct Case {
    bool withKey;
    const char* prompt;
  } cases[] = {{false, "Key Required"}, {true, "Unlock - (1 Key) - Hold F"}, {false, "Key Required"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    block(c.withKey);
    ASSERT_EQ(_state->_inventory.size(), c.withKey ? 1u : 0u);
    _state->_interactableText.clear();
    Tick(*lock, 100);
    EXPECT_EQ(font.FilterText(_state->_interactableText), c.prompt);
    EXPECT_EQ(lock->CanInteract(self), c.withKey ? 1 : 0);
  }
  // The server holds this player's use: the prompt counts the hold down.
  block(true);
  lock->_interactingPlayerID = 0;
  lock->_elapsedInteractTime = 1200;
  Tick(*lock, 100);
  EXPECT_EQ(_state->_interactableText, "Unlocking 4 ...");
  ResetInput();
}

TEST_F(LockExitTest, UnlockingRunsTheMapScriptOnceAndStaysOpen) {
  auto p = AddPlayer(0, 100, 100);
  auto lock = NewObject<TLock>();
  auto run = Start("var opened = 0; var same = 0;\nfunction OnLockUnlocked(l) { opened = opened + 1; }\n");
  _state->_mapScriptProcess = run.Process;
  _state->_mapScriptThread = run.Thread;
  // The server looks for the key again when the use arrives.
  lock->Interact(p);
  EXPECT_EQ(lock->_unlocked, 0) << "no key in the inventory";
  auto key = NewObject<TKeyPickup>();
  _state->InventoryAdd(key, p);
  auto second = NewObject<TLock>();
  lock->Interact(p);
  second->Interact(p);
  lock->Interact(p);
  EXPECT_EQ(lock->_unlocked, 1);
  EXPECT_EQ(second->_unlocked, 0) << "one key opens one lock";
  EXPECT_TRUE(_state->_inventory.empty());
  EXPECT_EQ(run.Thread->GetVariableInteger("opened"), 1);
  Tick(*lock);
  EXPECT_EQ(lock->InteractDescription, "Unlocked");
}

TEST_F(LockExitTest, ExitWaitsForEveryPlayer) {
  auto a = AddPlayer(0, 100, 100), b = AddPlayer(1, 110, 100);
  auto c = AddPlayer(2, 100 + 65, 100);  // 2 x radius + 1
  auto exit = NewObject<TMapExitTrigger>();
  exit->Image = MakeFrame(16, 16);
  exit->CollisionBoxWidth = exit->CollisionBoxHeight = 16;
  PlaceCentre(*exit, 100, 100);
  a->_interactDown = 1;
  Tick(*exit, 1000);
  Tick(*exit);
  EXPECT_EQ(exit->InteractDescription, "Waiting For Other Players");
  EXPECT_EQ(_state->_finishingMapFadeOut, 0);
  PlaceCentre(*c, 164, 100);
  Tick(*exit);
  Tick(*exit);
  EXPECT_EQ(exit->InteractDescription, "Exit Map");
  EXPECT_EQ(_state->_finishingMapFadeOut, 1);
  (void)b;
}

// The way to another map as the exit: one player 2 x radius + 1 away holds
// everyone, however long the others at the way hold "interact".
TEST_F(LockExitTest, MapChangeWaitsForEveryPlayer) {
  auto change = NewObject<TMapChangeTrigger>();
  change->_mapFile = "yard";
  change->OriginalInteractDescription = "Go To The Freight Yard";
  change->Image = MakeFrame(16, 16);
  change->CollisionBoxWidth = change->CollisionBoxHeight = 16;
  PlaceCentre(*change, 100, 100);
  auto a = AddPlayer(0, 100, 100), b = AddPlayer(1, 110, 100);
  auto c = AddPlayer(2, 100 + 2 * 48 + 1, 100);
  a->_interactDown = b->_interactDown = 1;
  for (int i = 0; i < 5; ++i) Tick(*change, 500);
  EXPECT_EQ(change->InteractDescription, "Waiting For Other Players");
  EXPECT_TRUE(MapChanges.empty());
  // At 2 x radius the last one counts in: one tick, one use.
  PlaceCentre(*c, 100 + 2 * 48, 100);
  b->_interactDown = 0;
  Tick(*change);
  EXPECT_EQ(change->InteractDescription, "Go To The Freight Yard");
  EXPECT_EQ(MapChanges, std::vector<std::string>{"yard"});
}

TEST_F(LockExitTest, TriggersAreUnusableWithoutLivingPlayers) {
  Seats.push_back({0, NewObject<TNetworkClient>(), nullptr});
  auto exit = NewObject<TMapExitTrigger>();
  auto change = NewObject<TMapChangeTrigger>();
  EXPECT_FALSE(exit->AreAllPlayersWithinRadius());
  EXPECT_FALSE(change->AreAllPlayersWithinRadius());
}

TEST_F(LockExitTest, MapChangeLoadsTheMapFileNotTheLoadingText) {
  LoadMapWith([](TMap&) {
    auto change = NewObject<TMapChangeTrigger>();
    change->_mapFile = "bunker";
    change->_mapName = "hub";
    change->InteractDescription = "Go Below";
  });
  auto found = All<TMapChangeTrigger>();
  ASSERT_EQ(found.size(), 1u);
  auto change = found[0];
  EXPECT_EQ(change->_mapFile, "bunker");
  EXPECT_EQ(change->_mapName, "hub");
  EXPECT_EQ(change->OriginalInteractDescription, "Go Below");
  change->Image = MakeFrame(16, 16);
  change->CollisionBoxWidth = change->CollisionBoxHeight = 16;
  auto p = AddPlayer(0, CentreX(*change), CentreY(*change));
  p->_interactDown = 1;
  change->InteractDelay = 5000;
  Tick(*change);
  EXPECT_EQ(change->InteractDelay, 0) << "forced every tick";
  EXPECT_EQ(change->InteractDescription, "Go Below");
  ASSERT_EQ(MapChanges.size(), 1u);
  EXPECT_EQ(MapChanges[0], "bunker");
}

}  // namespace
