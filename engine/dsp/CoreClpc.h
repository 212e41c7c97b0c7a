#pragma once
// CoreClpc: clipper curve engine: the static transfer curve of the clipper
// and limiter processors and of a program's output clipper. Below a threshold
// the signal passes; above it a shaper chosen by name from the shaper
// registry bends it into a bounded range; input and output gains, a ceiling
// (hard clip or reflection), one-sided operation and a channel mask complete
// it. Threshold, range and two shape values follow modulated variables.
//
// Tabulated form: the curve is sampled in dB steps and handed to an attached
// anti-aliased waveshaper (CoreAdaa), which then produces the output. A user
// curve of the program can be installed as a piecewise-linear curve for the
// shapers that read one.
//
// No lock; one processing thread. Per-sample calls (crvev, procs, procn,
// clpcback) allocate nothing; updte allocates only while the tabulation
// grows its lists beyond their largest size so far.
#include <cstdint>

#include "engine/dsp/CoreAdaa.h"
#include "engine/dsp/CorePwlc.h"
#include "engine/dsp/CoreShpp.h"
#include "engine/dsp/ModInput.h"
#include "engine/dsp/ModInputs.h"
#include "engine/dsp/ShaperTable.h"
#include "engine/dsp/UserCurve.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreClpc {
 public:
  static constexpr double kUnset = 10000000.0;  // last value that forces an update
  // Most table points one tabulation may produce; a finer range is refused.
  static constexpr int32_t kMaxPoints = 65536;

  // CoreClpc: names (base, base + "_T", an empty range name, base + "_A",
  // base + "_B"), four inputs of range -1..1 made unbound by `sources`, an
  // empty piecewise-linear curve; nothing configured.
  CoreClpc(const CoreStrg& base, CoreHndl<ShaperTable> shapers, CoreHndl<ModInputs> sources);
  CoreClpc(const CoreClpc&) = delete;
  CoreClpc& operator=(const CoreClpc&) = delete;

  // clear: not configured, no user curve, curve inactive, waveshaper dropped.
  void clear();
  // confg: configure: binds the variables to their sources, picks the shaper
  // (the last entry of that name, else entry 0), sets gains, ceiling, flags,
  // user curve, asymmetry, mode and channel type, then updates from the
  // variables' current values.
  void confg(const CoreStrg& srcT, const CoreStrg& srcK, const CoreStrg& srcA, const CoreStrg& srcB,
             const CoreStrg& shaper, double ingaindb, double ceildb, bool unfold, const UserCurve* user,
             int32_t asym, int32_t mode, int32_t chtype, bool track, double gdb);
  // updte: update from the threshold, range and shape values (each -1..1):
  // recomputes what changed and, in the tabulated form, rebuilds the table.
  void updte(double a, double b, double c, double d);
  // updvr: updte with the four variables' current values.
  void updvr();
  // crvev: curve evaluation of one sample in place; `a` is the channel
  // argument of mode 1, `direct` bypasses the waveshaper.
  void crvev(double* value, int32_t a, int32_t channel, bool direct) noexcept;
  // procs: a stereo block in place with the pre- and post-gains.
  void procs(double* const chans[2], int32_t n) noexcept;
  // procn: a stereo block in place without them.
  void procn(double* const chans[2], int32_t n) noexcept;
  // setpw: set piecewise: builds the piecewise-linear curve from the user
  // curve; on success the curve is active and the mode becomes 1.
  void setpw();

  // attch: attach the waveshaper of the tabulated form (prepared by the
  // owner); its table is built on the next update.
  void attch(CoreHndl<CoreAdaa> shaper);
  const CoreHndl<CoreAdaa>& waveshaper() const noexcept { return adaa_; }
  // tabok: the attached waveshaper holds a table of this curve.
  bool tabok() const noexcept { return tabok_; }

  // Flags.
  uint8_t configured = 0;
  uint8_t tabulated = 0;  // output from the waveshaper
  uint8_t force = 0;      // rebuild the table on every update
  uint8_t ceilon = 0;
  uint8_t unfold = 0;
  uint8_t track = 0;

  CoreStrg name, tname, kname, aname, bname, shname;
  CoreHndl<ModInputs> sources;
  CoreHndl<ShaperTable> shapers;
  CoreHndl<ModInput> vT, vK, vA, vB;
  ShaperTable::Shaper shaper;  // the picked shaper; no functions when none
  CoreShpp parms;  // parms.ready is the curve-active flag

  double lastT = kUnset, lastK = kUnset, lastA = kUnset, lastB = kUnset;
  double T = 0.0, u = 1.0, ru = 1.0, gi = 1.0, rgi = 1.0, giu = 1.0, ugi = 1.0;
  double ceil = 1.0;
  double mintrk = 1.0;  // tracked minimum gain ratio
  double pregain = 1.0, postgain = 1.0;
  // Tabulation range (dB): start, end, scan step and tolerance (also the
  // table's step).
  double tstart = -50.0, tend = 2.0, tscan = 1.0, ttol = 0.02;

  const UserCurve* user = nullptr;  // the program's user curve (not owned)
  int32_t asym = 0;    // 0 both halves, 1 negative half only, 2 positive only
  // The modes: the shaper over the part above the threshold; the curve
  // itself (its segment the channel argument); the shaper over the
  // magnitude, sign kept; the shaper over the signed value.
  static constexpr int32_t kAboveThreshold = 0;
  static constexpr int32_t kCurve = 1;
  static constexpr int32_t kMagnitude = 2;
  static constexpr int32_t kSigned = 3;
  int32_t mode = 0;    // 0..3
  int32_t chtype = 0;  // 0 both, 1 channel 0 only, 2 channel 1 only

 private:
  // shape: steps 2 to 4 of the curve (channel mask, mode, asymmetry).
  double shape(double x, int32_t a, int32_t channel) noexcept;
  double xfer(double v) noexcept;
  // curvedb: the output level in dB of the direct curve at level l dB.
  double curvedb(double l) noexcept;
  void tabul();

  CoreHndl<CoreAdaa> adaa_;
  bool tabok_ = false;
  CoreVect<double> levels_, gains_;  // tabulation scratch, grown as needed
};

// clpcback: per-sample callback form for outside oversamplers: pre-gain, the
// curve (through the waveshaper in the tabulated form), post-gain, and with
// unfolding a value beyond +-1 becomes sign(x) / |x|. `engine` is the
// CoreClpc.
void clpcback(void* engine, double* value, int32_t channel) noexcept;
