// The exploder, the trailer and the boss, the survivors and the statistics
// display with the real actors on a real game state. The two roles of the
// network game take turns in this process: the server decides and raises
// the world events, each machine applies them; where a client's copy of an
// entity must differ from the server's, the client has a copy of its own.
#include "ZombieFixture.h"

#include "game/Coin.h"
#include "game/DamageZone.h"
#include "game/StatsDisplay.h"
#include "game/Survivor.h"
#include "game/ZombieKinds.h"
#include "core/Pak.h"
#include "core/Services.h"
#include "net/Achievement.h"
#include "net/GameInfo.h"
#include "net/Network.h"
#include "game/HUD.h"
#include "world/EffectsHost.h"
#include "world/EntityList.h"
#include "world/Gib.h"
#include "world/Map.h"

namespace {

class SpecialZombiesTest : public LocalMatchTest {
 protected:
  void SetUp() override {
    ZombieTest::SetUp();
    // The real pictures: the kinds share them with every later user.
    RegisterPakScheme();
    pak = TPakFile::New();
    ASSERT_EQ(pak->Load(std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat"), 1);
    JoinMatch();
  }
  void TearDown() override {
    for (const SurvivorRef& s : std::vector<SurvivorRef>(SurvivorList())) s->Dispose();
    AchievementList().clear();
    TGameInfo::TotalStats.clear();
    TNetworkClient::Clients().clear();
    LeaveMatch();
    ZombieTest::TearDown();
    pak.reset();
    DisposeAllPakFiles();
  }
  // The avatar of a network client (the client's _player), as a joined player's.
  std::shared_ptr<TZombieTestPlayer> Avatar(const NetworkClientRef& c, float x, float y) {
    auto p = Player(x, y);
    p->CollisionBoxX = 10, p->CollisionBoxY = 24, p->CollisionBoxWidth = 12, p->CollisionBoxHeight = 8;
    p->BoundingBoxX = 8, p->BoundingBoxY = 0, p->BoundingBoxWidth = 17, p->BoundingBoxHeight = 32;
    p->Visible = p->Enabled = 1;  // spawned
    p->_armour = 0;                // hurt straight in the health
    p->_clientID = c->_id;
    p->_client = c;
    c->_player = p;
    return p;
  }
  SurvivorRef Survivor(float x, float y) {
    auto s = NewObject<TSurvivor>();
    s->Image = MakeImage(32, 32);
    s->CollisionBoxX = 10, s->CollisionBoxY = 24, s->CollisionBoxWidth = 12, s->CollisionBoxHeight = 8;
    s->BoundingBoxX = 0, s->BoundingBoxY = 0, s->BoundingBoxWidth = 32, s->BoundingBoxHeight = 32;
    s->X = x, s->Y = y;
    return s;
  }
  int Coins() {
    int paid = 0;
    for (const auto& c : Live<TCoin>()) paid += c->Value;
    return paid;
  }
  // The weapon the blast names, as the definitions hold it.
  void GrenadeLauncher() {
    auto w = Weapon(9, "Explosive");
    w->Settings_Name = "Grenade Launcher";
  }

  PakRef pak;
};

TEST_F(SpecialZombiesTest, AnExploderChargesNearItsTargetBurstsOnceAndTheBlastHurtsThePlayerOnItsOwnMachine) {
  GrenadeLauncher();
  auto player = Avatar(client, 200, 300);
  const float health = player->_health;
  auto exploder = Zombie<TExploderZombie>(236, 300);
  exploder->min_coins = exploder->max_coins = 150;
  EXPECT_EQ(exploder->_killScore, 200);
  EXPECT_FLOAT_EQ(exploder->_maxHealth, 100 * state->_difficultyCurveHealth);
  Advance(1001);  // the first target is taken once a second has passed
  exploder->Update();
  ASSERT_EQ(exploder->_targetPlayer, player);
  ASSERT_EQ(exploder->_explodeCounter, 0);

  // 181 server updates within 70 of the player: the burst is raised on the 181st.
  int raisedAt = -1;
  for (int i = 1; i <= 200 && raisedAt < 0; ++i) {
    exploder->X = 236, exploder->Y = 300;  // it stays beside its target
    exploder->Update();
    for (const auto& e : TWorldEvent::Queue())
      if (e->ID == TExploderZombie::WORLD_EVENT_ID_EXPLODE) raisedAt = i;
    Advance(16);
  }
  EXPECT_EQ(raisedAt, 181);
  // The server's part: its coins, once, and it is gone.
  Dispatch();
  EXPECT_TRUE(exploder->Disposed);
  EXPECT_EQ(exploder->_dead, 1);
  EXPECT_EQ(Coins(), 150);
  exploder->Explode();
  EXPECT_EQ(Coins(), 150);

  // The client's copy bursts on the same event; the player is hurt on its own machine.
  Role(false);
  auto copy = Zombie<TExploderZombie>(236, 300);
  copy->_explodeCounter = 181;
  copy->_gibsImage = MakeImage(8, 8);
  const size_t gibs = EffectPoolSize(GIB_POOL);
  copy->RecieveWorldEvent(TWorldEvent::Create(TExploderZombie::WORLD_EVENT_ID_EXPLODE, copy));
  EXPECT_TRUE(copy->Disposed);
  EXPECT_GT(EffectPoolSize(GIB_POOL), gibs);
  ASSERT_FALSE(TWorldEvent::Queue().empty()) << "the local player was not hurt by the blast";
  Role(true);
  Dispatch();
  EXPECT_LT(player->_health, health);
}

// Shot dead on the server: the kill is reported once and the exploder
// bursts with its coins and leaves the population (a dead one left standing
// held a zombie cap's place and a wave's count for good).
TEST_F(SpecialZombiesTest, AnExploderShotDeadBurstsAndLeavesThePopulation) {
  auto player = Avatar(client, 600, 600);
  auto exploder = Zombie<TExploderZombie>(236, 300);
  exploder->min_coins = exploder->max_coins = 150;
  ASSERT_EQ(TZombie::CountZombies(), 1);
  exploder->InvokeDamage(exploder->_health + 1, 0, Weapon(1), 0, -1, -1);
  Dispatch();
  EXPECT_EQ(state->Count("killed"), 1);
  EXPECT_TRUE(exploder->Disposed);
  EXPECT_EQ(exploder->_dead, 1);
  EXPECT_EQ(Coins(), 150);
  EXPECT_EQ(TZombie::CountZombies(), 0);
}

TEST_F(SpecialZombiesTest, AnExploderStepsBackFromItsChargeAndBurstsWhenBurningOrHeadless) {
  auto player = Avatar(client, 200, 300);
  auto exploder = Zombie<TExploderZombie>(236, 300);
  Advance(1001);
  exploder->Update();  // takes its target
  for (int i = 0; i < 50; ++i) {
    exploder->X = 236, exploder->Y = 300;
    exploder->Update();
  }
  EXPECT_EQ(exploder->_explodeCounter, 50);
  // Far from the player the charge falls by one each update.
  for (int i = 0; i < 10; ++i) {
    exploder->X = 600, exploder->Y = 300;
    exploder->Update();
  }
  EXPECT_EQ(exploder->_explodeCounter, 40);
  EXPECT_TRUE(TWorldEvent::Queue().empty());

  for (const char* status : {"burning", "headless"}) {
    SCOPED_TRACE(status);
    auto z = Zombie<TExploderZombie>(600, 600);
    (std::string(status) == "burning" ? z->_ignited : z->_decapitated) = 1;
    z->Update();
    const auto& queue = TWorldEvent::Queue();
    EXPECT_TRUE(std::any_of(queue.begin(), queue.end(),
                            [](const auto& e) { return e->ID == TExploderZombie::WORLD_EVENT_ID_EXPLODE; }));
    Dispatch();
    EXPECT_TRUE(z->Disposed);
  }
}

TEST_F(SpecialZombiesTest, ATrailerLeavesPoolsAsItWalksALargeOneWhereItDiesAndTheAcidHurtsThenGoes) {
  auto player = Avatar(client, 100, 100);
  auto trailer = Zombie<TTrailerZombie>(500, 500);
  EXPECT_FLOAT_EQ(trailer->_maxHealth, 50 * state->_difficultyCurveHealth);
  // Its first update measures from where it stands, not from the map's origin.
  trailer->UpdateAI();
  EXPECT_TRUE(Live<TDamageZone>().empty());
  // A pool of range 16 for every 64 pixels walked.
  for (int i = 0; i < 130; ++i) {
    trailer->X += 1;
    trailer->UpdateAI();
  }
  auto pools = Live<TDamageZone>();
  ASSERT_EQ(pools.size(), 2u);
  for (const auto& pool : pools) {
    EXPECT_FLOAT_EQ(pool->_range, TTrailerZombie::SMALL_DROP_RANGE);
    EXPECT_EQ(pool->_effect, 2);
    EXPECT_EQ(pool->_lifetime, TTrailerZombie::DROP_LIFETIME);
  }

  // Killed: the kill is reported once, a large pool stays behind, the zombie goes with its coins.
  auto weapon = Weapon(1);
  trailer->min_coins = trailer->max_coins = 120;
  trailer->InvokeDamage(100, 0, weapon, 0, -1, -1);
  Dispatch();
  EXPECT_EQ(state->Count("killed"), 1);
  EXPECT_TRUE(trailer->Disposed);
  EXPECT_EQ(trailer->_dead, 1);
  EXPECT_EQ(Coins(), 120);
  pools = Live<TDamageZone>();
  ASSERT_EQ(pools.size(), 3u);
  EXPECT_FLOAT_EQ(pools.back()->_range, TTrailerZombie::LARGE_DROP_RANGE);
  EXPECT_TRUE(std::find(ZombieList().begin(), ZombieList().end(), trailer) == ZombieList().end());

  // On the player's machine its acid hurts the player standing in it.
  auto acid = pools.back();
  acid->X = player->X + 16, acid->Y = player->Y + 16;
  Role(false);
  const float health = player->_health;
  for (int i = 0; i < 30 && TWorldEvent::Queue().empty(); ++i) {
    acid->Update();
    Advance(100);
  }
  ASSERT_FALSE(TWorldEvent::Queue().empty()) << "the acid never hurt the player";
  Role(true);
  Dispatch();
  EXPECT_LT(player->_health, health);
  // The server takes it away once its lifetime is over.
  Advance(TTrailerZombie::DROP_LIFETIME);
  acid->Update();
  EXPECT_TRUE(acid->Disposed);
}

TEST_F(SpecialZombiesTest, TheBossIsToughAtEveryDifficultyItsBarFallsWithDamageAndItsDeathIsReported) {
  state->_difficultyCurveHealth = 3;
  auto player = Avatar(client, 100, 100);
  EXPECT_FALSE(HUDBoss().Exists);
  auto boss = Zombie<TBossType1Zombie>(300, 300);
  EXPECT_EQ(boss->IsBoss, 1);
  EXPECT_EQ(boss->_fallingFromCeiling, 1);
  EXPECT_FLOAT_EQ(boss->_maxHealth, 150);
  EXPECT_EQ(boss->_canDecapitate + boss->_canFreeze + boss->_canIgnite, 0);
  THUDBossView bar = HUDBoss();
  ASSERT_TRUE(bar.Exists);
  EXPECT_FLOAT_EQ(bar.Health / bar.MaxHealth, 1.0f);

  // A headshot with a sure beheading only hurts it; fire and ice take no hold.
  auto weapon = Weapon(1);
  weapon->Settings_Decapitate_Chance = 1000;
  boss->InvokeDamage(60, 0, weapon, 1, -1, -1);
  Dispatch();
  EXPECT_EQ(boss->_decapitated, 0);
  EXPECT_FLOAT_EQ(boss->_health, 90);
  EXPECT_FLOAT_EQ(HUDBoss().Health / HUDBoss().MaxHealth, 0.6f);
  Role(false);
  boss->Damage(0, 0, Weapon(2, "Fire"), 0, -1, -1);
  boss->Damage(0, 0, Weapon(3, "Ice"), 0, -1, -1);
  EXPECT_TRUE(TWorldEvent::Queue().empty());
  Role(true);

  // 150 in all kills it: reported once, thousands of coins, the bar goes.
  boss->InvokeDamage(90, 0, weapon, 0, -1, -1);
  Dispatch();
  EXPECT_EQ(state->Count("killed"), 1);
  EXPECT_TRUE(boss->Disposed);
  EXPECT_GE(Coins(), 3000);
  EXPECT_LE(Coins(), 6000);
  EXPECT_FALSE(HUDBoss().Exists);
}

TEST_F(SpecialZombiesTest, SpawningMixesInExplodersOnlyWhereTheMapAllowsThem) {
  struct Case {
    int enabled, noExploder;
    bool any;
  };
  for (const Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.enabled) + "/" + std::to_string(c.noExploder));
    state->_map->ExploderZombiesEnabled = c.enabled;
    int exploders = 0;
    for (int i = 0; i < 100; ++i) {
      ZombieRef z = TZombie::CreateRandomZombieType(c.noExploder);
      exploders += dynamic_cast<TExploderZombie*>(z.get()) ? 1 : 0;
      z->_broadcastDispose = 0;
      z->Dispose();
    }
    if (c.any) {
      EXPECT_GT(exploders, 10);
      EXPECT_LT(exploders, 55);
    } else {
      EXPECT_EQ(exploders, 0);
    }
  }
}

TEST_F(SpecialZombiesTest, ASurvivorFollowsItsPlayerIntoTheCampAndCounts) {
  auto player = Avatar(client, 100, 200);
  auto survivor = Survivor(130, 200);
  auto camp = NewObject<TSurvivorSafeZone>();
  camp->X = 320, camp->Y = 160, camp->CollisionBoxWidth = 96, camp->CollisionBoxHeight = 96;
  // Standing in the camp rescues nobody who follows nobody; a waiting survivor is no zombie's target.
  auto zombie = Zombie(400, 400);
  EXPECT_EQ(zombie->IsTarget(survivor), 0);
  survivor->Update();
  EXPECT_FALSE(survivor->Disposed);
  EXPECT_EQ(survivor->InteractDescription, "Ask " + survivor->_name + " To Follow?");

  survivor->InvokeInteract(player);
  Dispatch();
  ASSERT_EQ(survivor->_followingPlayer, 1);
  EXPECT_EQ(survivor->_followingPlayerObject, player);
  EXPECT_EQ(zombie->IsTarget(survivor), 1);
  ASSERT_EQ(FollowingSurvivors().size(), 1u);

  // The player walks east slowly; the survivor keeps up until the camp takes it in.
  for (int i = 0; i < 2000 && !survivor->Disposed; ++i) {
    if (player->X < 380) player->X += 0.5f;
    survivor->Update();
    Dispatch();
    Advance(16);
  }
  EXPECT_TRUE(survivor->Disposed) << "it stopped at " << survivor->X << "," << survivor->Y;
  EXPECT_EQ(state->_score, TSurvivor::_safeScore);
  EXPECT_TRUE(SurvivorList().empty());
  EXPECT_TRUE(FollowingSurvivors().empty());
}

TEST_F(SpecialZombiesTest, OnlyTheServerLetsASurvivorGoAndAnotherPlayerCloseByTakesOver) {
  auto first = Avatar(client, 100, 200);
  auto other = TNetworkClient::Create();
  other->_id = 1;
  auto second = Avatar(other, 500, 500);
  auto survivor = Survivor(130, 200);
  survivor->InvokeInteract(first);
  Dispatch();
  ASSERT_EQ(survivor->_followingPlayer, 1);

  // The first player runs 101 away: a client's stale view decides nothing.
  first->X = survivor->X + 101 + 16;
  Role(false);
  survivor->Update();
  EXPECT_TRUE(TWorldEvent::Queue().empty());
  EXPECT_EQ(survivor->_followingPlayer, 1);
  // With the second player close, the server hands the survivor over.
  Role(true);
  second->X = survivor->X - 20, second->Y = survivor->Y;
  survivor->Update();
  EXPECT_EQ(survivor->_followingPlayerObject, second);
  // Nobody near: the server raises the loss and every machine lets go.
  second->X = 900;
  survivor->Update();
  Dispatch();
  EXPECT_EQ(survivor->_followingPlayer, 0);
  EXPECT_FALSE(survivor->_followingPlayerObject);
  // A client cannot raise the loss itself.
  Role(false);
  survivor->_followingPlayer = 1;
  EXPECT_EQ(survivor->InvokeLostPlayer(), 0);
  EXPECT_TRUE(TWorldEvent::Queue().empty());
}

TEST_F(SpecialZombiesTest, ASlashedSurvivorStandsCostsPointsDiesAndComesBackAtItsStart) {
  state->_score = 1000;
  auto player = Avatar(client, 100, 200);
  auto survivor = Survivor(130, 200);
  survivor->Update();  // takes its start
  auto zombie = Zombie(140, 200);
  // Weapons pass through it.
  survivor->HitByExplosionDamage(500, 0, Weapon(1));
  EXPECT_TRUE(TWorldEvent::Queue().empty());

  survivor->SlashedByZombie(4.5f, zombie);
  Dispatch();
  EXPECT_FLOAT_EQ(survivor->_health, 195.5f);
  EXPECT_EQ(state->_score, 990);
  EXPECT_GT(survivor->_hitStopMovementTimer, Now());

  survivor->X = 300;
  survivor->InvokeDamage(500);
  Dispatch();
  EXPECT_EQ(survivor->_dead, 1);
  EXPECT_EQ(survivor->Visible, 0);
  EXPECT_EQ(state->_score, 880);
  // Five seconds later it is back where it started with full health.
  Advance(TSurvivor::RESPAWN_DELAY - 100);
  survivor->Update();
  Dispatch();
  EXPECT_EQ(survivor->_dead, 1);
  Advance(200);
  survivor->Update();
  Dispatch();
  EXPECT_EQ(survivor->_dead, 0);
  EXPECT_FLOAT_EQ(survivor->X, 130);
  EXPECT_FLOAT_EQ(survivor->_health, TSurvivor::START_HEALTH);
}

TEST_F(SpecialZombiesTest, TheStatisticsDisplayPicksOnTheServerAndFadesOnClients) {
  TGameInfo::TotalStats = {{"internal::player::play_time", "90061"}, {"INTERNAL::zombie::kill_count", "1234567"}};
  auto display = NewObject<TGameStatsDisplay>();
  struct Case {
    int row;
    std::string name, value;
  };
  for (const Case& c : {Case{12, "Global\nTotal Play Time", "1:1:1:1"}, Case{10, "Global\nZombies Killed", "1,234,567"},
                        Case{0, "Global\nZombies Killed", "1,234,567"}}) {  // no XP total: the text stays
    display->PickStatistic(c.row, 0);
    EXPECT_EQ(display->_statName, c.name);
    EXPECT_EQ(display->_statValue, c.value);
  }
  // Its record keeps the text; the sign is sized by its collision box. A
  // record that ends early is refused.
  display->CollisionBoxWidth = 112, display->CollisionBoxHeight = 32;
  auto bank = std::make_shared<TBank>();
  TBankStream out(bank);
  display->Save(out);
  auto loaded = NewObject<TGameStatsDisplay>();
  TBankStream in(bank);
  loaded->Load(in);
  EXPECT_EQ(loaded->_statValue, "1,234,567");
  EXPECT_EQ(loaded->BoundingBoxWidth, 112);
  EXPECT_EQ(loaded->BoundingBoxHeight, 32);
  auto cut = std::make_shared<TBank>(std::vector<uint8_t>(bank->Data().begin(), bank->Data().begin() + 5));
  TBankStream shortIn(cut);
  EXPECT_THROW(NewObject<TGameStatsDisplay>()->Load(shortIn), TStreamReadException);

  // The server's first pick comes at once, the next no sooner than 3000 ms later.
  auto server = NewObject<TGameStatsDisplay>();
  for (int i = 0; i < 200 && server->_statName.empty(); ++i) server->Update();
  ASSERT_FALSE(server->_statName.empty());
  const int changed = server->_changeTimer;
  server->Update();
  EXPECT_EQ(server->_changeTimer, changed);

  // A client fades the new text in over 20 ticks, and a change out and in again.
  Role(false);
  auto shown = NewObject<TGameStatsDisplay>();
  shown->_statName = "Global\nZombies Killed", shown->_statValue = "5";
  for (int i = 0; i < 21; ++i) shown->Update();
  EXPECT_EQ(shown->_state, TGameStatsDisplay::STATE_FADED_IN);
  EXPECT_FLOAT_EQ(shown->_delta, 1);
  shown->_statValue = "6";
  for (int i = 0; i < 21; ++i) shown->Update();
  EXPECT_EQ(shown->_currentStatValue, "5");
  for (int i = 0; i < 21; ++i) shown->Update();
  EXPECT_EQ(shown->_currentStatValue, "6");
  EXPECT_EQ(shown->_state, TGameStatsDisplay::STATE_FADED_IN);
}

TEST_F(SpecialZombiesTest, AnAchievementDecalShowsOnlyWhileItsAchievementIsCompleted) {
  auto first = std::make_shared<TAchievement>();
  first->TypeName = "pak::Bin\\Achievements\\Survivor.mc";
  auto second = std::make_shared<TAchievement>();
  second->TypeName = "pak::Bin\\Achievements\\SurvivorSaver.mc";
  AchievementList() = {first, second};
  // Bound by containment: the longer name holds the earlier achievement's name.
  auto decal = NewObject<TAchievementDecal>();
  decal->_achievementFileName = "Bin/Achievements/SURVIVORSAVER.mc";
  decal->Update();
  EXPECT_EQ(decal->_achievement, first);
  EXPECT_EQ(decal->Visible, 0);
  first->Completed = 1;
  decal->Update();
  EXPECT_EQ(decal->Visible, 1);
  auto unbound = NewObject<TAchievementDecal>();
  unbound->_achievementFileName = "nothing.mc";
  unbound->Update();
  EXPECT_FALSE(unbound->_achievement);
  EXPECT_EQ(unbound->Visible, 0);
}

}  // namespace
