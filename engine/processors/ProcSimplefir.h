#pragma once
// ProcSimplefir: the FIR processors "simplefir" (registry entry 20: row 0,
// the linear FIR, in place on channels 0 and 1) and "simplefirvolterra"
// (entry 21: every row, row r convolving the input to the power r + 1) on
// the kernel engine CoreVfir, and the row set-up, coordinate update,
// process and release pieces the other FIR processors share.
//
// Constants (CONSTn is consts[n - 1]; integer uses truncate):
//   3 n, the coordinate count (0 .. 32); coordinate k follows parameter k
//   4 row-0 blend factor (strictly between 0 and 1: blend on), 5 blend step
//     time (seconds)
//   6, 7 first and last row number (1-based; 6 = 0 gives the single row 1)
//   8 non-zero: breakpoint kernel sets ("WEIGHT" lists); 0: evenly spaced
//   11 partitioned convolvers' block (a power of two); 0: single-block
//     convolvers, whose block (the first row's kernel length rounded up to
//     a power of two) becomes the processor's frame count
//   12, 13 the partitioned convolvers' largest partition and growth cap
//
// Document 0, section "CONTENT": "OFFSET" (seconds: the kernels' own delay,
// part of the latency), "LENGTH" (row 0) and "H<r>HLENGTH" (row r - 1)
// kernel lengths in seconds, and every entry whose name contains the row
// prefix "H<r>H": the row's kernel-set description (see KsetBuild.h).
//
// Latency: frames - 1 (the instance gathers whole blocks) plus the offset;
// the Volterra process with single-block convolvers passes the input
// through, so it reports frames - 1.
//
// Init fails (logged) when the last row is below the first, n lies outside
// 0 .. 32, "simplefir" has no linear row, a row's kernel set is refused or
// absent, or a convolver refuses its block. The engine lives in priv1.
#include <cstdint>
#include <vector>

#include "engine/blocks/CoreVfir.h"
#include "engine/documents/CoreXset.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcSimplefir {
 public:
  // Rows: how the kernel rows are built.
  struct Rows {
    int32_t n = 0;            // coordinate count
    double factor = 0.0;      // row-0 blend factor
    double time = 0.0;        // blend step time, seconds
    int32_t first = 1;        // first row number (1-based)
    int32_t last = 1;         // last row number
    bool breakpoints = false; // breakpoint builder (else evenly spaced)
    int32_t block = 0;        // partitioned block; 0: single-block convolvers
    int32_t maxbuf = 0;       // partitioned largest partition
    int32_t growth = 0;       // partitioned growth cap
    bool variable = false;    // partitioned convolvers take any call length
    int32_t fadein = 0;       // row 0's leaf fades, samples (evenly spaced builder)
    int32_t fadeout = 0;
    bool split = false;       // row 1 writes too (row 0 runs on its own)

    // fromConsts: the settings of constants 3 to 8 and 11 to 13.
    static Rows fromConsts(const CoreMstb& s);
  };

  // Registry entries 20 and 21. def: a new definition for "simplefir" or
  // "simplefirvolterra"; an empty handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  // build: a wired engine of 2 channels with the rows of `r` from the
  // document view, or null (cause logged under `who`) when the rows cannot
  // be built. Sets the state's frames: the first row's single-block block, or
  // the partitioned block. offset: the document's "OFFSET" in samples.
  static CoreVfir* build(CoreMstb& s, const Rows& r, const CoreXset& view, const char* who, int32_t& offset);
  // loadsets: loads the "H1H" kernel set of each view into holders[j], all
  // at once, one worker each under one shared loading lock, and waits for
  // them (init only). roots[j] stays null for a set that was refused.
  static void loadsets(CoreMstb& s, const std::vector<CoreXset>& views, const std::vector<CoreSvhl*>& holders,
                       int32_t rate, const std::vector<int32_t>& lengths, std::vector<CoreSvca*>& roots);
  // offset: the "OFFSET" key of the view in samples at `rate`.
  static int32_t offset(const CoreXset& view, int32_t rate);
  // engine: the state's engine (priv1).
  static CoreVfir* engine(void* state);
  // coords: coordinates 1..n from parameters 1..n, except coordinate `skip`
  // (-1: none), then every built row's kernel.
  static void coords(CoreMstb& s, CoreVfir& e, int32_t skip);

  // The callbacks (state is the instance's CoreMstb).
  static std::int32_t initLinear(void* state);
  static std::int32_t initVolterra(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static void linear(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
  static void volterra(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
