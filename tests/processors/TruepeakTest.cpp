// The true-peak, ceiling and test processors: the true-peak limit read on an
// outside meter, the ceiling, the outside-oversampler variant's peak values
// and alignment, the transparent engine's mix, the refused set-ups and the
// delay of an instance against its reported latency.
#include "engine/processors/ProcTruepeak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/Signals.h"

namespace {

// trueDbtp: the largest true peak of both channels, dBTP, as the outside
// meter reads it at 48 kHz.
double trueDbtp(const std::vector<double>& l, const std::vector<double>& r) {
  ebur128_state* m = ebur128_init(2, 48000, EBUR128_MODE_TRUE_PEAK);
  std::vector<double> frames(2 * l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    frames[2 * i] = l[i];
    frames[2 * i + 1] = r[i];
  }
  ebur128_add_frames_double(m, frames.data(), l.size());
  double most = 0.0;
  for (unsigned c = 0; c < 2; ++c) {
    double p = 0.0;
    ebur128_true_peak(m, c, &p);
    most = std::max(most, p);
  }
  ebur128_destroy(&m);
  return 20.0 * std::log10(most);
}

// An fs/4 sine at 45 degrees: every sample is +-1 (0 dBFS) while the
// waveform between them peaks at sqrt(2), +3 dBTP.
std::vector<double> quarterSine(size_t n) { return testsig::sine(n, 12000.0, 48000.0, std::sqrt(2.0), M_PI / 4); }

}  // namespace

// "basictruepeakfirz" holds the true peak of a +3 dBTP signal with 0 dBFS
// samples at or below 0 dBTP (the meter's 4x reading, 0.05 dB of tolerance
// for its interpolator), also when one call oversampled exceeds the
// oversampler's 16384-sample buffers, so the peaks come in several
// callbacks.
TEST(TruepeakInstance, FirzHoldsTheTruePeak) {
  struct Row {
    const char* label;
    int32_t f, frames;
  };
  for (const Row& r : {Row{"F2 frames 64", 2, 64}, Row{"F4 frames 64", 4, 64}, Row{"F4 frames 8192", 4, 8192},
                       Row{"F2 frames 16384", 2, 16384}}) {
    SCOPED_TRACE(r.label);
    InstanceRig h("basictruepeakfirz", 0, "<CONTENT></CONTENT>", r.f);
    h.load.consts[0] = r.frames;
    h.start();
    ASSERT_TRUE(h.ins->prepared());
    std::vector<double> l = quarterSine(48000), rr = quarterSine(48000);
    EXPECT_NEAR(trueDbtp(l, rr), 3.0, 0.2) << "the fixture";
    h.feed(l, rr, static_cast<size_t>(r.frames));
    EXPECT_LE(trueDbtp(l, rr), 0.05);
    EXPECT_GT(trueDbtp(l, rr), -3.0) << "limited, not silenced";
  }
}

// "ceilingl" keeps every sample at or below 1 (rounding of the gain's dB
// round trip allowed), for steady overs and single spikes, at any
// look-ahead.
TEST(TruepeakInstance, CeilingKeepsSamplesWithinOne) {
  for (int32_t ahead : {0, 1, 32}) {
    SCOPED_TRACE("look-ahead " + std::to_string(ahead));
    ProcRig m("ceilingl", 64, 1);
    m.c(7) = 50.0;
    m.c(8) = ahead;
    ASSERT_EQ(m.init(), 63 + ahead);
    std::vector<std::vector<double>> c = {testsig::noise(8192, 5, 3.0), testsig::noise(8192, 6, 0.9)};
    c[1][4000] = -40.0;
    m.run(c);
    double most = 0.0;
    for (const auto& ch : c)
      for (double v : ch) most = std::max(most, std::fabs(v));
    EXPECT_LE(most, 1.0 + 1e-12);
    EXPECT_GT(most, 0.9);
  }
}

// "basictruepeak" at factor 4: a group of oversampled values peaking at 1
// gives a stored peak of 1.035142037014609 three samples later, and the
// output there is the dry channel divided by it; at factor 1 the output is
// the input clamped to -1..1.
TEST(TruepeakInstance, OutsideOversamplerPeaksAndAlignment) {
  for (int32_t frames : {1, 64}) {
    SCOPED_TRACE("frames " + std::to_string(frames));
    InstanceRig h("basictruepeak", 0, "<CONTENT></CONTENT>", 4);
    h.load.consts[0] = frames;
    const int32_t lat = h.start();
    ASSERT_EQ(lat, frames - 1 + 6);
    // A steady level of 1 (its oversampled values are 1 too once settled).
    std::vector<double> l(2048, 1.0), r(2048, -1.0);
    h.feed(l, r, static_cast<size_t>(frames));
    for (size_t i = 1500; i < 1600; ++i) {
      ASSERT_NEAR(l[i], 1.0 / 1.035142037014609, 1e-6) << i;
      ASSERT_NEAR(r[i], -1.0 / 1.035142037014609, 1e-6) << i;
    }
  }
  InstanceRig one("basictruepeak", 0, "<CONTENT></CONTENT>", 1);
  one.load.consts[0] = 64;
  EXPECT_EQ(one.start(), 63);
  std::vector<double> l = testsig::noise(1024, 7, 3.0), r = testsig::noise(1024, 8, 3.0);
  const std::vector<double> in = l;
  one.feed(l, r, 64);
  for (size_t i = 63; i < 1024; ++i) ASSERT_EQ(l[i], std::clamp(in[i - 63], -1.0, 1.0)) << i;
}

// "basicterra": the transparent engine passes the audio; with the mix on,
// parameter 0 blends the dry channels in (0: dry only).
TEST(TruepeakInstance, TerraMix) {
  ProcRig m("basicterra", 16, 1);
  m.c(6) = 1;
  ASSERT_EQ(m.init(), 15);
  m.p(0) = 0.25;
  m.update();
  std::vector<std::vector<double>> c = {std::vector<double>(16, 1.0), std::vector<double>(16, 2.0),
                                        std::vector<double>(16, 5.0), std::vector<double>(16, 10.0)};
  m.run(c);
  EXPECT_DOUBLE_EQ(c[0][3], 0.75 * 5.0 + 0.25 * 1.0);
  EXPECT_DOUBLE_EQ(c[1][3], 0.75 * 10.0 + 0.25 * 2.0);
  ProcRig off("basicterra", 16, 1);
  ASSERT_EQ(off.init(), 15);
  std::vector<std::vector<double>> d = {std::vector<double>(16, 1.0), std::vector<double>(16, 2.0),
                                        std::vector<double>(16, 5.0), std::vector<double>(16, 10.0)};
  off.run(d);
  EXPECT_EQ(d[0][3], 1.0);
  EXPECT_EQ(d[1][3], 2.0);
}

// Refused set-ups: the init fails and nothing is left behind.
TEST(ProcTruepeak, RefusedSetups) {
  struct Row {
    const char* label;
    const char* name;
    int const_n;
    double value;
  };
  const Row rows[] = {{"negative release", "ceilingl", 7, -1.0},
                      {"negative look-ahead", "ceilingl", 8, -5.0},
                      {"NaN release", "ceilingl", 7, std::nan("")},
                      {"engine refuses its rate", "basicterra", 1, 16.0},
                      {"factor beyond the outside oversampler", "basictruepeak", 2, 64.0},
                      {"no kernel for factor 2", "basictruepeakfirz", 2, 2.0},
                      {"no kernel for factor 2", "test", 2, 2.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    ProcRig m(r.name, 16, 1);
    CoreDlym dl(m.s.pool, 2);
    m.s.dline = &dl;
    m.c(r.const_n) = r.value;
    if (std::string(r.label) == "engine refuses its rate") m.s.rate = 0;
    if (std::string(r.label).rfind("no kernel", 0) == 0) m.wave({});
    EXPECT_EQ(m.init(), -1);
    m.def->release(&m.s, m.def.get());
    EXPECT_EQ(m.s.priv0, nullptr);
    EXPECT_EQ(m.s.priv1, nullptr);
    EXPECT_EQ(m.s.priv2, nullptr);
  }
}

// An impulse through an instance of each processor leaves exactly at the
// reported latency (fixed frames and sub-block mode, factors 1, 2 and 4).
TEST(TruepeakInstance, ImpulseLeavesAtTheReportedLatency) {
  for (const char* name : {"basictruepeak", "basictruepeakfirz", "testtp", "ceilingl", "test", "basicterra"}) {
    latencySweep(name, [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h(name, sub, "<CONTENT></CONTENT>", f);
      h.load.consts[0] = frames;
      h.load.consts[6] = 100.0;  // "ceilingl" release
      h.load.consts[7] = 24;     // "ceilingl" look-ahead
      h.load.consts[10] = 32;    // sub-block length and the stages' block length
      h.load.consts[12] = 2;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
    });
  }
}
