#pragma once
// CoreFrts: base of the convolution segments of a partitioned convolution
// engine (Core7). A segment computes, for every channel row, the contribution
// of one range of the kernel: partitions of one size S from a first partition
// f to an end partition e (kernel samples f x S up to e x S). Kinds:
// CoreFrtn (plain FFT segment), CoreFrtt (tail FFT segment whose late
// products run on its own thread or are deferred) and CoreFrtz (direct head
// for zero latency).
//
// Kernel slots of a row move: free -> current and fresh (written by a kernel
// load) -> in use (taken by an input stage at a partition start) -> back on
// the free stack when the last stage using it is done and it is no longer
// current. So a new kernel takes effect at each segment's next partition
// start; input partitions already started finish with their old kernel.
#include <cstdint>

#include "engine/dsp/CoreKbnk.h"
#include "engine/dsp/CoreSblk.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class Core7;

class CoreFrts {
 public:
  CoreFrts(CorePool* pool, int32_t S, char kind);
  virtual ~CoreFrts() = default;
  CoreFrts(const CoreFrts&) = delete;
  CoreFrts& operator=(const CoreFrts&) = delete;

  // inRows: row `r` is in the row set `rows` (bit r for row r; rows from 32
  // on always are).
  static bool inRows(uint32_t rows, int32_t r) noexcept { return r >= 32 || ((rows >> r) & 1u) != 0; }

  // rsize: tells the segment the largest partition size of the plan.
  virtual void rsize(int32_t /*largest*/) {}
  // cpkrn: copy kernel: copies a row worker's private spectra into the
  // row's writable kernel slot.
  virtual void cpkrn(CoreSbla& /*priv*/, int32_t /*row*/) {}
  // ldtim: load time: writes a time-domain kernel (null: silence) of
  // `length` samples into the row's writable kernel slot.
  virtual void ldtim(int32_t /*row*/, const double* /*kernel*/, int32_t /*length*/) {}
  // nxtkr: next kernel: the gate of a row's kernel hand-over; selects a
  // writable slot and answers true, or false when the current slot still
  // holds a kernel no stage has taken or no slot is free.
  virtual bool nxtkr(int32_t /*row*/) { return false; }
  // mkkrn: make kernel blocks: builds a row worker's private plan and blocks.
  virtual bool mkkrn(CoreSbla& /*priv*/, CoreHndl<CoreFftp>& /*plan*/) { return false; }
  // ldkrn: load kernel: fills and transforms the private blocks.
  virtual void ldkrn(const double* /*kernel*/, int32_t /*length*/, CoreSbla& /*priv*/) {}
  // procs: adds this segment's part of n output samples of row `row`.
  virtual void procs(int32_t /*row*/, const double* /*in*/, double* /*out*/, int32_t /*n*/,
                     int32_t /*mode*/) {}
  // reset: zeroes the running state; with `clear` also every kernel slot.
  virtual void reset(bool /*clear*/) {}
  // hush: a segment with a thread of its own stops handing it work and
  // waits until it is out of the kernel slots (nothing for the others).
  virtual void hush() noexcept {}
  // setmd: set chain mode (see Core7::setmd).
  virtual void setmd(int32_t /*mode*/, Core7* /*linked*/) {}
  // addrw: row `row` gets running state from now on, fresh as the
  // constructor makes it (see Core7::runrw); a segment that keeps every
  // row's state has nothing to add.
  virtual void addrw(int32_t /*row*/) {}

  // name_: the segment name: S left-padded with "0" to 8 digits plus the
  // kind letter ("N" plain, "T" tail, "Z" direct head).
  static CoreStrg name_(int32_t S, char kind);
  const CoreStrg& name() const noexcept { return name_s; }
  int32_t S() const noexcept { return S_; }
  CoreHndl<CoreKbnk>& bank() noexcept { return bank_; }

 protected:
  CorePool* pool_;
  CoreStrg name_s;
  int32_t S_;
  CoreHndl<CoreKbnk> bank_;
};
