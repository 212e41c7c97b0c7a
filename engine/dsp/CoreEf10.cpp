/*
 * Wraps a single-channel libebur128 state and turns its measurements into offset readings. init_
 * builds the state, procs feeds it, and the lufs methods first call report, which logs a refusal
 * that procs could only flag. Without a state, procs does nothing and the readings return fallback
 * values.
 */
#include "engine/dsp/CoreEf10.h"

#include "engine/runtime/Logger.h"

CoreEf10::~CoreEf10() {
  if (st_ != nullptr) ebur128_destroy(&st_);
}

// The state keeps its loudness history in the library's histograms: bounded
// memory, and adding frames never allocates (the block lists of the other
// history form grow on every block).
void CoreEf10::init_(float rate, int32_t) {
  // ebur128_destroy also nulls the pointer, so a repeated init_ neither leaks the old state nor
  // keeps a stale one.
  if (st_ != nullptr) ebur128_destroy(&st_);
  addFailed_ = false;
  const auto r = static_cast<unsigned long>(rate > 0.0f ? rate : 0.0f);
  st_ = ebur128_init(1, r, static_cast<int>(mode_) | EBUR128_MODE_HISTOGRAM);
  if (st_ == nullptr) {
    logerr(CoreStrg("CoreEf10 loudness state refused, rate ") + CoreStrg(static_cast<int32_t>(r)), 1);
    return;
  }
  if (ebur128_set_channel(st_, 0, EBUR128_CENTER) != EBUR128_SUCCESS) {
    logerr(CoreStrg("CoreEf10 loudness channel refused"), 1);
    ebur128_destroy(&st_);
  }
}

void CoreEf10::procs(const float* in, int32_t count) noexcept {
  if (st_ == nullptr || count <= 0) return;
  // Reported by the next reading: logging here would allocate.
  if (ebur128_add_frames_float(st_, in, static_cast<size_t>(count)) != EBUR128_SUCCESS) addFailed_ = true;
}

void CoreEf10::report() {
  if (!addFailed_) return;
  // The flag is a single bool, so several refused blocks between readings give one log line.
  addFailed_ = false;
  logerr(CoreStrg("CoreEf10 loudness state refused a block"), 1);
}

double CoreEf10::lufsmo() {
  report();
  double v = 0.0;
  if (st_ == nullptr || ebur128_loudness_momentary(st_, &v) != EBUR128_SUCCESS) return kRefused;
  return v + 3.0;
}

double CoreEf10::lufsst() {
  report();
  double v = 0.0;
  if (st_ == nullptr || ebur128_loudness_shortterm(st_, &v) != EBUR128_SUCCESS) return kRefused;
  return v + 3.0;
}

double CoreEf10::lufstp() {
  report();
  double t = 0.0, s = 0.0;
  if (st_ == nullptr) return 0.0;
  // A mode without true peak makes this call fail; t = 0 then lets the sample peak win.
  if (ebur128_true_peak(st_, 0, &t) != EBUR128_SUCCESS) t = 0.0;
  if (ebur128_sample_peak(st_, 0, &s) != EBUR128_SUCCESS) s = 0.0;
  return t > s ? t : s;
}

double CoreEf10::lufsrg() {
  report();
  double r = 0.0;
  if (st_ == nullptr || ebur128_loudness_range(st_, &r) != EBUR128_SUCCESS) r = 0.0;
  // A range of 7 reads as -10.
  return -(r + 3.0);
}

double CoreEf10::lufsin() {
  report();
  double v = 0.0;
  if (st_ == nullptr || ebur128_relative_threshold(st_, &v) != EBUR128_SUCCESS) v = 0.0;
  return v + 3.0;
}
