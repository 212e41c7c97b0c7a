// Dynamics engine gain curves: resampling onto the uniform grid, the morph,
// padding and guards for malformed curve sets, the raw-compressor update's
// groups and the raw loops' mid/side return.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/blocks/CoreDynx.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

double lin(double db) { return std::pow(10.0, db / 20.0); }

void texts(const std::vector<std::string>& t, CoreVect<CoreStrg>& v) {
  v.resize(static_cast<uint32_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) *v.at(static_cast<uint32_t>(i)) = CoreStrg(t[i].c_str());
}

// A raw compressor engine at 48 kHz: instant detectors, threshold 0 dB, no
// makeup, mix 100 %, every control at 0, then the curve set.
struct Raw {
  CoreDynx e{CoreHndl<CorePool>(new CorePool)};
  CoreVect<double> ew;
  double c[26] = {};

  Raw(const std::string& input, const std::vector<std::string>& curves, const std::string& offsets,
      const std::string& positions, std::map<int, std::string> extra = {}, int32_t delaych = 1,
      int groupsOn = -1) {
    std::map<int, std::string> t = {{0, "0;"}, {2, "0;"}, {3, "0;"}, {6, "0;"}, {7, "100"}, {8, "0;"},
                                    {9, "0;"}, {10, "0;"}, {25, "0;"}};
    for (const auto& kv : extra) t[kv.first] = kv.second;
    ew.resize(1);
    *ew.at(0) = 1.0;
    CoreDynx::Comp cf;
    cf.eweights = &ew;
    for (const auto& kv : t) cf.text[kv.first] = CoreStrg(kv.second.c_str());
    cf.delaych = delaych;
    if (groupsOn >= 0) cf.groups[groupsOn] = true;
    e.confg(cf);
    CoreVect<CoreStrg> tx;
    texts(curves, tx);
    e.setcv(CoreStrg(input.c_str()), tx, CoreStrg(offsets.c_str()), CoreStrg(positions.c_str()),
            CoreDynx::Scope(), 0, 0);
    e.updrc(c);
  }
  std::vector<double> grid() { return vec(17); }
  std::vector<double> work() { return vec(18); }
  std::vector<double> vec(int k) {
    CoreVect<double>& t = e.table(k);
    return std::vector<double>(t.at(0), t.at(0) + t.count());
  }
  // steady: the gain (dB) the compressor applies to a steady level (dB).
  double steady(double level) {
    std::vector<double> x(32, lin(level));
    double* ch[1] = {x.data()};
    e.prawc(ch, ch, 32, 0, 0, 0, 0, 1);
    return 20.0 * std::log10(x.back() / lin(level));
  }
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << label << " [" << i << "]";
}

}  // namespace

// Breakpoints -30, -20, 0 become the grid -30, -15, 0; the curve 0, -5, -20
// read there gives 0, -5 + 0.25 x (-15), -20; between grid points the curve
// is linear.
TEST(CoreDynxCurve, ResamplesOntoTheUniformGrid) {
  Raw r("-30;-20;0", {"0;-5;-20"}, "0", "NULL");
  expectNear(r.grid(), {-30, -15, 0}, "grid");
  expectNear(r.work(), {0, -8.75, -20}, "curve");
  EXPECT_NEAR(r.e.cur(19), 2.0 / 30.0, 1e-15);
  EXPECT_NEAR(r.e.curvedb(-22.5), -4.375, 1e-12);
  EXPECT_EQ(r.e.curvedb(-100), 0.0) << "below the grid: the first value";
  EXPECT_EQ(r.e.curvedb(30), -20.0) << "above the grid: the last value";
  // The loop applies it: threshold 0, offset 0, so a -15 dB level gets -8.75.
  EXPECT_NEAR(r.steady(-15), -8.75, 1e-9);
  EXPECT_NEAR(r.e.mingain, lin(-8.75), 1e-12);
}

// "NULL" positions with three curves are 0, 0.5, 1; position 0.25 blends
// curves 0 and 1 (and their offsets) half and half.
TEST(CoreDynxCurve, MorphBetweenCurves) {
  Raw r("-20;0", {"0;-10", "-4;-20", "-8;-40"}, "0;-6;-12", "NULL");
  expectNear(r.vec(22), {0, 0.5, 1}, "positions");
  struct Row {
    const char* label;
    double x;
    std::vector<double> curve;
    double offset;
  } rows[] = {
      {"0.25", 0.25, {-2, -15}, -3},   {"0.5 is curve 1", 0.5, {-4, -20}, -6}, {"1 is curve 2", 1.0, {-8, -40}, -12},
      {"0.75", 0.75, {-6, -30}, -9},   {"below 0 extrapolates", -0.5, {4, 0}, 6},
  };
  for (const Row& w : rows) {
    EXPECT_NO_ALLOC(r.e.mrpcv(w.x));
    expectNear(r.work(), w.curve, w.label);
    EXPECT_NEAR(r.e.cur(21), w.offset, 1e-12) << w.label;
    EXPECT_NEAR(r.vec(20)[0], (w.curve[1] - w.curve[0]) / 20.0, 1e-12) << w.label << " slope";
  }
}

// Short curve texts are padded with their last value, an empty or "NULL"
// text is flat 0 dB, missing offsets read 0, only as many curves morph as
// both lists hold, and equal positions take the lower curve.
TEST(CoreDynxCurve, MalformedSetsArePaddedAndGuarded) {
  Raw pad("-30;-20;-10;0", {"-3;-6", "NULL", ""}, "5", "0;1");
  expectNear(pad.work(), {-3, -6, -6, -6}, "padded");
  pad.e.mrpcv(1.0);
  expectNear(pad.work(), {0, 0, 0, 0}, "NULL curve is flat");
  EXPECT_EQ(pad.e.cur(21), 0.0) << "missing offset";
  pad.e.mrpcv(2.0);  // curve 2 has no position: the pair 0, 1 extrapolates
  expectNear(pad.work(), {3, 6, 6, 6}, "two curves morph");

  Raw equal("-20;0", {"-1;-1", "-2;-2", "-3;-3"}, "0", "0.5;0.5;1");
  equal.e.mrpcv(0.5);
  expectNear(equal.work(), {-2, -2}, "at the equal positions: the later pair from its start");
  equal.e.mrpcv(0.2);
  expectNear(equal.work(), {-1, -1}, "between equal positions: the lower curve");
}

// Degenerate breakpoint lists give finite gains and output.
TEST(CoreDynxCurve, DegenerateBreakpointsStayFinite) {
  struct Row {
    const char* label;
    const char* input;
    const char* curve;
  } rows[] = {
      {"one breakpoint", "-10", "-6"},         {"no breakpoints", "NULL", "-6;-7"},
      {"descending", "0;-20;-40", "0;-5;-9"},  {"equal ends", "-10;-10", "-1;-2"},
      {"equal inner", "-30;-10;-10;0", "0;-1;-2;-3"}, {"no curves", "-20;0", ""},
  };
  for (const Row& w : rows) {
    Raw r(w.input, {w.curve, "0"}, "NULL", "NULL");
    r.e.mrpcv(0.3);
    for (double level : {-60.0, -20.0, -10.0, 0.0}) {
      const double g = r.steady(level);
      EXPECT_TRUE(std::isfinite(g)) << w.label << " at " << level;
      EXPECT_LE(g, 1e-9) << w.label << " compresses only";
    }
  }
}

// The update's groups against their formulas.
TEST(CoreDynxCurve, UpdateGroups) {
  // Mid/side balance N: P = (N + 1) / 2; kept and returned weights.
  struct Ms {
    double n;
    int active;
    double w[4];
  } ms[] = {{-1, 1, {1, 0, 0, 1}}, {0, 0, {1, 1, 0, 0}}, {1, 1, {0, 1, 1, 0}}, {-0.5, 1, {1, 0.5, 0, 0.5}}};
  for (const Ms& m : ms) {
    Raw r("-20;0", {"0;0"}, "0", "NULL", {{27, "-1;1"}});
    r.c[22] = (m.n + 1.0) * 0.5;
    r.e.updrc(r.c);
    EXPECT_EQ(r.e.msActive, m.active) << m.n;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.e.msw[k], m.w[k], 1e-12) << m.n << " weight " << k;
  }
  // Parallel: O = current 43 clamped; sum weight current 44 x O, maximum
  // weight 1 - O.
  Raw par("-20;0", {"0;0"}, "0", "NULL", {{43, "0.25;2"}, {44, "0.5"}}, 1, 4);
  par.e.updrc(par.c);
  EXPECT_NEAR(par.e.parw[0], 0.125, 1e-12);
  EXPECT_NEAR(par.e.parw[1], 0.75, 1e-12);
  par.c[23] = 1.0;
  par.e.updrc(par.c);
  EXPECT_NEAR(par.e.parw[0], 0.5, 1e-12) << "O clamped to 1";
  EXPECT_NEAR(par.e.parw[1], 0.0, 1e-12);
  // Detector blend B: detectors 1 and up get B, detector 0 gets
  // ((1 - B)(1 - w0) + w0) / w0.
  Raw blend("-20;0", {"0;0"}, "0", "NULL", {{36, "0.3"}}, 1, 0);
  blend.e.det(1).eweight = 0.5;
  blend.e.det(0).eweight = 0.4;
  blend.e.updrc(blend.c);
  EXPECT_NEAR(blend.e.det(1).gain, 0.3, 1e-12);
  EXPECT_NEAR(blend.e.det(0).gain, (0.7 * 0.6 + 0.4) / 0.4, 1e-12);
  // Exponent p: detectors follow |x|^p.
  Raw ex("-20;0", {"0;0"}, "0", "NULL", {{37, "3"}}, 1, 1);
  EXPECT_EQ(ex.e.det(0).expmode, 1);
  EXPECT_EQ(ex.e.det(0).p, 3.0);
  // Offsets: the threshold moves by current 40 + current 41; the level scale
  // is lin(current 42).
  Raw offs("-20;0", {"0;0"}, "0", "NULL", {{0, "-20"}, {40, "3"}, {41, "-1"}, {42, "6"}}, 1, 3);
  EXPECT_NEAR(offs.e.cur(0), -18.0, 1e-12);
  EXPECT_NEAR(offs.e.det(0).lscale, lin(6), 1e-12);
  EXPECT_NEAR(offs.e.invthresh, lin(20), 1e-9) << "the inverse threshold is taken before the offsets";
}

// Curve mode 1 lowers the makeup so that the output never rises above the
// level at the reference point.
TEST(CoreDynxCurve, AutomaticMakeup) {
  // Threshold -20, offset 0: the reference Y = 20 is the last grid point and
  // no earlier point lies above it: the makeup stays.
  Raw flat("-40;-20;0;20", {"0;0;-10;-20"}, "0", "NULL", {{0, "-20"}, {29, "0;1"}});
  flat.c[25] = 1.0;
  flat.e.updrc(flat.c);
  ASSERT_EQ(flat.e.curvemode, 1);
  EXPECT_NEAR(flat.e.makeup, 1.0, 1e-12);
  // Offset -60, threshold 0: Y = -60 lies below the grid, where the curve
  // gives +30 dB: the makeup comes down by 30 dB.
  Raw raised("-40;-20;0;20", {"30;6;-10;-20"}, "-60", "NULL", {{0, "0"}, {29, "0;1"}});
  raised.c[25] = 1.0;
  raised.e.updrc(raised.c);
  EXPECT_NEAR(raised.e.makeup, lin(-30), 1e-12);
  raised.c[25] = 0.0;
  raised.e.updrc(raised.c);
  EXPECT_NEAR(raised.e.makeup, 1.0, 1e-12) << "curve mode 0";
}

// Linked with mid/side at any balance and a flat 0 dB curve: each channel's
// processed and returned parts add back to its input, delayed.
TEST(CoreDynxCurve, LinkedMidSideReturnsTheInput) {
  for (double balance : {0.0, 0.2, 0.5, 0.8, 1.0}) {
    Raw r("-60;0", {"0;0"}, "0", "NULL", {{27, "-1;1"}}, 4);
    r.e.delay->setdl(5);
    r.c[22] = balance;
    r.e.updrc(r.c);
    auto l = testsig::sine(256, 1000, 48000, 0.7);
    auto rt = testsig::sine(256, 300, 48000, -0.4);
    std::vector<double> w4(256), w5(256);
    std::vector<double> a = l, b = rt;
    double* ch[6] = {a.data(), b.data(), a.data(), b.data(), w4.data(), w5.data()};
    EXPECT_NO_ALLOC(r.e.prawc(ch, ch, 256, 0, 0, 0, 1, 2));
    for (size_t i = 5; i < 256; ++i) {
      ASSERT_NEAR(a[i], l[i - 5], 1e-12) << balance << " left " << i;
      ASSERT_NEAR(b[i], rt[i - 5], 1e-12) << balance << " right " << i;
    }
  }
}

namespace {

// A sampled-clipper engine: threshold 0, no makeup or drive, mix 100 %, the
// curve -40 -> 0 dB, 0 -> -10 dB.
struct Clip {
  CoreDynx e{CoreHndl<CorePool>(new CorePool)};
  double c[14] = {};
  double result = 0.0;

  Clip(bool ceiling, bool automakeup, const char* knee = "0;", const char* offsets = "0", const char* listen = "0;",
       bool shaper = false) {
    CoreDynx::Clip cf;
    const std::map<int, std::string> t = {{0, "0;"},  {6, "0;"},   {7, "100"}, {10, listen},
                                          {26, "0;"}, {25, "0;"},  {31, knee}, {49, "0;"}};
    for (const auto& kv : t) cf.text[kv.first] = CoreStrg(kv.second.c_str());
    for (int k : {1, 27, 28, 29, 47, 50}) cf.text[k] = CoreStrg("NULL");
    cf.ceilext = ceiling;
    cf.automakeup = automakeup;
    cf.curveout = true;
    cf.adaaon = shaper;
    cf.shaperprep = 2;
    EXPECT_EQ(e.cfclp(cf), shaper ? 3 : 0);
    CoreVect<CoreStrg> tx;
    texts({"0;-10"}, tx);
    e.setcv(CoreStrg("-40;0"), tx, CoreStrg(offsets), CoreStrg("NULL"), CoreDynx::Scope(), 0, 0);
    e.updcl(c, &result);
  }
  // out: the stage's output level (dB) for a steady input level (dB).
  double out(double level, int32_t half = 0) {
    std::vector<double> a(4, lin(level)), b(4, -lin(level));
    double* ch[2] = {a.data(), b.data()};
    e.clphalf(ch, 4, half);
    return 20.0 * std::log10(std::fabs(half == 1 ? b.back() : a.back()));
  }
};

}  // namespace

// Above the knee (the first grid point where level + gain reaches 0 dB, or
// the last) the ceiling extension lowers the gain 1 dB per dB: the output
// stays at the knee's output level.
TEST(CoreDynxClip, CeilingExtension) {
  Clip on(true, false);
  EXPECT_EQ(on.e.cur(54), 0.0);
  EXPECT_EQ(on.e.cur(55), -10.0);
  Clip off(false, false);
  for (double level : {0.0, 3.0, 6.0, 12.0}) {
    EXPECT_NEAR(on.out(level), -10.0, 1e-9) << level;
    EXPECT_NEAR(off.out(level), level - 10.0, 1e-9) << level << " without: the last value holds";
  }
  EXPECT_NEAR(on.out(-20.0), -25.0, 1e-9) << "below the knee the curve applies";
  EXPECT_NEAR(on.result, 10.0, 1e-12) << "the curve output: the reduction at the threshold";
}

// Auto makeup with a knee of 1: current 0 stays 0 and the ceiling gain comes
// from the curve at the threshold offset (-20 dB: -5 dB).
TEST(CoreDynxClip, AutoMakeup) {
  Clip c(false, true, "1", "-20");
  EXPECT_EQ(c.e.cur(0), 0.0);
  EXPECT_NEAR(c.e.ceilgain, lin(5), 1e-12);
  EXPECT_NEAR(c.e.drive, lin(5), 1e-12) << "drive raised by H - J = -5 - (-10)";
  EXPECT_NEAR(c.e.curvecomp, 1.0 / (lin(5) * lin(5)), 1e-12);
}

// The half selector: 1 leaves negative samples alone (zero is processed),
// -1 processes only negative ones; any other value processes both.
TEST(CoreDynxClip, HalfWaveSelector) {
  struct Row {
    int32_t half;
    bool pos, neg;
  } rows[] = {{1, true, false}, {-1, false, true}, {0, true, true}};
  for (const Row& r : rows) {
    Clip c(false, false);
    const double v = lin(6.0), want = lin(-4.0);
    std::vector<double> a = {v, -v, 0.0}, b = {-v, v, 0.0};
    double* ch[2] = {a.data(), b.data()};
    c.e.clphalf(ch, 3, r.half);
    EXPECT_NEAR(a[0], r.pos ? want : v, 1e-12) << r.half;
    EXPECT_NEAR(b[1], r.pos ? want : v, 1e-12) << r.half;
    EXPECT_NEAR(a[1], r.neg ? -want : -v, 1e-12) << r.half;
    EXPECT_NEAR(b[0], r.neg ? -want : -v, 1e-12) << r.half;
  }
}

// The anti-aliased shaper stage: listen mode 2 outputs silence, mode 100 the
// input delayed by the shaper's latency + 3; a repeated update reloads its
// tables without allocating.
TEST(CoreDynxClip, ShaperStageListenModes) {
  for (const char* mode : {"2", "100"}) {
    Clip c(false, false, "0;", "0", mode, true);
    ASSERT_TRUE(c.e.adaa.valid());
    const int32_t lag = c.e.adaa->latency() + 3;
    EXPECT_NO_ALLOC(c.e.updcl(c.c, &c.result));
    const auto l = testsig::sine(256, 900, 48000, 0.5), r = testsig::sine(256, 300, 48000, 0.25);
    std::vector<double> a = l, b = r;
    double* ch[2] = {a.data(), b.data()};
    EXPECT_NO_ALLOC(c.e.pclps(ch, 256));
    for (size_t i = static_cast<size_t>(lag); i < 256; ++i) {
      ASSERT_EQ(a[i], std::string(mode) == "2" ? 0.0 : l[i - static_cast<size_t>(lag)]) << mode << " " << i;
      ASSERT_EQ(b[i], std::string(mode) == "2" ? 0.0 : r[i - static_cast<size_t>(lag)]) << mode << " " << i;
    }
  }
}
