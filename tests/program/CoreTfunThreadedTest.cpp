#include "engine/program/CoreTfun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/platform/Thread.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

namespace {

// Recorder: what the fake algorithm saw. `hold` keeps a running job inside
// its callback until the test lets it go.
struct Recorder {
  std::atomic<int> entered{0};
  std::atomic<int> finished{0};
  std::atomic<bool> hold{false};
  std::mutex m;
  std::vector<double> values;
  std::vector<const CoreNode*> nodes;
  std::vector<const CoreTstr::Entry*> entries;
};
Recorder* rec = nullptr;

void fakeAlgo(CoreTstr::Job* job, CoreTstr::Entry* entry) {
  rec->entered.fetch_add(1);
  {
    std::lock_guard<std::mutex> g(rec->m);
    rec->values.push_back(job->value);
    rec->nodes.push_back(job->node.get());
    rec->entries.push_back(entry);
  }
  // Bounded: a test that fails while holding still lets the job end.
  (void)until([] { return !rec->hold.load(); });
  rec->finished.fetch_add(1);
}

class TfunTest : public ::testing::Test {
 protected:
  Recorder r;
  CoreHndl<CoreMsrc> reg{new CoreMsrc()};
  CoreHndl<CoreTstr> algos{new CoreTstr()};
  CoreHndl<CoreNode> node{new CoreNode()};

  TfunTest() { rec = &r; }
  ~TfunTest() override { rec = nullptr; }

  void source(double v) { reg->find_(CoreStrg("LFO1"), CoreStrg(""))->value = v; }
  // armed: a job thread posted on LFO1 with the fake algorithm and bound.
  void arm(CoreTfun& tf) {
    tf.postj(CoreStrg("LFO1"), CoreStrg("stretch"), 1, 0.5, 1.0, 2.0);
    ASSERT_TRUE(tf.bindable(1));
    ASSERT_TRUE(tf.bind(node));
  }
  // fireUntil: fires once per simulated control block until `n` jobs ended.
  bool fireUntil(CoreTfun& tf, int n) {
    return until([&] {
      tf.fire();
      return r.finished.load() >= n;
    });
  }
  double lastValue() {
    std::lock_guard<std::mutex> g(r.m);
    return r.values.empty() ? -1.0 : r.values.back();
  }
};

// Control value -1 gives job value 0, 0 gives 0.5, 1 gives 1; the callback
// sees the bound node and the selected entry.
TEST_F(TfunTest, FiresOnChangeWithNormalisedValue) {
  algos->regst(CoreStrg("stretch"), CoreStrg("s"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  arm(tf);
  EXPECT_TRUE(tf.started());
  EXPECT_EQ(tf.ctlname(), CoreStrg("TMS1_A"));
  struct Row {
    const char* label;
    double control;
    double job;
  };
  const Row rows[] = {{"-1 gives 0", -1.0, 0.0}, {"0 gives 0.5", 0.0, 0.5}, {"1 gives 1", 1.0, 1.0}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    source(row.control);
    ASSERT_TRUE(fireUntil(tf, ++n));
    EXPECT_DOUBLE_EQ(lastValue(), row.job);
    EXPECT_DOUBLE_EQ(tf.last(), row.control);
  }
  // An unchanged value fires nothing more.
  for (int i = 0; i < 50; ++i) {
    tf.fire();
    plat::sleepMs(1);
  }
  EXPECT_EQ(r.entered.load(), n);
  std::lock_guard<std::mutex> g(r.m);
  for (const CoreNode* seen : r.nodes) EXPECT_EQ(seen, node.get());
  for (const CoreTstr::Entry* e : r.entries) EXPECT_EQ(e, algos->entry(algos->count() - 1).get());
}

// After a post the first value fires even when it equals the one fired
// before; the job must be bound again first.
TEST_F(TfunTest, FirstValueAfterPostFires) {
  algos->regst(CoreStrg("stretch"), CoreStrg("s"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  arm(tf);
  source(0.25);
  ASSERT_TRUE(fireUntil(tf, 1));
  tf.postj(CoreStrg("LFO1"), CoreStrg("stretch"), 1, 0.5, 1.0, 2.0);
  EXPECT_EQ(tf.last(), CoreTfun::kUnset);
  EXPECT_FALSE(tf.bound());
  for (int i = 0; i < 20; ++i) tf.fire();  // unbound: nothing fires
  EXPECT_EQ(r.entered.load(), 1);
  ASSERT_TRUE(tf.bind(node));
  ASSERT_TRUE(fireUntil(tf, 2));
  EXPECT_DOUBLE_EQ(lastValue(), 0.625);
}

// A change while a job runs is not lost: it fires in the first block after
// the running job has given the done lock back.
TEST_F(TfunTest, ChangeDuringRunningJobFiresWhenItEnds) {
  algos->regst(CoreStrg("stretch"), CoreStrg("s"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  arm(tf);
  r.hold = true;
  source(-1.0);
  tf.fire();
  ASSERT_TRUE(until([&] { return r.entered.load() == 1; }));
  source(1.0);
  for (int i = 0; i < 20; ++i) tf.fire();  // busy: never waits, fires nothing
  EXPECT_DOUBLE_EQ(tf.last(), -1.0);
  r.hold = false;
  ASSERT_TRUE(fireUntil(tf, 2));
  EXPECT_EQ(r.entered.load(), 2);
  EXPECT_DOUBLE_EQ(lastValue(), 1.0);
}

// clrjb stops firing; a job already fired still runs once, and clrjb waits
// for it.
TEST_F(TfunTest, ClearStopsFiring) {
  algos->regst(CoreStrg("stretch"), CoreStrg("s"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  arm(tf);
  r.hold = true;
  source(0.5);
  tf.fire();
  ASSERT_TRUE(until([&] { return r.entered.load() == 1; }));
  std::atomic<bool> cleared{false};
  std::thread loader([&] {
    tf.clrjb();
    cleared = true;
  });
  r.hold = false;
  loader.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(r.finished.load(), 1);
  EXPECT_FALSE(tf.defined());
  EXPECT_FALSE(tf.bound());
  EXPECT_FALSE(tf.job().node.valid());
  EXPECT_FALSE(tf.bind(node));
  source(-0.5);
  for (int i = 0; i < 50; ++i) {
    tf.fire();
    plat::sleepMs(1);
  }
  EXPECT_EQ(r.entered.load(), 1);
}

// A name that matches nothing selects entry 0 (the registry's own
// "timestretch"); of two equal names the later one is chosen. The bounds and the target reach the job.
TEST_F(TfunTest, PostSelectsEntryAndStoresBounds) {
  algos->regst(CoreStrg("first"), CoreStrg("1"), &fakeAlgo);
  algos->regst(CoreStrg("stretch"), CoreStrg("2"), &fakeAlgo);
  algos->regst(CoreStrg("stretch"), CoreStrg("3"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  struct Row {
    const char* label;
    const char* fun;
    int32_t entry;
  };
  const Row rows[] = {{"later of two equal names", "stretch", 3}, {"no match gives entry 0", "none", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tf.postj(CoreStrg("LFO1"), CoreStrg(row.fun), 3, -1.0, 0.0, 4.0);
    EXPECT_EQ(tf.selected().get(), algos->entry(row.entry).get());
    EXPECT_EQ(tf.algname(), algos->entry(row.entry)->name);
  }
  EXPECT_EQ(tf.target(), 2);
  EXPECT_DOUBLE_EQ(tf.job().low, -1.0);
  EXPECT_DOUBLE_EQ(tf.job().mid, 0.0);
  EXPECT_DOUBLE_EQ(tf.job().high, 4.0);
  struct Vec {
    const char* label;
    int32_t target, count;
    bool ok;
  };
  const Vec vecs[] = {{"inside", 3, 3, true}, {"beyond", 4, 3, false}, {"target 0", 0, 3, false}};
  for (const Vec& v : vecs) {
    SCOPED_TRACE(v.label);
    tf.postj(CoreStrg("LFO1"), CoreStrg("none"), v.target, 0, 0, 0);
    EXPECT_EQ(tf.bindable(v.count), v.ok);
  }
  tf.clrjb();
  EXPECT_FALSE(tf.bindable(100));
}

// A new registry's own "timestretch" entry, run on a node without slots,
// changes nothing, and the done lock still comes back.
TEST_F(TfunTest, BuiltInEntryReleasesDoneLock) {
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  arm(tf);
  ASSERT_TRUE(tf.selected().valid());
  EXPECT_EQ(tf.selected()->name, CoreStrg("timestretch"));
  source(0.1);
  tf.fire();
  source(0.2);
  // Firing again succeeds once the first empty job has given the lock back.
  ASSERT_TRUE(until([&] {
    tf.fire();
    return std::abs(tf.last() - 0.2) < 1e-12;
  }));
  tf.postj(CoreStrg("LFO1"), CoreStrg("x"), 1, 0, 0, 0);  // takes the done lock
}

// A thread that could not be created never runs a job, so firing never takes
// the done lock and a later post does not wait for ever.
TEST_F(TfunTest, FailedThreadNeverFires) {
  algos->regst(CoreStrg("stretch"), CoreStrg("s"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  plat::failNextThreadStarts(1);
  arm(tf);
  EXPECT_FALSE(tf.started());
  source(0.3);
  for (int i = 0; i < 10; ++i) tf.fire();
  EXPECT_EQ(tf.last(), CoreTfun::kUnset);
  tf.postj(CoreStrg("LFO1"), CoreStrg("stretch"), 1, 0, 0, 0);
  tf.clrjb();
  EXPECT_EQ(r.entered.load(), 0);
}

// Firing allocates nothing.
TEST_F(TfunTest, FireAllocatesNothing) {
  algos->regst(CoreStrg("stretch"), CoreStrg("s"), &fakeAlgo);
  CoreTfun tf(CoreStrg("TMS1"), algos, reg);
  arm(tf);
  source(0.4);
  EXPECT_NO_ALLOC(tf.fire());
  ASSERT_TRUE(until([&] { return r.finished.load() == 1; }));
  EXPECT_NO_ALLOC(tf.fire());  // unchanged value
}

}  // namespace
