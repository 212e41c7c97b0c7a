/*
 * Checks table reads by position and by breakpoint against hand-worked numbers, with the stress on
 * input that could lead outside a table: NaN, infinity, empty or short tables, unsorted
 * breakpoints. Tables are filled from plain vectors, passed to the engine functions and compared
 * as numbers. For the breakpoint search, a small fixture runs CoreHunt::init in its constructor
 * and hands the resulting grid, steps, start and direction to CoreHunt::look. The last test also
 * calls look directly, so that it can mix pieces of different tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/TableUtil.h"

namespace {

const double kTableLookupNaN = std::numeric_limits<double>::quiet_NaN();
const double kTableLookupInf = std::numeric_limits<double>::infinity();

void fillTableLookup(CoreVect<double>& v, const std::vector<double>& x) {
  v.resize(static_cast<uint32_t>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) *v.at(static_cast<uint32_t>(i)) = x[i];
}

std::vector<double> valuesTableLookup(const CoreVect<double>& v) {
  std::vector<double> out;
  for (uint32_t i = 0; i < v.count(); ++i) out.push_back(*v.at(i));
  return out;
}

TEST(TableLookup, Tab2rp) {
  CoreVect<CoreVect<double>> rows(2);
  fillTableLookup(*rows.at(0), {0, 1});
  fillTableLookup(*rows.at(1), {10, 11});
  struct Case { double a, b, want; };
  // The first position runs across rows, the second along a row, both limited to the table: a 0.5,
  // b 1 lies halfway between 1 and 11, so 6. NaN makes the whole result 0; were it merely taken as
  // row 0, a NaN with b 1 would give 1.
  for (Case c : {Case{0.5, 1, 6}, Case{3, 1, 11}, Case{1, 0, 10}, Case{0, 0.5, 0.5}, Case{-2, 1, 1},
                 Case{0.25, 0, 2.5}, Case{kTableLookupInf, 1, 11}, Case{kTableLookupNaN, 1, 0}, Case{0.5, kTableLookupNaN, 0}}) {
    EXPECT_DOUBLE_EQ(tab2rp(rows, c.a, c.b), c.want) << "a " << c.a << " b " << c.b;
  }
  CoreVect<CoreVect<double>> none;
  EXPECT_EQ(tab2rp(none, 0.5, 0.5), 0);
  CoreVect<CoreVect<double>> uneven(2);  // an empty row reads as 0
  fillTableLookup(*uneven.at(1), {8, 8, 8});
  EXPECT_DOUBLE_EQ(tab2rp(uneven, 0.5, 0.5), 4);
}

TEST(TableLookup, Tabnear) {
  CoreVect<double> t;
  fillTableLookup(t, {10, 20, 30});
  struct Case { double p, want; };
  // The position is scaled by the last index, here 2, and a half rounds up: 0.25 becomes 0.5 and
  // reads entry 1, while 0.24 becomes 0.48 and reads entry 0.
  for (Case c : {Case{0.25, 20}, Case{0.24, 10}, Case{-1, 10}, Case{2, 30}, Case{1, 30}, Case{0.5, 20},
                 Case{0.74, 20}, Case{0.75, 30}, Case{kTableLookupNaN, 10}, Case{kTableLookupInf, 30}}) {
    EXPECT_EQ(tabnear(t, c.p), c.want) << c.p;
  }
  CoreVect<double> empty;
  EXPECT_EQ(tabnear(empty, 0.5), 0);
}

TEST(TableLookup, Tabuni) {
  CoreVect<double> x, y, s;
  fillTableLookup(x, {0, 1, 2});
  fillTableLookup(y, {0, 10, 30});
  fillTableLookup(s, {10, 20, 0});
  struct Case { double v, want; };
  // 1.5 starts from entry 1: 10 + 0.5 * 20 = 20. Infinity must be limited before the slope is
  // applied, because infinity times the last slope 0 would be NaN.
  for (Case c : {Case{1.5, 20}, Case{-1, 0}, Case{5, 30}, Case{0, 0}, Case{1, 10}, Case{2, 30}, Case{0.5, 5},
                 Case{kTableLookupNaN, 0}, Case{kTableLookupInf, 30}, Case{-kTableLookupInf, 0}}) {
    EXPECT_DOUBLE_EQ(tabuni(x, 1, y, s, c.v), c.want) << c.v;
  }
  // A wrong inverse step or short slope table never reads past the tables.
  EXPECT_DOUBLE_EQ(tabuni(x, 100, y, s, 1.5), 30 + (1.5 - 2) * 0);
  CoreVect<double> shortS;
  fillTableLookup(shortS, {10});
  // Only entry 0 has a slope, so its line is extended: 0 + 1.5 * 10 = 15.
  EXPECT_DOUBLE_EQ(tabuni(x, 1, y, shortS, 1.5), 15);
  CoreVect<double> empty;
  EXPECT_EQ(tabuni(x, 1, empty, s, 1.5), 0);
  EXPECT_EQ(tabuni(empty, 1, y, s, 1.5), 0);
}

TEST(TableLookup, Normalise) {
  struct Case { std::vector<double> in, want; };
  // Equal entries have no range to divide by and must become 0, not NaN.
  for (const Case& c : {Case{{2, 4, 6}, {0, 0.5, 1}}, Case{{3, 3}, {0, 0}}, Case{{}, {}}, Case{{-1, 1}, {0, 1}}}) {
    CoreVect<double> t;
    fillTableLookup(t, c.in);
    normself(t);
    EXPECT_EQ(valuesTableLookup(t), c.want);
  }
  CoreVect<double> t, ref, none;
  fillTableLookup(t, {0, 5, 20});
  fillTableLookup(ref, {5, 15});
  // The reference spans 5 to 15, giving -0.5, 0 and 1.5; the low end is raised to 0, but the high
  // end may pass 1.
  normby(t, ref);
  EXPECT_EQ(valuesTableLookup(t), (std::vector<double>{0, 0, 1.5}));
  normby(t, none);  // no reference range: unchanged
  EXPECT_EQ(valuesTableLookup(t), (std::vector<double>{0, 0, 1.5}));
}

struct Hunt {
  CoreVect<double> brk, grid;
  CoreVect<int32_t> stepw;
  // Start and direction begin at values no test expects, so one that init leaves unwritten shows
  // up.
  int32_t start = 99;
  uint8_t desc = 9;

  explicit Hunt(const std::vector<double>& b) {
    fillTableLookup(brk, b);
    CoreHunt::init(brk, grid, stepw, start, desc);
  }
  double look(double v, bool nearest = false) const {
    return CoreHunt::look(brk, grid, stepw, start, desc, nearest ? 1 : 0, v);
  }
};

TEST(TableLookup, HuntInit) {
  std::vector<double> b16;
  for (int i = 0; i < 16; ++i) b16.push_back(i);
  Hunt h(b16);
  // The start is the middle index, 15 / 2 = 7; the steps begin at a quarter of the count and
  // halve, rounding down but staying at least 1.
  EXPECT_EQ(h.start, 7);
  EXPECT_EQ(h.desc, 0);
  ASSERT_EQ(h.stepw.count(), 16u);
  const std::vector<int32_t> steps(h.stepw.at(0), h.stepw.at(0) + 16);
  EXPECT_EQ(steps, (std::vector<int32_t>{4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  ASSERT_EQ(h.grid.count(), 16u);
  for (uint32_t j = 0; j < 16; ++j) EXPECT_DOUBLE_EQ(*h.grid.at(j), j / 15.0);

  Hunt h100(std::vector<double>(100, 1.0));
  const std::vector<int32_t> s100(h100.stepw.at(0), h100.stepw.at(0) + 6);
  EXPECT_EQ(s100, (std::vector<int32_t>{25, 12, 6, 3, 1, 1}));
  EXPECT_EQ(h100.start, 49);

  Hunt none({});
  EXPECT_EQ(none.start, -1);
  EXPECT_EQ(none.desc, 0);
  EXPECT_EQ(none.grid.count(), 0u);
  EXPECT_EQ(none.stepw.count(), 0u);

  Hunt one({5});
  EXPECT_EQ(one.start, 0);
  EXPECT_EQ(*one.grid.at(0), 0);  // a number, not 0 * infinity

  EXPECT_EQ(Hunt({3, 1}).desc, 1);
}

TEST(TableLookup, HuntLookAtAndBetweenBreakpoints) {
  const Hunt h({0, 10, 20, 30});
  struct Case { double v; bool nearest; double want; };
  // 15 lies midway between grid values 1/3 and 2/3, so it interpolates to 0.5; in nearest mode the
  // tie goes to the lower one.
  for (Case c : {Case{15, false, 0.5}, Case{35, false, 1}, Case{-5, false, 0}, Case{15, true, 1.0 / 3},
                 Case{16, true, 2.0 / 3}, Case{0, false, 0}, Case{10, false, 1.0 / 3}, Case{20, false, 2.0 / 3},
                 Case{30, false, 1}, Case{30, true, 1}, Case{0, true, 0}, Case{25, false, 5.0 / 6},
                 Case{kTableLookupNaN, false, 0}, Case{kTableLookupInf, false, 1}, Case{-kTableLookupInf, true, 0}}) {
    EXPECT_NEAR(h.look(c.v, c.nearest), c.want, 1e-12) << c.v << (c.nearest ? " nearest" : "");
  }
  // Every input of a long table lands at its linear position.
  std::vector<double> b;
  for (int i = 0; i < 100; ++i) b.push_back(i * 2.0);
  const Hunt big(b);
  for (double v = -1; v <= 200; v += 0.37) {
    const double u = std::min(std::max(v, 0.0), 198.0);
    EXPECT_NEAR(big.look(v), u / 198.0, 1e-12) << v;
  }
}

TEST(TableLookup, HuntStaysInsideOddTables) {
  // The answer is 0 although 2 is the middle breakpoint, whose grid value is 0.5.
  EXPECT_EQ(Hunt({3, 2, 1}).look(2), 0);  // descending
  const Hunt one({5});
  EXPECT_EQ(one.look(7), 0);
  EXPECT_EQ(one.look(7, true), 0);  // the value of the only breakpoint
  const Hunt two({1, 1});
  EXPECT_EQ(two.look(1), 0);  // equal neighbours
  // Unsorted breakpoints: any answer, but from inside the tables.
  const Hunt zigzag({0, 50, 10, 40, 20, 30, 5, 100});
  for (double v = -10; v <= 110; v += 5) {
    const double r = zigzag.look(v);
    // Interpolation only has to stay finite here, while nearest mode must also stay within the
    // grid's 0 to 1.
    EXPECT_TRUE(std::isfinite(r)) << v;
    const double n = zigzag.look(v, true);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 1);
  }
  // Steps and start from another table, or values too short: no overrun.
  Hunt small({0, 1, 2, 3});
  const Hunt other({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // The foreign start 7 lies beyond the last index 3, yet the search must still find the right
  // interval.
  EXPECT_DOUBLE_EQ(CoreHunt::look(small.brk, small.grid, other.stepw, other.start, 0, 0, 2.5), 2.5 / 3);
  CoreVect<double> shortValues;
  fillTableLookup(shortValues, {0, 1});
  EXPECT_EQ(CoreHunt::look(small.brk, shortValues, small.stepw, small.start, 0, 0, 2.5), 0);
  EXPECT_DOUBLE_EQ(CoreHunt::look(small.brk, small.grid, small.stepw, -7, 0, 0, 2.5), 2.5 / 3);
}

}  // namespace
