#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreFrti.h"
#include "engine/dsp/CoreFrtt.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/runtime/CoreLock.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/Until.h"

namespace {

struct Core7ThreadedMode {
  const char* label;
  int32_t rowThreads;  // 0 none, 1 time hand-over, 2 spectral hand-over
  int32_t engineThreads;  // 0 none, 1 deferred, 2 per stage, 3 per product
};

// A kernel handed over after so many samples.
struct Core7Change {
  int64_t at;
  const std::vector<double>* kernel;
};

// runEngine: processes x in calls of `call` samples under the processing
// lock, handing over each change's kernel at its position and, for threaded
// rows, waiting (outside the lock) until the worker has delivered it, so the
// kernel changes at the same stream position as in an unthreaded run.
std::vector<double> runEngine(const Core7ThreadedMode& m, const std::vector<double>& k1,
                              const std::vector<Core7Change>& changes, const std::vector<double>& x, int32_t call) {
  ProcFpu fpu;  // the caller runs in the processing threads' mode
  const int32_t K = static_cast<int32_t>(k1.size());
  CorePool pool;
  CoreSema lock;
  CoreBusx bus(2);
  bus.write(0, {testsig::noise(200, 99)}, 0);  // one spectral slot in range
  Core7 e(&pool, 0, &bus, nullptr, &lock);
  e.rows_(K, nullptr, 0, 1, m.rowThreads, 1, m.engineThreads, 1);
  EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 2048, .zeroLatency = true}));
  {
    CoreLock held(lock);
    EXPECT_TRUE(e.setkn(k1.data(), 0, false));  // the first kernel is always delivered at once
  }
  std::vector<double> y(x.size());
  for (int64_t at = 0; at < static_cast<int64_t>(x.size()); at += call) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(call, static_cast<int64_t>(x.size()) - at));
    for (const Core7Change& c : changes) {
      if (c.at != at) continue;
      {
        CoreLock held(lock);
        EXPECT_TRUE(e.setkn(c.kernel->data(), 0, false));
      }
      if (!spinUntil([&] { return !e.row(0)->pending(); })) {
        ADD_FAILURE() << "the new kernel was never delivered";
        return y;
      }
    }
    CoreLock held(lock);
    e.procs(x.data() + at, y.data() + at, n, 0);
  }
  return y;
}

// The second hand-over comes one block after the tail's partition start that
// took k2, while its late stage still holds k1 and its filling stage k2: a
// tail without a thread of its own then finishes the late stage at once to
// free k1's slot (on the row worker's thread where the worker delivers).
TEST(Core7Threaded, EveryThreadModeIsBitIdenticalToTheUnthreadedRun) {
  const int32_t K = 9000;
  const auto k1 = testsig::noise(K, 1);
  const auto k2 = testsig::noise(K, 2);
  const auto k3 = testsig::noise(K, 4);
  const auto x = testsig::noise(24000, 3);
  const std::vector<Core7Change> changes{{6144, &k2}, {6144 + 64, &k3}};
  const Core7ThreadedMode ref{"unthreaded", 0, 0};
  const auto want = runEngine(ref, k1, changes, x, 64);
  const Core7ThreadedMode modes[] = {
      {"tail deferred", 0, 1},   {"tail thread per stage", 0, 2}, {"tail thread per product", 0, 3},
      {"row worker time", 1, 0}, {"row worker spectral", 2, 0},   {"all threads", 2, 3},
      {"row time, tail stage", 1, 2},
  };
  for (const Core7ThreadedMode& m : modes) {
    SCOPED_TRACE(m.label);
    const auto got = runEngine(m, k1, changes, x, 64);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0);
  }
}

// A busy caller: the tail thread and the row worker run while the caller
// keeps processing; results stay exact against the naive oracle (kernel
// fixed), and hand-overs during a pending job are queued, not lost.
TEST(Core7Threaded, ConcurrentHandOversAreQueuedAndDelivered) {
  ProcFpu fpu;
  const int32_t K = 4000;
  CorePool pool;
  CoreSema lock;
  CoreBusx bus(1);
  Core7 e(&pool, 0, &bus, nullptr, &lock);
  e.rows_(K, nullptr, 0, 0, 2, 1, 3, 0);
  ASSERT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 1024, .zeroLatency = true}));
  std::vector<std::vector<double>> ks;
  for (uint32_t s = 0; s < 6; ++s) ks.push_back(testsig::noise(K, 10 + s));
  {
    CoreLock held(lock);
    e.setkn(ks[0].data(), 0, false);
  }
  const auto x = testsig::noise(19968, 4);  // whole calls of 128
  std::vector<double> y(x.size());
  int32_t queued = 0;
  for (int64_t at = 0; at < static_cast<int64_t>(x.size()); at += 128) {
    CoreLock held(lock);
    if (at / 128 >= 1 && at / 128 <= 5 && !e.setkn(ks[static_cast<size_t>(at / 128)].data(), 0, false)) ++queued;
    e.procs(x.data() + at, y.data() + at, 128, 0);
  }
  // Let the worker finish, then run on with the last kernel only. The wait is
  // bounded by a generous deadline, not by a count of yields, so a slow or
  // loaded machine cannot fail the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((e.row(0)->pending() || e.row(0)->queued()) && std::chrono::steady_clock::now() < deadline) {
    {
      CoreLock held(lock);
      std::vector<double> z(64, 0.0), w(64);
      e.procs(z.data(), w.data(), 64, 0);
    }
    std::this_thread::yield();
  }
  EXPECT_FALSE(e.row(0)->pending());
  EXPECT_FALSE(e.row(0)->queued());
  EXPECT_GE(queued, 1);
  CoreLock held(lock);
  // Every segment starts a partition with the delivered kernel, then the
  // history is dropped.
  std::vector<double> z(2048, 0.0), w(2048);
  e.procs(z.data(), w.data(), 2048, 0);
  e.reset(false);
  std::vector<double> out(x.size());
  for (int64_t at = 0; at < static_cast<int64_t>(x.size()); at += 100) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(100, static_cast<int64_t>(x.size()) - at));
    e.procs(x.data() + at, out.data() + at, n, 0);
  }
  EXPECT_LE(naive::relerr(out, naive::conv(x, ks[5])), 1e-9);
}

// A delivery the gate refuses (the kernel handed over before it has not
// started a partition yet) waits for the next block without polling: the
// worker sleeps until that block's retry wakes it, then delivers.
TEST(Core7Threaded, RefusedDeliveryWaitsForTheNextBlock) {
  ProcFpu fpu;
  const int32_t K = 3000;
  CorePool pool;
  CoreSema lock;
  CoreBusx bus(1);
  Core7 e(&pool, 0, &bus, nullptr, &lock);
  e.rows_(K, nullptr, 0, 0, 1, 1, 0, 0);
  ASSERT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 1024, .zeroLatency = true}));
  const auto k1 = testsig::noise(K, 21);
  const auto k2 = testsig::noise(K, 22);
  CoreFrti* row = e.row(0);
  {
    CoreLock held(lock);
    ASSERT_TRUE(e.setkn(k1.data(), 0, false));  // delivered at once, not yet taken
    ASSERT_TRUE(e.setkn(k2.data(), 0, false));  // the worker's job
  }
  ASSERT_TRUE(spinUntil([&] { return row->refused(); }));
  // Nothing wakes the worker while no block runs.
  const uint32_t wakes = row->wakes();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(row->wakes(), wakes);
  EXPECT_TRUE(row->pending());
  // Blocks run: the first one starts the gate's partitions with k1 and wakes
  // the worker, which then delivers k2.
  std::vector<double> z(64, 0.0), w(64);
  int32_t blocks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (row->pending()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the delivery never completed";
    {
      CoreLock held(lock);
      e.procs(z.data(), w.data(), 64, 0);
    }
    ++blocks;
    ASSERT_TRUE(spinUntil([&] { return !(row->pending() && row->wakes() == wakes); }));
    ASSERT_TRUE(spinUntil([&] { return !(row->pending() && !row->refused()); }));
  }
  EXPECT_FALSE(row->refused());
  EXPECT_GE(blocks, 1);
  // The delivered kernel is k2: once every segment started a partition with
  // it and the history is dropped, the output is x convolved with k2.
  CoreLock held(lock);
  std::vector<double> pad(2048, 0.0), padOut(2048);
  e.procs(pad.data(), padOut.data(), 2048, 0);
  e.reset(false);
  const auto x = testsig::noise(8192, 23);
  std::vector<double> y(x.size());
  for (size_t at = 0; at < x.size(); at += 64) e.procs(x.data() + at, y.data() + at, 64, 0);
  EXPECT_LE(naive::relerr(y, naive::conv(x, k2)), 1e-9);
}

// The tail thread makes its products off the processing lock and hands them
// over with atomic stores. Blocks run as the engine pair runs them (one
// attempt at the lock) while the thread is held inside its first product
// for the rest of the run, or is let run and waited for after each block:
// either way every block finds the lock free at its one attempt, nothing
// allocates in any thread, and the output has the bits of the unthreaded
// run. Held, the caller makes the stuck product itself, takes nothing from
// the thread and brings in only the products each block needs (one more
// per 64-sample block after the boundary's own); free, it takes the
// thread's products. With the lock of the thread's wake-up event held
// elsewhere, the blocks' wake-ups are tried, never waited for: the thread
// stays asleep and the blocks make every product as it falls due.
struct TailHold {
  std::atomic<int32_t> entered{0};
  std::atomic<bool> go{false};
  static void at(void* self) {
    auto* h = static_cast<TailHold*>(self);
    h->entered.fetch_add(1);
    ASSERT_TRUE(spinUntil([&] { return h->go.load(); }));
  }
};

TEST(Core7Threaded, TailProductsAreHandedOverWithoutTheLock) {
  const struct {
    const char* label;
    int32_t engineThreads;
    bool held;
    bool wakeHeld;  // another thread holds the lock of the thread's wake-up event
  } cases[] = {{"per stage, held", 2, true, false},
               {"per product, held", 3, true, false},
               {"per stage, free", 2, false, false},
               {"per product, free", 3, false, false},
               {"per stage, wake-up event held", 2, false, true},
               {"per product, wake-up event held", 3, false, true}};
  const int32_t S = 2048, parts = 20;
  const int32_t K = S * parts;
  const auto k = testsig::noise(K, 81);
  const auto x = testsig::noise(4 * S, 82);
  auto run = [&](int32_t engineThreads, TailHold* hold, bool wakeHeld, int64_t& handed, int32_t& worstStep) {
    ProcFpu fpu;
    CorePool pool;
    CoreSema lock;
    Core7 e(&pool, 0, nullptr, nullptr, &lock);
    e.rows_(K, nullptr, -1, -1, 0, 1, engineThreads, -1);
    EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = S}));
    auto* tail = dynamic_cast<CoreFrtt*>(e.segat(e.segcount() - 1).get());
    if (engineThreads >= 2) {
      EXPECT_NE(tail, nullptr);
      EXPECT_TRUE(tail != nullptr && tail->threaded());
    }
    if (hold != nullptr && tail != nullptr) tail->hold(&TailHold::at, hold);
    {
      CoreLock held(lock);
      e.setkn(k.data(), 0, false);
    }
    std::vector<double> y(x.size());
    // The event's lock held on another thread for the whole run: a block
    // that waited for it to wake the thread would never return.
    std::atomic<bool> wakeLocked{false}, wakeFree{false};
    std::thread wakeHolder;
    if (wakeHeld && tail != nullptr) {
      wakeHolder = std::thread([&] {
        auto held = tail->wake().event().hold();
        wakeLocked = true;
        ASSERT_TRUE(spinUntil([&] { return wakeFree.load(); }));
      });
      if (!spinUntil([&] { return wakeLocked.load(); })) ADD_FAILURE() << "the wake holder never took the lock";
    }
    const int64_t misses = lock.misses(), polls = lock.polls();
    // The guard counts every thread's allocations: the tail thread has begun
    // to run before it arms (its start allocates, and a loaded machine can
    // start it only once the blocks run).
    if (tail != nullptr && tail->threaded()) {
      const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (tail->tid() == 0 && std::chrono::steady_clock::now() < started) std::this_thread::yield();
    }
    AllocGuard guard(AllocGuard::Scope::Process);
    worstStep = 0;
    for (size_t at = 0; at < x.size(); at += 64) {
      const int32_t before = tail != nullptr ? tail->lateDone(0) : -1;
      EXPECT_TRUE(lock.tryac()) << "block at " << at;
      e.procs(x.data() + at, y.data() + at, 64, 0);
      lock.relse();
      const int32_t after = tail != nullptr ? tail->lateDone(0) : -1;
      if (before >= 0 && after >= before) worstStep = std::max(worstStep, after - before);
      if (engineThreads < 2 || tail == nullptr || wakeHeld) continue;
      // Wait, bounded, while the thread has products to claim: held, until
      // it sits in its first one; free, until it has made them all. (The
      // first stage of a new kernel is the caller's: the thread gets a
      // stage only once every kernel partition is transformed.)
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!tail->idle(0) && (hold == nullptr || hold->entered.load() == 0) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    }
    guard.disarm();
    wakeFree = true;
    if (wakeHolder.joinable()) wakeHolder.join();
    EXPECT_EQ(guard.count(), 0) << guard.report();
    EXPECT_EQ(lock.misses(), misses);
    EXPECT_EQ(lock.polls(), polls);
    handed = tail != nullptr ? tail->handed() : 0;
    if (hold != nullptr) hold->go.store(true);
    return y;
  };
  int64_t handed = 0;
  int32_t step = 0;
  const auto want = run(0, nullptr, false, handed, step);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TailHold hold;
    const auto got = run(c.engineThreads, c.held ? &hold : nullptr, c.wakeHeld, handed, step);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0);
    if (c.wakeHeld) {
      // Never woken: the blocks made every product, each when it fell due.
      EXPECT_EQ(handed, 0);
      EXPECT_LE(step, 1);
    } else if (c.held) {
      EXPECT_EQ(hold.entered.load(), 1);
      EXPECT_EQ(handed, 0);
      EXPECT_LE(step, 1);
    } else {
      EXPECT_GT(handed, 0);
    }
  }
}

}  // namespace

// A bus row prepared on the caller's thread (no row worker) never waits for
// a bus slot another thread holds: the hand-over makes one attempt at the
// slot's lock (no poll step), is queued, and is delivered at the first block
// after the slot is free, with the output of a hand-over made at that block.
TEST(Core7Threaded, HeldBusSlotQueuesTheHandOver) {
  const int32_t K = 3000;
  const auto k1 = testsig::noise(K, 1);
  const auto k2 = testsig::noise(K, 2);
  const auto x = testsig::noise(8192, 3);
  constexpr int64_t kHeldAt = 2048, kFreeAt = kHeldAt + 64;
  auto run = [&](bool hold) {
    ProcFpu fpu;
    CorePool pool;
    CoreSema lock;
    CoreBusx bus(2);
    bus.write(0, {testsig::noise(200, 99)}, 0);  // one spectral slot in range
    Core7 e(&pool, 0, &bus, nullptr, &lock);
    e.rows_(K, nullptr, 0, 1, 0, 1, 0, 1);
    EXPECT_FALSE(e.row(0)->threaded());
    EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 1024, .zeroLatency = true}));
    EXPECT_TRUE(e.setkn(k1.data(), 0, false));
    CoreSema& slot = bus.slot(0).lock;
    std::vector<double> y(x.size());
    for (int64_t at = 0; at < static_cast<int64_t>(x.size()); at += 64) {
      if (hold && at == kHeldAt) {
        slot.acqre();  // held elsewhere (the lock is not re-entrant)
        const int64_t misses = slot.misses(), polls = slot.polls();
        EXPECT_FALSE(e.setkn(k2.data(), 0, false));
        EXPECT_TRUE(e.row(0)->queued());
        e.procs(x.data() + at, y.data() + at, 64, 0);  // its retry misses too
        EXPECT_TRUE(e.row(0)->queued());
        EXPECT_EQ(slot.misses() - misses, 2);
        EXPECT_EQ(slot.polls(), polls) << "the caller waited";
        slot.relse();
        continue;
      }
      if (!hold && at == kFreeAt) {
        EXPECT_TRUE(e.setkn(k2.data(), 0, false));
      }
      e.procs(x.data() + at, y.data() + at, 64, 0);
    }
    EXPECT_FALSE(e.row(0)->queued());
    return y;
  };
  const auto want = run(false);
  const auto got = run(true);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0);
}
