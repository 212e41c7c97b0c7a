#pragma once
// CoreShpr: the shaper registry: a fixed table of sixteen named saturation
// curves (CoreNfun entries), each pairing a parameter-initialisation
// function, which derives a value from the two shape controls, with a
// transfer function. The clipper curve engine picks an entry by name and
// evaluates it per sample on a parameter block of its own (CoreShpp).
//
// The entries, in order: "basicdesoras", "fastdesoras", "ceilingdesoras"
// (root curves of order 1 + 99 a), "sampled" (the engine's piecewise-linear
// user curve), "tanh", "tanhtayl1" .. "tanhtayl4", "tanhmys", "tanhmus",
// "tanhmys2", "tanhmys3", "tanhjuh" (curves that join the identity at x = a
// and pass every input below it) and "waveshaper1", "waveshaper2" (the same
// on the magnitude). Immutable after construction, so one registry may be
// shared read-only; transfer functions allocate nothing and take no lock.
#include <cstdint>

#include "engine/dsp/CoreShpp.h"
#include "engine/dsp/ShaperTable.h"
#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

class CoreShpr : public ShaperTable {
 public:
  static constexpr uint32_t kCount = 16;
  static const char* const kNames[kCount];

  // CoreShpr: the sixteen shapers in registry order.
  CoreShpr();
  // CoreShpr: n empty entry handles for an owner to fill with its own table.
  explicit CoreShpr(uint32_t n) : entries(n) {}
  CoreShpr(const CoreShpr&) = delete;
  CoreShpr& operator=(const CoreShpr&) = delete;

  uint32_t count() const noexcept { return entries.count(); }

  // pick: the last entry named `name`, entry 0 when none is; false when the
  // registry is empty or that entry is an empty handle.
  bool pick(const CoreStrg& name, Shaper& out) const override;

  CoreVect<CoreHndl<CoreNfun>> entries;
};
