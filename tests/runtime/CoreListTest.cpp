#include "engine/runtime/CoreList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/platform/Alloc.h"

namespace {

int liveItems = 0;

struct ListItem {
  CoreStrg name;
  int tag = 0;
  ListItem() { ++liveItems; }
  ~ListItem() { --liveItems; }
};

using List = CoreList<ListItem>;

// Builds a list by named insertion, tagging each item with its insertion order.
void fill(List& l, std::initializer_list<const char*> names) {
  int tag = 0;
  for (const char* n : names) l.insnm(CoreStrg(n))->tag = ++tag;
}

std::string names(List& l) {
  std::string s;
  for (int32_t i = 0; i < l.count(); ++i) s += std::string(l.at(i)->name.text()) + ",";
  return s;
}

CoreStrg binary(const char* text) {
  CoreStrg s;
  s.putat(text, 0, static_cast<int32_t>(std::strlen(text)) + 1, true);
  return s;
}

}  // namespace

TEST(CoreList, EmptyListOperations) {
  List l;
  EXPECT_EQ(l.upbnd(CoreStrg("B")), -1);
  int32_t cmp = 5;
  EXPECT_EQ(l.bsrch(CoreStrg("B"), cmp), -1);
  EXPECT_EQ(cmp, -1);
  EXPECT_EQ(l.findn(CoreStrg("B")), nullptr);
  EXPECT_FALSE(l.remnm(CoreStrg("B")));
  EXPECT_EQ(l.at(0), nullptr);
  EXPECT_EQ(l.at(-1), nullptr);
  ListItem* it = l.insnm(CoreStrg("B"));
  EXPECT_EQ(l.at(0), it);
  EXPECT_STREQ(it->name.text(), "B");
}

TEST(CoreList, UpperBoundTable) {
  struct Case {
    std::initializer_list<const char*> list;
    const char* key;
    int32_t expect;
  };
  const Case cases[] = {
      {{"A", "B", "B", "C"}, "B", 3}, {{"A", "B", "B", "C"}, "0", 0}, {{"A", "B", "B", "C"}, "D", 4},
      {{"A", "B", "B", "C"}, "A", 1}, {{"B"}, "A", 0},                {{"B"}, "B", 1},
      {{"B"}, "C", 1},                {{"A", "B", "C", "D", "E"}, "BB", 2},
      {{"a", "B"}, "b", 2},  // unsigned bytes: lower case after upper case
  };
  for (const Case& c : cases) {
    List l;
    fill(l, c.list);
    EXPECT_EQ(l.upbnd(CoreStrg(c.key)), c.expect) << names(l) << " key " << c.key;
  }
}

TEST(CoreList, EqualNamesKeepInsertionOrder) {
  List l;
  fill(l, {"C", "B", "A", "B", "B"});
  EXPECT_EQ(names(l), "A,B,B,B,C,");
  EXPECT_EQ(l.at(1)->tag, 2);  // the B items in the order they came
  EXPECT_EQ(l.at(2)->tag, 4);
  EXPECT_EQ(l.at(3)->tag, 5);
}

TEST(CoreList, FindAndRemoveTakeTheLastEqualItem) {
  List l;
  fill(l, {"A", "B", "B", "C"});
  EXPECT_EQ(l.findn(CoreStrg("B")), l.at(2));
  EXPECT_EQ(l.findn(CoreStrg("0")), nullptr);
  EXPECT_EQ(l.findn(CoreStrg("BB")), nullptr);
  EXPECT_FALSE(l.remnm(CoreStrg("0")));
  EXPECT_FALSE(l.remnm(CoreStrg("D")));
  EXPECT_EQ(liveItems, 4);
  EXPECT_TRUE(l.remnm(CoreStrg("B")));
  EXPECT_EQ(names(l), "A,B,C,");
  EXPECT_EQ(l.at(1)->tag, 2);  // the earlier B stays
  EXPECT_EQ(liveItems, 3);
  ListItem* b = l.insnm(CoreStrg("B"));
  EXPECT_EQ(l.at(2), b);
}

TEST(CoreList, BinaryKeysAndBsrch) {
  List l;
  fill(l, {"AB", "ABC", "B"});
  // A binary key that is a prefix of a name sorts before that name.
  EXPECT_EQ(l.upbnd(binary("AB")), 1);
  // Text and binary keys with the same characters find the same item.
  EXPECT_EQ(l.findn(binary("ABC")), l.findn(CoreStrg("ABC")));
  ASSERT_NE(l.findn(binary("ABC")), nullptr);

  int32_t cmp = 0;
  EXPECT_EQ(l.bsrch(CoreStrg("ABC"), cmp), 2);
  EXPECT_EQ(cmp, 0);  // last comparison: against "ABC"
  EXPECT_EQ(l.bsrch(CoreStrg("0"), cmp), 0);
  EXPECT_LT(cmp, 0);
  EXPECT_EQ(l.bsrch(CoreStrg("C"), cmp), 3);
  EXPECT_GT(cmp, 0);
  // bsrch compares a text key in binary mode too: "A" is a prefix of "AB"
  // and sorts before it.
  EXPECT_EQ(l.bsrch(CoreStrg("A"), cmp), 0);
}

TEST(CoreList, NullSlotAtTheFirstProbeMakesSearchFailAndInsertAppend) {
  List l;
  fill(l, {"A", "B", "C", "D"});
  ListItem* hole;
  {
    CoreLock g(l.lock);
    hole = l.array[2];
    l.array[2] = nullptr;  // count / 2
  }
  delete hole;
  EXPECT_EQ(l.upbnd(CoreStrg("B")), -1);
  EXPECT_EQ(l.findn(CoreStrg("D")), nullptr);
  ListItem* it = l.insnm(CoreStrg("0"));
  EXPECT_EQ(l.at(4), it);
  l.delall();  // skips the null slot
  EXPECT_EQ(liveItems, 0);
  EXPECT_EQ(l.count(), 0);
  l.addnw();  // usable after delall
  EXPECT_EQ(l.count(), 1);
}

TEST(CoreList, AddnwAppendsUnsortedItemsWithEmptyNames) {
  List l;
  fill(l, {"B"});
  ListItem* a = l.addnw();
  EXPECT_EQ(l.at(1), a);
  EXPECT_EQ(a->name.size(), 0);
}

TEST(CoreList, DestructorFreesEveryItem) {
  {
    List l;
    fill(l, {"X", "Y", "Z"});
    l.addnw();
    EXPECT_EQ(liveItems, 4);
  }
  EXPECT_EQ(liveItems, 0);
}

TEST(CoreList, FailedGrowthLeavesTheListUnchangedAndTheLockFree) {
  List l;
  fill(l, {"A", "B", "C", "D"});  // capacity 4: the next insertion must grow
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(l.insnm(CoreStrg("B")), std::bad_alloc);
  plat::failNextAllocs(0);
  EXPECT_EQ(names(l), "A,B,C,D,");
  EXPECT_EQ(liveItems, 4);
  EXPECT_EQ(l.lock.count(), 1);
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(l.addnw(), std::bad_alloc);
  plat::failNextAllocs(0);
  EXPECT_EQ(liveItems, 4);
  EXPECT_EQ(l.lock.count(), 1);
}
