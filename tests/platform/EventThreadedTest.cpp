#include "engine/platform/Event.h"
#include "engine/platform/RtMark.h"
#include "engine/platform/Thread.h"
#include "tests/support/Until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Single-thread behaviour of the manual-reset event.
TEST(Event, StaysSignalledUntilReset) {
  plat::Event e;
  EXPECT_FALSE(e.isSet());
  EXPECT_FALSE(e.wait(0));
  EXPECT_FALSE(e.wait(2));  // times out
  e.set();
  EXPECT_TRUE(e.wait(0));
  EXPECT_TRUE(e.wait(-1));  // manual reset: still signalled, no time-out needed
  EXPECT_TRUE(e.waitReset(0));
  EXPECT_FALSE(e.isSet());
  EXPECT_FALSE(e.waitReset(1));
}

TEST(Event, SetWakesEveryWaiterEvenWhenOneResetsAtOnce) {
  // Waiters without time-out: only a set can release them, and the first to
  // wake resets the event; the others must still see the set they waited for.
  plat::Event e;
  std::atomic<int> waiting{0}, woke{0};
  plat::Thread a, b;
  auto body = [&] {
    waiting.fetch_add(1);
    if (e.waitReset(-1)) woke.fetch_add(1);
  };
  ASSERT_TRUE(a.start(body));
  ASSERT_TRUE(b.start(body));
  EXPECT_TRUE(until([&] { return waiting.load() == 2; }));
  plat::sleepMs(20);  // let both block in the wait
  e.set();
  EXPECT_TRUE(until([&] { return woke.load() == 2; })) << "a waiter missed the set";
  // A waiter that missed it is let go by further sets, so that the test
  // fails instead of hanging.
  for (int i = 0; i < 1000 && woke.load() < 2; ++i) {
    e.set();
    plat::sleepMs(1);
  }
  a.join();
  b.join();
}

// tryset never waits: while another thread holds the event's lock it
// changes nothing and answers false; once the lock is free it signals and
// wakes a waiter.
TEST(Event, TrySetGivesUpOnAHeldLockAndSignalsAFreeOne) {
  plat::Event e;
  std::atomic<bool> held{false}, done{false};
  plat::Thread holder;
  ASSERT_TRUE(holder.start([&] {
    auto lock = e.hold();
    held = true;
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
  }));
  ASSERT_TRUE(spinUntil([&] { return held.load(); }));
  EXPECT_FALSE(e.tryset());
  done = true;
  holder.join();
  EXPECT_FALSE(e.isSet()) << "a refused set signalled";
  EXPECT_TRUE(e.tryset());
  EXPECT_TRUE(e.waitReset(0));
  // A waiter holds the lock for a moment as it starts and ends its wait:
  // the set is tried again until it finds the lock free.
  std::atomic<bool> woke{false};
  plat::Thread waiter;
  ASSERT_TRUE(waiter.start([&] { woke = e.waitReset(kWaitMs); }));
  ASSERT_TRUE(spinUntil([&] { return e.tryset(); }));
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(Thread, RunsOnceJoinsAndReportsIds) {
  std::atomic<uint32_t> seen{0};
  plat::Thread t;
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(t.id(), 0u);
  ASSERT_TRUE(t.start([&] { seen.store(plat::threadId()); }));
  EXPECT_FALSE(t.start([] {}));  // one thread per object
  t.join();
  EXPECT_FALSE(t.joinable());
  t.join();  // a second join is harmless
  EXPECT_NE(seen.load(), 0u);
  EXPECT_NE(seen.load(), plat::threadId());
  EXPECT_EQ(t.id(), seen.load());
  EXPECT_NE(plat::processId(), 0u);
}

TEST(Thread, InjectedCreationFailureRunsNothing) {
  std::atomic<bool> ran{false};
  plat::failNextThreadStarts(1);
  plat::Thread t;
  EXPECT_FALSE(t.start([&] { ran.store(true); }));
  EXPECT_FALSE(t.joinable());
  t.join();
  ASSERT_TRUE(t.start([&] { ran.store(true); }));  // the injected failure is used up
  t.join();
  EXPECT_TRUE(ran.load());
}

TEST(Thread, JoinFromTheThreadItselfDoesNotHang) {
  auto* t = new plat::Thread;
  std::atomic<bool> done{false};
  ASSERT_TRUE(t->start([&] {
    ASSERT_TRUE(spinUntil([&] { return t->id() != 0; }));
    t->join();  // detaches instead of waiting for itself
    done.store(true);
  }));
  ASSERT_TRUE(until([&] { return done.load(); })) << "the thread's own join waited for itself";
  EXPECT_FALSE(t->joinable());
  delete t;
}

// A marked thread's waiting calls are counted on that thread alone: every
// event call that takes the event's mutex and a sleep; a tryset (never a
// wait) is not; unmarked, nothing is counted; the scope restores the mark.
TEST(RtMark, CountsTheWaitingCallsOfAMarkedThreadOnly) {
  struct Case {
    const char* name;
    void (*call)(plat::Event&);
    int64_t counted;
  };
  const Case cases[] = {
      {"set", [](plat::Event& e) { e.set(); }, 1},
      {"reset", [](plat::Event& e) { e.reset(); }, 1},
      {"isSet", [](plat::Event& e) { (void)e.isSet(); }, 1},
      {"wait", [](plat::Event& e) { (void)e.wait(0); }, 1},
      {"waitReset", [](plat::Event& e) { (void)e.waitReset(0); }, 1},
      {"sleep", [](plat::Event&) { plat::sleepMs(0); }, 1},
      {"tryset", [](plat::Event& e) { (void)e.tryset(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread t([&] {
      plat::Event e;
      c.call(e);
      EXPECT_EQ(plat::rtblocks(), 0);  // unmarked
      {
        plat::RtScope rt;
        EXPECT_TRUE(plat::rtmarked());
        c.call(e);
        EXPECT_EQ(plat::rtblocks(), c.counted);
      }
      EXPECT_FALSE(plat::rtmarked());
      c.call(e);
      EXPECT_EQ(plat::rtblocks(), c.counted);
    });
    t.join();
  }
  EXPECT_EQ(plat::rtblocks(), 0);  // another thread's count
}
