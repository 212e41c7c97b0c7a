#include "engine/modulation/CoreMvar.h"

#include <gtest/gtest.h>

namespace {

struct Fixture {
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreMvar var{CoreStrg("LFO1 Rate"), CoreStrg("LFO1 Rate"), CoreStrg("Hz"), 0.0, 24.0, reg, CoreStrg("LFO1")};
};

}  // namespace

TEST(CoreMvar, BeforeBindingTheValueIsTheLowerBound) {
  Fixture f;
  EXPECT_EQ(f.var.value(), 0.0);
  CoreMvar other(CoreStrg("x"), CoreStrg("x"), CoreStrg(""), 3.0, 9.0, f.reg, CoreStrg(""));
  EXPECT_EQ(other.value(), 3.0);
  EXPECT_EQ(other.slot.get(), f.reg->slotn(0).get());
}

TEST(CoreMvar, FollowsItsSlotOverTheRange) {
  Fixture f;
  f.var.setsr(CoreStrg("LFO2"), 0.0, 24.0);
  EXPECT_TRUE(f.var.modulated);
  EXPECT_FALSE(f.var.isconst);
  CoreMslt& slot = *f.reg->slotn(2);
  const double cases[][2] = {{-1.0, 0.0}, {0.0, 12.0}, {1.0, 24.0}, {0.5, 18.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot value " << c[0]);
    slot.value.store(c[0]);
    EXPECT_DOUBLE_EQ(f.var.value(), c[1]) << c[0];
    EXPECT_DOUBLE_EQ(f.var.last, c[1]);
  }
}

TEST(CoreMvar, BindingCases) {
  struct Case {
    const char* text;
    double min, max, slotvalue, want;
    bool modulated, isconst;
  };
  const Case cases[] = {
      {"OFF", 2.0, 5.0, 0.3, 2.0, false, false},  // "OFF" holds -1 in practice; value from its slot
      {"", 2.0, 5.0, 0.0, 3.5, false, false},     // binds "OFF"
      {"0.5", -1.0, 1.0, 0.0, 0.5, false, true},
      {"RTELFO1", 0.0, 10.0, 0.0, 5.0, false, true},  // not a slot name: constant 0
      {"ON", 0.0, 10.0, 1.0, 10.0, true, false},
      {"LFO3", 4.0, 4.0, 0.7, 4.0, true, false},      // zero range
  };
  for (const Case& c : cases) {
    Fixture f;
    f.reg->slotn(0)->value.store(c.text[0] == 'O' && c.text[1] == 'F' ? -1.0 : 0.0);
    f.var.setsr(CoreStrg(c.text), c.min, c.max);
    if (!c.isconst) f.var.slot->value.store(c.text[0] == 'O' && c.text[1] == 'F' ? -1.0 : c.slotvalue);
    EXPECT_DOUBLE_EQ(f.var.value(), c.want) << c.text;
    EXPECT_EQ(f.var.modulated != 0, c.modulated) << c.text;
    EXPECT_EQ(f.var.isconst != 0, c.isconst) << c.text;
    EXPECT_EQ(f.var.slot.valid(), !c.isconst) << c.text;
  }
}

TEST(CoreMvar, ZeroAndDenormalResultsAndRanges) {
  Fixture f;
  f.var.setsr(CoreStrg("0"), -1.0, 1.0);  // the middle of -1..1 is 0
  EXPECT_EQ(f.var.value(), 0.0);
  f.var.setsr(CoreStrg("-1"), 1e-310, 2.0);  // min itself is denormal
  EXPECT_EQ(f.var.value(), 0.0);
  f.var.setsr(CoreStrg("1"), 0.0, 1e-310);
  EXPECT_EQ(f.var.range, 0.0);
}
