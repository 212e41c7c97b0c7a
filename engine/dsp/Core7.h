#pragma once
// Core7: partitioned convolution engine. Convolves one or more channel rows
// with long sampled kernels by non-uniformly partitioned FFT convolution: a
// plan of segments whose partition sizes grow from a small head to a large
// tail (each covering one range of the kernel), optionally a direct head for
// zero latency and a tail segment computing on its own thread; one kernel row
// per channel row through which kernels are handed over; and optionally an
// internal block buffer (one block of latency) for calls of any size.
//
// Calling order: construct, rows_, confg, optionally setmd, setkn for every
// row, then procs / procb, with setkn, reset and setmd between blocks. With a
// processing lock the caller holds it around procs, procb, setkn, reset and
// setmd; row workers take it between the caller's blocks. A tail thread never
// takes it: it makes its products into buffers of its own and hands them over
// with atomic stores (see CoreFrtt).
// Processing allocates nothing and takes no lock of its own: the segments
// are read from a list published with one atomic store whenever the plan
// changes (the list lock guards the plan-time list only).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreFrts.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreSlot.h"
#include "engine/runtime/CoreStrg.h"

class CoreBusx;
class CoreFrti;

class Core7 {
 public:
  // Core7: an engine on `pool` (which outlives it) with the owner's id, an
  // optional bus, kernel options and processing lock; no rows, no segments.
  Core7(CorePool* pool, int16_t id, CoreBusx* bus, CoreSlot* options, CoreSema* lock);
  ~Core7();
  Core7(const Core7&) = delete;
  Core7& operator=(const Core7&) = delete;

  // rows_: builds one kernel row per channel row and clears the plan. A
  // `sibling` engine, which must process under the same lock, lends its
  // same-named segments' kernel banks and FFT plans to the segments planned
  // from then on.
  // Row thread mode: 0 no worker, 1 worker hands over time samples, 2 worker
  // also transforms each segment's part. Engine thread mode: 0 no tail
  // thread, 1 tail products deferred on the caller's thread (spread over the
  // next period), 2 and 3 a tail thread making the late products off the
  // lock, one claimed product at a time. `runRows` and `loadRows` (bit r
  // for row r; rows from 32 on always count) name the rows procs runs and
  // the rows setkn loads: a row outside `runRows` gets no running state in
  // the segments (procs gives silence for it), one outside `loadRows` no
  // kernel row (setkn refuses it; a linked engine sharing the kernel banks
  // may still load that row of the bank).
  void rows_(int32_t kernelLength, Core7* sibling, int16_t firstSlot, int16_t lastSlot,
             int32_t rowThreadMode, int32_t rowCount, int32_t threadMode, int16_t lastSpectral,
             uint32_t runRows = ~0u, uint32_t loadRows = ~0u);

  // Head: how the segments grow from a small head (a block buffer of 32 or
  // more below the DSP buffer) to the DSP buffer's size.
  enum class Head : int32_t {
    twoSizes = 0,     // the head's segment up to one DSP buffer, then the DSP buffer's
    doubling = 1,     // sizes doubling from the head to the DSP buffer
    quadrupling = 2,  // sizes growing fourfold from the head to the DSP buffer
  };
  // Growth: how the segments grow from the DSP buffer's size when there is
  // no small head (or the plan is fixed) and a maximum buffer above it.
  enum class Growth : int32_t {
    none = 0,          // one segment of the DSP buffer's size
    doubling = 1,      // sizes doubling up to the maximum buffer
    capped = 2,        // sizes growing by at most the growth cap up to the maximum buffer (which must be set)
    withinKernel = 3,  // as capped, with segments only where the kernel reaches; no maximum buffer: one segment
  };
  // Options: what confg plans from. Block sizes are rounded up to powers
  // of two (the DSP buffer to at most 8192).
  struct Options {
    Head head = Head::twoSizes;
    int32_t blockBuffer = -1;  // the small head's size; below 32 or not below the DSP buffer: none
    int32_t dspBuffer = 0;
    bool zeroLatency = false;  // a direct head segment before the first partition
    int32_t maxBuffer = 0;     // the largest segment's size; 0: none
    Growth growth = Growth::none;
    int32_t growthCap = 2;     // the most a segment's size grows by per step (capped, withinKernel)
    bool fixed = false;        // the growth plan even when a small head is asked for
    bool buffered = false;     // an internal block buffer for procb (not with zero latency)
  };

  // confg: configure: plans the segments (see the .cpp). A plan that cannot
  // be computed (growth cap not a power of two >= 2 for capped growth, a
  // fixed capped plan whose maximum buffer lies between 1 and the head
  // size, Growth::capped with maximum buffer 0, a head or growth mode
  // outside the named ones, no segment at all) is refused: the engine then
  // outputs silence. Answers whether the plan was accepted.
  bool confg(const Options& o);

  // addsg: add segment: kind 2 = direct head, else an FFT segment (the tail
  // one threaded when the engine's thread mode asks); an end partition below
  // 1 becomes ceil(kernel length / size). Answers the segment's name; a
  // segment whose kind, size and range the plan already holds is not added a
  // second time (its range would be applied twice).
  CoreStrg addsg(int32_t kind, int32_t size, int32_t first, int32_t end, bool tail);

  // setkn: set kernel: hands a kernel of kernel-length samples (null:
  // silence) to a row. True when the row took it (delivered, or accepted as
  // the worker's job); false when it was queued because the row was busy:
  // the queued kernel is delivered at the start of a later procs of the row,
  // and a newer hand-over replaces it (the newest kernel wins).
  bool setkn(const double* kernel, int32_t row, bool force);

  // procs: process: n output samples of the row's convolution (zeroed first,
  // every segment adds its part). Chain modes 0 and 1 leave it at zero.
  void procs(const double* in, double* out, int32_t n, int32_t row);
  // procb: process buffered: row 0 through the internal block buffer (block
  // samples of latency); without one it is procs on row 0.
  void procb(const double* in, double* out, int32_t n);
  // reset: zeroes the running state; with `clear` also every kernel.
  void reset(bool clear);
  // hush: every tail thread stops getting work and is out of the kernel
  // slots on return (waits for a product in flight; not for the audio path).
  // Engines sharing kernel banks are hushed together before either clears.
  void hush() noexcept;
  // setmd: set chain mode 0..3 with the linked engine (or none).
  void setmd(int32_t mode, Core7* linked);
  // runrw: row r gets running state in every segment, planned or still to
  // come, as if `runRows` had named it; true when it runs. Refused (false)
  // in chain modes 1 and 2, whose lanes link to the linked engine's rings
  // at setmd, and for an engine whose tail has a thread of its own, which
  // reads its rows' jobs without a lock. Set-up only (it allocates): the
  // caller holds the processing lock, as for setmd.
  bool runrw(int32_t r);
  // rndp2: round to a power of two: below 1 gives 0, a power of two of at
  // least 2 stays, anything else (1 included) becomes the next power above.
  static int32_t rndp2(int32_t v) noexcept;
  // fndsg: find segment: the segment of exactly that name, or an empty handle.
  static CoreHndl<CoreFrts> fndsg(Core7* engine, const CoreStrg& name);

  // ltncy: the latency of procb (the internal block; 0 without buffering).
  int32_t ltncy() const noexcept { return block_; }
  int32_t block() const noexcept { return block_; }
  int32_t largest() const noexcept { return largest_; }
  int32_t kernelLength() const noexcept { return klen_; }
  int32_t rowCount() const noexcept { return rowCount_; }
  // runs: row r has running state (see rows_).
  bool runs(int32_t r) const noexcept { return CoreFrts::inRows(runRows_, r); }
  int32_t mode() const noexcept { return mode_; }
  bool refused() const noexcept { return refused_; }
  // threads: the engine runs threads of its own that take the processing
  // lock between the caller's blocks (a row worker).
  bool threads() const noexcept;
  // segcount / segat: the segments in list order (for inspection).
  int32_t segcount() const noexcept { return static_cast<int32_t>(segs_.size()); }
  CoreHndl<CoreFrts> segat(int32_t i);
  CoreFrti* row(int32_t r) const noexcept;
  // listLock: the lock of the plan-time segment list (segment look-ups by
  // name from linked engines); processing never takes it.
  CoreSema& listLock() noexcept { return segLock_; }

 private:
  struct Entry {
    CoreStrg name;
    CoreHndl<CoreFrts> seg;
    int32_t first;
    int32_t end;
  };
  // RunList: the segments in list order as processing walks them; a list
  // once published is never changed.
  struct RunList {
    std::vector<CoreFrts*> segs;
  };
  // fetch: the i-th segment under the list lock; false past the end.
  bool fetch(size_t i, CoreHndl<CoreFrts>& out);
  // publish: builds the run list from the plan-time list (under its lock)
  // and publishes it; the lists it replaces stay alive until rows_ or the
  // destructor, so a reader still walking one never finds it freed.
  void publish();
  // running: the published run list (an empty one before any plan).
  const RunList& running() const noexcept;
  void refuse(const char* why);

  CorePool* pool_;
  std::vector<CoreHndl<CoreFrti>> rows_v;
  CoreBusx* bus_;
  CoreSlot* options_;
  Core7* sibling_ = nullptr;
  std::vector<Entry> segs_;
  CoreSema segLock_;
  std::atomic<const RunList*> run_{nullptr};
  std::vector<std::unique_ptr<RunList>> lists_;  // every list published since rows_
  int32_t block_ = 0;
  int32_t klen_ = 0;
  int32_t slotsPerRow_ = 2;
  int32_t rowCount_ = 0;
  uint32_t runRows_ = ~0u;
  int32_t largest_ = 0;
  std::vector<int32_t> windex_;
  std::vector<int32_t> rindex_;
  std::vector<int32_t> half_;
  int16_t id_;
  int32_t mode_ = 3;
  CoreSema* lock_;
  int32_t threadMode_ = 0;
  CoreSbufs inblk_;
  CoreSbufs outblk_;
  bool refused_ = false;
};
