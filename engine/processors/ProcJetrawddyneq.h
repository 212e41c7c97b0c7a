#pragma once
// ProcJetrawddyneq: the raw dynamic equaliser "jetrawddyneq": the twin of
// "jetdyneq" (whose release, outputs and process it shares, with the same
// channel roles and processor-owned bytes) that reads the amount from a
// morphable gain curve, band-filters its detector input and takes its
// detector's times from level-dependent curve trees.
//
// Constants as "jetdyneq", plus 7 the detector's knee width and 28 band
// filters (on when not 0; also their order).
// Keys ("CONTENT"): those of "jetdyneq", HPF, LPF, BANDF (band low edge, high
// edge, widening; absent: 0), the weight lists, the curve set (RATIO
// entries, RATIOINPUT, THRESHOLDOFFSET, RATIOWEIGHT, RATIOOUTPUT<entry> or
// RATIO<entry>OUTPUT) and the DATTACK/DRELEASE curve trees.
// Parameters as "jetdyneq"; 3 also morphs the curves, 10 and 11 drive the
// trees, 22-24 the band edges and widening (22 and 23 also the detector's
// time scales).
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcJetrawddyneq {
 public:
  // def: the definition of "jetrawddyneq" (registry entry 24); an empty
  // handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
};
