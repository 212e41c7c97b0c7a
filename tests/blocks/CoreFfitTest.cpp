// The section fitter: peaking and shelving kernels fitted by frequency, gain
// and searched Q; a gain value at the middle fitted at the smallest
// significant gain; the gain value that means 0 dB; the normalisation; the
// bypass mode; and an empty analysis band refused.
#include "engine/blocks/CoreFfit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/blocks/FitRig.h"

namespace {

constexpr double kFfitRate = 48000.0;
constexpr int kLen = 4096;
constexpr int kSize = 8192;

// kernels: cut, flat and boost of the biquad kind at f, |g| dB, q (the
// neutral kernel at the middle is flat).
std::vector<std::vector<double>> kernels(int kind, double f, double g, double q) {
  return {fitrig::response(fitrig::rbj(kind, f, -std::fabs(g), q, kFfitRate), kLen), testsig::impulse<double>(kLen),
          fitrig::response(fitrig::rbj(kind, f, std::fabs(g), q, kFfitRate), kLen)};
}

CoreFfit::Settings settings(const fitrig::Entry& e, int kind) {
  CoreFfit::Settings s;
  s.channels = 2;
  s.rate = 48000;
  s.kind = kind;
  s.engine = e.engine;
  s.klen = kLen;
  s.asize = kSize;
  s.gainc = 0;
  s.freqc = 5;  // none
  s.gainprec = 0.05;
  s.defq = 0.7;
  s.epochs = 1.0;
  s.errorpc = 0.01;
  s.qstep = 0.25;
  s.hpf = 20.0;
  s.lpf = 20000.0;
  s.guard = 15.0;
  s.listening = CoreStrg("0;100");
  return s;
}

// finish: runs blocks until the Q search ends; false when it never does.
bool finish(CoreFfit& fit) {
  for (int i = 0; i < 200; ++i) {
    if (fit.qstep(256)) return true;
  }
  return false;
}

TEST(CoreFfit, FitsPeakingAndShelvingKernels) {
  struct Row {
    const char* label;
    int kind;
    double f, g, q;
  };
  const Row rows[] = {
      {"peak boost", 0, 1000.0, 6.0, 1.0},   {"peak cut", 0, 3000.0, -9.0, 2.0},
      {"wide peak", 0, 500.0, 12.0, 0.6},    {"low shelf boost", 3, 300.0, 8.0, 0.7},
      {"low shelf cut", 3, 800.0, -6.0, 0.7}, {"high shelf boost", 4, 4000.0, 6.0, 0.7},
      {"high shelf cut", 4, 2000.0, -10.0, 0.7},
  };
  const double bin = kFfitRate / kSize;
  for (const Row& r : rows) {
    fitrig::Entry e(kernels(r.kind, r.f, r.g, r.q), kLen);
    CoreFfit fit(e.pool, 0);
    ASSERT_EQ(fit.setup(settings(e, r.kind)), 0) << r.label;
    EXPECT_NEAR(fit.normalisation, 1.0, 1e-9) << r.label;
    fit.setcv(0, r.g > 0 ? 1.0 : 0.0, true);
    fit.refit();
    ASSERT_TRUE(finish(fit)) << r.label;
    EXPECT_NEAR(fit.frequency, r.f, bin) << r.label;
    EXPECT_NEAR(CoreFfit::dB(fit.gain), r.g, 0.1) << r.label;
    // The searched section's half-gain bandwidth against the kernel's.
    const double want = std::fabs(fit.peakfreq - fit.halffreq);
    std::vector<double> h(kSize, 0.0);
    h[0] = 1.0;
    fit.iirim(h.data());
    std::copy(h.begin(), h.end(), fit.abuf->chanl(0));
    double pf = 0, pg = 0, half = 0;
    ASSERT_GE(fit.anlyz(1.0, pf, pg, half), 0) << r.label;
    EXPECT_NEAR(std::fabs(pf - half), want, 0.01 * fit.peakfreq + bin) << r.label;
    // The channel sections carry the same design: one channel's impulse
    // response equals the analysis section's.
    std::vector<double> l(kSize, 0.0), rr(kSize, 0.0);
    l[0] = 1.0;
    double* ch[2] = {l.data(), rr.data()};
    for (int j = 0; j < kSize; j += 512) {
      double* b[2] = {ch[0] + j, ch[1] + j};
      fit.procs(b, 512);
    }
    for (int j = 0; j < kSize; ++j) ASSERT_NEAR(l[j], h[j], 1e-9) << r.label << " " << j;
  }
}

TEST(CoreFfit, MiddleGainUsesSmallestSignificantGain) {
  fitrig::Entry e(kernels(0, 2000.0, 9.0, 1.5), kLen);
  CoreFfit fit(e.pool, 0);
  ASSERT_EQ(fit.setup(settings(e, 0)), 0);
  fit.setcv(0, 0.5, true);  // the flat kernel
  fit.refit();
  // The frequency comes from the kernel at the smallest cut; the gain from
  // the real (flat) kernel at that bin.
  EXPECT_NEAR(fit.frequency, 2000.0, kFfitRate / kSize);
  EXPECT_NEAR(CoreFfit::dB(fit.gain), 0.0, 1e-6);
  EXPECT_EQ(fit.boost, 0);
  EXPECT_EQ(*e.engine->coords.at(1), 0.5);  // the real gain restored
}

TEST(CoreFfit, GainZeroDesignsZeroDecibels) {
  for (const double zero : {0.0, 0.25}) {
    fitrig::Entry e(kernels(0, 1500.0, 6.0, 1.0), kLen, 2);
    CoreFfit::Settings s = settings(e, 0);
    s.switchc = 1;
    s.gainzero = zero;
    CoreFfit fit(e.pool, 0);
    ASSERT_EQ(fit.setup(s), 0);
    fit.setcv(0, 0.25, true);
    fit.refit();
    if (zero != 0.0) {
      EXPECT_EQ(fit.gain, 1.0);
    } else {
      EXPECT_LT(CoreFfit::dB(fit.gain), -1.0);  // the blended cut
    }
    EXPECT_EQ(*e.engine->stepped.at(2), 0);  // the switch coordinate's flag cleared
  }
}

TEST(CoreFfit, NormalisationAndBypass) {
  // A kernel at half level: the neutral kernel normalises to 1.
  std::vector<double> half(kLen, 0.0);
  half[0] = 0.5;
  fitrig::Entry e({half}, kLen, 1, 3);
  CoreFfit::Settings s = settings(e, 0);
  s.offset = 3;
  CoreFfit fit(e.pool, 0);
  ASSERT_EQ(fit.setup(s), 0);
  EXPECT_NEAR(fit.normalisation, 2.0, 1e-12);
  // Listening value 100: the reference is an impulse of 1 / normalisation at
  // the offset and the sections pass the input.
  fit.setcv(1, 1.0, true);
  EXPECT_EQ(fit.mode, 100);
  std::vector<double> ref(16, 9.0);
  fit.firrf(ref.data(), 16);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(ref[j], j == 3 ? 0.5 : 0.0) << j;
  std::vector<double> l = testsig::noise<double>(64, 3), r = testsig::noise<double>(64, 4);
  const std::vector<double> l0 = l, r0 = r;
  double* ch[2] = {l.data(), r.data()};
  fit.procs(ch, 64);
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);

  // No bin above the reference frequency: normalisation 1.
  s.lpf = 800.0;
  CoreFfit low(e.pool, 1);
  ASSERT_EQ(low.setup(s), 0);
  EXPECT_EQ(low.normalisation, 1.0);
  // An empty analysis band is refused.
  s.hpf = 900.0;
  CoreFfit empty(e.pool, 2);
  EXPECT_EQ(empty.setup(s), -1);
  empty.setcv(0, 1.0, true);
  empty.refit();  // nothing to analyse: no crash
}

}  // namespace
