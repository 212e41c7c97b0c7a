/*
 * Checks that one list stays sorted and complete while four threads insert into it and search it
 * at once, with no locking done by the test itself.
 */
#include "engine/runtime/CoreList.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {
struct ListThreadedItem {
  CoreStrg name;
};
}  // namespace

TEST(CoreListThreaded, ConcurrentInsertsStaySortedAndNamedWhileOthersSearch) {
  CoreList<ListThreadedItem> l;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // 7919 shares no factor with 1000, so one thread's 200 names all differ, yet threads
        // overlap: t=0 at i=49 and t=1 at i=0 both make k31.
        std::string n = "k" + std::to_string((i * 7919 + t * 31) % 1000);
        l.insnm(CoreStrg(n.c_str()));
        // Every item that a search finds is already named.
        ListThreadedItem* found = l.findn(CoreStrg(n.c_str()));
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->name.text(), n.c_str());
      }
    });
  for (auto& t : ts) t.join();
  ASSERT_EQ(l.count(), kThreads * kEach);
  for (int32_t i = 1; i < l.count(); ++i)
    EXPECT_TRUE(l.at(i - 1)->name <= l.at(i)->name) << i;
}
