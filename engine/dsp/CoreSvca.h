#pragma once
// CoreSvca: kernel-set selector with explicit breakpoints. A tree of
// selectors picks and blends sampled kernels by control values: level d of
// the tree is driven by control value d. A leaf (kernel mode) blends the two
// loaded kernels around its value; an inner selector blends the outputs of
// the two members around its value, after letting them process. The output
// is a two-channel buffer of the kernel length.
//
// Selectors are built once (see KsetBuild.h), which checks everything the
// processing relies on: breakpoints finite and ascending, one kernel or
// member per breakpoint, no missing member. Equal neighbouring breakpoints
// make a step: below it the lower member, at and above it the upper one. Processing allocates
// nothing; a control value that is NaN reads as the lowest position.
#include <cstdint>

#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreSvca {
 public:
  // CoreSvca: no members or kernels, control index -1, a zeroed two-channel
  // output of `klen` samples from `pool`.
  CoreSvca(CoreHndl<CorePool> pool, int32_t rate, int32_t klen);
  virtual ~CoreSvca() = default;
  CoreSvca(const CoreSvca&) = delete;
  CoreSvca& operator=(const CoreSvca&) = delete;

  // setbp: set breakpoints: count, breakpoints, scales (1 / the gap to the
  // next breakpoint, 0 for the last and for a zero gap) and search skips (halving from
  // count / 2); clears the hard flag; stores the control index.
  void setbp(const CoreVect<double>& bp, int32_t control);
  // procs: process: recomputes the output from the control value of this
  // level (values[control index]) and its hard flag (no blend when set).
  virtual void procs(const double* values, const uint8_t* hard, double pass) noexcept;
  // colct: collect: appends every member, depth first, to `list`.
  void colct(CoreArry<CoreSvca>& list) const;

  // The selector's parts, filled by the builders.
  CoreVect<double> bps;                     // breakpoints, ascending
  CoreVect<double> scales;                  // 1 / gap to the next breakpoint (0: none)
  CoreVect<CoreSvca*> members;              // inner mode: members (owned by the holder)
  CoreVect<int32_t> skips;                  // coarse search steps
  CoreVect<CoreHndl<CoreAbuf>> kernels;     // kernel mode: one per breakpoint
  CoreVect<CoreStrg> knames;                // kernel mode: each kernel's file name
  CoreHndl<CoreAbuf> output;                // two channels of the kernel length
  CoreHndl<CorePool> pool;
  int32_t count = 0;
  uint8_t hard = 0;
  uint8_t kmode = 0;                        // 1 leaf (kernels), 0 inner (members)
  int32_t control = -1;
  int32_t rate = 0;
  int32_t klen = 0;
  int32_t levels = 0;

 protected:
  // blend: mixes the two neighbours c and upper with weight w on c.
  void blend(int32_t c, int32_t upper, double w, const double* values, const uint8_t* hard, double pass) noexcept;
};

// xfmix2: crossfade mix: out's channels are cleared over their whole length,
// then out += w x A and out += (1 - w) x B over n samples of channels 0 and 1
// (n cut to out's length). A source that is missing or shorter than n (a
// kernel whose file did not load) counts as silence.
void xfmix2(const CoreAbuf* a, const CoreAbuf* b, CoreAbuf& out, int32_t n, double w) noexcept;
