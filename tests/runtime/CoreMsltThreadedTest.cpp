// A source thread writes a slot's value while variable threads read it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

namespace {

TEST(CoreMsltThreaded, ReadersSeeOnlyWrittenValues) {
  CoreHndl<CoreMslt> slot(new CoreMslt(CoreStrg("LFO1"), CoreStrg("")));
  constexpr int kWrites = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([slot, &done, &torn] {  // each reader holds a handle
      double last = 0;
      while (!done.load()) {
        const double v = slot->value.load(std::memory_order_relaxed);
        // The writer only ever stores whole multiples of 0.5, rising.
        if (v < last || v * 2 != static_cast<double>(static_cast<long>(v * 2))) ++torn;
        last = v;
      }
    });
  }
  std::thread writer([slot] {
    for (int i = 1; i <= kWrites; ++i) slot->value.store(i * 0.5, std::memory_order_relaxed);
  });
  writer.join();
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(slot->value.load(), kWrites * 0.5);
  EXPECT_EQ(slot.count(), 1);
}

}  // namespace
