/*
 * Checks the layers drawn over the game: cutscene bars, boss bar and name, vote panel and sub
 * menu. The drawing calls also advance the state, so fades and the health bar move by a fixed
 * amount per call, while the damage trail's delay and the boss name run on the clock. The tests
 * therefore count calls for the one and move the fake clock for the other.
 */
#include "HUDFixture.h"

#include "ui/Menu.h"
#include "game/Overlays.h"

namespace {

class OverlayTest : public HUDTest {
 protected:
  ZombieRef boss;
  void SetUp() override {
    HUDTest::SetUp();
    if (IsSkipped()) return;
    // A real zombie of the zombie list; the bar shows it while it is a living boss.
    boss = NewObject<TZombie>();
  }
  void LivingBoss(float health, float maximum) {
    boss->IsBoss = 1;
    boss->_dead = 0;
    boss->_health = health;
    boss->_maxHealth = maximum;
  }
};

TEST_F(OverlayTest, EndCutsceneAloneFadesTheBarsOut) {
  EndCutscene(*game);
  int frames = 0;
  while (game->_cutsceneState != CUTSCENE_STATE_CLOSED && frames < 100) {
    RenderCutscene(*game);
    ++frames;
  }
  // The bars start fully shown although no cutscene was begun, and lose a twentieth with each
  // call.
  EXPECT_EQ(frames, 20);
  RenderCutscene(*game);
  EXPECT_EQ(game->_inCutscene, 0);
  StartCutscene(*game);
  EXPECT_EQ(game->_inCutscene, 1);
  for (int i = 0; i < 25; ++i) RenderCutscene(*game);
  EXPECT_EQ(game->_cutsceneState, CUTSCENE_STATE_OPENED);
}

TEST_F(OverlayTest, BossBarVanishesWhenTheBossDiesAndKeepsAnUnfinishedFade) {
  LivingBoss(100, 100);
  for (int i = 0; i < 10; ++i) RenderBossHUD(*game);
  // Ten calls at 0.03 each. The 30 calls further down add up to 0.9 more, enough to pass 1.
  EXPECT_NEAR(game->_bossHUDAlpha, 0.3f, 1e-4);
  // Died before the bar was fully in: hidden, alpha kept.
  boss->_dead = 1;
  RenderBossHUD(*game);
  EXPECT_NEAR(game->_bossHUDAlpha, 0.3f, 1e-4);
  boss->_dead = 0;
  for (int i = 0; i < 30; ++i) RenderBossHUD(*game);
  EXPECT_GE(game->_bossHUDAlpha, 1.0f);
  boss->_dead = 1;
  RenderBossHUD(*game);
  // A bar that was fully in drops to 0 at once when the boss dies, unlike the unfinished one
  // above.
  EXPECT_EQ(game->_bossHUDAlpha, 0.0f);
}

TEST_F(OverlayTest, HealedBossClimbsAndTrailJoinsAfterTheDelay) {
  LivingBoss(100, 100);
  game->_bossHUDAlpha = 1;
  game->_bossHUDHealth = 0.5f;
  game->_bossHUDDamage = 0.5f;
  RenderBossHUD(*game);
  EXPECT_NEAR(game->_bossHUDHealth, 0.51f, 1e-4);
  // The bar climbs 0.01 a call, so the remaining 0.49 takes 49 of these 60.
  for (int i = 0; i < 60; ++i) RenderBossHUD(*game);
  EXPECT_NEAR(game->_bossHUDHealth, 1.0f, 1e-4);
  EXPECT_NEAR(game->_bossHUDDamage, 0.5f, 1e-4);
  // No time passed during the calls above, which is why the trail stayed at 0.5. Once the delay is
  // over it joins the bar in a single call.
  clock->Advance(501);
  RenderBossHUD(*game);
  EXPECT_NEAR(game->_bossHUDDamage, 1.0f, 1e-4);
}

TEST_F(OverlayTest, BossNameDriftsAndClears) {
  FlashBossName(*game, "The Butcher");
  RenderBossHUD(*game);
  EXPECT_GT(game->_flashingBossNameOffset, 1.0f);
  clock->Advance(3600);
  RenderBossHUD(*game);
  EXPECT_TRUE(game->_flashingBossName.empty());
}

TEST_F(OverlayTest, VotePanelShowsYesNoAndEmptyPips) {
  for (int i = 0; i < 4; ++i) AddClient(i, i == 0, true);
  TNetworkVote::VoteActive = 1;
  TNetworkVote::VoteKind = TNetworkVote::VOTE_RESTART_MAP;
  TNetworkVote::VoteYesCount = 2;
  TNetworkVote::VoteNoCount = 1;
  TNetworkVote::LocalHasVoted = 1;
  for (int i = 0; i < 10; ++i) RenderVoting(*game);
  EXPECT_NEAR(game->_voteAlpha, 0.8f, 1e-4);
  // Earlier calls drew the panel too; clearing the list leaves one frame's pips to count.
  driver->Draws.clear();
  RenderVoting(*game);
  std::vector<float> pips;
  for (auto& d : driver->Draws)
    if (d.W == 20 && d.H == 20) pips.push_back(d.X);
  // The menus' tick box has frames 0 and 1 (empty and ticked): the no vote and the empty one show.
  EXPECT_EQ(pips.size(), size_t(std::min(4, ImageFrameCount(HUDMedia().TickBox.get()) >= 3 ? 4 : 2)));
  TNetworkVote::VoteActive = 0;
  for (int i = 0; i < 10; ++i) RenderVoting(*game);
  EXPECT_EQ(game->_voteAlpha, 0.0f);
}

TEST_F(OverlayTest, ToggleSubMenuOpensAndClosesTheLayer) {
  auto screen = std::make_shared<menu_fixtures::TProbeScreen>();
  ToggleSubMenu(*game, screen, 1);
  EXPECT_EQ(game->_showingSubMenu, 1);
  EXPECT_EQ(game->_menuFromSubMenu, 1);
  EXPECT_EQ(TMenuScreen::ActiveScreen, screen);
  EXPECT_EQ(CountSound("Enter.wav"), 1);
  // The layer is open, so the same call now closes it and needs no screen.
  ToggleSubMenu(*game, nullptr, 0);
  EXPECT_EQ(game->_showingSubMenu, 0);
  EXPECT_EQ(CountSound("Exit.wav"), 1);
}

}  // namespace
