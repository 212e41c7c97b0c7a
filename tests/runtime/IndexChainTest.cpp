// The index chain and the program's element and stage records.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/runtime/CoreElem.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreIchn.h"
#include "engine/runtime/CoreNode.h"
#include "engine/runtime/CoreStge.h"
#include "engine/runtime/CoreVect.h"

namespace {

// The linked indices, walked forwards; the backward links are checked on the
// way.
std::vector<std::uint32_t> walk(CoreIchn& c) {
  std::vector<std::uint32_t> out;
  const CoreInod* prev = &c.head;
  for (const CoreInod* n = c.head.next; n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev) << "backward link broken";
    for (std::uint32_t i = 0; i < c.count(); ++i) {
      if (c.node(i) == n) out.push_back(i);
    }
    prev = n;
  }
  return out;
}

using V = std::vector<std::uint32_t>;

TEST(CoreIchnTest, LinksInAscendingOrderWhateverTheLinkOrder) {
  CoreIchn c;
  c.link(5);
  c.link(2);
  c.link(9);
  EXPECT_EQ(walk(c), (V{2, 5, 9}));
  c.link(5);
  EXPECT_EQ(walk(c), (V{2, 5, 9})) << "linking a linked index changes nothing";
  c.unlink(5);
  EXPECT_EQ(walk(c), (V{2, 9}));
  EXPECT_EQ(c.node(5)->prev, nullptr);
  EXPECT_EQ(c.node(5)->next, nullptr);
  c.unlink(7);   // never linked
  c.unlink(40);  // beyond the node count
  EXPECT_EQ(walk(c), (V{2, 9}));
  EXPECT_EQ(c.count(), 10u);
  c.unlink(9);  // the last one
  c.unlink(2);
  EXPECT_EQ(walk(c), V{});
  EXPECT_EQ(c.head.next, nullptr);
}

TEST(CoreIchnTest, LinkingBelowTheFirstPutsItFirst) {
  CoreIchn c;
  c.link(3);
  c.link(7);
  c.link(0);
  EXPECT_EQ(walk(c), (V{0, 3, 7}));
  EXPECT_EQ(c.node(0)->prev, &c.head);
  EXPECT_TRUE(c.linked(0));
  EXPECT_FALSE(c.linked(1));
  EXPECT_FALSE(c.linked(100));
}

TEST(CoreIchnTest, GrowingKeepsTheChainAndMakesUnlinkedNodes) {
  CoreIchn c;
  c.grow(4);
  c.link(1);
  c.link(3);
  c.node(1)->value = 11;
  const CoreInod* one = c.node(1);
  c.link(12);
  EXPECT_EQ(c.count(), 13u);
  for (std::uint32_t i = 4; i < 12; ++i) {
    EXPECT_EQ(c.node(i)->value, -1) << i;
    EXPECT_FALSE(c.linked(i)) << i;
  }
  EXPECT_EQ(c.node(1), one) << "nodes keep their addresses";
  EXPECT_EQ(c.node(1)->value, 11);
  EXPECT_EQ(walk(c), (V{1, 3, 12}));
}

TEST(CoreIchnTest, ModuleIndicesTrimmedAboveTheLastInUse) {
  // A program links all 24 function-module indices while reading them, then
  // unlinks those above the last one in use.
  CoreIchn c;
  for (std::uint32_t i = 24; i-- > 0;) c.link(i);
  for (std::uint32_t i = 6; i < 24; ++i) c.unlink(i);
  c.unlink(2);
  EXPECT_EQ(walk(c), (V{0, 1, 3, 4, 5}));
  c.link(2);
  c.link(20);
  EXPECT_EQ(walk(c), (V{0, 1, 2, 3, 4, 5, 20}));
}

TEST(CoreIchnTest, ResetAndReleaseEmptyTheChainWithTheNodes) {
  CoreIchn c;
  c.link(2);
  c.link(4);
  c.resize(3);
  EXPECT_EQ(c.head.next, nullptr) << "head never points at a freed node";
  EXPECT_EQ(c.count(), 3u);
  EXPECT_FALSE(c.linked(2));
  c.link(1);
  EXPECT_EQ(walk(c), (V{1}));
  c.relall();
  EXPECT_EQ(c.count(), 0u);
  EXPECT_EQ(c.head.next, nullptr);
  c.link(0);
  EXPECT_EQ(walk(c), (V{0}));
}

// A node that counts its teardowns.
struct CountedNode : CoreNode {
  explicit CountedNode(int* d) : dead(d) {}
  ~CountedNode() override { ++*dead; }
  int* dead;
};

TEST(CoreElemTest, NewRecordsAreClearedWithHandlesOfTheirOwn) {
  CoreVect<CoreElem> table;
  table.resize(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    CoreElem& e = *table.at(i);
    EXPECT_EQ(e.flag, 0);
    EXPECT_FALSE(e.tree.valid());
    EXPECT_FALSE(e.arr1.valid());
    EXPECT_FALSE(e.arr2.valid());
    EXPECT_EQ(e.tree.count(), 1) << "a block of its own";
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
    EXPECT_NE(stages[0].tree.count(), 0);
    stages[4].tree = CoreHndl<CoreNode>(new CountedNode(&dead));
    stages[4].arr2 = CoreHndl<CoreArry<void>>(new CoreArry<void>);
  }
  EXPECT_EQ(dead, 1) << "destroyed with the program";
}

}  // namespace
