/*
 * Tests an index that lists the combinations made by picking one item from each level, keyed by
 * the sum of the picked weights. Items are stored with setit, rebld then builds the sorted list,
 * and combos, subst and membr read it. Later sets do not appear in the list until the next rebld.
 * The last tests cover refused items and the limit on the number of combinations.
 */
#include "engine/library/CoreKidx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/LogCapture.h"

namespace {

// Level 0: items 1 and 2 (weights 0, 1); level 1: items 3, 4, 5 (weights 0,
// 10, 20).
void twoLevels(CoreKidx& k) {
  // The arguments are value, weight and level, and the item number is the value plus one, so value
  // 0 becomes item 1.
  ASSERT_TRUE(k.setit(0, 0, 0));
  ASSERT_TRUE(k.setit(1, 1, 0));
  ASSERT_TRUE(k.setit(2, 0, 1));
  ASSERT_TRUE(k.setit(3, 10, 1));
  ASSERT_TRUE(k.setit(4, 20, 1));
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the sums.
std::vector<int64_t> sums(CoreKidx& k) {
  std::vector<int64_t> out;
  for (const kidxrec& r : k.combos()) out.push_back(r.sum);
  return out;
}

TEST(CoreKidx, RebuildListsEveryCombinationSortedByKey) {
  CoreKidx k;
  twoLevels(k);
  EXPECT_TRUE(k.combos().empty()) << "nothing before the rebuild";
  k.rebld();
  // 2 x 3 items give six sums; 11 is item 2 (weight 1) with item 4 (weight 10).
  EXPECT_EQ(sums(k), (std::vector<int64_t>{0, 1, 10, 11, 20, 21}));
  const std::vector<kidxrec> c = k.combos();
  EXPECT_STREQ(c[3].name.text(), "000000011.0000000000");
  // The picks are item numbers in level order, one per level.
  EXPECT_EQ(c[3].picks, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(c[0].picks, (std::vector<uint32_t>{1, 3}));
  // Equal keys keep enumeration order: item 1 and item 6 both weigh 0.
  ASSERT_TRUE(k.setit(5, 0, 0));
  k.rebld();
  const std::vector<kidxrec> d = k.combos();
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(d[0].picks, (std::vector<uint32_t>{1, 3}));
  // Item 6 makes it 3 x 3 = 9 combinations, and both 1 with 3 and 6 with 3 sum to 0; the lower
  // item comes first.
  EXPECT_EQ(d[1].picks, (std::vector<uint32_t>{6, 3}));
}

TEST(CoreKidx, NegativeSumsSortFirst) {
  CoreKidx k;
  ASSERT_TRUE(k.setit(0, 5, 0));
  ASSERT_TRUE(k.setit(1, -7, 0));
  k.rebld();
  EXPECT_EQ(sums(k), (std::vector<int64_t>{-7, 5}));
  // Item 1 takes the place of item 2 on the single level: -7 - (-7) + 5 = 5.
  EXPECT_EQ(k.subst(-7, 1), 5);
}

TEST(CoreKidx, LevelWithoutItemsGivesNoCombination) {
  CoreKidx k;
  ASSERT_TRUE(k.setit(0, 1, 0));
  // Level 1 stays empty between levels 0 and 2, and one factor of 0 makes the whole product 0.
  ASSERT_TRUE(k.setit(1, 2, 2));
  EXPECT_EQ(k.highest(), 2);
  k.rebld();
  EXPECT_TRUE(k.combos().empty());
  // Moving an item off its level shrinks the product.
  CoreKidx j;
  twoLevels(j);
  // Level -1 takes item 2 out of the product, leaving 1 x 3 combinations.
  ASSERT_TRUE(j.setit(1, 1, -1));
  j.rebld();
  EXPECT_EQ(sums(j), (std::vector<int64_t>{0, 10, 20}));
}

TEST(CoreKidx, SubstAndMembership) {
  CoreKidx k;
  EXPECT_EQ(k.subst(11, 5), 5) << "never built";
  EXPECT_FALSE(k.built());
  twoLevels(k);
  // built() turns true with the accepted sets, before rebld has made a list.
  EXPECT_TRUE(k.built());
  k.rebld();
  struct Row {
    const char* label;
    int64_t sum;
    int32_t item;
    int64_t want;
  } rows[] = {
      {"weight 20 on level 1", 11, 5, 21},
      {"weight 0 on level 0", 11, 1, 10},
      {"same pick", 11, 4, 11},
      {"unknown sum", 12, 5, 12},
      {"item past the items", 11, 6, 11},
      {"negative item", 11, -1, 11},
      {"item 0 is on no level", 11, 0, 11},
  };
  // The new item replaces the pick on its own level: for sum 11, item 5 gives 11 - 10 + 20 = 21.
  // When the sum or the item cannot be used, the sum comes back unchanged.
  for (const Row& r : rows) EXPECT_EQ(k.subst(r.sum, r.item), r.want) << r.label;
  EXPECT_TRUE(k.membr(11, 2));
  EXPECT_TRUE(k.membr(11, 4));
  // Item 3 has weight 0 but is not the pick on level 1, so the matching weight of another item
  // does not count.
  EXPECT_FALSE(k.membr(11, 3));
  EXPECT_FALSE(k.membr(12, 2));
  EXPECT_FALSE(k.membr(11, -1));
}

TEST(CoreKidx, SetWritesItemValuePlusOne) {
  CoreKidx k;
  ASSERT_TRUE(k.setit(0, 7, 3));
  // Storing item 1 also creates slot 0, which stays a placeholder with number and level -1.
  EXPECT_EQ(k.count(), 2);
  EXPECT_EQ(k.item(0)->number, -1);
  EXPECT_EQ(k.item(0)->level, -1);
  EXPECT_EQ(k.item(1)->number, 1);
  EXPECT_EQ(k.item(1)->weight, 7);
  EXPECT_EQ(k.item(1)->level, 3);
  EXPECT_EQ(k.highest(), 3);
  k.resze(1);
  EXPECT_EQ(k.count(), 2) << "never shrinks";
  k.resze(6);
  EXPECT_EQ(k.count(), 6);
  EXPECT_EQ(k.item(1)->weight, 7);
  k.clear();
  EXPECT_EQ(k.count(), 0);
  EXPECT_TRUE(k.built()) << "stays built";
}

// The limit applies to value + 1, so kMaxItems - 1 is already too large. INT32_MAX shows that the
// check must hold where adding one would overflow.
TEST(CoreKidx, RefusedSetsChangeNothingAndLog) {
  struct Row {
    const char* label;
    int32_t value, weight, level;
  } rows[] = {
      {"negative item", -1, 5, 0},
      {"most negative item", INT32_MIN, 5, 0},
      {"item past the limit", CoreKidx::kMaxItems - 1, 5, 0},
      {"largest item", INT32_MAX, 5, 0},
      {"level past the limit", 3, 5, CoreKidx::kMaxLevel + 1},
  };
  for (const Row& r : rows) {
    // A new capture for each row lets the test expect exactly one line per refusal.
    LogCapture log(5);
    CoreKidx k;
    EXPECT_FALSE(k.setit(r.value, r.weight, r.level)) << r.label;
    EXPECT_EQ(k.count(), 0) << r.label;
    EXPECT_FALSE(k.built()) << r.label;
    EXPECT_EQ(k.highest(), 0) << r.label;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << r.label;
    EXPECT_NE(lines[0].find("refused"), std::string::npos) << r.label;
  }
}

TEST(CoreKidx, CombinationCountIsBounded) {
  // 512 x 512 combinations reach the limit exactly; one more item passes it.
  CoreKidx k;
  int32_t v = 0;
  for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(k.setit(v++, i, 0));
  for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(k.setit(v++, i * 1000, 1));
  // The limit is 512 x 512 = 262144, and 512 x 513 = 262656 is over it, whichever level gets the
  // extra item.
  EXPECT_FALSE(k.setit(v, 1, 1));
  EXPECT_FALSE(k.setit(v, 1, 0));
  EXPECT_TRUE(k.setit(v, 1, -1)) << "on no level: no combination added";
  // Moving an item between the levels keeps the product under the limit only
  // when the counts allow it: 511 x 513 is less.
  EXPECT_TRUE(k.setit(0, 0, 1));
  // A third level multiplies: one item there keeps the product, a second
  // doubles it.
  EXPECT_TRUE(k.setit(v + 1, 0, 2));
  // A second item on level 2 would double 262143 to 524286, so it is refused and the stored items
  // stay as they were.
  EXPECT_FALSE(k.setit(v + 2, 0, 2));
  EXPECT_EQ(k.highest(), 2);
  k.rebld();
  EXPECT_EQ(k.combos().size(), 511u * 513u);
}

}  // namespace
