#include "engine/runtime/CoreSema.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreMbox.h"
#include "tests/runtime/HookRecorder.h"

namespace {

// Fake tick: every read moves time on by 100 ms, so a 2000 ms timed wait
// runs out after about 21 one-millisecond polls.
std::atomic<uint32_t> fakeNow{0};
uint32_t fakeClock() { return fakeNow.fetch_add(100); }

}  // namespace

TEST(CoreSema, TryacTakesOnlyAFreeUnit) {
  CoreSema s;
  EXPECT_EQ(s.count(), 1);
  EXPECT_TRUE(s.tryac());
  EXPECT_EQ(s.count(), 0);
  EXPECT_FALSE(s.tryac());
  EXPECT_EQ(s.count(), 0);
  s.relse();
  EXPECT_EQ(s.count(), 1);
}

TEST(CoreSema, CounterUseAdmitsAsManyAsReleased) {
  CoreSema s(SemaUse::counter, 0);
  EXPECT_FALSE(s.tryac());
  for (int k = 0; k < 3; ++k) s.relse();  // never clamped
  EXPECT_EQ(s.count(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(s.tryac());
  EXPECT_FALSE(s.tryac());
  s.setCount(1 - 8);  // a batch of 8 jobs: 8 releases make one unit free
  for (int k = 0; k < 7; ++k) s.relse();
  EXPECT_FALSE(s.tryac());
  s.relse();
  EXPECT_TRUE(s.tryac());
}

TEST(CoreSema, MutexNeverRisesAboveOneAndReportsASurplusRelease) {
  HookRecorder hooks;
  CoreSema s;
  s.relse();  // surplus: the lock is free already
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(hooks.count("surplus"), 1);
  CoreSema made(SemaUse::mutex, 5);
  EXPECT_EQ(made.count(), 1);
  made.setCount(3);
  EXPECT_EQ(made.count(), 1);
}

TEST(CoreSema, TimedAcquisitionOfAFreeLockTakesItAtOnce) {
  CoreSema s;
  s.acqtm(2000, &fakeClock);
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.timeouts(), 0);
}

TEST(CoreSema, TimedAcquisitionTakesOverAndAbsorbsTheLateRelease) {
  // Table: the same take-over with the tick far from and right at its wrap.
  for (uint32_t start : {0u, 0xFFFFFF00u}) {
    HookRecorder hooks;
    fakeNow.store(start);
    CoreSema s;
    ASSERT_TRUE(s.tryac());  // the holder that will be late
    s.acqtm(2000, &fakeClock);
    EXPECT_EQ(s.count(), 0) << start;
    EXPECT_EQ(s.timeouts(), 1);
    EXPECT_GE(fakeNow.load() - start, 2000u);
    EXPECT_EQ(hooks.count("taken over"), 1);
    s.relse();  // the new holder
    EXPECT_EQ(s.count(), 1);
    s.relse();  // the holder whose lock was taken over: absorbed and reported
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(hooks.count("late release"), 1);
    EXPECT_EQ(hooks.count("surplus"), 0);
    s.relse();  // anything further is a real surplus
    EXPECT_EQ(hooks.count("surplus"), 1);
    EXPECT_EQ(s.count(), 1);
  }
}

TEST(CoreSema, TimedTakeOverOfACounterIsNeverClamped) {
  fakeNow.store(0);
  CoreSema s(SemaUse::counter, 0);
  s.acqtm(2000, &fakeClock);
  EXPECT_EQ(s.timeouts(), 1);
  EXPECT_EQ(s.count(), 0);
  s.relse();
  s.relse();
  EXPECT_EQ(s.count(), 2);
}

TEST(CoreSema, SpinCountIsReadAsUnsigned) {
  CoreSema s;
  s.setSpin(0xFFFFFFFFu);
  EXPECT_EQ(s.spin(), 0xFFFFFFFFu);
  s.acqre();  // free: taken on the first attempt whatever the spin
  EXPECT_EQ(s.count(), 0);
}

// acqwt waits for a release but never takes a held lock over.
TEST(CoreSema, BoundedWaitTakesAFreeLockAndGivesUpOnAHeldOne) {
  CoreSema s;
  EXPECT_TRUE(s.acqwt(0));
  EXPECT_EQ(s.count(), 0);
  EXPECT_FALSE(s.acqwt(3));
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.timeouts(), 0);
  EXPECT_EQ(s.waiting(), 0);
  s.relse();
  EXPECT_EQ(s.count(), 1);
}

// The lock counts what its callers did: a failed attempt is a miss, each
// wait step a poll; taking a free lock counts neither.
TEST(CoreSema, CountsFailedAttemptsAndWaits) {
  CoreSema s;
  EXPECT_TRUE(s.tryac());
  EXPECT_EQ(s.misses(), 0);
  EXPECT_FALSE(s.tryac());
  EXPECT_FALSE(s.acqwt(0));
  EXPECT_EQ(s.misses(), 2);
  EXPECT_EQ(s.polls(), 0);
  EXPECT_FALSE(s.acqwt(3));
  EXPECT_EQ(s.polls(), 3);
  s.relse();
  EXPECT_TRUE(s.acqwt(5));
  EXPECT_EQ(s.polls(), 3);
  s.relse();
}

// A shared hold lets joiners in beside it and nobody else; it ends only
// once they have left, going from held to free in one step; one attempt
// takes a free lock, joins a shared hold and counts a miss only on an
// ordinary holder's.
TEST(CoreSema, SharedHoldLetsJoinersInAndEndsWhenTheyLeave) {
  using E = CoreSema::Entry;
  CoreSema s;
  s.acqsh();
  EXPECT_EQ(s.holder(), CoreSema::kShared);
  EXPECT_FALSE(s.tryac());
  const int64_t misses = s.misses();
  ASSERT_EQ(s.tryjn(), E::joined);
  ASSERT_EQ(s.tryjn(), E::joined);
  EXPECT_EQ(s.misses(), misses) << "a join counted as a failed attempt";
  EXPECT_FALSE(s.relsh()) << "ended with joiners inside";
  s.unshare();
  EXPECT_FALSE(s.relsh());
  s.unshare();
  EXPECT_TRUE(s.relsh());
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(s.holder(), 0u);
  ASSERT_EQ(s.tryjn(), E::own) << "a free lock";
  EXPECT_NE(s.holder(), CoreSema::kShared);
  EXPECT_EQ(s.tryjn(), E::none) << "joined an ordinary hold";
  EXPECT_EQ(s.misses(), misses + 1);
  s.unshare();  // nothing joined: nothing given back
  EXPECT_EQ(s.count(), 0);
  s.relse();
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(s.polls(), 0);
}

// A shared hold a timed wait took over is gone: its end and its joiner's
// leaving give nothing back, the taker's release frees the lock once and
// nothing is reported as a late or surplus release.
TEST(CoreSema, SharedHoldTakenOverGivesNothingBack) {
  HookRecorder hooks;
  fakeNow.store(0);
  CoreSema s;
  s.acqsh();
  ASSERT_EQ(s.tryjn(), CoreSema::Entry::joined);
  s.acqtm(2000, &fakeClock);
  EXPECT_EQ(s.timeouts(), 1);
  s.unshare();
  EXPECT_TRUE(s.relsh());
  EXPECT_EQ(s.count(), 0) << "the taker's lock was given back";
  s.relse();
  EXPECT_EQ(s.count(), 1);
  s.relse();
  EXPECT_EQ(hooks.count("late release"), 0);
  EXPECT_EQ(hooks.count("surplus"), 1) << "the taker's release was absorbed";
}

TEST(CoreLock, GivesBackAtScopeEndUnlessReleasedEarly) {
  CoreSema s;
  {
    CoreLock g(s, 102);
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(g.site(), 102);
  }
  EXPECT_EQ(s.count(), 1);
  {
    CoreLock g(s);
    g.relse();
    EXPECT_EQ(s.count(), 1);
    EXPECT_TRUE(s.tryac());  // somebody else takes it; the guard must not free it
  }
  EXPECT_EQ(s.count(), 0);
  s.relse();
  { CoreLock none(nullptr); EXPECT_TRUE(none.released()); }
  EXPECT_EQ(s.count(), 1);
}

TEST(CoreLock, GivesBackWhenTheScopeIsLeftByAnException) {
  CoreSema s;
  try {
    CoreLock g(s);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(s.count(), 1);
}

TEST(CoreMbox, ValueRoundTripsAndLocksStartFree) {
  CoreMbox m(7);
  EXPECT_EQ(m.value(), 7);
  m.store(-3);
  EXPECT_EQ(m.value(), -3);
  EXPECT_EQ(m.valueLock().count(), 1);
  EXPECT_EQ(m.ownerLock().count(), 1);
}
