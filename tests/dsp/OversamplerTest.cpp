/*
 * Checks an oversampler that raises the rate, hands the samples to a callback and brings them back
 * down, against a slow direct convolution. The tests call setup, then prepr with the prototype
 * filter, which returns the latency, and then procs in place on the channel buffers. A Tap passed
 * as the callback's context records what arrives at the raised rate and applies a plain gain, so
 * the expected output can be computed exactly. The cases vary the factor, phase layout, buffering,
 * mix and block length.
 */
#include "engine/dsp/CoreOvsm.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"

using naive::relerr;

namespace {

CoreHndl<CorePool> newPoolOversampler() { return CoreHndl<CorePool>(new CorePool()); }

// State shared with scaleCb through its context pointer. It accumulates over calls, so seen holds
// the whole raised-rate stream of channel 0 however procs cuts its blocks.
struct Tap {
  std::vector<double> seen;
  double scale = 1.0;
  int32_t calls = 0;
};

int32_t scaleCb(void* ctx, double** ch, int32_t n) {
  auto* t = static_cast<Tap*>(ctx);
  ++t->calls;
  // Recorded before scaling, so seen shows the input to the callback and not its result.
  t->seen.insert(t->seen.end(), ch[0], ch[0] + n);
  for (int32_t i = 0; i < n; ++i) {
    ch[0][i] *= t->scale;
    ch[1][i] *= t->scale;
  }
  // This count is what procs hands back, as the sub-block test relies on.
  return n;
}

// reference: upsample (zero-stuffed, filtered by the prototype, x up gain),
// scale, filter again and keep every factor-th sample (x down gain).
std::vector<double> reference(const std::vector<double>& x, const std::vector<double>& h, int32_t F, double scale,
                              double down) {
  std::vector<double> z(x.size() * F, 0.0);
  // With F = 4, x[1] lands at z[4] and z[1] to z[3] stay zero.
  for (size_t j = 0; j < x.size(); ++j) z[j * F] = x[j];
  std::vector<double> u;
  naive::convolve(z, h, u);
  // The callback's gain belongs here, between the two filter passes, because the callback runs at
  // the raised rate.
  for (auto& v : u) v *= 2.0 * scale;
  std::vector<double> v;
  naive::convolve(u, h, v);
  std::vector<double> y(x.size());
  for (size_t j = 0; j < x.size(); ++j) y[j] = v[j * F] * down;
  return y;
}

TEST(CoreOvsm, FactorOneIsTheIdentityAndMixesWithTheCopy) {
  CoreOvsm o(newPoolOversampler());
  Tap tap;
  tap.scale = 3.0;
  o.setup(2, 0, 0, 1, &scaleCb, &tap, 0, 0, 2, false, false, false, -1, 0);
  std::vector<double> h(8, 0.0);
  h[2] = 1.0;
  EXPECT_EQ(o.prepr(8, h.data()), 2 * 2 / 1);
  auto l = testsig::noise(256, 1), r = testsig::noise(256, 2);
  const auto l0 = l;
  double* ch[2] = {l.data(), r.data()};
  o.procs(ch, 256);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], l0[i] * 3.0);
  ASSERT_EQ(tap.seen, l0);  // the callback sees the input itself
  o.mix = 0.25;
  // Assigning a vector of equal size reuses the storage, so the pointers in ch stay valid. At mix
  // 0.25 an input of 1.0 gives 3 x 0.25 + 0.75 = 1.5.
  l = l0;
  o.procs(ch, 256);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], l0[i] * 3.0 * 0.25 + l0[i] * 0.75, 1e-15);
}

TEST(CoreOvsm, LatencyOfTheLargestTap) {
  CoreOvsm o(newPoolOversampler());
  o.setup(1, 0, 0, 4, nullptr, nullptr, 0, 0, 2, false, false, false, -1, 0);
  std::vector<double> h(64, 0.01);
  h[31] = 1.0;
  // The peak at tap 31 counts for both filter passes and is brought to the base rate: 2 * 31 / 4 =
  // 15 in integers. The down gain is 1 / (4 / 2) = 0.5.
  EXPECT_EQ(o.prepr(64, h.data()), 15);
  EXPECT_EQ(o.downGain(), 0.5);
}

TEST(CoreOvsm, PolyphaseUpAndDownMatchTheDirectForm) {
  struct Case {
    const char* label;
    int32_t F, phaseBlock;
    bool single, buffered;
    int32_t rsize;  // block mode when > 0
    int32_t call;
  } cases[] = {
      {"direct phases", 4, 0, false, false, 0, 37},
      {"single phase", 2, 0, true, false, 0, 50},
      {"engine phases zero latency", 4, 32, false, false, 0, 29},
      {"engine phases block mode", 4, 32, false, false, 64, 64},
      {"odd factor", 3, 0, false, false, 0, 41},
  };
  const auto h = testsig::noise(96, 3);
  const auto x = testsig::noise(900, 4);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.label);
    CoreOvsm o(newPoolOversampler());
    Tap tap;
    tap.scale = 0.5;
    o.setup(2, 0, 0, cs.F, &scaleCb, &tap, cs.phaseBlock, 0, 2, cs.single, cs.buffered, false, -1, 0);
    o.prepr(96, h.data());
    // Block mode is entered by this call, after prepr; the other cases keep taking calls of free
    // length.
    if (cs.rsize > 0) o.rsize(cs.rsize);
    EXPECT_EQ(o.blockMode(), cs.rsize > 0);
    std::vector<double> l = x, r = x;
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(cs.call)) {
      double* ch[2] = {l.data() + at, r.data() + at};
      // The last call is cut to what is left: 900 samples in calls of 29 end with a single sample,
      // and in calls of 64 with 4.
      o.procs(ch, static_cast<int32_t>(std::min<size_t>(cs.call, x.size() - at)));
    }
    // single phase filters with the whole prototype; polyphase with the
    // first (length / factor) x factor taps
    const int32_t used = cs.single ? 96 : 96 / cs.F * cs.F;
    const std::vector<double> hh(h.begin(), h.begin() + used);
    // The halving is in integers: factor 4 gives 0.5, while factors 2 and 3 both give 1.0.
    const double down = cs.F / 2 > 0 ? 1.0 / (cs.F / 2) : 0.0;
    const auto ref = reference(x, hh, cs.F, 0.5, down);
    if (cs.single) {
      // zero-stuffed path: up output j*F+l filters x then zeros; the same as
      // the reference
      EXPECT_LE(relerr(l, ref), 1e-9);
    } else {
      EXPECT_LE(relerr(l, ref), 1e-9);
    }
    // Both channels got the same input, so exact equality shows that neither disturbs the other's
    // filter state.
    EXPECT_EQ(l, r);
  }
}

TEST(CoreOvsm, BufferedPhasesAddTheirBlocks) {
  const auto h = testsig::noise(128, 5);
  const auto x = testsig::noise(1000, 6);
  CoreOvsm o(newPoolOversampler());
  Tap tap;
  o.setup(1, 0, 0, 2, &scaleCb, &tap, 16, 0, 2, false, true, false, -1, 2);
  const int32_t lat = o.prepr(128, h.data());
  // Up and down buffering add a block of 16 each. The last term is the filter peak, counted for
  // two passes and divided by the factor 2.
  EXPECT_EQ(lat, 16 + 16 + 2 * 0 + 2 * (std::max_element(h.begin(), h.end()) - h.begin()) / 2);
  std::vector<double> l = x, dummy(x.size());
  for (size_t at = 0; at < x.size(); at += 100) {
    double* ch[2] = {l.data() + at, dummy.data() + at};
    o.procs(ch, 100);
  }
  const auto ref = reference(x, h, 2, 1.0, 1.0);
  // The 32 is the two buffered blocks; the filter's own delay is already part of the reference.
  EXPECT_LE(relerr(l, ref, 32), 1e-9);
}

TEST(CoreOvsm, NoOutputLeavesTheInputAndLargeBlocksRunInSubBlocks) {
  CoreOvsm o(newPoolOversampler());
  Tap tap;
  // With a gain of zero, any callback result written back would wipe the input, so the equality
  // below proves nothing was.
  tap.scale = 0.0;
  o.setup(2, 0, 0, 8, &scaleCb, &tap, 0, 0, 2, false, false, true, -1, 0);
  const auto h = testsig::noise(64, 7);
  o.prepr(64, h.data());
  auto l = testsig::noise(5000, 8), r = testsig::noise(5000, 9);
  const auto l0 = l;
  double* ch[2] = {l.data(), r.data()};
  // 5000 splits into 2048, 2048 and 904, so the returned count is 904 x 8 = 7232.
  EXPECT_EQ(o.procs(ch, 5000), (5000 - 2 * 2048) * 8);  // the last sub-block's count
  EXPECT_EQ(tap.calls, 3);  // 5000 x 8 exceeds 16384: sub-blocks of 2048
  EXPECT_EQ(l, l0);
  EXPECT_EQ(tap.seen.size(), 5000u * 8);
}

TEST(CoreOvsm, MixZeroGivesTheDownsampledCopy) {
  const auto h = testsig::noise(64, 10);
  const auto x = testsig::noise(500, 11);
  CoreOvsm o(newPoolOversampler());
  Tap tap;
  tap.scale = 7.0;
  o.setup(2, 0, 0, 2, &scaleCb, &tap, 0, 0, 2, false, false, false, -1, 0);
  o.prepr(64, h.data());
  o.mix = 0.0;
  std::vector<double> l = x, r = x;
  double* ch[2] = {l.data(), r.data()};
  o.procs(ch, 500);
  // The gain of 7 must vanish entirely, so the reference uses scale 1. The unprocessed copy still
  // passes both filters, which keeps it in time with the processed signal when mixed.
  EXPECT_LE(relerr(l, reference(x, h, 2, 1.0, 1.0)), 1e-9);
}

}  // namespace
