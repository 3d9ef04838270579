// The zombie on a real map: targets, chasing, slashing, keeping apart,
// removal, damage, status effects, death and the population functions.
#include <gtest/gtest.h>

#include <cmath>

#include "ZombieFixture.h"
#include "game/Barricade.h"
#include "game/Coin.h"
#include "game/Destroyable.h"
#include "game/Fodder.h"
#include "game/ZombieSpawn.h"

RF_REGISTER(TZombieTestPlayer) {}
RF_REGISTER(TZombieTestState) {}

namespace {

TEST_F(ZombieTest, ConstructionReadsTheDifficulty) {
  auto plain = NewObject<TZombie>();
  EXPECT_FLOAT_EQ(plain->_health, 35);
  EXPECT_GE(plain->_lurchSpeed, 0.4f);
  EXPECT_LT(plain->_lurchSpeed, 0.5f);
  EXPECT_EQ(plain->InProjectileTargetList, 1);
  ASSERT_EQ(ZombieList().size(), 1u);
  EXPECT_EQ(plain->_pickupDropTable.size(), 24u);

  auto state = Match(Floor());
  state->_difficultyCurveHealth = 2;
  state->_difficultyCurveSpeed = 10;  // far beyond the cap
  auto tough = NewObject<TZombie>();
  EXPECT_FLOAT_EQ(tough->_maxHealth, 70);
  EXPECT_FLOAT_EQ(tough->_health, 70);
  EXPECT_FLOAT_EQ(tough->_lurchSpeed, TZombie::LURCH_SPEED_MAX);
  tough->Dispose();
  ASSERT_EQ(ZombieList().size(), 1u);
  EXPECT_EQ(ZombieList()[0], plain);
}

TEST_F(ZombieTest, FirstSlashHalfAnIntervalAfterContactThenEveryInterval) {
  Floor();
  auto p = Player(100, 100);
  auto z = Zombie(110, 100);
  const int contact = Now();
  for (int t = 0; t <= 2000; ++t) {
    z->SlashClosestTarget();
    Advance(1);
  }
  ASSERT_GE(p->slashTimes.size(), 3u);
  EXPECT_EQ(p->slashTimes[0] - contact, 376) << "375 ms after contact, strictly later";
  EXPECT_EQ(p->slashTimes[1] - p->slashTimes[0], 751);
  EXPECT_FLOAT_EQ(p->slashDamage / p->slashTimes.size(), 4.5f);
  // Out of reach the swing stops; coming back starts the half interval again.
  p->X = 200;
  z->SlashClosestTarget();
  EXPECT_EQ(z->_swipingPlayer, 0);
  EXPECT_EQ(z->_swiping, 0);
  p->X = 100;
  const int back = Now();
  z->SlashClosestTarget();
  EXPECT_EQ(z->_slashTimer, back + 375);
}

TEST_F(ZombieTest, DeadOrHeadlessZombiesAndDeadTargetsDoNotSlash) {
  Floor();
  auto p = Player(100, 100);
  struct Case {
    const char* name;
    int playerDead, decapitated, ignited, frozen;
  } cases[] = {
      {"dead player", 1, 0, 0, 0}, {"headless", 0, 1, 0, 0}, {"burning", 0, 0, 1, 0}, {"frozen", 0, 0, 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    p->_dead = k.playerDead;
    p->slashTimes.clear();
    auto z = Zombie(105, 100);
    z->_decapitated = k.decapitated, z->_ignited = k.ignited, z->_frozen = k.frozen;
    for (int i = 0; i < 100; ++i) {
      z->SlashClosestTarget();
      Advance(20);
    }
    EXPECT_TRUE(p->slashTimes.empty());
    z->Dispose();
  }
}

// A player whose message box holds it (a briefing read as it joins a fight)
// is passed by: no slash, and the chase turns to whoever plays on. Saying
// it reads while it walks or fires does not hide a player.
TEST_F(ZombieTest, APlayerHeldByItsMessageBoxIsPassedBy) {
  Floor();
  struct Case {
    const char* name;
    int reading, walking, firing;
    bool target;
  } cases[] = {{"playing", 0, 0, 0, true},
               {"reading", 1, 0, 0, false},
               {"reading and walking", 1, 1, 0, true},
               {"reading and firing", 1, 0, 1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    _players.clear();
    auto held = Player(100, 100);
    held->_readingMessageBox = k.reading, held->_upDown = k.walking, held->_firing = k.firing;
    auto other = Player(300, 100);
    auto z = Zombie(105, 100);
    Advance(1001);
    z->UpdateAI();
    EXPECT_EQ(z->_targetPlayer == held, k.target);
    EXPECT_EQ(z->_targetPlayer == other, !k.target);
    z->X = 105, z->Y = 100;
    for (int i = 0; i < 100; ++i) {
      z->SlashClosestTarget();
      Advance(20);
    }
    EXPECT_EQ(held->slashTimes.empty(), !k.target);
    z->Dispose();
    held->Dispose();
    other->Dispose();
  }
}

TEST_F(ZombieTest, SwitchesOnlyToATargetLessThanHalfAsFarAndNotTwiceASecond) {
  Floor();
  struct Case {
    float second;
    bool switches;
  } cases[] = {{49, true}, {50, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.second);
    _players.clear();
    auto z = Zombie(400, 300);
    auto a = Player(500, 300);  // 100 away
    Advance(1001);
    z->UpdateAI();
    ASSERT_EQ(z->_targetPlayer, a);
    auto b = Player(400, 300 + k.second);
    Advance(1001);
    z->X = 400, z->Y = 300;
    z->UpdateAI();
    EXPECT_EQ(z->_targetPlayer == b, k.switches);
    z->Dispose();
    a->Dispose();
    b->Dispose();
  }
  // A change within a second of the last one is ignored.
  _players.clear();
  auto z = Zombie(400, 300);
  auto a = Player(500, 300);
  Advance(1001);
  z->UpdateAI();
  ASSERT_EQ(z->_targetPlayer, a);
  a->_dead = 1;
  auto c = Player(420, 300);
  Advance(500);
  z->UpdateAI();
  EXPECT_EQ(z->_targetPlayer, a) << "keeps the dead target for up to a second";
  Advance(501);
  z->UpdateAI();
  EXPECT_EQ(z->_targetPlayer, c);
}

TEST_F(ZombieTest, ChasesInSightAndAlongAPathBehindAWall) {
  // A wall with a gap at the bottom between the zombie and the player.
  std::vector<std::string> rows(20, std::string(30, '.'));
  for (int r = 0; r < 17; ++r) rows[size_t(r)][15] = '#';
  for (auto& row : rows)
    for (char& c : row) (void)c;
  auto map = Use(MakeTextMap(rows));
  for (const auto& layer : map->Layers)
    for (int c = 0; c < layer->TileData.Width(); ++c)
      for (int r = 0; r < layer->TileData.Height(); ++r) {
        TMapTile& t = *layer->TileData(c, r);
        t.InsideArea = t.CollisionMode == 0 ? 0 : 1;
      }
  auto p = Player(20 * 16, 4 * 16);
  auto z = Zombie(5 * 16, 4 * 16);
  z->_lurchSpeed = 2;
  Advance(1001);
  const float startDistance = TEntity::DistanceBetweenEntities(*z, *p);
  z->UpdateAI();
  EXPECT_EQ(z->_targetPlayer, p);
  EXPECT_EQ(z->_inLOS, 0);
  EXPECT_EQ(z->PathExists(), 1) << "behind the wall it follows a path";
  for (int i = 0; i < 600 && TEntity::DistanceBetweenEntities(*z, *p) > 40; ++i) {
    z->Update();
    Advance(16);
  }
  EXPECT_LT(TEntity::DistanceBetweenEntities(*z, *p), 40) << "from " << startDistance;
  EXPECT_EQ(z->_inLOS, 1);
}

TEST_F(ZombieTest, PushesAwayFromOneZombieOfTheSameKind) {
  Floor();
  auto a = Zombie(100, 100);
  auto b = Zombie(110, 100);
  auto c = Zombie(90, 100);
  b->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(b->X, 111);
  EXPECT_FLOAT_EQ(b->Y, 100);
  // a is 10 from both; only the first neighbour in list order counts (b).
  a->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(a->X, 99);
  // On the very same spot there is no direction: it stays.
  auto d = Zombie(300, 300);
  auto e = Zombie(300, 300);
  e->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(e->X, 300);
  EXPECT_FLOAT_EQ(e->Y, 300);
  (void)c, (void)d;
}

// Neighbours across cell edges, a nearer one later in the list, another kind,
// and neighbours that walked: the first of its kind in list order closer
// than the push distance, where it stands now.
TEST_F(ZombieTest, PushesAwayFromTheFirstNeighbourOfItsKindWhereverItStands) {
  Floor();
  auto at = [&](float cx, float cy) { return Zombie(cx - 16, cy - 16); };  // by image centre
  auto b = at(205, 200);
  auto a = at(190, 200);
  auto c = at(187, 200);  // nearer to a, but after b in the list
  a->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(a->X, 173) << "away from b, 15 to the east";
  EXPECT_FLOAT_EQ(a->Y, 184);

  // Another kind on the same spot is no neighbour.
  auto lone = at(400, 100);
  auto fodder = Zombie<TFodderZombie>(400 - 16 + 5, 100 - 16);
  lone->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(lone->X, 384);

  // d walks up to e in its own update; e, later in the same tick, parts from it.
  auto d = at(400, 400);
  auto e = at(470, 400);
  e->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(e->X, 454) << "alone";
  d->X += 60;  // now 10 west of e
  d->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(d->X, 443) << "d parts from e";
  e->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(e->X, 455) << "e parts from d where d stands now";

  // Something else carries f next to g; g parts from it in the next tick.
  auto f = at(600, 300);
  auto g = at(700, 300);
  g->PushAwayFromZombies();
  f->X += 88;  // 12 west of g
  Advance(17);
  g->PushAwayFromZombies();
  EXPECT_FLOAT_EQ(g->X, 685);
  (void)b, (void)c, (void)fodder;
}

// The nearest barricade and prop among those standing now: one made nearer,
// one moved away, one gone; of two as near, the older one.
TEST_F(ZombieTest, FindsTheNearestBarricadeAndPropAsTheyComeMoveAndGo) {
  Floor();
  auto z = Zombie(100, 100);  // centre (116, 116)
  auto put = [](TEntity& e, float cx, float cy) {
    e.Image = MakeImage(16, 16);
    e.X = cx - 8, e.Y = cy - 8;
  };
  auto far = NewObject<TZombieBarricade>();
  put(*far, 116, 196);  // 80 away
  auto near = NewObject<TZombieBarricade>();
  put(*near, 166, 116);  // 50
  auto barrel = NewObject<TDestroyable>();
  put(*barrel, 116, 36);  // 80
  EXPECT_EQ(z->FindClosestBarricade(), near);
  EXPECT_EQ(z->FindClosestDestroyable(), barrel);

  auto nearer = NewObject<TZombieBarricade>();
  put(*nearer, 96, 116);  // 20
  EXPECT_EQ(z->FindClosestBarricade(), nearer);
  nearer->X -= 100;  // 120
  EXPECT_EQ(z->FindClosestBarricade(), near);
  nearer->X += 100;
  nearer->Dispose();
  EXPECT_EQ(z->FindClosestBarricade(), near);

  auto twin = NewObject<TZombieBarricade>();
  put(*twin, 66, 116);  // 50, as near
  EXPECT_EQ(z->FindClosestBarricade(), near) << "the older of two as near";
  near->Dispose();
  EXPECT_EQ(z->FindClosestBarricade(), twin);
  twin->Dispose();
  EXPECT_EQ(z->FindClosestBarricade(), far);

  auto crate = NewObject<TDestroyable>();
  put(*crate, 126, 116);  // 10
  EXPECT_EQ(z->FindClosestDestroyable(), crate);
  crate->Dispose();
  barrel->Dispose();
  EXPECT_EQ(z->FindClosestDestroyable(), nullptr);
}

TEST_F(ZombieTest, WallsStopAZombieButZombiesDoNot) {
  auto map = Use(MakeTextMap({"........", "..#.....", "........", "........"}));
  auto z = Zombie(0, 0);
  auto other = Zombie(2, 2);
  EXPECT_EQ(z->CanMoveTo(2 - 10, 2 - 24 + 16), 1) << "the collision box on open floor, another zombie under it";
  EXPECT_EQ(z->CanMoveTo(34 - 10, 18 - 24), 0) << "the collision box on the wall tile";
  auto crate = MakeBox(80, 34, 16, 16, 0);
  EXPECT_EQ(z->CanMoveTo(82 - 10, 36 - 24), 0) << "a solid entity of kind 0";
  crate->Collision = 1;
  EXPECT_EQ(z->CanMoveTo(82 - 10, 36 - 24), 1) << "an entity of another kind";
  (void)map, (void)other, (void)crate;
}

TEST_F(ZombieTest, RemovedOffScreenOnlyOnceSeenAndPastItsBarricade) {
  auto state = Match(Floor(200, 40));
  auto p = Player(100, 100);
  auto z = Zombie(150, 100);
  auto barricade = NewObject<TZombieBarricade>();  // far from it: it has not reached it yet
  barricade->Image = MakeImage(16, 16);
  barricade->X = 1500, barricade->Y = 500;
  z->UpdateAI();
  EXPECT_EQ(z->_hasBeenOnScreen, 1);
  p->X = 2000;  // the zombie leaves the screen
  for (int i = 0; i < 10; ++i) {
    Advance(1000);
    z->UpdateAI();
  }
  EXPECT_FALSE(z->Disposed) << "its barricade still stands";
  z->_hasBrokenBarricade = 1;
  z->UpdateAI();
  Advance(3600);
  z->UpdateAI();
  EXPECT_FALSE(z->Disposed);
  Advance(1);
  z->UpdateAI();
  EXPECT_TRUE(z->Disposed);
  EXPECT_EQ(state->Count("offscreen"), 1);
  EXPECT_TRUE(ZombieList().empty());
}

// On a map without a zombie barricade nothing holds a zone zombie back: once
// seen and then off every screen, it goes like any other.
TEST_F(ZombieTest, WithoutABarricadeOnTheMapItIsRemovedOffScreen) {
  auto state = Match(Floor(200, 40));
  auto p = Player(100, 100);
  auto z = Zombie(150, 100);
  ASSERT_EQ(z->_hasBrokenBarricade, 0);
  z->UpdateAI();
  EXPECT_EQ(z->_hasBeenOnScreen, 1);
  p->X = 2000;
  z->UpdateAI();
  Advance(3601);
  z->UpdateAI();
  EXPECT_TRUE(z->Disposed);
  EXPECT_EQ(state->Count("offscreen"), 1);
}

TEST_F(ZombieTest, FarFromEveryTargetItGoes) {
  Match(Floor());
  auto p = Player(0, 0);
  auto z = Zombie(3100, 0);
  z->UpdateAI();
  EXPECT_TRUE(z->Disposed);
}

TEST_F(ZombieTest, FallingZombieLandsOnThe57thUpdateAndCannotBeHitInTheAir) {
  Floor();
  auto z = Zombie(100, 100);
  z->LayerIndex = 0;
  z->_fallingFromCeiling = 1;
  std::vector<int> offsets;
  int landed = 0;
  for (int i = 1; i <= 80 && !landed; ++i) {
    z->Update();
    offsets.push_back(z->_renderOffsetY);
    if (z->_waitingForFallingFromCeilingEnd == 0) landed = i;
    else EXPECT_EQ(z->InProjectileTargetList, 0);
  }
  EXPECT_EQ(landed, 57);
  ASSERT_GT(offsets.size(), 17u);
  EXPECT_EQ(offsets[0], 127) << "the first step comes with the start of the fall";
  EXPECT_EQ(offsets[15], 112);
  EXPECT_EQ(offsets[16], 110);
  EXPECT_EQ(z->LayerIndex, 0);
  EXPECT_EQ(z->InProjectileTargetList, 1);
  EXPECT_TRUE(ProjectileTargetList.Contains(z.get()));
}

}  // namespace

namespace {

TEST_F(ZombieTest, HeadshotBeheadsOnTheServerAndTheZombieBleedsOut) {
  auto state = Match(Floor());
  auto axe = Weapon(3);
  axe->Settings_Decapitate_Chance = 100;
  int beheaded = 0, tries = 0;
  // One roll in 101 (Rand gives 100) lets the head stay on.
  for (; tries < 20 && !beheaded; ++tries) {
    auto z = Zombie(100, 100);
    z->InvokeDamage(10, 0, axe, 1, -1, -1);
    Dispatch();
    if (z->_decapitated == 1) {
      beheaded = 1;
      EXPECT_FLOAT_EQ(z->_health, 35) << "the beheading blow takes no health";
      EXPECT_EQ(state->Count("killed"), 0);
      Advance(5000);
      z->UpdateAOEDamage();
      Dispatch();
      EXPECT_FALSE(z->Disposed);
      Advance(1);
      z->UpdateAOEDamage();
      Dispatch();
      EXPECT_TRUE(z->Disposed);
      EXPECT_EQ(state->Count("killed"), 1);
      EXPECT_EQ(state->killKind, 1) << "reported as a headshot kill";
    } else {
      EXPECT_FLOAT_EQ(z->_health, 25);
    }
  }
  EXPECT_EQ(beheaded, 1);
}

TEST_F(ZombieTest, DamageKillsOnceAndOnlyOnce) {
  auto state = Match(Floor());
  auto gun = Weapon(1);
  auto z = Zombie(100, 100);
  z->InvokeDamage(20, 0, gun, 0, 5, 5);
  Dispatch();
  EXPECT_FLOAT_EQ(z->_health, 15);
  EXPECT_EQ(state->Count("damaged"), 1);
  z->InvokeDamage(20, 0, gun, 0, 5, 5);
  z->InvokeDamage(20, 0, gun, 0, 5, 5);  // arrives after the kill: refused
  Dispatch();
  EXPECT_TRUE(z->Disposed);
  EXPECT_EQ(z->_dead, 1);
  EXPECT_EQ(state->Count("killed"), 1);
  z->Kill(0, gun, 0);
  EXPECT_EQ(state->Count("killed"), 1);
  EXPECT_TRUE(ZombieList().empty());
}

TEST_F(ZombieTest, ADeathPaysItsCoinsOnce) {
  Match(Floor());
  auto gun = Weapon(1);
  auto z = Zombie(100, 100);
  z->min_coins = z->max_coins = 90;  // 50 + 20 + 20
  auto paid = [] {
    int total = 0;
    for (const EntityRef& e : EntityList.Items())
      if (auto* c = dynamic_cast<TCoin*>(e.get())) total += c->Value;
    return total;
  };
  z->InvokeDamage(100, 0, gun, 0, 5, 5);
  Dispatch();
  ASSERT_EQ(z->_dead, 1);
  EXPECT_EQ(paid(), 90);
  z->Kill(0, gun, 0);
  EXPECT_EQ(paid(), 90);
}

TEST_F(ZombieTest, EventsNamingNoWeaponOrCutShortAreDropped) {
  Match(Floor());
  auto z = Zombie(100, 100);
  Weapon(1);
  struct Case {
    const char* name;
    std::vector<int> bytes;  // after the two floats
  } cases[] = {{"unknown weapon id", {0, 77, 255, 0, 0, 0, 0, 0, 0, 0, 0, 254}}, {"cut short", {0, 1}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto e = TWorldEvent::Create(TZombie::WORLD_EVENT_ID_DAMAGE, z);
    e->Stream->WriteFloat(30);
    e->Stream->WriteFloat(0);
    for (int b : k.bytes) e->Stream->WriteByte(b);
    e->ProcessAndSend();
    Dispatch();
    EXPECT_FLOAT_EQ(z->_health, 35);
  }
}

TEST_F(ZombieTest, IceFreezesOnTheFirstHitAndThaws) {
  Match(Floor());
  _server = false;  // the status effects are rolled by the clients
  auto ray = Weapon(4, "Ice");
  ray->Settings_Freeze_Duration = 2000;
  ray->Settings_Aoe_Damage = 1;
  auto z = Zombie(100, 100);
  z->Damage(5, 0, ray, 0, -1, -1);
  Dispatch();
  EXPECT_EQ(z->_frozen, 1);
  EXPECT_FLOAT_EQ(z->_health, 30);
  EXPECT_EQ(z->_state, TZombie::STATE_LURCHING);
  Advance(2000);
  z->UpdateAOEDamage();
  EXPECT_EQ(z->_frozen, 1);
  Advance(1);
  z->UpdateAOEDamage();
  EXPECT_EQ(z->_frozen, 0);
  // A boss-like zombie refuses it.
  auto hard = Zombie(200, 100);
  hard->_canFreeze = 0;
  hard->Damage(5, 0, ray, 0, -1, -1);
  Dispatch();
  EXPECT_EQ(hard->_frozen, 0);
}

TEST_F(ZombieTest, BurningHurtsOnceASecondAndAreaContactEveryUpdate) {
  auto state = Match(Floor());
  auto flamer = Weapon(5, "Fire");
  flamer->Settings_Aoe_Damage = 2;
  auto z = Zombie(100, 100);
  z->Ignite(0, flamer);
  EXPECT_EQ(state->Count("ignited"), 1);
  z->Ignite(0, flamer);
  EXPECT_EQ(state->Count("ignited"), 1) << "a burning zombie is not set on fire again";
  Advance(1000);
  z->UpdateAOEDamage();
  Dispatch();
  EXPECT_FLOAT_EQ(z->_health, 35);
  Advance(1);
  z->UpdateAOEDamage();
  Dispatch();
  EXPECT_FLOAT_EQ(z->_health, 33);
  z->_aoeWeaponLastFrame = flamer;
  z->UpdateAOEDamage();
  z->UpdateAOEDamage();
  EXPECT_FLOAT_EQ(z->_health, 29) << "the area's damage every update, without an event";
  EXPECT_TRUE(TWorldEvent::Queue().empty());
}

TEST_F(ZombieTest, ExplosionHitsOnTheServerNeverHurt) {
  Match(Floor());
  auto launcher = Weapon(6, "Explosive");
  auto z = Zombie(100, 100);
  auto shell = NewObject<TEntity>();
  z->HitByExplosion(shell, 90);
  z->HitByExplosionDamage(50, 0, launcher);
  Dispatch();
  EXPECT_FLOAT_EQ(z->_health, -15) << "area damage of an ownerless weapon is the server's";
}

TEST_F(ZombieTest, PopulationCapCountsEveryKindButFodder) {
  auto state = Match(Floor());
  EXPECT_EQ(TZombie::CanSpawn(), 0) << "no players";
  auto p = Player(100, 100);
  EXPECT_EQ(TZombie::CanSpawn(), 1);
  state->_maximumZombies = 2;
  Zombie(200, 100);
  Zombie(300, 100);
  EXPECT_EQ(TZombie::CountZombies(), 2);
  EXPECT_EQ(TZombie::CanSpawn(), 0);
  state->_maximumZombies = 3;
  state->_gameModeChanged = 1;
  EXPECT_EQ(TZombie::CanSpawn(), 0);
  state->_gameModeChanged = 0;
  state->_map->SpawnZombies = 0;
  EXPECT_EQ(TZombie::CanSpawn(), 0);
  (void)p;
}

TEST_F(ZombieTest, SingleSpawnPointWaitsWhenFullAndEveryoneIsClose) {
  auto state = Match(Floor(100, 60));
  auto p = Player(500, 500);
  auto point = NewObject<TSingleZombieSpawnPoint>();
  point->X = 500 + 340, point->Y = 500;
  point->Update();
  EXPECT_EQ(state->Count("spawned"), 1) << "the nearest player is inside the ring";
  EXPECT_TRUE(point->Disposed);
  ZombieList().clear();
  for (int i = 0; i < 30; ++i) Zombie(500 + i, 600);  // all within 340 of the player
  auto second = NewObject<TSingleZombieSpawnPoint>();
  second->X = 500 + 340, second->Y = 500;
  second->Update();
  EXPECT_FALSE(second->Disposed);
  EXPECT_EQ(TZombie::CountZombies(), 30);
  ZombieList()[5]->X = 1500;  // one far from every player makes room
  second->Update();
  EXPECT_TRUE(second->Disposed);
  EXPECT_EQ(TZombie::CountZombies(), 30);
}

// The curves come from map scripts: a speed curve of 0, below 0 or not a
// number (then a raised cap) and a wild difficulty make the zone wait long,
// never divide by zero or overflow the timer.
TEST_F(ZombieTest, ZoneTimerStaysSaneForAnyCurve) {
  auto state = Match(Floor());
  Player(100, 100);
  auto zone = NewObject<TZombieZone>();
  zone->X = 200, zone->Y = 200, zone->CollisionBoxWidth = 64, zone->CollisionBoxHeight = 64;
  zone->_spawnChance = 0;
  state->_maximumZombies = 100;
  struct Case {
    float speed, difficulty;
    int minWait, maxWait;
  } cases[] = {{0.0f, 1.0f, 100000, 3600000},
               {-5.0f, 1.0f, 100000, 3600000},
               {std::nanf(""), 1.0f, 100000, 3600000},
               {1.0f, 1e9f, 0, 1000},
               {1.0f, -1e9f, 0, 3600000}};
  for (const Case& k : cases) {
    state->_zombieSpawnSpeedCurve = k.speed;
    state->_difficultyCurve = k.difficulty;
    Advance(10);
    zone->_spawnTimer = 0;
    const int now = Now();
    ASSERT_EQ(zone->Spawn(), 1) << k.speed << " " << k.difficulty;
    EXPECT_GE(zone->_spawnTimer - now, k.minWait) << k.speed << " " << k.difficulty;
    EXPECT_LE(zone->_spawnTimer - now, k.maxWait) << k.speed << " " << k.difficulty;
  }
}

TEST_F(ZombieTest, ZoneWaitsLongerAtLowDifficulty) {
  auto state = Match(Floor());
  Player(100, 100);
  auto zone = NewObject<TZombieZone>();
  zone->X = 200, zone->Y = 200, zone->CollisionBoxWidth = 64, zone->CollisionBoxHeight = 64;
  zone->_spawnChance = 0;
  zone->_spawnTimer = 0;
  state->_maximumZombies = 100;
  struct Case {
    float curve;
    int minWait, maxWait;
  } cases[] = {{1.5f, 2500, 3500}, {2.0f, 0, 1000}};
  for (const Case& k : cases) {
    state->_difficultyCurve = k.curve;
    Advance(10);
    zone->_spawnTimer = 0;
    const int now = Now();
    ASSERT_EQ(zone->Spawn(), 1);
    EXPECT_GE(zone->_spawnTimer - now, k.minWait);
    EXPECT_LE(zone->_spawnTimer - now, k.maxWait);
  }
}

}  // namespace
