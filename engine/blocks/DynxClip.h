#pragma once
// DynxClip: the sampled-clipper side of the dynamics engine (CoreDynx): its
// configuration, its control update and its three stages. Each sample gets
// the gain that the engine's working gain curve gives for the sample's own
// level (no detector), optionally with a ceiling extension of -1 dB per dB
// above a knee; or the curve, tabulated into the engine's anti-aliased
// shaper (CoreAdaa), replaces the gain stage. A per-sample hook (a clipper
// curve engine) can follow every processed sample.
//
// Value-table slots (as CoreDynx): 0 threshold, 1 ratio, 6 makeup, 7 mix %,
// 10 listen mode, 25 output gain, 26 drive, 27 mid/side balance (present:
// mid/side on), 28 modulation factor, 29 curve mode, 31 knee, 47 curve drive
// scale, 49 final gain, 50 spare. Current values: 30 drive offset, 53 scope
// grid offset, 54/55 ceiling knee (input and gain dB), 56/57 shaper input
// and output scale, 60/61 effective drive dB, 62 auto-makeup correction.
//
// Configuration allocates; prime sizes the truncated curve copies so that
// updates allocate nothing; the stages allocate nothing and take no lock.
#include <cstdint>

#include "engine/blocks/CoreDynx.h"
#include "engine/runtime/CoreStrg.h"

class DynxClip {
 public:
  // Hook: per-sample follower: (context, the sample's place, channel).
  using Hook = void (*)(void* ctx, double* value, int32_t channel);

  struct Config {
    int32_t rate = 48000;
    bool driveaudio = false;  // the drive also multiplies the audio
    // Texts of value tables 1, 0, 6, 7, 10, 26, 25 (numbers) and 27, 28,
    // 29, 31, 47, 49, 50 ("NULL" gives 0, 1, 0, 0, 1, 0, 0).
    CoreStrg text[CoreDynx::kSlots];
    bool automakeup = false;
    double driveoffset = 0.0;  // dB
    bool curvescale = false, curveout = false, ceilext = false;
    bool adaa = false;        // the anti-aliased shaper stage
    int32_t shapermode = 0;   // its table selector (0 or 3 prepare it)
    int32_t shaperprep = 1;   // its preparation order
    bool prefilter = false;
  };

  // cfclp: configures `e` for clipping (value tables and current values
  // made anew). Returns 3 when it made the anti-aliased shaper (the stages
  // then run 3 samples behind), else 0.
  static int32_t cfclp(CoreDynx& e, const Config& c);
  // prime: after CoreDynx::setcv: sizes the truncated curve copies to the
  // grid, so that updates keep within them.
  static void prime(CoreDynx& e);
  // updcl: control update: mix, morph position, makeup, threshold, listen,
  // drive, output gain, mid/side balance, modulation factor, curve mode,
  // knee, curve drive scale, final gain, spare (c[0] .. c[13]); with curve
  // output on, *result (when given) receives the curve's gain at the
  // threshold.
  static void updcl(CoreDynx& e, const double* c, double* result) noexcept;

  // clphalf: the clipping stage on two channels in place; half 1 leaves
  // negative samples, -1 non-negative ones unprocessed.
  static void clphalf(CoreDynx& e, double* const* ch, int32_t n, int32_t half, Hook hook, void* ctx) noexcept;
  // pclps: the anti-aliased shaper stage on two channels in place.
  static void pclps(CoreDynx& e, double* const* ch, int32_t n, Hook hook, void* ctx) noexcept;
  // pclpz: the clipping stage's meters on two channels; writes no audio.
  static void pclpz(CoreDynx& e, const double* const* ch, int32_t n, int32_t half) noexcept;

  // gainAt: the stage's curve gain (dB) at level L (dB), with the ceiling
  // extension.
  static double gainAt(CoreDynx& e, double L) noexcept;
};
