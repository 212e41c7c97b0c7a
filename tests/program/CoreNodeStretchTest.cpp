// Kernel node time stretch: installation lengths, what the resampler does to
// an impulse and a sine, ratio 1, bad ratios, and repeated set-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/program/CoreNode.h"
#include "tests/program/NodeKit.h"
#include "tests/support/Signals.h"

namespace {

// Checks how a leaf node resamples its slot vectors by a ratio. leaf() hands pool vectors to the
// node, opts it into the stretch and sets its length; stretch() then computes with tscmp() and
// installs with tsins(), and left() copies out what the slot holds afterwards. Each test calls
// frout() on its nodes, because the fixture's destructor expects the pool's allocation count to be
// back at its starting value.
constexpr int32_t kLen = 1000;
constexpr int32_t kRate = 48000;

class StretchTest : public ::testing::Test {
 protected:
  NodeKit kit;
  // Members are initialised in declaration order, so kit has to stay above this line for the pool
  // to exist when it is read.
  int64_t start = kit.pool->allocated();
  std::vector<double*> owned;

  ~StretchTest() override {
    for (double* p : owned) kit.pool->giveb(p);
    EXPECT_EQ(kit.pool->allocated(), start);
  }

  // leaf: a one-slot leaf taking part in the stretch, holding `l` (left)
  // and -`l` (right), lengths kLen, records set up.
  std::unique_ptr<CoreNode> leaf(const std::vector<double>& l, int32_t tsdisp = 0, int32_t fadeus = 0,
                                 int32_t fadecv = 0) {
    NodeSpec s;
    s.pos = {0.0};
    s.tsdisp = tsdisp;
    s.fadeus = fadeus;
    s.fadecv = fadecv;
    std::unique_ptr<CoreNode> n(kit.make(s));
    owned.push_back(kit.vec(kLen, [&](int i) { return l[i]; }));
    // Saved now because the next push_back makes owned.back() the right-hand vector.
    double* vl = owned.back();
    owned.push_back(kit.vec(kLen, [&](int i) { return -l[i]; }));
    n->shrvc(0, vl, owned.back(), CoreStrg("v"), 0, kRate, 0, 0, nullptr, 0);
    n->tsenab = 1;
    n->setln(kLen, -1, -1);
    return n;
  }
  static std::vector<double> left(const CoreNode& n) { return {*n.vecl.at(0), *n.vecl.at(0) + kLen}; }
  static void stretch(CoreNode& n, double x) {
    n.tscmp(x);
    n.tsins(x);
  }
};

TEST_F(StretchTest, InstallationKeepsTheStretchedLengthLessTheDisplacement) {
  struct Row {
    const char* label;
    int32_t tsdisp;
    int32_t kept;
  };
  // The kept length is 1000 * 0.5 less the displacement, given in microseconds: 1000 is 48 samples
  // at 48 kHz, so 500 - 48 = 452. The negative row would give 500 + 240 = 740 and is held at 500.
  const Row rows[] = {{"no displacement", 0, 500}, {"1 ms at 48 kHz", 1000, 452}, {"negative: never past the stretched samples", -5000, 500}};
  const std::vector<double> ones(kLen, 1.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::unique_ptr<CoreNode> n = leaf(ones, r.tsdisp);
    // Set by hand so that the check below can see the installation clear it.
    n->steady = 1;
    stretch(*n, 0.5);
    const std::vector<double> v = left(*n);
    // The input is all ones, so the last non-zero sample marks the end of the kept part.
    int32_t last = -1;
    for (int32_t i = 0; i < kLen; ++i)
      if (v[i] != 0.0) last = i;
    EXPECT_EQ(last, r.kept - 1);
    EXPECT_NEAR(v[r.kept / 2], 1.0, 1e-3);
    EXPECT_EQ(n->steady, 0) << "the next tick mixes again";
    n->frout();
  }
}

TEST_F(StretchTest, ImpulsePositionAndSinePeriodScaleByTheRatio) {
  for (double x : {0.5, 0.8, 1.6}) {
    SCOPED_TRACE(x);
    std::unique_ptr<CoreNode> imp = leaf(testsig::impulse<double>(kLen, 300));
    stretch(*imp, x);
    // The peak moves from 300 to 150, 240 and 480.
    EXPECT_NEAR(static_cast<double>(testsig::loudest(left(*imp))), 300 * x, 1.0);
    imp->frout();

    // A sine of period 40 samples: count rising zero crossings away from
    // the ends.
    std::unique_ptr<CoreNode> sn = leaf(testsig::sine<double>(kLen, kRate / 40.0, kRate));
    stretch(*sn, x);
    const std::vector<double> v = left(*sn);
    // At ratio 1.6 the 1600 stretched samples exceed the vector, so counting stops at 1000 - 50 =
    // 950; at 0.5 it stops at 500 - 50 = 450.
    const int32_t end = static_cast<int32_t>(std::min(kLen * x, static_cast<double>(kLen))) - 50;
    int32_t first = -1, lastc = -1, crossings = 0;
    for (int32_t i = 50; i < end; ++i) {
      if (v[i - 1] < 0.0 && v[i] >= 0.0) {
        if (first < 0) first = i;
        lastc = i;
        ++crossings;
      }
    }
    ASSERT_GT(crossings, 2);
    // The first and last crossing are crossings - 1 periods apart, which averages out the
    // whole-sample rounding of each crossing.
    EXPECT_NEAR(static_cast<double>(lastc - first) / (crossings - 1), 40.0 * x, 0.05 * 40.0 * x);
    sn->frout();
  }
}

TEST_F(StretchTest, RatioOneCopiesAndBadRatiosChangeNothing) {
  const std::vector<double> noise = testsig::noise<double>(kLen, 7);
  struct Row {
    const char* label;
    double x;
  };
  const Row rows[] = {{"1 copies the originals", 1.0},
                      {"0", 0.0},
                      {"negative", -0.5},
                      {"NaN", std::numeric_limits<double>::quiet_NaN()},
                      {"infinite", std::numeric_limits<double>::infinity()}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::unique_ptr<CoreNode> n = leaf(noise);
    // Installing ratio 0.5 first makes the outcomes distinguishable: ratio 1 must bring the noise
    // back exactly, while a bad ratio must leave the halved vectors.
    stretch(*n, 0.5);
    const std::vector<double> half = left(*n);
    stretch(*n, r.x);
    EXPECT_EQ(left(*n), r.x == 1.0 ? noise : half);
    n->frout();
  }
}

TEST_F(StretchTest, TailFadeEndsTheInstalledVectors) {
  const std::vector<double> ones(kLen, 1.0);
  // 0.5 ms at 48 kHz: a 24-point linear fade (curve 1).
  std::unique_ptr<CoreNode> n = leaf(ones, 0, 500, 1);
  stretch(*n, 1.0);
  const std::vector<double> v = left(*n);
  EXPECT_NEAR(v[kLen - 1], 0.0, 1e-12);
  // At ratio 1 the same tail is faded when computed and again when installed.
  EXPECT_NEAR(v[kLen - 12], (11.0 / 23.0) * (11.0 / 23.0), 1e-12);
  EXPECT_EQ(v[kLen - 25], 1.0);
  n->frout();
}

TEST_F(StretchTest, StretchesAfterNewLengthsStartFromTheOriginals) {
  const std::vector<double> noise = testsig::noise<double>(kLen, 3);
  std::unique_ptr<CoreNode> once = leaf(noise);
  stretch(*once, 0.5);
  std::unique_ptr<CoreNode> twice = leaf(noise);
  stretch(*twice, 0.5);
  // Setting the lengths again must not turn the stretched vectors into the new originals;
  // otherwise the next call would compress to a quarter instead of a half.
  twice->setln(kLen, -1, -1);
  stretch(*twice, 0.5);
  EXPECT_EQ(left(*twice), left(*once));
  once->frout();
  twice->frout();
}

}  // namespace
