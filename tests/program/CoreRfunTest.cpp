#include "engine/program/CoreRfun.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/program/KindCases.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr double kRfunUnset = 99.0;  // a value no evaluation publishes

struct Module {
  CoreHndl<CoreEnvk> kinds{new CoreEnvk};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreRfun fun{CoreStrg("RAWFUN1"), kinds, reg, reg->find_(CoreStrg("RAWFUN1"), CoreStrg("T"))};
  double c[4] = {0.0, 10.0, 20.0, 40.0};  // the array of the RAW element named by C

  void setup(const char* kind, uint8_t unbound = 0, const char* a = "", const char* b = "", double start = -1.0) {
    fun.setup(CoreStrg(a), CoreStrg(b), CoreStrg("RAW1"), CoreStrg(""), CoreStrg(kind), 48000, start, unbound);
  }
  // bind: what the loader does for the RAW element named by C.
  void bind() {
    fun.args.inc = c;
    fun.args.lenc = 4;
  }
  double out() const { return fun.outslot->value.load(); }
  void clear() { fun.outslot->value.store(kRfunUnset); }
  // tick: one evaluation; the published value, or kUnset when none.
  double tick() {
    clear();
    fun.evalu(64.0);
    return out();
  }
};

}  // namespace

TEST(CoreRfun, SetupPicksKindAndStartValue) {
  Module m;
  EXPECT_EQ(m.fun.active, 0);
  EXPECT_EQ(m.fun.aname, CoreStrg("RAWFUN1_A"));
  EXPECT_EQ(m.fun.bname, CoreStrg("RAWFUN1_B"));
  m.setup("RMULTI", 0, "", "", 0.0);
  EXPECT_EQ(m.fun.active, 1);
  EXPECT_EQ(m.fun.kindnm, CoreStrg("RMULTI"));
  EXPECT_EQ(m.fun.kcode, 0);
  EXPECT_EQ(m.fun.cd[0], CoreStrg("RAW1"));
  EXPECT_EQ(m.fun.args.value, 0.5);
  EXPECT_EQ(m.fun.args.srate, 48000.0);
  // An unknown name picks the first kind; the start value -1 gives 0.
  m.setup("nothing");
  EXPECT_EQ(m.fun.kindnm, CoreStrg("RSINGLE"));
  EXPECT_EQ(m.fun.kcode, 1);
  EXPECT_EQ(m.fun.args.value, 0.0);
  EXPECT_FALSE(std::signbit(m.fun.args.value));
}

// A code-1 kind publishes once, then only when the first input value or the
// rate changes; a code-0 kind publishes every tick.
TEST(CoreRfun, PublishesOnChangeForCodeOneKinds) {
  Module m;
  m.setup("first(c)bipolar");
  m.bind();
  m.c[0] = 0.25;
  EXPECT_EQ(m.tick(), -0.5);
  EXPECT_EQ(m.fun.args.value, 0.25);
  EXPECT_EQ(m.tick(), kRfunUnset);
  m.c[0] = 0.75;
  EXPECT_EQ(m.tick(), 0.5);
  EXPECT_EQ(m.tick(), kRfunUnset);
  m.fun.args.srate = 44100.0;
  EXPECT_EQ(m.tick(), 0.5);
  EXPECT_EQ(m.tick(), kRfunUnset);
  // A new set-up forgets the last input.
  m.setup("first(c)bipolar");
  m.bind();
  EXPECT_EQ(m.tick(), 0.5);

  m.setup("RMULTI", 1, "-1");  // a = 0 reads c[1]
  m.bind();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.tick(), 2.0 * 10.0 - 1.0) << "tick " << i;
}

TEST(CoreRfun, ResultsBoundsAndNonFinite) {
  for (const KindCase& r : kKindCases) {
    Module m;
    m.setup(r.kind, r.unbound);
    m.bind();
    m.c[0] = r.first;
    const double got = m.tick();
    EXPECT_NEAR(got, r.want, 1e-12) << r.label;
    EXPECT_FALSE(got == 0.0 && std::signbit(got)) << r.label;
  }
}

// Inputs A and B reach the kind as (x + 1) / 2, together with the array.
TEST(CoreRfun, InputsReachTheKind) {
  Module m;
  // p = a * 1e8 * b = 1.5 reads halfway between c[2] and c[3].
  m.setup("RMULTI", 1, "-0.99999997", "1");
  m.bind();
  EXPECT_NEAR(m.tick(), 2.0 * 30.0 - 1.0, 1e-5);
  EXPECT_NEAR(m.fun.args.a, 1.5e-8, 1e-15);
  EXPECT_EQ(m.fun.args.b, 1.0);
  EXPECT_EQ(m.fun.args.period, 64.0);
}

// Without a bound first array nothing is read or published, and a new
// set-up unbinds the previous program's arrays.
TEST(CoreRfun, UnboundInputIsSilent) {
  for (const char* kind : {"first(c)bipolar", "RMULTI"}) {
    Module m;
    m.setup(kind);
    EXPECT_EQ(m.tick(), kRfunUnset) << kind;
    m.bind();
    EXPECT_NE(m.tick(), kRfunUnset) << kind;
    m.setup(kind);
    EXPECT_EQ(m.fun.args.inc, nullptr) << kind;
    EXPECT_EQ(m.fun.args.ind, nullptr) << kind;
    EXPECT_EQ(m.fun.args.lenc, 0) << kind;
    EXPECT_EQ(m.tick(), kRfunUnset) << kind;
  }
}

TEST(CoreRfun, EvaluAllocatesNothing) {
  Module m;
  m.setup("RMULTI", 0, "LFO1", "LFO2");
  m.bind();
  m.fun.evalu(64.0);
  EXPECT_NO_ALLOC(m.fun.evalu(64.0));
}
