#pragma once
// CoreFmag: the FFT magnitude analyser. Set up once for a transform size and
// a band of frequencies; then each measurement takes the first N samples of
// a buffer's channel 0 (zero-padded), transforms them and writes the scaled
// magnitude of every bin inside the band.
//
// Set-up allocates; measurements allocate nothing. One thread at a time.
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreFftp.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

class CoreFmag {
 public:
  // CoreFmag: empty and unprepared; the plan's work area comes from `pool`.
  explicit CoreFmag(CoreHndl<CorePool> pool);
  CoreFmag(const CoreFmag&) = delete;
  CoreFmag& operator=(const CoreFmag&) = delete;

  // setup: transform size N = `size` rounded up to a power of two (at least
  // 2; 0 for size <= 0), band low .. high Hz (both held at or below rate / 2;
  // a high of 0 or less means 22050). The band is the bins first <= k < end
  // whose frequency k x rate / N reaches low but not high; `freqs` and
  // `mags` are resized to its bin count (0 when low >= high) and `freqs`
  // gets the bin frequencies. Throws CoreAnsx when the FFT refuses the size.
  void setup(double rate, int32_t size, double low, double high, CoreVect<double>& freqs, CoreVect<double>& mags);
  // measr: the magnitudes of the band's bins, times `gain`, of the first N
  // samples of buffer channel 0 (a missing buffer or channel is silence).
  // `mags` must hold the band's bin count.
  void measr(double gain, const CoreAbuf* buffer, CoreVect<double>& mags) noexcept;

  int32_t size() const noexcept { return N; }
  int32_t bins() const noexcept { return end > first ? end - first : 0; }

  int32_t first = -1;  // first bin of the band
  int32_t end = -1;    // one past the band's last bin

 private:
  CoreHndl<CorePool> pool;
  CoreHndl<CoreFftp> plan;
  CoreVect<double> input;  // N doubles: time block, then packed spectrum
  int32_t N = 0;
  double rate = 0.0;
};
