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
      go.waitReset(-1);
      if (quit) return;
      std::free(keep(std::malloc(77)));
      done.set();
    }
  });
  auto round = [&] {
    go.set();
    done.waitReset(-1);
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
