/*
 * Runs a stereo signal through several fixed convolutions and blends the first two by level. setup
 * evaluates each selector, loads its kernel into the convolvers and creates the output buffers;
 * procs cuts a call into pieces that fit these buffers and hands them to block, which convolves
 * first and crossfades last.
 */
#include "engine/blocks/CoreDfir.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"

namespace {

// samplesOf: seconds cut to whole microseconds, then samples at `rate`.
int32_t samplesOf(double seconds, int32_t rate) {
  // Two cuts in a row: 0.0001006 s becomes 100 microseconds, then 4.8 samples at 48000 Hz, which
  // gives 4.
  const double us = std::trunc(seconds * 1000000.0);
  const double v = std::trunc(us * rate / 1000000.0);
  // NaN passes through clamp and has no valid integer conversion.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

CoreDfir::CoreDfir(int32_t sets, int32_t n) : count_(std::max(sets, 0)) {
  if (count_ > 0) sets_.resize(static_cast<uint32_t>(count_));
  // A tree's level d reads coordinate d, whatever the coordinate count.
  const uint32_t m = static_cast<uint32_t>(std::max(n, 0)) + 1;
  coords_.resize(std::max<uint32_t>(m, kKsetMaxDepth + 1));
  stepped_.resize(coords_.count());
  for (uint32_t i = 0; i < coords_.count(); ++i) {
    *coords_.at(i) = 0.0;
    *stepped_.at(i) = 0;
  }
}

void CoreDfir::setup(const CoreStrg& levels, const CoreStrg& weights, int32_t rate, double smoothing, double period,
                     CoreHndl<CorePool> pool, int32_t frames) {
  frames_ = std::max(frames, 1);
  for (int32_t k = 0; k < count_; ++k) {
    Set& s = set(k);
    if (s.selector != nullptr) {
      // The selector has to run before its output is read as the kernel.
      s.selector->procs(coords_.at(0), stepped_.at(0), 0.0);
      const CoreAbuf& kern = *s.selector->output;
      for (int16_t c = 0; c < kChannels; ++c)
        if (s.conv[c].valid()) s.conv[c]->setkn(kern.chanl(c), 0);
    }
    s.out = CoreHndl<CoreAbuf>(new CoreAbuf(pool, frames_, kChannels));
  }
  CoreVect<double> lv, wv;
  numlistn(levels, lv, 0.0);
  numlistn(weights, wv, 0.0);
  xf_.init_(lv, wv, samplesOf(smoothing, rate), samplesOf(period, rate));
}

void CoreDfir::block(double* const* ch, int32_t frames) noexcept {
  for (int16_t c = 0; c < kChannels; ++c) {
    for (int32_t k = 0; k < count_; ++k) {
      Set& s = set(k);
      if (s.conv[c].valid()) s.conv[c]->procd(ch[c], s.out->chanl(c), frames, 0);
    }
  }
  double* y0[kChannels] = {set(0).out->chanl(0), set(0).out->chanl(1)};
  double* y1[kChannels] = {set(1).out->chanl(0), set(1).out->chanl(1)};
  // Comes after all convolutions because it overwrites ch, their input, and measures the level on
  // ch[0] as it goes.
  xf_.procs(ch, y0, y1, frames, kChannels);
}

void CoreDfir::procs(double* const* ch, int32_t frames) noexcept {
  // frames_ is 0 until setup, which would keep the loop below from advancing; the test of set 0's
  // output returns before that.
  if (count_ < 2 || ch == nullptr || ch[0] == nullptr || ch[1] == nullptr || !set(0).out.valid()) return;
  for (int32_t at = 0; at < frames; at += frames_) {
    const int32_t n = std::min(frames_, frames - at);
    double* piece[kChannels] = {ch[0] + at, ch[1] + at};
    block(piece, n);
  }
}
