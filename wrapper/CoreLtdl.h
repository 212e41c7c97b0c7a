#pragma once
// CoreLtdl: one bypass delay line: delays by exactly its length in samples,
// giving silence for its first `length` steps. Made once, off the audio
// thread; stepping allocates nothing.
#include <cstdint>
#include <vector>

class CoreLtdl {
 public:
  CoreLtdl() = default;
  explicit CoreLtdl(int32_t length) : samples_(static_cast<size_t>(length > 0 ? length : 0), 0.0) {}

  int32_t length() const { return static_cast<int32_t>(samples_.size()); }

  // step: stores x, returns the sample stored `length` steps ago (x itself
  // for a line without storage).
  double step(double x) {
    if (samples_.empty()) return x;
    const double y = samples_[pos_];
    samples_[pos_] = x;
    if (++pos_ == samples_.size()) pos_ = 0;
    return y;
  }

 private:
  std::vector<double> samples_;
  size_t pos_ = 0;
};
