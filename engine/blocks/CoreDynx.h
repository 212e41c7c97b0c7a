#pragma once
// CoreDynx: the dynamics engine behind the compressors, dynamic equalisers,
// sampled clippers and the saturator. A processor configures it once from its
// key texts and constants, maps its controls into it on every parameter
// change (each update recomputes every derived value from scratch) and runs
// one block loop per block.
//
// Every continuously controlled quantity has a value-table slot k (0..64):
// configuration parses slot k's ';'-separated text into value table k, and
// each update maps the control for that slot (0..1) through the table into
// current value k (linear interpolation, or nearest entry for stepped
// quantities; an empty table maps to 0).
//
// Slots: 0 threshold dB, 1 ratio, 2 attack ms, 3 release ms, 6 makeup dB,
// 7 mix %, 8 sidechain high-pass Hz (band low edge), 9 lookahead ms,
// 10 listen mode, 11 sensitivity, 12/13 internal/external sidechain gain dB,
// 23/24 auto-gain smoother times, 25 output gain, 32-35 hold times and
// factors, 51/52 band high edge and widening; 14-22, 26-31 and 36-50 belong to
// the curve-driven operations.
//
// Configuration allocates (from the pool and the heap); updates and block
// loops allocate nothing. One processing thread; no lock.
#include <cstdint>

#include "engine/blocks/CoreDenv.h"
#include "engine/blocks/CoreEnvl.h"
#include "engine/blocks/CoreLkrp.h"
#include "engine/blocks/XyScope.h"
#include "engine/dsp/CoreAdaa.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreIirf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreDynx {
 public:
  static constexpr int32_t kSlots = 65;

  // Compressor configuration (confg). Texts are the value-table texts by
  // slot; slots the compressor does not read are ignored.
  struct Comp {
    int32_t rate = 48000;
    const CoreVect<double>* aweights = nullptr;  // attack weights (1.0 beyond the list)
    const CoreVect<double>* rweights = nullptr;  // release weights (1.0 beyond the list)
    const CoreVect<double>* eweights = nullptr;  // envelope weights: one detector each
    CoreStrg text[kSlots];
    int32_t lookahead = 0;   // samples at the engine rate
    int32_t order = 0;       // sidechain filter order
    bool chmix = false;      // sidechain mixes two channels
    int32_t delaych = 1;     // lookahead delay channels
    bool autogain = false, drivecomp = false;
    int32_t agmode = 0;
    bool meterinv = false, rms = false, tscale = false, hold = false;
    double holdsec = 0.0;
    bool groups[6] = {};  // slots 36, 37, 38-39, 40-42, 43-44, 45-46
    int32_t metermode = 0;
    bool nodet = false;
  };
  // Dynamic-equaliser configuration (cfdeq).
  struct Deq {
    int32_t rate = 48000;
    const CoreVect<double>* eweights = nullptr;
    CoreStrg text[kSlots];
    int32_t lookahead = 0;
    bool listenthru = false;
    int32_t delaych = 3;
    double meterconst = 0.0;
    bool meterinv = false, rms = false, tscale = false, hold = false;
    double holdsec = 0.0;
    bool band = false;
    int32_t order = 0;
  };

  // Sampled-clipper configuration (cfclp). Texts by slot: 1, 0, 6, 7, 10,
  // 26, 25 as number lists; 27 (absent: 0; present: mid/side on), 28 (1),
  // 29 (0), 31 (0), 47 (1), 49 (0), 50 (0).
  struct Clip {
    int32_t rate = 48000;
    bool driveaudio = false;
    CoreStrg text[kSlots];
    bool automakeup = false;
    double driveoffset = 0.0;  // dB
    bool curvescale = false, curveout = false;
    uint8_t optb = 0;
    bool ceilext = false, adaaon = false;
    int32_t shapermode = 0;  // the shaper's table selector; 0 and 3 prepare it
    int32_t shaperprep = 0;  // the shaper's preparation order
    bool prefilter = false;
  };

  explicit CoreDynx(CoreHndl<CorePool> pool);
  ~CoreDynx() { clear(); }
  CoreDynx(const CoreDynx&) = delete;
  CoreDynx& operator=(const CoreDynx&) = delete;

  // clear: releases every owned object and table (the engine is then empty).
  void clear() noexcept;

  void confg(const Comp& c);
  void cfdeq(const Deq& c);
  // setbd: attaches two curve trees to detector i (grown if needed; the
  // nodes belong to its curve list, where scfbuild put them) and a knee width
  // (soft mode when it is not 0). A null tree leaves the detector driven by
  // its own coefficients.
  void setbd(int32_t i, CoreEnvl* atree, CoreEnvl* rtree, double knee);
  // cfenv: the auto-gain smoother's times (slots 23 and 24).
  void cfenv(const CoreStrg& attack, const CoreStrg& release);

  // updcp: compressor update: threshold, ratio, attack, release, makeup, mix,
  // high-pass, lookahead, balance (unmapped), listen, then the four hold
  // controls.
  void updcp(const double* c) noexcept;
  // upddq: dynamic-equaliser update: threshold, ratio, attack, release,
  // sensitivity, internal and external sidechain gain, lookahead, listen,
  // internal sidechain switch (on above 0.5), four hold controls, band low
  // edge, band high edge, band widening.
  void upddq(const double* c) noexcept;
  // updbd: re-interpolates detector i's trees with controls [a, c] and [b, d]
  // and turns their times into coefficients. A detector without trees is
  // left unchanged.
  void updbd(int32_t i, double a, double b, double c, double d, double ascale, double rscale) noexcept;

  // pcomp: the compressor loop (sidechain rows A and B, delay-input base,
  // output base, n channels).
  void pcomp(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t dbase, int32_t obase, int32_t B,
             int32_t n) noexcept;
  // pjcmp: the dynamic-equaliser loop (delay-input base, processed row,
  // external sidechain row, n channels).
  void pjcmp(double* const* in, double* const* ch, int32_t frames, int32_t dbase, int32_t prow, int32_t xrow,
             int32_t n) noexcept;
  // pclip: pjcmp with band filters on the detector input and the amount from
  // the working curve.
  void pclip(double* const* in, double* const* ch, int32_t frames, int32_t dbase, int32_t prow, int32_t xrow,
             int32_t n) noexcept;

  // Where the curve pictures go: series 0 the grid, series 1 the working
  // curve (the processor binds it to an XY-scope buffer; empty: none).
  using Scope = XyScope;

  // cfclp: configures the sampled clipper; returns 3 when it made the
  // anti-aliased shaper, else 0.
  int32_t cfclp(const Clip& c);
  // updcl: sampled-clipper update. c[0..12]: mix, morph position, makeup,
  // threshold, listen, drive, output gain, mid/side balance, modulation
  // factor, curve mode, knee, curve drive scale, final gain; c[13]: the
  // control of slot 50. With the curve output flag, *result (when given)
  // receives the curve's gain reduction at the threshold.
  void updcl(const double* c, double* result) noexcept;
  // updst: saturator update: threshold, morph position, attack, release,
  // makeup, mix, listen. Grows detector 0 when there is none (allocates
  // then, once).
  void updst(const double* c);

  // setcv: builds the gain-curve set (configuration time; allocates): the
  // breakpoints (input dB), one curve text per curve (gains in dB, one per
  // breakpoint; a shorter text is padded with its last value, an empty or
  // "NULL" text is flat 0 dB), one threshold offset per curve (missing ones
  // read 0), the positions 0..1 ("NULL" spreads the curves evenly), the
  // scope and the option bytes C and D. Every curve is resampled onto a
  // uniform grid from the first to the last breakpoint.
  void setcv(const CoreStrg& breakpoints, const CoreVect<CoreStrg>& curvetexts, const CoreStrg& offsets,
             const CoreStrg& positions, Scope scope, uint8_t c, uint8_t d);
  // mrpcv: blends the two curves whose positions enclose x into the working
  // curve and threshold offset (beyond the ends the end pair extrapolates;
  // equal neighbouring positions take the lower curve). Only as many curves
  // as both the curve and the position lists hold take part; fewer than two:
  // nothing.
  void mrpcv(double x) noexcept;
  // curvedb: the working curve's gain (dB) at input level x (dB).
  double curvedb(double x) noexcept;
  // updrc: raw-compressor update from 26 controls: threshold, morph
  // position, attack, release, makeup, mix, high-pass, lookahead, balance
  // (unmapped), listen, output gain, fixed auto-gain factor, four hold
  // controls, detector blend, exponent, midpoint, two offsets, level scale,
  // mid/side balance, parallel, delay mix, curve mode.
  void updrc(const double* c) noexcept;

  // prawc: the raw compressor loop on n channels (sidechain rows A and B,
  // delay-input base, output base). With mid/side active and delay-input base
  // 0 channels 0 and 1 are split; channel k's returned part goes through
  // work channel obase + 4 + k and delay channel obase + n + k.
  void prawc(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t dbase, int32_t obase, int32_t B,
             int32_t n) noexcept;
  // prawm: one channel, no ramp, the curve may raise the level.
  void prawm(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
             int32_t B) noexcept;
  // prawb: one channel, ceiling limiter at full scale (makeup as drive).
  void prawb(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
             int32_t B) noexcept;
  // prawf: one channel, limiter at the threshold, brought back to full scale.
  void prawf(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
             int32_t B) noexcept;

  // clphalf: the sampled-clipper stage on two channels in place; half 1
  // leaves negative samples, -1 non-negative ones, anything else none.
  void clphalf(double* const* ch, int32_t frames, int32_t half) noexcept;
  // pclps: the anti-aliased shaper stage on two channels in place.
  void pclps(double* const* ch, int32_t frames) noexcept;
  // pclpz: the clipper's meters only (nothing written).
  void pclpz(double* const* ch, int32_t frames, int32_t half) noexcept;
  // psatu: the saturator loop (level row, input row, output row); polarity
  // 0 processes negative samples, otherwise non-negative ones, in the
  // half-wave listen modes.
  void psatu(double* const* in, double* const* ch, int32_t frames, int32_t lrow, int32_t irow, int32_t orow,
             int32_t polarity) noexcept;

  // det: detector i (grows the list when i is beyond it; allocates then).
  CoreDenv& det(int32_t i);
  int32_t detectors() const noexcept { return ndet_; }
  CoreVect<double>& table(int32_t k) noexcept { return *tables.at(static_cast<uint32_t>(k)); }
  double& cur(int32_t k) noexcept { return *current.at(static_cast<uint32_t>(k)); }

  static double todb(double v) noexcept;
  static double lin(double x) noexcept;

  // Settings.
  uint8_t chmix = 0, intsc = 0, listenthru = 0, autogain = 0, drivecomp = 0;
  uint8_t driveaudio = 0, curveout = 0, automakeup = 0, curvescale = 0, ceilext = 0, shapertab = 0, adaaon = 0;
  uint8_t meterinv = 0, msOn = 0, rms = 0, tscale = 0, hold = 0, band = 0;
  uint8_t groups[6] = {};
  uint8_t nodet = 0;
  // Scalars.
  double rate = 0.0, slope = 0.0;
  double makeup = 1.0, outgain = 1.0, finalgain = 1.0, drive = 1.0, ceilgain = 1.0, curvecomp = 1.0, msret = 1.0;
  double mix = 1.0, dry = 0.0;
  double w1 = 0.5, w2 = 0.5;          // sidechain channel weights
  double intgain = 1.0, extgain = 1.0;
  double sensnorm = 1.0;              // 1 / first sensitivity value
  double mingain = 1.0, maxgain = 1.0, lastcurve = 0.0, amount = 0.0, detpeak = 0.0;
  double agfixed = 1.0;
  double meterexp = 0.0;
  double msw[4] = {1.0, 1.0, 1.0, 1.0};
  double parw[2] = {1.0, 0.0};
  double invthresh = 1.0;
  // The listen modes (value 10): what a block loop outputs instead of its
  // result. Each loop serves the ones it knows; any other mode is the result.
  static constexpr int32_t kListenDetector = 1;   // the detector's input
  static constexpr int32_t kListenDelta = 2;      // what the processing takes away
  static constexpr int32_t kListenProcessed = 3;  // the processed channels alone (dynamic equaliser)
  static constexpr int32_t kListenPositive = 4;   // only non-negative samples processed
  static constexpr int32_t kListenNegative = 5;   // only negative samples processed
  static constexpr int32_t kListenInput = 100;    // the (delayed) input unchanged
  int32_t holdlen = 0, order = 0, listen = 0, curvemode = 0, agmode = 0, msActive = 0, metermode = 0, shapermode = 0;
  // Owned tables and objects.
  CoreVect<CoreVect<double>> tables;
  CoreVect<double> current;
  CoreVect<CoreVect<double>> curves;  // resampled curves
  double actl[2] = {0.0, 0.0};        // attack-tree controls
  double rctl[2] = {0.0, 0.0};        // release-tree controls
  CoreHndl<CoreDlym> delay, drydelay;
  CoreHndl<CoreLkrp> ramp;
  CoreHndl<CoreIirf> hpf, lpf;
  CoreHndl<CorePool> pool;
  CoreDenv smoother;  // the auto-gain smoother
  Scope scope;
  uint8_t optb = 0, optc = 0, optd = 0;  // option bytes B (stored), C and D
  int32_t ncurves = 0;         // curves that take part in the morph
  double flatg = 0.0;          // the working curve's first value (dB)
  double flatx = 0.0;          // the level (dB) up to which it keeps that value
  CoreHndl<CoreAdaa> adaa;
  // The per-sample hook of the clipper stages: called with the sample's
  // place, its channel and its new value (it may rewrite the sample).
  void (*hook)(void* ctx, double* place, int32_t channel, double value) = nullptr;
  void* hookctx = nullptr;

 private:
  void common(int32_t rate, const CoreVect<double>* eweights, int32_t lookahead, int32_t delaych, int32_t r);
  void parse(int32_t k, const CoreStrg& text);
  void detectorsUpdate(bool weighted) noexcept;
  void holdUpdate(const double* c) noexcept;
  void rampUpdate() noexcept;
  double detect(double x) noexcept;
  double detectRaw(double x) noexcept;
  void rawDetectors() noexcept;
  void slopes() noexcept;
  double autogainOf(double g) noexcept;
  void msSplit(double* const* ch, int32_t i, double& r0, double& r1) noexcept;
  void msUpdate(double control) noexcept;
  double clipGain(double v, double& level) noexcept;
  template <int Mode>
  void raw1(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
            int32_t B) noexcept;
  template <bool Raw>
  void dyneq(double* const* in, double* const* ch, int32_t frames, int32_t dbase, int32_t prow, int32_t xrow,
             int32_t n) noexcept;

  CoreVect<CoreDenv*> dets_;  // heap detectors, owned
  int32_t ndet_ = 0;
};
