#pragma once
// AllocGuard: counts heap allocations made while it is armed, so that tests
// can prove an audio-path call allocates nothing.
//
//   proc.warmUp();                       // set-up calls may allocate
//   EXPECT_NO_ALLOC(proc.procs(in, out, n));
//
//   AllocGuard g(AllocGuard::Scope::Process);  // worker threads count too
//   engine.procs(in, out, n, 0);
//   g.disarm();
//   EXPECT_EQ(g.count(), 0) << g.report();
//
// A guard arms on construction and disarms on disarm() or destruction.
// Scope::Thread counts only allocations of the constructing thread (a
// counter of that thread's own), whatever other threads do at the same time,
// guarded or not; such a guard is armed and disarmed on its own thread.
// Scope::Process counts every thread's, for calls that hand work to worker
// threads (start them before arming when their start-up allocates). Guards
// may nest.
//
// What is seen:
// - Plain builds: every form of operator new / new[] (sized, aligned,
//   nothrow) and malloc, calloc, realloc, posix_memalign, aligned_alloc,
//   memalign, valloc and pvalloc called from the program or from the shared
//   libraries it uses. Calls glibc makes to its own allocator from inside
//   libc are not seen.
// - AddressSanitizer and ThreadSanitizer builds: the sanitizer owns malloc
//   and operator new, so nothing is replaced; instead the sanitizer's
//   allocation hook reports every allocation, whichever of the above forms
//   made it (under ThreadSanitizer, posix_memalign and aligned_alloc, which
//   skip the hook, are wrapped and forwarded to the sanitizer's).
// Releases (free, delete) are not counted.
//
// The replacement functions live in AllocGuard.cpp, which every test program
// links whole.
#include <cstddef>
#include <cstdint>
#include <string>

class AllocGuard {
 public:
  enum class Scope { Thread, Process };

  explicit AllocGuard(Scope scope = Scope::Thread) noexcept;
  ~AllocGuard();
  AllocGuard(const AllocGuard&) = delete;
  AllocGuard& operator=(const AllocGuard&) = delete;

  // disarm: stops counting; count() and report() keep their values.
  void disarm() noexcept;
  // count: allocations seen since construction (until disarm).
  int64_t count() const noexcept;
  // report: "none", or the count and the sizes of the last allocations seen,
  // for a failure message. Call it disarmed: it builds a string.
  std::string report() const;

  // How many of the most recent allocation sizes a report names.
  static constexpr uint64_t kKept = 16;
  // The count and recent sizes of one scope (defined in AllocGuard.cpp).
  struct Counter;

 private:
  Scope scope_;
  bool armed_ = true;
  const Counter* counter_;
  uint64_t first_;
  uint64_t last_ = 0;
  size_t sizes_[kKept] = {};  // the recent sizes, kept on disarm
};

// EXPECT_NO_ALLOC(stmt): runs stmt on a thread-armed guard and fails the test,
// naming the statement and the sizes, when it allocated.
#define EXPECT_NO_ALLOC(stmt) TV_EXPECT_NO_ALLOC_IN(AllocGuard::Scope::Thread, stmt)
// EXPECT_NO_ALLOC_ANY_THREAD(stmt): the same, counting every thread.
#define EXPECT_NO_ALLOC_ANY_THREAD(stmt) TV_EXPECT_NO_ALLOC_IN(AllocGuard::Scope::Process, stmt)

#define TV_EXPECT_NO_ALLOC_IN(scope, stmt)                                        \
  do {                                                                            \
    AllocGuard tv_alloc_guard_(scope);                                            \
    stmt;                                                                         \
    tv_alloc_guard_.disarm();                                                     \
    EXPECT_EQ(tv_alloc_guard_.count(), 0)                                         \
        << "allocated in `" #stmt "`: " << tv_alloc_guard_.report();              \
  } while (0)
