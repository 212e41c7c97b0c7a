#include "engine/runtime/CoreIndx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Item {
  CoreStrg name;
  int id = 0;
};

using Index = CoreIndx<Item>;
using Entry = std::pair<std::string, int>;

// What an owner sees when it walks the chain: every bucket's items in order.
std::vector<std::vector<Entry>> buckets(Index& ix) {
  std::vector<std::vector<Entry>> out;
  for (CoreBckt<Item>* b = ix.head.next; b != nullptr && b->next != nullptr; b = b->next) {
    std::vector<Entry> items;
    for (int32_t i = 0; i < b->list.count(); ++i) {
      Item* it = b->list.at(i);
      items.emplace_back(it->name.text(), it->id);
    }
    out.push_back(std::move(items));
  }
  return out;
}

std::vector<Entry> walk(Index& ix) {
  std::vector<Entry> all;
  for (const auto& b : buckets(ix)) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The chain as owners rely on it: linked both ways, ends at tail, no name in
// two buckets, and no bucket above 16 items unless it holds a single name.
void expectChainSound(Index& ix) {
  std::set<std::string> seen;
  CoreBckt<Item>* prev = &ix.head;
  for (CoreBckt<Item>* b = ix.head.next; b != &ix.tail; prev = b, b = b->next) {
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->prev, prev);
  }
  ASSERT_EQ(ix.tail.prev, prev);
  for (const auto& b : buckets(ix)) {
    std::set<std::string> names;
    for (const Entry& e : b) names.insert(e.first);
    if (b.size() > 16) {
      EXPECT_EQ(names.size(), 1u) << "bucket of " << b.size() << " items";
    }
    for (const std::string& n : names) EXPECT_TRUE(seen.insert(n).second) << "name '" << n << "' in two buckets";
  }
}

// One pass over the chain against the model: the same items in the same
// order, no name split over two buckets, no bucket above 16 items unless it
// holds a single name, and links that agree both ways.
void expectMatches(Index& ix, const std::multimap<std::string, int>& model) {
  auto m = model.begin();
  const Item* lastOfPrev = nullptr;
  CoreBckt<Item>* prev = &ix.head;
  for (CoreBckt<Item>* b = ix.head.next; b != &ix.tail; prev = b, b = b->next) {
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->prev, prev);
    CoreArry<Item>& a = b->list.array;
    const int32_t n = a.count();
    if (n == 0) continue;
    if (lastOfPrev != nullptr) {
      ASSERT_STRNE(lastOfPrev->name.text(), a[0]->name.text()) << "a name in two buckets";
    }
    if (n > 16) {
      ASSERT_STREQ(a[0]->name.text(), a[n - 1]->name.text()) << "bucket of " << n << " items";
    }
    for (int32_t i = 0; i < n; ++i, ++m) {
      ASSERT_NE(m, model.end()) << "index holds more items than the model";
      ASSERT_STREQ(a[i]->name.text(), m->first.c_str());
      ASSERT_EQ(a[i]->id, m->second) << m->first;
    }
    lastOfPrev = a[n - 1];
  }
  ASSERT_EQ(ix.tail.prev, prev);
  ASSERT_EQ(m, model.end()) << "index holds fewer items than the model";
  ASSERT_EQ(ix.count, static_cast<int32_t>(model.size()));
}

int nextId = 0;

Item* add(Index& ix, const std::string& name) {
  Item* it = ix.insrt(CoreStrg(name.c_str()));
  if (it != nullptr) it->id = ++nextId;
  return it;
}

TEST(CoreIndx, NewIndexIsEmptyWithOneBucket) {
  Index ix;
  EXPECT_EQ(ix.count, 0);
  ASSERT_EQ(buckets(ix).size(), 1u);
  EXPECT_TRUE(buckets(ix)[0].empty());
  EXPECT_EQ(ix.find(CoreStrg("a")), nullptr);
  EXPECT_EQ(ix.find(CoreStrg("")), nullptr);
  EXPECT_FALSE(ix.remov(CoreStrg("a")));
  EXPECT_EQ(ix.count, 0);
}

TEST(CoreIndx, SeventeenthItemSplitsEightAndNine) {
  Index ix;
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) names.push_back("n" + std::to_string(100 + (i * 7) % 17));
  for (int i = 0; i < 16; ++i) add(ix, names[i]);
  EXPECT_EQ(buckets(ix).size(), 1u);
  add(ix, names[16]);
  const auto bs = buckets(ix);
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(bs[0].size(), 8u);
  EXPECT_EQ(bs[1].size(), 9u);
  EXPECT_EQ(bs[1][0].first, "n108");  // the ninth smallest name
  EXPECT_EQ(ix.count, 17);
  for (const std::string& n : names) {
    Item* it = ix.find(CoreStrg(n.c_str()));
    ASSERT_NE(it, nullptr) << n;
    EXPECT_STREQ(it->name.text(), n.c_str());
  }
  const auto all = walk(ix);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].first, all[i].first);
}

TEST(CoreIndx, NamesBelowZeroAreKeptAndFound) {
  Index ix;
  const std::vector<std::string> names = {"", "!", " a", "#x", "/z", "0", "00", "-1"};
  for (const auto& n : names) add(ix, n);
  for (const auto& n : names) {
    Item* it = ix.find(CoreStrg(n.c_str()));
    ASSERT_NE(it, nullptr) << "'" << n << "'";
    EXPECT_STREQ(it->name.text(), n.c_str());
  }
  const auto all = walk(ix);
  ASSERT_EQ(all.size(), names.size());
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].first, all[i].first);
  // Enough of them to split a bucket whose names all lie below "0".
  for (int i = 0; i < 40; ++i) add(ix, "!" + std::to_string(i));
  for (int i = 0; i < 40; ++i) EXPECT_NE(ix.find(CoreStrg(("!" + std::to_string(i)).c_str())), nullptr);
  EXPECT_GT(buckets(ix).size(), 2u);
  expectChainSound(ix);
}

TEST(CoreIndx, DuplicatesFindAndRemoveTheLaterFirst) {
  Index ix;
  add(ix, "b");
  const int first = add(ix, "a")->id;
  const int second = add(ix, "a")->id;
  EXPECT_EQ(ix.find(CoreStrg("a"))->id, second);
  EXPECT_TRUE(ix.remov(CoreStrg("a")));
  EXPECT_EQ(ix.find(CoreStrg("a"))->id, first);
  EXPECT_TRUE(ix.remov(CoreStrg("a")));
  EXPECT_EQ(ix.find(CoreStrg("a")), nullptr);
  EXPECT_FALSE(ix.remov(CoreStrg("a")));
  EXPECT_EQ(ix.count, 1);
}

// A run of equal names across the ninth slot: every item of the run must stay
// reachable by find and removable, newest first.
TEST(CoreIndx, SplitInsideARunKeepsTheRunReachable) {
  struct Case {
    int before;  // distinct names below the run
    int run;     // items of the name "m"
    int after;   // distinct names above the run
  };
  for (Case c : {Case{7, 10, 0}, Case{4, 13, 0}, Case{0, 17, 0}, Case{0, 25, 1}, Case{3, 12, 2}, Case{8, 9, 0},
                 Case{1, 30, 5}}) {
    SCOPED_TRACE(testing::Message() << c.before << " below, run " << c.run << ", " << c.after << " above");
    Index ix;
    std::vector<int> runIds;
    for (int i = 0; i < c.before; ++i) add(ix, "a" + std::to_string(i));
    for (int i = 0; i < c.after; ++i) add(ix, "z" + std::to_string(i));
    for (int i = 0; i < c.run; ++i) runIds.push_back(add(ix, "m")->id);
    expectChainSound(ix);
    for (int i = c.run - 1; i >= 0; --i) {
      Item* it = ix.find(CoreStrg("m"));
      ASSERT_NE(it, nullptr) << "run item " << i;
      EXPECT_EQ(it->id, runIds[i]);
      EXPECT_TRUE(ix.remov(CoreStrg("m")));
    }
    EXPECT_EQ(ix.find(CoreStrg("m")), nullptr);
    EXPECT_EQ(ix.count, c.before + c.after);
    EXPECT_EQ(walk(ix).size(), static_cast<std::size_t>(c.before + c.after));
  }
}

TEST(CoreIndx, EmptiedBucketsAreDroppedExceptTheFirst) {
  Index ix;
  for (int i = 0; i < 17; ++i) add(ix, "k" + std::to_string(10 + i));
  ASSERT_EQ(buckets(ix).size(), 2u);
  for (int i = 8; i < 17; ++i) EXPECT_TRUE(ix.remov(CoreStrg(("k" + std::to_string(10 + i)).c_str())));
  EXPECT_EQ(buckets(ix).size(), 1u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(ix.remov(CoreStrg(("k" + std::to_string(10 + i)).c_str())));
  const auto bs = buckets(ix);
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_TRUE(bs[0].empty());
  EXPECT_EQ(ix.count, 0);
  // The range of a dropped bucket is served again.
  add(ix, "k20");
  EXPECT_NE(ix.find(CoreStrg("k20")), nullptr);
  expectChainSound(ix);
}

TEST(CoreIndx, ResetEmptiesAFilledIndex) {
  Index ix;
  for (int i = 0; i < 200; ++i) add(ix, "r" + std::to_string(i % 50));
  ix.reset();
  EXPECT_EQ(ix.count, 0);
  ASSERT_EQ(buckets(ix).size(), 1u);
  EXPECT_TRUE(buckets(ix)[0].empty());
  EXPECT_EQ(ix.find(CoreStrg("r1")), nullptr);
  add(ix, "r1");
  EXPECT_NE(ix.find(CoreStrg("r1")), nullptr);
}

TEST(CoreIndx, BinaryAndTextNamesMeetTheSameItem) {
  Index ix;
  add(ix, "same");
  CoreStrg bin;
  bin.putat("same", 0, 5, true);  // four bytes and the NUL, binary mode
  ASSERT_FALSE(bin.txtmode());
  Item* it = ix.find(bin);
  ASSERT_NE(it, nullptr);
  EXPECT_STREQ(it->name.text(), "same");
}

// Randomised model test against std::multimap: inserts, finds and removes
// with heavy duplication (runs longer than a bucket) and names below "0";
// find must give the last inserted of equal names and the chain walk the
// multimap's order.
TEST(CoreIndx, MatchesMultimapModel) {
  std::mt19937 rng(20240611u);
  const std::vector<std::string> prefixes = {"", "!", " ", "#", "/", "0", "00", "A", "a", "m", "zz"};
  const std::vector<std::string> hot = {"", "!hot", "0", "m5", "hot", "zz", "A12"};
  auto pick = [&]() -> std::string {
    const unsigned r = rng() % 100;
    if (r < 8) return hot[rng() % hot.size()];
    return prefixes[rng() % prefixes.size()] + std::to_string(rng() % (r < 50 ? 40 : 3000));
  };

  Index ix;
  std::multimap<std::string, int> model;
  std::vector<std::string> added;  // names inserted so far, to aim removals at
  int id = 0;
  const int ops = 100000;
  for (int op = 0; op < ops; ++op) {
    // Grow, then shrink, then churn, so buckets are split and dropped.
    const unsigned insertShare = op < 40000 ? 60 : (op < 75000 ? 20 : 40);
    const unsigned removeShare = op < 40000 ? 25 : (op < 75000 ? 65 : 42);
    const unsigned r = rng() % 100;
    const std::string name = (r >= insertShare && r < insertShare + removeShare && !added.empty() && rng() % 10 < 7)
                                 ? added[rng() % added.size()]
                                 : pick();
    const CoreStrg key(name.c_str());
    if (r < insertShare) {
      Item* it = ix.insrt(key);
      ASSERT_NE(it, nullptr);
      it->id = ++id;
      model.emplace(name, id);
      added.push_back(name);
    } else if (r < insertShare + removeShare) {
      auto range = model.equal_range(name);
      const bool present = range.first != range.second;
      ASSERT_EQ(ix.remov(key), present) << "remove '" << name << "' at op " << op;
      if (present) model.erase(std::prev(range.second));
    } else {
      auto range = model.equal_range(name);
      Item* it = ix.find(key);
      if (range.first == range.second) {
        ASSERT_EQ(it, nullptr) << "find '" << name << "' at op " << op;
      } else {
        ASSERT_NE(it, nullptr) << "find '" << name << "' at op " << op;
        ASSERT_EQ(it->id, std::prev(range.second)->second) << "find '" << name << "' at op " << op;
      }
    }
    if (op % 5000 == 4999) {
      SCOPED_TRACE(testing::Message() << "walk at op " << op);
      expectMatches(ix, model);
      if (HasFatalFailure()) return;
    }
  }
  expectMatches(ix, model);
  // Every remaining item reachable, newest first, until the index is empty.
  while (!model.empty()) {
    auto last = std::prev(model.end());
    const std::string name = last->first;
    auto range = model.equal_range(name);
    Item* it = ix.find(CoreStrg(name.c_str()));
    ASSERT_NE(it, nullptr);
    ASSERT_EQ(it->id, std::prev(range.second)->second);
    ASSERT_TRUE(ix.remov(CoreStrg(name.c_str())));
    model.erase(std::prev(range.second));
  }
  EXPECT_EQ(ix.count, 0);
  EXPECT_TRUE(walk(ix).empty());
  EXPECT_EQ(buckets(ix).size(), 1u);
}

}  // namespace
