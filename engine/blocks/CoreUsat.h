#pragma once
// CoreUsat: the saturation band chain: an optional emphasis shelf pair and
// optional equaliser bands, each built twice per channel (two channels):
// stage 0 boosts before a non-linear stage, stage 1 applies the exactly
// opposite gains after it. Sections run without smoothing or crossfade.
//
// Building allocates from the pool; procs allocates nothing. One processing
// thread; no lock.
#include <cstdint>

#include "engine/blocks/CoreFsec.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreUsat {
 public:
  static constexpr int32_t kChannels = 2;

  // CoreUsat: an empty chain on `pool`, emphasis and bands off.
  explicit CoreUsat(CoreHndl<CorePool> pool);
  CoreUsat(const CoreUsat&) = delete;
  CoreUsat& operator=(const CoreUsat&) = delete;
  ~CoreUsat();

  // emphs: the emphasis pair: low shelves with Q (kind 3) at `freq` with +g
  // dB in stage 0 and -g dB in stage 1; a frequency of exactly 0 builds
  // nothing. Returns 0.
  int32_t emphs(int32_t rate, double freq, double q, double g);
  // confg: one band per entry of the ';'-separated kinds list ("NULL": one
  // band of kind 0; "0": none), each with the same-indexed frequency, Q and
  // gain (entries missing from a shorter list read 0): +gain in stage 0,
  // -gain in stage 1. Returns 0.
  int32_t confg(int32_t rate, const CoreStrg& kinds, const CoreStrg& freqs, const CoreStrg& qs, const CoreStrg& gains);
  // procs: stage 0 or 1 of the emphasis, then of every band in order, on
  // channels 0 and 1 from `in` to `out` (owners pass one table for both).
  void procs(int32_t stage, double* const* in, double* const* out, int32_t frames) noexcept;

  // sec: the section of band b (-1: the emphasis), stage s, channel c.
  CoreFsec& sec(int32_t b, int32_t s, int32_t c) noexcept {
    return b < 0 ? **emph.at(static_cast<uint32_t>(s * kChannels + c))
                 : **bands.at(static_cast<uint32_t>((b * 2 + s) * kChannels + c));
  }

  CoreHndl<CorePool> pool;
  int32_t channels = 0;
  int32_t nbands = 0;
  uint8_t emphon = 0;
  uint8_t bandson = 0;
  CoreVect<CoreHndl<CoreFsec>> emph;   // stage * 2 + channel
  CoreVect<CoreHndl<CoreFsec>> bands;  // (band * 2 + stage) * 2 + channel
};
