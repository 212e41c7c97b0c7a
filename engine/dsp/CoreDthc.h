#pragma once
// CoreDthc: one channel's word-length quantizer: scales a sample to a number
// of bits, optionally adds triangular or high-passed triangular dither,
// optionally shapes the error by an eighth-order error-feedback filter (four
// parallel second-order sections), rounds halves away from zero and scales
// back. Types: 0 rounding only, 1 triangular dither, 2 high-passed
// triangular dither, 3..7 noise-shaped designs, 8 and 9 the shaped path with
// all-zero sections. One processing thread; no lock, no allocation.
#include <cstdint>

#include "engine/dsp/NoiseShape.h"

class CoreDthc {
 public:
  NsSect sect[4];       // parallel error-feedback sections
  double rate = 0.0;    // sample rate (Hz)
  double g = 0.0;       // previous uniform value
  double y[4] = {};     // section outputs
  double z[4] = {};     // section states
  int32_t type = 9;     // quantizer type
  uint32_t counter = 0; // dither generator state

  // quant: quantize one sample to `bits` (at least 1).
  double quant(double x, int bits) noexcept;
  // dsgns: design the sections for `type` (3..7), convert them to the
  // parallel form, then reseed; any other type clears the sections and reseeds.
  void dsgns(int type);
  // rseed: clear g and the section states and seed the counter with
  // triple32 of a fresh seed.
  void rseed() noexcept;
  // next: advance the dither generator.
  uint32_t next() noexcept;
};
