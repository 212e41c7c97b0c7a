// The partitioned engine's processing calls allocate nothing in any thread
// mode, counting the row workers' and tail threads' allocations too: the
// threads start (and may allocate) at set-up and during warm-up; the guard
// then counts every thread of the process. A thread is created at set-up
// but may begin to run only later on a loaded machine, and its start-up
// before the body allocates under the sanitizers (their thread set-up reads
// the thread's attributes through the C library): the warm-up therefore
// waits until every thread of the engine has begun to run.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreFrti.h"
#include "engine/dsp/CoreFrtt.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/runtime/CoreLock.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

namespace {

struct Mode {
  const char* label;
  int32_t rowThreads;     // 0 none, 1 time hand-over, 2 spectral hand-over
  int32_t engineThreads;  // 0 none, 1 deferred, 2 per stage, 3 per product
  bool buffered;
};

// threadsBegun: every row worker and tail thread of the engine has begun to
// run (a thread stores its system id first thing in its own function, which
// the sanitizers call once their start-up is done).
bool threadsBegun(Core7& e) {
  for (int32_t r = 0; r < e.rowCount(); ++r)
    if (const CoreFrti* row = e.row(r); row != nullptr && row->threaded() && row->tid() == 0) return false;
  for (int32_t i = 0; i < e.segcount(); ++i)
    if (const auto* tail = dynamic_cast<const CoreFrtt*>(e.segat(i).get());
        tail != nullptr && tail->threaded() && tail->tid() == 0)
      return false;
  return true;
}

TEST(AudioPathAllocThreaded, EngineInEveryThreadMode) {
  const Mode modes[] = {
      {"unthreaded", 0, 0, false},          {"tail deferred", 0, 1, false},
      {"tail thread per stage", 0, 2, false}, {"tail thread per product", 0, 3, false},
      {"row worker time", 1, 0, false},      {"row worker spectral", 2, 0, false},
      {"all threads", 2, 3, false},          {"all threads buffered", 2, 2, true},
  };
  const int32_t K = 9000, call = 64;
  const auto k = testsig::noise(K, 1);
  const auto x = testsig::noise(call, 3);
  std::vector<double> y(call);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.label);
    ProcFpu fpu;
    CorePool pool;
    CoreSema lock;
    CoreBusx bus(2);
    bus.write(0, {testsig::noise(200, 99)}, 0);
    Core7 e(&pool, 0, &bus, nullptr, &lock);
    e.rows_(K, nullptr, 0, 1, m.rowThreads, 1, m.engineThreads, 1);
    ASSERT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 2048,
                         .zeroLatency = !m.buffered, .buffered = m.buffered}));
    {
      CoreLock held(lock);
      ASSERT_TRUE(e.setkn(k.data(), 0, false));
    }
    auto block = [&] {
      CoreLock held(lock);
      if (m.buffered)
        e.procb(x.data(), y.data(), call);
      else
        e.procs(x.data(), y.data(), call, 0);
    };
    // Warm-up: long enough for every segment, the tail included, to have
    // run its threads once.
    for (int i = 0; i < 2 * K / call; ++i) block();
    ASSERT_TRUE(spinUntil([&] { return !e.row(0)->pending(); }));
    ASSERT_TRUE(spinUntil([&] { return threadsBegun(e); }));

    AllocGuard g(AllocGuard::Scope::Process);
    for (int i = 0; i < 2 * K / call; ++i) block();
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
  }
}

}  // namespace
