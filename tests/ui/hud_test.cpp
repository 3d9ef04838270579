#include "HUDFixture.h"

#include <set>

#include "core/GraphicsSetup.h"
#include "net/Profile.h"
#include "frontend/MainMenuState.h"
#include "frontend/MenuHost.h"
#include "frontend/Wiring.h"
#include "net/NetHost.h"
#include "net/NetworkHooks.h"
#include "world/WorldHost.h"

namespace {

TEST_F(HUDTest, ScoreShowsNineDigitsAndCountsUpInSteps) {
  EXPECT_EQ(ScoreText(1234), "000001234");
  EXPECT_EQ(ScoreText(1234567890), "234567890");
  AddScore(*game, 2500);
  EXPECT_EQ(game->_score, 0);
  std::vector<int> steps;
  while (game->_scoreToAdd != 0) {
    const int before = game->_score;
    UpdateHUD(*game);
    steps.push_back(game->_score - before);
  }
  EXPECT_EQ(game->_score, 2500);
  // 1500 counted by 100 (pending above 1000), the last 1000 by 10.
  ASSERT_EQ(steps.size(), 15u + 100u);
  EXPECT_EQ(steps[0], 100);
  EXPECT_EQ(steps[14], 100);
  EXPECT_EQ(steps[15], 10);
}

TEST_F(HUDTest, ClientSpendingMoreThanShownEndsAtZero) {
  game->_score = 250;
  AddScore(*game, -300);
  EXPECT_EQ(game->_score, 0);
  EXPECT_EQ(game->_scoreToAdd, 0);
  game->_score = 100;
  AddScore(*game, -30);
  UpdateHUD(*game);
  UpdateHUD(*game);
  UpdateHUD(*game);
  EXPECT_EQ(game->_score, 70);
  EXPECT_EQ(HasEnoughScore(*game, 70), 1);
  EXPECT_EQ(HasEnoughScore(*game, 71), 0);
}

TEST_F(HUDTest, ServerScoreNeverFallsBelowZero) {
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->Config().Game_IsServer = 1;
  game->_score = 40;
  AddScore(*game, -100);
  EXPECT_EQ(game->_score, 0);
  AddScore(*game, 15);
  EXPECT_EQ(game->_score, 15);
  EXPECT_EQ(game->_scoreToAdd, 0);
  GameEngine = nullptr;
}

TEST_F(HUDTest, ExperienceWhileDeadIsNotGiven) {
  auto profile = std::make_shared<TProfile>();
  LocalProfile() = profile;
  auto self = AddClient(0, true, false);
  const int before = profile->XP;
  AddXP(*game, 500);
  EXPECT_EQ(profile->XP, before);
  self->_player = NewObject<TEntity>();
  AddXP(*game, 500);
  EXPECT_EQ(profile->XP, before + 500);
  AddXP(*game, -20);
  EXPECT_EQ(profile->XP, before + 500);
  LocalProfile().reset();
}

TEST_F(HUDTest, RankUpNoticeOpensAndFadesOverTwoSeconds) {
  RankUp(*game);
  EXPECT_EQ(CountSound("rankup.wav"), 1);
  // Drawn (boxes and text) while visible, nothing once 2000 ms passed.
  auto drawsAt = [&](int ms) {
    clock->Set(game->_rankUpTimer + ms);
    driver->Draws.clear();
    RenderRankUp(*game);
    return driver->Draws.size();
  };
  EXPECT_GT(drawsAt(100), 0u);
  EXPECT_GT(drawsAt(1900), 0u);
  EXPECT_EQ(drawsAt(2001), 0u);
}

TEST_F(HUDTest, CompassSkipsCandidatesNearerThanOneHundredPixels) {
  auto viewer = NewObject<TEntity>();
  viewer->X = 500;
  viewer->Y = 500;
  auto zombie = NewObject<TZombie>();  // joins the zombie list the compass reads
  zombie->Image = nullptr;             // centred on its position like the viewer
  SetCameraTarget(viewer, 0);
  game->_drawZombieCompassPips = 1;
  auto pips = [&](float dx, float dy) {
    zombie->X = 500 + dx;
    zombie->Y = 500 + dy;
    driver->Draws.clear();
    DrawCompass(*game);
    return driver->Draws;
  };
  EXPECT_TRUE(pips(99, 0).empty());
  // North of the viewer: the pip sits above the screen centre.
  auto north = pips(0, -150);
  ASSERT_EQ(north.size(), 1u);
  EXPECT_NEAR(north[0].X + north[0].W / 2, 160, 2);
  EXPECT_NEAR(north[0].Y + north[0].H / 2, 120 - 95, 2);
  auto east = pips(150, 0);
  ASSERT_EQ(east.size(), 1u);
  EXPECT_NEAR(east[0].X + east[0].W / 2, 160 + 95, 2);
  game->_drawZombieCompassPips = 0;
  EXPECT_TRUE(pips(150, 0).empty());
}

TEST_F(HUDTest, SpectatorFireMovesTheViewToTheNextClientsPlayer) {
  AddClient(0, true, false);
  auto a = AddClient(1, false, true);
  auto b = AddClient(2, false, true);
  HitAction("fire");
  UpdateHUD(*game);
  EXPECT_EQ(GetCameraTarget(), a->_player);
  HitAction("fire");
  UpdateHUD(*game);
  EXPECT_EQ(GetCameraTarget(), b->_player);
  // Past the last client: back to the first with a player.
  HitAction("fire");
  UpdateHUD(*game);
  EXPECT_EQ(GetCameraTarget(), a->_player);
  // Without a press the view stays.
  PollInput();
  UpdateHUD(*game);
  EXPECT_EQ(GetCameraTarget(), a->_player);
}

// Bar line: health alone sits on it; with armour the health bar moves up one bar height.
TEST_F(HUDTest, ArmourMovesTheHealthBarUpOneBarHeight) {
  auto self = AddClient(0, true, true);
  auto& player = static_cast<TPlayer&>(*self->_player);
  player._health = 50;
  player._armour = 0;
  const int barTop = 240 - 22;
  auto barRows = [&] {
    driver->Draws.clear();
    DrawClientInfo(*game, 213, 105, self);
    std::set<int> rows;
    for (auto& d : driver->Draws)
      if (d.H == 9 && d.W == 4) rows.insert(int(d.Y));  // bar caps
    return rows;
  };
  EXPECT_EQ(barRows(), std::set<int>{barTop});
  player._armour = 20;
  EXPECT_EQ(barRows(), (std::set<int>{barTop - 9, barTop}));
}

// The local panel of a real player holding the shipped pistol: its HUD icon
// in slot 0 (outlined, as the active slot), the empty icon in the other five,
// and the infinite symbol for its unlimited ammunition.
TEST_F(HUDTest, LocalPanelShowsTheRealPlayersSlotsAndAmmunition) {
  WeaponRef pistol = LoadWeaponDefinition("pak::Bin\\Config\\Weapons\\Pistol.ini");
  ASSERT_TRUE(pistol && pistol->Settings_Hud_Icon && pistol->Settings_Hud_Icon->_image);
  auto self = AddClient(0, true, true);
  auto& player = static_cast<TPlayer&>(*self->_player);
  player._weaponSlots = {};
  player._weaponSlots[0] = pistol;
  player._weaponAmmoSlots[0] = 30;
  player._activeWeaponSlot = 0;
  driver->Draws.clear();
  DrawClientInfo(*game, 213, 105, self);
  auto drawsOf = [&](const ImageRef& image) {
    const TImageFrame* frame = image && image->_image ? image->_image->Frame(0, *driver) : nullptr;
    int n = 0;
    for (auto& d : driver->Draws) n += frame && d.Frame == frame;
    return n;
  };
  EXPECT_GE(drawsOf(pistol->Settings_Hud_Icon), 1);
  EXPECT_EQ(drawsOf(HUDMedia().EmptyWeaponIcon), 5);
  EXPECT_EQ(drawsOf(HUDMedia().InfiniteSymbol), 1);
  ResetWeapons();
}

TEST_F(HUDTest, RemotePanelsShowBarsOnlyWithRemoteStats) {
  auto other = AddClient(1, false, true);
  static_cast<TPlayer&>(*other->_player)._health = 80;
  static_cast<TPlayer&>(*other->_player)._armour = 0;
  auto caps = [&] {
    driver->Draws.clear();
    DrawClientInfo(*game, 2, 65, other);
    int n = 0;
    for (auto& d : driver->Draws) n += d.H == 9 && d.W == 4;
    return n;
  };
  game->_showRemotePlayerStatsHUD = 1;
  EXPECT_EQ(caps(), 2);
  game->_showRemotePlayerStatsHUD = 0;
  EXPECT_EQ(caps(), 0);
}

// The watchdog ends the game from the HUD's tick; the switch to the menu
// comes with the network layer's next pass, never inside the game state's
// own update or drawing.
TEST_F(HUDTest, WatchdogReturnsToTheMenuAfterSeventySecondsWithoutPackets) {
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->_state = game;
  TEngineServices wiring;
  InstallGameWiring(wiring);
  SetNetworkMenus(&MainMenuNetworkMenus());
  AddClient(0, true, true);
  HUDState(*game).LastPacketTime = MilliSecs();
  UpdateHUD(*game);  // the byte counter is seen once
  clock->Advance(10500);
  RenderInternalHUD(*game);
  UpdateHUD(*game);
  TNetwork::Update();
  EXPECT_EQ(CurrentGameState(), game.get());
  clock->Advance(59400);  // 69.9 s
  UpdateHUD(*game);
  TNetwork::Update();
  EXPECT_EQ(CurrentGameState(), game.get());
  clock->Advance(200);
  RenderInternalHUD(*game);
  UpdateHUD(*game);
  EXPECT_EQ(CurrentGameState(), game.get()) << "switched inside the game state's tick";
  TNetwork::Update();
  EXPECT_NE(CurrentGameState(), game.get());
  EXPECT_TRUE(dynamic_cast<TMainMenuState*>(engine->_state.get()));
  engine->_state.reset();
  GameEngine = nullptr;
  ResetNetworkMenus();
  ResetNetHost();
  ResetMenuHost();
  ResetWorldHost();
}

}  // namespace
