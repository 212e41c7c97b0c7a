#pragma once
// ThreadClock: a std::chrono clock of the calling thread's processor time,
// so that side-by-side timings do not count the time a thread waits for a
// processor on a busy machine.
#include <time.h>

#include <chrono>
#include <cstdint>

struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec));
  }
};
