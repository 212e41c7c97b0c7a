#pragma once
// CoreDfir: the dynamic FIR engine: convolves a stereo signal with several
// fixed kernels at once (one kernel set each, with a partitioned convolver
// per channel) and crossfades the outputs of sets 0 and 1 by a weight that
// follows the input level (CoreDfxf). Mixing two convolutions sample by
// sample equals convolving with the kernel interpolated between them, so the
// kernel seems to move with the level. Sets from index 2 on are convolved
// but do not reach the output.
//
// Built by its processor: the constructor, then every set's selector and
// convolvers, then setup once (each selector evaluated at the zero
// coordinates and loaded). procs allocates nothing and calls no system.
#include <cstdint>

#include "engine/blocks/CoreDfxf.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreScnv.h"
#include "engine/dsp/KsetBuild.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreDfir {
 public:
  static constexpr int32_t kChannels = 2;

  // One kernel set: its selector tree (the nodes live in set 0's holder),
  // one convolver per channel and a stereo output buffer of frames samples.
  struct Set {
    CoreSvhl nodes;
    CoreHndl<CoreScnv> conv[kChannels];
    CoreHndl<CoreAbuf> out;
    CoreSvca* selector = nullptr;
  };

  // CoreDfir: `sets` empty sets (at least 0) and n zero coordinates (the
  // vector reaches every level a kernel-set tree may have).
  CoreDfir(int32_t sets, int32_t n);
  CoreDfir(const CoreDfir&) = delete;
  CoreDfir& operator=(const CoreDfir&) = delete;

  // set: set k (0 <= k < count()).
  Set& set(int32_t k) { return sets_.at(static_cast<uint32_t>(k)); }
  int32_t count() const noexcept { return count_; }

  // setup: loads every set's kernel (its selector at the zero coordinates;
  // a set without selector or convolver stays silent), gives every set a
  // zeroed output buffer of `frames` samples, and initialises the crossfade
  // from the ';'-separated level (dB) and weight lists with the smoothing
  // time and the level period in seconds (cut to whole microseconds, then
  // converted at `rate`).
  void setup(const CoreStrg& levels, const CoreStrg& weights, int32_t rate, double smoothing, double period,
             CoreHndl<CorePool> pool, int32_t frames);
  // procs: convolves channels 0 and 1 with every set, then writes the
  // crossfade of sets 0 and 1 into them. Calls of more than the set-up
  // frames are taken in pieces; with fewer than 2 sets nothing happens.
  void procs(double* const* ch, int32_t frames) noexcept;

  const CoreDfxf& crossfade() const noexcept { return xf_; }

 private:
  void block(double* const* ch, int32_t frames) noexcept;

  CoreBarr<Set> sets_;
  CoreVect<double> coords_;
  CoreVect<uint8_t> stepped_;
  CoreDfxf xf_;
  int32_t count_ = 0;
  int32_t frames_ = 0;
};
