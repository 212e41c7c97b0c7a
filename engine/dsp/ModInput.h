#pragma once
// ModInput: a modulated input as the DSP reads it: bound to a source by a
// text with an output range, it gives one value per control step. The
// modulation subsystem implements it (modulated variables).
#include "engine/runtime/CoreStrg.h"

class ModInput {
 public:
  ModInput() = default;
  ModInput(const ModInput&) = delete;
  ModInput& operator=(const ModInput&) = delete;
  virtual ~ModInput() = default;

  // setsr: bind to the source the text names (or a constant) with the output
  // range min..max.
  virtual void setsr(const CoreStrg& source, double min, double max) = 0;
  // value: the current value; no allocation, no lock.
  virtual double value() noexcept = 0;
};
