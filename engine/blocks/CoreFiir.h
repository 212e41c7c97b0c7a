#pragma once
// CoreFiir: the hybrid filter engine. One section fitter (CoreFfit) per
// kernel entry filters the audio with recursive sections of no latency; a
// correction FIR, the normalised convolution of the entries' kernels minus
// the impulse response of the cascaded sections, is convolved with the input
// and added, so that the sum reproduces the FIR response from sample `start`
// on. Around this: an optional mid/side split with a bypass share, optional
// oversampling of the sections (mode 3), listening modes, a selectable
// correction length and fade windows on the correction kernel. With a
// scope, the magnitude response the engine plays is published whenever it
// changes (series 1, over the bin frequencies of series 0).
//
// Set-up (setch, the fitters' setup, confg) and length changes (updte)
// allocate; procs allocates nothing and rebuilds the correction only in
// blocks in which a Q search finished. Blocks must be exactly B frames. One
// thread at a time; no lock.
#include <cstdint>
#include <vector>

#include "engine/blocks/CoreFfit.h"
#include "engine/blocks/XyDisplay.h"
#include "engine/blocks/XyScope.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreFftp.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/dsp/CoreScnv.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreFiir {
 public:
  // Config: what confg takes.
  struct Config {
    bool active = false;   // correction, delays and mid/side on
    bool ms = false;       // mid/side split on
    CoreStrg lengths = CoreStrg("NULL");    // correction lengths, seconds
    CoreStrg listening = CoreStrg("NULL");  // listening values
    CoreStrg widths = CoreStrg("NULL");     // mid/side widths (-1 .. 1)
    double offset = 0.0, fadein = 0.0, fadeout = 0.0;  // seconds
    int32_t B = 0;                          // correction block
    int32_t maxbuffer = 0, hint = 0;        // the correction convolvers' settings
    CoreHndl<CoreOvsm> ovsm;                // oversampler of the sections (or none), context = the engine
    int32_t ovslat = 0;                     // its latency at the base rate
    int32_t factor = 0;                     // oversampling factor
    XyScope xy;                             // the response display (empty: none)
    int32_t xydim = 0;                      // display points (half the display transform)
  };

  explicit CoreFiir(CoreHndl<CorePool> pool);
  CoreFiir(const CoreFiir&) = delete;
  CoreFiir& operator=(const CoreFiir&) = delete;
  ~CoreFiir();

  // setch: channels, kernel rate and entry count; creates the fitters.
  void setch(int32_t channels, int32_t rate, int32_t entries);
  // fitter: entry i's fitter.
  CoreFfit& fitter(int32_t i) { return **fitters.at(static_cast<uint32_t>(i)); }
  // confg: after the fitters are set up; the engine latency in samples, or
  // -1 (with `why` set) when the configuration cannot run: an offset sum
  // outside 0 .. NA - 1, fewer than B response samples from `start` on, or
  // a convolver that refuses B.
  int32_t confg(const Config& c, const char** why);
  // setln: correction length of L seconds (at least B, at most NA - start);
  // new convolvers with a zero kernel.
  void setln(double L);
  // updte: the engine's correction length, listening and width selectors
  // (0..1).
  void updte(double a, double b, double c);
  // rbcor: rebuilds the correction kernel and loads it.
  void rbcor() noexcept;
  // procs: one block of B frames of every channel in place.
  void procs(double* const* ch, int32_t frames) noexcept;
  // ovscb: the oversampler's block callback (context: the engine).
  static int32_t ovscb(void* context, double** ch, int32_t n);

  int32_t channels = 0, rate = 0, entries = 0, NA = 0;
  int32_t offsetsum = 0, LC = 0, goffset = 0, LI = 0, LO = 0, start = 0, B = 0;
  int32_t mode = 0;
  double G = 1.0;
  uint8_t correcting = 0, ms = 0, active = 0, oversampled = 0;
  double mapped[3] = {0, 0, 0};
  std::vector<double> correction;  // LC taps
  std::vector<double> firresp, secresp;  // NA values each

 private:
  void mkconv();
  // confact: the active engine's configuration (confg's steps for an
  // active engine); its latency or -1.
  int32_t confact(const Config& c, const char** why);

  CoreHndl<CorePool> pool;
  CoreVect<CoreHndl<CoreFfit>> fitters;
  std::vector<double> fadein, fadeout, bufA, bufB;
  std::vector<CoreHndl<CoreScnv>> convs;
  CoreHndl<CoreAbuf> copy, side;
  int32_t maxbuffer = 0, hint = 0, ovslat = 0, goffcopy = 0;
  double gains[4] = {1, 1, 0, 0};  // mid through, side through, mid bypass, side bypass
  CoreHndl<CoreDlym> dsec, dcor, dside;
  CoreVect<double> tables[3];  // lengths, listening values, widths
  double lastv[2] = {10000000.0, 10000000.0};
  CoreHndl<CoreFftp> plan;
  CoreHndl<CoreOvsm> ovsm;
  XyDisplay xy;  // the display of the response the engine plays
};
