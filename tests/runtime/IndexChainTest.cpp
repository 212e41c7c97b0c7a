// The index chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/runtime/CoreIchn.h"

namespace {

// The linked indices, walked forwards; the backward links are checked on the
// way.
std::vector<std::uint32_t> walkIndexChain(CoreIchn& c) {
  std::vector<std::uint32_t> out;
  // The first node must point back at the head itself, not at null, so the check starts from the
  // head's address.
  const CoreInod* prev = &c.head;
  for (const CoreInod* n = c.head.next; n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev) << "backward link broken";
    for (std::uint32_t i = 0; i < c.count(); ++i) {
      // An index is recovered by comparing addresses with every node; a chained node that is not
      // among them adds nothing and shows up as a missing index.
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
  EXPECT_EQ(walkIndexChain(c), (V{2, 5, 9}));
  c.link(5);
  EXPECT_EQ(walkIndexChain(c), (V{2, 5, 9})) << "linking a linked index changes nothing";
  c.unlink(5);
  EXPECT_EQ(walkIndexChain(c), (V{2, 9}));
  // A node taken out keeps no pointer into the chain it left.
  EXPECT_EQ(c.node(5)->prev, nullptr);
  EXPECT_EQ(c.node(5)->next, nullptr);
  c.unlink(7);   // never linked
  c.unlink(40);  // beyond the node count
  EXPECT_EQ(walkIndexChain(c), (V{2, 9}));
  // Linking 9 made nodes 0 to 9, and neither unlinking a node nor naming index 40 changes that
  // number.
  EXPECT_EQ(c.count(), 10u);
  c.unlink(9);  // the last one
  c.unlink(2);
  EXPECT_EQ(walkIndexChain(c), V{});
  EXPECT_EQ(c.head.next, nullptr);
}

TEST(CoreIchnTest, LinkingBelowTheFirstPutsItFirst) {
  CoreIchn c;
  c.link(3);
  c.link(7);
  c.link(0);
  EXPECT_EQ(walkIndexChain(c), (V{0, 3, 7}));
  EXPECT_EQ(c.node(0)->prev, &c.head);
  EXPECT_TRUE(c.linked(0));
  EXPECT_FALSE(c.linked(1));
  // Index 1 has a node but no link; 100 has no node at all, and the question is still answered
  // with false.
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
  EXPECT_EQ(walkIndexChain(c), (V{1, 3, 12}));
}

TEST(CoreIchnTest, ModuleIndicesTrimmedAboveTheLastInUse) {
  // A program links all 24 function-module indices while reading them, then
  // unlinks those above the last one in use.
  CoreIchn c;
  // The test compares before it decrements, so the body sees 23 down to 0 and never the wrapped
  // value of the unsigned counter.
  for (std::uint32_t i = 24; i-- > 0;) c.link(i);
  for (std::uint32_t i = 6; i < 24; ++i) c.unlink(i);
  c.unlink(2);
  EXPECT_EQ(walkIndexChain(c), (V{0, 1, 3, 4, 5}));
  c.link(2);
  c.link(20);
  EXPECT_EQ(walkIndexChain(c), (V{0, 1, 2, 3, 4, 5, 20}));
}

TEST(CoreIchnTest, ResetAndReleaseEmptyTheChainWithTheNodes) {
  CoreIchn c;
  c.link(2);
  c.link(4);
  // Index 2 would still fit into three nodes, yet resizing empties the whole chain instead of
  // cutting it at the new count.
  c.resize(3);
  EXPECT_EQ(c.head.next, nullptr) << "head never points at a freed node";
  EXPECT_EQ(c.count(), 3u);
  EXPECT_FALSE(c.linked(2));
  c.link(1);
  EXPECT_EQ(walkIndexChain(c), (V{1}));
  c.relall();
  EXPECT_EQ(c.count(), 0u);
  EXPECT_EQ(c.head.next, nullptr);
  c.link(0);
  EXPECT_EQ(walkIndexChain(c), (V{0}));
}

}  // namespace
