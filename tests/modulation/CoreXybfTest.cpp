#include "engine/modulation/CoreXybf.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

std::vector<double> taken(CoreXybf& b, int32_t n) { return std::vector<double>(b.output(), b.output() + n); }

}  // namespace

// A producer writes slots; the consumer takes them lowest first.
TEST(CoreXybf, FirstTakeSequence) {
  CoreXybf b;
  EXPECT_EQ(b.first(), -1) << "inactive";
  const double a[3] = {1, 2, 3}, c[2] = {7, 8};
  b.write(2, a, 3);
  b.write(0, c, 2);
  EXPECT_TRUE(b.active());
  EXPECT_EQ(b.slots(), 3);
  ASSERT_EQ(b.first(), 0);
  ASSERT_EQ(b.take_(), 2);
  EXPECT_EQ(taken(b, 2), (std::vector<double>{7, 8}));
  EXPECT_EQ(b.rdpos, 0);
  EXPECT_EQ(b.take_(), 0) << "take_ clears the selection";
  ASSERT_EQ(b.first(), 2);
  b.write(2, c, 2);  // refilled between first and take_: the newer values
  ASSERT_EQ(b.take_(), 2);
  EXPECT_EQ(taken(b, 2), (std::vector<double>{7, 8}));
  EXPECT_EQ(b.first(), -1);
  EXPECT_FALSE(b.filled(2));
  EXPECT_EQ(b.length(2), 2) << "taking keeps the length";
}

TEST(CoreXybf, EdgeCases) {
  const double a[3] = {1, 2, 3};
  {
    CoreXybf b;
    EXPECT_EQ(b.take_(), 0) << "take_ without first";
    b.write(0, a, 0);
    b.write(-1, a, 3);
    b.write(0, a, -2);
    b.write(0, nullptr, 3);
    EXPECT_FALSE(b.active()) << "empty or bad writes change nothing";
    EXPECT_EQ(b.slots(), 0);
  }
  {
    CoreXybf b;
    b.reset(2);
    EXPECT_TRUE(b.active());
    EXPECT_EQ(b.first(), -1) << "reset slots are empty";
    b.write(5, a, 3);
    EXPECT_EQ(b.slots(), 6);
    for (int i = 2; i < 5; ++i) {
      EXPECT_FALSE(b.filled(i)) << i;
      EXPECT_EQ(b.length(i), 0) << i;
    }
    b.reset(-1);
    EXPECT_EQ(b.slots(), 6) << "negative reset ignored";
    b.reset(1);
    EXPECT_EQ(b.slots(), 1);
    EXPECT_FALSE(b.filled(0));
  }
  {
    CoreXybf b;
    b.write(0, a, 3);
    b.clear();
    b.reqst(0);
    EXPECT_EQ(b.first(), -1) << "cleared: requests ignored until reset or write";
    b.reset(1);
    b.reqst(3);  // never written: selected, takes nothing
    EXPECT_EQ(b.slots(), 4);
    ASSERT_EQ(b.first(), 3);
    EXPECT_EQ(b.take_(), 0);
    b.reqst(-1);
    EXPECT_EQ(b.first(), -1);
  }
  {
    // Shrunk by a reset between first and take_: nothing to take.
    CoreXybf b;
    b.write(4, a, 3);
    ASSERT_EQ(b.first(), 4);
    b.reset(1);
    EXPECT_EQ(b.take_(), 0);
  }
}

// A request re-marks a taken slot, whose last values are taken once more.
TEST(CoreXybf, RequestRepeatsLastBlock) {
  CoreXybf b;
  const double a[2] = {4, 5};
  b.write(1, a, 2);
  ASSERT_EQ(b.first(), 1);
  ASSERT_EQ(b.take_(), 2);
  b.reqst(1);
  ASSERT_EQ(b.first(), 1);
  ASSERT_EQ(b.take_(), 2);
  EXPECT_EQ(taken(b, 2), (std::vector<double>{4, 5}));
}

// Repeated pictures of no more values than before allocate nothing.
TEST(CoreXybf, SteadyPicturesAllocateNothing) {
  CoreXybf b;
  const double a[16] = {};
  b.reset(4);
  for (int i = 0; i < 4; ++i) b.write(i, a, 16);
  for (int i = 0; i < 4 && b.first() >= 0; ++i) b.take_();
  AllocGuard g;
  b.reset(4);
  for (int i = 0; i < 4; ++i) b.write(i, a, 8);
  for (int i = 0; i < 4 && b.first() >= 0; ++i) b.take_();
  g.disarm();
  EXPECT_LT(b.first(), 0) << "four takes empty four pictures";
  EXPECT_EQ(g.count(), 0) << g.report();
}
