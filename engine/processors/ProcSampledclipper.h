#pragma once
// ProcSampledclipper: the symmetric sampled clippers "basicsampledclipper"
// and "basicsampledclipperfirz": every oversampled sample gets the gain that
// a morphable gain curve of the parameter document gives for its own level
// (the dynamics engine CoreDynx); a clipper curve engine (CoreClpc) can follow
// every processed sample. "basicsampledclipper" oversamples with
// TvExBr00's oversampler; "basicsampledclipperfirz" with an own CoreOvsm
// (kernel: the first wave, also in the instance's sub-block mode) and can
// replace the clipping by the anti-aliased shaper stage.
//
// Constants (CONSTn, integer uses truncate): 1 frames (below 1 counts as 1),
// 2 factor (below 1 counts as 1), 3 hook off, 4 half-wave selector (1:
// positive half only, -1: negative half only), 5 auto makeup, 9 the curve
// engine's drive dB, 10 its output gain dB, 11 drive on audio, 22 drive
// offset dB, 23 the curve engine's ceiling dB, 24 its reflection.
// "basicsampledclipperfirz" also: 16-18 the oversampler's stage settings (16
// also the sub-block length), 19 its second stage flag (not in sub-block
// mode), 20 its first stage flag, 21 output inversion, 37 XY-scope buffer
// (1..12; 0 none; above 12 fails init), 38 curve-set option C and the
// curve-level output, 39 ceiling extension (hook off), 40 the anti-aliased
// shaper stage (ceiling extension on, hook off), 41 its prefilter.
// Keys ("CONTENT"): RATIO (value table and the ';' list of curve entries),
// THRESHOLD, MAKEUP, MIX, LISTENING, INPUT, OUTPUT, MS (present: mid/side),
// MODFACTOR, PROCESSING, KNEE, RATIOINPUT, THRESHOLDOFFSET, RATIOWEIGHT,
// RATIOOUTPUT<entry> or RATIO<entry>OUTPUT, and for the firz variant
// INPUTOFFSET (present and not "0": the drive offset instead of CONST22).
// Text 1 names the curve engine's shaper (empty: "basicdesoras").
// Parameters: 0-3 the curve engine's threshold, knee, shape a, shape b;
// 4 mix, 5 morph position, 6 makeup, 7 threshold, 9 listen, 12 drive,
// 13 output gain, 14 mid/side balance, 15 modulation factor, 16 curve mode,
// 17 knee.
//
// State block use: priv1 the processor's record (priv0 stays null).
#include <cstdint>

#include "engine/blocks/CoreDynx.h"
#include "engine/dsp/CoreClpc.h"
#include "engine/dsp/CoreOvsm.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcSampledclipper {
 public:
  static constexpr int32_t kScopes = 12;  // XY-scope buffers of a program

  // The record init builds and release frees.
  struct Record {
    CoreClpc* curve = nullptr;  // the clipper curve engine (holds its shaper registry)
    CoreDynx* engine = nullptr;
    void* ovs = nullptr;        // the outside oversampler, or a CoreOvsm
    bool outside = false;
    int32_t half = 0;           // CONST4
    bool invert = false, curvelevel = false, shaper = false;
  };

  // Registry entries: "basicsampledclipper" 23, "basicsampledclipperfirz"
  // 25. def: a new definition for one of the two names; an empty handle for
  // any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t initBasic(void* state);
  static std::int32_t initFirz(void* state);
  static void releaseBasic(void* state, const CoreMdef* def);
  static void releaseFirz(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);  // shared
  static bool outputsBasic(void* state, const CoreMdef* def);  // none: false
  static bool outputsFirz(void* state, const CoreMdef* def);
  static void processBasic(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void processFirz(void* state, void* channels, std::int32_t frames, const CoreMdef* def);

  static Record* record(const CoreMstb& s) { return static_cast<Record*>(s.priv1); }

  // Shared with the asymmetric sampled clipper:
  // curveEngine: the clipper curve engine on a shaper registry of its own,
  // configured from CONST9, 10, 23, 24 and the shaper named by text 1
  // ("basicdesoras" when empty); `firz` is the firz variants' setting.
  static CoreClpc* curveEngine(const CoreMstb& s, bool firz);
  // scope: XY-scope buffer `number` (from 1) of the state block as an
  // engine's curve scope; empty for 0 or a buffer the block does not have.
  static CoreDynx::Scope scope(const CoreMstb& s, int32_t number);
  // hook: makes the curve engine follow every sample the engine processes.
  static void hook(CoreDynx& e, CoreClpc* curve);
  // oversampler: TvExBr00's oversampler (outside) or an own CoreOvsm with
  // the stage settings CONST16-18 (16 also the sub-block length, taken up
  // when oversampling in sub-block mode), the second stage flag CONST19 (not
  // in sub-block mode) and the first CONST20, the first wave as kernel; the
  // stage callback gets the state block. Null when refused; *latency at the
  // base rate.
  static void* oversampler(CoreMstb& s, bool outside, std::int32_t f, CoreOvsm::Callback stage,
                           std::int32_t* latency);
  // centred: a control value 0..1 as the curve engine's -1..1 (zero and
  // denormal values, before and after the mapping, count as 0).
  static double centred(double p);
};
