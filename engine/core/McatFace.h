#pragma once
// McatFace: the module catalogue an engine instance hands to its program
// library when it holds at least one module.
#include <cstdint>

class McatFace {
 public:
  virtual ~McatFace() = default;
  // count: the number of modules catalogued.
  virtual int32_t count() = 0;
};
