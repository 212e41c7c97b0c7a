#pragma once
// CoreFrtz: direct head segment for zero latency. Covers kernel samples 0 up
// to S. For input that does not arrive as whole aligned partitions of S it
// computes the head part itself: pieces of up to 32 samples by direct
// time-domain convolution into a mirrored ring, longer pieces by a one-block
// FFT convolution of the piece. A whole aligned partition is left to the
// first FFT segment of the plan (same S, first partition 0). The head
// changes its kernel in place, at once, and ignores chain modes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreFrts.h"
#include "engine/dsp/CoreOlap.h"

class CoreFrtz : public CoreFrts {
 public:
  // CoreFrtz: head of size S for `rows` rows; shares the bank of the linked
  // engine's same-named head, else builds its own (2 dual slots of one
  // partition per row). Every row takes one slot for good.
  CoreFrtz(CorePool* pool, int32_t S, Core7* linked, int32_t slotsPerRow, int32_t rows);

  void ldtim(int32_t row, const double* kernel, int32_t length) override;
  void procs(int32_t row, const double* in, double* out, int32_t n, int32_t mode) override;
  void reset(bool clear) override;

  // kDirectMax: pieces of at most this many samples are convolved directly.
  static constexpr int32_t kDirectMax = 32;

 private:
  struct Lane {
    CoreKprt* slot = nullptr;
    int32_t fill = 0;
    int32_t out = 0;
    int32_t pos = 0;
    std::unique_ptr<CoreOlap> olap;
    CoreSbuf dacc;  // direct accumulator: mirrored ring of 3S
  };
  // drain: output += direct accumulator for `take` samples, advancing it.
  void drain(Lane& ln, double* out, int32_t take, const double* in) noexcept;

  CoreHndl<CoreFftp> plan_;
  CoreHndl<CoreSblk> input_;
  CoreHndl<CoreSblk> product_;
  CoreSbuf work_;
  std::vector<std::unique_ptr<Lane>> lanes_;
};
