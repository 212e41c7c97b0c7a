// Detector kinds of the envelope follower against naive per-sample models
// written here from the algorithms' plain definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/modulation/CoreEvfm.h"
#include "tests/modulation/EvfmRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kLn9 = 0.45511961331341866;
constexpr double kLn368 = 1.0003277665825259;
constexpr double kLn001 = 0.21714724095162594;
constexpr double k3dB = 1.4125375446227544;

struct Sig {
  const char* label;
  std::vector<double> x;
};

std::vector<Sig> signals() {
  std::vector<double> st = testsig::step(1200, 100, 0.8);
  for (size_t i = 700; i < st.size(); ++i) st[i] = 0.1;  // a fall after the rise
  std::vector<double> burst = testsig::sine(300, 1000.0, 48000.0, 0.9);
  burst.resize(1200, 0.0);
  return {{"step", st}, {"burst", burst}, {"sine", testsig::sine(1200, 440.0, 48000.0, 0.5)}};
}

double ow(double y, double x, double k) { return (y - x) * k + x; }
double coef(double t) { return std::exp(-1.0 / t); }

// Model: one step of a naive detector; returns the envelope after x.
using Model = std::function<double(double)>;
struct Times {
  double ka, kr;  // attack and release coefficients
  int hold;       // hold length, samples
};

Model onePole(Times c, bool sq) {
  auto e = std::make_shared<double>(0.0);
  return [=](double x) {
    const double v = sq ? x * x : std::fabs(x);
    *e = ow(*e, v, v > *e ? c.ka : c.kr);
    return *e;
  };
}

// Peak hold over c.hold samples: returns the held peak after x.
struct Hold {
  int count = 1;
  double run = 0.0, held = 0.0;
  double step(double x, int len) {
    if (--count <= 0) {
      count = len;
      held = run;
      run = 0.0;
    }
    run = std::max(run, std::fabs(x));
    return held;
  }
};

Model cascadeTail(std::shared_ptr<std::vector<double>> s, Times c, int m) {
  // stages 1..m then the envelope, each a one-pole on |previous stage|
  return [=](double) {
    auto& v = *s;
    for (int j = 1; j <= m + 1; ++j) {
      const double in = std::fabs(v[j - 1]);
      v[j] = ow(v[j], in, in > v[j] ? c.ka : c.kr);
    }
    return v[m + 1];
  };
}

Model peakCascade(Times c, int m) {
  auto s = std::make_shared<std::vector<double>>(m + 2, 0.0);
  auto h = std::make_shared<Hold>();
  auto tail = cascadeTail(s, c, m);
  return [=](double x) {
    const double p = h->step(x, c.hold);
    auto& v = *s;
    v[0] = p > v[0] ? p : ow(v[0], p, c.kr);
    return tail(x);
  };
}

Model powerCascade(Times c, int m) {
  auto s = std::make_shared<std::vector<double>>(m + 2, 0.0);
  auto tail = cascadeTail(s, c, m);
  return [=](double x) {
    const double v = x * x;
    (*s)[0] = ow((*s)[0], v, v > (*s)[0] ? c.ka : c.kr);
    return tail(x);
  };
}

Model instantCascade(Times c, int m) {
  auto s = std::make_shared<std::vector<double>>(m + 2, 0.0);
  auto tail = cascadeTail(s, c, m);
  return [=](double x) {
    const double v = std::fabs(x);
    (*s)[0] = v > (*s)[0] ? v : ow((*s)[0], v, c.kr);
    return tail(x);
  };
}

// Soft cascade: each stage follows a soft maximum with the attack
// coefficient, then a soft minimum with the release coefficient.
Model softCascade(Times c, int order, double sm, bool power, double firstRelease) {
  auto s = std::make_shared<std::vector<double>>(order, 0.0);
  auto sabs = [sm](double v) { return std::sqrt(sm * sm + v * v) - sm; };
  return [=](double x) {
    auto& v = *s;
    for (int j = 0; j < order; ++j) {
      const double in = j == 0 ? (power ? x * x : sabs(x)) : sabs(v[j - 1]);
      const bool first = !power && j == 0 && order > 1;
      const double ka = first ? 0.0 : c.ka, kr = first ? firstRelease : c.kr;
      const double old = v[j];
      double u = (std::sqrt((old - in) * (old - in) + sm * sm) - sm + old + in) / 2;
      u = (old - u) * ka + u;
      double w = (u + in - (std::sqrt((u - in) * (u - in) + sm * sm) - sm)) / 2;
      v[j] = (u - w) * kr + w;
    }
    return v[order - 1];
  };
}

struct Row {
  const char* label;
  int16_t kind;
  int32_t order;
  double smooth;
  double scale;  // time scale of the kind
  std::function<Model(Times)> model;
  bool sqrtReading;
  double gain;  // reading scale factor
};

}  // namespace

// Every sample-ring kind, one sample per block so the envelope is compared
// sample by sample, on a step with a fall, a burst and a sine.
TEST(CoreEvfmKinds, BlockAlgorithmsMatchNaiveModels) {
  const std::vector<Row> rows = {
      {"A1 power", 1, 1, 0, 1, [](Times c) { return onePole(c, true); }, true, 1},
      {"A3 magnitude scaled", 3, 1, 0, 1, [](Times c) { return onePole(c, false); }, false, 1.5689347391281367},
      {"A4 power scaled", 4, 1, 0, 1, [](Times c) { return onePole(c, true); }, true, k3dB},
      {"A5 ln 9 times", 5, 1, 0, kLn9, [](Times c) { return onePole(c, false); }, false, 1},
      {"A6 ln 9 times scaled", 6, 1, 0, kLn9, [](Times c) { return onePole(c, false); }, false, k3dB},
      {"B2 peak hold",
       2,
       1,
       0,
       1,
       [](Times c) {
         auto h = std::make_shared<Hold>();
         auto e = std::make_shared<double>(0.0);
         return Model([=](double x) {
           const double p = h->step(x, c.hold);
           *e = p > *e ? p : (p < *e ? ow(*e, p, c.kr) : *e);
           return *e;
         });
       },
       false,
       1},
      {"C7 cascade order 1",
       7,
       1,
       0,
       kLn368,
       [](Times c) {
         auto e = std::make_shared<double>(0.0);
         auto ph = std::make_shared<bool>(false);
         return Model([=](double x) {
           const double a = std::fabs(x);
           if (!*ph && a >= *e) *ph = true;
           else if (*ph && a <= *e) *ph = false;
           *e = ow(*e, a, *ph ? c.ka : c.kr);
           return *e;
         });
       },
       false,
       1.433934302386369 * 1.0914403364487566},
      {"C33 instant first stage, order 2",
       33,
       2,
       0,
       kLn001,
       [](Times c) {
         auto s0 = std::make_shared<double>(0.0);
         auto e = std::make_shared<double>(0.0);
         auto ph = std::make_shared<bool>(false);
         return Model([=](double x) {
           const double a = std::fabs(x);
           if (!*ph && a >= *e) *ph = true;
           else if (*ph && a <= *e) *ph = false;
           *s0 = ow(*s0, a, *ph ? 0.0 : c.kr);
           const double in = std::fabs(*s0);
           *e = ow(*e, in, in > *e ? c.ka : c.kr);
           return *e;
         });
       },
       false,
       1},
      {"D8 power mean",
       8,
       1,
       0,
       1,
       [](Times c) {
         auto e = std::make_shared<double>(0.0);
         const double k = 1.0 / (-1.0 / std::log(c.ka));  // 1/t
         return Model([=](double x) { return *e = *e + (x * x - *e) * k; });
       },
       true,
       k3dB},
      {"E10 hold cascade m0", 10, 1, 0, kLn001, [](Times c) { return peakCascade(c, 0); }, false, 1},
      {"E14 hold cascade m4", 14, 1, 0, kLn001, [](Times c) { return peakCascade(c, 4); }, false, 1},
      {"F15 power cascade m0", 15, 1, 0, kLn001, [](Times c) { return powerCascade(c, 0); }, true, k3dB},
      {"F18 power cascade m3", 18, 1, 0, kLn001, [](Times c) { return powerCascade(c, 3); }, true, k3dB},
      {"G20 instant cascade m0", 20, 1, 0, kLn001, [](Times c) { return instantCascade(c, 0); }, false, 1},
      {"G24 instant cascade m4", 24, 1, 0, kLn001, [](Times c) { return instantCascade(c, 4); }, false, 1},
      {"G27 instant cascade m2 e-times", 27, 1, 0, kLn368, [](Times c) { return instantCascade(c, 2); }, false, 1},
      {"I31 soft power order 3", 31, 3, 0.01, kLn001,
       [](Times c) { return softCascade(c, 3, 0.01, true, 0); }, true, k3dB},
      {"I34 soft power flushed order 2", 34, 2, 0.02, kLn001,
       [](Times c) { return softCascade(c, 2, 0.02, true, 0); }, true, k3dB},
      {"J32 soft magnitude order 1", 32, 1, 0.01, kLn001,
       [](Times c) { return softCascade(c, 1, 0.01, false, 0); }, false, 1},
      {"J35 soft magnitude order 3", 35, 3, 0.01, kLn001,
       [](Times c) { return softCascade(c, 3, 0.01, false, coef(std::floor(400 * kLn001))); }, false, 1},
      {"J37 soft magnitude order 2", 37, 2, 0.01, 1, [](Times c) { return softCascade(c, 2, 0.01, false, coef(400)); }, false, 1},
      {"K36 soft power order 2", 36, 2, 0.01, 1, [](Times c) { return softCascade(c, 2, 0.01, true, 0); }, true,
       k3dB},
      {"P62 running average", 62, 1, 0, 1,
       [](Times) {
         auto e = std::make_shared<double>(0.0);
         const double n = 400;  // the release time
         return Model([=](double x) { return *e = std::fabs(x) / n + *e * (1 - 1 / n); });
       },
       false, 1},
      {"Q63 running maximum", 63, 1, 0, 1,
       [](Times) {
         auto e = std::make_shared<double>(0.0);
         return Model([=](double x) { return *e = std::max(*e, std::fabs(x)); });
       },
       false, 1},
      {"R65 running minimum", 65, 1, 0, 1,
       [](Times) {
         auto e = std::make_shared<double>(1.0);
         return Model([=](double x) { return *e = std::min(*e, std::fabs(x)); });
       },
       false, 1},
  };
  const int32_t atk = 48, rel = 400;  // samples before the kind's scaling
  for (const Row& row : rows) {
    for (const Sig& sig : signals()) {
      EvfmRig rig;
      CoreEvfm::Args a = EvfmRig::args(row.kind, atk, rel);
      a.order = row.order;
      a.smooth = row.smooth;
      // J kinds with ORDER > 1 use the minimum-charge release coefficient at
      // stage 0; give it the release time.
      a.minchrel = static_cast<int64_t>(rel * row.scale);
      rig.f->setup(a);
      Times c{coef(atk * row.scale), coef(rel * row.scale), static_cast<int>(std::floor(atk * row.scale))};
      Model m = row.model(c);
      double worst = 0.0;
      double e = 0.0;
      for (double x : sig.x) {
        e = m(x);
        rig.f->push_(x, 0, 0);
        rig.f->block();
        worst = std::max(worst, std::fabs(rig.f->envelope() - e));
      }
      EXPECT_LT(worst, 1e-9) << row.label << " on " << sig.label;
      rig.f->run(false);
      double want = row.sqrtReading ? (e > 0 ? std::sqrt(e) : 0.0) : e;
      want = std::min(want * row.gain, 1.0);
      EXPECT_NEAR(rig.f->reading(), want, 1e-9) << row.label << " on " << sig.label;
      EXPECT_NEAR(rig.slot("EVF1"), 2 * want - 1, 1e-9) << row.label << " on " << sig.label;
    }
  }
}

// ORDER 0 runs no stage: the envelope stays where set-up left it.
TEST(CoreEvfmKinds, OrderZeroLeavesEnvelope) {
  for (int16_t kind : {7, 31, 32, 33, 34, 35, 37}) {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(kind, 10, 100);
    a.order = 0;
    rig.f->setup(a);
    for (double x : testsig::sine(200, 440.0, 48000.0, 0.7)) rig.f->push_(x, 0, 0);
    rig.f->block();
    EXPECT_EQ(rig.f->envelope(), 0.0) << "kind " << kind;
  }
}

// Kind 2 with an attack of 480 samples: the held peak changes every 480
// samples and the envelope jumps up to it at once.
TEST(CoreEvfmKinds, PeakHoldChangesEvery480Samples) {
  EvfmRig rig;
  rig.f->setup(EvfmRig::args(2, 480, 1000));
  double last = 0.0;
  for (int i = 0; i < 480 * 4; ++i) {
    rig.f->push_(i / 10000.0, 0, 0);  // rising: each held peak is above the envelope
    rig.f->block();
    const double e = rig.f->envelope();
    if (i % 480 == 0 && i > 0) {
      EXPECT_DOUBLE_EQ(e, (i - 1) / 10000.0) << "sample " << i;  // the largest of the last window
    } else {
      EXPECT_EQ(e, last) << "sample " << i;
    }
    last = e;
  }
}

// Kind 30 with a release of 100 samples on a constant 0.5: the window mean
// of the power settles at 0.25 and the reading at 0.5.
TEST(CoreEvfmKinds, WindowMeanSettles) {
  EvfmRig rig;
  rig.f->setup(EvfmRig::args(30, 10, 100));
  for (int i = 0; i < 250; ++i) rig.f->push_(0.5, 0, 0);
  rig.f->run(false);
  EXPECT_NEAR(rig.f->envelope(), 0.25, 1e-12);
  EXPECT_NEAR(rig.f->reading(), 0.5, 1e-12);
}

// A release change of kind 30 on the control tick reuses the window made at
// set-up (no allocation) and the mean settles over the new length.
TEST(CoreEvfmKinds, WindowReleaseChangeKeepsStorage) {
  EvfmRig rig;
  CoreEvfm::Args a = EvfmRig::args(30, 10, 50);
  a.maxrel = 400;
  a.relsrc = "LFO1";
  rig.setSlot("LFO1", -1.0);  // release 50
  rig.f->setup(a);
  for (int i = 0; i < 100; ++i) rig.f->push_(0.5, 0, 0);
  rig.setSlot("LFO1", 1.0);  // release 400
  EXPECT_NO_ALLOC(rig.f->run(false));
  for (int i = 0; i < 400; ++i) rig.f->push_(1.0, 0, 0);
  rig.f->run(false);
  EXPECT_NEAR(rig.f->envelope(), 1.0, 1e-12);
  rig.setSlot("LFO1", 3.0);  // beyond the range: limited to the window made
  EXPECT_NO_ALLOC(rig.f->run(false));
  for (int i = 0; i < 500; ++i) rig.f->push_(0.5, 0, 0);
  rig.f->run(false);
  EXPECT_NEAR(rig.f->envelope(), 0.25, 1e-12);
}

// Two-state kinds 59 (magnitude) and 60 (power); the times go straight into
// the detector's coefficients.
TEST(CoreEvfmKinds, TwoStateLevel) {
  for (int16_t kind : {59, 60}) {
    EvfmRig rig;
    rig.f->setup(EvfmRig::args(kind, 20, 300));
    const double ka = coef(20), kr = coef(300);
    double level = 0.0;
    const std::vector<Sig> sigs = signals();
    for (double x : sigs[1].x) {
      const double v = kind == 59 ? std::fabs(x) : x * x;
      const double k = v <= level ? kr : ka;
      level = (1 - k) * v + level * k;
      rig.f->push_(x, 0, 0);
    }
    rig.f->run(false);
    const double want = kind == 59 ? level : std::sqrt(level);
    EXPECT_NEAR(rig.f->reading(), want, 1e-9) << "kind " << kind;
  }
}

// Kind 61 ignores its input and ramps between 0 and 1 by 1/(maximum release).
TEST(CoreEvfmKinds, RampBounces) {
  EvfmRig rig;
  rig.f->setup(EvfmRig::args(61, 10, 8));
  const double want[] = {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.0, 0.875, 0.75};
  for (double w : want) {
    rig.f->push_(0.3, 0, 0);
    rig.f->block();
    EXPECT_DOUBLE_EQ(rig.f->envelope(), w);
  }
}

// Kinds 63 and 64 without a scope keep the maximum since set-up.
TEST(CoreEvfmKinds, RunningMaximumWithoutScope) {
  EvfmRig rig;
  rig.f->setup(EvfmRig::args(64, 10, 100));
  for (double x : {0.2, -0.7, 0.1}) rig.f->push_(x, 0, 0);
  for (int t = 0; t < 3; ++t) {
    rig.f->run(false);
    EXPECT_DOUBLE_EQ(rig.f->reading(), 0.7);
  }
}

// A scope period of 100 samples: a pass of 16 pending samples at phase 90
// takes 10, pushes a scope value, then processes the other 6.
TEST(CoreEvfmKinds, ScopeSplitsPass) {
  EvfmRig rig;
  CoreEvfm::Args a = EvfmRig::args(63, 10, 100);
  a.fs = 100000.0;
  a.scoperate = 1000.0;  // 1 ms = 100 samples
  a.scopedim = 8;
  rig.f->setup(a);
  ASSERT_EQ(rig.f->scopePeriod(), 100);
  for (int i = 0; i < 90; ++i) rig.f->push_(0.1, 0, 0);
  rig.f->block();
  for (int i = 0; i < 10; ++i) rig.f->push_(0.5, 0, 0);
  for (int i = 0; i < 5; ++i) rig.f->push_(0.3, 0, 0);
  EXPECT_EQ(rig.f->pending(), 15);
  rig.f->push_(0.2, 0, 0);  // the 16th sample runs the pass
  EXPECT_EQ(rig.f->pending(), 0);
  ASSERT_EQ(rig.f->scope()->drain(0), 1);
  EXPECT_DOUBLE_EQ(rig.f->scope()->next(), 0.5);  // the maximum of the first 100 samples
  EXPECT_DOUBLE_EQ(rig.f->envelope(), 0.3);       // the maximum restarted after the tick
}

// Scope periods that convert to less than one sample become one sample.
TEST(CoreEvfmKinds, ScopePeriodAtLeastOne) {
  for (double rate : {0.0, -5.0, 3.0, std::nan("")}) {
    EvfmRig rig;
    CoreEvfm::Args a = EvfmRig::args(3, 10, 100);
    a.scoperate = rate;
    a.scopedim = 4;
    rig.f->setup(a);
    EXPECT_EQ(rig.f->scopePeriod(), 1) << rate;
    for (int i = 0; i < 20; ++i) rig.f->push_(0.5, 0, 0);
    EXPECT_EQ(rig.f->scope()->drain(0), 4) << rate;  // full ring, oldest dropped
  }
}
