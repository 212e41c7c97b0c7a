// The program's element and stage records: fresh records, and the release of
// their kernel node trees (kernel nodes are defined by the program model, so
// these tests live with it).
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/program/CoreElem.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/program/CoreNode.h"
#include "engine/program/CoreStge.h"
#include "engine/runtime/CoreVect.h"

namespace {

// A node that counts its teardowns.
struct CountedNode : CoreNode {
  explicit CountedNode(int* d) : dead(d) {}
  ~CountedNode() override { ++*dead; }
  int* dead;
};

TEST(CoreElemTest, NewRecordsAreClearedWithEmptyHandles) {
  CoreVect<CoreElem> table;
  table.resize(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    CoreElem& e = *table.at(i);
    EXPECT_EQ(e.flag, 0);
    EXPECT_FALSE(e.tree.valid());
    EXPECT_FALSE(e.arr1.valid());
    EXPECT_FALSE(e.arr2.valid());
    EXPECT_EQ(e.tree.count(), 0) << "empty, sharing nothing";
    for (std::uint64_t v : e.vals) EXPECT_EQ(v, 0u);
    for (std::uint64_t v : e.ends) EXPECT_EQ(v, 0u);
  }
  // Making arrays for one record leaves the others empty.
  table.at(0)->arr1 = CoreHndl<CoreArry<void>>(new CoreArry<void>);
  EXPECT_FALSE(table.at(1)->arr1.valid());
}

TEST(CoreElemTest, TeardownReleasesTheArraysAndTheNodeTree) {
  int dead = 0;
  CoreHndl<CoreNode> shared(new CountedNode(&dead));
  CoreHndl<CoreArry<void>> arr(new CoreArry<void>);
  static int slots[2];
  arr->append(&slots[0]);
  arr->append(&slots[1]);
  CoreVect<CoreElem> table;
  table.resize(2);
  table.at(0)->tree = shared;
  table.at(0)->arr2 = arr;
  table.at(1)->tree = CoreHndl<CoreNode>(new CountedNode(&dead));
  table.at(1)->arr1 = CoreHndl<CoreArry<void>>(new CoreArry<void>);
  table.at(1)->arr1->append(&slots[0]);
  EXPECT_EQ(shared.count(), 2);

  // Resizing destroys the old records first: the unshared tree dies, the
  // shared tree and array lose one holder each.
  table.resize(1);
  EXPECT_EQ(dead, 1);
  EXPECT_EQ(shared.count(), 1);
  EXPECT_EQ(arr.count(), 1);
  EXPECT_EQ(arr->count(), 2);
  EXPECT_FALSE(table.at(0)->tree.valid());

  table.at(0)->tree = shared;
  shared.reset();
  table.clear();
  EXPECT_EQ(dead, 2) << "the last holder's teardown destroys the tree";
}

TEST(CoreStgeTest, TableOfFiveFreshStageRecords) {
  int dead = 0;
  {
    CoreStge stages[CoreStge::kCount];
    for (const CoreStge& s : stages) {
      EXPECT_STREQ(s.name.text(), "");
      EXPECT_EQ(s.value, 0);
      EXPECT_FALSE(s.tree.valid());
      EXPECT_FALSE(s.arr1.valid());
      EXPECT_FALSE(s.arr2.valid());
    }
    EXPECT_EQ(stages[0].tree.count(), 0);
    stages[4].tree = CoreHndl<CoreNode>(new CountedNode(&dead));
    stages[4].arr2 = CoreHndl<CoreArry<void>>(new CoreArry<void>);
  }
  EXPECT_EQ(dead, 1) << "destroyed with the program";
}

}  // namespace
