#pragma once
// CoreDthr: the quantizers of one word-length reducer, one per channel, with
// the shared bit depth and type (negative type = off).
#include <cstdint>

#include "engine/dsp/CoreDthc.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

class CoreDthr {
 public:
  CoreVect<CoreHndl<CoreDthc>> chans;  // one quantizer per channel
  int32_t bits = 16;                   // target word length
  int32_t type = -1;                   // -1 or less off, 0..9 see CoreDthc

  // setup: store bits and type; unless the type is negative, replace every
  // channel quantizer by a new one at the rate, designed for the type and
  // freshly seeded. Set-up time only (allocates).
  void setup(int channels, int rate, int type, int bits);
  // procs: quantize `count` samples of channel i in place; nothing when the
  // type is negative or the channel does not exist.
  void procs(int i, double* samples, int count) noexcept;
};
