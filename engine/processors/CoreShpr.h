#pragma once
// Stand-in: the shaper table and its lookup; the full registry belongs to the processor blocks.
//
// CoreShpr: the shaper registry: a table of named saturation curves
// (CoreNfun entries), each pairing a parameter function with a transfer
// function. The clipper curve engine picks an entry by name and evaluates it
// on a parameter block of its own (CoreShpp).
// The processor modules fill in the saturation curves.
#include <cstdint>

#include "engine/dsp/CoreShpp.h"
#include "engine/dsp/ShaperTable.h"
#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

class CoreShpr : public ShaperTable {
 public:
  // CoreShpr: an empty registry, or n empty entry handles to fill.
  CoreShpr() = default;
  explicit CoreShpr(uint32_t n) : entries(n) {}
  CoreShpr(const CoreShpr&) = delete;
  CoreShpr& operator=(const CoreShpr&) = delete;

  uint32_t count() const noexcept { return entries.count(); }

  // pick: the last entry named `name`, entry 0 when none is; false when the
  // registry is empty or that entry is an empty handle.
  bool pick(const CoreStrg& name, Shaper& out) const override {
    if (count() == 0) return false;
    uint32_t pick = 0;
    for (uint32_t i = 0; i < count(); ++i) {
      const CoreHndl<CoreNfun>& e = *entries.at(i);
      if (e.valid() && e->name == name) pick = i;
    }
    const CoreHndl<CoreNfun>& e = *entries.at(pick);
    if (!e.valid()) return false;
    out.name = e->name;
    out.init = e->fn1<ShprInit>();
    out.xfer = e->fn2<ShprXfer>();
    return true;
  }

  CoreVect<CoreHndl<CoreNfun>> entries;
};
