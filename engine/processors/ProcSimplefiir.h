#pragma once
// ProcSimplefiir: the filter processor "simplefiir" (registry entry 31): a
// sampled equaliser played as one fitted filter section per kernel entry
// plus a correction FIR (CoreFiir with one CoreFfit per entry).
//
// Constants (CONSTn is consts[n - 1], integer uses truncate): 1 frames
// candidate (frames = max(CONST1, CONST11)), 2 oversampling factor of the
// sections (>= 1: an oversampler), 3 entries (1 .. 10; entry j reads
// document j), 4 channels (1 .. 6), 5 coordinates per entry (each entry also
// has a listening selector; CONST3 x (CONST5 + 1) <= 32), 6 the 1-based
// document of the engine keys (1 .. 10), 7 active (correction FIR, delays,
// mid/side), 8 mid/side split, 9 kernel rate floor, 11 correction block B
// (a power of two; with CONST7 at least CONST1), 12 and 13 the correction
// convolvers' largest partition and growth cap, 15 and 16 the oversampler's
// stage settings.
//
// Parameters: entry j owns j x (CONST5 + 1) .. j x (CONST5 + 1) + CONST5
// (coordinates, then its listening selector); 31, 30 and 29 are the
// engine's correction length, listening and width selectors.
//
// Documents: an entry's "CONTAINER" (not "NULL") is added to the host's
// containers before its kernel set loads (a refused or missing one is
// passed over). "XYEXTERNAL" (1 .. 12; below 1: none) names the program's
// XY-scope buffer that shows an entry's fitted section, or in the engine
// document the response the engine plays; "XYDIM" is the display's points.
//
// Init builds every entry's kernel set on a worker per entry (the loads
// share one lock) and waits for them; it fails (logged) on constants or
// keys outside the limits above, an "ANALYZEORDER" beyond the FFT's orders,
// an "XYEXTERNAL" above 12, a display's "XYDIM" beyond the FFT's orders, a
// kernel set refused or absent, an empty analysis band or a configuration
// the engine refuses. Latency: frames - 1
// plus OFFSET plus the oversampler's latency when active.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcSimplefiir {
 public:
  // def: the definition for "simplefiir"; an empty handle for other names.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
