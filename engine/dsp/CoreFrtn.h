#pragma once
// CoreFrtn: plain FFT convolution segment, all work on the caller's thread.
// Products are distributed forward in time: when an input partition is
// complete its spectrum is multiplied with every kernel partition k of the
// segment and added into the accumulator that is output k partitions later;
// at each partition boundary the oldest accumulator is transformed back and
// overlap-added into the output. Partition 0 of a segment starting at
// partition 0 is multiplied only when its input arrives in one call (it is
// then output at once); otherwise the direct head computes it.
//
// Every channel row has its own running state (input stage, accumulator
// ring, overlap buffer, positions), so rows may be processed in any order.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreFrts.h"
#include "engine/dsp/CoreOlap.h"
#include "engine/dsp/CoreSrng.h"

// CoreFstg: input stage: the kernel slot it multiplies with (or none), its
// progress through the partitions, the accumulator it adds into next, the
// first partition it multiplies, and its input block.
struct CoreFstg {
  CoreKprt* kernel = nullptr;
  int32_t part = 0;
  int32_t ring = 0;
  int32_t first = 0;
  CoreHndl<CoreSblk> input;
};

class CoreFrtn : public CoreFrts {
 public:
  // CoreFrtn: segment of partition size S covering partitions f..e-1 for
  // `rows` rows; with a linked engine (one processing under the same lock)
  // the same-named segment's kernel bank and FFT plan with its work area are
  // shared, else an own plan and bank of `slotsPerRow` slots per row are
  // built. Only
  // the rows in `runs` (bit r for row r; rows from 32 on always) get running
  // state; procs leaves the others' output alone. `late`: a tail, which
  // makes a completed partition's later products in the passes after it
  // (its accumulator ring is one entry shorter; see entries).
  CoreFrtn(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
           int32_t slotsPerRow, int32_t rows, char letter = 'N', uint32_t runs = ~0u, bool late = false);
  // ~CoreFrtn: leaves the bank's users.
  ~CoreFrtn() override;

  void rsize(int32_t largest) override;
  void cpkrn(CoreSbla& priv, int32_t row) override;
  void ldtim(int32_t row, const double* kernel, int32_t length) override;
  bool nxtkr(int32_t row) override;
  bool mkkrn(CoreSbla& priv, CoreHndl<CoreFftp>& plan) override;
  void ldkrn(const double* kernel, int32_t length, CoreSbla& priv) override;
  void procs(int32_t row, const double* in, double* out, int32_t n, int32_t mode) override;
  void reset(bool clear) override;
  void setmd(int32_t mode, Core7* linked) override;
  // addrw: a fresh lane for the row, with its own link ring in chain mode 0
  // (Core7::runrw never adds a row in chain modes 1 and 2, whose lanes link
  // to the linked engine's rings at setmd).
  void addrw(int32_t row) override;

  // beyond: the segment's partitions all lie past the kernel's end (they
  // only ever hold zeros): while it runs unchained it keeps its positions
  // and takes its kernel slots as before but makes no product, transform or
  // copy, since all it would add is zeros (a lane that ran chained since its
  // last reset, whose buffers may hold a linked engine's sums, keeps the
  // full path). Set at plan time.
  void beyond(bool past) noexcept { beyond_ = past ? 1 : 0; }
  int32_t first() const noexcept { return f_; }
  int32_t end() const noexcept { return e_; }
  // linkRing: the row's own link ring (chain mode 0), or null.
  CoreSrng* linkRing(int32_t row) const noexcept;
  // entries: the accumulator entries a running row holds, from the plan:
  // e-1, a tail's e-2, at least one; see the definition for why.
  int32_t entries() const noexcept;
  // ringSize: the row's accumulator entries; 0 for a row that never runs.
  int32_t ringSize(int32_t row) const noexcept;
  // widen: every running row's accumulator ring, and the rings of rows made
  // later, `more` entries past what the plan needs, with their positions
  // back at the start (set-up only, before the first call: it allocates).
  // Tests compare outputs with the rings' size before it followed the plan.
  void widen(int32_t more);

 protected:
  // Lane: the running state of one row.
  struct Lane {
    int32_t fill = 0;
    int32_t out = 0;
    int32_t ringPos = 0;
    uint8_t pending = 0;  // tail segments: the late stage waits for products
    uint8_t worked = 0;   // a segment past the kernel ran its full path (chained) since the last reset
    std::unique_ptr<CoreSrng> acc;
    std::unique_ptr<CoreSrng> ownLink;
    CoreSrng* link = nullptr;
    std::unique_ptr<CoreOlap> olap;
    CoreFstg stg;
    // late: tail segments: the stage completed last, whose later products
    // are still being made while `stg` fills with the next partition.
    CoreFstg late;
  };

  // before: runs before every pass (tail: finish a pending stage).
  virtual void before(Lane& /*lane*/, int32_t /*row*/) {}
  // complete: the lane's input partition is complete: the products due
  // before the pass outputs its boundary (plain: product 0).
  virtual void complete(Lane& lane, int32_t row);
  // finish: after complete, once the pass has output its boundary (or at
  // once when it outputs none): the partition's other products (plain: all
  // the rest; a tail starts its late stage).
  virtual void finish(Lane& lane, int32_t row);
  // after: runs after the last pass of a call.
  virtual void after(Lane& /*lane*/) {}
  // mltac: multiply-accumulate: processes up to `limit` partition indexes of
  // stage `st` of the lane (all when negative); true when the stage is done
  // and its kernel released.
  bool mltac(Lane& lane, CoreFstg& st, int32_t row, int32_t limit) noexcept;
  // release: the stage gives up its kernel slot (back on the row's free
  // stack when no other stage uses it and it is not the current slot).
  void release(CoreFstg& st, int32_t row) noexcept;
  // drop: one use of a kernel slot given up (the same rule as release).
  void drop(CoreKprt* kernel, int32_t row) noexcept;
  // lapse: finishes the row's late stage at once (tail segments without a
  // thread; nothing for the others).
  virtual void lapse(int32_t /*row*/) noexcept {}
  // spare: before a new kernel takes a slot of a lean bank's row that has
  // none free: every segment sharing the bank finishes its late stage of the
  // row, which gives back the old kernel's slot (see CoreKbnk).
  void spare(int32_t row) noexcept;
  // fit: a lean bank's row that more than one segment runs gets its third
  // slot (set-up only: it allocates).
  void fit(int32_t row);
  Lane& lane(int32_t row) noexcept { return *lanes_[static_cast<size_t>(row)]; }
  // running: row `row` has running state.
  bool running(int32_t row) const noexcept {
    return row >= 0 && row < rows() && lanes_[static_cast<size_t>(row)] != nullptr;
  }
  int32_t rows() const noexcept { return static_cast<int32_t>(lanes_.size()); }

  // idle: procs of a segment past the kernel's end, unchained: the same
  // fill, ring and output positions and kernel-slot states, nothing added.
  void idle(Lane& lane, int32_t row, int32_t n) noexcept;
  // mklane: a lane as the constructor makes it (zeroed state, its ring of
  // entries()).
  std::unique_ptr<Lane> mklane();
  // fill: writes partition k of a kernel into a block (pending).
  void fillp(CoreSblk* blk, const double* kernel, int32_t length, int32_t k) const noexcept;

  CoreHndl<CoreFftp> plan_;
  int32_t f_;
  int32_t e_;
  int32_t offset_;
  int32_t extra_ = 0;
  int32_t widened_ = 0;  // accumulator entries past entries() (tests)
  int32_t kind_;
  uint8_t late_;  // a tail (see the constructor)
  uint8_t beyond_ = 0;
  int32_t mode_ = 3;  // the chain mode of the last setmd
  std::vector<std::unique_ptr<Lane>> lanes_;  // null for a row that never runs
};
