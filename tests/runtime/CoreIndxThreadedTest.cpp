#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/CoreIndx.h"

namespace {

struct Item {
  CoreStrg name;
  int value = 0;
};

// Threads add, find and remove names of their own (and one shared name) in
// one index; afterwards the walk holds exactly what was left, in order.
TEST(CoreIndxThreaded, ConcurrentOwnersSeeTheirOwnItems) {
  CoreIndx<Item> ix;
  constexpr int kThreads = 4;
  constexpr int kNames = 600;
  std::atomic<int> misses{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string prefix = "t" + std::to_string(t) + "/";
      for (int i = 0; i < kNames; ++i) {
        Item* it = ix.insrt(CoreStrg((prefix + std::to_string(i)).c_str()));
        if (it == nullptr) {
          ++misses;
          continue;
        }
        ix.insrt(CoreStrg("shared"));
      }
      for (int i = 0; i < kNames; ++i) {
        if (ix.find(CoreStrg((prefix + std::to_string(i)).c_str())) == nullptr) ++misses;
      }
      for (int i = 0; i < kNames; i += 2) {
        if (!ix.remov(CoreStrg((prefix + std::to_string(i)).c_str()))) ++misses;
        if (!ix.remov(CoreStrg("shared"))) ++misses;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(misses.load(), 0);
  const int left = kThreads * kNames;  // half the own names and half the shared ones
  EXPECT_EQ(ix.count, left);
  std::vector<std::string> walked;
  for (CoreBckt<Item>* b = ix.head.next; b != &ix.tail; b = b->next) {
    for (int32_t i = 0; i < b->list.count(); ++i) walked.emplace_back(b->list.at(i)->name.text());
  }
  ASSERT_EQ(static_cast<int>(walked.size()), left);
  for (std::size_t i = 1; i < walked.size(); ++i) EXPECT_LE(walked[i - 1], walked[i]);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 1; i < kNames; i += 2) {
      EXPECT_NE(ix.find(CoreStrg(("t" + std::to_string(t) + "/" + std::to_string(i)).c_str())), nullptr);
    }
  }
}

}  // namespace
