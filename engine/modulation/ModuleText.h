#pragma once
// ModuleText: the text outputs of a running processor module as a control
// reads them. The processor modules implement it; a control only borrows the
// module and never owns it.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class ModuleText {
 public:
  ModuleText() = default;
  ModuleText(const ModuleText&) = delete;
  ModuleText& operator=(const ModuleText&) = delete;
  virtual ~ModuleText() = default;

  // gtext: get text: a copy of text output number `index` (0 to 9); the
  // empty text when there is no running module or the index is above 9.
  virtual CoreStrg gtext(int32_t index) = 0;
};
