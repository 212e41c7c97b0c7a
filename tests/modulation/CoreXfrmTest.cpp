#include "engine/modulation/CoreXfrm.h"

#include <gtest/gtest.h>

#include "engine/modulation/CoreXtrm.h"

namespace {
double run(const CoreXfrm& x, const char* name, double a, double b, double c) { return x.find(CoreStrg(name))->fn(a, b, c); }
// a for a position u in 0..1.
double pos(double u) { return 2.0 * u - 1.0; }
}  // namespace

TEST(CoreXfrm, RegistryOrderAndLookup) {
  CoreXfrm x;
  ASSERT_EQ(x.count(), 14);
  EXPECT_STREQ(x.at(0)->name.text(), "+a(1ms) range b");
  EXPECT_STREQ(x.at(13)->name.text(), "lemon quantize 64");
  EXPECT_EQ(x.find(CoreStrg("lfo")).get(), x.at(7).get());
  EXPECT_EQ(x.find(CoreStrg("LFO")).get(), x.at(0).get());
  EXPECT_EQ(x.find(CoreStrg("0")).get(), x.at(0).get());
  EXPECT_EQ(x.at(7)->fn, x.at(8)->fn);
}

TEST(CoreXfrm, Transforms) {
  CoreXfrm x;
  struct Case {
    const char* name;
    double a, b, c, want;
  };
  const Case cases[] = {
      {"+a(1ms) range b", 0.0, 30000, 120, 15000},
      {"+a(1ms) range b", pos(14960.0 / 30000), 30000, 120, 15000},
      {"+a(1ms) range b", pos(14940.0 / 30000), 30000, 120, 14000},
      {"+a(100us) range b", 1.0, 1234, 0, 1200},
      {"lfo", -1.0, 5000, 0, 0},
      {"lfo", 1.0, 5000, 0, 5000},
      {"lemon", 1.0, -1.0, 120, 31250},
      {"lemon", -1.0, 0.3, 120, 0},
      {"lemon", pos(3.0 / 7.0), 1.0, 120, 500000.0 * 6.0 / 7.0},
      {"lemon", 1.0, -1.0, 0, 0},
      {"lemon quantize 4", pos(0.5), 2.46 * 500000 / 0.5, 120, 1000000},
      {"lemon quantize 4", 1.0, 1e6, -5, 0},
      {"21 values", 1.0, 0, 120, 50000},
      {"21 values", 1.0, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(run(x, c.name, c.a, c.b, c.c), c.want, 1e-6) << c.name << " a " << c.a;
}

namespace {
int calls = 0;
double counting(double a, double b, double) {
  ++calls;
  return a + b;
}
}  // namespace

TEST(CoreXtrm, EvaluatesOnlyWhenInputsChange) {
  CoreHndl<CoreMsrc> reg(new CoreMsrc);
  CoreHndl<CoreXfrm> xf(new CoreXfrm);
  CoreXtrm term(CoreStrg("DELAYER1"), xf, reg);
  EXPECT_STREQ(term.va->name.text(), "DELAYER1_A");
  EXPECT_STREQ(term.vb->owner.text(), "DELAYER1");
  term.fn = CoreHndl<CoreXfrm::Entry>(new CoreXfrm::Entry(CoreStrg("count"), &counting));
  term.va->setsr(CoreStrg("LFO1"), -1.0, 1.0);
  term.vb->setsr(CoreStrg("2"), -1.0, 1.0);
  reg->slotn(1)->value.store(0.5);
  calls = 0;
  EXPECT_EQ(term.value(120), 2.5);
  EXPECT_EQ(term.value(120), 2.5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(term.value(121), 2.5);  // tempo changed
  reg->slotn(1)->value.store(-0.5);
  EXPECT_EQ(term.value(121), 1.5);
  EXPECT_EQ(calls, 3);
}
