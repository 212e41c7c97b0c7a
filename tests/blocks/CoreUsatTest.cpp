// The saturation band chain: stage 1 undoes stage 0 for the emphasis and
// every biquad band kind; what an absent, "0" or short list builds; series
// order of the sections.
#include "engine/blocks/CoreUsat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

struct Chain {
  CoreUsat u{CoreHndl<CorePool>(new CorePool())};
  std::vector<double> l = testsig::noise(2048, 4), r = testsig::noise(2048, 5);
  void run(int32_t stage) {
    double* ch[2] = {l.data(), r.data()};
    u.procs(stage, ch, ch, 2048);
  }
};

}  // namespace

// Emphasis and bands of kinds 0..4 before and after an identity stage give
// the input back; stage 0 alone changes it.
TEST(CoreUsat, OppositeStagesCancel) {
  struct Row {
    const char* label;
    double emph;
    const char* kinds;
  };
  const Row rows[] = {{"emphasis only", 800, "NULL"}, {"bands only", 0, "0;1;2;3;4"}, {"both", 2500, "4;3;2;1;0"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Chain c;
    c.u.emphs(48000, r.emph, 0.8, 9);
    if (std::string(r.kinds) != "NULL")
      c.u.confg(48000, CoreStrg(r.kinds), CoreStrg("100;700;3000;9000;15000"), CoreStrg("0.7;1;2;0.5;1.3"),
                CoreStrg("6;-4;8;-10;3"));
    const std::vector<double> l = c.l, r2 = c.r;
    EXPECT_NO_ALLOC(c.run(0));
    EXPECT_GT(std::abs(c.l[100] - l[100]) + std::abs(c.l[900] - l[900]), 1e-3);
    EXPECT_NO_ALLOC(c.run(1));
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_NEAR(c.l[i], l[i], 1e-9) << i;
      ASSERT_NEAR(c.r[i], r2[i], 1e-9) << i;
    }
  }
}

// An emphasis frequency of 0 builds nothing and the chain changes nothing;
// an absent kinds text makes one band of kind 0, "0" none; entries missing
// from shorter lists read 0 (a band at 0 Hz with gain 0: a pass-through).
TEST(CoreUsat, WhatTheListsBuild) {
  Chain none;
  none.u.emphs(48000, 0.0, 1.0, 6);
  EXPECT_EQ(none.u.emphon, 0);
  const std::vector<double> l = none.l;
  none.run(0);
  EXPECT_EQ(none.l, l);
  struct Row {
    const char* label;
    const char* kinds;
    int32_t bands, kind0;
  };
  const Row rows[] = {{"absent", "NULL", 1, 0}, {"zero", "0", 0, 0}, {"three", "3;1;2", 3, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Chain c;
    c.u.confg(48000, CoreStrg(r.kinds), CoreStrg("1000"), CoreStrg("NULL"), CoreStrg("6"));
    ASSERT_EQ(c.u.nbands, r.bands);
    if (r.bands == 0) continue;
    EXPECT_EQ(c.u.sec(0, 0, 0).kind, r.kind0);
    const std::vector<double> in = c.l;
    c.run(0);
    for (double v : c.l) ASSERT_TRUE(std::isfinite(v));
    if (r.bands == 3) {
      // Bands 2 and 3 read frequency 0 and gain 0: only band 1 acts.
      Chain one;
      one.u.confg(48000, CoreStrg("3"), CoreStrg("1000"), CoreStrg("NULL"), CoreStrg("6"));
      one.run(0);
      for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(c.l[i], one.l[i], 1e-12) << i;
    }
  }
}
