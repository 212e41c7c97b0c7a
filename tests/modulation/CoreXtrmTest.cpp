#include "engine/modulation/CoreXtrm.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

int calls = 0;
double counting(double a, double b, double c) {
  ++calls;
  return a + b + c;
}

struct Term {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreXfrm> xf{new CoreXfrm};
  CoreXtrm term{CoreStrg("DELAYER1"), xf, reg};
  Term() { reg->reset(); }  // load defaults: "OFF" at -1
  CoreMslt& slot(const char* name) { return *reg->find_(CoreStrg(name), CoreStrg("TEST")); }
  // count: swap in a transform that counts its calls.
  void count() {
    term.fn = CoreHndl<CoreXfrm::Entry>(new CoreXfrm::Entry(CoreStrg("count"), &counting));
    calls = 0;
  }
};

}  // namespace

TEST(CoreXtrm, ConstructionNamesAndUnboundValue) {
  Term t;
  EXPECT_STREQ(t.term.aname.text(), "DELAYER1_A");
  EXPECT_STREQ(t.term.bname.text(), "DELAYER1_B");
  EXPECT_STREQ(t.term.va->name.text(), "DELAYER1_A");
  EXPECT_STREQ(t.term.vb->label.text(), "DELAYER1_B");
  EXPECT_STREQ(t.term.vb->unit.text(), "-");
  EXPECT_STREQ(t.term.va->owner.text(), "DELAYER1");
  EXPECT_EQ(t.term.fn.get(), t.xf->at(0).get());
  EXPECT_EQ(t.term.lasta, CoreXtrm::kNone);
  EXPECT_EQ(t.term.value(120), 0.0);  // unbound: A at "OFF" gives position 0
}

// Bound variables yield the bipolar source value or the number itself; the
// transform is chosen by name, the first one when none matches.
TEST(CoreXtrm, BindChoosesVariablesAndTransform) {
  struct Case {
    const char* label;
    const char* a;
    const char* b;
    const char* fun;
    double want;
  };
  const Case cases[] = {
      {"numbers, lfo", "0", "3000", "lfo", 1500},
      {"source A", "LFO1", "4000", "lfo", 3000},           // LFO1 at +0.5: u = 0.75
      {"unknown name: 1ms steps", "1", "2460", "nothing", 2000},
      {"empty name: 1ms steps", "1", "2460", "", 2000},
      {"empty A: OFF", "", "5000", "lfo", 0},
  };
  for (const Case& c : cases) {
    Term t;
    t.slot("LFO1").value.store(0.5);
    t.term.bind(CoreStrg(c.a), CoreStrg(c.b), CoreStrg(c.fun));
    EXPECT_DOUBLE_EQ(t.term.value(120), c.want) << c.label;
  }
}

TEST(CoreXtrm, CallsTheTransformOnlyWhenAnInputChanges) {
  Term t;
  t.term.va->setsr(CoreStrg("LFO1"), -1.0, 1.0);
  t.term.vb->setsr(CoreStrg("2"), -1.0, 1.0);
  t.slot("LFO1").value.store(0.5);
  t.count();
  EXPECT_EQ(t.term.value(120), 122.5);
  EXPECT_EQ(t.term.value(120), 122.5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.term.value(121), 123.5);  // tempo changed
  t.slot("LFO1").value.store(-0.5);
  EXPECT_EQ(t.term.value(121), 122.5);  // A changed
  t.term.vb->setsr(CoreStrg("3"), -1.0, 1.0);
  EXPECT_EQ(t.term.value(121), 123.5);  // B changed
  EXPECT_EQ(calls, 4);
  t.term.reset();
  EXPECT_EQ(t.term.value(121), 123.5);  // a reset forces a call
  EXPECT_EQ(calls, 5);
  // A NaN input never matches the cache.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  t.term.value(nan);
  t.term.value(nan);
  EXPECT_EQ(calls, 7);
}

TEST(CoreXtrm, BindResetsTheCache) {
  Term t;
  t.term.bind(CoreStrg("1"), CoreStrg("1000"), CoreStrg("lfo"));
  EXPECT_EQ(t.term.value(120), 1000.0);
  t.term.bind(CoreStrg("1"), CoreStrg("1000"), CoreStrg("lemon quantize 4"));
  EXPECT_EQ(t.term.lasta, CoreXtrm::kNone);
  EXPECT_EQ(t.term.result, 0.0);
  EXPECT_EQ(t.term.value(120), 0.0);  // same inputs, new transform: recomputed
}
