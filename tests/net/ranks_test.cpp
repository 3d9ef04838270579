/*
 * Feeds perk table text to TRankStatistic::ParseStats and checks the rows it appends to the shared
 * RankStatisticList, the descriptions made from them, and what LookupRankStatistics returns: one
 * row of a rank, or the rows up to that rank combined. The list outlives a test, so the fixture
 * clears it before and after each one. The last test reads its table from a pak archive instead of
 * a literal.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Pak.h"
#include "net/Ranks.h"

namespace {

class RanksTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRankStatistics(); }
  void TearDown() override { ResetRankStatistics(); }
};

// A row needs three non-empty pieces. The percentage is the factor itself times 100, not the gain:
// 1.25 reads +125% and 0.5 reads +50%. Fractions are cut off, so 1.05, held as about 1.04999995,
// reads 104. Zero gets a minus sign, as negative values do.
TEST_F(RanksTest, LinesOfTheTable) {
  struct TCase {
    const char* Line;
    int Rows;
    const char* Description;  // of the row when one was added
  };
  const TCase cases[] = {
      {"5, health, 1.25", 1, "+125% Health"},
      {"5, health", 0, ""},                      // two pieces
      {"5, health, 1.25, 2", 0, ""},             // four pieces
      {"; 5, health, 1.25", 0, ""},              // comment
      {"   ", 0, ""},
      {"7,Shotgun,1", 1, "Shotgun Available"},   // an unlock, as written
      {"10,credits,2.9", 1, "+2 Stat Points"},   // truncated
      {"3, damage, 1.05", 1, "+104% Damage"},    // single precision just below 1.05
      {"3, price, 0.5", 1, "+50% Price"},
      {"3, speed, -0.5", 1, "-50% Speed"},
      {"3, reloadspeed, 0", 1, "-0% Reload Speed"},
      {"3, xp, 1.1", 1, "xp Available"},
      {"3, none, 0", 0, ""},                     // dropped
      {"3, ,health, 1.2", 1, "+120% Health"},    // empty pieces are dropped
  };
  for (const TCase& c : cases) {
    ResetRankStatistics();
    EXPECT_EQ(TRankStatistic::ParseStats(c.Line), c.Rows) << c.Line;
    // This must stop the test on a mismatch, because the next check indexes the first row and an
    // empty list has none.
    ASSERT_EQ(static_cast<int>(RankStatisticList().size()), c.Rows) << c.Line;
    if (c.Rows) {
      EXPECT_EQ(RankStatisticList()[0]->GetDescription(), c.Description) << c.Line;
    }
  }
}

TEST_F(RanksTest, ARowIsNeutralInWhatItDoesNotSet) {
  // The two line endings are mixed on purpose, and the newline at the end must not add a third
  // row.
  TRankStatistic::ParseStats("5, health, 1.25\r\n7, Shotgun, 1\n");
  ASSERT_EQ(RankStatisticList().size(), 2u);
  const TRankStatistic& row = *RankStatisticList()[0];
  EXPECT_EQ(row.Rank, 5);
  EXPECT_EQ(row.Modifier, "health");
  EXPECT_FLOAT_EQ(row.HealthModifier, 1.25f);
  for (float f : {row.AmmoCapacityModifier, row.SpeedModifier, row.RateOfFireModifier, row.DamageModifier,
                  row.PriceModifier, row.ReloadSpeedModifier, row.XPModifier})
    EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(RankStatisticList()[1]->ExtraModifiers, std::vector<std::string>{"Shotgun"});
}

TEST_F(RanksTest, LookupsExactAndCumulative) {
  TRankStatistic::ParseStats("1, credits, 1\n2, health, 1.5\n2, Shotgun, 1\n3, health, 2\n3, credits, 2\n5, xp, 3\n");
  // Rank 4 has no row, so the exact lookup hands back a placeholder that carries the rank asked
  // for.
  EXPECT_EQ(LookupRankStatistics(4, 1, 0)->GetDescription(), "No Perks");
  EXPECT_EQ(LookupRankStatistics(4, 1, 0)->Rank, 4);
  EXPECT_EQ(LookupRankStatistics(2, 1, 0)->GetDescription(), "+150% Health");  // the rank's first row

  auto two = LookupRankStatistics(2, 0, 0);
  EXPECT_FLOAT_EQ(two->HealthModifier, 1.5f);  // rank 3 not merged
  EXPECT_EQ(two->Credits, 1);
  EXPECT_EQ(two->ExtraModifiers, std::vector<std::string>{"Shotgun"});
  // Factors multiply while credits add up: health is 1.5 * 2 = 3.0 and credits are 1 + 2 = 3.
  auto nine = LookupRankStatistics(9, 0, 0);
  EXPECT_FLOAT_EQ(nine->HealthModifier, 3.0f);
  EXPECT_EQ(nine->Credits, 3);
  EXPECT_FLOAT_EQ(nine->XPModifier, 1.0f);  // the xp factor does not carry into the sum

  // The cache holds the same sums; ranks from outside stay inside it.
  EXPECT_FLOAT_EQ(LookupRankStatistics(9, 0, 1)->HealthModifier, 3.0f);
  EXPECT_EQ(LookupRankStatistics(250, 0, 1), RankStatisticsCache()[99]);
  EXPECT_EQ(LookupRankStatistics(-4, 0, 1), RankStatisticsCache()[0]);
}

TEST_F(RanksTest, MissingTableLeavesTheListAsItWas) {
  // One row is loaded first, so that a failed load that emptied the list would show as a size of
  // 0.
  TRankStatistic::ParseStats("1, credits, 1");
  EXPECT_EQ(TRankStatistic::LoadStats("no such folder/Ranks.ini"), 0);
  EXPECT_EQ(RankStatisticList().size(), 1u);
}

// The table the game ships, read from the staged base archive as the
// engine's loading reads it.
TEST_F(RanksTest, StagedTableReads) {
  RegisterPakScheme();
  DisposeAllPakFiles();
  const std::string archive = std::string(ROTFALL_BINARY_DIR) + "/game/data/game.dat";
  ASSERT_TRUE(LoadPakFile(archive)) << archive;
  TRankStatistic::LoadStats("pak::Bin\\Config\\Ranks.ini");
  DisposeAllPakFiles();
  // The result of LoadStats is not looked at above, so this count is what catches a table that
  // failed to load.
  ASSERT_GT(RankStatisticList().size(), 20u);
  for (const RankStatisticRef& row : RankStatisticList()) {
    EXPECT_GE(row->Rank, 1);
    EXPECT_LE(row->Rank, 99);
  }
  auto top = LookupRankStatistics(99, 0, 0);
  EXPECT_GT(top->Credits, 10);
  EXPECT_GT(top->HealthModifier, 1.0f);
  EXPECT_EQ(LookupRankStatistics(10, 1, 0)->GetDescription(), "+104% Damage");  // 1.05 in single precision
}

}  // namespace
