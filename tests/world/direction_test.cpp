/*
 * Checks how movement vectors and angles become direction codes, and the tables behind those
 * codes. The codes do not run around the compass: 0, 6, 3 and 7 are north, east, south and west,
 * and 1, 4, 5 and 2 the diagonals between them, clockwise from north-east. Positive y points
 * south.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/Random.h"
#include "world/MapFunctions.h"

namespace {

TEST(DirectionTest, DetermineDirection) {
  struct Case {
    int current;
    float vx, vy;
    int eight, expected;
  } cases[] = {
      {2, 0.05f, -0.05f, 1, 2},  // both components count as 0: keep
      {5, 0, 0, 1, 5},
      {0, 1, 1, 1, 4},
      {0, 1, -1, 1, 1},
      {0, -1, 1, 1, 5},
      {0, -1, -1, 1, 2},
      {0, -1, 0.05f, 1, 7},
      {0, 1, 0, 1, 6},
      {0, 0, 1, 1, 3},
      {4, 0, -1, 1, 0},
      {0, 1, 0, 0, 6},
      {0, -1, -0.2f, 0, 0},  // just above the leftward axis: north
      {0, -1, 0.2f, 0, 7},
      {0, 0, 1, 0, 3},
      {0, 0, -1, 0, 0},
      {3, 0, 0, 0, 6},  // no movement in four-way mode: east
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TEntity::DetermineDirection(c.current, c.vx, c.vy, c.eight), c.expected)
        << c.current << " " << c.vx << "," << c.vy << " eight=" << c.eight;
  }
}

// Plain differences are compared, so 350 is 35 away from 315 but 350 away from 0 and becomes
// north-west.
TEST(DirectionTest, NearestDirectionWithoutWrapAround) {
  struct Case {
    float angle;
    int dir8, dir4;
  } cases[] = {{0, 0, 0}, {20, 0, 0}, {25, 1, 0}, {44, 1, 0}, {46, 1, 6}, {90, 6, 6}, {181, 3, 3},
               {350, 2, 7}, {300, 2, 7}, {224, 5, 3}, {226, 5, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(AngleToDir8(c.angle), c.dir8) << c.angle;
    EXPECT_EQ(AngleToDir4(c.angle), c.dir4) << c.angle;
  }
  // The angle minus 180 is matched: 450 gives 270, west, while 100 gives -80, nearest to 0.
  struct Opposite {
    int angle, dir;
  } opposites[] = {{180, 0}, {0, 0}, {360, 3}, {270, 6}, {450, 7}, {100, 0}};
  for (const Opposite& o : opposites) EXPECT_EQ(AngleToOppositeDir4(o.angle), o.dir) << o.angle;
}

TEST(DirectionTest, TablesAndRandomCardinal) {
  EXPECT_EQ(DirectionAngles, (std::array<int, 8>{0, 45, 315, 180, 135, 225, 90, 270}));
  EXPECT_EQ(DirectionNames[0], "n");
  EXPECT_EQ(DirectionNames[2], "nw");
  EXPECT_EQ(DirectionNames[7], "w");
  // A fixed seed makes the 200 draws repeatable.
  SeedRnd(7);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RndDir4());
  EXPECT_EQ(seen, (std::set<int>{0, 3, 6, 7}));
}

}  // namespace
