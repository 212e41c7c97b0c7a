#pragma once
// ModInputs: the maker of modulated inputs that DSP objects own: each input
// is made unbound (bound to no source, its value the lower bound) and named
// for its owner. The modulation subsystem implements it on a program's
// modulation-source registry.
#include "engine/dsp/ModInput.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class ModInputs {
 public:
  ModInputs() = default;
  ModInputs(const ModInputs&) = delete;
  ModInputs& operator=(const ModInputs&) = delete;
  virtual ~ModInputs() = default;

  // input: a new input with its texts, declared bounds lo..hi and owner.
  virtual CoreHndl<ModInput> input(const CoreStrg& name, const CoreStrg& label, const CoreStrg& unit, double lo,
                                   double hi, const CoreStrg& owner) = 0;
};
