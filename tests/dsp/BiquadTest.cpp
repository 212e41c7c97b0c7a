#include "engine/dsp/CoreBiqd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "engine/dsp/CoreIirf.h"
#include "engine/dsp/CorePzfl.h"
#include "tests/dsp/FilterMath.h"

using filtmath::biqresp;

namespace {

struct MagCase {
  const char* what;
  int type;
  double gain;  // dB
  double q;
  double dc, corner, nyquist;  // expected linear magnitudes
};

double db2lin(double db) { return std::pow(10.0, db / 20.0); }
// Corner gain of the fixed-slope shelves: sqrt((1 + V^2) / 2).
double shelfmid(double db) { return std::sqrt((1.0 + db2lin(2.0 * db)) / 2.0); }

const std::vector<MagCase>& magcases() {
  static const std::vector<MagCase> cases = {
      {"low-pass", CoreBiqd::kLowPass, 0, 0.707, 1.0, 0.707, 0.0},
      {"low-pass Q 4", CoreBiqd::kLowPass, 0, 4.0, 1.0, 4.0, 0.0},
      {"high-pass", CoreBiqd::kHighPass, 0, 0.707, 0.0, 0.707, 1.0},
      {"band-pass", CoreBiqd::kBandPass, 0, 2.0, 0.0, 1.0, 0.0},
      {"notch", CoreBiqd::kNotch, 0, 2.0, 1.0, 0.0, 1.0},
      {"peak boost", CoreBiqd::kPeak, 9, 1.5, 1.0, db2lin(9), 1.0},
      {"peak cut", CoreBiqd::kPeak, -9, 1.5, 1.0, db2lin(-9), 1.0},
      {"low shelf boost", CoreBiqd::kLowShelf, 6, 0.707, db2lin(6), shelfmid(6), 1.0},
      {"low shelf cut", CoreBiqd::kLowShelf, -6, 0.707, db2lin(-6), 1.0 / shelfmid(6), 1.0},
      {"high shelf boost", CoreBiqd::kHighShelf, 6, 0.707, 1.0, shelfmid(6), db2lin(6)},
      {"high shelf cut", CoreBiqd::kHighShelf, -6, 0.707, 1.0, 1.0 / shelfmid(6), db2lin(-6)},
      {"low shelf Q boost", CoreBiqd::kLowShelfQ, 8, 0.9, db2lin(8), db2lin(4), 1.0},
      {"low shelf Q cut", CoreBiqd::kLowShelfQ, -8, 0.9, db2lin(-8), db2lin(-4), 1.0},
      {"high shelf Q boost", CoreBiqd::kHighShelfQ, 8, 0.9, 1.0, db2lin(4), db2lin(8)},
      {"high shelf Q cut", CoreBiqd::kHighShelfQ, -8, 0.9, 1.0, db2lin(-4), db2lin(-8)},
  };
  return cases;
}

}  // namespace

// Every response type matches its analytic magnitude at DC, at the corner and
// at Nyquist, for several corner frequencies.
TEST(Biquad, MagnitudeAtDcCornerAndNyquist) {
  for (const MagCase& c : magcases()) {
    for (double fn : {0.01, 0.1, 0.3}) {
      CoreBiqd b;
      b.type = c.type;
      b.freq = fn;
      b.q = c.q;
      b.gain = c.gain;
      b.dsgnb();
      SCOPED_TRACE(testing::Message() << c.what << " at " << fn);
      EXPECT_NEAR(std::abs(biqresp(b, 0.0)), c.dc, 1e-9);
      EXPECT_NEAR(std::abs(biqresp(b, fn)), c.corner, 1e-9);
      EXPECT_NEAR(std::abs(biqresp(b, 0.5)), c.nyquist, 1e-9);
    }
  }
}

// Running the section (transposed form for types 0..6, direct form I for 7
// and 8) gives the designed response on a sine.
TEST(Biquad, RunningMatchesDesignedResponse) {
  for (const MagCase& c : magcases()) {
    CoreBiqd b;
    b.type = c.type;
    b.freq = 0.05;
    b.q = c.q;
    b.gain = c.gain;
    b.dsgnb();
    for (double f : {0.02, 0.05, 0.13}) {
      b.clear();
      const double amp = naive::sineAmplitude([&](double x) { return b.tick_(x); }, f);
      EXPECT_NEAR(amp, std::abs(biqresp(b, f)), 2e-3) << c.what << " at " << f;
    }
  }
}

TEST(Biquad, ConstructionAndUnknownType) {
  CoreBiqd b;
  EXPECT_EQ(b.tag, -1);
  EXPECT_EQ(b.type, 0);
  EXPECT_EQ(b.c[0], 1.0);
  EXPECT_EQ(b.freq, 0.5);
  EXPECT_EQ(b.q, 0.707);
  EXPECT_EQ(b.glidef, 1.0);
  EXPECT_EQ(b.sm[0], 1.0);
  // Types 0..6 leave c3 alone; an unknown type changes nothing.
  b.c[3] = 42.0;
  b.freq = 0.1;
  b.dsgnb();
  EXPECT_EQ(b.c[3], 42.0);
  double before[6];
  std::memcpy(before, b.c, sizeof before);
  b.type = 9;
  b.dsgnb();
  EXPECT_EQ(std::memcmp(before, b.c, sizeof before), 0);
}

TEST(Biquad, GlideMovesSmoothedSlotsByTheFactor) {
  CoreBiqd b;
  b.type = CoreBiqd::kLowPass;
  b.freq = 0.1;
  b.dsgnb();
  b.glidef = 0.25;
  double prev[6];
  std::memcpy(prev, b.sm, sizeof prev);
  b.glide();
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(b.sm[i], prev[i] + (b.c[i] - prev[i]) * 0.25);
  for (int n = 0; n < 200; ++n) b.glide();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(b.sm[i], b.c[i], 1e-12);
}

// A decaying resonance never leaves denormals in the recursion: after the
// tail the states are exactly zero.
TEST(Biquad, StatesNeverHoldDenormals) {
  CoreBiqd b;
  b.type = CoreBiqd::kPeak;
  b.freq = 0.01;
  b.q = 8;
  b.gain = 12;
  b.dsgnb();
  b.tick_(1.0);
  for (int n = 0; n < 400000; ++n) {
    b.tick_(0.0);
    for (double s : b.state) ASSERT_TRUE(s == 0.0 || std::fpclassify(s) == FP_NORMAL);
  }
  EXPECT_EQ(b.state[0], 0.0);
  EXPECT_EQ(b.state[1], 0.0);
}

TEST(Iirf, FreshFilterPassesInputUnchanged) {
  CoreIirf f(4);
  EXPECT_EQ(f.sections(), 2);
  EXPECT_EQ(f.active(), 0);
  for (double x : {0.5, -1.0, 3.0}) EXPECT_EQ(f.tick_(x), x);
}

TEST(Iirf, SectionCountAndFrequencyAreLimited) {
  CoreIirf f(4);
  f.setmd(3);
  f.setfc(30000.0, 0.0, 44100.0, 12);  // asks for 6 sections above Nyquist
  EXPECT_EQ(f.active(), 2);
  EXPECT_EQ(f.section(0).biquad.freq, 0.5);
  EXPECT_EQ(f.section(1).biquad.type, CoreBiqd::kLowPass);
  EXPECT_DOUBLE_EQ(f.section(1).biquad.q, 0.707106781185);
}

// Kinds 2 and 3 are cascades of Butterworth sections: the magnitude of the
// cascade at the cutoff is the product of the sections' 1/sqrt(2).
TEST(Iirf, BiquadCascadeResponse) {
  for (int kind : {2, 3}) {
    CoreIirf f(4);
    f.setmd(kind);
    f.setfc(2000.0, 0.0, 48000.0, 4);
    const double fc = 2000.0 / 48000.0;
    EXPECT_NEAR(naive::sineAmplitude([&](double x) { return f.tick_(x); }, fc), 0.5, 2e-3) << kind;
    const double pass = kind == 2 ? 0.4 : 0.002;
    EXPECT_NEAR(naive::sineAmplitude([&](double x) { return f.tick_(x); }, pass), 1.0, 5e-3) << kind;
  }
}

TEST(Iirf, FirstOrderKind) {
  CoreIirf f(2);
  f.setfc(0.0, 0.0, 48000.0, 2);  // frequency 0: p0 = p1 = 1
  EXPECT_EQ(f.section(0).p0, 1.0);
  EXPECT_EQ(f.section(0).p1, 1.0);
  // y = y + x - x1 passes a step through and holds it.
  EXPECT_EQ(f.tick_(1.0), 1.0);
  EXPECT_EQ(f.tick_(1.0), 1.0);
  EXPECT_EQ(f.tick_(3.0), 3.0);
  // With a cutoff the section blocks DC.
  f.setfc(100.0, 0.0, 48000.0, 2);
  double y = 0.0;
  for (int n = 0; n < 48000; ++n) y = f.tick_(1.0);
  EXPECT_NEAR(y, 0.0, 1e-6);
}

TEST(Iirf, PoleZeroKind) {
  CoreIirf f(2);
  f.setmd(1);
  ASSERT_TRUE(f.pzfl().valid());
  EXPECT_EQ(f.pzfl()->order, 3);
  // Rising response: about -27 dB at DC against about +3.7 dB at Nyquist.
  double dc = 0.0;
  for (int n = 0; n < 20000; ++n) dc = f.tick_(1.0);
  double nyq = 0.0;
  for (int n = 0; n < 2000; ++n) nyq = std::fabs(f.tick_(n % 2 ? 1.0 : -1.0));
  EXPECT_NEAR(20 * std::log10(std::fabs(dc)), -27.0, 1.0);
  EXPECT_NEAR(20 * std::log10(nyq), 3.7, 0.5);
  // The same kind again keeps the filter and its state; another kind and
  // back builds a new one.
  const CorePzfl* first = f.pzfl().get();
  f.setmd(1);
  EXPECT_EQ(f.pzfl().get(), first);
  EXPECT_NE(*f.pzfl()->state.at(0), 0.0);
  f.setmd(0);
  f.setmd(1);
  EXPECT_EQ(*f.pzfl()->state.at(0), 0.0);
}

TEST(Iirf, UnknownKindSelectsFirstOrder) {
  CoreIirf f(2);
  f.setmd(3);
  f.setmd(7);
  EXPECT_EQ(f.kind(), 0);
  f.setmd(-1);
  EXPECT_EQ(f.kind(), 0);
}

TEST(Pzfl, ExpandsRootsInAscendingPowers) {
  const double zeros[2] = {0.5, -0.25};
  const double poles[3] = {0.1, 0.2, 0.3};
  CorePzfl p(zeros, 2, poles, 3);
  // (z - 0.5)(z + 0.25) = z^2 - 0.25 z - 0.125, padded to 4 terms.
  ASSERT_EQ(p.num.count(), 4u);
  EXPECT_DOUBLE_EQ(*p.num.at(0), -0.125);
  EXPECT_DOUBLE_EQ(*p.num.at(1), -0.25);
  EXPECT_DOUBLE_EQ(*p.num.at(2), 1.0);
  EXPECT_DOUBLE_EQ(*p.num.at(3), 0.0);
  // (z - .1)(z - .2)(z - .3) = z^3 - .6 z^2 + .11 z - .006
  EXPECT_NEAR(*p.den.at(0), -0.006, 1e-15);
  EXPECT_NEAR(*p.den.at(1), 0.11, 1e-15);
  EXPECT_NEAR(*p.den.at(2), -0.6, 1e-15);
  EXPECT_EQ(*p.den.at(3), 1.0);
  EXPECT_EQ(p.state.count(), 4u);
}
