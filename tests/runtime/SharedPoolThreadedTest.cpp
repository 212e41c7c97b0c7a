// The shared resource pool under concurrent loading and releasing: programs
// on several threads load the same data sets in batches, use the buffers
// they were handed, release them, and also acquire and release outside any
// batch and inside their own open batch. Every buffer must go back exactly
// once and never while someone still holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/CoreStrg.h"

namespace {

std::atomic<int> gGiven{0};

// Gives a buffer back to the pool; a second give-back or a later use of the
// buffer fails under the address sanitizer.
void giveBack(void*, const CoreHndl<CorePool>& pool, void* buf) {
  gGiven.fetch_add(1, std::memory_order_relaxed);
  pool->giveb(buf);
}

constexpr int kVectors = 3;
constexpr double kMark = 42.0;

TEST(SharedPoolThreaded, ConcurrentProgramsShareAndReleaseSafely) {
  gGiven = 0;
  CoreHndl<CorePool> mem(new CorePool);
  CoreHndl<CoreShrp> shrp(new CoreShrp(mem));
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  std::atomic<int> allocated{0};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const int owner = 0;  // this program's identity: its own address
      auto fresh = [&] {
        double* p = static_cast<double*>(mem->alloc(0, 8, CoreStrg("v")));
        p[0] = kMark;
        allocated.fetch_add(1, std::memory_order_relaxed);
        return static_cast<void*>(p);
      };
      std::vector<std::int32_t> held;
      std::vector<void*> bufs;
      for (int r = 0; r < kRounds; ++r) {
        const std::string set = "set" + std::to_string(r % 2);
        shrp->regnm(CoreStrg(set.c_str()), true);
        // Drop the previous round's vectors from inside the open batch, as a
        // loader does when it replaces a program's kernel nodes.
        if (r % 3 == 2) {
          for (std::int32_t id : held) shrp->relse(id, false, false);
          held.clear();
          bufs.clear();
        }
        for (int v = 0; v < kVectors; ++v) {
          void* b1 = fresh();
          void* b2 = (v == 0) ? b1 : fresh();
          const std::string vname = "V" + std::to_string(v);
          const std::int32_t id =
              shrp->acqre(&giveBack, nullptr, &b1, &b2, CoreStrg(vname.c_str()), v, 0, 0, 0, &owner, 0);
          if (id < 0) ++bad;
          held.push_back(id);
          bufs.push_back(b1);
          bufs.push_back(b2);
        }
        shrp->close();
        // Use every buffer this program holds.
        for (void* b : bufs) {
          if (static_cast<double*>(b)[0] != kMark) ++bad;
        }
        // Now and then a lone acquisition outside any batch, released again
        // at once, while other threads open batches and release.
        if (r % 4 == 1) {
          void* b = fresh();
          void* c = b;
          const std::int32_t id = shrp->acqre(&giveBack, nullptr, &b, &c, CoreStrg("LONE"), 0, 0, 0, 0, &owner, 0);
          if (id < 0 || b != c) ++bad;
          shrp->relse(id, false, false);
        }
        if (r % 3 == 1) {
          for (std::int32_t id : held) shrp->relse(id, false, false);
          held.clear();
          bufs.clear();
        }
      }
      for (std::int32_t id : held) shrp->relse(id, false, false);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(gGiven.load(), allocated.load()) << "every buffer went back exactly once";
  EXPECT_EQ(mem->allocated(), 0);
  EXPECT_EQ(shrp->ids.count, 0);
  EXPECT_EQ(shrp->lock->count(), 1);
}

TEST(SharedPoolThreaded, DrainAfterConcurrentLoadsGivesBackTheRest) {
  gGiven = 0;
  CoreHndl<CorePool> mem(new CorePool);
  CoreHndl<CoreShrp> shrp(new CoreShrp(mem));
  std::atomic<int> allocated{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      const int owner = 0;
      for (int r = 0; r < 20; ++r) {
        shrp->regnm(CoreStrg("set"), true);
        void* b1 = mem->alloc(0, 8, CoreStrg("v"));
        void* b2 = mem->alloc(0, 8, CoreStrg("v"));
        allocated.fetch_add(2);
        shrp->acqre(&giveBack, nullptr, &b1, &b2, CoreStrg("V"), r, 0, 0, 0, &owner, 0);
        shrp->close();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  shrp.reset();
  EXPECT_EQ(gGiven.load(), allocated.load());
  EXPECT_EQ(mem->allocated(), 0);
}

}  // namespace
