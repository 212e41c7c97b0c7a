#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Event.h"
#include "tests/support/Until.h"

namespace {

// Kept out of the optimiser's reach, so that allocation pairs stay.
void* volatile gSink = nullptr;
template <class T>
T* keep(T* p) {
  gSink = p;
  return p;
}

struct AllocCase {
  const char* label;
  std::function<void()> run;
};

const std::vector<AllocCase>& allocCases() {
  static const std::vector<AllocCase> cases = {
      {"new", [] { delete keep(new int(3)); }},
      {"new[]", [] { delete[] keep(new char[40]); }},
      {"aligned new", [] {
         struct alignas(64) Wide { char b[64]; };
         delete keep(new Wide);
       }},
      {"nothrow new", [] { delete keep(new (std::nothrow) int); }},
      {"malloc", [] { std::free(keep(std::malloc(24))); }},
      {"calloc", [] { std::free(keep(std::calloc(3, 8))); }},
      {"realloc", [] {
         void* p = std::malloc(8);
         std::free(keep(std::realloc(p, 4096)));
       }},
      {"posix_memalign", [] {
         void* p = nullptr;
         if (posix_memalign(&p, 64, 100) == 0) std::free(keep(p));
       }},
      {"aligned_alloc", [] { std::free(keep(std::aligned_alloc(64, 128))); }},
      {"std::string", [] { delete keep(new std::string(100, 'x')); }},
  };
  return cases;
}

}  // namespace

TEST(AllocGuard, SeesEveryFormOfAllocationWhileArmed) {
  for (const AllocCase& c : allocCases()) {
    AllocGuard g;
    c.run();
    g.disarm();
    EXPECT_GE(g.count(), 1) << c.label;
    EXPECT_NE(g.report(), "none") << c.label;
  }
}

TEST(AllocGuard, CountsNothingOutsideItsScope) {
  for (const AllocCase& c : allocCases()) {
    AllocGuard g;
    g.disarm();
    c.run();
    EXPECT_EQ(g.count(), 0) << c.label << " after disarm";
    EXPECT_EQ(g.report(), "none") << c.label;
  }
  int plain[4] = {1, 2, 3, 4};
  EXPECT_NO_ALLOC(gSink = plain);
}

TEST(AllocGuard, ReportNamesTheSizes) {
  AllocGuard g;
  std::free(keep(std::malloc(4321)));
  g.disarm();
  EXPECT_EQ(g.count(), 1);
  EXPECT_NE(g.report().find("4321"), std::string::npos) << g.report();
}

// A worker started before arming allocates on request: a thread-scoped guard
// of the caller does not see it, a process-wide one does.
TEST(AllocGuardThreaded, ProcessScopeSeesWorkerThreads) {
  plat::Event go;
  plat::Event done;
  bool quit = false;
  std::thread worker([&] {
    for (;;) {
      if (!go.waitReset(kWaitMs)) {
        ADD_FAILURE() << "the worker was never woken";
        return;
      }
      if (quit) return;
      std::free(keep(std::malloc(77)));
      done.set();
    }
  });
  auto round = [&] {
    go.set();
    EXPECT_TRUE(done.waitReset(kWaitMs)) << "the worker's round never ended";
  };
  round();  // the worker's first run may set up its own thread state

  {
    AllocGuard g(AllocGuard::Scope::Thread);
    round();
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
  }
  {
    AllocGuard g(AllocGuard::Scope::Process);
    round();
    g.disarm();
    EXPECT_EQ(g.count(), 1) << g.report();
  }

  quit = true;
  go.set();
  worker.join();
}

// Two threads guarded at once, one allocating and one quiet: each
// thread-scoped guard sees only its own thread's allocations, while a
// process-wide guard armed over both sees the allocating thread's.
TEST(AllocGuardThreaded, ThreadScopeIgnoresOtherGuardedThreads) {
  constexpr int kAllocs = 5;
  plat::Event armed[2];
  plat::Event go;
  plat::Event allocated;
  plat::Event finish;
  int64_t counts[2] = {-1, -1};
  std::string reports[2];
  auto body = [&](int who) {
    AllocGuard g(AllocGuard::Scope::Thread);
    armed[who].set();
    if (who == 0) {
      EXPECT_TRUE(go.waitReset(kWaitMs));
      for (int i = 0; i < kAllocs; ++i) std::free(keep(std::malloc(1234)));
      allocated.set();
    }
    EXPECT_TRUE(finish.wait(kWaitMs));  // the quiet thread stays armed until the other one has allocated
    g.disarm();
    counts[who] = g.count();
    reports[who] = g.report();
  };
  std::thread busy(body, 0);
  std::thread quiet(body, 1);
  EXPECT_TRUE(armed[0].waitReset(kWaitMs));
  EXPECT_TRUE(armed[1].waitReset(kWaitMs));
  AllocGuard all(AllocGuard::Scope::Process);
  go.set();
  EXPECT_TRUE(allocated.waitReset(kWaitMs));
  all.disarm();
  finish.set();
  busy.join();
  quiet.join();
  EXPECT_EQ(counts[0], kAllocs) << reports[0];
  EXPECT_NE(reports[0].find("1234"), std::string::npos) << reports[0];
  EXPECT_EQ(counts[1], 0) << reports[1];
  EXPECT_EQ(reports[1], "none");
  EXPECT_GE(all.count(), kAllocs) << all.report();
}

