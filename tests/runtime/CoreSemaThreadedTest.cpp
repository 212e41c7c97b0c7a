#include "engine/runtime/CoreSema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/platform/RtMark.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreMbox.h"
#include "tests/runtime/HookRecorder.h"
#include "tests/support/Until.h"

namespace {
std::atomic<uint32_t> fakeNow{0};
uint32_t fakeClock() { return fakeNow.fetch_add(100); }
}  // namespace

TEST(CoreSemaThreaded, TakenOnOneThreadReleasedOnAnother) {
  CoreSema s;
  int shared = 0;  // guarded by s; TSan checks the hand-off orders the accesses
  std::thread taker([&] {
    s.acqre();
    shared = 1;
  });
  taker.join();
  EXPECT_EQ(s.count(), 0);
  std::thread releaser([&] {
    EXPECT_EQ(shared, 1);
    shared = 2;
    s.relse();
  });
  releaser.join();
  s.acqre();
  EXPECT_EQ(shared, 2);
  s.relse();
  EXPECT_EQ(s.count(), 1);
}

TEST(CoreSemaThreaded, ReleaseLetsABlockedWaiterIn) {
  CoreSema s(SemaUse::counter, 0);
  std::atomic<bool> in{false};
  std::thread waiter([&] {
    s.acqre();
    in.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(in.load());
  s.relse();
  ASSERT_TRUE(until([&] { return in.load(); }));
  waiter.join();
  EXPECT_EQ(s.count(), 0);
}

// A bounded wait ends at the holder's release; the waiter is counted while
// it waits.
TEST(CoreSemaThreaded, BoundedWaitIsWonAtTheRelease) {
  CoreSema s;
  s.acqre();
  std::atomic<bool> got{false};
  std::thread waiter([&] { got = s.acqwt(600000); });  // a generous bound, not a timing
  ASSERT_TRUE(spinUntil([&] { return s.waiting() != 0; }));
  EXPECT_FALSE(got.load());
  s.relse();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.timeouts(), 0);
  s.relse();
}

TEST(CoreSemaThreaded, MutualExclusionUnderContention) {
  // Table: default polling, and the spinning configuration.
  for (uint32_t spin : {0u, 1000u}) {
    CoreSema s;
    s.setSpin(spin);
    long total = 0;  // plain on purpose: only the lock protects it
    std::vector<std::thread> ts;
    for (int t = 0; t < 6; ++t)
      ts.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          CoreLock g(s);
          ++total;
        }
      });
    for (auto& t : ts) t.join();
    EXPECT_EQ(total, 6 * 2000) << "spin " << spin;
    EXPECT_EQ(s.count(), 1);
  }
}

TEST(CoreSemaThreaded, TakeOverOfAHeldLockAndTheHoldersLateRelease) {
  HookRecorder hooks;
  fakeNow.store(0);
  CoreSema s;
  std::atomic<bool> held{false}, tookOver{false};
  std::thread holder([&] {
    s.acqre();
    held.store(true);
    ASSERT_TRUE(until([&] { return tookOver.load(); }));
    s.relse();  // late: the lock was taken over meanwhile
  });
  ASSERT_TRUE(until([&] { return held.load(); }));
  s.acqtm(2000, &fakeClock);
  EXPECT_EQ(s.timeouts(), 1);
  tookOver.store(true);
  holder.join();
  s.relse();
  EXPECT_EQ(s.count(), 1);  // never above 1
  EXPECT_EQ(hooks.count("taken over"), 1);
  EXPECT_EQ(hooks.count("late release"), 1);
  EXPECT_EQ(hooks.count("surplus"), 0);
  EXPECT_TRUE(s.tryac());
  EXPECT_FALSE(s.tryac());
}

TEST(CoreSemaThreaded, LateReleaseBeforeTheTakersOwnLeavesTheLockHeld) {
  // A holds; B's timed wait runs out (injected clock) and takes the lock over;
  // A's late release comes while B still holds it. C must not get in until B
  // lets go.
  HookRecorder hooks;
  fakeNow.store(0);
  CoreSema s;
  int shared = 0;  // guarded by s between B and C
  Handoff aHolds, bTookOver, aReleased, cTried;
  std::thread a([&] {
    s.acqre();
    aHolds.open();
    EXPECT_TRUE(bTookOver.wait());
    s.relse();  // late: its lock is B's now
    aReleased.open();
  });
  std::thread b([&] {
    EXPECT_TRUE(aHolds.wait());
    s.acqtm(2000, &fakeClock);
    shared = 1;
    bTookOver.open();
    EXPECT_TRUE(cTried.wait());
    shared = 2;
    s.relse();
  });
  std::thread c([&] {
    EXPECT_TRUE(aReleased.wait());
    const bool got = s.tryac();
    EXPECT_FALSE(got);  // B still holds the lock
    if (got) s.relse();
    cTried.open();
    const bool took = until([&] { return s.tryac(); });  // once B lets go
    EXPECT_TRUE(took);
    EXPECT_EQ(shared, 2);
    if (took) s.relse();
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(s.timeouts(), 1);
  EXPECT_EQ(hooks.count("taken over"), 1);
  EXPECT_EQ(hooks.count("late release"), 1);
  EXPECT_EQ(hooks.count("surplus"), 0);
}

TEST(CoreSemaThreaded, MboxValueSharedBetweenThreads) {
  CoreMbox m;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        CoreLock g(m.valueLock());
        ++m.raw();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(m.value(), 2000);
}

// A thread that makes one attempt to take or join the lock, while another
// takes and ends shared holds over and over, always gets in (a shared hold
// ends in one step, so there is no moment with neither); only an ordinary
// hold between them keeps it out. The data the sharer reads
// and the ordinary holder writes stays ordered (TSan).
TEST(CoreSemaThreaded, SharerAlwaysFindsTheLockOrTheSharedHold) {
  CoreSema s;
  std::atomic<bool> stop{false};
  // Raised before an ordinary hold is taken and after it ends: odd while
  // one may be in force.
  std::atomic<int64_t> ordinary{0};
  std::atomic<int64_t> entries{0}, refused{0};
  int64_t value = 0;  // written under ordinary holds only
  int64_t sum = 0;    // the sharer's
  std::thread sharer([&] {
    while (!stop.load()) {
      const int64_t before = ordinary.load();
      const CoreSema::Entry e = s.tryjn();
      const bool own = e == CoreSema::Entry::own;
      const bool in = e != CoreSema::Entry::none;
      if (!in) {
        // No ordinary hold during both attempts: a shared hold or a free
        // lock refused the sharer.
        if (before % 2 == 0 && ordinary.load() == before) ++refused;
        continue;
      }
      sum += value;
      if (own)
        s.relse();
      else
        s.unshare();
      ++entries;
    }
  });
  for (int k = 0; k < 2000000 && (k < 20000 || entries.load() < 2000); ++k) {
    if (k % 4 == 3) {
      ++ordinary;
      s.acqre();
      ++value;
      s.relse();
      ++ordinary;
      continue;
    }
    s.acqsh();
    EXPECT_GE(value, 0);  // a read beside the sharer
    ASSERT_TRUE(spinUntil([&] { return s.relsh(); }));
  }
  stop = true;
  sharer.join();
  EXPECT_GT(entries.load(), 0);
  EXPECT_EQ(refused.load(), 0) << "refused beside a shared hold or a free lock";
  EXPECT_EQ(s.count(), 1);
  EXPECT_GE(sum, 0);
}

// A lock a real-time thread gives back while another thread waits for it:
// the release signals nothing (no event mutex, no system call on that
// thread) and the waiter still takes the lock at its next poll step. An
// unmarked thread's release signals as before.
TEST(CoreSemaThreaded, ARealTimeReleaseLeavesTheWaiterToItsPoll) {
  for (const bool realtime : {true, false}) {
    SCOPED_TRACE(realtime ? "real-time releaser" : "plain releaser");
    CoreSema s;
    ASSERT_TRUE(s.tryac());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
      s.acqre();
      got.store(true);
      s.relse();
    });
    ASSERT_TRUE(until([&] { return s.waiting() > 0; }));
    int64_t blocks = -1;
    std::thread releaser([&] {
      plat::rtmark(realtime);
      s.relse();
      blocks = plat::rtblocks();
    });
    releaser.join();
    ASSERT_TRUE(until([&] { return got.load(); }));
    waiter.join();
    EXPECT_EQ(blocks, 0);
    // The waiter may have taken the lock by its own poll before the release
    // looked for it: a plain release signals at most once.
    if (realtime)
      EXPECT_LE(s.quiet(), 1);
    else
      EXPECT_EQ(s.quiet(), 0);
    EXPECT_EQ(s.count(), 1);
  }
}
