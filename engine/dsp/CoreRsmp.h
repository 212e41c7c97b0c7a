#pragma once
// CoreRsmp: polyphase resampler of single-precision frames by a rational
// factor (integer rates), with a windowed-sinc filter. Filter tables depend
// only on the cutoff, tap count and phase count, so every resampler of the
// process shares them through one guarded list with use counts.
#include <cstdint>
#include <vector>

// CoreRstb: one shared filter table; rows 0 .. phases of `taps` coefficients,
// each row stored reversed. `lanes` holds the same coefficients laid out for
// the inner loop: per phase p, `stride` floats in one run: row p in groups of
// four, then row phases - p with every group of four reversed (it meets the
// newest history frames, read upwards in memory), then both rows' last
// taps % 4 entries.
struct CoreRstb {
  CoreRstb* next = nullptr;
  int64_t uses = 0;
  std::vector<float> coef;  // taps x (phases + 1)
  std::vector<float> lanes;  // stride x phases
  uint32_t stride = 0;
  double cutoff = 0.0;
  uint32_t taps = 0;
  uint32_t phases = 0;
};

// rsmptab: the shared table for (cutoff within 0.1 %, taps, phases) with its
// use count raised, built and listed when none exists yet.
CoreRstb* rsmptab(double cutoff, uint32_t taps, uint32_t phases);
// rsmpfree: drops one use of a table; the last user unlinks and frees it.
void rsmpfree(CoreRstb* table);
// rsmplive: how many tables the shared list holds (diagnostics).
int32_t rsmplive();

class CoreRsmp {
 public:
  // Block record, written by the caller before each run; the run advances
  // the pointers and counts down both counts.
  struct Block {
    uint32_t inCount = 0;          // input frames available
    uint32_t outCount = 0;         // output frames wanted
    const float* in = nullptr;     // none: silent input
    float* out = nullptr;          // none: outputs are not written
  };

  CoreRsmp() = default;
  ~CoreRsmp() { relse(); }
  CoreRsmp(const CoreRsmp&) = delete;
  CoreRsmp& operator=(const CoreRsmp&) = delete;

  // setup: prepares conversion from rate `in` to rate `out` (Hz) with the
  // cutoff factor; 0 on success, 1 when refused (a zero rate, more than 16
  // times down, more than 1000 phases), which leaves no table.
  int32_t setup(uint32_t in, uint32_t out, double cutoff);
  // procs: runs the block record; 0, or 1 when no table is held. Allocates
  // nothing.
  int32_t procs() noexcept;
  // relse: drops the table use and the history.
  void relse();

  Block blk;

  const CoreRstb* table() const noexcept { return table_; }
  uint32_t taps() const noexcept { return table_ ? table_->taps : 0; }
  uint32_t phases() const noexcept { return table_ ? table_->phases : 0; }
  uint32_t step() const noexcept { return step_; }
  uint32_t blockLength() const noexcept { return block_; }

 private:
  CoreRstb* table_ = nullptr;
  uint32_t channels_ = 1;
  uint32_t block_ = 0;
  uint32_t wpos_ = 0;     // window position, frames into the history
  uint32_t needed_ = 0;   // frames still needed before the next output
  uint32_t silent_ = 0;   // silent input frames in a row, at most 2 x taps
  uint32_t phase_ = 0;
  uint32_t step_ = 0;
  std::vector<float> hist_;
  // Per phase p: {(p + step) mod phases, (p + step) div phases}, so the run
  // neither divides nor loops to move the phase on.
  std::vector<uint32_t> next_;
};
