#include "engine/program/CoreNraw.h"

#include <gtest/gtest.h>

#include "engine/dsp/CorePwlc.h"

namespace {

// node: a RAW node with the given points.
void fill(CoreNraw& node, std::initializer_list<double> lv, std::initializer_list<double> vl) {
  node.levels.resize(static_cast<uint32_t>(lv.size()));
  node.values.resize(static_cast<uint32_t>(vl.size()));
  uint32_t i = 0;
  for (double v : lv) *node.levels.at(i++) = v;
  i = 0;
  for (double v : vl) *node.values.at(i++) = v;
}

// A node without points refers on to the one that holds them; a circular
// chain without points yields nothing.
TEST(CoreNraw, ReferenceChains) {
  CoreNraw data;
  fill(data, {-20.0, 0.0}, {1.0, 0.5});
  CoreNraw a, b;
  a.refer = &b;
  b.refer = &data;
  EXPECT_EQ(a.points(), &data);
  CorePwlc p;
  ASSERT_TRUE(p.build(&a));
  EXPECT_EQ(p.nseg, 2);
  CoreNraw c, d;
  c.refer = &d;
  d.refer = &c;
  EXPECT_EQ(c.points(), nullptr);
  EXPECT_FALSE(p.build(&c));
}

// Only complete points count: a level without its value is ignored.
TEST(CoreNraw, CompletePointsOnly) {
  CoreNraw n;
  fill(n, {-20.0, -6.0, 0.0}, {1.0, 0.5});
  EXPECT_EQ(n.npts(), 2u);
  EXPECT_EQ(n.level(1), -6.0);
  EXPECT_EQ(n.value(1), 0.5);
}

}  // namespace
