// The server's check of the hits a client reports: the weapon held, its
// fire rate, its reach and the line of sight from where the server has the
// avatar.
#include <gtest/gtest.h>

#include "../net/ReplHostFixture.h"
#include "../world/CollisionFixture.h"
#include "game/Destroyable.h"
#include "game/Door.h"
#include "game/HitClaims.h"
#include "game/Player.h"
#include "net/Network.h"
#include "net/NetworkClient.h"
#include "net/Profile.h"

namespace {

WeaponRef MakeWeapon(const std::string& name, int id, float interval) {
  auto w = std::make_shared<TWeapon>();
  w->Settings_Name = name;
  w->UniqueID = id;
  w->Settings_Fire_Interval = interval;
  w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 1;
  w->Settings_Speed_Scale = 1;
  return w;
}

class HitClaimsTest : public ReplHostTest {
 protected:
  void SetUp() override {
    ReplHostTest::SetUp();
    Server = true;
    TNetwork::Reset();
    ClearCollisionLayer();
    ResetHitClaims();
    // Wide open but for a wall column at x 320..335, rows 0 to 19.
    std::vector<std::string> rows(40, std::string(200, '.'));
    for (int y = 0; y < 20; ++y) rows[size_t(y)][20] = '#';
    CurrentMap = MakeTextMap(rows);
    client = TNetworkClient::Create();
    client->_id = 3;
    pistol = MakeWeapon("Pistol", 0, 250);
    rocket = MakeWeapon("Rocket Launcher", 7, 1000);
    avatar = NewObject<TPlayer>();
    avatar->_clientID = 3;
    avatar->_client = client;
    avatar->LayerIndex = 0;
    avatar->X = 100, avatar->Y = 400;  // below the wall's end
    avatar->_weaponSlots[0] = pistol;
    avatar->_weaponAmmoSlots[0] = 12;
    _clock.Set(10000);
    NoteHeldWeapons(*avatar);
  }
  void TearDown() override {
    avatar->Dispose();
    PlayerList().clear();
    CurrentMap = nullptr;
    ResetHitClaims();
    ClearCollisionLayer();
    TNetwork::Reset();
    ReplHostTest::TearDown();
  }
  EntityRef Target(float x, float y) {
    auto e = NewObject<TEntity>();
    e->X = x, e->Y = y;
    e->CollisionBoxWidth = e->CollisionBoxHeight = 16;
    e->LayerIndex = 0;
    return e;
  }

  NetworkClientRef client;
  WeaponRef pistol, rocket;
  PlayerRef avatar;
};

TEST_F(HitClaimsTest, TheWeaponReachAndSightDecide) {
  // The avatar's centre is at about (131, 450); the wall spans y 0..319.
  struct Case {
    const char* what;
    int sender;
    bool withRocket;
    float x, y;
    bool taken;
  } cases[] = {
      {"a pistol hit in plain sight", 3, false, 400, 450, true},
      {"with a weapon it does not hold", 3, true, 400, 450, false},
      {"from a client that is not there", 9, false, 400, 450, false},
      {"at 2,000 pixels", 3, false, 2100, 450, false},
      {"through the wall", 3, false, 400, 100, false},
      {"beside the wall, in sight", 3, false, 250, 100, true},
      // A solid target in the line does not hide the one behind it.
      {"past a target that stands in the way", 3, false, 600, 560, true},
  };
  // A solid barrel (a shot's target) halfway to (600, 560).
  EntityRef barrel = Target(362, 501);
  barrel->Collision = 0, barrel->IsSolid = 1;
  barrel->InProjectileTargetList = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _clock.Advance(1000);
    NoteHeldWeapons(*avatar);
    std::string why;
    EntityRef target = Target(c.x, c.y);
    target->Collision = 0, target->IsSolid = 1;
    EXPECT_EQ(AcceptHitClaim(c.sender, c.withRocket ? *rocket : *pistol, *target, &why), c.taken) << why;
  }
}

// A door stops shots while it is shut, so it stops claims; opened by its
// switch, or standing open, it lets them through; shut again, it stops them.
TEST_F(HitClaimsTest, AShutDoorHidesWhatIsBehindItAnOpenOneDoesNot) {
  // The door stands across the line from the avatar (131, 450) to a zombie
  // at (131, 650), as the map loads it: solid and locked.
  auto door = NewObject<TDoor>();
  door->X = 115, door->Y = 530;
  door->CollisionBoxX = 0, door->CollisionBoxY = 0, door->CollisionBoxWidth = 32, door->CollisionBoxHeight = 32;
  door->LayerIndex = 0;
  door->IsSolid = 1, door->Collision = 0, door->PathBlocker = 1;
  door->_locked = 1;
  EntityRef zombie = Target(123, 642);
  auto claim = [&] {
    _clock.Advance(1000);
    NoteHeldWeapons(*avatar);
    door->Update();
    std::string why;
    const bool taken = AcceptHitClaim(3, *pistol, *zombie, &why);
    return taken ? std::string("taken") : why;
  };
  EXPECT_EQ(claim(), "a hit with Pistol through a wall") << "the shut door";
  door->OnTriggered(nullptr);  // the switch
  EXPECT_EQ(claim(), "taken") << "the door the switch opened";
  EXPECT_EQ(door->IsSolid, 0);
  EXPECT_EQ(claim(), "taken") << "the door standing open";
  door->OnTriggered(nullptr);
  EXPECT_EQ(claim(), "a hit with Pistol through a wall") << "the door shut again";
  door->Dispose();
}

// A hundred hits in one tick: the pistol's rate leaves room for a burst of
// a second and a half of fire, no more; time refills it.
TEST_F(HitClaimsTest, MoreHitsThanTheWeaponFiresAreRefused) {
  EntityRef zombie = Target(300, 450);
  int taken = 0;
  for (int i = 0; i < 100; ++i) taken += AcceptHitClaim(3, *pistol, *zombie, nullptr) ? 1 : 0;
  EXPECT_GE(taken, 6);
  EXPECT_LE(taken, 25);
  _clock.Advance(1000);
  NoteHeldWeapons(*avatar);
  int later = 0;
  for (int i = 0; i < 100; ++i) later += AcceptHitClaim(3, *pistol, *zombie, nullptr) ? 1 : 0;
  EXPECT_GE(later, 4);
  EXPECT_LE(later, 13);
}

// A weapon counts as held a moment after it left the slots (the last shot's
// hits are on their way), and not for long; without ammunition it is not held.
TEST_F(HitClaimsTest, AWeaponJustDroppedCountsForAMomentOnly) {
  EntityRef zombie = Target(300, 450);
  avatar->_weaponSlots[0] = nullptr;
  _clock.Advance(500);
  NoteHeldWeapons(*avatar);
  EXPECT_TRUE(AcceptHitClaim(3, *pistol, *zombie, nullptr));
  _clock.Advance(3000);
  NoteHeldWeapons(*avatar);
  EXPECT_FALSE(AcceptHitClaim(3, *pistol, *zombie, nullptr));

  avatar->_weaponSlots[1] = rocket;
  avatar->_weaponAmmoSlots[1] = 0;
  _clock.Advance(100);
  NoteHeldWeapons(*avatar);
  EXPECT_FALSE(AcceptHitClaim(3, *rocket, *zombie, nullptr)) << "an empty rocket launcher";
}

// The amount of a claimed hit is what one hit of the held weapon does as
// the server builds it: the slot's modifier or the ammunition buff the
// server gave it (not the one the report names), the player's own damage
// factor; each shotgun pellet is a hit of its own. A prop the player's shot
// blew up reaches further for a moment.
TEST_F(HitClaimsTest, AClaimedAmountIsAtMostOneHitOfTheWeaponAsTheServerBuildsIt) {
  pistol->Projectile_Damage_Min = 8, pistol->Projectile_Damage_Max = 12;
  pistol->Modifiers_Modifier = {"explosive"};
  auto shotgun = MakeWeapon("Shotgun", 2, 800);
  shotgun->Projectile_Spawn_Min = shotgun->Projectile_Spawn_Max = 8;
  shotgun->Projectile_Damage_Min = 10, shotgun->Projectile_Damage_Max = 15;
  WeaponList() = {pistol, shotgun};
  auto explosive = std::make_shared<TWeapon>();
  explosive->ParseText("[Settings]\r\nModifier_Unique_ID=4\r\nModifier_Name=explosive\r\n[Projectile]\r\nDamage_Max=40\r\n");
  WeaponModifierList() = {explosive};
  auto withExplosive = pistol->Copy();  // as a report naming the modifier is read
  withExplosive->Merge(*explosive);
  ASSERT_EQ(withExplosive->UniqueModifierID, 4);
  avatar->_weaponSlots[1] = shotgun;
  avatar->_weaponAmmoSlots[1] = 8;
  ResetHitClaims();  // the definitions changed: noted again from here
  EntityRef zombie = Target(300, 450);

  struct Case {
    const char* what;
    const char* modifier;  // the server's: "slot", "buff" or none
    float stats;           // the player's damage stat points
    bool claimsExplosive;
    bool shotgunPellet;
    float damage;  // past the honest most when negative: that much over it
    bool taken;
  } cases[] = {
      {"an honest pistol hit", "", 0, false, false, 12, true},
      {"a pistol hit of 1,000", "", 0, false, false, 1000, false},
      {"just over the pistol's most", "", 0, false, false, -0.5f, false},
      {"a negative amount", "", 0, false, false, -1000, false},
      {"explosive rounds the server never gave", "", 0, true, false, 30, false},
      {"explosive rounds in the slot", "slot", 0, true, false, 40, true},
      {"explosive rounds of the ammunition buff", "buff", 0, true, false, 40, true},
      {"more than explosive rounds do", "slot", 0, true, false, -1, false},
      {"a shotgun pellet", "", 0, false, true, 15, true},
      {"a pellet of the whole blast", "", 0, false, true, 120, false},
      {"a hit of a stronger player", "", 50, false, false, 12 * 1.5f, true},
      {"more than the stronger player's", "", 50, false, false, -0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto profile = NewObject<TProfile>();
    profile->StatDamage = int(c.stats);
    client->_profile = profile;
    avatar->_weaponModifiersSlots[0] = std::string(c.modifier) == "slot" ? explosive : nullptr;
    avatar->_buffWeaponModifier = std::string(c.modifier) == "buff" ? explosive : nullptr;
    _clock.Advance(5000);  // past the moment a former modifier or factor still counts
    NoteHeldWeapons(*avatar);
    const TWeapon& claimed = c.shotgunPellet ? *shotgun : c.claimsExplosive ? *withExplosive : *pistol;
    const float most =
        (c.shotgunPellet ? 15.0f : c.modifier[0] ? 40.0f : 12.0f) * (1 + c.stats * TProfile::STAT_DAMAGE_INCREMENT);
    const float damage = c.damage < 0 && c.damage > -100 ? most - c.damage : c.damage;
    std::string why;
    EXPECT_EQ(AcceptHitClaim(3, claimed, *zombie, &why, damage), c.taken) << why;
  }

  // A shot fired with the buff on whose hit arrives just after the buff
  // ended still counts; a moment later it is too much.
  avatar->_buffWeaponModifier = explosive;
  _clock.Advance(1000);
  NoteHeldWeapons(*avatar);
  avatar->_buffWeaponModifier = nullptr;
  _clock.Advance(100);
  NoteHeldWeapons(*avatar);
  EXPECT_TRUE(AcceptHitClaim(3, *withExplosive, *zombie, nullptr, 40));
  _clock.Advance(3000);
  NoteHeldWeapons(*avatar);
  EXPECT_FALSE(AcceptHitClaim(3, *withExplosive, *zombie, nullptr, 40));

  // A barrel the pistol destroyed blows up: its blast, attributed to the
  // pistol, is the player's to report near the barrel for a moment.
  client->_profile = NewObject<TProfile>();
  auto barrel = NewObject<TDestroyable>();
  barrel->X = 280, barrel->Y = 430;
  barrel->BoundingBoxWidth = barrel->BoundingBoxHeight = 32;
  barrel->_damageType = 1, barrel->_damage = 150, barrel->_range = 48;
  auto shot = pistol->Copy();
  shot->Owner = client;
  barrel->Destroy(shot);
  EntityRef far = Target(600, 450);
  EXPECT_TRUE(AcceptHitClaim(3, *pistol, *zombie, nullptr, 120)) << "beside the barrel";
  EXPECT_FALSE(AcceptHitClaim(3, *pistol, *far, nullptr, 120)) << "out of the blast's reach";
  _clock.Advance(3000);
  NoteHeldWeapons(*avatar);
  EXPECT_FALSE(AcceptHitClaim(3, *pistol, *zombie, nullptr, 120)) << "long after the blast";
  barrel->Dispose();
  WeaponList().clear();
  WeaponModifierList().clear();
}

}  // namespace
