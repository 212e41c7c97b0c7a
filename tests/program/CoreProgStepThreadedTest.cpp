#include <gtest/gtest.h>

#include <atomic>

#include "engine/platform/Thread.h"
#include "engine/program/CoreProg.h"
#include "tests/program/ProgRig.h"
#include "tests/support/Until.h"

namespace {

// The fake stretch algorithm: counts its runs, keeps the job value and stays
// inside its callback while `hold` is set.
std::atomic<int> entered{0};
std::atomic<bool> hold{false};
std::atomic<double> seen{-1.0};

void holdingAlgo(CoreTstr::Job* job, CoreTstr::Entry*) {
  seen.store(job->value);
  entered.fetch_add(1);
  // Bounded: a test that fails while holding still lets the job end.
  (void)until([] { return !hold.load(); });
}

}  // namespace

// A job still running when its value changes is not signalled and keeps its
// last value; a later step delivers the change. The step never waits.
TEST(CoreProgStepThreaded, BusyJobIsSignalledAtALaterStep) {
  ProgRig rig;
  CoreProg p(rig.args());
  p.stretchers->regst(CoreStrg("hold"), CoreStrg("h"), &holdingAlgo);
  p.job->postj(CoreStrg("LFO1"), CoreStrg("hold"), 1, 0.5, 1.0, 2.0);
  CoreHndl<CoreNode> node(new CoreNode());
  ASSERT_TRUE(p.job->bind(node));
  p.tmsmax = 0;
  CoreMslt& lfo = *p.sources->find_(CoreStrg("LFO1"), CoreStrg(""));

  hold.store(true);
  lfo.value.store(0.25);
  p.ctlstp(0, 256.0, 0.0, 120.0, 0, 0);
  ASSERT_TRUE(until([] { return entered.load() == 1; }));
  EXPECT_DOUBLE_EQ(p.job->last(), 0.25);

  lfo.value.store(0.75);
  for (int t = 0; t < 20; ++t) p.ctlstp(0, 256.0, 0.0, 120.0, 0, 0);
  EXPECT_EQ(entered.load(), 1);
  EXPECT_DOUBLE_EQ(p.job->last(), 0.25);

  hold.store(false);
  ASSERT_TRUE(until([&] {
    p.ctlstp(0, 256.0, 0.0, 120.0, 0, 0);
    return entered.load() == 2;
  }));
  EXPECT_DOUBLE_EQ(p.job->last(), 0.75);
  EXPECT_DOUBLE_EQ(seen.load(), 0.875);
}
