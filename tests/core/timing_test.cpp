/*
 * Checks nested timing scopes and the by-name counts of TTrackMem against a fake clock, so elapsed
 * times are exact numbers rather than tolerances. Begin and finish calls pair up like a stack.
 * Both parts keep global state, which the fixture resets around each test.
 */
#include <gtest/gtest.h>

#include "core/Timing.h"

namespace {
class TimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTiming();
    TTrackMem::Reset();
    HPMillisecs();  // the fake clock's origin is its start
  }
  void TearDown() override {
    ResetTiming();
    TTrackMem::Reset();
  }
  // As a member, the clock is still alive when TearDown runs.
  TFakeClock _clock{0};
};
}  // namespace

TEST_F(TimingTest, FinishWithoutBeginReturnsZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(FinishTiming(), 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(TimingDepth(), 0);
}

TEST_F(TimingTest, NestedScopesReportInnerFirst) {
  testing::internal::CaptureStdout();
  BeginTiming("outer");
  _clock.Advance(5);
  BeginTiming("inner");
  _clock.Advance(2);
  EXPECT_EQ(FinishTiming(), 2.0f);
  _clock.Advance(1);
  // The outer scope includes the inner one: 5 + 2 + 1 = 8.
  EXPECT_EQ(FinishTiming(), 8.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "inner: 2.00000000ms\nouter: 8.00000000ms\n");
}

TEST_F(TimingTest, UnnamedOrInstantScopesPrintNothing) {
  testing::internal::CaptureStdout();
  BeginTiming("");
  _clock.Advance(3.5);
  EXPECT_EQ(FinishTiming(), 3.5f);
  BeginTiming("instant");
  EXPECT_EQ(FinishTiming(), 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Hours into a run, a scope of a quarter millisecond still measures as one.
TEST_F(TimingTest, KeepsSubMillisecondResolutionLateInARun) {
  _clock.Advance(3.6e7);  // ten hours
  BeginTiming("");
  _clock.Advance(0.25);
  EXPECT_EQ(FinishTiming(), 0.25f);
}

TEST_F(TimingTest, TrackMemCountsByNameWithoutCase) {
  TrackNew("TZombie");
  TrackNew("TZombie");
  TrackDelete("TZombie");
  TrackNew("tzombie");
  TrackDelete("TNeverSeen");
  TrackNew("TPlayer");
  ASSERT_EQ(TTrackMem::List().size(), 2u);
  EXPECT_EQ(TTrackMem::List()[0]->Name, "TZombie");
  // Two adds, one delete and an add in another spelling give 2. The first spelling names the
  // entry, and deleting an unknown name creates none.
  EXPECT_EQ(TTrackMem::List()[0]->Count, 2);
  testing::internal::CaptureStdout();
  TrackMemList();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TZombie - 2\nTPlayer - 1\n");
}
