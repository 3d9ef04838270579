/*
 * Checks the millisecond clocks, delays and date texts, mostly on a TFakeClock, which stands in
 * for the system clock during its lifetime and moves when told to or through Delay. MilliSecs
 * passes the time through MapTimerValue, while HPMillisecs counts from its first call. Tests on
 * the real clock assert bounds or patterns instead of exact values.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/Clock.h"

TEST(Clock, TimerValueMapping) {
  struct Case { int64_t timer; int expected; };
  const Case cases[] = {
      {0, 0},
      {5, 5},
      {2147483647, 2147483647},
      {(1ll << 31) + 5, 4},           // 2147483647 - (2^31 - 5)
      {(1ll << 31), -1},               // the one value that maps below 0
      {(1ll << 32) - 1, 2147483646},   // -1
  };
  // The casts keep the low 32 bits, so (1ll << 32) - 1 becomes -1. A negative v maps to 2147483647
  // + v, here 2147483646.
  for (const auto& c : cases)
    EXPECT_EQ(MapTimerValue(static_cast<int32_t>(static_cast<uint32_t>(c.timer))), c.expected) << c.timer;
}

TEST(Clock, MilliSecsReadsTheFakeClockThroughTheMapping) {
  TFakeClock clock(1000.9);
  EXPECT_EQ(MilliSecs(), 1000);
  clock.Advance(0.2);
  EXPECT_EQ(MilliSecs(), 1001);
  clock.Set((1ll << 31) + 5);
  EXPECT_EQ(MilliSecs(), 4);
  // 2^32 + 7 wraps to 7 in 32 bits, so the reading starts over.
  clock.Set((1ll << 32) + 7);
  EXPECT_EQ(MilliSecs(), 7);
}

TEST(Clock, HighResolutionClockStartsAtItsFirstCall) {
  TFakeClock clock(5000);
  EXPECT_EQ(HPMillisecs(), 0.0);
  clock.Advance(2.5);
  EXPECT_EQ(HPMillisecs(), 2.5);
  clock.Advance(-10);  // time does not run backwards
  EXPECT_EQ(HPMillisecs(), 2.5);
}

TEST(Clock, DelayMovesTheFakeClockOn) {
  TFakeClock clock(0);
  Delay(30);
  EXPECT_EQ(MilliSecs(), 30);
  Delay(0);
  Delay(-5);
  EXPECT_EQ(MilliSecs(), 30);
}

TEST(Clock, FakeClockPutsTheSystemClockBack) {
  double before = HPMillisecs();
  int ms = MilliSecs();
  {
    TFakeClock outer(1e9);
    {
      TFakeClock inner(7);
      EXPECT_EQ(MilliSecs(), 7);
    }
    EXPECT_EQ(MilliSecs(), 1000000000);
  }
  EXPECT_GE(HPMillisecs(), before);  // same origin as before the fake clocks
  EXPECT_GE(MilliSecs(), ms);
  EXPECT_LT(MilliSecs(), 1000000000);
}

TEST(Clock, SystemClockDelayWaits) {
  double start = HPMillisecs();
  Delay(3);
  EXPECT_GE(HPMillisecs() - start, 3.0);
}

TEST(Clock, DateAndTimeTexts) {
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 126 give Dec 2026.
  std::tm tm{};
  tm.tm_mday = 4;
  tm.tm_mon = 11;
  tm.tm_year = 126;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  EXPECT_EQ(FormatDate(tm), "04 Dec 2026");
  EXPECT_EQ(FormatTime(tm), "07:05:09");
  EXPECT_TRUE(std::regex_match(CurrentDate(), std::regex(R"(\d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4})")))
      << CurrentDate();
  EXPECT_TRUE(std::regex_match(CurrentTime(), std::regex(R"(\d\d:\d\d:\d\d)"))) << CurrentTime();
}
