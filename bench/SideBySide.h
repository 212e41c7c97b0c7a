#pragma once
// SideBySide: times our code and an outside reference on alternate runs of
// one benchmark loop, by the calling thread's processor time (or the whole
// process's, for a reference that works on threads of its own), so that both
// see the same machine load and time spent waiting for a processor on a
// busy machine counts for neither. Reports each one's time per run in
// microseconds (ours_us and <name>_us) and ratio = ours / reference.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>

class SideBySide {
 public:
  template <class Ours, class Reference>
  static void run(benchmark::State& state, const std::string& name, Ours&& ours, Reference&& reference,
                  bool process = false) {
    const clockid_t clock = process ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID;
    int64_t ta = 0, tb = 0;
    for (auto _ : state) {
      const int64_t t0 = now(clock);
      ours();
      benchmark::ClobberMemory();
      const int64_t t1 = now(clock);
      reference();
      benchmark::ClobberMemory();
      const int64_t t2 = now(clock);
      ta += t1 - t0;
      tb += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = static_cast<double>(ta) / 1000.0 / n;
    state.counters[name + "_us"] = static_cast<double>(tb) / 1000.0 / n;
    state.counters["ratio"] = static_cast<double>(ta) / static_cast<double>(tb);
  }

 private:
  // now: the processor time of `clock` in nanoseconds.
  static int64_t now(clockid_t clock) noexcept {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  }
};
