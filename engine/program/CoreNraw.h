#pragma once
// CoreNraw: a node of a RAW element's tree: a kernel node whose leaves hold
// raw value arrays (one array per slot, installed as both vectors of the
// slot) in place of kernel pairs. The tree mixes like a kernel tree; when
// publication is on, the root's tick sends the first value of its mix
// through an envelope kind into a source slot of the program, and only when
// that value changed.
//
// A RAW element also serves the curve engines as a user curve (UserCurve):
// a leaf's first slot holds the point levels (dB), its second the values; an
// inner node stands for its first child, and a leaf without points for the
// node it refers on to (`refer`), so a stable empty node can stand for a
// tree that is loaded and released behind it.
//
// Set-up and destruction run while no tick runs; the tick allocates nothing
// and takes no lock.
#include <cstdint>

#include "engine/dsp/UserCurve.h"
#include "engine/modulation/CoreEnva.h"
#include "engine/modulation/CoreEnve.h"
#include "engine/modulation/CoreEnvk.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreNraw : public CoreNode, public UserCurve {
 public:
  // Marker of the last published input value: none yet.
  static constexpr double kNone = 10000000.0;
  // Longest chain of referring nodes followed; a longer (or circular) chain
  // counts as holding no points.
  static constexpr int32_t kMaxHops = 256;

  // CoreNraw: an empty node without slots that only refers on to another.
  CoreNraw();
  // CoreNraw: a node of a RAW element's tree (no kernel unit, no bus, no
  // time stretch). With `publish` set it publishes into the slot named
  // `slotname` (looked up for "VEC"; a name that finds no slot gives "OFF",
  // which is never written) through the kind named `kindname` (the first
  // kind when none matches).
  CoreNraw(CoreHndl<CorePool> pool, CoreHndl<CoreShrp> respool, uint8_t leaf, int32_t count,
           const CoreStrg* names, CoreNode* const* children, const double* positions, double vmin, double vmax,
           const double* pubvals, double pubmin, double pubmax, CoreHndl<CoreMsrc> registry,
           CoreHndl<CoreEnvk> kinds, double liquid, CoreStrg liqsrc, int32_t nddiv, int32_t imode, int32_t chdiv,
           uint8_t publish, const CoreStrg& slotname, const CoreStrg& kindname, uint8_t unbnd);
  // ~CoreNraw: gives every raw array back to `rpool`; the base deletes the
  // children (RAW nodes too).
  ~CoreNraw() override;

  // setct: the base set-up with the vector position and its publication;
  // pan, gain pad and gain stay neutral and normalisation off.
  void setct(uint8_t posmode, double min, double max, CoreStrg vecsrc, uint8_t publish, CoreStrg pubname);
  // setrw: installs a leaf's raw arrays: slot i gets n values (at least 1)
  // from `rpool`, the first min(counts[i], n) of arrays[i] padded with the
  // last of them; a slot without values holds zeros. A null array counts as
  // no values. Throws CoreAnsx when the pool has no memory.
  void setrw(int32_t n, const double* const* arrays, const int32_t* counts);
  // tick_: the control tick of a RAW element's root at the sample rate
  // `srate`: ticks the tree and, when publishing into a live slot, publishes
  // when the first value of the mix changed. Never publishes a non-finite
  // value (0 instead).
  void tick_(int32_t srate) noexcept;

  // UserCurve.
  const UserCurve* points() const noexcept override;
  // npts: a leaf's complete points: the smaller of its first two slots'
  // value counts; 0 for any other node.
  uint32_t npts() const noexcept override;
  double level(uint32_t i) const noexcept override;
  double value(uint32_t i) const noexcept override;

  CoreHndl<CorePool> rpool;           // pool of the raw arrays
  CoreHndl<CoreArry<double>> rawvec;  // every raw array taken by this node
  CoreHndl<CoreMslt> rslot;           // publication slot
  CoreHndl<CoreEnve> rkind;           // envelope kind
  CoreEnva rargs;
  uint8_t rpub = 0;    // 1: the node publishes
  uint8_t rlive = 0;   // 1: the publication slot is not "OFF"
  double rlast = kNone;  // last published input value
  CoreVect<int32_t> rcount;  // values given per slot at the last setrw (at most n)
  const CoreNraw* refer = nullptr;  // node a leaf without points stands for (not owned)

 private:
  // next: the node this one stands for when it holds no points.
  const CoreNraw* next() const noexcept;
};
