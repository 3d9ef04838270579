// The real program as a game server on the outpost map (a copy of the
// staged installation started with "-server 1 -map ..."), joined over a real
// socket by a client made here through the client side of the network
// service. The client walks its avatar by input packets as a player's
// client does; what the server decided is read from its log: the exploder
// that comes for the player charges and bursts, a survivor asked to follow
// walks with the player into the camp and counts, and once the pit is open
// its trailer comes out leaving acid behind.
#include <regex>

#include "support/StagedServer.h"

namespace {

class StagedOutpost : public StagedServerTest {
 protected:
  std::string Prefix() const override { return "rfoutpost"; }
  int Count(const std::string& text) { return staged.Count(text); }
  std::string Tail() { return staged.Tail(); }

  // Walks from x0 to x1 along y at `speed` pixels a tenth of a second.
  void WalkEast(float x0, float x1, float y, float speed) {
    float x = x0;
    int last = 0;
    Pump(
        [&] {
          const int now = MilliSecs();
          if (now - last > 100) {
            last = now;
            x = std::min(x1, x + speed);
            StandAt(x, y, false);
          }
          return x >= x1;
        },
        60000, [] { TNetwork::Update(); });
  }
};

TEST_F(StagedOutpost, AnExploderBurstsASurvivorWalksIntoTheCampAndTheTrailerLeavesAcidOverARealSocket) {
  ASSERT_NO_FATAL_FAILURE(StartAndJoin("pak::Bin\\Maps\\outpost.map"));

  // The exploder in the hall comes for the player, charges and bursts.
  ASSERT_TRUE(StandUntil(150, 124, false, ") exploded", 1, 60000)) << "no exploder burst" << Tail();
  EXPECT_EQ(Count("Damaged Survivor"), 0);

  // Beside the west survivor (its feet at 304,124), holding interact for its three seconds.
  ASSERT_TRUE(StandUntil(282, 124, true, "interacted with object", 1, 15000)) << "the survivor never agreed" << Tail();
  // Walking slowly east the survivor keeps up, and the camp takes it in.
  WalkEast(282, 520, 124, 3);
  ASSERT_TRUE(StandUntil(520, 124, false, "reached safety", 1, 20000))
      << "the survivor was not rescued" << staged.Lines("Survivor") << Tail();
  std::smatch m;
  const std::string safe = staged.Find("reached safety");
  ASSERT_TRUE(std::regex_search(safe, m, std::regex("score (\\d+)"))) << safe;
  EXPECT_GE(std::stoi(m[1]), 5000) << safe;
  EXPECT_EQ(Count("reached safety"), 1);
  EXPECT_EQ(Count("lost its player"), 0);

  // The switch opens the pit; the trailer comes out for the player, leaving its acid.
  ASSERT_TRUE(StandUntil(264, 208, true, "interacted with object", 2, 15000)) << "the pit stayed shut" << Tail();
  ASSERT_TRUE(StandUntil(304, 180, false, "left acid of range 16", 1, 30000)) << "no acid" << Tail();
}

}  // namespace
