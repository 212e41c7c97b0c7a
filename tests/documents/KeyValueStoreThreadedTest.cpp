// The key/value store used from several threads at once: writers, readers
// and resets interleave without losing the store's shape.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/documents/CoreMxml.h"

TEST(KeyValueStoreThreaded, ConcurrentPutGetAndReset) {
  CoreMxml s;
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, &bad, t] {
      const CoreStrg key(("K" + std::to_string(t)).c_str());
      for (int i = 0; i < 500; ++i) {
        const std::string v = std::to_string(t * 1000 + i);
        s.put(key, CoreStrg(v.c_str()));
        const std::string got = s.get(key).text();
        // Another thread may reset in between: empty, or a value this
        // thread stored.
        if (!got.empty() && std::stoi(got) / 1000 != t) bad = true;
      }
    });
  }
  threads.emplace_back([&s] {
    for (int i = 0; i < 50; ++i) s.reset();
  });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad.load());
  EXPECT_TRUE(s.ready());
  s.put(CoreStrg("K0"), CoreStrg("final"));
  EXPECT_EQ(std::string(s.get(CoreStrg("K0")).text()), "final");
}
