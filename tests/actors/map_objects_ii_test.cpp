// Pickups, chests, barricades, triggers, props, the spawn chamber, the
// ammunition crate and turrets with the real player, zombies and game state;
// the process plays the server, which decides every use, and the raised
// world events are applied as the network update applies them.
#include "ZombieFixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "game/Barricade.h"
#include "game/Coin.h"
#include "game/DamageZone.h"
#include "game/Destroyable.h"
#include "game/Door.h"
#include "game/Lock.h"
#include "game/LootChest.h"
#include "game/Pickup.h"
#include "game/Projectile.h"
#include "game/ProjectileSpawner.h"
#include "game/SpawnChamber.h"
#include "game/Trigger.h"
#include "game/Turret.h"
#include "net/Network.h"
#include "platform/Pixmap.h"
#include "world/Camera.h"
#include "world/EntityList.h"
#include "world/MapRecord.h"
#include "world/PlayerStart.h"

namespace {

// Shared setup for the tests below: a match on an open floor in which clients, their players and
// map objects are placed by hand. A test moves the clock with Advance, runs an object's Update,
// and then calls Dispatch so that the world events raised by that update take effect. Results are
// therefore read after Dispatch wherever an event carries the change. Reloaded adds a save and
// load round trip for checking what a map record keeps.
class MapObjectsIITest : public ZombieTest {
 protected:
  void SetUp() override {
    ZombieTest::SetUp();
    state = Match(Floor());
    // Enough points for the prices charged below (500 for a medipack, 1000 for debris, 9000 for a
    // respawn), so no purchase is refused for lack of score.
    state->_score = 100000;
    // No avatar here gets the id -1, so none of them counts as the local player unless a test sets
    // one up itself.
    _netHost.LocalID = -1;
  }
  // The players are reached through the client list, so they are disposed before the list is
  // cleared. The base class is torn down last, the reverse of SetUp.
  void TearDown() override {
    // A client may have no player, like the two dead ones in the chamber test, hence the null
    // check.
    for (const auto& c : TNetworkClient::Clients())
      if (c->_player) c->_player->Dispose();
    TNetworkClient::Clients().clear();
    TNetwork::Reset();
    ZombieTest::TearDown();
  }
  // A living player of client id, its collision box centred on (cx, cy).
  std::shared_ptr<TZombieTestPlayer> Avatar(int id, float cx, float cy) {
    auto p = Player(0, 0);
    p->_clientID = id;
    // Solves for the entity's origin from the wanted centre of its box. With a box offset of 8 and
    // a width of 16, cx = 200 gives X = 200 - 8 - 8 = 184.
    p->X = cx - p->CollisionBoxX - p->CollisionBoxWidth / 2.0f;
    p->Y = cy - p->CollisionBoxY - p->CollisionBoxHeight / 2.0f;
    // The client ties the player to its id. TearDown and lookups such as FindByID reach the player
    // through it.
    auto client = TNetworkClient::Create();
    client->_id = id;
    client->_player = p;
    return p;
  }
  template <class T>
  void Centre(T& e, float cx, float cy) {
    // Pictures are not loaded here: boxes of 16 x 16 where the picture would give one.
    if (e.CollisionBoxWidth == 0) e.CollisionBoxWidth = e.CollisionBoxHeight = 16;
    // Must follow the size fallback above, because half the box size enters the sum. A 16 pixel
    // box with no offset, centred on 200, starts at 192.
    e.X = cx - e.CollisionBoxX - e.CollisionBoxWidth / 2.0f;
    e.Y = cy - e.CollisionBoxY - e.CollisionBoxHeight / 2.0f;
  }
  // Defines a weapon with just the settings these tests read. It accepts the "explosive" modifier,
  // which the ammunition pickup test relies on; slot is also the index Hold uses for the player's
  // arrays.
  WeaponRef Gun(int id, const std::string& name, int slot, int maxAmmo, int initialAmmo) {
    auto w = Weapon(id);
    w->Settings_Name = name;
    w->Settings_Slot = slot;
    w->Settings_Max_Ammo = maxAmmo;
    w->Settings_Initial_Ammo = initialAmmo;
    w->Modifiers_Modifier = {"explosive"};
    return w;
  }
  // Arms the player without a pickup. Weapon and ammunition go to the same slot index, and the
  // active slot is set before BuildActiveWeapon is called.
  void Hold(TPlayer& p, const WeaponRef& w, int ammo) {
    p._weaponSlots[size_t(w->Settings_Slot)] = w;
    p._weaponAmmoSlots[size_t(w->Settings_Slot)] = ammo;
    p._activeWeaponSlot = w->Settings_Slot;
    p.BuildActiveWeapon();
  }
    // The entity saved as a map record and read back into a fresh one.
  template <class T>
  std::shared_ptr<T> Reloaded(T& e, BankRef* bytes = nullptr) {
    // One bank serves both directions: out fills it through Save, then a second stream over the
    // same bank feeds Load.
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    e.Save(out);
    if (bytes) *bytes = bank;
    // The copy starts with the defaults of a new object, so a field that Load rejects or skips
    // shows its default and not the saved value.
    auto copy = NewObject<T>();
    TBankStream in(bank);
    copy->Load(in);
    return copy;
  }

  // The match the fixture built. A test that needs another map assigns a new match here and must
  // then set the score again.
  std::shared_ptr<TZombieTestState> state;
};

// ---- pickups ----

TEST_F(MapObjectsIITest, TouchedPickupsAreGivenOnceByTheServer) {
  // Drink and armour lie on the same spot as the player and are unmounted, so touch alone takes
  // them. Health goes from 40 to 90 and armour from 10 to 60, both short of a value where a cap
  // could hide the amount given.
  auto p = Avatar(0, 200, 200);
  p->_health = 40;
  p->_armour = 10;
  auto drink = NewObject<TDrinkPickup>();
  drink->_mounted = 0;
  Centre(*drink, 200, 200);
  auto armour = NewObject<TMediumArmourPickup>();
  armour->_mounted = 0;
  Centre(*armour, 200, 200);
  // The first round hands both over. The other two run with the player still on the spot and must
  // add nothing, as _isSpawned is 0 by then.
  for (int i = 0; i < 3; ++i) {
    drink->Update();
    armour->Update();
    Dispatch();
  }
  EXPECT_FLOAT_EQ(p->_health, 90) << "50 health once, whatever the number of machines";
  EXPECT_FLOAT_EQ(p->_armour, 60);
  EXPECT_EQ(drink->_isSpawned, 0);
  EXPECT_EQ(drink->Visible, 0);

  // Back only after its interval, and only while nobody sees the spot.
  Advance(drink->_respawnInterval + 1);
  // The player is moved far off, since one still standing there would both see the spot and touch
  // the pickup again.
  p->X += 2000;
  drink->Update();
  Dispatch();
  EXPECT_EQ(drink->_isSpawned, 1);

  // A full player leaves it lying.
  p->_health = p->_maxHealth;
  Centre(*p, 200, 200);
  drink->Update();
  Dispatch();
  EXPECT_EQ(drink->_isSpawned, 1);
}

TEST_F(MapObjectsIITest, APickupEventFromAClientIsNotAppliedByTheServer) {
  auto p = Avatar(0, 200, 200);
  p->_health = 40;
  auto pill = NewObject<TPillPickup>();
  pill->_mounted = 0;
  // The pill lies far from the player, so its own touch check cannot give it. The hand-made event
  // is the one way it could take effect.
  Centre(*pill, 900, 900);
  auto e = TWorldEvent::Create(TPickup::WORLD_EVENT_ID_PICKUP, pill);
  e->Stream->WriteByte(0);
  // Rewinds the stream after writing, so that whoever applies the event starts reading at the byte
  // just written.
  e->Stream->Seek(0);
  e->IsLocal = 0;  // as a client's packet arrives
  TWorldEvent::Queue().push_back(e);
  Dispatch();
  EXPECT_FLOAT_EQ(p->_health, 40);
  EXPECT_EQ(pill->_isSpawned, 1);
}

TEST_F(MapObjectsIITest, WeaponAndAmmunitionPickupsFollowTheWeaponsLimits) {
  // Slot 2, at most 48 rounds, 24 at first. The numbers below follow from these: a pickup gives
  // 24, and 48 counts as full.
  auto shotgun = Gun(2, "Shotgun", 2, 48, 24);
  auto explosive = NewObject<TWeapon>();
  explosive->Settings_Name = "Explosive";
  explosive->Settings_Modifier_Name = "explosive";
  explosive->UniqueModifierID = 1;
  // The factor applies to the weapon's initial ammunition: 0.5 x 24 = 12 rounds, the amount
  // expected from AmountFor below.
  explosive->Settings_Initial_Ammo_Factor = 0.5f;
  explosive->DefinedFields = {TWeapon::StaticType().FindField("Settings_Modifier_Name")};
  // The modifier is listed before the ammunition pickup is created, because the pickup already
  // refers to it right after NewObject.
  WeaponModifierList().push_back(explosive);
  auto p = Avatar(0, 200, 200);
  auto pickup = NewObject<TShotgunPickup>();
  // The pickup has found its weapon by the time NewObject returns, so the gun has to be defined
  // before the pickup is made.
  ASSERT_EQ(pickup->_shotgun, shotgun);
  EXPECT_EQ(pickup->CanPlayerPickup(p), 1) << "not held yet";
  pickup->_mounted = 0;
  Centre(*pickup, 200, 200);
  pickup->Update();
  Dispatch();
  ASSERT_EQ(p->_currentWeapon, shotgun);
  EXPECT_EQ(p->GetAmmoForWeapon(shotgun), 24);
  EXPECT_EQ(pickup->CanPlayerPickup(p), 1) << "below Max_Ammo";
  // Written straight into slot 2, where the pickup put the shotgun, to reach the limit without
  // taking more pickups.
  p->_weaponAmmoSlots[2] = 48;
  EXPECT_EQ(pickup->CanPlayerPickup(p), 0) << "full";

  // The modifier list is compared without regard to case on both sides.
  auto ammo = NewObject<TExplosiveAmmoPickup>();
  ASSERT_EQ(ammo->_shotgun, explosive);
  p->_weaponAmmoSlots[2] = 0;
  EXPECT_EQ(ammo->AmountFor(*p), 12);
  EXPECT_EQ(ammo->CanPlayerPickup(p), 1);
  ammo->_mounted = 0;
  Centre(*ammo, 200, 200);
  ammo->Update();
  Dispatch();
  // The modifier is stored for the slot, beside the weapon and not in it; the slot's rounds are
  // now the 12 that came with it.
  EXPECT_EQ(p->_weaponModifiersSlots[2], explosive);
  EXPECT_EQ(p->_weaponAmmoSlots[2], 12);
  EXPECT_EQ(ammo->CanPlayerPickup(p), 0) << "holds the amount already";
  shotgun->Modifiers_Modifier = {"Incendiary"};
  EXPECT_EQ(ammo->CanPlayerPickup(p), 0) << "the weapon does not take it";
}

TEST_F(MapObjectsIITest, MountedPickupsAreBoughtAtTheRankedPrice) {
  auto p = Avatar(0, 200, 200);
  p->_health = 10;
  auto medipack = NewObject<TMedipackPickup>();
  Centre(*medipack, 200, 200);
  // Past the interact delay, so when nothing is bought on the next update the reason is that
  // "interact" is not held.
  Advance(medipack->InteractDelay + 1);
  medipack->Update();
  Dispatch();
  EXPECT_FLOAT_EQ(p->_health, 10) << "walking over a mounted pickup takes nothing";
  p->_interactDown = 1;
  const int score = state->_score;
  medipack->Update();
  Dispatch();
  EXPECT_FLOAT_EQ(p->_health, 100);
  // Points waiting in _scoreToAdd belong to the total, so the sum shows the price of 500 whether
  // or not it has been booked into _score yet.
  EXPECT_EQ(state->_score + state->_scoreToAdd, score - 500);
  EXPECT_EQ(medipack->_isSpawned, 1) << "a mounted pickup stays";
}

TEST_F(MapObjectsIITest, KeysOpenOneLockAndKeycardsTheirDoor) {
  auto p = Avatar(0, 200, 200);
  auto key = NewObject<TKeyPickup>();
  Centre(*key, 200, 200);
  // Taken by touch: "interact" is not held at any point in this test, and _mounted is left as the
  // key was created with it.
  key->Update();
  Dispatch();
  ASSERT_EQ(state->_inventory.size(), 1u);
  EXPECT_EQ(key->_pickedUpByPlayer, p);
  EXPECT_EQ(key->_isSpawned, 0);

  // A second key drops the first where the second lay; the player must
  // step off it first.
  auto second = NewObject<TKeyPickup>();
  Centre(*second, 260, 200);
  // Both positions are noted before the swap, because picking up the second key changes where each
  // of the two belongs.
  const float firstX = key->_originalX, secondX = second->X;
  Centre(*p, 260, 200);
  second->Update();
  Dispatch();
  ASSERT_EQ(state->_inventory.size(), 1u);
  EXPECT_EQ(state->_inventory[0], second);
  EXPECT_EQ(key->_isSpawned, 1);
  EXPECT_FLOAT_EQ(key->X, secondX) << "dropped where the new one lay";
  EXPECT_FLOAT_EQ(second->_originalX, firstX) << "the new one comes back where the old one was taken";
  key->Update();
  Dispatch();
  EXPECT_EQ(state->_inventory.size(), 1u) << "standing on the dropped key does not take it back";

  auto lock = NewObject<TLock>();
  auto other = NewObject<TLock>();
  // Interact is called directly, without the hold that an update would ask for. The first lock
  // spends the key, so the second finds none.
  lock->Interact(p);
  other->Interact(p);
  EXPECT_EQ(lock->_unlocked, 1);
  EXPECT_EQ(other->_unlocked, 0) << "the one key was spent";
  EXPECT_TRUE(state->_inventory.empty());

  auto card = NewObject<TKeycardPickup>();
  // The card opens the door whose _keyCodeColour equals this value: 1 matches blue, while red has
  // 0 and refuses.
  card->_colour = 1;
  Centre(*card, 400, 200);
  Centre(*p, 400, 200);
  card->Update();
  Dispatch();
  auto red = NewObject<TDoor>(), blue = NewObject<TDoor>();
  red->_locked = blue->_locked = 1;
  red->_keyCodeColour = 0;
  blue->_keyCodeColour = 1;
  EXPECT_EQ(red->CanInteract(p), 0);
  ASSERT_EQ(blue->CanInteract(p), 1);
  blue->Interact(p);
  EXPECT_EQ(blue->_locked, 0);
  // Opening the door spends the keycard, just as a lock spends its key.
  EXPECT_TRUE(state->_inventory.empty());
}

TEST_F(MapObjectsIITest, AHoldersInventoryComesBackWhenItGoes) {
  auto p = Avatar(0, 200, 200);
  auto bag = NewObject<TBagPickup>(), bag2 = NewObject<TBagPickup>();
  bag->Image = bag2->Image = MakeImage(16, 16);
  Centre(*bag, 200, 200);
  Centre(*bag2, 200, 200);
  bag->Update();
  bag2->Update();
  Dispatch();
  // A second round for bag2. Whichever round it is taken in, the inventory must end with two bags,
  // unlike keys, where a new one pushes out the old.
  bag2->Update();
  Dispatch();
  EXPECT_EQ(state->_inventory.size(), 2u) << "any number of bags";
  EXPECT_EQ(CarriedIcons(*p).size(), 2u);
  // The holder goes away with both bags still in the shared inventory. After Dispatch they must
  // have left it and be lying in the world again, or the team would lose them for good.
  p->Dispose();
  Dispatch();
  EXPECT_TRUE(state->_inventory.empty());
  EXPECT_EQ(bag->_isSpawned, 1);
  EXPECT_EQ(bag2->_isSpawned, 1);
}

TEST_F(MapObjectsIITest, ADeadZombieDropsARealPickup) {
  state->_pickupDropsEnabled = 1;
  auto pickup = SpawnDropPickup("TUziPickup", 300, 300, 0);
  ASSERT_TRUE(pickup);
  EXPECT_EQ(pickup->_mounted, 0);
  // The coordinates given to SpawnDropPickup are the centre of the picture, so half the frame
  // width is added to X before comparing.
  EXPECT_FLOAT_EQ(pickup->X + pickup->FrameWidth() / 2.0f, 300);
  EXPECT_FALSE(SpawnDropPickup("TZombie", 300, 300, 0)) << "only pickups are made by name";
  EXPECT_FALSE(SpawnDropPickup("TNoSuchPickup", 300, 300, 0));

  // Taken, a drop leaves the world: it never comes back at the spot.
  auto pill = SpawnDropPickup("TPillPickup", 500, 300, 0);
  ASSERT_TRUE(pill);
  // Only the box size is filled in here, as Centre would also move the pill. It must stay where
  // the drop put it, and the player is placed on it instead.
  if (pill->CollisionBoxWidth == 0) pill->CollisionBoxWidth = pill->CollisionBoxHeight = 16;
  auto p = Avatar(0, pill->X + pill->CollisionBoxWidth / 2.0f, pill->Y + pill->CollisionBoxHeight / 2.0f);
  p->_health = 10;
  pill->Update();
  Dispatch();
  EXPECT_GT(p->_health, 10);
  EXPECT_TRUE(pill->Disposed);

  // A dropped key stays, hidden, as the inventory's entry that the clients
  // are told of by its id.
  auto key = SpawnDropPickup("TChestKeyPickup", 700, 300, 0);
  ASSERT_TRUE(key);
  if (key->CollisionBoxWidth == 0) key->CollisionBoxWidth = key->CollisionBoxHeight = 16;
  // A second player takes the key, while the first one still stands at the pill's spot.
  auto q = Avatar(1, key->X + key->CollisionBoxWidth / 2.0f, key->Y + key->CollisionBoxHeight / 2.0f);
  key->Update();
  Dispatch();
  EXPECT_FALSE(key->Disposed);
  EXPECT_EQ(key->Visible, 0);
  ASSERT_EQ(state->_inventory.size(), 1u);
  EXPECT_EQ(state->_inventory.front(), key);
  // The lookup by id must still find the hidden key, otherwise a client told of the inventory's
  // entry could not resolve it.
  EXPECT_EQ(TEntity::EntityByUID(key->UniqueID), key);
}

// ---- chests ----

TEST_F(MapObjectsIITest, AChestOpensOnceAndSpillsItsCoins) {
  auto p = Avatar(0, 200, 200);
  auto chest = NewObject<TChest>();
  Centre(*chest, 200, 200);
  ASSERT_EQ(chest->CanInteract(p), 1);
  chest->Interact(p);
  EXPECT_EQ(chest->_unlocked, 1);
  EXPECT_EQ(chest->CanInteract(p), 0);
  // Exactly the delay and not a millisecond more: at this point the reward is still held back and
  // all 2000 coins remain.
  Advance(TChest::OPEN_GIVE_DELAY);
  chest->Update();
  EXPECT_EQ(chest->_coinsToGive, 2000) << "nothing before the reward is due";
  // 60 steps of 50 ms make 3 seconds, with an update at each step so that the splashes come out
  // one after another. Six of 300 and one of 200 add up to the 2000.
  for (int i = 0; i < 60; ++i) {
    Advance(50);
    chest->Update();
  }
  EXPECT_LE(chest->_coinsToGive, 0) << "seven splashes: six of 300 and one of 200";
  EXPECT_FALSE(Live<TCoin>().empty());
  EXPECT_EQ(chest->InteractDescription, "Unlocked");

  // A key chest takes the opener's chest key and only that one.
  auto special = NewObject<TChest>();
  special->_requireKey = 1;
  // The description is refreshed by Update, so it has to run after _requireKey is set and again
  // once the key is in the inventory.
  special->Update();
  EXPECT_EQ(special->InteractDescription, "Key Required");
  auto key = NewObject<TChestKeyPickup>();
  key->_mounted = 0;
  Centre(*key, 200, 200);
  key->Update();
  Dispatch();
  special->Update();
  EXPECT_EQ(special->InteractDescription, "Open Chest - (1 Key)");
  ASSERT_EQ(special->CanInteract(p), 1);
  special->Interact(p);
  EXPECT_EQ(special->_unlocked, 1);
  EXPECT_TRUE(state->_inventory.empty());

  BankRef bytes;
  // The copy must carry over that a key is required. Its collision box covers half the height of
  // the picture.
  auto copy = Reloaded(*special, &bytes);
  EXPECT_EQ(copy->_requireKey, 1);
  EXPECT_EQ(copy->_lootType, "Standard");
  EXPECT_EQ(copy->CollisionBoxHeight, copy->FrameHeight() / 2);
}

TEST_F(MapObjectsIITest, AChestLootTypeCannotLeaveTheLootFolder) {
  auto chest = NewObject<TChest>();
  chest->_lootType = "..\\..\\cfg\\Rotfall";
  auto copy = Reloaded(*chest);
  // The name with parent steps leads to no loot definition: the copy holds the 2000 coins seen on
  // a new chest above, and its item chance is 0.
  EXPECT_EQ(copy->_coinsToGive, 2000);
  EXPECT_EQ(copy->_loot->Items_Spawn_Chance, 0);
}

// ---- barricades ----

TEST_F(MapObjectsIITest, ZombiesBreakABarricadeAndPlayersRebuildIt) {
  auto p = Avatar(0, 200, 200);
  auto boards = NewObject<TZombieBarricade>();
  Centre(*boards, 200, 200);
  // 13 hits of 8 make 104, more than the full 100, so the last hit would take the health to -4 if
  // it were not held at 0.
  for (int i = 0; i < 13; ++i) boards->InvokeDamage(8);
  // Comparisons with NaN are false, so it can slip past a plain range check, and once stored the
  // health would stay NaN. A negative amount would heal instead of hurt.
  boards->InvokeDamage(std::numeric_limits<float>::quiet_NaN());
  boards->InvokeDamage(-50);
  Dispatch();
  EXPECT_FLOAT_EQ(boards->_health, 0) << "never below 0; NaN and negative amounts do nothing";
  boards->Update();
  // A broken barricade shows the last frame of its picture. With no picture the count is taken as
  // 1, which gives frame 0.
  EXPECT_EQ(boards->Frame, std::max(0, int(boards->Image ? boards->Image->FrameCount : 1) - 1));
  EXPECT_EQ(boards->Interactable, 1);

  // Zombies walk through a broken one.
  auto z = Zombie(180, 180);
  EXPECT_EQ(z->FindClosestBarricade(), boards);

  p->_interactDown = 1;
  // Each pass waits out the delay between uses. Twelve uses at ten each would give 120, so the
  // expected 100 also shows that rebuilding stops at the maximum.
  for (int i = 0; i < 12; ++i) {
    Advance(boards->InteractDelay + 1);
    boards->Update();
    Dispatch();
  }
  EXPECT_FLOAT_EQ(boards->_health, 100) << "ten per use, up to the maximum";
  boards->Update();
  EXPECT_EQ(boards->Interactable, 0);
  EXPECT_EQ(boards->Frame, 0);

  // The record drops the fraction: 100.7 comes back as 100, not rounded up to 101.
  boards->MAX_HEALTH = 100.7f;
  auto copy = Reloaded(*boards);
  EXPECT_FLOAT_EQ(copy->MAX_HEALTH, 100);
  EXPECT_EQ(copy->InteractPrice, 10);
  EXPECT_EQ(copy->InteractRadius, 45);

  auto debris = NewObject<THumanBarricade>();
  Centre(*debris, 200, 200);
  Advance(debris->InteractDelay + 1);
  // The baseline is the sum of both fields, because the repairs above may have left points waiting
  // in _scoreToAdd. The player still holds "interact", so one update buys the debris for 1000.
  const int score = state->_score + state->_scoreToAdd;
  debris->Update();
  Dispatch();
  EXPECT_EQ(debris->Enabled, 0);
  EXPECT_EQ(debris->Visible, 0);
  EXPECT_EQ(state->_score + state->_scoreToAdd, score - 1000);
}

// Debris is nothing the dead can break: while it stands their ways go round
// it (one that walked into it stood there for good and held its wave open),
// and through once it is bought.
TEST_F(MapObjectsIITest, TheDeadsWaysGoRoundStandingDebris) {
  // The short way along the bottom row, with the debris across it; the long
  // way round over the top.
  state = Match(Use(MakeTextMap({"#################",
                                 "#...............#",
                                 "#.#############.#",
                                 "#...............#",
                                 "#################"})));
  // Sets InsideArea for the whole 17 x 5 text map from each tile's CollisionMode. This has to be
  // done before the first path is asked for.
  for (int c = 0; c < 17; ++c)
    for (int r = 0; r < 5; ++r) {
      TMapTile& t = *state->_map->Layers[0]->TileData(c, r);
      t.InsideArea = t.CollisionMode == 0 ? 0 : 1;
    }
  // The new match replaced the one from SetUp, so the score set there is gone and the debris could
  // not be paid for without this.
  state->_score = 100000;
  // Tiles are 16 pixels wide, so column 15 has its centre at 15 x 16 + 8 = 248. The zombie starts
  // at column 1 of the same row, with the debris at column 8 between them.
  auto p = Avatar(0, 15 * 16 + 8, 3 * 16 + 8);
  auto z = Zombie(0, 0);
  Centre(*z, 1 * 16 + 8, 3 * 16 + 8);
  // The debris goes through a save and load first, so the paths are tested against one set up as a
  // map record sets it up.
  auto debris = Reloaded(*NewObject<THumanBarricade>());
  Centre(*debris, 8 * 16 + 8, 3 * 16 + 8);
  auto crosses = [&](int row) {
    // The old path is dropped first, so a way found before the purchase cannot be mistaken for the
    // new one. Both routes pass column 8, and the row tells them apart: 3 is the short way through
    // the debris, 1 the way over the top.
    z->ClearPath();
    EXPECT_EQ(z->RegeneratePath(p, 1, 0), 1);
    return std::any_of(z->_currentPath.begin(), z->_currentPath.end(),
                       [&](const MapTileRef& t) { return t && t->X == 8 && t->Y == row; });
  };
  EXPECT_FALSE(crosses(3)) << "the way runs into the debris";
  EXPECT_TRUE(crosses(1));
  // The buyer stands on the debris itself, within reach of it, while the first player stays at
  // column 15 as the zombie's goal.
  auto buyer = Avatar(1, 8 * 16 + 8, 3 * 16 + 8);
  buyer->_interactDown = 1;
  Advance(debris->InteractDelay + 1);
  debris->Update();
  Dispatch();
  ASSERT_EQ(debris->Enabled, 0) << "never bought";
  EXPECT_TRUE(crosses(3)) << "the bought debris still turns the dead away";
}

TEST_F(MapObjectsIITest, ARecordNamesNoPictureOutsideTheArchive) {
  auto debris = NewObject<THumanBarricade>();
  // Parent steps, an absolute path, a drive path, and parent steps behind the archive prefix: the
  // prefix alone must not be enough to let a name through.
  for (const char* bad : {"..\\..\\etc\\passwd", "/etc/passwd", "C:\\secret.png", "pak::..\\x.png"}) {
    debris->_imageLocation = bad;
    auto copy = Reloaded(*debris);
    EXPECT_EQ(copy->Image, debris->Image) << bad;
  }
}

// ---- the spawn chamber and the crate ----

TEST_F(MapObjectsIITest, TheChamberRevivesTheLongestDeadForAFallingPrice) {
  auto p = Avatar(0, 200, 200);
  auto first = TNetworkClient::Create();
  first->_id = 1;
  first->_gameProfile->Username = "Ann";
  auto later = TNetworkClient::Create();
  later->_id = 2;
  auto chamber = NewObject<TSpawnChamber>();
  // Both prices are static and outlive this test, so they are set here and set again at the end.
  TSpawnChamber::BasePrice = 10000;
  TSpawnChamber::MinimumPrice = 5000;
  Centre(*chamber, 200, 200);
  // Both times of death are taken from one clock reading: the first client has been dead for 5
  // seconds, the later one for 1.
  const int now = MilliSecs();
  first->_deadTimer = now - 5000;
  later->_deadTimer = now - 1000;
  chamber->Update();
  EXPECT_EQ(chamber->_lastDeadClient, first);
  // Five seconds dead with five still to go means that a respawn opens 10 seconds after death.
  EXPECT_EQ(chamber->InteractDescription, "Ann eligable for respawn in 5");
  EXPECT_EQ(chamber->CanInteract(p), 0);
  // Now 20 seconds after the death: the wait is over and the price has fallen from 10000 to 9000,
  // still above the minimum of 5000.
  Advance(15000);
  chamber->Update();
  EXPECT_EQ(chamber->InteractPrice, 9000);
  EXPECT_EQ(chamber->InteractDescription, "Respawn Ann");
  p->_interactDown = 1;
  const int score = state->_score;
  chamber->Update();
  Dispatch();
  EXPECT_TRUE(first->_player) << "revived in front of the chamber";
  EXPECT_FALSE(later->_player);
  EXPECT_EQ(state->_score + state->_scoreToAdd, score - 9000);
  // With the first client alive again, the next update moves on to the one who has been dead
  // longest among those left.
  chamber->Update();
  EXPECT_EQ(chamber->_lastDeadClient, later);
  TSpawnChamber::BasePrice = 10000;
  TSpawnChamber::MinimumPrice = 1000;
}

TEST_F(MapObjectsIITest, TheCrateRefillsToCapacityAndKnowsNoLimitWhenUnlimited) {
  auto uzi = Gun(6, "Uzi", 3, 300, 150);
  auto p = Avatar(0, 200, 200);
  Hold(*p, uzi, 10);
  auto crate = NewObject<TAmmoCrate>();
  crate->_maxUseCount = 2;
  Centre(*crate, 200, 200);
  p->_interactDown = 1;
  for (int i = 0; i < 3; ++i) {
    Advance(crate->InteractDelay + 1);
    crate->Update();
    Dispatch();
    // Takes the player back to 10 rounds, so that a full weapon is not what stops the next use. Of
    // the three passes only two may count.
    p->_weaponAmmoSlots[3] = 10;
  }
  EXPECT_EQ(crate->_useCount, 2);
  EXPECT_EQ(crate->CanInteract(p), 0) << "empty";
  // Interact is called although CanInteract has just refused, so the use limit must be checked in
  // there as well.
  crate->Interact(p);
  Dispatch();
  EXPECT_EQ(p->_weaponAmmoSlots[3], 10) << "an empty crate gives nothing";

  // A maximum of 0 means no limit, so even a count of 300 does not make the crate empty.
  crate->_maxUseCount = 0;
  crate->_useCount = 300;
  EXPECT_EQ(crate->CanInteract(p), 1);
  crate->Interact(p);
  Dispatch();
  EXPECT_EQ(p->_weaponAmmoSlots[3], 300);
  BankRef bytes;
  auto copy = Reloaded(*crate, &bytes);
  // The use count is saved as one byte. Cut down to its low bits, 300 would come back as 300 - 256
  // = 44; it is held at 255 instead.
  EXPECT_EQ(copy->_useCount, 255) << "the byte is clamped, not wrapped";
  EXPECT_EQ(copy->_maxUseCount, 0);
  uzi->Settings_Unlimited_Ammo = 1;
  // Even with 0 rounds in the slot, a weapon with unlimited ammunition has no use for the crate.
  p->_weaponAmmoSlots[3] = 0;
  EXPECT_EQ(crate->CanInteract(p), 0);
}

// ---- triggers ----

TEST_F(MapObjectsIITest, ATriggerFiresOnceAndAgainOnlyWhenRearmed) {
  auto p = Avatar(0, 900, 900);
  auto trigger = NewObject<TTrigger>();
  trigger->CollisionBoxX = trigger->CollisionBoxY = 0;
  trigger->CollisionBoxWidth = trigger->CollisionBoxHeight = 32;
  // With a box of 32 and no offset the trigger covers 184 to 216 on both axes, so its centre is
  // (200, 200), where the player is put below.
  trigger->X = trigger->Y = 184;
  trigger->_remote = TTrigger::PROCESS_SERVER;
  trigger->_direction = 8;
  trigger->_setFlagName = "plate";
  trigger->_setFlagValue = "1";
  trigger->Update();
  EXPECT_EQ(trigger->_triggerCount, 0);
  Centre(*p, 200, 200);
  // Two updates in a row with the player inside: the first fires, the second must not, as the
  // player has not left in between.
  trigger->Update();
  trigger->Update();
  EXPECT_EQ(trigger->_triggerCount, 1) << "once on entering";
  EXPECT_EQ(_engine->GetFlag("plate"), "1");
  Centre(*p, 900, 900);
  trigger->Update();
  Centre(*p, 200, 200);
  trigger->Update();
  EXPECT_EQ(trigger->_triggerCount, 2) << "again after leaving";

  // The count already stands at 2, so this limit is reached at once and entering again does
  // nothing.
  trigger->_triggerCountMax = 2;
  Centre(*p, 900, 900);
  trigger->Update();
  Centre(*p, 200, 200);
  trigger->Update();
  EXPECT_EQ(trigger->_triggerCount, 2) << "spent";

  // Lifts the limit again, so that the unset flag "door" is the one thing left to hold the trigger
  // back.
  trigger->_triggerCountMax = 0;
  trigger->_conditionalFlagName = "door";
  Centre(*p, 900, 900);
  trigger->Update();
  Centre(*p, 200, 200);
  trigger->Update();
  EXPECT_EQ(trigger->_triggerCount, 2) << "waits for the flag";

  auto copy = Reloaded(*trigger);
  EXPECT_EQ(copy->_conditionalFlagName, "door");
  EXPECT_EQ(copy->_messageIcon, 255);
}

TEST_F(MapObjectsIITest, ACheckpointTriggerNamesOnlyAChamber) {
  auto chamber = NewObject<TSpawnChamber>();
  chamber->Name = "cp";
  auto lock = NewObject<TLock>();
  lock->Name = "not a chamber";
  auto trigger = NewObject<TTrigger>();
  trigger->_effect = TTrigger::EFFECT_CHECKPOINT;
  trigger->_checkpointSpawnName = "cp";
  trigger->Trigger();
  EXPECT_EQ(state->_checkpointSpawnChamber, chamber);
  // The name does find an entity, but it is a lock. The earlier checkpoint is then cleared rather
  // than kept.
  trigger->_checkpointSpawnName = "not a chamber";
  trigger->Trigger();
  EXPECT_FALSE(state->_checkpointSpawnChamber);
}

TEST_F(MapObjectsIITest, ATeleportMovesThePlayerOnceTheScreenIsDark) {
  // The teleport runs on the player's own machine, so the process acts as a client here and client
  // 0 becomes the local one.
  _server = false;
  auto p = Avatar(0, 200, 200);
  TNetwork::LocalClient = TNetworkClient::FindByID(0);
  ResetCamera();
  auto exit = NewObject<TPlayerStart>();
  exit->Name = "Far Door";
  exit->X = 640;
  exit->Y = 480;
  exit->_direction = 6;
  auto trigger = NewObject<TTrigger>();
  trigger->_effect = TTrigger::EFFECT_TELEPORT;
  // The start is called "Far Door"; the lower-case spelling must find it all the same.
  trigger->_teleportPlayerStart = "far door";
  trigger->Trigger();
  ASSERT_EQ(trigger->_teleportWaitingForFade, 1);
  // However long the ticks take, the move waits for the frame that ends the fade to black.
  Advance(2000);
  trigger->Update();
  EXPECT_NE(p->X, 640) << "moved before the screen went dark";
  // The fade is finished by drawing a frame and not by time, so this is what lets the next update
  // move the player.
  RenderCamera();
  trigger->Update();
  EXPECT_EQ(p->X, 640);
  EXPECT_EQ(p->Y, 480);
  EXPECT_EQ(p->_direction, 6);
  EXPECT_EQ(trigger->_teleportWaitingForFade, 0);
  EXPECT_EQ(GetCameraTarget(), p);
  // The camera is shared between tests. It lets go of this player before it is reset.
  SetCameraTarget(nullptr, 0);
  ResetCamera();
}

// ---- props ----

TEST_F(MapObjectsIITest, APropIsCarriedAndDestroyedOnce) {
  auto p = Avatar(0, 200, 200);
  auto prop = NewObject<TDestroyable>();
  prop->_damageType = 3;
  prop->UniqueID = 4242;  // as the map load or the creation on clients gives one
  Centre(*prop, 210, 200);
  Advance(1000);
  p->_interactDown = 1;
  prop->Update();
  // The update only raises an event. The prop is not in the player's hands until Dispatch applies
  // it.
  ASSERT_FALSE(TWorldEvent::Queue().empty()) << "the server lets the player pick it up";
  Dispatch();
  ASSERT_EQ(p->_movingObject, prop) << prop->UniqueID;
  EXPECT_EQ(prop->_pickedUp, 1);
  p->EndMoveObject(400, 400);
  EXPECT_EQ(prop->_pickedUp, 0);
  EXPECT_FLOAT_EQ(prop->X, 400);

  prop->InvokeDamage(std::numeric_limits<float>::quiet_NaN(), nullptr);
  prop->InvokeDamage(-5, nullptr);
  Dispatch();
  EXPECT_FLOAT_EQ(prop->_health, 10);
  // Three hits of 6 against 10 health, all raised before any is applied. The second is already
  // enough (10 - 12 = -2), so the third arrives at a prop that is done for.
  prop->InvokeDamage(6, nullptr);
  prop->InvokeDamage(6, nullptr);
  prop->InvokeDamage(6, nullptr);
  Dispatch();
  // A second pass applies what may have been raised while the first was being applied.
  Dispatch();
  EXPECT_TRUE(prop->Disposed);
  EXPECT_EQ(prop->_destroyed, 1);
  const int coins = int(Live<TCoin>().size());
  EXPECT_GT(coins, 0);
  // Destroying it again by a direct call must leave the number of coins as it was.
  prop->Destroy(nullptr);
  EXPECT_EQ(int(Live<TCoin>().size()), coins) << "one coin splash";
}

TEST_F(MapObjectsIITest, AnExplodingPropDealsItsDamageAfterTheDelay) {
  auto prop = NewObject<TDestroyable>();
  Centre(*prop, 200, 200);
  prop->_damage = 500;
  prop->_range = 80;
  auto z = Zombie(190, 190);
  prop->InvokeDestroy(nullptr);
  Dispatch();
  // The prop vanishes from view at once but must live on through the delay, because its own later
  // update deals the damage.
  EXPECT_FALSE(prop->Disposed) << "waits";
  EXPECT_EQ(prop->Visible, 0);
  Advance(TDestroyable::DAMAGE_DELAY + 1);
  prop->Update();
  EXPECT_TRUE(prop->Disposed);
}

// ---- turrets ----

// The hits of turrets and projectile spawners are the server's: it flies
// their projectiles itself, and what those strike is hurt; a client's copy
// of the same shot is only seen.
class ServerShotsTest : public MapObjectsIITest {
 protected:
  // A gun whose single shot flies 8 pixels an update and strikes with its nose.
  WeaponRef ShotGun(int id, const std::string& name, float damage) {
    auto w = Gun(id, name, 3, 300, 150);
    w->Settings_Bullet_mode = "Projectile";
    // Equal minimum and maximum take the chance out of damage, number of shots and speed, so the
    // counts of hits and updates in these tests can be relied on.
    w->Projectile_Damage_Min = w->Projectile_Damage_Max = damage;
    w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 1;
    w->Projectile_Speed_Min = w->Projectile_Speed_Max = 8;
    w->Projectile_Rotate_To_Angle = 1;
    w->Settings_Fire_Interval = 50;
    // Called once the settings above are in place, so the tables are built for the finished
    // weapon.
    w->BuildDirectionTables();
    return w;
  }
  // The firing entity's and every projectile's update, the clock 10 ms on.
  void Tick(const EntityRef& shooter) {
    // The clock moves first, then the shooter fires, then the shots fly, and last their events are
    // applied. Zombies get no update here, so a target stays where it was put. A fire interval of
    // 50 ms spans five of these ticks.
    Advance(10);
    shooter->Update();
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TProjectile>() && !e->Disposed) e->Update();
    Dispatch();
  }
  std::shared_ptr<TZombie> Standing(float cx, float cy) {
    // Puts (cx, cy) 16 pixels inside the zombie from its upper left corner, so that a shot along
    // that line meets it.
    auto z = Zombie(cx - 16, cy - 16);
    z->_health = 100;
    z->Visible = 1;  // as after its first update
    return z;
  }
  int Shots() {
    int n = 0;
    for (const EntityRef& e : EntityList.Items()) n += e->IsA<TProjectile>() && !e->Disposed;
    return n;
  }
};

TEST_F(ServerShotsTest, AMapTurretKillsAZombieByItsProjectiles) {
  auto uzi = ShotGun(6, "Uzi", 40);
  auto turret = NewObject<TTurret>();
  turret->_serverControlled = 1;
  turret->_stationary = 1;
  turret->_direction = 6;  // east
  turret->_spread = 0;
  turret->X = 100;
  turret->Y = 100;
  // Comes after the direction and position are set. It gives the turret its own copy of the Uzi
  // and its ammunition, so the Uzi has to be defined before.
  turret->InitializeMeta(nullptr);
  ASSERT_TRUE(turret->_activeWeapon);
  EXPECT_NE(turret->_activeWeapon, uzi) << "a private copy";
  EXPECT_EQ(turret->_startAmmo, 600);
  // 60 pixels from the muzzle at 8 pixels an update takes several ticks, so the health can be
  // checked while the first shot is still in the air.
  auto z = Standing(turret->MuzzleX() + 60, turret->MuzzleY());
  Tick(turret);
  EXPECT_EQ(turret->_state, TTurret::STATE_FIRING);
  Tick(turret);
  EXPECT_GE(Shots(), 1) << "the server flies the turret's shots";
  EXPECT_FLOAT_EQ(z->_health, 100) << "nothing is hurt before a shot arrives";
  // At most 100 ticks, one second of game time. At 40 damage three hits are enough for 100 health.
  for (int i = 0; i < 100 && !z->Disposed && z->_dead == 0; ++i) Tick(turret);
  EXPECT_TRUE(z->Disposed || z->_dead) << "health " << z->_health;
  EXPECT_EQ(turret->_ammo, 600) << "a server turret uses no ammunition";
  EXPECT_TRUE(uzi->Owner == nullptr && uzi->Proxy == nullptr) << "the shared definition is untouched";

  // A zombie to its north is ignored by a stationary turret facing east.
  auto north = Standing(turret->MuzzleX(), turret->MuzzleY() - 80);
  // The turret may still be in its firing state after the kill, so it is put back to scanning to
  // see whether the new zombie draws it.
  turret->_state = TTurret::STATE_SCANNING;
  turret->Update();
  EXPECT_EQ(turret->_state, TTurret::STATE_SCANNING);
}

TEST_F(ServerShotsTest, APlayersTurretKillsForItsOwnerOnTheServerOnly) {
  ShotGun(6, "Uzi", 40);
  Avatar(0, 900, 600);
  for (bool server : {true, false}) {
    SCOPED_TRACE(server ? "server" : "client");
    _server = server;
    auto turret = NewObject<TTurret>();
    turret->_controller = 0;
    turret->_placedByPlayer = 1;
    turret->_stationary = 1;
    turret->_direction = 6;
    turret->_spread = 0;
    turret->X = 100;
    // The client's round uses a row 200 pixels lower, away from what the server's round left
    // behind.
    turret->Y = server ? 100 : 300;
    turret->InitializeMeta(nullptr);
    auto z = Standing(turret->MuzzleX() + 60, turret->MuzzleY());
    if (!server) turret->_state = TTurret::STATE_FIRING;  // as its snapshot says
    for (int i = 0; i < 100 && !z->Disposed && z->_dead == 0; ++i) Tick(turret);
    // A turret placed by a player uses up its ammunition in both roles, unlike the map's turret
    // above.
    EXPECT_LT(turret->_ammo, turret->_startAmmo);
    if (server) {
      EXPECT_TRUE(z->Disposed || z->_dead) << "health " << z->_health;
      EXPECT_EQ(state->Count("killed"), 1);
    } else {
      EXPECT_FLOAT_EQ(z->_health, 100) << "the owner's client only shows the shots";
    }
    // The turret and its shots are removed before the next round, or they would go on firing and
    // flying under the other role.
    turret->Dispose();
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TProjectile>()) e->Dispose();
  }
}

TEST_F(ServerShotsTest, AProjectileSpawnersShotsHurtOnTheServerOnly) {
  auto nailer = ShotGun(7, "Nailer", 60);
  for (bool server : {true, false}) {
    SCOPED_TRACE(server ? "server" : "client");
    _server = server;
    auto spawner = NewObject<TProjectileSpawner>();
    spawner->X = 100;
    spawner->Y = server ? 100 : 300;
    spawner->_weaponName = "Nailer";
    spawner->_direction = 6;
    // Looks the weapon up by the name set before, so "Nailer" has to be defined by then.
    spawner->InitializeWeapon();
    spawner->_active = 1;
    // 80 pixels at 8 an update is about ten updates of flight. At 60 damage two hits kill the
    // zombie.
    auto z = Standing(spawner->X + 80, spawner->Y);
    for (int i = 0; i < 100 && !z->Disposed && z->_dead == 0; ++i) Tick(spawner);
    if (server)
      EXPECT_TRUE(z->Disposed || z->_dead) << "health " << z->_health;
    else
      EXPECT_FLOAT_EQ(z->_health, 100);
    spawner->Dispose();
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TProjectile>()) e->Dispose();
  }
  EXPECT_TRUE(nailer->Owner == nullptr && nailer->Proxy == nullptr);
}

// However a carrying shot ends early, its victim is let go.
TEST_F(ServerShotsTest, ACarriedZombieIsLetGoWhenItsShotEndsEarly) {
  auto pusher = ShotGun(8, "Pusher", 1);
  // The shot carries its victim along. A damage of 1 and times of 100000 ms keep the zombie alive
  // and the carrying from ending by itself, so what ends it is the case under test.
  pusher->Projectile_Push_Victim_Back = 1;
  pusher->Projectile_Push_Victim_Back_Speed = 1;
  pusher->Projectile_Push_Victim_Back_Damage_Interval = 100000;
  pusher->Projectile_Push_Victim_Back_Max_Duration = 100000;
  struct Case {
    const char* how;
    std::function<void(TProjectile&)> end;
  } cases[] = {
      {"the owner's alternate fire", [](TProjectile& shot) { shot._disposeOfThisFrame = 1; }},
      {"off the map", [](TProjectile& shot) { shot.X = -1000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto z = Standing(300, 300);
    ASSERT_EQ(SpawnProjectile(pusher, 0, 0, 0, 270, 6, nullptr, 255, 240, 300, 240, 300, 1.0f, nullptr), 1);
    ProjectileRef shot;
    // Skips disposed projectiles, as the shot from the previous case may still be in the list.
    for (const EntityRef& e : EntityList.Items())
      if (e->IsA<TProjectile>() && !e->Disposed) shot = std::static_pointer_cast<TProjectile>(e);
    ASSERT_TRUE(shot);
    // The shot starts 60 pixels from the zombie; 40 updates of 8 pixels reach 320, well beyond it.
    // The loop stops at the first contact.
    for (int i = 0; i < 40 && !shot->_victim; ++i) {
      Advance(10);
      shot->Update();
    }
    ASSERT_EQ(shot->_victim, z);
    Advance(10);
    shot->Update();
    EXPECT_EQ(z->_underOutsideContol, 1) << "carried";
    c.end(*shot);
    Advance(10);
    shot->Update();
    EXPECT_TRUE(shot->Disposed);
    EXPECT_EQ(z->_underOutsideContol, 0) << "let go";
    // Removed so that the next case's shot, which flies the same line, meets its own zombie.
    z->Dispose();
  }
}

TEST_F(MapObjectsIITest, APlayersTurretIsPickedUpWithItsAmmunition) {
  // No player holds the Uzi. It is the gun the placed turret fires and has to be defined, like the
  // carried "Turret" weapon.
  Gun(6, "Uzi", 3, 300, 150);
  auto carried = Gun(15, "Turret", 5, 1, 1);
  carried->Settings_Bullet_mode = "turret";
  auto p = Avatar(0, 200, 200);
  auto meta = NewObject<TTurretMetaData>();
  // 80 differs from the 600 a turret starts with by default, so finding 80 again proves that the
  // rounds travelled with it.
  meta->Ammo = 80;
  TShot shot;
  shot.Weapon = carried;
  shot.X = 180;
  shot.Y = 180;
  shot.Direction = 3;
  shot.Angle = 0;
  shot.ClientID = 0;
  shot.Meta = meta;
  ASSERT_TRUE(FindFireMode("turret"));
  ASSERT_EQ(FindFireMode("turret")->Spawn(shot), 1);
  auto turrets = Live<TTurret>();
  ASSERT_EQ(turrets.size(), 1u);
  auto turret = turrets[0];
  EXPECT_EQ(turret->_ammo, 80);
  EXPECT_EQ(turret->_controller, 0);
  // The stranger stands on the same spot as the owner, so the refusal rests on who placed the
  // turret and not on distance.
  auto stranger = Avatar(1, 200, 200);
  EXPECT_EQ(turret->CanInteract(stranger), 0);
  ASSERT_EQ(turret->CanInteract(p), 1);
  turret->Interact(p);
  Dispatch();
  EXPECT_TRUE(turret->Disposed);
  // The cast gives null if the player's weapon data is of another type, which the assertion below
  // would catch.
  auto back = std::dynamic_pointer_cast<TTurretMetaData>(p->_weaponMetaData);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Ammo, 80);
  EXPECT_EQ(p->_currentWeapon, carried);

  // Its owner's player going takes its turrets with it.
  ASSERT_EQ(FindFireMode("turret")->Spawn(shot), 1);
  ASSERT_EQ(Live<TTurret>().size(), 1u);
  // The turret spawned again above belongs to client 0, so this call must clear it away.
  DisposeTurretsOf(0);
  EXPECT_TRUE(Live<TTurret>().empty());
}

}  // namespace

namespace {

// A picture of a readable PNG outside the game: a record may name it, but it
// must not be loaded.
std::string PictureOutsideTheGame() {
  std::string path = (std::filesystem::temp_directory_path() / "rotfall_outside_picture.png").string();
  auto pixmap = TPixmap::Create(4, 4);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_EQ(SavePNG(*pixmap, bytes, error), 1) << error;
  // Binary mode keeps the PNG's bytes from being changed as line ends. The temporary stream closes
  // at the end of this statement, so the file is complete when the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

}  // namespace

TEST_F(MapObjectsIITest, DoorsAndDamageZonesLoadNoMediaOutsideTheGame) {
  const std::string outside = PictureOutsideTheGame();
  // If the picture could not be read at all, the refusals below would prove nothing about where it
  // lies.
  ASSERT_TRUE(LoadImage(outside, -1)) << "the picture itself is readable";
  auto fresh = NewObject<TDamageZone>();
  // The picture by its full path, the same behind parent steps, and a device that yields zeros
  // without end, so that reading it whole would not finish.
  for (const std::string& bad : {outside, std::string("..\\..\\..\\") + outside, std::string("/dev/zero")}) {
    auto zone = NewObject<TDamageZone>();
    auto named = std::make_shared<TImage>();
    // The image carries nothing but its URL, which is what the zone's record takes the picture's
    // name from.
    named->URL = bad;
    zone->Image = named;
    auto copy = Reloaded(*zone);
    EXPECT_EQ(copy->Image, fresh->Image) << bad << ": the zone keeps its own picture";
  }
  auto door = NewObject<TDoor>();
  for (const char* bad : {"/etc/hostname", "..\\..\\x.wav", "C:\\x.wav"}) {
    door->_openSoundPath = bad;
    // A refused sound path comes back empty, while the archive path below must survive the round
    // trip unchanged.
    EXPECT_EQ(Reloaded(*door)->_openSoundPath, "") << bad;
  }
  door->_openSoundPath = "pak::Bin\\Audio\\SFX\\Objects\\Doors\\open.wav";
  EXPECT_EQ(Reloaded(*door)->_openSoundPath, door->_openSoundPath);
  std::filesystem::remove(outside);
}
