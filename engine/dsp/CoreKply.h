#pragma once
// CoreKply: the kernel player of one kernel unit (a stereo convolution stage
// of a program). Owns a method table (CoreKmtb), selects one of its slots,
// makes the strategy's state and the two mirrored rings, and runs the slot's
// process function once or several times per internal block.
//
// Driving order (the engine instance): setal, prepr, optionally the exchange
// buffer, mode and length and start, then play with the unit's plan. Before selecting
// again: rlset (release set up) and rlini (release init); on release of the
// unit also clrfn and free_. Process calls never overlap set-up or release
// (the instance's processing lock).
#include <atomic>
#include <cstdint>

#include "engine/dsp/CoreKmtb.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/dsp/KernelPlan.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

// CoreKtim: a timing record of the engine instance: a start time and an
// accumulated time in milliseconds. The processing thread is the only
// writer; other readers load the accumulated time atomically, so neither
// side ever waits for the other.
struct CoreKtim {
  std::atomic<double> start{0.0};
  std::atomic<double> acc{0.0};
  static_assert(std::atomic<double>::is_always_lock_free);
};

class CoreKply {
 public:
  // CoreKply: fills the table; no slot (-1), alternative slot 20; the
  // capability triple {processor two-sample routines, 0, GPU description
  // other than "N/A"}; loads the GPU bridge through descr.
  CoreKply(CorePool* pool, CoreStrg name, CoreCudb* gpu, CoreBusx* bus, CoreSlot* opts);
  // ~CoreKply: releases what the selected slot still holds, then the rings.
  ~CoreKply();
  CoreKply(const CoreKply&) = delete;
  CoreKply& operator=(const CoreKply&) = delete;

  // descr: description: the GPU bridge's device text, or "N/A" when no
  // bridge is loaded or it reports no device.
  CoreStrg descr();
  // usabl: usable: slot i (0..26, checked by the caller) may run here:
  // sample-exact only with granularity 1, and its test (if any) passes.
  bool usabl(int32_t i, bool exact) const;
  // setal: set algorithm: selects slot s (with fallback), stores the sizes
  // and options and copies the slot's functions. Answers the block length
  // per call (or the host block limit when host-limited and smaller), -1 when
  // the block length b is below 1.
  int32_t setal(int32_t s, int32_t b, int32_t shortLen, int32_t padded, int32_t part,
                int32_t klen, int16_t bus0, int16_t bus1, int32_t hostLimit, bool exact,
                bool hostLimited, int32_t opt32, int16_t opt16a, int16_t opt16b,
                int16_t busSpec);
  // prepr: prepare: runs the slot's init, sizes and zeroes the rings, puts
  // the position at the ring unit, logs the sizes. False when init fails.
  bool prepr();
  // start: chain set-up: releases the previous set up, then runs the slot's
  // set up with the stored exchange buffer, mode and length (true without).
  bool start();
  // free_: returns the rings to the pool.
  void free_() noexcept;
  // rlset: release set up, when set up is done.
  void rlset();
  // rlini: release init of the selected slot (when it has one).
  void rlini();
  // clear: the selected slot's clear (history; with the flag the kernel too).
  void clear(bool flag);
  // clrfn: clear the function copies (no slot functions run afterwards).
  void clrfn() noexcept;

  // play: one sub-block of the unit by its plan (whose player this is): the
  // block's form says which of the instance's unit combinations the unit
  // takes part in (KernelPlan::Form); successive process calls cover its
  // frames. The bus indices hold during the calls only. Allocates nothing.
  void play(const KernelPlan& plan, const KernelPlan::Block& block);

  // Settings the engine instance makes.
  void setex(void* exch, uint16_t mode, int32_t exlen) noexcept {
    exch_ = exch;
    mode_ = mode;
    exlen_ = exlen;
  }
  void setsh(int16_t shared) noexcept { shared_ = shared; }
  // setsk: the share key (above 0: the player may share its work buffer with
  // players of the same key) and the divisor of the shared buffer's length.
  void setsk(int32_t key, int32_t divisor) noexcept {
    sharekey_ = key;
    divisor_ = divisor;
  }
  void setalt(int16_t alt) noexcept { alt_ = alt; }
  // setfv: the player's slot takes its element's fast-rate values.
  void setfv(uint8_t fast) noexcept { fast_ = fast; }

  // setmn: set mono: both channels play the left kernel (m != 0) or each
  // its own. The engine pair's slots first make the running state mono
  // needs (kc7mono), so the flag is raised only once the pair can play it.
  // Set-up only (it may allocate), like the other settings here.
  void setmn(uint8_t m);

  // The records every slot function receives.
  CoreKwst& ws() noexcept { return ws_; }
  CoreKdsc& kd() noexcept { return kd_; }
  const CoreKmtb& table() const noexcept { return table_; }
  const CoreKslt* selected() const noexcept { return slot_ >= 0 ? &table_[slot_] : nullptr; }

  const CoreStrg& name() const noexcept { return name_; }
  const CoreStrg& description() const noexcept { return desc_; }
  const uint8_t* caps() const noexcept { return caps_; }
  int16_t slot() const noexcept { return slot_; }
  int16_t alt() const noexcept { return alt_; }
  bool fastv() const noexcept { return fast_ != 0; }
  int16_t shared() const noexcept { return shared_; }
  int32_t sharekey() const noexcept { return sharekey_; }
  int32_t divisor() const noexcept { return divisor_; }
  bool fallback() const noexcept { return fallback_ != 0; }
  bool untimed() const noexcept { return untimed_ != 0; }
  bool setupDone() const noexcept { return setupDone_ != 0; }
  int32_t block() const noexcept { return block_; }
  int32_t position() const noexcept { return pos_; }
  int32_t ringUnit() const noexcept { return unit_; }
  int32_t ringSize() const noexcept { return size_; }
  int32_t allocated() const noexcept { return alloc_; }
  // ready: prepared and able to play: it holds the rings of its ring unit, or
  // its slot's own set-up asked for no rings (a slot that keeps its history
  // itself).
  bool ready() const noexcept { return ready_ != 0; }
  int32_t shortLen() const noexcept { return short_; }
  double* ringL() const noexcept { return ringL_.view(); }
  double* ringR() const noexcept { return ringR_.view(); }
  void* exchange() const noexcept { return exch_; }
  uint16_t mode() const noexcept { return mode_; }
  CorePool* pool() const noexcept { return pool_; }
  CoreCudb* gpu() const noexcept { return gpu_; }

 private:
  // run: covers n samples with process calls from the given pointers,
  // advancing them by each call; the timing is taken once around the loop.
  void run(double* inL, double* inR, double* outL, double* outR, const double* kL,
           const double* kR, int32_t n, int32_t cap, bool count, CoreKtim& ta, CoreKtim& tb);
  void call(double* inL, double* inR, double* outL, double* outR, const double* kL,
            const double* kR);
  // The forms of play (KernelPlan::Form).
  void playAlone(const KernelPlan& plan, const KernelPlan::Block& b);
  void playPower(const KernelPlan& plan, const KernelPlan::Block& b);
  void playChain(const KernelPlan& plan, const KernelPlan::Block& b);
  void playFade(const KernelPlan& plan, const KernelPlan::Block& b);
  void playFadeChain(const KernelPlan& plan, const KernelPlan::Block& b);
  void timeIn(CoreKtim& ta, CoreKtim& tb);
  void timeOut(CoreKtim& ta, CoreKtim& tb);

  CoreStrg name_;
  void* exch_ = nullptr;
  uint16_t mode_ = 3;
  int16_t shared_ = 0;
  int32_t sharekey_ = 0;
  int32_t divisor_ = 1;
  int16_t slot_ = -1;
  int16_t alt_ = 20;
  uint8_t fast_ = 0;  // the slot takes the fast-rate values
  int32_t block_ = 0;
  int32_t pos_ = 0;
  int32_t unit_ = 0;
  int32_t size_ = 0;
  int32_t wrap_ = 0;
  int32_t end_ = 0;
  int32_t short_ = 0;
  int32_t alloc_ = 0;
  int32_t exlen_ = 0;
  uint8_t fallback_ = 0;
  uint8_t untimed_ = 1;
  uint8_t held_ = 0;
  uint8_t ready_ = 0;
  uint8_t setupDone_ = 0;
  CoreKmtb table_;
  CoreKprc process_ = nullptr;
  CoreKini init_ = nullptr;
  CoreKrel relInit_ = nullptr;
  CoreKclr clear_ = nullptr;
  CoreKset setup_ = nullptr;
  CoreKrel relSetup_ = nullptr;
  CoreKwst ws_;
  CoreKdsc kd_;
  CoreSbuf ringL_;
  CoreSbuf ringR_;
  CorePool* pool_;
  CoreCudb* gpu_;
  [[maybe_unused]] CoreBusx* bus_;
  [[maybe_unused]] CoreSlot* opts_;
  CoreStrg desc_;
  uint8_t caps_[3] = {0, 0, 0};
};
