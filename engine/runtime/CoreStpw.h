#pragma once
// CoreStpw: stopwatch that accumulates the elapsed milliseconds and the units
// of work (for example samples) of a task that runs again and again.
#include <cstdint>

#include "engine/platform/Clock.h"
#include "engine/runtime/CoreSema.h"

class CoreStpw {
 public:
  // Millisecond clock the stopwatch reads; tests may drive their own.
  using ClockFn = uint64_t (*)();

  // CoreStpw: sum and count 0; the start time is the time of making, until the
  // first start mark.
  explicit CoreStpw(ClockFn clock = &plat::monoMs) noexcept
      : clock_(clock), start_(static_cast<double>(clock())) {}
  CoreStpw(const CoreStpw&) = delete;
  CoreStpw& operator=(const CoreStpw&) = delete;

  // mark: start = true takes the start time; start = false adds the time since
  // the last start mark to the sum and `n` to the count.
  void mark(bool start, int32_t n = 0) noexcept;
  // add: adds time measured elsewhere (milliseconds) and `n` units, without
  // reading the clock.
  void add(double ms, int32_t n) noexcept;
  // sum: accumulated milliseconds.
  double sum() noexcept;
  // count: accumulated units of work.
  int32_t count() noexcept;

 private:
  ClockFn clock_;
  double start_;
  double sum_ = 0;
  int32_t count_ = 0;
  CoreSema lock_;
};
