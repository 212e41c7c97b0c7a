// The time-stretch registry's own entry: its ratio and the order in which it
// locks the node and calls its two stretch steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/program/CoreTstr.h"
#include "engine/program/CoreNode.h"

namespace {

// A node that records each step with the state of its two locks.
struct FakeNode : CoreNode {
  std::vector<std::string> calls;
  // The suffixes record which locks are held at the moment of the call: a count of 0 means taken,
  // and the count is back at 1 once released.
  void note(const char* step, double x) {
    calls.push_back(std::string(step) + " " + std::to_string(x) + (lkset.count() == 0 ? " set" : "") +
                    (lkts.count() == 0 ? " ts" : ""));
  }
  void tscmp(double x) override { note("tscmp", x); }
  void tsins(double x) noexcept override { note("tsins", x); }
};

TEST(CoreTstrTest, OneEntryNamedTimestretch) {
  CoreTstr reg;
  ASSERT_EQ(reg.count(), 1);
  EXPECT_EQ(reg.entry(0)->name, CoreStrg("timestretch"));
  EXPECT_EQ(reg.entry(0)->name2, CoreStrg("timestretch"));
  EXPECT_EQ(reg.entry(0)->call, &CoreTstr::tsrun);
}

TEST(CoreTstrTest, PositionsGiveTheThreeRatiosExactly) {
  struct Row {
    const char* label;
    double a;
    double want;
  };
  const double lo = 0.3, mid = 0.7, hi = 1.9;
  // The ratio is linear on each side of 0.5: 0.25 gives 0.3 + 0.5 * (0.7 - 0.3) = 0.5, and 0.75
  // gives 0.7 + 0.5 * (1.9 - 0.7) = 1.3.
  const Row rows[] = {{"0 gives low", 0.0, lo},        {"0.5 gives middle", 0.5, mid}, {"1 gives high", 1.0, hi},
                      {"0.25 halfway low", 0.25, 0.5}, {"0.75 halfway high", 0.75, 1.3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const double got = CoreTstr::ratio(r.a, lo, mid, hi);
    // The three anchor positions must return their ratio bit for bit; only interpolated positions
    // may differ by rounding.
    if (r.a == 0.0 || r.a == 0.5 || r.a == 1.0)
      EXPECT_EQ(got, r.want);
    else
      EXPECT_NEAR(got, r.want, 1e-15);
  }
}

TEST(CoreTstrTest, RunLocksTheNodeAroundBothSteps) {
  CoreTstr reg;
  CoreTstr::Job job;
  job.value = 0.5;
  job.low = 0.5;
  job.mid = 0.8;
  job.high = 2.0;
  auto* fake = new FakeNode();
  // The handle in the job holds the node, so the plain pointer stays readable until the test ends.
  job.node = CoreHndl<CoreNode>(fake);
  reg.entry(0)->call(&job, reg.entry(0).get());
  // Position 0.5 selects the middle ratio 0.8 for both steps; the second lock is added between
  // them while the first stays held.
  const std::vector<std::string> want = {"tscmp 0.800000 set", "tsins 0.800000 set ts"};
  EXPECT_EQ(fake->calls, want);
  EXPECT_EQ(fake->lkset.count(), 1) << "released";
  EXPECT_EQ(fake->lkts.count(), 1) << "released";
}

TEST(CoreTstrTest, EmptyNodeHandleIsSkipped) {
  CoreTstr::Job job;
  job.value = 1.0;
  CoreTstr::tsrun(&job, nullptr);
  CoreTstr::tsrun(nullptr, nullptr);
  EXPECT_FALSE(job.node.valid());
}

}  // namespace
