#pragma once
// CoreSrcv: block sample-rate converter. Runs a plan of the rate plan table
// (CoreRptb) over a whole block of doubles: every stage is an offline
// polyphase FIR (windowed sinc, Blackman raised to a power) applied by FFT
// overlap-save convolution; the four most recently used stages are cached, so
// the channels of one file and files of equal length reuse their kernels and
// spectra. An optional residual step applies one more ratio, as a further
// up-then-down stage or through the outside ratio resampler.
//
// Stage kinds: 0 up by U (outputs centred on their inputs); 1 down by M
// (centred decimation, output k = sum over s of h[s] x[kM + c - s]); 2 up U
// then down M, whose output k is the up-sampled point kM + M - 1, so it leads
// the centred result by (M - 1)/U input samples (the plan's shift undoes it).
//
// Sizes are computed in 64 bits; a stage whose buffers would pass
// kMaxSamples doubles is refused with CoreAnsx before anything is taken. One
// loader at a time; set-up only (it allocates), never on the audio path.
#include <cstdint>

#include "engine/dsp/CoreFftp.h"
#include "engine/dsp/CoreRptb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreVect.h"

// CoreSstg: one cached stage of a converter.
struct CoreSstg {
  bool active = false;
  uint16_t kind = 0;
  double inrate = 0;
  int32_t P = 0;
  int32_t U = 1;
  int32_t M = 1;
  int32_t N = 0;
  double outrate = 0;
  int64_t uplen = 0;
  int64_t outlen = 0;
  int32_t q = 0;
  int32_t o = 0;
  int32_t m = 0;
  int32_t D = 0;
  int32_t F = 0;
  int64_t acclen = 0;  // one phase's full convolution length (no buffer holds it whole)
  // An up-then-down stage may run split into U output phases and M input
  // phases (see CoreSrcv::splitStage): sub-filters of sm taps starting at
  // tap row nu0; D is then the sub-filters' transform size.
  bool split = false;
  int32_t sm = 0;
  int64_t nu0 = 0;
  CorePbuf spectra;  // P packed spectra of D doubles, one per phase
  CorePbuf acc;      // one phase's product and block of outputs, D doubles
  CorePbuf seg;      // one block's input window and spectrum, D doubles
  CorePbuf seq;      // a down stage's sum of the phases' spectra, D doubles
  CorePbuf out;      // the stage's output, outlen doubles
  CoreHndl<CoreFftp> plan;

  // empty: gives every buffer and the plan back; not active.
  void empty() noexcept;
};

class CoreSrcv {
 public:
  // Largest buffer of one stage, in doubles (512 MB).
  static constexpr int64_t kMaxSamples = int64_t{1} << 26;
  // Option word handed to the outside resampler.
  static constexpr uint32_t kTsOptions = 0x2200000;

  // CoreSrcv: four empty stage slots, residual factors 1 and 1, the filter
  // settings -1 (defaults) and no residual step.
  CoreSrcv(CoreHndl<CorePool> pool, CoreHndl<CoreRptb> table);
  ~CoreSrcv();
  CoreSrcv(const CoreSrcv&) = delete;
  CoreSrcv& operator=(const CoreSrcv&) = delete;

  // convt: convert a block of `count` samples from rate a with plan p (-1:
  // the plan find_ gives for a to rate). Gives the converted samples (the
  // converter's storage, or the input itself when nothing is converted) and
  // their count in `outn`; `rate` (the target on entry when p is -1) holds
  // the rate the plan's stages reached. A negative count is taken as 0.
  // Throws CoreAnsx when a stage is too large or the pool has no memory.
  double* convt(double* samples, int32_t count, int32_t& outn, double a, double& rate, int32_t p);

  // stage: the cached stage of this kind, input rate, factors and length,
  // built in the next round-robin slot when none matches.
  CoreSstg& stage(uint16_t kind, double x, int32_t U, int32_t M, int32_t N);
  // runst: run stage: filters `in` (the stage's N samples) into its output.
  void runst(CoreSstg& s, const double* in) noexcept;

  // Filter settings and residual step; owners write them before converting.
  int32_t ruf = 1;         // residual up factor
  int32_t rdf = 1;         // residual down factor
  int32_t klimit = -1;     // kernel length limit (-1: none)
  int32_t wexp = -1;       // window exponent (below 1: 10)
  int32_t cutoff = -1;     // cutoff in percent of the lower Nyquist (below 1: 100)
  int32_t rmode = -1;      // residual: -1 none, 0 one more stage, 1 outside resampler

  // builds: how many stages were built so far (cache misses).
  int32_t builds() const noexcept { return builds_; }
  const CoreSstg& slot(int32_t i) const noexcept { return *slots_.at(static_cast<uint32_t>(i)); }

 private:
  void build(CoreSstg& s, uint16_t kind, double x, int32_t U, int32_t M, int32_t N);
  // splitStage: decides whether an up-then-down stage (kernel centre c) runs
  // split into U x M sub-filters at the input rate over M; if so, sets its
  // split, sm, nu0 and D.
  static bool splitStage(CoreSstg& s, int64_t c) noexcept;
  // unpack: a packed spectrum of D doubles as split rows (D/2 + 1 real
  // parts, then D/2 + 1 imaginary parts); pack: back.
  static void unpack(const double* packed, double* split, int64_t D) noexcept;
  static void pack(const double* split, double* packed, int64_t D) noexcept;
  // runsplit: runst for a split stage.
  static void runsplit(CoreSstg& s, const double* in) noexcept;
  // Fewest sub-filter taps for which a stage runs split.
  static constexpr int64_t kMinSplitTaps = 16;
  // window: the D samples x[from + t], t < D, of the n samples at x, zero
  // outside them, into dst.
  static void window(const CoreSstg& s, const double* x, int64_t n, int64_t from, double* dst) noexcept;

  int16_t next_ = 0;
  CoreVect<CoreSstg> slots_;
  CoreVect<double> resid_;
  CoreHndl<CoreRptb> table_;
  CoreHndl<CorePool> pool_;
  int32_t builds_ = 0;
};
