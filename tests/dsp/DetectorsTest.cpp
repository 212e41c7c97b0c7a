#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/CoreEf10.h"
#include "engine/dsp/CoreEf11.h"
#include "engine/dsp/CoreEvf1.h"
#include "engine/dsp/CoreEvf2.h"
#include "engine/dsp/CoreEvf3.h"
#include "engine/dsp/CoreEvf4.h"
#include "engine/dsp/CoreEvf5.h"
#include "engine/dsp/CoreEvf6.h"
#include "engine/dsp/CoreEvf7.h"
#include "engine/dsp/CoreEvf8.h"
#include "engine/dsp/CoreEvf9.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kDetectorsPi = 3.14159265358979323846;
constexpr float kRate = 48000.0f;

// sine, noise: float test signals at the detectors' rate.
std::vector<float> sine(size_t n, double f, double amp, double phase = 0.0) {
  return testsig::sine<float>(n, f, kRate, amp, phase);
}
std::vector<float> noise(size_t n, double amp, uint32_t seed) { return testsig::lcgNoise<float>(n, seed, amp); }

double dB(double v) { return 20 * std::log10(v); }

// feed: hands x to the detector in blocks of `block` samples.
void feed(CoreEvfb& d, const std::vector<float>& x, int32_t block) {
  for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
    d.procs(x.data() + at, static_cast<int32_t>(std::min<size_t>(block, x.size() - at)));
  }
}

// prepared: a detector set up as its owner does (block at least 16).
std::unique_ptr<CoreEvfb> prepared(CoreEvfb* d, int32_t& block) {
  int32_t grain = 1;
  d->blkrq(block, grain);
  if (block < 16) block = 1024;
  d->init_(kRate, block);
  return std::unique_ptr<CoreEvfb>(d);
}

struct SineCase {
  const char* name;
  std::function<CoreEvfb*()> make;
  double tolerance;  // relative
};

// Every level follower settles to the peak of a steady sine.
TEST(Detectors, FollowersReadThePeakOfASteadySine) {
  const SineCase cases[] = {
      {"average", [] { return new CoreEvf1; }, 0.03},
      {"oversampled peak", [] { return new CoreEvf2; }, 0.03},
      {"fast peak", [] { return new CoreEvf4; }, 0.03},
      {"slow peak", [] { return new CoreEvf5; }, 0.03},
      {"rms", [] { return new CoreEvf6; }, 0.03},
      {"peak", [] { return new CoreEvf9; }, 0.03},
  };
  for (const auto& c : cases) {
    for (const double amp : {0.5, 0.05}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(amp));
      int32_t block = 0;
      auto d = prepared(c.make(), block);
      feed(*d, sine(48000, 997, amp), block);
      d->read_();  // start a new hold on the settled signal
      feed(*d, sine(9600, 997, amp), block);
      EXPECT_NEAR(d->read_(), amp, c.tolerance * amp);
    }
  }
}

TEST(Detectors, ShortBlockAfterAReadingMeasuresNothing) {
  const std::function<CoreEvfb*()> zeroAfter[] = {[] { return new CoreEvf1; }, [] { return new CoreEvf4; },
                                                  [] { return new CoreEvf5; }};
  const auto x = sine(48000, 1000, 0.5);
  for (const auto& make : zeroAfter) {
    int32_t block = 0;
    auto d = prepared(make(), block);
    feed(*d, x, block);
    EXPECT_GT(d->read_(), 0.3f);
    d->procs(x.data(), 3);
    EXPECT_EQ(d->read_(), 0.0f);
  }
  // RMS and the peak meter keep their reading: a block below 4 samples is
  // not measured
  for (CoreEvfb* raw : {static_cast<CoreEvfb*>(new CoreEvf6), static_cast<CoreEvfb*>(new CoreEvf7)}) {
    int32_t block = 0;
    auto d = prepared(raw, block);
    feed(*d, x, block);
    const float before = d->read_();
    const float big[3] = {5.0f, 5.0f, 5.0f};
    d->procs(big, 3);
    EXPECT_EQ(d->read_(), before);
  }
}

// A block of no samples after a reading runs the restart step of the
// dual-rate peak followers: the next reading starts a new hold at 0 instead
// of repeating the old one.
TEST(Detectors, EmptyBlockAfterAReadingRestartsTheHold) {
  const SineCase cases[] = {{"peak", [] { return new CoreEvf9; }, 0},
                            {"oversampled peak", [] { return new CoreEvf2; }, 0}};
  const auto x = sine(48000, 1000, 0.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t block = 0;
    auto d = prepared(c.make(), block);
    feed(*d, x, block);
    EXPECT_GT(d->read_(), 0.3f);
    d->procs(x.data(), 0);
    EXPECT_EQ(d->read_(), 0.0f);
    // The new hold goes on from there with the next measured block.
    feed(*d, sine(4800, 1000, 0.5), block);
    EXPECT_GT(d->read_(), 0.3f);
  }
}

// A block with a NaN or an infinity disturbs a reading at most until the
// next reading (the loudness meter: until it leaves its windows); the
// following steady sine reads right again.
TEST(Detectors, NonFiniteInputDoesNotStick) {
  const std::function<CoreEvfb*()> makes[] = {
      [] { return new CoreEvf1; }, [] { return new CoreEvf2; }, [] { return new CoreEvf3; },
      [] { return new CoreEvf4; }, [] { return new CoreEvf5; }, [] { return new CoreEvf6; },
      [] { return new CoreEvf7; }, [] { return new CoreEvf9; }, [] { return new CoreEvf8(true); },
  };
  for (const float bad : {std::nanf(""), INFINITY}) {
    for (size_t i = 0; i < std::size(makes); ++i) {
      SCOPED_TRACE(std::to_string(i) + " " + std::to_string(bad));
      int32_t block = 0;
      auto d = prepared(makes[i](), block);
      std::vector<float> junk(1024, 0.1f);
      junk[17] = bad;
      feed(*d, junk, 1024);
      d->read_();
      feed(*d, sine(192000, 997, 0.5), 1200);  // longer than the loudness windows
      d->read_();
      feed(*d, sine(9600, 997, 0.5), 1200);
      const float r = d->read_();
      EXPECT_TRUE(std::isfinite(r));
      EXPECT_GT(r, 0.1f);
    }
  }
  CoreEf11 k;
  k.init_(kRate, 16);
  const float nan2[2] = {std::nanf(""), 0.0f};
  k.prcs2(nan2, nan2, 2);
  const auto s = sine(48000, 440, 0.5);
  for (size_t at = 0; at < s.size(); at += 16) k.prcs2(s.data() + at, s.data() + at, 16);
  EXPECT_NEAR(k.read_(), 1.0f, 0.01f);
}

// A sine at a quarter of the rate sampled at 45 degrees: the samples reach
// only 1/sqrt(2) of the peak, 3 dB below it.
TEST(Detectors, TruePeakReadsThreeDecibelsOverTheSamplePeak) {
  const auto x = sine(48000, kRate / 4, 0.5, kDetectorsPi / 4);
  float sample = 0.0f;
  for (const float v : x) sample = std::max(sample, std::fabs(v));
  ASSERT_NEAR(dB(sample / 0.5), -3.0103, 1e-3);
  int32_t block = 0;
  auto tp = prepared(new CoreEvf3, block);
  feed(*tp, x, 4800);
  tp->read_();  // the onset rings over the steady peak
  feed(*tp, x, 4800);
  EXPECT_NEAR(dB(tp->read_() / sample), 3.0103, 0.01);
  CoreEf10 lib(EBUR128_MODE_TRUE_PEAK);
  lib.init_(kRate, 1024);
  feed(lib, x, 4800);
  EXPECT_NEAR(dB(lib.lufstp() / sample), 3.0103, 0.2);
}

TEST(Detectors, TruePeakHoldsUntilRead) {
  int32_t block = 0;
  auto tp = prepared(new CoreEvf3, block);
  feed(*tp, sine(4800, 1000, 0.8), 4800);
  feed(*tp, sine(4800, 1000, 0.1), 4800);
  const float loud = tp->read_();
  EXPECT_NEAR(loud, 0.8f, 0.01f);
  EXPECT_EQ(tp->read_(), loud);  // no block in between
  feed(*tp, sine(4800, 1000, 0.1), 4800);
  EXPECT_NEAR(tp->read_(), 0.1f, 0.002f);
}

TEST(Detectors, OversampledDetectorsTakeBlocksLongerThanTheirBuffer) {
  CoreEvf3 tp;
  tp.init_(kRate, 64);
  const auto x = sine(10000, kRate / 4, 0.5, kDetectorsPi / 4);
  tp.procs(x.data(), static_cast<int32_t>(x.size()));
  tp.read_();
  tp.procs(x.data(), static_cast<int32_t>(x.size()));
  EXPECT_NEAR(dB(tp.read_() / 0.5), 0.0, 0.01);
}

// Half a second of hold, then a fall of 15 dB per second; a louder peak
// restarts the hold.
TEST(Detectors, PeakMeterHoldsThenFalls) {
  CoreEvf7 m;
  m.init_(kRate, 480);
  std::vector<float> loud(480, 0.0f), quiet(480, 0.0f);
  loud[100] = 1.0f;
  quiet[7] = 0.01f;
  m.procs(loud.data(), 480);
  EXPECT_EQ(m.read_(), 1.0f);
  for (int32_t b = 0; b < 50; ++b) m.procs(quiet.data(), 480);  // 0.5 s
  EXPECT_EQ(m.read_(), 1.0f);
  for (int32_t b = 0; b < 100; ++b) m.procs(quiet.data(), 480);  // 1 s of fall
  EXPECT_NEAR(dB(m.read_()), -15.0, 0.05);
  loud[100] = 0.9f;
  m.procs(loud.data(), 480);
  EXPECT_EQ(m.read_(), 0.9f);
  for (int32_t b = 0; b < 50; ++b) m.procs(quiet.data(), 480);
  EXPECT_EQ(m.read_(), 0.9f);
  m.procs(quiet.data(), 480);
  EXPECT_NEAR(dB(m.read_() / 0.9f), -15.0 * 0.01, 1e-3);
}

struct CorrCase {
  const char* name;
  std::vector<float> a, b;
  double expect, tolerance;
};

TEST(Detectors, CorrelationOfPairs) {
  const auto s = sine(48000, 440, 0.5);
  auto neg = s;
  for (auto& v : neg) v = -v;
  const CorrCase cases[] = {
      {"same", s, s, 1.0, 0.01},
      {"negated", s, neg, -1.0, 0.01},
      {"quadrature", s, sine(48000, 440, 0.5, kDetectorsPi / 2), 0.0, 0.02},
      {"independent noise", noise(48000, 0.5, 1), noise(48000, 0.5, 99), 0.0, 0.1},
      {"silence", std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f), 0.0, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoreEf11 k;
    int32_t block = 0, grain = 0;
    k.blkrq(block, grain);
    k.init_(kRate, block);
    for (size_t at = 0; at < c.a.size(); at += 16) k.prcs2(c.a.data() + at, c.b.data() + at, 16);
    EXPECT_NEAR(k.read_(), c.expect, c.tolerance);
  }
}

// --- loudness meter ---------------------------------------------------------

// A programme of segments: (seconds, generator of that many samples).
struct Segment {
  double seconds;
  std::function<std::vector<float>(size_t)> make;
};

std::vector<float> programme(const std::vector<Segment>& segs) {
  std::vector<float> x;
  for (const auto& s : segs) {
    const auto part = s.make(static_cast<size_t>(s.seconds * kRate));
    x.insert(x.end(), part.begin(), part.end());
  }
  return x;
}

struct Readings {
  std::vector<double> momentary, shortTerm;
  double integrated = 0, range = 0;
};

constexpr size_t kHop = 2400;  // 50 ms: the meter's block

// Reference readings of libebur128 run directly, every 50 ms.
Readings library(const std::vector<float>& x) {
  Readings r;
  ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(kRate), EBUR128_MODE_I | EBUR128_MODE_LRA);
  for (size_t at = 0; at + kHop <= x.size(); at += kHop) {
    ebur128_add_frames_float(st, x.data() + at, kHop);
    double m = 0, s = 0;
    ebur128_loudness_momentary(st, &m);
    ebur128_loudness_shortterm(st, &s);
    r.momentary.push_back(m);
    r.shortTerm.push_back(s);
  }
  ebur128_loudness_global(st, &r.integrated);
  ebur128_loudness_range(st, &r.range);
  ebur128_destroy(&st);
  return r;
}

Readings meter(const std::vector<float>& x) {
  Readings r;
  CoreEvf8 m(true);
  m.init_(kRate, 1024);
  for (size_t at = 0; at + kHop <= x.size(); at += kHop) {
    // blocks of the owner's ring length, not aligned with the meter's blocks
    m.procs(x.data() + at, 1000);
    m.procs(x.data() + at + 1000, 1400);
    r.momentary.push_back(m.momentary());
    r.shortTerm.push_back(m.shortTerm());
  }
  r.integrated = m.integrated();
  r.range = m.range();
  return r;
}

struct LoudnessCase {
  const char* name;
  std::vector<Segment> segs;
};

// The meter's readings agree with libebur128 on the same programmes: the
// momentary and short-term loudness within 0.1 dB once their windows are
// full, the integrated loudness within 0.1 dB, the loudness range within
// 0.3 LU on programmes of 30 s or more (the meter enters short-term values
// every 0.5 s into 0.1 dB bins).
TEST(Loudness, MeterAgreesWithTheReferenceLibrary) {
  const LoudnessCase cases[] = {
      {"1 kHz sine at -20 dBFS", {{40, [](size_t n) { return sine(n, 1000, 0.1); }}}},
      {"noise in four steps",
       {{10, [](size_t n) { return noise(n, 0.03, 1); }},
        {10, [](size_t n) { return noise(n, 0.06, 2); }},
        {10, [](size_t n) { return noise(n, 0.1, 3); }},
        {10, [](size_t n) { return noise(n, 0.2, 4); }}}},
      {"low tone, then high tone",
       {{20, [](size_t n) { return sine(n, 100, 0.3); }}, {20, [](size_t n) { return sine(n, 6000, 0.2); }}}},
      {"tones around a quiet gap (momentary, short-term, integrated only)",
       {{8, [](size_t n) { return sine(n, 100, 0.3); }},
        {4, [](size_t n) { return sine(n, 440, 0.0003); }},
        {8, [](size_t n) { return sine(n, 6000, 0.2); }}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = programme(c.segs);
    const Readings ref = library(x), got = meter(x);
    ASSERT_EQ(ref.momentary.size(), got.momentary.size());
    for (size_t i = 7; i < got.momentary.size(); ++i) {
      if (ref.momentary[i] < -70) continue;
      ASSERT_NEAR(got.momentary[i], ref.momentary[i], 0.1) << "momentary at block " << i;
    }
    for (size_t i = 59; i < got.shortTerm.size(); ++i) {
      if (ref.shortTerm[i] < -70) continue;
      ASSERT_NEAR(got.shortTerm[i], ref.shortTerm[i], 0.1) << "short-term at block " << i;
    }
    EXPECT_NEAR(got.integrated, ref.integrated, 0.1);
    // The meter counts the short-term values of its filling windows and of
    // transitions every 0.5 s, so the range agrees where its 10 % and 95 %
    // points fall on long plateaus.
    if (x.size() >= static_cast<size_t>(30 * kRate)) {
      EXPECT_NEAR(got.range, ref.range, 0.3);
    }
  }
}

TEST(Loudness, EmptyReadingsAreMinus200UntilEnoughIsMeasured) {
  CoreEvf8 m(true);
  m.init_(kRate, 1024);
  feed(m, std::vector<float>(48000, 0.0f), 1024);
  EXPECT_EQ(m.momentary(), -200.0f);
  EXPECT_EQ(m.shortTerm(), -200.0f);
  EXPECT_EQ(m.integrated(), -200.0f);
  EXPECT_EQ(m.range(), -200.0f);
  // 4.5 s of signal: fewer than 50 momentary entries
  feed(m, sine(static_cast<size_t>(4.5 * kRate), 1000, 0.1), 1200);
  EXPECT_GT(m.momentary(), -30.0f);
  EXPECT_EQ(m.integrated(), -200.0f);
  feed(m, sine(static_cast<size_t>(1.0 * kRate), 1000, 0.1), 1200);
  EXPECT_NEAR(m.integrated(), -23.0f, 0.2f);
  EXPECT_EQ(m.range(), -200.0f);  // fewer than 20 short-term entries
  feed(m, sine(static_cast<size_t>(5.0 * kRate), 1000, 0.1), 1200);
  // the windows filling at the start count as short-term values too
  EXPECT_GE(m.range(), 0.0f);
  EXPECT_LT(m.range(), 10.0f);
  EXPECT_TRUE(std::isfinite(m.relativeGate()));
  EXPECT_NEAR(m.read_(), std::pow(10.0f, m.shortTerm() / 20.0f), 1e-6f);
}

TEST(Loudness, MeterWithoutIntegrationOrAfterResetKeepsNoHistogram) {
  CoreEvf8 plain(false), armed(true);
  plain.init_(kRate, 1024);
  armed.init_(kRate, 1024);
  armed.reset();
  EXPECT_FALSE(armed.gateActive());
  const auto x = sine(static_cast<size_t>(12 * kRate), 1000, 0.1);
  for (CoreEvf8* m : {&plain, &armed}) {
    feed(*m, x, 1200);
    EXPECT_EQ(m->momentaryHist().count, 0);
    EXPECT_EQ(m->integrated(), -200.0f);
    EXPECT_NEAR(m->momentaryMax(), -23.0f, 0.2f);
  }
  armed.init_(kRate, 1024);
  EXPECT_TRUE(armed.gateActive());
}

TEST(Loudness, HistogramGatesAndOverflow) {
  CoreEvf8::Hist h;
  CoreEvf8::histadd(h, -70.1f);
  EXPECT_EQ(h.count, 0);
  CoreEvf8::histadd(h, -70.0f);
  EXPECT_EQ(h.bins[0], 1);
  CoreEvf8::histadd(h, 6.0f);
  EXPECT_EQ(h.bins[750], 1);
  EXPECT_EQ(h.overflow, 1);
  EXPECT_EQ(h.count, 2);
  // mean energy of the bins: bin k stands for (k - 700) / 10 dB
  CoreEvf8::Hist g;
  CoreEvf8::histadd(g, -20.0f);
  CoreEvf8::histadd(g, -10.0f);
  EXPECT_NEAR(CoreEvf8::hmean(g, 0), (0.01 + 0.1) / 2, 1e-5);
  EXPECT_NEAR(CoreEvf8::hmean(g, 550), 0.1, 1e-6);
  EXPECT_TRUE(std::isnan(CoreEvf8::hmean(g, 601)));  // an empty range
}

TEST(Loudness, LibraryReadingsCarryTheirOffsets) {
  const auto x = sine(static_cast<size_t>(4 * kRate), 1000, 0.1);
  CoreEf10 full(EBUR128_MODE_I | EBUR128_MODE_LRA), momentaryOnly(EBUR128_MODE_M);
  for (CoreEf10* d : {&full, &momentaryOnly}) {
    d->init_(kRate, 1024);
    EXPECT_EQ(d->read_(), 0.0f);
  }
  EXPECT_EQ(full.lufsin(), -67.0);  // nothing above the absolute gate yet
  feed(full, x, 1200);
  feed(momentaryOnly, x, 1200);
  double m = 0, s = 0, lra = 0, rel = 0;
  ebur128_loudness_momentary(full.state(), &m);
  ebur128_loudness_shortterm(full.state(), &s);
  ebur128_loudness_range(full.state(), &lra);
  ebur128_relative_threshold(full.state(), &rel);
  EXPECT_EQ(full.lufsmo(), m + 3);
  EXPECT_EQ(full.lufsst(), s + 3);
  EXPECT_EQ(full.lufsrg(), -(lra + 3));
  EXPECT_EQ(full.lufsin(), rel + 3);
  EXPECT_NEAR(full.lufsin(), -23.0 - 10 + 3, 0.1);
  EXPECT_EQ(momentaryOnly.lufsin(), 3.0);
  EXPECT_NEAR(momentaryOnly.lufsmo(), -20.0, 0.1);
  EXPECT_EQ(momentaryOnly.lufsst(), CoreEf10::kRefused);
  // a rate the library refuses leaves no state: nothing measured, no crash
  CoreEf10 refused(EBUR128_MODE_I);
  refused.init_(8.0f, 1024);
  EXPECT_EQ(refused.state(), nullptr);
  feed(refused, x, 1200);
  EXPECT_EQ(refused.lufsmo(), CoreEf10::kRefused);
  EXPECT_EQ(refused.lufsin(), 3.0);
  EXPECT_EQ(refused.lufstp(), 0.0);
}

}  // namespace
