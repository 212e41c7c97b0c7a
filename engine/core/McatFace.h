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
  // path: looks the module up by its catalogue key (slashes and backslashes
  // removed); on success `file` gets its description file name, `category`
  // its category and `datasub` its DATASUBPATH. False leaves them untouched.
  virtual bool path(const CoreStrg& name, CoreStrg& file, CoreStrg& category, CoreStrg& datasub) = 0;
  // folder: the data folder the modules' DATASUBPATHs are below; empty when
  // no module folder was configured.
  virtual CoreStrg folder() = 0;
  // modat: the name and DATASUBPATH of module `i` in catalogue order; false
  // outside 0 .. count - 1.
  virtual bool modat(int32_t i, CoreStrg& name, CoreStrg& datasub) = 0;
};
