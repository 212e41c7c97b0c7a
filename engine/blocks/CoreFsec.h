#pragma once
// CoreFsec: one channel's retunable equaliser filter section. Kinds: 0
// peaking, 1 low shelf and 2 high shelf (fixed slope, transposed direct
// form II), 3 low shelf and 4 high shelf with Q (direct form I), 5 the
// state-variable bell (CoreSvfz); any other kind builds no filter and passes
// its input to the output unchanged in every mode (plain, smoothed, warm-up
// and crossfade), in place or into a separate output.
//
// Every filter is kept twice. A change is applied to the running instance
// at once (setpr), glided in by per-sample coefficient smoothing (prsmo), or,
// with a warm-up time, designed into the idle instance, warmed up on the
// incoming signal and crossfaded in (the pending change; see chnge).
//
// Set-up allocates from the pool; processing allocates nothing. One
// processing thread; no lock. Input and output may be the same array.
#include <cstdint>

#include "engine/dsp/CoreBiqd.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreSvfz.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreFsec {
 public:
  enum Fade : int32_t { kIdle = 0, kWarming = 1, kFading = 2 };

  // CoreFsec: an empty section on `pool`; `tag` goes to its biquads.
  CoreFsec(CoreHndl<CorePool> pool, int32_t tag);
  CoreFsec(const CoreFsec&) = delete;
  CoreFsec& operator=(const CoreFsec&) = delete;

  // setup: builds both instances of `kind` at `rate` (Hz) with the smoothing
  // time T and the warm-up time W (microseconds). A warm-up time above 0
  // turns the crossfade on: warm-up of W, then a fade over T - W (0 when W
  // exceeds T). A negative T counts as 0. Returns 0.
  int32_t setup(int32_t rate, int32_t kind, double T, double W);
  // setrt: a new sample rate; biquads are designed for it at their next
  // setpr, state-variable instances are cleared and re-rated at once.
  void setrt(int32_t rate) noexcept;
  // setpr: designs instance i (0 or 1) for frequency f (Hz, held within
  // 0 .. rate / 2; the state-variable filter within 1 Hz .. 0.49 rate), Q
  // (at least 0.01) and gain g (dB), and restarts its filter from silence.
  void setpr(int32_t i, double f, double q, double g) noexcept;
  // chnge: a change by the owners' rule: with the crossfade on it waits as
  // the pending change (a later one overwrites it), else setpr on the active
  // instance.
  void chnge(double f, double q, double g) noexcept;

  // procs: the block with the designed coefficients (a pending change is
  // designed into the active instance at the block start, no fade).
  void procs(const double* in, double* out, int32_t frames) noexcept;
  // prsmo: the block with per-sample coefficient smoothing, or with the
  // crossfade when it is on.
  void prsmo(const double* in, double* out, int32_t frames) noexcept;

  int32_t rate = 0;
  int32_t active = 0;
  int32_t target = 0;
  int32_t kind = -1;
  CoreHndl<CoreBiqd> bq[2];
  CoreHndl<CoreSvfz> sv[2];
  CoreSvfz::State svs[2];
  CoreHndl<CorePool> pool;
  CoreHndl<CoreDlym> bypass;
  uint8_t enabled = 0;
  uint8_t xfade = 0;
  uint8_t pending = 0;
  int32_t fadelen = 0;
  int32_t warmlen = 0;
  int32_t warmleft = 0;
  int32_t fadepos = 0;
  int32_t tag = 0;
  CorePbuf fade;  // fadelen values rising from 0 to 1
  double pfreq = 0.0, pq = 0.0, pgain = 0.0;
  int32_t state = kIdle;

 private:
  bool biquad() const noexcept { return kind >= 0 && kind <= 4; }
  bool filtered() const noexcept { return biquad() || kind == 5; }
  bool formI() const noexcept { return kind == 3 || kind == 4; }
  // tick: one sample through instance i with its designed coefficients.
  double tick(int32_t i, double x) noexcept;
  // run: instance i over n samples (designed coefficients).
  void run(int32_t i, const double* in, double* out, int32_t n) noexcept;
  void copy(const double* in, double* out, int32_t n) noexcept;
  // unfiltered: the block of a kind without a filter, in any mode.
  void unfiltered(const double* in, double* out, int32_t frames) noexcept;
  void machine(const double* in, double* out, int32_t n, bool crossfade) noexcept;
};
