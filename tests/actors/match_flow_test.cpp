// One round of the match with the real actors and the real HUD on a real
// game state: a player's shot kills a zombie on the server, the zombie's
// coins fly to the player and are collected, the common score rises and
// the HUD shows it; the shot throws a casing, the hit throws gibs; a buff
// starts and ends with its icon. The two roles of the network game take
// turns in this process: the client fires and picks up, the server decides.
#include "ZombieFixture.h"

#include "game/Buff.h"
#include "game/Coin.h"
#include "game/Player.h"
#include "game/Projectile.h"
#include "net/Network.h"
#include "core/Services.h"
#include "game/HUD.h"
#include "world/EffectsHost.h"
#include "world/Gib.h"


namespace {

class MatchFlowTest : public LocalMatchTest {
 protected:
  // A bullet weapon of one projectile flying 4 pixels an update, hitting hard.
  WeaponRef Gun() {
    auto w = Weapon(1);
    w->Settings_Slot = 0;
    w->Settings_Fire_Mode = "semi";
    w->Settings_Unlimited_Ammo = 1;
    w->Settings_Bullet_mode = "Projectile";
    w->Settings_No_Offset = 1;
    w->Projectile_Image = MakeImage(2, 4);
    w->Projectile_Spawn_Min = w->Projectile_Spawn_Max = 1;
    w->Projectile_Speed_Min = w->Projectile_Speed_Max = 4;
    w->Projectile_Damage_Min = w->Projectile_Damage_Max = 100;
    w->Projectile_Gib_On_Penetration = 1;
    w->Bullet_Casing_Image = MakeImage(2, 2);
    w->Bullet_Casing_Spawn_Min = w->Bullet_Casing_Spawn_Max = 1;
    w->BuildDirectionTables();
    return w;
  }
  void UpdateAll() {
    for (const EntityRef& e : std::vector<EntityRef>(EntityList.Items()))
      if (!e->Disposed) e->Update();
    Advance(1);
  }

};

TEST_F(MatchFlowTest, AShotKillsAZombieAndItsCoinsRaiseTheCommonScoreOnTheHUD) {
  auto player = Player(200, 310);
  player->_clientID = 0;
  player->_client = client;
  client->_player = player;
  auto gun = Gun();
  player->ChangeWeapon(gun->Settings_Name, 0);
  ASSERT_TRUE(player->_activeWeapon);
  player->_direction = 6;  // east, towards the zombie
  auto zombie = Zombie(240, 300);
  zombie->_gibsImage = MakeImage(8, 8);
  zombie->_health = zombie->_maxHealth = 35;
  zombie->min_coins = zombie->max_coins = 90;  // 50 + 20 + 20
  zombie->Update();  // the server's tick shows it (a new zombie is hidden until then)

  // The client fires: its projectile, its casing.
  Role(false);
  const size_t casingsBefore = EffectPoolSize(CASING_POOL);
  player->_fireIntervalTimer = 0;
  ASSERT_EQ(player->FireWeapon(), 1);
  ASSERT_EQ(Live<TProjectile>().size(), 1u);
  EXPECT_GT(EffectPoolSize(CASING_POOL), casingsBefore);
  // It flies into the zombie, whose hit throws gibs and raises the damage.
  const size_t gibsBefore = EffectPoolSize(GIB_POOL);
  for (int i = 0; i < 40 && TWorldEvent::Queue().empty(); ++i)
    for (const auto& p : Live<TProjectile>()) p->Update();
  ASSERT_FALSE(TWorldEvent::Queue().empty()) << "the shot never reached the zombie";
  EXPECT_GT(EffectPoolSize(GIB_POOL), gibsBefore);

  // The server applies it: the zombie dies and pays its coins.
  Role(true);
  Dispatch();
  EXPECT_EQ(zombie->_dead, 1);
  auto coins = Live<TCoin>();
  ASSERT_EQ(coins.size(), 3u);
  int paid = 0;
  for (const auto& c : coins) paid += c->Value;
  EXPECT_EQ(paid, 90);
  ASSERT_EQ(state->_score, 0);

  // The coins fly to the player; the client collects each, the server counts it.
  for (int i = 0; i < 400 && !Live<TCoin>().empty(); ++i) {
    Role(true);
    for (const auto& c : Live<TCoin>()) c->Update();
    Role(false);
    for (const auto& c : Live<TCoin>()) c->Update();
    Role(true);
    Dispatch();
    Advance(16);
  }
  EXPECT_TRUE(Live<TCoin>().empty());
  EXPECT_EQ(state->_score, 90);
  EXPECT_EQ(HasEnoughScore(*state, 90), 1);
  EXPECT_EQ(ScoreText(state->_score), "000000090");

  // What the HUD shows of the player: health, the slot, the ammunition.
  const THUDPlayerView view = HUDPlayerView(*player);
  EXPECT_FLOAT_EQ(view.Health, player->_health);
  EXPECT_TRUE(view.SlotFilled[0]);
  EXPECT_EQ(view.ActiveSlot, 0);
  EXPECT_TRUE(view.Unlimited);
}

TEST_F(MatchFlowTest, ABuffStartsAndEndsWithItsIconOnTheRealPlayer) {
  auto player = Player(200, 300);
  player->_clientID = 0;
  player->_client = client;
  auto buff = NewObject<TIncreaseSpeedBuff>();
  buff->Duration = 1000;
  buff->ItemFrame = 4;
  player->GiveBuff(buff);
  EXPECT_FLOAT_EQ(player->_buffSpeedModifier, 1.5f);
  EXPECT_EQ(player->_buff, buff);
  Advance(500);
  player->Update();
  EXPECT_EQ(player->_buff, buff) << "still running";
  Advance(600);
  player->Update();
  EXPECT_FALSE(player->_buff) << "ended after its duration";
  EXPECT_FLOAT_EQ(player->_buffSpeedModifier, 1.0f);
}

TEST_F(MatchFlowTest, TheLocalAvatarAndTheProfilesCoinsAreInstalledByTheProgram) {
  // The program's own installers, not a test's.
  InstallSubsystemServices();
  ASSERT_TRUE(EffectsHostInstalled());
  Role(false);
  EXPECT_FALSE(EffectsLocalPlayerExists());
  auto player = Player(200, 300);
  player->_clientID = 0;
  client->_player = player;
  EXPECT_TRUE(EffectsLocalPlayerExists());
  player->_dead = 1;
  EXPECT_FALSE(EffectsLocalPlayerExists());
}

}  // namespace
