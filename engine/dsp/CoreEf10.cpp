#include "engine/dsp/CoreEf10.h"

CoreEf10::~CoreEf10() {
  if (st_ != nullptr) ebur128_destroy(&st_);
}

void CoreEf10::init_(float rate, int32_t) {
  if (st_ != nullptr) ebur128_destroy(&st_);
  const auto r = static_cast<unsigned long>(rate > 0.0f ? rate : 0.0f);
  st_ = ebur128_init(1, r, mode_);
  if (st_ != nullptr) ebur128_set_channel(st_, 0, EBUR128_CENTER);
}

void CoreEf10::procs(const float* in, int32_t count) {
  if (st_ != nullptr && count > 0) ebur128_add_frames_float(st_, in, static_cast<size_t>(count));
}

double CoreEf10::lufsmo() {
  double v = 0.0;
  if (st_ == nullptr || ebur128_loudness_momentary(st_, &v) != EBUR128_SUCCESS) return kRefused;
  return v + 3.0;
}

double CoreEf10::lufsst() {
  double v = 0.0;
  if (st_ == nullptr || ebur128_loudness_shortterm(st_, &v) != EBUR128_SUCCESS) return kRefused;
  return v + 3.0;
}

double CoreEf10::lufstp() {
  double t = 0.0, s = 0.0;
  if (st_ == nullptr) return 0.0;
  if (ebur128_true_peak(st_, 0, &t) != EBUR128_SUCCESS) t = 0.0;
  if (ebur128_sample_peak(st_, 0, &s) != EBUR128_SUCCESS) s = 0.0;
  return t > s ? t : s;
}

double CoreEf10::lufsrg() {
  double r = 0.0;
  if (st_ != nullptr) ebur128_loudness_range(st_, &r);
  return -(r + 3.0);
}

double CoreEf10::lufsin() {
  double v = 0.0;
  if (st_ != nullptr) ebur128_relative_threshold(st_, &v);
  return v + 3.0;
}
