/*
 * Checks the random numbers against fixed outputs and against the bounds that each call keeps.
 * Most tests own a TRandom with a fixed seed, while the sequence test goes through the shared
 * generator behind SeedRnd, Rand and Rnd and so has to seed it before each run it compares.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

#include "platform/Random.h"

TEST(Random, GeneratorIsSplitMix64) {
  TRandom random(0);
  EXPECT_EQ(random.Next64(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(random.Next64(), 0x6E789E6AA1B965F4ull);
}

TEST(Random, SameSeedGivesTheSameSequence) {
  SeedRnd(4242);
  EXPECT_EQ(RndSeed(), 4242);
  std::vector<double> first;
  for (int i = 0; i < 10; ++i) first.push_back(Rand(0, 1000) + Rnd());
  SeedRnd(4242);
  std::vector<double> second;
  for (int i = 0; i < 10; ++i) second.push_back(Rand(0, 1000) + Rnd());
  EXPECT_EQ(first, second);
  SeedRnd(4243);
  std::vector<double> other;
  for (int i = 0; i < 10; ++i) other.push_back(Rand(0, 1000) + Rnd());
  EXPECT_NE(first, other);
}

TEST(Random, RandIncludesBothBoundsInEitherOrder) {
  TRandom random(7);
  struct Case { int a, b, low, high; };
  const Case cases[] = {{1, 3, 1, 3}, {5, 2, 2, 5}, {-2, 2, -2, 2}, {7, 7, 7, 7}};
  for (const auto& c : cases) {
    // With at most five values in a range, 2000 draws practically cannot miss one, so {5, 2} must
    // show 2, 3, 4 and 5.
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(random.Rand(c.a, c.b));
    EXPECT_EQ(*seen.begin(), c.low);
    EXPECT_EQ(*seen.rbegin(), c.high);
    EXPECT_EQ(static_cast<int>(seen.size()), c.high - c.low + 1);
  }
  for (int i = 0; i < 1000; ++i) {
    int r = random.Rand(INT_MIN, INT_MAX);
    (void)r;  // the whole range must not overflow
  }
}

TEST(Random, RndExcludesTheUpperBound) {
  TRandom random(99);
  for (int i = 0; i < 10000; ++i) {
    double r = random.Rnd();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    double s = random.Rnd(2.0, 4.0);
    ASSERT_GE(s, 2.0);
    ASSERT_LT(s, 4.0);
    // The excluded end is the second argument even when it is the lower one.
    double t = random.Rnd(4.0, 2.0);
    ASSERT_GT(t, 2.0);
    ASSERT_LE(t, 4.0);
  }
  EXPECT_EQ(random.Rnd(3.0, 3.0), 3.0);
  // A span too small to hold a value strictly below b still never gives b.
  double b = std::nextafter(1.0, 2.0);
  // b is the next double after 1.0, which leaves 1.0 as the only allowed result.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(random.Rnd(1.0, b), 1.0);
}
