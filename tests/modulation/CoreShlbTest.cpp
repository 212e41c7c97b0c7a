/*
 * Checks the library of named functions: row 0 holds shapes of one input, row 1 combinations of
 * two. A text is looked up by its exact key, the found entry carries a function, and evalShlb runs
 * that function by row and key. The tests fix the table sizes and names, the fallback for unknown
 * texts and the lifetime of an entry, then compare computed values with tables worked out by hand.
 * Results are not confined to -1..+1, and some divisions give infinity or NaN.
 */
#include "engine/modulation/CoreShlb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tests/modulation/ShlbEval.h"

namespace {

using namespace shlbeval;

// u is a linear level: 1 is 0 dB and maps to +1, 0 maps to -1, and 0.5 is about -6.02 dB and maps
// to about 0.9375. The test on u keeps zero and negative levels away from the logarithm.
double dbmap(double u) {  // the decibel value of u mapped from -192.64..0 onto -1..+1
  const double d = u > 0 ? std::max(-192.64, 20 * std::log10(u)) : -192.64;
  return 2 * ((d + 192.64) / 192.64) - 1;
}

}  // namespace

TEST(CoreShlb, RowsHaveTheirSizesAndNames) {
  EXPECT_EQ(lib().count(0), 33u);
  EXPECT_EQ(lib().count(1), 77u);
  // Both vectors are sized for the longer row, so the same pair serves row 0 too, where only the
  // first 33 places are filled.
  CoreVect<CoreStrg> longs(77), keys(77);
  lib().names(0, longs, keys);
  EXPECT_STREQ(keys.at(6)->text(), "Rise S");
  EXPECT_STREQ(longs.at(6)->text(), "Rising Sawtooth");
  EXPECT_STREQ(keys.at(32)->text(), "12 Ran");
  for (uint32_t i = 0; i < 33; ++i) EXPECT_LE(keys.at(i)->size(), 6) << keys.at(i)->text();
  lib().names(1, longs, keys);
  EXPECT_STREQ(keys.at(76)->text(), "ocean(a,b)");
  EXPECT_STREQ(keys.at(54)->text(), "StoreBipolarDbInv");
  EXPECT_STREQ(longs.at(54)->text(), "StoreBipolarInv");
  EXPECT_STREQ(longs.at(63)->text(), "RESERVED");
  // Every key of a row is distinct, the reserved ones included.
  for (uint32_t r = 0; r < 2; ++r) {
    // Distinct keys matter because lookup goes by key alone: with a duplicate, one of the two
    // entries could not be reached by its text.
    lib().names(r, longs, keys);
    for (uint32_t i = 0; i < lib().count(r); ++i)
      for (uint32_t j = i + 1; j < lib().count(r); ++j) EXPECT_NE(*keys.at(i), *keys.at(j)) << r << ":" << i << "," << j;
  }
}

TEST(CoreShlb, LookupRules) {
  struct Row {
    const char* label;
    uint32_t row;
    const char* text;
    const char* key;
  };
  // A failed lookup is not an error: it yields the first entry of the row, "Sine" in row 0 and "a"
  // in row 1. A misspelt key therefore computes something plausible instead of failing.
  const Row rows[] = {
      {"empty text gives Sine", 0, "", "Sine"},
      {"\"0\" gives Sine", 0, "0", "Sine"},
      {"no key gives Sine", 0, "Wobble", "Sine"},
      {"long names are not keys", 0, "Rising Sawtooth", "Sine"},
      {"key found", 0, "Rise S", "Rise S"},
      {"case matters", 0, "rise s", "Sine"},
      {"trailing blank is no match", 1, "a+b ", "a"},
      {"row 1 key", 1, "a+b", "a+b"},
      {"row 1 empty gives a", 1, "", "a"},
  };
  for (const Row& r : rows) EXPECT_STREQ(lib().find_(r.row, CoreStrg(r.text))->name.text(), r.key) << r.label;
  // A found entry is shared, not copied.
  CoreHndl<CoreNent> a = lib().find_(1, CoreStrg("a*b"));
  EXPECT_EQ(a.get(), lib().entry(1, 9).get());
}

TEST(CoreShlb, EntryOutlivesTheLibrary) {
  CoreHndl<CoreNent> kept;
  {
    // The library handle ends with this scope, so afterwards only kept holds the entry, and its
    // function must still work. The null third argument is the state, which "a-b" does not need.
    CoreHndl<CoreShlb> l(new CoreShlb);
    kept = l->find_(1, CoreStrg("a-b"));
  }
  EXPECT_EQ(shapefn(*kept)(0.5, 0.25, nullptr), 0.25);
}

TEST(CoreShlb, ShapeValues) {
  struct Row {
    const char* key;
    double x, want;
  };
  // The step rows follow floor(x * n / 2) * 2 / n. "3 Step" at 0.9 is floor(1.35) * 2/3 = 0.667;
  // at -1 it is floor(-1.5) * 2/3 = -4/3, so odd step counts go below -1. The keys with "+" give
  // the same kind of shape moved to 0..1 by (s + 1) / 2, as "+Squar" at 0 gives 0.5.
  const Row rows[] = {
      {"Sine", 0.5, 1.0},          {"Sine", -0.5, -1.0},        {"+Sine", 0.5, 1.0},
      {"+Sine", -0.5, 0.0},        {"Square", 0.0, 0.0},        {"Square", 0.2, 1.0},
      {"Square", -0.2, -1.0},      {"+Squar", 0.0, 0.5},        {"+Squar", -0.7, 0.0},
      {"Triang", -1.0, 0.0},       {"Triang", -0.5, -1.0},      {"Triang", 0.5, 1.0},
      {"Triang", 1.0, 0.0},        {"Triang", 0.25, 0.5},       {"Triang", -0.75, -0.5},
      {"+Trian", 0.5, 1.0},        {"Rise S", 0.3, 0.3},        {"+Rise", -1.0, 0.0},
      {"Fall S", 0.3, -0.3},       {"+Fall", -1.0, 1.0},        {"+Fall", 1.0, 0.0},
      {"3 Step", -1.0, -4.0 / 3},  {"3 Step", 0.9, 0.6666666666666666},
      {"3 Step", -0.5, -0.6666666666666666},                    {"4 Step", 1.0, 1.0},
      {"4 Step", -1.0, -1.0},      {"4 Step", 0.6, 0.5},        {"+4 Ste", -1.0, 0.0},
      {"5 Step", -1.0, -1.2},      {"5 Step", 0.99, 0.8},       {"7 Step", -0.95, -4 * 0.2857142857142857},
      {"12 Ste", 0.5, 0.5},        {"+12 St", 1.0, 1.0},        {"10 Ste", -0.05, -0.2},
      {"Ramp", 1e-310, 0.0},       {"Ramp", -0.25, -0.25},
  };
  for (const Row& r : rows) EXPECT_NEAR(evalShlb(0, r.key, r.x), r.want, 1e-15) << r.key << " at " << r.x;
  // "Rise S" passes a subnormal on, "Ramp" flushes it.
  EXPECT_EQ(evalShlb(0, "Rise S", 1e-310), 1e-310);
}

TEST(CoreShlb, CombinationValues) {
  // Scale factor of the StoreBipolarDb rows, applied to a gain before the 2u - 1 mapping. At the
  // loud end those rows reach about 1.3e5, where neighbouring doubles lie about 1.5e-11 apart,
  // hence their wider tolerance of 1e-9.
  const double K = 1.5275660582380732e-05;
  struct Row {
    const char* key;
    // A tol of 0 demands the exact double; the other tolerances leave room for rounding in pow,
    // log10, sin and the like.
    double a, b, want, tol;
  };
  // In the notes and sums below, ua and ub are the inputs moved to 0..1 by (x + 1) / 2.
  // "a(*unipolar)b" converts both and maps the product back: at (0, 0) it is 2 * 0.25 - 1 = -0.5.
  // "a*unipolar(b)" converts only b and does not map back: at (0.5, 0) it is 0.5 * 0.5 = 0.25.
  const Row rows[] = {
      {"a", 0.3, 0.9, 0.3, 0},
      {"a+b", 0.5, 0.75, 1.25, 0},
      {"a-b", 0.5, 0.75, -0.25, 0},
      {"(a+b)/2", 0.5, 0.25, 0.375, 0},
      {"a/2+b", 0.5, 0.25, 0.5, 0},
      {"a/4+b/2", 1, 1, 0.75, 0},
      {"(a+2b)/3", 1, 1, 3 * 0.33333333333333, 0},
      {"a*b", -0.5, 0.5, -0.25, 0},
      {"-a*b", -0.5, 0.5, 0.25, 0},
      {"a*10^b", 0.5, 1, 5, 1e-15},
      {"|a+b|", -0.5, -0.25, 0.75, 0},
      {"|a-b|", -0.5, 0.25, 0.75, 0},
      {"min(a,b)", 0.2, -0.1, -0.1, 0},
      {"max(a,b)", 0.2, -0.1, 0.2, 0},
      {"Quantize b to a", 0.25, 0.0, 2.0 * (2.0 / 4) - 1, 0},  // 4 levels, ub 0.5
      {"Quantize b to a", 0.25, 0.4, 0.0, 0},                  // ub 0.7 -> 2/4
      {"Quantize b to a", 0.05, 0.3, 0.3, 0},                  // fewer than one level: b
      {"b/(1-a)", 0.5, 0.25, 0.5, 0},
      {"(a+b)^2", 0.5, 0.25, 0.5625, 0},
      {"sin(a+b)", 0.25, 0.25, 1, 1e-15},
      {"cos(a+b)", 0.5, 0.5, -1, 1e-15},
      {"tri(a+b)", 1.0, 0.5, -1.0, 0},  // no wrap: s = 1.5 gives 2(1 - s)
      {"warp(a,b)", 0.5, 0.25, 0.5, 0},
      {"warp(a,b)", 0.5, 0.75, 0.5, 0},
      {"warp(a,b)", -0.5, -0.75, -0.5, 0},
      {"a AND b", 0.1, 0.1, 1, 0},
      {"a AND b", 0.1, -0.1, 0, 0},
      {"a OR b", -0.1, -0.1, 0, 0},
      {"a OR b", -0.1, 0.1, 1, 0},
      {"ramp(f=a+b)", 0.5, 0.25, 18.75, 0},
      {"ramp(f=a-b)", 0.5, 0.25, 6.25, 0},
      {"ramp(f=(a+b)/4)", 0.5, 0.25, 18.75 * 0.25, 0},
      {"ramp(f=a*b)", 0.5, 0.5, 6.25, 0},
      {"ramp(f=-a*b)", 0.5, 0.5, -6.25, 0},
      {"ramp(f=a*10^b)", 0.5, 0, 12.5, 0},
      {"Diode(a-b)", 0.25, 0.5, 0, 0},
      {"Diode(a-b+.5)", 0.25, 0.5, 0.25, 0},
      {"Diode(a-b-.5)", 0.75, 0, 0.25, 0},
      {"Diode(a-b+.25)", 0, 0, 0.25, 0},
      {"a(*unipolar)b", 0, 0, -0.5, 0},
      {"a(/unipolar)b", 0.3, -1, -1, 0},
      {"a(/unipolar)b", 0, 0, 1, 0},
      {"a(/unipolar)b", 0.5, 0, 2, 0},
      {"a(/unipolarl)b", 0.5, 0, 1, 0},
      {"Db(a)", 1, 0, 1, 1e-15},
      {"Db(a)", -1, 0, -1, 0},
      {"Db(a)", 0, 0, dbmap(0.5), 1e-12},
      {"Dbreversed(a)", 1, 0, -1, 0},
      {"Dbreversed(a)", -1, 0, 1, 1e-15},
      {"Db(a)-Db(b)", 1, -1, 2, 1e-15},
      {"exp(a,1/b)", 0, 1, 0, 0},
      {"exp(a,1/b)", 0, 0, 2 * 0.25 - 1, 1e-15},
      {"a*unipolar(b)", 0.5, 0, 0.25, 0},
      {"CoreII", -0.4, 0.9, -0.4, 0},
      {"bipolar", 0.75, 0, 0.5, 0},
      {"gainpad", 0.5, 1, -0.5, 0},  // ub = 1 divides by 1: -a
      {"gainpad", -1, -1, 1, 0},
      {"gainpadunip", 0.5, 1, 0, 0},
      {"-a(bound)b", 1, 1, -1, 0},
      {"-a(bound)b", -1, 1, 1, 0},
      {"-a(bound)b", 0.5, -1, -1, 0},  // division by 0 bounded at -1
      {"sign(a,b)", 0.5, 0.25, 1, 0},
      {"sign(a,b)", 0.25, 0.25, -1, 0},
      {"a-symmetric(b)", 0.5, 0, 0.5, 0},
      {"a-symmetric(b)", 0.5, -1, 1.5, 0},
      {"a-boundedb", 0.5, 1, -0.5, 0},
      {"a-boundedsymmetric(b)", 0.5, 1, -0.5, 0},
      {"move b to middle", 0, 0.5, 2 * (0.5 / 0.75 * 0.5) - 1, 1e-15},
      {"move b to middle", 0.5, 0, -(2 * (0.25 / 0.5 * 0.5) - 1), 1e-15},
      {"symmetricdeform(a,b)", -0.5, 0.5, 2 * (2 * 0.25 * 0.75) - 1, 1e-15},
      {"symmetricdeform(a,b)", 0.5, 0.5, 2 * (1 - 2 * 0.25 * 0.75) - 1, 1e-15},
      {"deform(a,b)", 0.5, 0.5, 0.5, 0},
      {"a-limitlow(b)", 0, 0, 2 * (0.5 * 0.5 + 0.5) - 1, 0},
      {"a-limithigh(b)", 0, 0, -0.5, 0},
      {"mid(a,b)", 1, -1, 0, 0},
      {"side(a,b)", 1, -1, 0, 0},
      {"side(a,b)", -1, 1, -2, 0},
      {"ocean(a,b)", 0, -1, -1, 0},
      {"ocean(a,b)", 0, 1, 1, 0},
      {"ocean(a,b)", 0, 0, 0, 0},
      {"inverseor(a,b)", -1, -1, -1, 0},
      {"inverseor(a,b)", 1, 1, 1, 0},
      {"inverseor(a,b)", 0, 1, 2.0 / 3 - 1, 1e-15},  // r = 2 | 1 = 3
      {"inverseor(a,b)", 0, 0, 0, 0},     // 2 | 2 = 2
      {"zinverseor(a,b)", -1, -1, -1, 0}, // 0 | 0
      {"zinverseor(a,b)", 0, 0, 0, 0},
      {"zinversemute(a,b)", -1, 0.5, 1, 0},  // z(a) = 0
      {"zinversemute(a,b)", 0, 1, -1, 0},    // 2 & 1 = 0
      {"zinversemute(a,b)", 0, 0, 1, 0},
      {"zinversegain(a,b)", 0, 0, 1, 0},
      {"zinversegain(a,b)", 0, 1, -1, 0},
      {"ScaleDb(a,b)", 1, 1, 1, 0},   // 0 dB
      {"ScaleDb(a,b)", -1, -1, 1, 0}, // ua = 0: 10^0
      {"ScaleDb(a,b)", 1, 0, 0, 1e-15},  // ub 0.5: gain 1/2
      {"ScaleDb a to b", -1, -1, 2 * std::pow(10.0, -9.632) - 1, 1e-15},  // E = -192.64, ua = 0
      {"ScaleDb a to b", 1, -1, 1, 0},  // E - E: 0 dB
      {"gainpad+", 1, 0, 1, 1e-12},
      {"gainpad+", -1, 0, -1, 0},
      {"gainpad-", 1, 0, 1, 1e-12},     // G = 1/2, (1 - 1/2)/(1 - 1/2)
      {"StoreBipolarDb", 0, 1, 2 * K - 1, 1e-15},
      {"StoreBipolarDb", 1, -1, 2 * (std::pow(10.0, 0.05 * 192.64) * K) - 1, 1e-9},
      {"StoreBipolarDbInv", -1, -1, 2 * (std::pow(10.0, 0.05 * 192.64) * K) - 1, 1e-9},
      {"StoreBipolarDbHalf", -1, -1, 2 * K - 1, 1e-15},
      {"StoreBipolarDbHalfInv", 1, -1, 2 * K - 1, 1e-15},
  };
  for (const Row& r : rows) EXPECT_NEAR(evalShlb(1, r.key, r.a, r.b), r.want, r.tol) << r.key << " (" << r.a << ", " << r.b << ")";
  // The third has a 14-decimal constant, not 1/3.
  EXPECT_NE(evalShlb(1, "(a+2b)/3", 1, 1), 1.0);
  EXPECT_EQ(evalShlb(1, "(a+2b)/3", 1, 1), 3 * 0.33333333333333);
  // Division entries give non-finite values; the module guards them.
  EXPECT_TRUE(std::isinf(evalShlb(1, "b/(1-a)", 1, 0.5)));
  // With a = 1 the divisor is 0: 0.5 / 0 is infinite but 0 / 0 is NaN, so a caller's guard has to
  // catch both kinds.
  EXPECT_TRUE(std::isnan(evalShlb(1, "b/(1-a)", 1, 0)));
}

TEST(CoreShlb, SemiLogarithmicLaw) {
  // The end points 0 and 1 must hold for each b, since b may bend the curve but not move its ends.
  for (double b : {-0.99, -0.5, 0.0, 0.5, 0.9}) {
    EXPECT_NEAR(evalShlb(1, "BipolarLogSemilin", 0, b), 0, 1e-12) << b;
    EXPECT_NEAR(evalShlb(1, "BipolarLogSemilin", 1, b), 1, 1e-12) << b;
    // Below zero this law passes a through untouched, so the comparison is exact.
    EXPECT_EQ(evalShlb(1, "BipolarLogSemilin", -0.3, b), -0.3) << b;
    EXPECT_NEAR(evalShlb(1, "BipolarLogLin", -1, b), -1, 1e-12) << b;
    EXPECT_NEAR(evalShlb(1, "BipolarLogLin", 0, b), 0, 1e-12) << b;
    EXPECT_NEAR(evalShlb(1, "FaderLogLin", -1, b), -1, 1e-12) << b;
    // The curve bends: hand-computed midpoint with D = -dB(ub), k = dB(D/2) D (-0.05).
    const double ub = (b + 1) / 2;
    const double D = -std::max(-192.64, 20 * std::log10(ub));
    // The test on D covers ub = 1, where D is 0 and the logarithm would be infinite; the b values
    // used here stay below that.
    const double H = D * 0.5 > 0 ? std::max(-192.64, 20 * std::log10(D * 0.5)) : -192.64;
    const double k = H * D * -0.05;
    const double want = std::pow(10.0, 0.05 * (0.5 * k)) + std::pow(10.0, 0.05 * k) * -0.5;
    // For b = 0: ub = 0.5, D is about 6.02, H about 9.57 and k about -2.88, which gives 0.847 -
    // 0.359 = 0.488, a little under the straight line's 0.5.
    EXPECT_NEAR(evalShlb(1, "BipolarLogSemilin", 0.5, b), want, 1e-12) << b;
  }
  // Below zero the fader law uses its own fixed b.
  EXPECT_NEAR(evalShlb(1, "FaderLogLin", -0.5, 0.7), evalShlb(1, "BipolarLogLin", -0.5, -0.99), 1e-15);
}

TEST(CoreShlb, ReservedEntriesComputeTheirTwins) {
  // Row 1 positions whose functions the reserved entries must match, in the order of kReserved;
  // position 9, for instance, is "a*b".
  const uint32_t twins[4] = {8, 7, 9, 10};
  for (int k = 0; k < 4; ++k) {
    CoreHndl<CoreNent> e = lib().find_(1, CoreStrg(CoreShlb::kReserved[k]));
    // Needed before the comparison, because an unknown key would quietly return entry "a" instead
    // of the reserved one.
    ASSERT_STREQ(e->name.text(), CoreShlb::kReserved[k]);
    EXPECT_STREQ(e->sname.text(), "RESERVED");
    ShapeFn* twin = shapefn(*lib().entry(1, twins[k]));
    // 0.125 is exact in binary, so both loops land on +1 and cover 17 x 17 input pairs. Equality
    // is exact because twins must compute the same thing, not merely something close.
    for (double a = -1; a <= 1; a += 0.125)
      for (double b = -1; b <= 1; b += 0.125) EXPECT_EQ(shapefn(*e)(a, b, nullptr), twin(a, b, nullptr)) << k;
  }
}
