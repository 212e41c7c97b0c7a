#include "engine/dsp/CoreClpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/dsp/CoreAdaa.h"
#include "engine/dsp/CorePwlc.h"
#include "engine/dsp/UserCurve.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreNfun.h"
#include "engine/modulation/MvarInputs.h"
#include "engine/processors/CoreShpr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"

namespace {

// Test shapers.
double ident(CoreShpp*, double v) { return v; }
double half(CoreShpp*, double v) { return 0.5 * v; }
double neg(CoreShpp*, double v) { return -v; }
double sat(CoreShpp*, double v) { return v >= 0.0 ? v / (1.0 + v) : v / (1.0 - v); }
double chanarg(CoreShpp* p, double v) { return v + p->seg; }
// sat, or silence once shape a passes 0.9.
double zeroable(CoreShpp* p, double v) { return p->a > 0.9 ? 0.0 : sat(p, v); }

int g_inits = 0;
void countinit(CoreShpp* p, double, double) {
  ++g_inits;
  p->d = p->a + p->b;
}

struct Entry {
  const char* name;
  ShprXfer fn;
};

CoreHndl<ShaperTable> registry(std::initializer_list<Entry> entries) {
  CoreShpr* r = new CoreShpr(static_cast<uint32_t>(entries.size()));
  CoreHndl<ShaperTable> h(r);
  uint32_t i = 0;
  for (const Entry& e : entries) {
    *r->entries.at(i++) = CoreHndl<CoreNfun>(new CoreNfun(CoreStrg(e.name), CoreStrg(e.name), &countinit, e.fn));
  }
  return h;
}

// inputs: modulated variables of a fresh registry.
CoreHndl<ModInputs> inputs() { return CoreHndl<ModInputs>(new MvarInputs(CoreHndl<CoreMsrc>(new CoreMsrc()))); }

CoreHndl<ShaperTable> standard() {
  return registry({{"ident", ident},
                   {"half", half},
                   {"neg", neg},
                   {"sat", sat},
                   {"chanarg", chanarg},
                   {"zeroable", zeroable}});
}

// Settings of one configuration.
struct Cfg {
  const char* shaper = "sat";
  double ingain = 0.0, ceiling = 1000.0;
  bool unfold = false;
  const UserCurve* user = nullptr;
  int32_t asym = 0, mode = 0, chtype = 0;
  bool track = false;
  double g = 0.0;
};

// A clipper on the standard registry, configured with every variable
// unbound, then updated to threshold a and range b (shape values 0).
struct Rig {
  CoreClpc c;
  explicit Rig(const Cfg& k = Cfg(), double a = 0.0, double b = -0.5, CoreHndl<ShaperTable> reg = standard())
      : c(CoreStrg("CLIP"), reg, inputs()) {
    c.confg(CoreStrg("OFF"), CoreStrg("OFF"), CoreStrg("OFF"), CoreStrg("OFF"), CoreStrg(k.shaper), k.ingain,
            k.ceiling, k.unfold, k.user, k.asym, k.mode, k.chtype, k.track, k.g);
    c.updte(a, b, 0.0, 0.0);
  }
  double eval(double x, int32_t ch = 0, int32_t a = 0) {
    c.crvev(&x, a, ch, false);
    return x;
  }
};

// T = 0.5 and K = 0.25 give the range u = 10^((dB(T) - dB(K)) / 20) - T =
// 1.5; equal T and K give 1 - T; T = K = 1 gives 0, taken as 1.
TEST(Clipper, ThresholdAndRange) {
  struct Case {
    double a, b, T, u;
  } cases[] = {{0.0, -0.5, 0.5, 1.5}, {0.0, 0.0, 0.5, 0.5}, {1.0, 1.0, 1.0, 1.0}, {-0.5, 0.5, 0.25, 0.25 / 3.0}};
  for (const Case& k : cases) {
    Rig r(Cfg(), k.a, k.b);
    EXPECT_DOUBLE_EQ(r.c.T, k.T) << k.a;
    EXPECT_DOUBLE_EQ(r.c.parms.thr, k.T) << k.a;
    EXPECT_NEAR(r.c.u, k.u, 1e-12) << k.a;
  }
}

// Mode 0: below the threshold the sample is untouched (the input gain only
// decides where the threshold lies); above it the shaper output is scaled
// into T .. T + u and divided by the input gain.
TEST(Clipper, ModeZeroThreshold) {
  const double gi6 = std::pow(10.0, 0.3);
  struct Case {
    double ingain, x, want;
  } cases[] = {
      {0.0, 0.4999999, 0.4999999},
      {0.0, 0.5, 0.5},
      {0.0, 0.8, (1.5 * (0.2 / 1.2) + 0.5)},
      {0.0, -0.8, -(1.5 * (0.2 / 1.2) + 0.5)},
      {0.0, 1000.0, 1.5 * sat(nullptr, 999.5 / 1.5) + 0.5},
      {6.0, 0.2, 0.2},
      {6.0, 0.4, (1.5 * sat(nullptr, (0.4 * gi6 - 0.5) / 1.5) + 0.5) / gi6},
  };
  for (const Case& k : cases) {
    Cfg cfg;
    cfg.ingain = k.ingain;
    Rig r(cfg);
    EXPECT_NEAR(r.eval(k.x), k.want, 1e-12) << k.ingain << " " << k.x;
  }
  // A threshold of exactly 1 turns mode 0's shaping off.
  Rig off(Cfg(), 1.0, -0.5);
  EXPECT_EQ(off.eval(3.0), 3.0);
}

// Ceiling 0 dB: a shaped 1.2 reflects to 0.8 with unfolding and clips to 1
// without; a ceiling of 2 or more is inactive.
TEST(Clipper, CeilingClipsOrReflects) {
  struct Case {
    double ceiling;
    bool unfold;
    double x, want;
  } cases[] = {
      {0.0, true, 1.2, 0.8},  {0.0, true, -1.2, -0.8}, {0.0, false, 1.2, 1.0},
      {0.0, false, -1.2, -1.0}, {0.0, true, 0.9, 0.9},  {7.0, false, 1.2, 1.2},
  };
  for (const Case& k : cases) {
    Cfg cfg;
    cfg.shaper = "ident";
    cfg.ceiling = k.ceiling;
    cfg.unfold = k.unfold;
    Rig r(cfg);
    EXPECT_NEAR(r.eval(k.x), k.want, 1e-12) << k.ceiling << " " << k.unfold << " " << k.x;
  }
}

// Modes 1 to 3 and an unknown mode; T = 0 and K = 0 give u = 1 in modes 2
// and 3 unless stated.
TEST(Clipper, OtherModes) {
  struct Case {
    const char* shaper;
    int32_t mode;
    double ceiling, b, x, want;
  } cases[] = {
      {"ident", 3, 1000.0, -0.5, 3.0, 3.0},     // u = 1.5 cancels
      {"ident", 3, 0.0, -0.5, 3.0, 1.5},        // clamp at the ceiling, times u
      {"ident", 3, 0.0, -0.5, -3.0, -1.5},
      {"sat", 2, 1000.0, -0.5, 3.0, 1.0},       // 1.5 x sat(2)
      {"sat", 2, 1000.0, -0.5, -3.0, -1.0},
      {"sat", 2, -12.0, -0.5, 3.0, 1.5 * std::pow(10.0, -0.6)},
      {"half", 7, 1000.0, -0.5, 3.0, 3.0},      // unknown mode
  };
  for (const Case& k : cases) {
    Cfg cfg;
    cfg.shaper = k.shaper;
    cfg.mode = k.mode;
    cfg.ceiling = k.ceiling;
    Rig r(cfg, 0.0, k.b);
    EXPECT_NEAR(r.eval(k.x), k.want, 1e-12) << k.shaper << " " << k.mode << " " << k.x;
  }
  // Mode 1 hands the channel argument to the shaper; the block forms pass 0.
  Cfg cfg;
  cfg.shaper = "chanarg";
  cfg.mode = 1;
  Rig r(cfg);
  EXPECT_EQ(r.eval(0.25, 0, 5), 5.25);
  double l[1] = {0.25}, rr[1] = {0.5};
  double* chans[2] = {l, rr};
  r.c.procn(chans, 1);
  EXPECT_EQ(l[0], 0.25);
  EXPECT_EQ(rr[0], 0.5);
}

// Asymmetry leaves one half-wave alone; the channel type leaves one channel
// alone.
TEST(Clipper, HalfWavesAndChannels) {
  struct Case {
    int32_t asym, chtype, ch;
    double x;
    bool shaped;
  } cases[] = {
      {1, 0, 0, 0.8, false}, {1, 0, 0, -0.8, true}, {2, 0, 0, -0.8, false}, {2, 0, 0, 0.8, true},
      {0, 2, 0, 0.8, false}, {0, 2, 1, 0.8, true},  {0, 1, 1, 0.8, false},  {0, 1, 0, 0.8, true},
  };
  Rig plain;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "asym " << k.asym << " chtype " << k.chtype << " ch " << k.ch << " x " << k.x);
    Cfg cfg;
    cfg.asym = k.asym;
    cfg.chtype = k.chtype;
    Rig r(cfg);
    const double want = k.shaped ? plain.eval(k.x) : k.x;
    EXPECT_EQ(r.eval(k.x, k.ch), want) << k.asym << " " << k.chtype << " " << k.ch << " " << k.x;
    EXPECT_NE(plain.eval(k.x), k.x);
  }
}

// The last entry of the given name is chosen, the first entry when no name
// matches; an empty registry passes the signal.
TEST(Clipper, ShaperSelection) {
  auto reg = registry({{"ident", ident}, {"dup", half}, {"dup", neg}});
  Cfg cfg;
  cfg.mode = 3;
  cfg.shaper = "dup";
  Rig last(cfg, 0.0, 0.0, reg);
  EXPECT_EQ(last.c.shname, CoreStrg("dup"));
  EXPECT_EQ(last.eval(0.3), -0.3);
  cfg.shaper = "nothing";
  Rig first(cfg, 0.0, 0.0, reg);
  EXPECT_EQ(first.c.shname, CoreStrg("ident"));
  EXPECT_EQ(first.eval(0.3), 0.3);
  Rig empty(cfg, 0.0, 0.0, CoreHndl<ShaperTable>(new CoreShpr(0u)));
  EXPECT_EQ(empty.c.shaper.xfer, nullptr);
  EXPECT_EQ(empty.eval(0.3), 0.3);
}

// Only changed values are worked on: the parameter function runs when a
// shape value changes, not for a threshold change or a repeat.
TEST(Clipper, UpdateOnlyOnChange) {
  g_inits = 0;
  Rig r;
  EXPECT_EQ(g_inits, 1);  // configuration's update
  r.c.updte(0.0, -0.5, 0.0, 0.0);
  EXPECT_EQ(g_inits, 1);
  r.c.updte(0.2, -0.5, 0.0, 0.0);
  EXPECT_EQ(g_inits, 1);
  EXPECT_DOUBLE_EQ(r.c.T, 0.6);
  r.c.updte(0.2, -0.5, 0.5, -1.0);
  EXPECT_EQ(g_inits, 2);
  EXPECT_DOUBLE_EQ(r.c.parms.a, 0.75);
  EXPECT_DOUBLE_EQ(r.c.parms.b, 0.0);
  EXPECT_DOUBLE_EQ(r.c.parms.d, 0.75);
}

// The variables are bound to their sources: a text naming no source is a
// constant (threshold 0.6 gives T = 0.8), "OFF" reads 0.
TEST(Clipper, ConfigurationBindsTheVariables) {
  CoreClpc c(CoreStrg("OUT"), standard(), inputs());
  const auto name = [](const CoreHndl<ModInput>& v) { return static_cast<const CoreMvar&>(*v).name; };
  EXPECT_EQ(name(c.vT), CoreStrg("OUT_T"));
  EXPECT_EQ(name(c.vA), CoreStrg("OUT_A"));
  EXPECT_EQ(name(c.vB), CoreStrg("OUT_B"));
  EXPECT_EQ(name(c.vK), CoreStrg(""));
  c.confg(CoreStrg("0.6"), CoreStrg("OFF"), CoreStrg("-0.5"), CoreStrg("OFF"), CoreStrg("sat"), 0.0, 1000.0, false,
          nullptr, 0, 0, 0, false, 0.0);
  EXPECT_EQ(c.configured, 1);
  EXPECT_DOUBLE_EQ(c.T, 0.8);
  EXPECT_DOUBLE_EQ(c.parms.a, 0.25);
  EXPECT_NEAR(c.u, 0.8 / 0.5 - 0.8, 1e-12);  // K = 0.5
}

// Gain tracking keeps the smallest positive output/input ratio; sign flips
// and tiny inputs do not count; configuration resets it.
TEST(Clipper, GainTracking) {
  Cfg cfg;
  cfg.mode = 3;
  cfg.shaper = "half";
  cfg.track = true;
  Rig r(cfg, 0.0, 0.0);
  EXPECT_EQ(r.eval(1.0), 0.5);
  EXPECT_EQ(r.c.mintrk, 0.5);
  cfg.shaper = "neg";
  Rig f(cfg, 0.0, 0.0);
  f.eval(1.0);
  f.eval(1e-150);
  EXPECT_EQ(f.c.mintrk, 1.0);
  cfg.track = false;
  cfg.shaper = "half";
  Rig off(cfg, 0.0, 0.0);
  off.eval(1.0);
  EXPECT_EQ(off.c.mintrk, 1.0);
}

// The gain G divides before and multiplies after the curve in procs, in
// clpcback, not in procn; clpcback's unfolding turns 2.0 into 0.5.
TEST(Clipper, GainsAndCallback) {
  Cfg cfg;
  cfg.mode = 3;
  cfg.shaper = "ident";
  cfg.ceiling = 0.0;
  cfg.g = 20.0 * std::log10(2.0);
  Rig r(cfg, -1.0, -1.0);  // T = 0, u = 1: a clamp at +-1
  double a[2] = {1.5, 3.0}, b[2] = {-3.0, 0.5};
  double* chans[2] = {a, b};
  r.c.procs(chans, 2);
  EXPECT_NEAR(a[0], 1.5, 1e-12);
  EXPECT_NEAR(a[1], 2.0, 1e-12);
  EXPECT_NEAR(b[0], -2.0, 1e-12);
  EXPECT_NEAR(b[1], 0.5, 1e-12);
  double c2[2] = {1.5, 3.0}, d2[2] = {-3.0, 0.5};
  double* chans2[2] = {c2, d2};
  r.c.procn(chans2, 2);
  EXPECT_EQ(c2[0], 1.0);
  EXPECT_EQ(c2[1], 1.0);
  EXPECT_EQ(d2[0], -1.0);
  EXPECT_EQ(d2[1], 0.5);

  double x = 3.0;
  clpcback(&r.c, &x, 0);
  EXPECT_NEAR(x, 2.0, 1e-12);

  cfg.unfold = true;
  cfg.ceiling = 1000.0;
  cfg.g = 0.0;
  Rig u(cfg, 1.0, 1.0);
  for (auto [in, want] : {std::pair{2.0, 0.5}, {-4.0, -0.25}, {0.9, 0.9}}) {
    double v = in;
    clpcback(&u.c, &v, 1);
    EXPECT_NEAR(v, want, 1e-12) << in;
  }
}

CoreHndl<CorePool> pool() { return CoreHndl<CorePool>(new CorePool); }

// attach: a prefiltered shaper of order 1 and the usual tabulation range.
void attach(CoreClpc& c) {
  CoreHndl<CoreAdaa> s(new CoreAdaa(true));
  s->prepr(pool(), 1);
  c.attch(s);
  c.tabulated = 1;
  c.force = 1;
  c.tstart = -50.0;
  c.tend = 2.0;
  c.tscan = 1.0;
  c.ttol = 0.02;
}

double settled(CoreClpc& c, double x) {
  double y = 0.0;
  for (int i = 0; i < 64; ++i) {
    y = x;
    c.crvev(&y, 0, 0, false);
  }
  return y;
}

// The tabulated curve drives the waveshaper: a settled constant input gives
// the direct curve's value (the tables carry gains, output minus input
// level; handing over output levels would be off by the input level).
TEST(Clipper, TabulationIntoTheWaveshaper) {
  for (int32_t mode : {0, 3}) {
    Cfg cfg;
    cfg.mode = mode;
    Rig r(cfg);
    attach(r.c);
    r.c.updte(0.0, -0.5, 0.0, 0.0);  // nothing changed: the force flag rebuilds
    ASSERT_TRUE(r.c.tabok()) << mode;
    for (double x : {0.05, 0.3, 0.6, 0.9, 1.2, -0.9}) {
      double direct = x;
      r.c.crvev(&direct, 0, 0, true);
      EXPECT_NEAR(settled(r.c, x), direct, 5e-3 * std::fabs(direct)) << mode << " " << x;
    }
  }
}

// Tabulation that cannot run keeps the table it had: a scan step or
// tolerance <= 0 (or not a number) is refused, and a curve that yields fewer
// than 2 table points changes nothing. Without any table the curve is
// evaluated directly.
TEST(Clipper, TabulationRefusals) {
  Cfg cfg;
  cfg.mode = 3;
  cfg.shaper = "zeroable";
  Rig r(cfg);
  attach(r.c);
  r.c.updte(0.0, -0.5, 0.0, 0.0);
  ASSERT_TRUE(r.c.tabok());
  const double before = settled(r.c, 0.9);
  ASSERT_GT(before, 0.3);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double start, end, scan, tol;
  } cases[] = {{-50.0, 2.0, 0.0, 0.02}, {-50.0, 2.0, -1.0, 0.02}, {-50.0, 2.0, 1.0, 0.0},
               {-50.0, 2.0, 1.0, -0.5}, {-50.0, 2.0, nan, 0.02},  {-50.0, 2.0, 1.0, nan},
               {-50.0, 2.0, 1.0, 1e-9}, {10.0, -10.0, 1.0, 0.02}, {nan, 2.0, 1.0, 0.02}};
  for (const Case& k : cases) {
    r.c.tstart = k.start;
    r.c.tend = k.end;
    r.c.tscan = k.scan;
    r.c.ttol = k.tol;
    r.c.updte(0.0, 0.3, 0.0, 0.0);  // a new range: only the refusal keeps the old table
    EXPECT_EQ(settled(r.c, 0.9), before) << k.start << " " << k.end << " " << k.scan << " " << k.tol;
  }

  r.c.tstart = -50.0;
  r.c.tend = 2.0;
  r.c.tscan = 1.0;
  r.c.ttol = 0.02;
  r.c.updte(0.0, -0.5, 1.0, 0.0);  // shape a = 1: the curve is silent, one point
  EXPECT_EQ(settled(r.c, 0.9), before);
  r.c.updte(0.0, 0.3, 0.0, 0.0);  // usable settings: the new range shows
  EXPECT_GT(std::fabs(settled(r.c, 0.9) - before), 0.05);

  // A fresh clipper whose first tabulation yields nothing evaluates directly.
  Rig fresh(cfg);
  attach(fresh.c);
  fresh.c.updte(0.0, -0.5, 1.0, 0.0);
  EXPECT_FALSE(fresh.c.tabok());
  EXPECT_EQ(settled(fresh.c, 0.9), 0.0);
  fresh.c.updte(0.0, -0.5, 0.0, 0.0);
  EXPECT_TRUE(fresh.c.tabok());
}

// A user curve: levels in dB, values as gains.
struct Points : UserCurve {
  std::vector<double> levels, values;
  const UserCurve* points() const noexcept override { return npts() > 0 ? this : nullptr; }
  uint32_t npts() const noexcept override { return static_cast<uint32_t>(std::min(levels.size(), values.size())); }
  double level(uint32_t i) const noexcept override { return levels[i]; }
  double value(uint32_t i) const noexcept override { return values[i]; }
};
struct User {
  Points node;
  User(std::initializer_list<double> lv, std::initializer_list<double> vl) {
    node.levels = lv;
    node.values = vl;
  }
};

// Points sort by x; segment 0 is the identity from 0, segment k joins
// points k - 1 and k, and the last segment ends at 1.
TEST(PiecewiseCurve, SegmentsFromUserPoints) {
  User u({0.0, -20.0, -6.0}, {0.25, 1.0, 0.5});
  CorePwlc p;
  ASSERT_TRUE(p.build(&u.node));
  ASSERT_EQ(p.nseg, 3);
  const double x1 = std::pow(10.0, -0.3);
  const double xs[3] = {0.1, x1, 1.0};
  const double ys[3] = {0.1, 0.5 * x1, 0.25};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.points.at(k)->x, xs[k], 1e-12);
  EXPECT_EQ(p.segs.at(0)->slope, 1.0);
  EXPECT_EQ(p.segs.at(0)->icpt, 0.0);
  EXPECT_EQ(*p.lower.at(0), 0.0);
  EXPECT_EQ(*p.upper.at(2), 1.0);
  for (uint32_t k = 1; k < 3; ++k) {
    const CorePwlc::Seg& s = *p.segs.at(k);
    EXPECT_NEAR(s.slope * xs[k - 1] + s.icpt, ys[k - 1], 1e-12) << k;
    EXPECT_NEAR(s.slope * xs[k] + s.icpt, ys[k], 1e-12) << k;
    EXPECT_EQ(*p.lower.at(k), p.points.at(static_cast<int32_t>(k) - 1)->x);
    EXPECT_EQ(*p.upper.at(k - 1), p.points.at(static_cast<int32_t>(k) - 1)->x);
  }
}

// A repeated x would give a vertical segment: the first point at that x is
// kept, every slope stays finite. A single point still yields segment 0
// ending at 1.
TEST(PiecewiseCurve, DuplicatePointsAndSmallCurves) {
  User u({-20.0, -6.0, -6.0, 0.0}, {1.0, 0.5, 0.9, 0.25});
  CorePwlc p;
  ASSERT_TRUE(p.build(&u.node));
  ASSERT_EQ(p.nseg, 3);
  EXPECT_NEAR(p.points.at(1)->y, 0.5 * std::pow(10.0, -0.3), 1e-12);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(p.segs.at(k)->slope)) << k;

  User one({-6.0}, {0.5});
  ASSERT_TRUE(p.build(&one.node));
  EXPECT_EQ(p.nseg, 1);
  EXPECT_EQ(*p.upper.at(0), 1.0);

  User none({}, {});
  EXPECT_FALSE(p.build(&none.node));
  EXPECT_EQ(p.nseg, 0);
  EXPECT_EQ(p.points.count(), 0);
  EXPECT_FALSE(p.build(nullptr));
}

// setpw installs the user curve (mode 1, curve ready) or clears the flag;
// clear drops curve, user curve and waveshaper.
TEST(Clipper, UserCurveInstall) {
  User u({-20.0, 0.0}, {1.0, 0.5});
  Cfg cfg;
  cfg.user = &u.node;
  Rig r(cfg);
  r.c.setpw();
  EXPECT_EQ(r.c.parms.ready, 1);
  EXPECT_EQ(r.c.mode, 1);
  EXPECT_EQ(r.c.parms.curve->nseg, 2);

  attach(r.c);
  r.c.clear();
  EXPECT_EQ(r.c.configured, 0);
  EXPECT_EQ(r.c.parms.ready, 0);
  EXPECT_EQ(r.c.user, nullptr);
  EXPECT_FALSE(r.c.waveshaper().valid());
  r.c.setpw();
  EXPECT_EQ(r.c.parms.ready, 0);
}

}  // namespace

// Processing a block, in both the shaping and the plain pass, allocates
// nothing once the clipper is configured.
TEST(Clipper, ProcessingAllocatesNothing) {
  Rig r;
  std::vector<double> l(128), rr(128);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = 1.5 * std::sin(0.05 * static_cast<double>(i));
    rr[i] = -l[i];
  }
  double* chans[2] = {l.data(), rr.data()};
  r.c.procs(chans, 128);
  r.c.procn(chans, 128);
  EXPECT_NO_ALLOC({
    for (int i = 0; i < 20; ++i) {
      r.c.procs(chans, 128);
      r.c.procn(chans, 128);
    }
  });
}
