// The lock-order check of the debug and sanitizer builds: a waiting
// acquisition below or at the rank of a lock the thread holds stops the
// process with both places named; single attempts, acquisitions in order,
// gated locks under their gate and locks given back pass. Skipped where the
// check is compiled out.
#include <gtest/gtest.h>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreRwlk.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockCheck.h"
#include "engine/runtime/LockRank.h"

namespace {

class LockOrder : public testing::Test {
 protected:
  void SetUp() override {
    if (!lockcheck::kOn) GTEST_SKIP() << "the lock-order check is compiled out of this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Holding `outer` (site 11), a waiting acquisition of `inner`: a guard at
// site 12, or a timed wait where `inner` may be the held lock itself (a
// check that let it through then cannot hang the test).
void orderNested(CoreSema& outer, CoreSema& inner, bool timed = false) {
  CoreLock a(outer, 11);
  if (timed) {
    inner.acqtm(50);
    inner.relse();
  } else {
    CoreLock b(inner, 12);
  }
}

}  // namespace

TEST_F(LockOrder, OutOfOrderWaitStopsWithBothSitesNamed) {
  CoreSema proc(LockRank::instanceProc), rate(LockRank::instanceRate);
  const struct Case {
    const char* label;
    CoreSema* outer;
    CoreSema* inner;
    bool timed;
    const char* message;
  } cases[] = {
      {"below the held rank", &rate, &proc, false,
       "waiting for instance processing lock .* at .*LockCheckThreadedTest.cpp:[0-9]+ \\(site 12\\).*"
       "holds instance rate lock .* taken at .*LockCheckThreadedTest.cpp:[0-9]+ \\(site 11\\)"},
      {"below, by a timed wait", &rate, &proc, true, "waiting for instance processing lock .*holds instance rate lock"},
      {"the held lock itself", &proc, &proc, true, "waiting for instance processing lock .*holds instance processing lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DEATH(orderNested(*c.outer, *c.inner, c.timed), c.message);
  }
  CoreSema a(LockRank::instanceChunk), b(LockRank::instanceChunk);
  EXPECT_DEATH(orderNested(a, b), "instance chunk lock .*holds instance chunk lock") << "equal ranks, no gate";
}

TEST_F(LockOrder, InOrderTriesAndReleasedLocksPass) {
  CoreSema proc(LockRank::instanceProc), rate(LockRank::instanceRate), plain;
  orderNested(proc, rate);
  // Unranked locks are outside the order, held or taken.
  orderNested(plain, proc);
  orderNested(rate, plain);
  {
    // A single attempt never waits: recorded, not checked.
    CoreLock r(rate);
    ASSERT_TRUE(proc.tryac());
    proc.relse();
    EXPECT_EQ(proc.acqwt(0), true);
    proc.relse();
  }
  // Given back: the lower rank may be waited for again.
  rate.acqre();
  rate.relse();
  proc.acqre();
  proc.relse();
  EXPECT_EQ(lockcheck::held(), 0);
}

TEST_F(LockOrder, GatedLocksInAnyOrderOnlyUnderTheirGate) {
  CoreSema proc(LockRank::instanceProc), done(LockRank::instanceGated), opt(LockRank::instanceGated);
  {
    CoreLock gate(proc);
    orderNested(done, opt);
    orderNested(opt, done);
  }
  EXPECT_DEATH(orderNested(done, opt), "instance done/optimisation/entry lock .*holds instance done/optimisation/entry");
}

TEST_F(LockOrder, ReadersWriterLockTakesItsRank) {
  CoreRwlk set;
  set.setRank(LockRank::instanceChunk);
  CoreSema proc(LockRank::instanceProc);
  set.rdlck();
  {
    CoreLock p(proc);
  }
  set.rdunl();
  auto inverted = [&] {
    CoreLock p(proc);
    set.rdlck();
    set.rdunl();
  };
  EXPECT_DEATH(inverted(), "waiting for instance chunk lock .*holds instance processing lock");
}
