// The engine instance with its worker thread: construction and destruction
// of instances 1 and 2 (the worker unloads the GPU bridge and ends), and a
// destructor that meets a processing or done lock held by another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/platform/Thread.h"
#include "tests/core/PrcsRig.h"
#include "tests/support/Until.h"

TEST(CorePrcsThreaded, InstancesWithWorker) {
  for (int32_t n : {1, 2}) {
    SCOPED_TRACE("instance " + std::to_string(n));
    PrcsRig rig;
    const int64_t before = rig.pool->allocated();
    {
      auto p = rig.build(n, rig.master("<THREADS>1</THREADS><HDIMMAX>2</HDIMMAX>"));
      ASSERT_FALSE(p->failed());
      EXPECT_TRUE(p->threaded());
      EXPECT_TRUE(p->alive());
      // A job handed over the protocol comes back done.
      p->lckpd();
      p->plrel(0);
      p->ulkpd();
    }
    EXPECT_EQ(rig.pool->allocated(), before);
  }
}

// While another thread holds the processing lock (a running block) or the
// done lock (a running job), the destructor frees nothing; once the lock is
// released it finishes.
TEST(CorePrcsThreaded, DestructorWaitsForHeldLocks) {
  for (bool done : {false, true}) {
    SCOPED_TRACE(done ? "done lock" : "processing lock");
    PrcsRig rig;
    const int64_t before = rig.pool->allocated();
    CorePrcs* p = rig.build(2, rig.master("<THREADS>1</THREADS><HDIMMAX>1</HDIMMAX>")).release();
    ASSERT_FALSE(p->failed());
    CoreSema& held = done ? *p->donelock : *p->proclock;
    CoreHndl<CoreSema> keep = done ? p->donelock : p->proclock;  // outlives the instance
    held.acqre();
    const int64_t during = rig.pool->allocated();
    std::atomic<bool> gone{false};
    std::thread killer([&] {
      delete p;
      gone.store(true);
    });
    // The destructor reached the lock and waits there.
    ASSERT_TRUE(until([&] { return keep->waiting() > 0; }));
    plat::sleepMs(50);
    EXPECT_FALSE(gone.load());
    EXPECT_EQ(rig.pool->allocated(), during);
    keep->relse();
    ASSERT_TRUE(until([&] { return gone.load(); }));
    killer.join();
    EXPECT_EQ(rig.pool->allocated(), before);
  }
}
