// The engine instance with its worker thread: construction and destruction
// of instances 1 and 2 (the worker unloads the GPU bridge and ends), and a
// destructor that meets a processing or done lock held by another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/platform/Thread.h"
#include "tests/core/PrcsRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/Until.h"

// The worker runs from construction on; the destructor's last job reaches it
// through the job protocol and the worker ends before the instance's last
// line.
TEST(CorePrcsThreaded, InstancesWithWorker) {
  for (int32_t n : {1, 2}) {
    SCOPED_TRACE("instance " + std::to_string(n));
    LogCapture log(7);
    PrcsRig rig;
    const int64_t before = rig.pool->allocated();
    {
      auto p = rig.build(n, rig.master("<THREADS>1</THREADS><HDIMMAX>2</HDIMMAX><PRESETSUBPATH>P/</PRESETSUBPATH>"));
      ASSERT_FALSE(p->failed());
      EXPECT_TRUE(p->threaded());
      EXPECT_TRUE(p->alive());
      EXPECT_EQ(p->presetlibrary().valid(), n == 1);
    }
    EXPECT_EQ(rig.pool->allocated(), before);
    const auto lines = log.raw();
    auto at = [&](const char* text) {
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
      return -1;
    };
    EXPECT_GE(at("CorePrcs thread died"), 0);
    EXPECT_GT(at("CorePrcs main died"), at("CorePrcs thread died"));
  }
}

// While another thread holds the processing lock (a running block) or the
// done lock (a running job), the destructor frees nothing, also past its
// report after 2000 ms (it never takes the lock over); once the lock is
// released it finishes.
TEST(CorePrcsThreaded, DestructorWaitsForHeldLocks) {
  for (bool done : {false, true}) {
    SCOPED_TRACE(done ? "done lock" : "processing lock");
    LogCapture log(7);
    PrcsRig rig;
    const int64_t before = rig.pool->allocated();
    CorePrcs* p = rig.build(2, rig.master("<THREADS>1</THREADS><HDIMMAX>1</HDIMMAX>")).release();
    ASSERT_FALSE(p->failed());
    CoreSema& held = done ? *p->jobdonelock() : *p->processinglock();
    CoreHndl<CoreSema> keep = done ? p->jobdonelock() : p->processinglock();  // outlives the instance
    held.acqre();
    const int64_t during = rig.pool->allocated();
    std::atomic<bool> gone{false};
    std::thread killer([&] {
      delete p;
      gone.store(true);
    });
    // The destructor reached the lock, waits there and reports the wait.
    ASSERT_TRUE(until([&] { return keep->waiting() > 0; }));
    ASSERT_TRUE(until([&] {
      const auto lines = log.raw();
      return std::any_of(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("waits for a running block") != std::string::npos; });
    }));
    EXPECT_FALSE(gone.load());
    EXPECT_EQ(keep->timeouts(), 0);
    EXPECT_EQ(rig.pool->allocated(), during);
    keep->relse();
    ASSERT_TRUE(until([&] { return gone.load(); }));
    killer.join();
    EXPECT_EQ(rig.pool->allocated(), before);
  }
}
