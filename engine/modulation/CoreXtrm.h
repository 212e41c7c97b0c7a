#pragma once
// CoreXtrm: one modulation term of the delayer: two modulated variables A and
// B (range -1..+1, so each yields its bound source's bipolar value or the
// number it is bound to) and a transform entry chosen by name from the
// term's own transform registry. Its value is the transform of (A, B, tempo),
// cached so the transform runs only when one of the three inputs changed.
// Binding runs during a program load; value() runs on the control step and
// allocates nothing.
#include "engine/dsp/Denormal.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreXfrm.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreXtrm {
 public:
  static constexpr double kNone = 10000000.0;  // last a before any evaluation

  // CoreXtrm: the term `name` on the transform registry and the source
  // registry: variables `name`_A and `name`_B (unit "-", owner `name`) bound
  // to "OFF", the first transform, no evaluation yet.
  CoreXtrm(CoreStrg name, CoreHndl<CoreXfrm> transforms, CoreHndl<CoreMsrc> registry);
  CoreXtrm(const CoreXtrm&) = delete;
  CoreXtrm& operator=(const CoreXtrm&) = delete;

  // bind: A and B to their source texts with the range -1..+1, the transform
  // the name `fun` selects (the first when none matches), the cache reset.
  // Allocates.
  void bind(const CoreStrg& a, const CoreStrg& b, const CoreStrg& fun);

  // value: the transform of (A, B, tempo c), flushed; the cached result when
  // a, b and c all equal the last inputs (a NaN never does).
  double value(double c) noexcept {
    const double a = va->value();
    const double b = vb->value();
    if (a == lasta && b == lastb && c == lastc) return result;
    lasta = a;
    lastb = b;
    lastc = c;
    result = flushd(fn->fn(a, b, c));
    return result;
  }

  // reset: forget the last inputs, so the next value() calls the transform.
  void reset() noexcept {
    lasta = lastb = kNone;
    lastc = 0.0;
    result = 0.0;
  }

  CoreStrg name;                    // the term's name (the delayer's name and the term number)
  CoreStrg aname, bname;            // name + "_A", name + "_B"
  CoreHndl<CoreMsrc> registry;      // the program's source registry
  CoreHndl<CoreMvar> va, vb;        // the A and B variables
  CoreHndl<CoreXfrm> xfrm;          // the registry the transform is chosen from
  CoreHndl<CoreXfrm::Entry> fn;     // the chosen transform
  double lasta = kNone, lastb = 0.0, lastc = 0.0;  // inputs of the last evaluation
  double result = 0.0;                             // its flushed output
};
