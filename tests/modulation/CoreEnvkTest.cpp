/*
 * Exercises the table of seven envelope kinds: lookup by key, then the formulas behind the kinds,
 * then evaluation without allocation. The formula tests call a kind's fn directly through eval, so
 * results outside -1..1, such as 30 or -3, are expected as they are. The allocation test goes
 * through evalu instead.
 */
#include "engine/modulation/CoreEnvk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/AllocGuard.h"

namespace {

// eval: the kind's raw function (CoreEnve::evalu's bounds are its own test).
double eval(const CoreEnvk& t, const char* key, const CoreEnva& in) { return t.find_(CoreStrg(key))->fn(in); }

// The value sits in a thread-local so that in.inc stays valid after the return. A second call on
// the same thread overwrites it, so use each result before making the next one.
CoreEnva single(double x, double rate, const double* second = nullptr) {
  static thread_local double v;
  v = x;
  CoreEnva in;
  in.inc = &v;
  in.ind = second;
  in.lenc = 1;
  in.lend = second != nullptr ? 1 : 0;
  in.srate = rate;
  return in;
}

}  // namespace

TEST(CoreEnvk, TableAndLookup) {
  const CoreEnvk t;
  struct Row {
    const char* key;
    const char* name;
    int32_t flag;
  };
  const Row rows[] = {
      {"RSINGLE", "Raw 1 value envelope", 1},
      {"RMULTI", "Raw multi value envelope", 0},
      {"first(c)", "First value c", 1},
      {"RSINGLE(ks)", "Raw 1 value envelope ks", 1},
      {"RSINGLEADD(ks)", "Raw 1+2 value envelope ks", 1},
      {"first(c)unbound", "First value c unbound", 1},
      {"first(c)bipolar", "First value c bipolar", 1},
  };
  ASSERT_EQ(t.count, 7u);
  // The rows stand in table order: the object found by key must be the very one that kind(i)
  // holds, so a reordered table fails here.
  for (uint32_t i = 0; i < 7; ++i) {
    const CoreHndl<CoreEnve> k = t.find_(CoreStrg(rows[i].key));
    EXPECT_EQ(k.get(), t.kind(i).get()) << rows[i].key;
    EXPECT_EQ(k->name, CoreStrg(rows[i].key));
    EXPECT_EQ(k->title, CoreStrg(rows[i].name)) << rows[i].key;
    EXPECT_EQ(k->code, rows[i].flag) << rows[i].key;
  }
  // Matching is exact. Another case, a trailing space or a mere prefix counts as unknown, and an
  // unknown key gives kind 0, RSINGLE, rather than a null handle.
  for (const char* miss : {"rsingle", "", "RSINGLE ", "first"})
    EXPECT_EQ(t.find_(CoreStrg(miss)).get(), t.kind(0).get()) << '"' << miss << '"';
}

TEST(CoreEnvk, SingleValueKinds) {
  const CoreEnvk t;
  const double z = 0.002;
  struct Row {
    const char* label;
    const char* key;
    double x, rate;
    const double* second;
    double want;
  };
  // RSINGLE expects exp(-1 / (x * rate)) - 0.5: 0.001 * 48000 is 48 samples, exp(-1/48) is about
  // 0.9794, so 0.4794. A zero x or rate drops the exponential and leaves -0.5. The (ks) kinds
  // count x a thousand times longer, so 0.001 there means 48000 samples.
  const Row rows[] = {
      {"RSINGLE 1 ms at 48 kHz", "RSINGLE", 0.001, 48000, nullptr, std::exp(-1.0 / 48.0) - 0.5},
      {"RSINGLE x 0", "RSINGLE", 0.0, 48000, nullptr, -0.5},
      {"RSINGLE rate 0", "RSINGLE", 0.001, 0.0, nullptr, -0.5},
      {"RSINGLE negative x", "RSINGLE", -0.001, 48000, nullptr, std::exp(1.0 / 48.0) - 0.5},
      {"first(c) -3", "first(c)", -3.0, 48000, nullptr, 1.0},
      {"first(c) -0.25", "first(c)", -0.25, 48000, nullptr, 0.25},
      {"unbound -3", "first(c)unbound", -3.0, 48000, nullptr, 3.0},
      {"bipolar -3", "first(c)bipolar", -3.0, 48000, nullptr, -3.0},
      {"RSINGLE(ks) 1 ms", "RSINGLE(ks)", 1.0, 48000, nullptr, std::exp(-1.0 / 48000000.0) - 0.5},
      {"RSINGLE(ks) 0.001", "RSINGLE(ks)", 0.001, 48000, nullptr, std::exp(-1.0 / 48000.0) - 0.5},
      {"RSINGLEADD(ks) z = x", "RSINGLEADD(ks)", 0.002, 48000, &z, 2.0 * std::exp(-1.0 / 96000.0) - 0.5},
      {"RSINGLEADD(ks) without second values", "RSINGLEADD(ks)", 0.002, 48000, nullptr,
       std::exp(-1.0 / 96000.0) - 0.5},
  };
  for (const Row& r : rows) EXPECT_NEAR(eval(t, r.key, single(r.x, r.rate, r.second)), r.want, 1e-12) << r.label;
  EXPECT_NEAR(eval(t, "RSINGLE", single(0.001, 48000)), 0.4794, 1e-4);
  // No values at all: the first value reads as 0.
  CoreEnva none;
  none.srate = 48000;
  EXPECT_DOUBLE_EQ(eval(t, "first(c)bipolar", none), 0.0);
}

// "RMULTI": inc[1..lenc-1] read at p = a * 1e8 / (1 / b).
TEST(CoreEnvk, MultiValueTable) {
  const CoreEnvk t;
  const double v[4] = {100.0, 10.0, 20.0, 40.0};
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* label;
    double a, b;
    int32_t n;
    double want;
  };
  // The whole part of p picks the entry after v[0] and the fraction blends towards the next: p 1.5
  // starts at v[2] = 20 and goes halfway to v[3] = 40, giving 30. At p 2.5 there is no next entry,
  // so v[3] is read as it is. A p that is negative, NaN or too large for 32 bits reads v[1], while
  // a large p that still fits reads the last value.
  const Row rows[] = {
      {"p 1.5: between v[2] and v[3]", 1.5e-8, 1.0, 4, 30.0},
      {"p 0.5: between v[1] and v[2]", 0.5e-8, 1.0, 4, 15.0},
      {"p 2.5: j reaches n - 1", 2.5e-8, 1.0, 4, 40.0},
      {"a 0", 0.0, 1.0, 4, 10.0},
      {"p -0.5", -0.5e-8, 1.0, 4, 10.0},
      {"p beyond 32 bits", 100.0, 1.0, 4, 10.0},
      {"p 1e8: last value", 1.0, 1.0, 4, 40.0},
      {"p below 32 bits", -100.0, 1.0, 4, 10.0},
      {"p infinite", inf, 1.0, 4, 10.0},
      {"p NaN", nan, 1.0, 4, 10.0},
      {"b 0: p 0", 0.5, 0.0, 4, 10.0},
      {"two values: always v[1]", 0.5e-8, 1.0, 2, 10.0},
      {"one value: v[0]", 0.5e-8, 1.0, 1, 100.0},
      {"no values: 0", 0.5e-8, 1.0, 0, 0.0},
      {"negative count: 0", 0.5e-8, 1.0, -3, 0.0},
  };
  for (const Row& r : rows) {
    CoreEnva in;
    in.a = r.a;
    in.b = r.b;
    in.inc = v;
    in.lenc = r.n;
    in.srate = 48000;
    EXPECT_NEAR(eval(t, "RMULTI", in), r.want, 1e-6) << r.label;
  }
  // The largest 32-bit position reads the last value, without overflow.
  CoreEnva edge;
  edge.a = 2147483647.0 / 1e8;
  edge.b = 1.0;
  edge.inc = v;
  edge.lenc = 4;
  EXPECT_DOUBLE_EQ(eval(t, "RMULTI", edge), 40.0);
}

TEST(CoreEnvk, EvaluationAllocatesNothing) {
  const CoreEnvk t;
  const double v[3] = {0.5, 1.0, 2.0};
  // One input serves all seven kinds. With a and b set this way p is 0.5, so RMULTI blends v[1]
  // and v[2] instead of ending in an edge case.
  CoreEnva in;
  in.inc = v;
  in.ind = v;
  in.lenc = 3;
  in.lend = 3;
  in.a = 0.5e-8;
  in.b = 1.0;
  in.srate = 44100;
  for (uint32_t i = 0; i < 7; ++i) {
    const CoreEnve& k = *t.kind(i);
    EXPECT_NO_ALLOC((void)k.evalu(in));
  }
}
