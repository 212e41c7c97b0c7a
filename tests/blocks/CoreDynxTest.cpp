// Dynamics engine: the compressor's gain computer and listen modes, the
// configuration rules for odd ratio and sensitivity texts, and curve-tree
// coefficients of a detector.
#include "engine/blocks/CoreDynx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

double linDynx(double db) { return std::pow(10.0, db / 20.0); }

// A compressor engine at 48 kHz with instant detectors (times 0), no
// makeup, mix 100 %, every control at 0.
struct Comp {
  CoreDynx e{CoreHndl<CorePool>(new CorePool)};
  CoreVect<double> ew;
  double controls[14] = {};

  explicit Comp(std::map<int, std::string> texts, int detectors = 1, int32_t lookahead = 0, int32_t order = 0) {
    std::map<int, std::string> t = {{0, "-20"}, {1, "4"}, {2, "0;"}, {3, "0;"}, {6, "0;"},
                                    {7, "100"}, {8, "20"}, {9, "0;"}, {10, "0;"}};
    for (const auto& kv : texts) t[kv.first] = kv.second;
    ew.resize(static_cast<uint32_t>(detectors));
    for (int i = 0; i < detectors; ++i) *ew.at(static_cast<uint32_t>(i)) = 1.0;
    CoreDynx::Comp c;
    c.eweights = &ew;
    for (const auto& kv : t) c.text[kv.first] = CoreStrg(kv.second.c_str());
    c.lookahead = lookahead;
    c.order = order;
    c.delaych = 1;
    e.confg(c);
    e.updcp(controls);
  }
  // run: the compressor on one channel in place (its own sidechain).
  void run(std::vector<double>& x) {
    double* ch[1] = {x.data()};
    e.pcomp(ch, ch, static_cast<int32_t>(x.size()), 0, 0, 0, 0, 1);
  }
};

}  // namespace

// A steady level L against threshold T and ratio R: the gain is
// -(L - T)(R - 1)/R dB at and above the threshold, 0 dB below it.
TEST(CoreDynx, GainComputer) {
  struct Row {
    const char* label;
    const char* threshold;
    const char* ratio;
    double level, gainDb;
  } rows[] = {
      {"above", "-20", "4", -8, -9},
      {"at the threshold", "-20", "4", -20, 0},
      {"below", "-20", "4", -30, 0},
      {"ratio 1", "-20", "1", -8, 0},
      {"ratio 0 counts as 1", "-20", "0;", -8, 0},
      {"absent ratio counts as 1", "-20", "NULL", -8, 0},
      {"ratio below 1 raises", "-20", "0.5", -8, 12},
      {"threshold swept by its control", "-40;0", "2", -8, -6},  // control 0.5 below: -20 dB
  };
  for (const Row& r : rows) {
    Comp c({{0, r.threshold}, {1, r.ratio}});
    c.controls[0] = 0.5;
    c.e.updcp(c.controls);
    std::vector<double> x(16, linDynx(r.level));
    EXPECT_NO_ALLOC(c.run(x));
    EXPECT_NEAR(20.0 * std::log10(x.back() / linDynx(r.level)), r.gainDb, 1e-9) << r.label;
    EXPECT_NEAR(c.e.mingain, std::min(1.0, linDynx(r.gainDb)), 1e-9) << r.label;
  }
  // Without detectors nothing is reduced.
  Comp none({}, 0);
  EXPECT_EQ(none.e.detectors(), 0);
  std::vector<double> x(16, 0.9);
  none.run(x);
  EXPECT_EQ(x.back(), 0.9);
}

// Listen modes with an 8-sample look-ahead, mix 100 %: mode 2 plus the
// default output is the delayed input; mode 1 the sidechain undelayed;
// mode 100 the delayed input.
TEST(CoreDynx, ListenModes) {
  const auto in = testsig::noise(2000, 7, 0.9);
  auto mode = [&](double control) {
    Comp c({{0, "-30"}, {1, "4"}, {3, "5"}, {9, "1"}, {10, "0;1;2;100"}}, 1, 8);
    c.controls[9] = control;
    c.e.updcp(c.controls);
    auto x = in;
    c.run(x);
    return x;
  };
  const auto normal = mode(0.0), side = mode(1.0 / 3.0), removed = mode(2.0 / 3.0), bypass = mode(1.0);
  double reduced = 0.0;
  for (size_t i = 0; i < in.size(); ++i) {
    const double delayed = i >= 8 ? in[i - 8] : 0.0;
    ASSERT_NEAR(normal[i] + removed[i], delayed, 1e-12) << i;
    ASSERT_EQ(side[i], in[i]) << i;
    ASSERT_EQ(bypass[i], delayed) << i;
    reduced = std::max(reduced, std::fabs(removed[i]));
  }
  EXPECT_GT(reduced, 0.1);  // the compressor did reduce
}

// Dynamic-equaliser configuration: a missing or zero first sensitivity
// gives a normaliser of 1, not an infinite one.
TEST(CoreDynx, SensitivityNormaliser) {
  struct Row {
    const char* text;
    double norm;
  } rows[] = {{"4;8", 0.25}, {"NULL", 1.0}, {"0;2", 1.0}, {"0", 1.0}};
  for (const Row& r : rows) {
    CoreDynx e{CoreHndl<CorePool>(new CorePool)};
    CoreDynx::Deq c;
    c.text[11] = CoreStrg(r.text);
    e.cfdeq(c);
    EXPECT_EQ(e.sensnorm, r.norm) << r.text;
  }
}

// Configuration reads attack and release weights beyond their lists as 1.
TEST(CoreDynx, WeightsBeyondTheirLists) {
  CoreDynx e{CoreHndl<CorePool>(new CorePool)};
  CoreVect<double> aw(1), ew(3);
  *aw.at(0) = 2.0;
  for (uint32_t i = 0; i < 3; ++i) *ew.at(i) = 1.0;
  CoreDynx::Comp c;
  c.aweights = &aw;
  c.eweights = &ew;
  e.confg(c);
  ASSERT_EQ(e.detectors(), 3);
  EXPECT_EQ(e.det(0).aweight, 2.0);
  EXPECT_EQ(e.det(2).aweight, 1.0);
  EXPECT_EQ(e.det(2).rweight, 1.0);
}

// Curve trees give a detector its coefficients by its envelope (times the
// level scale, 1 here); repeated
// updates give the same coefficients; a detector without trees is left
// alone.
TEST(CoreDynx, DetectorCurvesFromTrees) {
  Comp c({}, 2);
  CoreList<nmtext> map;
  const char* kv[][2] = {{"DATTACKWEIGHT", "0;0.1"}, {"DATTACKOUTPUT", "1;10"},
                         {"DRELEASEWEIGHT", "0;"},      {"DRELEASEOUTPUT", "100;"}};
  for (const auto& p : kv) map.insnm(CoreStrg(p[0]))->value = CoreStrg(p[1]);
  CoreDenv& d = c.e.det(0);
  CoreEnvl* a = scfbuild(d.curves, map, CoreStrg("DATTACK"), CoreStrg("DATTACK"), CoreStrg("WEIGHT"),
                         CoreStrg("OUTPUT"), 100, 0);
  CoreEnvl* r = scfbuild(d.curves, map, CoreStrg("DRELEASE"), CoreStrg("DRELEASE"), CoreStrg("WEIGHT"),
                         CoreStrg("OUTPUT"), 100, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(r, nullptr);
  c.e.setbd(0, a, r, 0.0);
  const double before = c.e.det(1).attack;
  for (int pass = 0; pass < 2; ++pass) {
    c.e.updbd(0, 0, 0, 0, 0, 1, 1);
    c.e.updbd(1, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(c.e.det(1).table, 0);
    EXPECT_EQ(c.e.det(1).attack, before);
    // Envelope 0 sits at the first level: 1 ms.
    d.envelope = 0.0;
    d.tick_(0.0);
    EXPECT_NEAR(d.attack, std::exp(-1.0 / 48.0), 1e-12) << pass;
    EXPECT_NEAR(d.release, std::exp(-1.0 / 4800.0), 1e-12) << pass;
    d.envelope = 0.5;  // above 0.1: 10 ms
    d.tick_(0.5);
    EXPECT_NEAR(d.attack, std::exp(-1.0 / 480.0), 1e-12) << pass;
  }
}
