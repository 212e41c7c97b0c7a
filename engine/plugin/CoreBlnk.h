#pragma once
// CoreBlnk: the blink clock of the display's screen: a rate in radians per
// day and an origin in days. A blinking cell shows its character while
// sin((now - origin) x rate) > 0, `now` being the clock's millisecond time
// in days. The plug-in context makes one with one on-off period of two
// seconds, its origin at the current time; tests hand it a clock of their
// own.
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

#include "engine/platform/Clock.h"

class CoreBlnk {
 public:
  // MsClock: milliseconds of some monotonic clock.
  using MsClock = std::function<double()>;

  static constexpr double kRate = std::numbers::pi * 86400.0;  // one period per 2 s

  // CoreBlnk: rate kRate, origin at the clock's current time (the platform's
  // monotonic clock when none is given).
  explicit CoreBlnk(MsClock clock = {}) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<double>(plat::monoMs()); };
    origin_ = days(clock_());
  }

  double rate() const noexcept { return rate_; }
  double origin() const noexcept { return origin_; }
  // now: the clock's time in milliseconds.
  double now() const { return clock_(); }
  // shown: whether a blinking cell shows its character at `ms`.
  bool shown(double ms) const noexcept { return std::sin((days(ms) - origin_) * rate_) > 0.0; }

 private:
  static double days(double ms) noexcept { return ms * 0.001 / 86400.0; }

  MsClock clock_;
  double rate_ = kRate;
  double origin_ = 0.0;
};
