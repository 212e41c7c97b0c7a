#include "engine/runtime/CoreStpw.h"

#include <gtest/gtest.h>

namespace {
uint64_t now = 1000;
uint64_t fakeClockStpw() { return now; }
}  // namespace

TEST(CoreStpw, AccumulatesTimeAndUnitsBetweenMarks) {
  now = 1000;
  CoreStpw w(&fakeClockStpw);
  w.mark(true);
  now += 3;
  w.mark(false, 512);
  EXPECT_DOUBLE_EQ(w.sum(), 3.0);
  EXPECT_EQ(w.count(), 512);
  now += 10;  // idle time between runs is not counted
  w.mark(true);
  now += 2;
  w.mark(false, 256);
  EXPECT_DOUBLE_EQ(w.sum(), 5.0);
  EXPECT_EQ(w.count(), 768);
  now += 4;  // a stop mark without a new start mark counts from the last one
  w.mark(false, 0);
  EXPECT_DOUBLE_EQ(w.sum(), 11.0);
}

TEST(CoreStpw, StopMarkBeforeAnyStartCountsFromConstruction) {
  now = 50;
  CoreStpw w(&fakeClockStpw);
  now = 57;
  w.mark(false, 1);
  EXPECT_DOUBLE_EQ(w.sum(), 7.0);
}

// Time measured elsewhere joins the sums without a clock reading: the
// start mark stays where it was.
TEST(CoreStpw, AddedTimeJoinsTheSums) {
  now = 100;
  CoreStpw w(&fakeClockStpw);
  w.mark(true);
  w.add(2.5, 64);
  now += 4;
  w.mark(false, 0);
  EXPECT_DOUBLE_EQ(w.sum(), 6.5);
  EXPECT_EQ(w.count(), 64);
}
