#pragma once
// CoreFfit: the section fitter of one kernel entry of a hybrid filter. It
// renders the entry's current FIR kernel (row 0 of its CoreVfir), measures
// its magnitude response on an analysis band, finds the peak (or, for the
// Q shelves, the shelf midpoint) and the half-gain frequency, and designs one
// CoreFsec per audio channel plus an analysis section with that frequency
// and gain. The section's Q is then searched over the following blocks, in
// bursts, until the section's half-gain bandwidth matches the kernel's.
// With a scope, every design publishes the section's magnitude response
// (series 1, over the bin frequencies of series 0).
//
// The fitter filters the audio with its channel sections and supplies its
// reference kernel and its section impulse response, from which the engine
// builds a correction FIR.
//
// Modes: 0 fit and correct; 1, 2, 3 sections only; 2 and 3 take frequency
// and gain from the frequency and gain maps; 3 runs the channel sections at
// the oversampled rate; above 3 bypass (a delay in place of the sections, a
// scaled impulse in place of the kernel).
//
// setup allocates; setcv, refit, qstep, procs, firrf and iirim allocate
// nothing. One thread at a time; no lock.
#include <cstdint>

#include "engine/blocks/CoreFmag.h"
#include "engine/blocks/CoreFsec.h"
#include "engine/blocks/CoreVfir.h"
#include "engine/blocks/XyDisplay.h"
#include "engine/blocks/XyScope.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreFfit {
 public:
  // Settings: what setup takes (an entry document's keys, in samples where
  // the key is in seconds).
  struct Settings {
    int32_t channels = 2;
    int32_t rate = 48000;            // the sections' and the analysis' rate
    int32_t kind = 0;                // section kind (CoreFsec)
    CoreHndl<CoreVfir> engine;       // the entry's kernel engine (row 0 loaded)
    int32_t klen = 0;                // kernel length, samples
    int32_t asize = 0;               // analysis size (a power of two)
    int32_t gainc = 0, freqc = 0;    // gain and frequency coordinate numbers
    double gainprec = 0.0;           // smallest significant |2g - 1|
    double gainzero = 0.0;           // gain value that means 0 dB (0: none)
    double lofreqprec = 0.0;         // lowest frequency value analysed as is
    double defq = 0.707;             // Q search start
    int32_t switchc = -1;            // switch coordinate; negative: none
    double epochs = 0.0;             // search iterations per sample
    double errorpc = 0.0;            // search tolerance, fraction of the peak frequency
    double qstep = 0.1;              // search step
    int32_t epochsblock = 0;         // burst threshold
    int32_t offset = 0;              // the kernels' offset, samples
    double hpf = 0.0, lpf = 0.0;     // analysis band, Hz (lpf <= 0: 22050)
    double guard = 0.0;              // largest Q (15 when not > 0)
    double reffreq = 0.0;            // normalisation frequency (1000 when not > 0)
    double smooth = 0.0, grace = 0.0;  // section smoothing and warm-up, µs
    CoreStrg listening = CoreStrg("NULL");
    CoreStrg freqmap = CoreStrg("NULL");
    CoreStrg gainmap = CoreStrg("NULL");
    XyScope xy;                      // the response display (empty: none)
    int32_t xydim = 0;               // display points (half the display transform)
  };

  CoreFfit(CoreHndl<CorePool> pool, int32_t index);
  CoreFfit(const CoreFfit&) = delete;
  CoreFfit& operator=(const CoreFfit&) = delete;

  // setup: builds the sections, measures the neutral kernel (every
  // coordinate at 0.5) for the normalisation: 1 / its magnitude at the first
  // bin above the reference frequency (1 without such a bin or when that
  // magnitude is 0). Returns the section latency (0), or -1 when the
  // analysis band holds no bin or the analysis size is not a power of two.
  int32_t setup(const Settings& s);
  // clear: releases every owned object.
  void clear();

  // setcv: parameter k (0-based) := x (0..1); k below the coordinate count
  // is a kernel coordinate, k equal to it the listening selector. With
  // `record`, a changed value marks the fitter changed.
  void setcv(int32_t k, double x, bool record) noexcept;
  // refit: when changed, re-derives frequency and gain from the kernel,
  // designs the sections and starts a Q search.
  void refit() noexcept;
  // dsgn: every section := (frequency Hz, gain dB, Q); with a scope, the
  // analysis section's magnitude response (flat in the bypass) is published.
  void dsgn(double f, double gdb, double q) noexcept;
  // anlyz: the analysis buffer's magnitudes times x; peak (or shelf
  // midpoint) frequency, its gain and the half-gain frequency (-1: none).
  // Returns the bin found, or -1.
  int32_t anlyz(double x, double& f, double& g, double& half) noexcept;
  // qsrch: up to n + 1 search iterations from Q with step; true when the
  // search ended.
  bool qsrch(int32_t n, double e, double& step, double& q) noexcept;
  // qstep: counts frames and runs a burst when due; true when a search
  // finished in this call (the sections then carry the found Q).
  bool qstep(int32_t frames) noexcept;
  // procs: channel c (c < channels) in place through section c (or the
  // bypass delay in the bypass modes).
  void procs(double* const* ch, int32_t frames) noexcept;
  // firrf: the reference kernel into out[0 .. n): the current kernel, or in
  // the bypass modes an impulse of 1 / normalisation at the offset.
  void firrf(double* out, int32_t n) noexcept;
  // iirim: asize samples of buf through the analysis section (started from
  // silence), or through the bypass delay in the bypass modes.
  void iirim(double* buf) noexcept;
  // setmd: the engine's listening mode; re-rates the channel sections and
  // marks the fitter changed.
  void setmd(int32_t a) noexcept;
  // rendr: the current kernel into the analysis buffer.
  void rendr() noexcept;

  // dB and lin: the level conversions of the fitter.
  static double dB(double x) noexcept;
  static double lin(double d) noexcept;

  int32_t channels = 0;
  int32_t baserate = 0;
  int32_t ovsrate = 0;
  int32_t asize = 0;
  int32_t offset = 0;
  int32_t latency = 0;
  int32_t index = 0;
  int32_t coordcount = 0;
  int32_t mode = 0;
  int32_t reqmode = 0;
  int32_t listening = 0;
  uint8_t changed = 0;
  uint8_t pending = 0;   // Q search pending
  uint8_t boost = 0;
  double normalisation = 1.0;
  double peakgain = 0.0, peakfreq = 0.0, halffreq = -1.0;
  double frequency = 0.0, gain = 0.0, q = 0.0;  // the sections' design
  double searchq = 0.0, searchstep = 0.0;
  double mapped[6] = {0, 0, 0, 0, 0, 0};
  CoreVect<double> freqs, mags;  // the analysis band's bins
  CoreHndl<CoreAbuf> abuf;       // analysis buffer (1 channel, asize)

 private:
  // walk: from bin i in direction dir the first bin below (boost) or above
  // (cut) level t; on leaving the band the other direction; -1 when none.
  int32_t walk(int32_t i, double t) const noexcept;
  // anresp: n samples of buf in place through the analysis section as last
  // designed, started from silence.
  void anresp(double* buf, int32_t n) noexcept;
  void sections(int32_t rate) noexcept;

  CoreHndl<CorePool> pool;
  Settings set;
  int32_t count = 0;  // channel sections + 1
  int32_t counter = 0;
  int32_t direction = -1;
  double exponent = 1.0;
  double gainv = 0.0, freqv = 0.0;
  double afreq = 0.0, aq = 0.0, again = 0.0;  // the analysis section's design
  CoreVect<CoreHndl<CoreFsec>> secs;
  CoreHndl<CoreFmag> analyser;
  CoreHndl<CoreDlym> bypass;
  CoreVect<double> last;
  CoreVect<double> tables[4];  // listening values, frequency map, gain map
  XyDisplay xy;  // the section's response display
};
