#pragma once
// CoreMtxr: the blender-op registry: a table of named stereo matrix
// operations (CoreNfun entries). Each entry pairs a parameter function, which
// turns a stage's inputs a and b (0..1) into four coefficients of the stage's
// op block, with a sample function, which transforms one left and one right
// sample in place from that block. A program builds one registry and lends it
// to all its blender stages; the processor modules fill in the operations.
#include <atomic>
#include <cstdint>

#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreMtxr {
 public:
  // Opblk: the op block of one blender stage: the inputs a, b mapped to 0..1
  // and the coefficients c0..c3 written by the parameter function. The
  // coefficients are written at control rate and may be read per sample on
  // another thread, so each is an atomic: a reader sees every value whole.
  struct Opblk {
    double a = 0.0;
    double b = 0.0;
    std::atomic<double> c[4] = {0.0, 0.0, 0.0, 0.0};
  };
  // Parm: parameter function: reads a and b, writes the coefficients.
  using Parm = void (*)(Opblk* op);
  // Smpl: sample function: transforms the left and right sample in place.
  using Smpl = void (*)(Opblk* op, double* left, double* right);

  // CoreMtxr: an empty registry, or n empty entry handles to fill.
  CoreMtxr() = default;
  explicit CoreMtxr(uint32_t n) : entries(n) {}
  CoreMtxr(const CoreMtxr&) = delete;
  CoreMtxr& operator=(const CoreMtxr&) = delete;

  uint32_t count() const noexcept { return entries.count(); }

  // find_: index of the last entry named `name` (exact, case-sensitive);
  // 0 when none is.
  uint32_t find_(const CoreStrg& name) const noexcept {
    uint32_t pick = 0;
    for (uint32_t i = 0; i < count(); ++i) {
      const CoreHndl<CoreNfun>& e = *entries.at(i);
      if (e.valid() && e->name == name) pick = i;
    }
    return pick;
  }

  CoreVect<CoreHndl<CoreNfun>> entries;  // the operations in registry order
};
