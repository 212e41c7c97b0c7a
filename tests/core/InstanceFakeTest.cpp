// The scripted instance: answers per switch and code, zero for codes not
// scripted, and records every call with a copy of its call index.
#include <gtest/gtest.h>

#include "tests/core/InstanceFake.h"

TEST(InstanceFake, AnswersAndRecords) {
  InstanceFake f;
  f.dbl[14] = 2.5;
  f.bln[14] = true;
  f.ints[44] = 48000;
  f.txt[9] = "name";
  f.flags[154] = {1, 0, 1};
  InstanceApi& api = f;
  CoreCidx ix{3, -1};
  EXPECT_DOUBLE_EQ(api.getbd(14, &ix), 2.5);
  EXPECT_TRUE(api.getbb(14, nullptr));
  EXPECT_FALSE(api.getbb(15, nullptr));
  EXPECT_EQ(api.getbi(44, nullptr), 48000);
  EXPECT_EQ(api.getbl(44, nullptr), 0);  // the 32-bit switch has its own table
  EXPECT_STREQ(api.getbs(9, nullptr).text(), "name");
  api.setbi(186, 7, &ix);
  ix.index = 99;  // the record keeps the index as it was at the call
  CoreFtab<bool> t(3);
  api.getab(154, t);
  EXPECT_EQ(t.vals, (std::vector<bool>{true, false, true}));
  const auto calls = f.calls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].sw, "getbd");
  EXPECT_TRUE(calls[0].indexed);
  EXPECT_EQ(calls[6].sw, "setbi");
  EXPECT_EQ(calls[6].code, 186);
  EXPECT_EQ(calls[6].value, 7);
  EXPECT_EQ(calls[6].ix.index, 3);
  EXPECT_EQ(calls[6].ix.sub, -1);
  EXPECT_FALSE(calls[1].indexed);
  EXPECT_EQ(f.count("getbb"), 2u);
  EXPECT_EQ(f.count("getbb", 15), 1u);
}
