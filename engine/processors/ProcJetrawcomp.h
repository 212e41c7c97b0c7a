#pragma once
// ProcJetrawcomp: the raw compressor processors "jetrawcomp" and
// "jetrawdcomp": oversampled compressors whose gain is read from a set of
// tabulated gain curves (input dB -> gain dB) that the ratio parameter
// morphs between. They share release, process (and "jetrawcomp" the
// outputs) with "jetcomp" and run one dynamics engine per channel (dual) or
// one for both (linked).
//
// Constants as "jetcomp" (1 frames, 2 factor, 3 filter order, 4 channel mix,
// 5 linked, 8 look-ahead, 9 outputs on, 11-13, 15, 16 oversampler, 21 meter
// inversion). "jetrawdcomp" adds: 6 knee width of every detector band,
// 7 ceiling-limiter loop, 10 drive compensation, 18 auto gain, 19 auto-gain
// mode, 23 detector bands (1..10, one document each), 24 RMS, 25 time
// scaling, 26 hold, 27 hold length s, 28-33 the engine's optional groups
// (detector blend, exponent, midpoint, offsets and level scale, parallel,
// delay mix), 34 threshold-limiter loop, 35 expanding loop and two-meter
// outputs, 36 meter mode, 37 XY-scope buffer (1..12, 0 none) that gets the
// curves, 38 curve option byte and curve-level outputs. Sub-blocks of
// CONST11 frames in sub-block mode with oversampling ("jetrawdcomp").
// Keys ("CONTENT"): those of "jetcomp", RATIO (also the ';'-list of curve
// entries), RATIOINPUT (breakpoints dB), THRESHOLDOFFSET, RATIOWEIGHT
// (positions) and per entry RATIOOUTPUT<entry> or RATIO<entry>OUTPUT (the
// gains); "jetrawdcomp" also the group keys, MS, PROCESSING, AGCATTACK,
// AGCRELEASE and the DATTACK/DRELEASE curve trees of each band.
// Parameters as "jetcomp" except 3 the morph position and 12 output gain;
// "jetrawdcomp" also 10, 11 tree controls, 13-17, 24-28 the groups and auto
// gain, 22, 23 time scales.
//
// State block use: priv0 the oversampler, priv1 the engine list;
// processor-owned bytes 0 outputs on, 1 two-meter outputs, 2 curve-level
// outputs, 3 band count.
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcJetrawcomp {
 public:
  static constexpr int32_t kMaxBands = 10;
  static constexpr int32_t kScopes = 12;

  // def: the definition of "jetrawcomp" (entry 17) or "jetrawdcomp" (entry
  // 18); an empty handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static std::int32_t initd(void* state);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void updated(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputsd(void* state, const CoreMdef* def);
};
