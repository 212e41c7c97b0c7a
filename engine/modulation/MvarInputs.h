#pragma once
// MvarInputs: makes the modulated inputs of DSP objects as modulated
// variables (CoreMvar) of one modulation-source registry.
#include "engine/dsp/ModInputs.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/runtime/CoreHndl.h"

class MvarInputs : public ModInputs {
 public:
  explicit MvarInputs(CoreHndl<CoreMsrc> registry) : registry_(registry) {}

  // input: a CoreMvar of the registry, bound to "OFF".
  CoreHndl<ModInput> input(const CoreStrg& name, const CoreStrg& label, const CoreStrg& unit, double lo, double hi,
                           const CoreStrg& owner) override;

 private:
  CoreHndl<CoreMsrc> registry_;
};
