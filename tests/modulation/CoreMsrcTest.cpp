#include "engine/modulation/CoreMsrc.h"

#include <gtest/gtest.h>

namespace {
const CoreStrg kNone("");
}

TEST(CoreMsrc, SlotTableOrderAndNames) {
  CoreMsrc reg;
  ASSERT_EQ(reg.count(), 155);
  struct Row {
    int index;
    const char* name;
    const char* alt;
  };
  const Row rows[] = {{0, "OFF", ""},          {1, "LFO1", ""},       {12, "FUN8", ""},     {27, "LSTO", ""},
                      {47, "PRM12", ""},       {48, "IN_L", ""},      {60, "RATELFO1", "RTELFO1"},
                      {63, "RATELFO4", "RTELFO4"}, {70, "PRM13", ""}, {82, "EVF5", ""},     {89, "ECT5", ""},
                      {95, "RAWFUN5", ""},     {98, "DELAYER1", ""},  {112, "FUN24", ""},   {123, "BUS12", ""},
                      {124, "ON", ""},         {150, "MIX36", ""},    {154, "EVF16", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CoreHndl<CoreMslt> s = reg.slotn(r.index);
    EXPECT_STREQ(s->name.text(), r.name) << r.index;
    EXPECT_STREQ(s->altname.text(), r.alt) << r.index;
    EXPECT_EQ(s->value.load(), 0.0);
  }
}

TEST(CoreMsrc, LookupBindsExactNamesOrOff) {
  CoreMsrc reg;
  EXPECT_EQ(reg.find_(CoreStrg("LFO2"), kNone).get(), reg.slotn(2).get());
  EXPECT_EQ(reg.find_(CoreStrg("ON"), kNone).get(), reg.slotn(124).get());
  // Alternative names, other cases and unknown texts bind "OFF".
  for (const char* t : {"RTELFO1", "lfo1", "", "0.5", "NOPE"})
    EXPECT_EQ(reg.find_(CoreStrg(t), kNone).get(), reg.slotn(0).get()) << t;
  // Lookups share the slot.
  reg.find_(CoreStrg("MIX3"), kNone)->value.store(0.25);
  EXPECT_EQ(reg.slotn(21)->value.load(), 0.25);
}

TEST(CoreMsrc, Known) {
  CoreMsrc reg;
  EXPECT_TRUE(reg.known(CoreStrg("")));
  EXPECT_TRUE(reg.known(CoreStrg("OFF")));
  EXPECT_TRUE(reg.known(CoreStrg("EVF16")));
  EXPECT_FALSE(reg.known(CoreStrg("0.5")));
  EXPECT_FALSE(reg.known(CoreStrg("RTELFO2")));
}
