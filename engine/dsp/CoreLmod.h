#pragma once
// CoreLmod: the monitoring crossfader. On command it crossfades the output of
// the engine (or of one processor module instance) to a monitoring signal and
// back: mode 10 the latency-aligned dry input, 5 the aligned dry input minus
// the output, 6 the mid of the output, 7 the side of the output; mode 0 is the
// normal output. A hold (raised while a program loads) drives it to mode 10
// until the hold runs out or every request has been released. A command for
// the normal output while waiting for the fade-in returns to idle.
//
// Real time: the per-block calls run on the owner's audio thread, never
// allocate and never wait for a lock. Buffers are sized at set-up for the
// largest block announced; of a longer block only that many samples are
// captured (the rest crossfade against a silent dry signal and keep their
// accumulated output), so owners cut longer host blocks into sub-blocks of at
// most maxbl() samples.
// The hold bookkeeping is shared with the settings thread under the
// crossfader's lock, which the audio thread only tries: when the settings
// thread holds it, the block's hold step is taken on the next block.
#include <atomic>
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMbox.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreLmod {
 public:
  enum State : int32_t { kIdle = 0, kWait = 1, kFadeIn = 2, kMonitor = 3, kChange = 4 };
  enum Mode : int32_t { kNormal = 0, kDiff = 5, kMid = 6, kSide = 7, kDry = 10 };

  CoreLmod() = default;
  CoreLmod(const CoreLmod&) = delete;
  CoreLmod& operator=(const CoreLmod&) = delete;

  // setup: pool, latency, fade length (samples), hold factor (> 0 enables
  // the state mailbox), name, and the largest block the owner will pass.
  // Builds both delay sets, the dry capture and the carry, and the fade
  // table; idle, no hold. Set-up time only (allocates).
  void setup(CoreHndl<CorePool> pool, int32_t latency, int32_t fade, int32_t holdfactor, CoreStrg name,
             int32_t maxblock);
  // prepr: set both delay sets to the latency and reload the wait. Owners
  // call it after cmmnd reports a start. Allocates only when the latency
  // exceeds every latency given before.
  void prepr(int32_t latency);
  // Spare: delay sets built ahead for a longer latency.
  struct Spare {
    CoreHndl<CoreDlym> a, b;
  };
  // spare: new delay sets able to hold `latency`. Reads only what set-up
  // fixed, so an owner may build them while its blocks run; allocates.
  Spare spare(int32_t latency) const;
  // adopt: takes the spare's sets in place of the current ones, at the
  // current delay (they start silent), and leaves the old ones in `s` for the
  // owner to release later. Never allocates; the owner keeps its audio thread
  // out meanwhile. A later prepr up to the spare's latency allocates nothing.
  void adopt(Spare& s) noexcept;
  // cmmnd: one step of the state machine for mode command m; true only when
  // it leaves the idle state.
  bool cmmnd(int32_t m) noexcept;
  // stage: engine path, before the engine processes the block: counts down,
  // captures the inputs (float or double by `dbl`; `inchans` 1 captures one
  // channel, otherwise 2) and, when not replacing, moves the outputs into the
  // carry and zeroes them. False while monitoring a mode that does not use
  // the output (the engine may skip its processing), true otherwise.
  bool stage(void* const* inputs, void* const* outputs, int32_t count, bool replacing, bool dbl,
             int32_t inchans) noexcept;
  // apply: engine path, after the engine has processed the block: the
  // crossfade in states 2..4 and, when not replacing, the carry added back in
  // states 1..4.
  void apply(void* const* outputs, int32_t count, bool replacing, bool dbl) noexcept;
  // captr: module path (double stereo): counts down and captures both
  // channels; false as stage.
  bool captr(const double* left, const double* right, int32_t count) noexcept;
  // xfadd: the per-sample crossfade of the outputs towards the monitoring
  // signal (float and double outputs).
  void xfadd(double* const* outputs, int32_t count) noexcept;
  void xfadd(float* const* outputs, int32_t count) noexcept;
  // addbk: add the carry into the outputs.
  void addbk(double* const* outputs, int32_t count) noexcept;
  void addbk(float* const* outputs, int32_t count) noexcept;

  // hldrq: raise a hold (settings thread); returns the request's ticket.
  int32_t hldrq() noexcept;
  // hldrl: release a hold request; a stale ticket changes nothing.
  void hldrl(int32_t ticket) noexcept;

  int32_t state() const noexcept { return state_; }
  int32_t activemode() const noexcept { return active_; }
  int32_t othermode() const noexcept { return other_; }
  int32_t maxbl() const noexcept { return maxblock_; }
  bool holding() const noexcept { return holdmirror_.load(std::memory_order_acquire); }
  int32_t holdsdone() noexcept;
  // mailbox: the posted state, for other threads (only with a hold factor).
  const CoreHndl<CoreMbox>& mailbox() const noexcept { return mbox_; }

 private:
  template <class T>
  void xfaddT(T* const* outputs, int32_t count) noexcept;
  template <class T>
  void addbkT(T* const* outputs, int32_t count) noexcept;
  template <class T>
  void carryT(T* const* outputs, int32_t count) noexcept;
  void countdn(int32_t count) noexcept;
  bool needsrun() const noexcept;
  void post() noexcept;
  int32_t fit(int32_t count) const noexcept { return count < maxblock_ ? (count > 0 ? count : 0) : maxblock_; }

  CoreHndl<CorePool> pool_;
  CoreHndl<CoreDlym> dlyA_;  // aligns the dry signal for the active mode
  CoreHndl<CoreDlym> dlyB_;  // aligns the dry signal for the other mode
  CoreAbuf dry_;             // dry input of the current block
  CoreAbuf carry_;           // prior output content in accumulate mode
  CoreVect<double> fade_;    // falling linear fade table
  int32_t holdcnt_ = 0;      // command steps left in the current hold
  int32_t holdlen_ = 0;
  int32_t waitcnt_ = 0;
  int32_t waitlen_ = 1;
  int32_t fadecnt_ = 0;
  int32_t fadelen_ = 0;
  int32_t lastfade_ = 0;
  int32_t fadepos_ = 0;
  int32_t fadedir_ = 1;
  int32_t channels_ = 2;
  int32_t holdsdone_ = 0;
  int32_t holdreqs_ = 0;
  int32_t holdfactor_ = 0;
  int32_t maxblock_ = 0;
  uint8_t postflag_ = 0;
  uint8_t holdflag_ = 0;
  uint8_t postdue_ = 0;      // a post the mailbox lock refused, retried next step
  int32_t state_ = kIdle;
  int32_t active_ = kNormal;
  int32_t other_ = kNormal;
  CoreHndl<CoreMbox> mbox_;
  CoreSema lock_;            // hold flag, counter, completed count, requests
  std::atomic<bool> holdmirror_{false};
  CoreStrg name_;
};
