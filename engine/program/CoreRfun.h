#pragma once
// CoreRfun: a RAWFUN module (RAWFUN1 .. RAWFUN8): once per control tick it
// evaluates an envelope kind of two modulated inputs A and B and of up to two
// RAW elements' output arrays (the elements named by its C and D texts, bound
// into `args` by the loader) and publishes 2r - 1 of the result r into its
// source slot. A kind whose code is not 0 is evaluated again only when the
// first input value or the rate changed.
// No lock of its own: setup runs while no control step runs; evalu runs on
// the control step's thread and allocates nothing.
#include <cstdint>

#include "engine/modulation/CoreEnva.h"
#include "engine/modulation/CoreEnve.h"
#include "engine/modulation/CoreEnvk.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

class CoreRfun {
 public:
  // Marker of the last first value and rate: none seen yet.
  static constexpr double kNone = 10000000.0;

  // CoreRfun: stores the name and handles and makes the inputs "<name>_A"
  // and "<name>_B" (range -1..+1, bound to "OFF"); inactive until setup.
  CoreRfun(const CoreStrg& nm, CoreHndl<CoreEnvk> table, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot);
  CoreRfun(const CoreRfun&) = delete;
  CoreRfun& operator=(const CoreRfun&) = delete;

  // setup: configures the module for a program: binds A and B (range
  // -1..+1), keeps the C and D texts, picks the kind by name (the first kind
  // when none matches), sets the rate, the start value (s + 1) / 2 and the
  // unbounded flag, and unbinds both input arrays until the loader binds them
  // again. The module becomes active.
  void setup(const CoreStrg& atext, const CoreStrg& btext, const CoreStrg& ctext, const CoreStrg& dtext,
             const CoreStrg& kindname, int32_t rate, double start, uint8_t unbnd);
  // evalu: one control tick with the control period in samples. Publishes
  // nothing while the first input array is unbound, and never a non-finite
  // value (0 instead).
  void evalu(double period) noexcept;

  CoreStrg name;
  CoreStrg aname;   // name + "_A"
  CoreStrg bname;   // name + "_B"
  CoreStrg cd[2];   // the C and D texts (names of RAW elements)
  CoreStrg kindnm;  // name of the selected kind
  uint8_t active = 0;
  uint8_t kcode = 0;  // low byte of the kind's code
  CoreHndl<CoreMslt> outslot;
  CoreHndl<CoreMvar> avar;
  CoreHndl<CoreMvar> bvar;
  CoreHndl<CoreEnvk> kinds;
  CoreHndl<CoreEnve> kind;
  CoreEnva args;
  double lastin = kNone;  // first input value at the last evaluation
  double lastrt = kNone;  // rate at the last evaluation
};
