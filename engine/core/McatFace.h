#pragma once
// McatFace: the module catalogue an engine instance hands to its program
// library when it holds at least one module.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class McatFace {
 public:
  virtual ~McatFace() = default;
  // count: the number of modules catalogued.
  virtual int32_t count() = 0;
  // path: looks a module up by name; when found, gives the name (with
  // extension) of its description file, its category and its DATASUBPATH
  // and answers true; otherwise the outputs are untouched.
  virtual bool path(const CoreStrg& name, CoreStrg& file, CoreStrg& category, CoreStrg& datasub) = 0;
};
