// The campaign's maps on the real program as a game server (the staged
// installation started with "-server 1 -map ..."), joined over a real
// socket by a client made here that walks its avatar by input packets; what
// the server decided is read from its log. The objective maps are played
// from the start to their exit; the wave maps start their waves.
#include "support/StagedServer.h"

namespace {

class StagedCampaign : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfcampaign"; }
  int Count(const std::string& text) { return staged.Count(text); }
  std::string Tail() { return staged.Tail(20); }
  // Every error and warning the server logged.
  std::string Errors() { return staged.Lines("[ERROR]") + staged.Lines("[WARNING]"); }
};

// Waves come from the map's zones once a player is in; the map script runs
// beside the mode without an error.
TEST_F(StagedCampaign, TheFreightYardRunsItsWaves) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\yard.map"));
  ASSERT_TRUE(StandUntil(528, 520, false, "Syncing flag \"wave.phase\" To \"1\".", 1, 40000))
      << "wave 1 never began" << Tail();
  EXPECT_EQ(Errors(), "");
}

TEST_F(StagedCampaign, TheFoundryRunsItsWaves) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\foundry.map"));
  ASSERT_TRUE(StandUntil(176, 176, false, "Syncing flag \"wave.phase\" To \"1\".", 1, 40000))
      << "wave 1 never began" << Tail();
  EXPECT_EQ(Errors(), "");
}

// The key, the sluice's lock, the blue card and its door, the outfall: then
// the exit works and leads to the next map.
TEST_F(StagedCampaign, TheSewersArePlayedToTheExit) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\sewers.map"));
  ASSERT_TRUE(StandUntil(608, 152, false, "of Type TKeyPickup.", 1, 40000)) << "the key was never taken" << Tail();
  ASSERT_TRUE(StandUntil(792, 296, true, "interacted with object", 1, 15000)) << "the lock never opened" << Tail();
  ASSERT_TRUE(StandUntil(544, 488, false, "of Type TKeycardPickup.", 1, 5000)) << "no blue card" << Tail();
  ASSERT_TRUE(StandUntil(176, 736, true, "interacted with object", 2, 10000)) << "the pump door stayed shut" << Tail();
  // The exit stays shut until the outfall is reached.
  StandUntil(880, 960, true, "Changing map to foundry", 1, 2500);
  EXPECT_EQ(Count("Changing map to foundry"), 0) << "the exit worked before the last objective";
  ASSERT_TRUE(StandUntil(880, 888, false, " fired.", 1, 5000)) << "the outfall never fired" << Tail();
  ASSERT_TRUE(StandUntil(880, 960, true, "Changing map to foundry", 1, 15000)) << "the exit never led on" << Tail();
  EXPECT_EQ(Errors(), "");
}

// The beacon's switch and the helipad: then the exit leads on.
TEST_F(StagedCampaign, TheRooftopsArePlayedToTheExit) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\rooftops.map"));
  ASSERT_TRUE(StandUntil(888, 104, true, "interacted with object", 1, 40000)) << "the beacon was never lit" << Tail();
  ASSERT_TRUE(StandUntil(880, 888, false, " fired.", 1, 5000)) << "the helipad never fired" << Tail();
  ASSERT_TRUE(StandUntil(880, 960, true, "Changing map to lab", 1, 15000)) << "the exit never led on" << Tail();
  EXPECT_EQ(Errors(), "");
}

}  // namespace
