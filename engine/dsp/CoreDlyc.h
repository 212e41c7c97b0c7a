#pragma once
// CoreDlyc: the delay-time record of a program's delayer stage and its
// operations: the delay follows either a delay source scaled between a
// minimum and a maximum, or the clamped sum of up to eight modulation terms
// (microseconds); every change is crossfaded on one line per channel, and the
// delay is published to the stage's own source slot as a bipolar fraction of
// its maximum. The delayer stage owns and configures the record. No lock: the
// update and the sample processing run on the program's processing thread.
//
// The delay source and the terms are the modulation subsystem's types, given
// as template arguments: the record calls only `double value()` on the
// source and `double value(double x)` on a term (both noexcept), directly,
// with no indirection on the per-step path.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>

#include "engine/dsp/CoreDlyl.h"
#include "engine/dsp/Denormal.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/NumUtil.h"

// DlycSource: a delay source: its value, 0..1, per control step.
template <class S>
concept DlycSource = requires(S& s) {
  { s.value() } noexcept -> std::convertible_to<double>;
};
// DlycTerm: a modulation term: its value in microseconds for the step value.
template <class T>
concept DlycTerm = requires(T& t, double x) {
  { t.value(x) } noexcept -> std::convertible_to<double>;
};

template <DlycSource Source, DlycTerm Term>
class CoreDlyc {
 public:
  static constexpr int32_t kTerms = 8;
  static constexpr double kNone = 10000000.0;  // cached value that never matches

  uint8_t enabled = 0;   // the stage has lines and runs
  uint8_t active = 0;    // the last delay set was above 0
  uint8_t zero0 = 0;     // channel 0 kept at delay 0
  uint8_t zero1 = 0;     // channel 1 kept at delay 0
  int32_t channels = 2;
  int32_t maxdelay = 0;  // samples
  int32_t lastterm = -1; // highest bound term, -1 none
  int32_t offset = 0;    // samples added to every delay
  CoreHndl<Source> source;      // delay source, 0..1
  double lasttarget = kNone;
  double lastsum = kNone;
  double maxd = 0.0, mind = 0.0;        // samples
  double minsum = 0.0, maxsum = 0.0;    // microseconds
  double scale = 0.0;                   // 1 / maximum delay
  double scalet = 0.0;                  // 1 / maximum term sum
  CoreVect<CoreHndl<CoreDlyl>> lines;   // one per channel
  CoreHndl<Term> terms[kTerms];
  CoreHndl<CoreMslt> slot;              // shows the delay
  CoreDlyl* line0 = nullptr;            // lines 0 and 1 as procs reaches them
  CoreDlyl* line1 = nullptr;

  // links: take the per-sample pointers to lines 0 and 1; call after the
  // lines changed.
  void links() noexcept {
    line0 = lines.count() > 0 && lines.at(0)->valid() ? lines.at(0)->get() : nullptr;
    line1 = lines.count() > 1 && lines.at(1)->valid() ? lines.at(1)->get() : nullptr;
  }

  // reset: zero the rings when enabled; then disabled, inactive, caches
  // forced to recompute and the terms dropped.
  void reset() noexcept {
    if (enabled)
      for (uint32_t i = 0; i < lines.count(); ++i)
        if (lines.at(i)->valid()) (*lines.at(i))->clear();
    enabled = 0;
    active = 0;
    lasttarget = kNone;
    lastsum = kNone;
    lastterm = -1;
  }
  // isena: the enabled flag.
  bool isena() const noexcept { return enabled != 0; }

  // updte: recompute the delay at sample rate `rate` for the step value x
  // (the tempo); nothing when disabled, x is 0, or neither the target nor the
  // term sum changed.
  void updte(double rate, double x) noexcept {
    if (!enabled || x == 0.0) return;
    double sum = 0.0;
    for (int32_t t = 0; t <= lastterm && t < kTerms; ++t)
      if (terms[t].valid()) sum += terms[t]->value(x);
    const double target = source.valid() ? source->value() : 0.0;
    if (target == lasttarget && sum == lastsum) return;
    // Delays are converted with bounds, so a huge or NaN source value or
    // term sum gives a defined delay (NaN gives 0 from the source and the
    // minimum from the terms).
    int64_t d = 0;
    bool show = true;
    double disp = 0.0;
    if (lastterm < 0) {
      const double v = (maxd - mind) * target + mind;
      d = truncsat((v * 10.0 + 0.5) * 0.1, INT32_MIN, INT32_MAX);
      disp = 2.0 * flushd(static_cast<double>(d) * scale) - 1.0;
    } else if (rate >= 1.0) {
      lastsum = sum;
      double s = sum > maxsum ? maxsum : sum;
      if (!(s >= minsum)) s = minsum;
      d = truncsat(s, INT32_MIN, INT32_MAX);
      if (d > 0) d = truncsat(static_cast<double>(d) * rate / 1000000.0, INT32_MIN, INT32_MAX);
      disp = 2.0 * flushd(s * scalet) - 1.0;
    } else {
      show = false;
    }
    if (show && slot.valid()) slot->value.store(flushd(disp), std::memory_order_relaxed);
    const int32_t dl = static_cast<int32_t>(std::clamp<int64_t>(d + offset, INT32_MIN, INT32_MAX));
    active = dl > 0 ? 1 : 0;
    // A channel kept undelayed is only ever set to 0: setting it to the delay
    // first would start a crossfade that mixes the delayed signal into it.
    for (uint32_t i = 0; i < lines.count(); ++i)
      if (lines.at(i)->valid()) (*lines.at(i))->setdl((i == 0 && zero0) || (i == 1 && zero1) ? 0 : dl);
    lasttarget = target;
  }

  // procs: one sample pair through lines 0 and 1 in place, when enabled.
  void procs(double& left, double& right) noexcept {
    if (!enabled || line1 == nullptr) return;
    left = line0->tick_(left);
    right = line1->tick_(right);
  }
};
