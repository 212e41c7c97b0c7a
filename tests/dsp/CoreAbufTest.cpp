/*
 * Checks a pooled multichannel sample buffer through its public calls: sizing, copying, shifting,
 * gain, float conversion and capture from raw channel arrays. Most tests make a fresh pool, build
 * buffers on it, write a known ramp, run one operation and compare a whole channel with the
 * expected samples. The pool's allocated amount serves as the second witness, showing whether
 * blocks went back on a resize, a failure or destruction.
 */
#include "engine/dsp/CoreAbuf.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime/CoreAnsx.h"
#include "kernels/TvArBr01/TvArBr01.h"

namespace {

CoreHndl<CorePool> newPoolAbuf() { return CoreHndl<CorePool>(new CorePool()); }

// fill: channel c holds c * 10 + 1, c * 10 + 2, ...
void fill(CoreAbuf& b) {
  // The + 1 keeps every filled sample above zero, so a cleared sample can't be mistaken for a
  // filled one.
  for (int16_t c = 0; c < b.channels(); ++c)
    for (int32_t k = 0; k < b.samples(); ++k) b.chanl(c)[k] = c * 10 + k + 1;
}

// Copies the channel out for comparison; c must be in range, since chanl gives null outside it.
std::vector<double> chan(const CoreAbuf& b, int16_t c) { return {b.chanl(c), b.chanl(c) + b.samples()}; }

TEST(CoreAbuf, EmptyAndSizedBuffers) {
  CoreAbuf e;
  EXPECT_EQ(e.channels(), 0);
  EXPECT_EQ(e.samples(), 0);
  EXPECT_FALSE(e.pool().valid());
  EXPECT_EQ(e.chanl(0), nullptr);

  auto pool = newPoolAbuf();
  CoreAbuf b(pool, 5, 3);
  // One reference is the local handle, the other is held by the buffer.
  EXPECT_EQ(pool.count(), 2);
  EXPECT_NE(b.chanl(2), nullptr);
  EXPECT_EQ(b.chanl(3), nullptr);
  EXPECT_EQ(b.chanl(-1), nullptr);
  for (int16_t c = 0; c < 3; ++c) EXPECT_EQ(chan(b, c), std::vector<double>(5, 0.0));
}

TEST(CoreAbuf, ResizeReturnsBlocksAndZeroes) {
  auto pool = newPoolAbuf();
  {
    CoreAbuf b(pool, 64, 2);
    const int64_t held = pool->allocated();
    EXPECT_GT(held, 0);
    fill(b);
    // An unchanged size still clears the samples, while the amount held stays the same.
    b.resze(pool, 64, 2);
    EXPECT_EQ(pool->allocated(), held);
    EXPECT_EQ(chan(b, 1), std::vector<double>(64, 0.0));
    b.resze(pool, 0, 0);
    EXPECT_EQ(b.channels(), 0);
  }
  EXPECT_EQ(pool->allocated(), 0);
}

TEST(CoreAbuf, ResizeToAnotherPoolGivesBlocksBackToTheFirst) {
  auto a = newPoolAbuf();
  auto b = newPoolAbuf();
  CoreAbuf buf(a, 100, 2);
  buf.resze(b, 10, 1);
  EXPECT_EQ(a->allocated(), 0);
  EXPECT_GT(b->allocated(), 0);
}

TEST(CoreAbuf, FailedResizeLeavesNoChannels) {
  auto pool = newPoolAbuf();
  CoreAbuf b(pool, 16, 2);
  pool->limit(1, true);  // the second block of the new size is refused at once
  aml8uFailNext(0);
  EXPECT_THROW(b.resze(pool, 16, 4), CoreAnsx);
  EXPECT_EQ(b.channels(), 0);
  EXPECT_EQ(b.samples(), 0);
  EXPECT_EQ(b.chanl(0), nullptr);
  EXPECT_EQ(pool->allocated(), 0);
}

TEST(CoreAbuf, CopyTakesTheSharedLength) {
  auto pool = newPoolAbuf();
  CoreAbuf a(pool, 4, 2), shortb(pool, 2, 2);
  fill(shortb);
  // The request for 100 is cut to shortb's 2 samples; the last two of a keep their zeros.
  a.copyn(100, shortb);
  EXPECT_EQ(chan(a, 1), (std::vector<double>{11, 12, 0, 0}));
  CoreAbuf c(pool, 3, 2);
  fill(a);
  c.copy_(a);
  EXPECT_EQ(chan(c, 0), (std::vector<double>{1, 2, 3}));
}

TEST(CoreAbuf, ShiftTable) {
  struct Case {
    int32_t n;
    std::vector<double> want;
  } cases[] = {{2, {0, 0, 1, 2}}, {-1, {2, 3, 4, 0}}, {4, {0, 0, 0, 0}}, {-4, {0, 0, 0, 0}},
               {0, {1, 2, 3, 4}}, {-7, {0, 0, 0, 0}}, {INT32_MIN, {0, 0, 0, 0}}};
  auto pool = newPoolAbuf();
  for (const auto& c : cases) {
    CoreAbuf b(pool, 4, 2);
    fill(b);
    b.shift(c.n);
    EXPECT_EQ(chan(b, 0), c.want) << c.n;
  }
}

TEST(CoreAbuf, GainAndFloatConversions) {
  auto pool = newPoolAbuf();
  CoreAbuf b(pool, 4, 1);
  for (int k = 0; k < 4; ++k) b.chanl(0)[k] = 1;
  const double g[] = {2, 3};
  // Two gains applied from sample 1 on: samples 0 and 3 stay 1.
  b.mulvc(g, 2, 1);
  EXPECT_EQ(chan(b, 0), (std::vector<double>{1, 2, 3, 1}));

  float src[] = {9, 9, 0.5f, 1.5f, 2.5f, 9};
  float* srcs[] = {src};
  // Reads 3 floats from source index 2 into the buffer's start, so sample 3 keeps its 1.
  b.frflt(srcs, 3, 2);
  EXPECT_EQ(chan(b, 0), (std::vector<double>{0.5, 1.5, 2.5, 1}));
  float dst[6] = {};
  float* dsts[] = {dst};
  b.chanl(0)[0] = 0.1;
  // Here the offset applies to the destination: samples 0 and 1 land in dst[3] and dst[4].
  b.toflt(dsts, 2, 3);
  EXPECT_EQ(dst[3], 0.1f);
  EXPECT_EQ(dst[4], 1.5f);
  EXPECT_EQ(dst[0], 0.0f);
}

TEST(CoreAbuf, CaptureResizesOnlyWhenTooSmall) {
  auto pool = newPoolAbuf();
  CoreAbuf t(pool, 8, 2);
  fill(t);
  float l[] = {5, 6}, r[] = {7, 8};
  float* src[] = {l, r};
  abufcpyf(2, src, 2, 2, t);
  EXPECT_EQ(t.samples(), 8);
  EXPECT_EQ(chan(t, 1), (std::vector<double>{7, 8, 13, 14, 15, 16, 17, 18}));

  double d0[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  double* dsrc[] = {d0, d0, d0};
  abufcpyd(3, dsrc, 10, 1, t);
  EXPECT_EQ(t.samples(), 10);
  EXPECT_EQ(t.channels(), 3);
  EXPECT_EQ(t.chanl(0)[9], 10);
  EXPECT_EQ(t.chanl(1)[9], 0);  // contents lost on the resize, channel 1 not copied
}

}  // namespace
