#pragma once
// Stand-in: one term's evaluation and cache; the full class belongs to the modulation subsystem.
//
// CoreXtrm: one modulation term of the delayer: two modulated variables A and
// B (range -1..+1) and a transform entry, evaluated with the tempo and
// cached so the transform runs only when an input changed.
#include <cmath>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreXfrm.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreXtrm {
 public:
  // CoreXtrm: variables named `name`_A and `name`_B bound to "OFF", the first
  // transform of `xfrm`, an empty cache.
  CoreXtrm(CoreStrg name, CoreHndl<CoreXfrm> xfrm, CoreHndl<CoreMsrc> registry)
      : name(name),
        xfrm(xfrm),
        fn(xfrm->find(CoreStrg("0"))),
        va(new CoreMvar(name + CoreStrg("_A"), name + CoreStrg("_A"), CoreStrg("-"), -1.0, 1.0, registry, name)),
        vb(new CoreMvar(name + CoreStrg("_B"), name + CoreStrg("_B"), CoreStrg("-"), -1.0, 1.0, registry, name)) {}
  CoreXtrm(const CoreXtrm&) = delete;
  CoreXtrm& operator=(const CoreXtrm&) = delete;

  // value: the transform of (A, B, tempo x), from the cache when all three
  // equal the last inputs; a zero or denormal result counts as 0.
  double value(double x) noexcept {
    const double a = va->value();
    const double b = vb->value();
    if (a == lasta && b == lastb && x == lastx) return result;
    lasta = a;
    lastb = b;
    lastx = x;
    const double r = fn->fn(a, b, x);
    result = (r == 0.0 || std::fpclassify(r) == FP_SUBNORMAL) ? 0.0 : r;
    return result;
  }
  // reset: forget the cache.
  void reset() noexcept {
    lasta = lastb = 10000000.0;
    lastx = 0.0;
    result = 0.0;
  }

  CoreStrg name;
  CoreHndl<CoreXfrm> xfrm;
  CoreHndl<CoreXfrm::Entry> fn;
  CoreHndl<CoreMvar> va, vb;
  double lasta = 10000000.0, lastb = 0.0, lastx = 0.0, result = 0.0;
};
