#include <gtest/gtest.h>

#include <cmath>

#include "ShotsFixture.h"
#include "game/Door.h"
#include "core/Image.h"
#include "world/MapFunctions.h"

RF_REGISTER(TShotTarget) {}

namespace {

TEST_F(ShotsTest, AFanOfShotsIsEvenlySpacedAcrossTheSpread) {
  Room();
  auto w = Gun();
  w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 5;
  w->Projectile_Spread = 40;
  w->Projectile_Spread_Increment = 10;
  ASSERT_EQ(Fire(w, 300, 150, 180), 1);
  auto shots = Projectiles();
  ASSERT_EQ(shots.size(), 5u);
  const float expected[] = {160, 170, 180, 190, 200};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(shots[i]->Angle, expected[i], 1e-3);
    const float a = expected[i] * 3.14159265f / 180;
    EXPECT_NEAR(shots[i]->_vectorX, -std::sin(a), 1e-5);
    EXPECT_NEAR(shots[i]->_vectorY, std::cos(a), 1e-5);
    EXPECT_EQ(shots[i]->_weapon, w);
    EXPECT_EQ(shots[i]->_clientID, 0);
  }
}

TEST_F(ShotsTest, RandomSpreadStaysWithinHalfTheSpreadEachSide) {
  Room();
  auto w = Gun();
  w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 50;
  w->Projectile_Spread = 30;
  Fire(w, 300, 150, 90);
  for (auto& p : Projectiles()) {
    EXPECT_GE(p->Angle, 75.0f);
    EXPECT_LE(p->Angle, 105.0f);
  }
}

TEST_F(ShotsTest, TheStartOffsetAndTheDistanceBeforeTheShotIsDrawn) {
  Room();
  struct Case {
    int noOffset;
    float startY, visibleAfter;
  } cases[] = {{1, 150, 0}, {0, 150 + 30, 20}};
  for (const Case& c : cases) {
    auto w = Gun();
    w->Settings_No_Offset = c.noOffset;
    Fire(w, 300, 150, 180);  // north
    auto shots = Projectiles();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NEAR(shots[0]->X, 300, 1e-3);
    EXPECT_NEAR(shots[0]->Y, c.startY, 1e-3) << c.noOffset;
    EXPECT_FLOAT_EQ(shots[0]->_travelDistanceBeforeVisible, c.visibleAfter);
    shots[0]->Dispose();
  }
}

// A shooter with its back to the north wall fires south: the start 30
// pixels behind the muzzle would lie in the wall, so the shot starts at the
// wall's face, is drawn from the same point past the muzzle and flies on.
TEST_F(ShotsTest, AShotFiredWithTheBackToAWallStartsAtItsFaceAndFlies) {
  Room();
  auto target = Target(292, 80);
  auto w = Gun();
  w->Settings_No_Offset = 0;
  Fire(w, 300, 30, 360, 3);  // facing south: 180 + 180
  auto shots = Projectiles();
  ASSERT_EQ(shots.size(), 1u);
  const float back = 30 - shots[0]->Y;
  EXPECT_GT(back, 0);
  EXPECT_LT(back, 30);
  EXPECT_FLOAT_EQ(shots[0]->_travelDistanceBeforeVisible, 20 - (30 - back));
  Tick(40);
  EXPECT_EQ(target->Count("projectile"), 1);
}

TEST_F(ShotsTest, AnExactStartPointAndTheMuzzleOffsetOfTheDirection) {
  Room();
  auto w = Gun();
  w->Settings_No_Offset = 0;
  w->Settings_Muzzle_Offset_X_E = 12;
  w->Settings_Muzzle_Offset_Y_E = -3;
  w->BuildDirectionTables();
  Fire(w, 100, 100, 270, 6);  // facing east: 90 + 180
  auto shots = Projectiles();
  ASSERT_EQ(shots.size(), 1u);
  // 30 pixels behind the muzzle (112, 97), on the shooter's side.
  EXPECT_NEAR(shots[0]->X, 112 - 30, 1e-3);
  EXPECT_NEAR(shots[0]->Y, 97, 1e-3);
  shots[0]->Dispose();
  SpawnProjectile(w, 100, 100, 0, 270, 6, nullptr, 0, 40, 50, -1, -1, 1, nullptr);
  shots = Projectiles();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FLOAT_EQ(shots[0]->X, 40);
  EXPECT_FLOAT_EQ(shots[0]->Y, 50);
}

TEST_F(ShotsTest, TheServerFliesOnlyTheShotsWhoseHitsItDecidesAndUnknownModesLaunchNothing) {
  Room();
  _host.server = true;
  // Any object stands for the owning client here.
  const ObjectRef client = NewObject<TWeapon>(), turret = NewObject<TShotTarget>();
  struct Case {
    const char* what;
    ObjectRef owner, proxy;
    size_t shots;
  } cases[] = {
      {"a client's own shot", client, nullptr, 0},
      {"a shot nobody owns", nullptr, nullptr, 1},
      {"a turret's shot for its owner", client, turret, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = Gun();
    w->Owner = c.owner;
    w->Proxy = c.proxy;
    EXPECT_EQ(Fire(w, 300, 150, 180), 1);
    EXPECT_EQ(Projectiles().size(), c.shots);
    for (auto& p : Projectiles()) p->Dispose();
  }
  _host.server = false;
  auto w = Gun();
  w->Settings_Bullet_mode = "laser";
  EXPECT_EQ(Fire(w, 300, 150, 180), 1);
  EXPECT_TRUE(Projectiles().empty());
}

TEST_F(ShotsTest, PenetrationHitsEachTargetOnceAndEndsAtTheCount) {
  Room();
  struct Case {
    int penetration;
    int hitTargets;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const Case& c : cases) {
    auto w = Gun();
    w->Projectile_Penetration = c.penetration;
    std::vector<std::shared_ptr<TShotTarget>> targets;
    for (int i = 0; i < 4; ++i) targets.push_back(Target(100 + 40 * i, 100, 16, 16));
    // Fired east along y = 108 from x = 60.
    Fire(w, 60, 108, 270, 6);
    Tick(120);
    EXPECT_TRUE(Projectiles().empty()) << c.penetration;
    int hit = 0;
    for (auto& t : targets) {
      EXPECT_LE(t->Count("projectile"), 1);
      hit += t->Count("projectile");
    }
    EXPECT_EQ(hit, c.hitTargets) << c.penetration;
    EXPECT_EQ(targets[0]->Count("projectile"), 1);
    for (auto& t : targets) t->Dispose();
  }
}

TEST_F(ShotsTest, FriendlyFireOffLetsPlayersBulletsPassOtherPlayers) {
  Room();
  // No engine: "Game:FriendlyFire" has its default, off.
  auto player = Target(100, 100);
  class TOnePlayer : public TFakeWorldHost {
   public:
    bool IsPlayer(const TEntity& e) override { return &e == player.get(); }
    EntityRef player;
  } host;
  host.player = player;
  SetWorldHost(&host);
  player->IsSolid = 0;  // walls must not stop the shot at the player's box
  Fire(Gun(), 60, 108, 270, 6, nullptr, 0);
  Tick(40);
  EXPECT_EQ(player->Count("projectile"), 0);
  // A shot of no client (a spawner's or a map turret's) still hits players.
  Fire(Gun(), 60, 108, 270, 6, nullptr, 255);
  Tick(40);
  EXPECT_EQ(player->Count("projectile"), 1);
}

TEST_F(ShotsTest, TheFirerIsNeverHitByItsOwnShots) {
  Room();
  auto self = Target(56, 100);
  self->IsSolid = 0;
  Fire(Gun(), 60, 108, 270, 6, self);
  Tick(40);
  EXPECT_EQ(self->Count("projectile"), 0);
}

TEST_F(ShotsTest, AWallEndsAShotWithoutAFinishPhase) {
  // One row of floor between walls; the wall at column 20.
  std::vector<std::string> rows(5, std::string(30, '.'));
  rows[2][20] = '#';
  Room(rows);
  Fire(Gun(), 100, 40, 270, 6);  // east along y = 40 (row 2)
  auto shot = Projectiles().at(0);
  Tick(60);
  EXPECT_TRUE(shot->Disposed);
  // It ended at the wall's face, not past it.
  EXPECT_LT(shot->X, 20 * 16);
  EXPECT_GT(shot->X, 20 * 16 - 12);
}

// An image whose "finish" phase runs frames 1 to 2 once.
ImageRef FinishImage() {
  auto image = MakeImage(2, 4);
  image->AddAnimation(TAnimation::Create("idle", 0, 0, 0, TAnimation::LOOP));
  image->AddAnimation(TAnimation::Create("finish", 1, 2, 0, TAnimation::ONCE));
  return image;
}

TEST_F(ShotsTest, RicochetsUpToTheLimitThenThePhaseOfFinishing) {
  // A box of walls: the shot bounces between them.
  std::vector<std::string> rows(12, std::string(12, '.'));
  for (int i = 0; i < 12; ++i) rows[0][i] = rows[11][i] = rows[i][0] = rows[i][11] = '#';
  Room(rows);
  auto w = Gun();
  w->Projectile_Image = FinishImage();
  w->Projectile_Max_Ricochet = 2;
  w->Projectile_Ricochet_Chance = 0;
  Fire(w, 96, 96, 270, 6);  // east
  auto shot = Projectiles().at(0);
  int lastCount = 0;
  std::vector<float> vxAtRicochet;
  for (int i = 0; i < 400 && !shot->Disposed; ++i) {
    Tick();
    if (shot->_ricochetCount != lastCount) {
      lastCount = shot->_ricochetCount;
      vxAtRicochet.push_back(shot->_vectorX);
    }
    if (shot->_animation == shot->_finishAnimation) break;
  }
  ASSERT_EQ(vxAtRicochet.size(), 2u);
  EXPECT_LT(vxAtRicochet[0], 0);  // back west after the east wall
  EXPECT_GT(vxAtRicochet[1], 0);  // east again after the west wall
  EXPECT_EQ(shot->_animation, shot->_finishAnimation);
  const float x = shot->X;
  Tick(2);
  EXPECT_FLOAT_EQ(shot->X, x);  // the finish phase stands still
  Tick(10);
  EXPECT_TRUE(shot->Disposed);  // and ends the shot
}

TEST_F(ShotsTest, ABouncingShotTurnsOnTheAxisOfTheWallAndRestartsItsFuse) {
  struct Case {
    float angle;
    int dir;
    bool flipsY;
  } cases[] = {{180, 0, true}, {0, 3, true}, {270, 6, false}, {90, 7, false}};
  for (const Case& c : cases) {
    std::vector<std::string> rows(12, std::string(12, '.'));
    for (int i = 0; i < 12; ++i) rows[0][i] = rows[11][i] = rows[i][0] = rows[i][11] = '#';
    Room(rows);
    auto w = Gun();
    w->Projectile_Destroy_On_Collision = 0;
    w->Projectile_Bounce_On_Collision = 1;
    Fire(w, 96, 96, c.angle, c.dir);
    auto shot = Projectiles().at(0);
    const float vx = shot->_vectorX, vy = shot->_vectorY;
    const int fuse = shot->_fuseTimer;
    bool bounced = false;
    for (int i = 0; i < 60 && !bounced; ++i) {
      Tick();
      bounced = std::fabs(shot->_vectorX - vx) > 1e-4 || std::fabs(shot->_vectorY - vy) > 1e-4;
    }
    ASSERT_TRUE(bounced) << c.angle;
    if (c.flipsY) {
      EXPECT_NEAR(shot->_vectorY, -vy, 1e-5);
      EXPECT_NEAR(shot->_vectorX, vx, 1e-5);
    } else {
      EXPECT_NEAR(shot->_vectorX, -vx, 1e-5);
      EXPECT_NEAR(shot->_vectorY, vy, 1e-5);
    }
    EXPECT_GT(shot->_fuseTimer, fuse);
    shot->Dispose();
  }
}

TEST_F(ShotsTest, AStoppingShotStaysWhereItMetTheWall) {
  std::vector<std::string> rows(5, std::string(30, '.'));
  rows[2][20] = '#';
  Room(rows);
  auto w = Gun();
  w->Projectile_Destroy_On_Collision = 0;
  w->Projectile_Stop_On_Collision = 1;
  Fire(w, 100, 40, 270, 6);
  auto shot = Projectiles().at(0);
  Tick(80);
  EXPECT_FALSE(shot->Disposed);
  EXPECT_EQ(shot->_velocity, 0);
  const float x = shot->X;
  Tick(5);
  EXPECT_FLOAT_EQ(shot->X, x);
}

// A grenade: explosive, fuse of 10 ms, radius 50, damage 100.
WeaponRef Grenade() {
  auto w = NewObject<TWeapon>();
  w->Settings_Bullet_mode = "projectile";
  w->Settings_Damage_Type = "Explosive";
  w->Settings_No_Offset = 1;
  w->Projectile_Image = MakeImage(2, 4);
  w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 1;
  w->Projectile_Damage_Min = w->Projectile_Damage_Max = 100;
  w->Projectile_Fuse_Delay_Min = w->Projectile_Fuse_Delay_Max = 10;
  w->Explosion_Radius_Max = 50;
  w->BuildDirectionTables();
  return w;
}

TEST_F(ShotsTest, AnExplosionHurtsWithinTwiceItsRadiusFallingOffWithDistance) {
  Room();
  auto w = Grenade();
  // Centres 20 and 60 pixels east of the grenade at (200, 100); one 120 away.
  auto near = Target(212, 92), mid = Target(252, 92), far = Target(312, 92);
  for (auto& t : {near, mid, far}) t->IsSolid = 0;
  Fire(w, 200, 100, 180);
  auto shot = Projectiles().at(0);
  Tick(30);
  EXPECT_TRUE(shot->Disposed);
  ASSERT_EQ(near->Count("explosion"), 1);
  ASSERT_EQ(mid->Count("explosion"), 1);
  EXPECT_EQ(far->Count("explosion"), 0);
  EXPECT_NEAR(near->Hits[0].Damage, 100 * (1 - (20.0f + 16) / 100), 1e-3);
  EXPECT_NEAR(mid->Hits[0].Damage, 100 * (1 - (60.0f + 16) / 100), 1e-3);
  EXPECT_EQ(near->Hits[0].Weapon, w);
}

TEST_F(ShotsTest, AnExplosiveShotExplodesOnItsTargetAndAgainAtItsEnd) {
  Room();
  struct Case {
    int onlyOnDestroy;
    int explosionsAtTarget;
  } cases[] = {{0, 2}, {1, 1}};
  for (const Case& c : cases) {
    auto w = Grenade();
    w->Projectile_Speed_Min = w->Projectile_Speed_Max = 4;
    w->Projectile_Fuse_Delay_Min = w->Projectile_Fuse_Delay_Max = 40;
    w->Projectile_Only_Explode_On_Destroy = c.onlyOnDestroy;
    w->Projectile_Penetration = 5;
    auto t = Target(120, 100);
    t->IsSolid = 0;
    Fire(w, 60, 108, 270, 6);  // reaches the target within 15 updates, the fuse ends at 40 ms
    Tick(60);
    EXPECT_TRUE(Projectiles().empty());
    // Passing without an explosion, the hit is reported and the target decides.
    EXPECT_EQ(t->Count("projectile"), c.onlyOnDestroy);
    // The end explosion happens about 100 pixels further on: only a hit in passing reaches the target twice.
    EXPECT_EQ(t->Count("explosion"), c.explosionsAtTarget) << c.onlyOnDestroy;
    t->Dispose();
  }
}

TEST_F(ShotsTest, TheOwnersAlternateFireEndsTheShotAtItsNextUpdate) {
  Room();
  Fire(Gun(), 300, 150, 180);
  auto shot = Projectiles().at(0);
  shot->_disposeOfThisFrame = 1;
  Tick();
  EXPECT_TRUE(shot->Disposed);
}

TEST_F(ShotsTest, AShotLeavingTheMapIsDisposed) {
  Use(MakeTextMap(std::vector<std::string>(4, std::string(4, '.'))));
  Fire(Gun(), 32, 32, 180);
  auto shot = Projectiles().at(0);
  Tick(20);
  EXPECT_TRUE(shot->Disposed);
}

TEST_F(ShotsTest, ATargetIsCarriedAndHitAtEveryIntervalUntilTheCarryEnds) {
  Room();
  auto w = Gun();
  w->Projectile_Push_Victim_Back = 1;
  w->Projectile_Push_Victim_Back_Speed = 1;
  w->Projectile_Push_Victim_Back_Damage_Interval = 10;
  w->Projectile_Push_Victim_Back_Max_Duration = 50;
  auto t = Target(120, 100);
  t->IsSolid = 0;
  Fire(w, 60, 108, 270, 6);
  auto shot = Projectiles().at(0);
  for (int i = 0; i < 30 && !shot->_victim; ++i) Tick();
  ASSERT_EQ(shot->_victim, t);
  const float x0 = t->X;
  Tick(45);
  EXPECT_NEAR(t->X - x0, 45, 1.5);  // one pixel an update east
  EXPECT_GE(t->Count("projectile"), 4);
  EXPECT_LE(t->Count("projectile"), 5);
  Tick(10);
  EXPECT_EQ(shot->_victim, nullptr);
}

TEST_F(ShotsTest, AnAreaWeaponHitsOnceOnContactAndAgainAfterAMiss) {
  Room();
  auto bat = NewObject<TWeapon>();
  bat->Settings_Bullet_mode = "none";
  bat->Settings_Use_Aoe = 1;
  bat->Settings_Aoe_Width = 20;
  bat->Settings_Aoe_Height = 40;
  bat->Settings_Aoe_Damage = 7;
  bat->BuildDirectionTables();
  // Swinging north from (200, 200): the rectangle runs from y 216 up to 176.
  auto ahead = Target(195, 180, 10, 10), behind = Target(195, 230, 10, 10), aside = Target(240, 180, 10, 10);
  auto swing = [&] { SpawnProjectile(bat, 200, 200, 0, 180, 0, nullptr, 0, -1, -1, -1, -1, 2.0f, nullptr); };
  for (int i = 0; i < 5; ++i) {
    swing();
    Tick();
  }
  EXPECT_EQ(ahead->Count("aoe"), 1);
  EXPECT_FLOAT_EQ(ahead->Hits[0].Damage, 14);
  EXPECT_FLOAT_EQ(ahead->Hits[0].Angle, 0);
  EXPECT_EQ(bat->_aoeHitEnemy, 0);  // the last swing hit nobody new
  EXPECT_EQ(behind->Count("aoe"), 0);
  EXPECT_EQ(aside->Count("aoe"), 0);
  Tick(4);  // the mark ages out
  swing();
  EXPECT_EQ(ahead->Count("aoe"), 2);
  EXPECT_EQ(bat->_aoeHitEnemy, 1);
}

TEST_F(ShotsTest, TheAreaTurnsWithTheFacing) {
  Room();
  auto bat = NewObject<TWeapon>();
  bat->Settings_Use_Aoe = 1;
  bat->Settings_Aoe_Width = 10;
  bat->Settings_Aoe_Height = 40;
  bat->Settings_Aoe_Damage = 1;
  bat->BuildDirectionTables();
  struct Case {
    int dir;
    float tx, ty;
  } cases[] = {{0, 198, 180}, {3, 198, 220}, {6, 220, 198}, {7, 178, 198}, {4, 215, 215}};
  // The area starts 16 pixels behind the muzzle and reaches 40 ahead of that.
  for (const Case& c : cases) {
    auto t = Target(c.tx, c.ty, 4, 4);
    SpawnProjectile(bat, 200, 200, 0, DirectionAngles[size_t(c.dir)] + 180.0f, c.dir, nullptr, 0, -1, -1, -1, -1, 1,
                    nullptr);
    EXPECT_EQ(t->Count("aoe"), 1) << c.dir;
    t->Dispose();
  }
}

// A closed door is a wall to shots, whichever way they cross it and at
// whatever speed: a zombie behind it is never hit, also one pressed against
// it whose picture reaches over the door's edge.
TEST_F(ShotsTest, AClosedDoorStopsShotsFromEitherSide) {
  Room();
  struct Case {
    const char* name;
    float x, y, angle;
    int dir;
    float speed;
    float targetX, targetY;  // at the far side of the door
  } cases[] = {
      {"north to south", 296, 60, 0, 0, 4, 284, 190},
      {"south to north", 296, 260, 180, 4, 4, 284, 100},
      {"north to south, fast", 296, 60, 0, 0, 24, 284, 190},
      {"west to east", 200, 156, 270, 6, 4, 330, 144},
      {"west to east, fast", 200, 156, 270, 6, 24, 330, 144},
      {"pressed against it, from the north", 296, 60, 0, 0, 8, 284, 164},
      {"pressed against it, from the south", 296, 260, 180, 4, 8, 284, 124},
      {"pressed against it, from the west", 200, 156, 270, 6, 8, 304, 144},
      // A shooter pressed against the door holds the muzzle inside it.
      {"muzzle inside it, facing south", 296, 166, 0, 0, 8, 284, 174},
      {"muzzle inside it, facing north", 296, 146, 180, 4, 8, 284, 114},
      {"muzzle inside it, facing east", 306, 156, 270, 6, 8, 314, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A locked door of 32 x 32 at (280, 140), solid over its whole frame,
    // as the maps place it.
    auto door = NewObject<TDoor>();
    door->Image = MakeImage(32, 32);
    door->X = 280, door->Y = 140;
    door->_locked = 1;
    door->IsSolid = 1;
    door->Collision = 0;
    door->CollisionBoxWidth = door->CollisionBoxHeight = 32;
    door->BoundingBoxWidth = door->BoundingBoxHeight = 32;
    auto behind = Target(c.targetX, c.targetY, 24, 24);
    auto w = Gun();
    w->Projectile_Speed_Min = w->Projectile_Speed_Max = c.speed;
    Fire(w, c.x, c.y, c.angle, c.dir);
    Tick(200);
    EXPECT_EQ(behind->Count("projectile"), 0);
    behind->Dispose();
    door->Dispose();
    for (auto& p : Projectiles()) p->Dispose();
  }
}

}  // namespace
