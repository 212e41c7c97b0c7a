// The host parameter map's lookups (with the default entry outside each
// table), its record list, and uni2bip.
#include <gtest/gtest.h>

#include <limits>

#include "engine/skin/CorePmap.h"
#include "engine/plugin/Uni2bip.h"

namespace {

// map: forward slots 0..2 -> controls 10, 11, 12 (default 99); reverse
// controls 0..1 -> slots 5, 6 (default -1).
void fill(CorePmap& m) {
  m.fwdtab().resize(3);
  for (int i = 0; i < 3; ++i) m.fwdtab().at(i)->target = 10 + i;
  m.fwdtab().at(-1)->target = 99;
  m.revtab().resize(2);
  m.revtab().at(0)->target = 5;
  m.revtab().at(1)->target = 6;
  m.revtab().at(2)->target = -1;
}

TEST(CorePmap, LookupsFollowTheTablesOnlyWhenEnabled) {
  struct Case {
    const char* label;
    bool enabled;
    int32_t n;
    int32_t ctrl, slot;
  } cases[] = {
      {"off: identity", false, 1, 1, 1},
      {"off: beyond the tables", false, 127, 127, 127},
      {"on: inside both", true, 1, 11, 6},
      {"on: forward only", true, 2, 12, -1},
      {"on: beyond both", true, 127, 99, -1},
      {"on: negative", true, -1, 99, -1},
  };
  CorePmap m;
  fill(m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    m.enable(c.enabled);
    EXPECT_EQ(m.ctrl(c.n), c.ctrl);
    EXPECT_EQ(m.slot(c.n), c.slot);
  }
  // The default entry is one entry: a write through one outside index is
  // what every outside index reads.
  EXPECT_EQ(m.fwd(500), m.fwd(-7));
  EXPECT_NE(m.fwd(0), m.fwd(1));
}

TEST(CorePmap, RecordListAddsAndClears) {
  CorePmap m;
  m.addnm(CoreStrg("a"), CoreStrg("b"), CoreStrg("c"));
  m.addnm(CoreStrg("d"), CoreStrg("e"), CoreStrg("f"));
  EXPECT_EQ(m.nmcount(), 2);
  m.clrnm();
  EXPECT_EQ(m.nmcount(), 0);
  m.clrnm();
  EXPECT_EQ(m.nmcount(), 0);
}

TEST(Uni2bip, MapsTheUnitRangeAndFlushesSubnormals) {
  const double denorm = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* label;
    double x, y;
  } cases[] = {
      {"0", 0.0, -1.0},          {"0.5", 0.5, 0.0},      {"1", 1.0, 1.0},
      {"0.25", 0.25, -0.5},      {"subnormal", denorm, -1.0},
      {"largest subnormal", std::numeric_limits<double>::min() - denorm, -1.0},
      {"negative zero", -0.0, -1.0}, {"outside", 2.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pmap::uni2bip(c.x), c.y);
  }
}

}  // namespace
