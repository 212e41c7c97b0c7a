/*
 * Creates each input as a new variable on the one registry held here, returned as its base type.
 */
#include "engine/modulation/MvarInputs.h"

#include "engine/modulation/CoreMvar.h"

CoreHndl<ModInput> MvarInputs::input(const CoreStrg& name, const CoreStrg& label, const CoreStrg& unit, double lo,
                                     double hi, const CoreStrg& owner) {
  return CoreHndl<ModInput>(new CoreMvar(name, label, unit, lo, hi, registry_, owner));
}
