/*
 * Tests two stereo processors used through opaque handles: an oversampler that hands oversampled
 * blocks to a callback, and a peak limiter. The wrappers Ovs and Lim create a handle, feed it a
 * long signal in short calls and free it at scope end. Processing is in place, so after a run the
 * input vectors hold the output. Filter and gain state lives in the handle between calls, which is
 * why tests that need a fresh start build a new wrapper.
 */
#include "kernels/TvExBr00/TvExBr00.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

// Leaves the oversampled block as it is, so the output shows the response of the up and down path
// alone.
int32_t identity(void*, double**, int32_t) { return 0; }

// Keeps a copy of channel 0 of every oversampled block it sees.
int32_t capture(void* ctx, double** ch, int32_t n) {
  // ctx must point to a vector of doubles that outlives its use by the handle. Blocks are
  // appended, so call boundaries vanish from the record.
  auto* v = static_cast<std::vector<double>*>(ctx);
  v->insert(v->end(), ch[0], ch[0] + n);
  return 0;
}

// Owns the handle, so it must not be copied, or it would be freed twice. The creation result is
// not kept; a failure shows as a null h.
struct Ovs {
  void* h = nullptr;
  Ovs(int32_t channels, int32_t frames, int32_t factor, extrbridge_block cb = &identity, void* ctx = nullptr) {
    extrbridge_hovri(&h, channels, frames, 48000, factor, cb, ctx);
  }
  ~Ovs() { extrbridge_hovrf(h); }
  // Runs a stereo signal through in calls of `step` frames.
  void run(std::vector<double>& l, std::vector<double>& r, int32_t step) {
    // The last call takes what is left: 1000 frames in steps of 300 go as 300, 300, 300 and 100.
    // The length comes from l, so r must be at least as long.
    for (size_t at = 0; at < l.size(); at += static_cast<size_t>(step)) {
      double* ch[2] = {l.data() + at, r.data() + at};
      extrbridge_hovrp(h, ch, static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(step), l.size() - at)));
    }
  }
};

// One unscaled Fourier sum at a single frequency. For an impulse response it is the gain itself;
// for a tone it grows with the length, so only ratios are useful.
double magnitudeAt(const std::vector<double>& x, double cyclesPerSample) {
  std::complex<double> s = 0.0;
  for (size_t i = 0; i < x.size(); ++i)
    s += x[i] * std::polar(1.0, -2.0 * testsig::kPi * cyclesPerSample * static_cast<double>(i));
  return std::abs(s);
}

struct DelayCase {
  const char* label;
  int32_t factor;
  int32_t delay;
};

TEST(TvExBr00Oversampler, ImpulseLeavesAtTheFixedDelayWithALinearPhaseResponse) {
  const DelayCase cases[] = {{"F1", 1, 0}, {"F2", 2, 6}, {"F4", 4, 7}, {"F8", 8, 7}, {"F3", 3, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Ovs o(2, 64, c.factor);
    ASSERT_NE(o.h, nullptr);
    std::vector<double> l(512, 0.0), r(512, 0.0);
    // Impulses at different places and of opposite sign keep the channels apart. With factor 2 and
    // delay 6 the peaks must land at 106 and 206, counted in base-rate samples.
    l[100] = 1.0;
    r[200] = -1.0;
    o.run(l, r, 64);
    const auto peak = std::max_element(l.begin(), l.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - l.begin(), 100 + c.delay);
    const auto peakR = std::max_element(r.begin(), r.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peakR - r.begin(), 200 + c.delay);
    // Linear phase: the response is symmetric about its centre.
    for (int k = 1; k < 12; ++k) EXPECT_NEAR(l[static_cast<size_t>(100 + c.delay - k)], l[static_cast<size_t>(100 + c.delay + k)], 1e-12) << k;
    // The sum of an impulse response is its gain at zero frequency, which must be 1.
    double dc = 0.0;
    for (double v : l) dc += v;
    EXPECT_NEAR(dc, 1.0, 1e-9);
  }
}

// Passband ripple of the whole chain and rejection of the first image in the
// oversampled signal, recorded as test properties.
TEST(TvExBr00Oversampler, RippleAndImageRejection) {
  for (int32_t F : {2, 4, 8}) {
    SCOPED_TRACE(F);
    std::vector<double> seen;
    Ovs o(2, 256, F, &capture, &seen);
    std::vector<double> l(2048, 0.0), r(2048, 0.0);
    l[0] = 1.0;
    o.run(l, r, 256);
    // Chain response up to 0.2 and up to 0.4 of the base rate.
    double lo20 = 0.0, hi20 = -1e9, lo40 = 0.0, hi40 = -1e9;
    // l now holds the impulse response. The lows start at 0 dB, so the spread always includes
    // unity gain: a band between 0.1 and 0.2 dB would count as 0.2.
    for (double f = 0.0; f <= 0.4; f += 0.005) {
      const double db = 20.0 * std::log10(magnitudeAt(l, f));
      if (f <= 0.2) lo20 = std::min(lo20, db), hi20 = std::max(hi20, db);
      lo40 = std::min(lo40, db), hi40 = std::max(hi40, db);
    }
    // Image of a 0.1 tone in the up path: at 1 - 0.1 of the base rate.
    std::vector<double> tl(2048), tr(2048, 0.0);
    for (size_t i = 0; i < tl.size(); ++i) tl[i] = std::sin(2.0 * testsig::kPi * 0.1 * static_cast<double>(i));
    // Drops the blocks captured during the impulse run, leaving only the tone.
    seen.clear();
    o.run(tl, tr, 256);
    // Skips the first 64 base-rate frames, F samples each, to keep the filter's start-up out of
    // the measurement.
    std::vector<double> steady(seen.begin() + 64 * F, seen.end());
    // Frequencies are per oversampled sample, hence the division by F: for F = 4 the image is at
    // 0.225 and the tone at 0.025. The ratio cancels length and tone level.
    const double image = 20.0 * std::log10(magnitudeAt(steady, 0.9 / F) / magnitudeAt(steady, 0.1 / F));
    char key[48];
    std::snprintf(key, sizeof key, "F%d_ripple_0.2_dB", F);
    RecordProperty(key, hi20 - lo20);
    std::snprintf(key, sizeof key, "F%d_ripple_0.4_dB", F);
    RecordProperty(key, hi40 - lo40);
    std::snprintf(key, sizeof key, "F%d_image_dB", F);
    RecordProperty(key, image);
    std::printf("F=%d ripple 0..0.2 fs %.4f dB, 0..0.4 fs %.3f dB, image of 0.1 fs %.1f dB\n", F, hi20 - lo20,
                hi40 - lo40, image);
    EXPECT_LT(hi20 - lo20, 0.5);
    EXPECT_LT(image, -40.0);
  }
}

TEST(TvExBr00Oversampler, AnyCallLengthGivesTheSameSignal) {
  const auto src = testsig::noise(1000, 7);
  std::vector<double> ref = src, refR = src;
  {
    Ovs o(2, 64, 4);
    o.run(ref, refR, 1);
  }
  // 65 and 300 are more than the 64 frames given at creation, so longer calls must work too, with
  // results exactly equal to one frame at a time.
  for (int32_t step : {7, 64, 65, 300}) {
    SCOPED_TRACE(step);
    std::vector<double> l = src, r = src;
    Ovs o(2, 64, 4);
    o.run(l, r, step);
    EXPECT_EQ(l, ref);
  }
}

TEST(TvExBr00Oversampler, BadArgumentsGiveANullHandleAndNullIsHarmless) {
  struct Bad {
    const char* label;
    int32_t channels, frames, factor;
    extrbridge_block cb;
  };
  // Each row spoils one argument of an otherwise accepted set, so a refusal can be put down to
  // that argument.
  const Bad bad[] = {{"no channels", 0, 64, 2, &identity},  {"too many channels", 65, 64, 2, &identity},
                     {"no frames", 2, 0, 2, &identity},     {"factor 0", 2, 64, 0, &identity},
                     {"factor too big", 2, 64, 17, &identity}, {"no callback", 2, 64, 2, nullptr}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.label);
    // Starts non-null, so the null seen afterwards must have been written by the failing call.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(extrbridge_hovri(&h, b.channels, b.frames, 48000, b.factor, b.cb, nullptr), -1);
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(extrbridge_hovri(nullptr, 2, 64, 48000, 2, &identity, nullptr), -1);
  std::vector<double> l(8, 0.5), r(8, 0.5);
  double* ch[2] = {l.data(), r.data()};
  extrbridge_hovrp(nullptr, ch, 8);
  extrbridge_hovrf(nullptr);
  EXPECT_EQ(l, std::vector<double>(8, 0.5));
}

struct Lim {
  void* h = nullptr;
  Lim(int32_t factor, uint8_t option = 0) { extrbridge_hlmti(&h, 2, 64, 48000, factor, option); }
  ~Lim() { extrbridge_hlmtf(h); }
  void controls(double ceilingDb, double link, double gainDb, double releaseMs) {
    extrbridge_hlmtr(h, nullptr, 0.0, ceilingDb, link, gainDb, releaseMs, 0.0);
  }
  void run(std::vector<double>& l, std::vector<double>& r, int32_t step = 64) {
    for (size_t at = 0; at < l.size(); at += static_cast<size_t>(step)) {
      double* ch[2] = {l.data() + at, r.data() + at};
      extrbridge_hlmtp(h, ch, static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(step), l.size() - at)), nullptr);
    }
  }
  double gainDb() const {
    // No test expects a reading of 1 dB, so a call that left g unwritten would be noticed.
    double g = 1.0;
    extrbridge_hlmtg(h, &g);
    return g;
  }
};

// Loud noise with isolated spikes.
std::vector<double> loud(uint32_t seed) {
  auto v = testsig::noise(6000, seed, 1.5);
  // The step 977 is odd, so the spikes alternate in sign: -8 at 300, +8 at 1277. Both channels get
  // them at the same samples.
  for (size_t i = 300; i < v.size(); i += 977) v[i] = (i % 2 ? 8.0 : -8.0);
  return v;
}

TEST(TvExBr00Limiter, NoOutputAboveTheCeiling) {
  struct Case {
    const char* label;
    int32_t factor;
    uint8_t option;
    double ceiling, link, gain, release;
  };
  const Case cases[] = {{"direct linked", 1, 0, 0.0, 1.0, 0.0, 50.0},   {"direct unlinked", 1, 0, -3.0, 0.0, 6.0, 5.0},
                        {"ahead linked", 4, 0, -1.0, 1.0, 0.0, 50.0},   {"ahead half link", 2, 0, -6.0, 0.5, 12.0, 1.0},
                        {"ahead clip option", 4, 1, -0.1, 0.0, 3.0, 0.1}, {"direct clip option", 1, 1, -12.0, 1.0, 0.0, 200.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Lim lim(c.factor, c.option);
    ASSERT_NE(lim.h, nullptr);
    lim.controls(c.ceiling, c.link, c.gain, c.release);
    auto l = loud(1), r = loud(2);
    // Calls of 37 frames put the spikes at varying places within a call.
    lim.run(l, r, 37);
    const double ceil = std::pow(10.0, c.ceiling / 20.0);
    // With the option set the ceiling must hold exactly; otherwise a relative 1e-12 is allowed for
    // rounding in the gain product.
    const double slack = c.option ? 0.0 : ceil * 1e-12;
    double most = 0.0;
    for (size_t i = 0; i < l.size(); ++i) most = std::max({most, std::fabs(l[i]), std::fabs(r[i])});
    EXPECT_LE(most, ceil + slack);
    EXPECT_GT(most, 0.5 * ceil);  // it limits, it does not mute
  }
}

TEST(TvExBr00Limiter, QuietSignalPassesDelayedByTheLookAhead) {
  for (auto [factor, delay] : {std::pair{1, 0}, std::pair{2, 6}, std::pair{4, 6}}) {
    SCOPED_TRACE(factor);
    Lim lim(factor);
    // No controls are set, so this also checks that the settings a new handle starts with leave a
    // 0.5 level signal alone.
    const auto src = testsig::noise(500, 3, 0.5);
    auto l = src, r = src;
    lim.run(l, r, 50);
    for (size_t i = 0; i < src.size(); ++i)
      ASSERT_DOUBLE_EQ(l[i], i < static_cast<size_t>(delay) ? 0.0 : src[i - static_cast<size_t>(delay)]) << i;
    EXPECT_DOUBLE_EQ(lim.gainDb(), 0.0);
  }
}

TEST(TvExBr00Limiter, GainReadingFollowsTheReduction) {
  Lim lim(1);
  lim.controls(0.0, 1.0, 0.0, 10.0);
  // Both channels have magnitude 2 against a ceiling of 1, so each needs a gain of one half: 20
  // log10(0.5) = -6.0206 dB.
  std::vector<double> l(2000, 2.0), r(2000, -2.0);
  lim.run(l, r);
  EXPECT_NEAR(lim.gainDb(), -6.0206, 1e-4);
  std::vector<double> zl(48000, 0.0), zr(48000, 0.0);
  lim.run(zl, zr);
  EXPECT_GT(lim.gainDb(), -0.001);  // recovered after a second of silence
}

TEST(TvExBr00Limiter, BadArgumentsGiveANullHandleAndNullIsHarmless) {
  struct Bad {
    const char* label;
    int32_t channels, frames, rate, factor;
  };
  const Bad bad[] = {{"one channel", 1, 64, 48000, 1}, {"no frames", 2, 0, 48000, 1},
                     {"no rate", 2, 64, 0, 1},         {"factor 0", 2, 64, 48000, 0},
                     {"factor too big", 2, 64, 48000, 99}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.label);
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(extrbridge_hlmti(&h, b.channels, b.frames, b.rate, b.factor, 0), -1);
    EXPECT_EQ(h, nullptr);
  }
  // 3.0 is far above the -6 dB ceiling requested below, so any processing through the null handle
  // would change the samples.
  std::vector<double> l(8, 3.0), r(8, 3.0);
  double* ch[2] = {l.data(), r.data()};
  double g = 5.0;
  extrbridge_hlmtr(nullptr, nullptr, 0.0, -6.0, 1.0, 0.0, 50.0, 0.0);
  extrbridge_hlmtp(nullptr, ch, 8, nullptr);
  extrbridge_hlmtg(nullptr, &g);
  extrbridge_hlmtf(nullptr);
  EXPECT_EQ(l, std::vector<double>(8, 3.0));
  EXPECT_EQ(g, 5.0);
}

TEST(TvExBr00, ProcessingAllocatesNothing) {
  // Both handles are built before the guarded calls, as creation may allocate. The 200 frames
  // exceed the 64 given at creation, so long calls may not grow buffers either. The oversampler
  // keeps the identity callback, since capture grows a vector.
  Lim lim(4);
  Ovs o(2, 64, 4);
  std::vector<double> l = testsig::noise(200, 4, 2.0), r = l;
  double* ch[2] = {l.data(), r.data()};
  EXPECT_NO_ALLOC(extrbridge_hlmtp(lim.h, ch, 200, nullptr));
  EXPECT_NO_ALLOC(extrbridge_hovrp(o.h, ch, 200));
}

}  // namespace
